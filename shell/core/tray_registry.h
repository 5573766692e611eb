#pragma once
// The application's tray icons by id, for the rest of the process's life. The registry refuses what no
// backend can show, so that a backend only draws.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "trellis/result.h"
#include "trellis/tray.h"

namespace trellis {

class TrayRegistry {
  public:
    using MakeIcon = std::function<std::unique_ptr<TrayIcon>(TrayIconSettings)>;

    // Makes the icon and keeps it; an empty id, or one that is taken, is refused before anything is made.
    Result<TrayIcon*> create(TrayIconSettings settings, const MakeIcon& make);
    TrayIcon* find(std::string_view id) const;

  private:
    std::map<std::string, std::unique_ptr<TrayIcon>, std::less<>> icons_;
};

}  // namespace trellis
