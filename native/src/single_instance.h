#pragma once
// One widget per data directory. A start takes the directory's lock before anything opens the stored data;
// a start that finds it taken hands over to the widget that holds it and ends, having opened no window, tray
// icon, web view or stored data.
#include <filesystem>

#include "instance_lock.h"

namespace kavrino {

// Gives back the lock, which the caller keeps for the life of the process. While another widget holds it,
// asks that one to show its window (activation_request.h) and ends the process: with status 0 once it has
// answered, with status 1 and a line on standard error when it has not answered within 5 s (it hangs, is
// still starting, runs in another session, or there is no bus). A holder that ends meanwhile leaves the lock
// to this start, which goes on. A directory that cannot be locked ends the start with status 101.
InstanceLock lock_or_hand_over(const std::filesystem::path& data_dir);

}  // namespace kavrino
