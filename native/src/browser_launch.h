#pragma once
// Shows an address in the desktop's default browser.
#include <string>

#include "trellis/result.h"

namespace kavrino {

// Starts xdg-open with the address as its one argument, without a shell, and returns once it has started;
// whether the browser then opens is not reported. The system's text when the program cannot be started.
trellis::Status open_in_browser(const std::string& url);

}  // namespace kavrino
