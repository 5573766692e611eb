#pragma once
// The running widget's end of a second start: on the session bus, under the data directory's name
// (activation_address.h), "Activate" shows the window as the tray menu's "Zobrazit" does. The calls are
// handled on the main thread, by the loop that draws the window.
#include <gio/gio.h>

#include <filesystem>
#include <string>

#include "trellis/app.h"

namespace kavrino {

class ActivationService {
  public:
    explicit ActivationService(const std::filesystem::path& data_dir);
    ~ActivationService();
    ActivationService(const ActivationService&) = delete;
    ActivationService& operator=(const ActivationService&) = delete;

    // Serves the object and takes the name, from the main thread once the window and the tray icon exist.
    // Without a session bus, or when the name has another owner, says so on standard error: the widget
    // runs on, and a second start meets the lock and hears no answer.
    void start(trellis::AppHandle& app);
    // Gives the name up, and waits until the bus has taken it back: the program that runs next in this
    // process (an update's restart) takes it again.
    void stop();

  private:
    std::string bus_name_;
    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    bool owns_name_ = false;
};

}  // namespace kavrino
