#pragma once
// Where a second start of the widget finds the running one: on the session bus, the standard interface by
// which desktops activate a running application (org.freedesktop.Application), under a name of the data
// directory's own. Two data directories in one session (a test's, a demo's) so never reach each other.
#include <filesystem>
#include <string>

namespace kavrino {

inline constexpr const char* ACTIVATION_INTERFACE = "org.freedesktop.Application";
inline constexpr const char* ACTIVATION_OBJECT_PATH = "/cz/fendal/kavrino_widget";

// The application identifier, then an element made from the directory's canonical path.
std::string activation_bus_name(const std::filesystem::path& data_dir);

}  // namespace kavrino
