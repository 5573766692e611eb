#include "single_instance.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "activation_address.h"
#include "activation_request.h"
#include "identity.h"
#include "trellis/fatal.h"

namespace kavrino {
namespace {

using Clock = std::chrono::steady_clock;

// A widget that has the lock takes its bus name once its window and tray icon exist, a moment later; one
// that has not answered by then is stuck, or cannot be reached.
constexpr std::chrono::seconds kAnswerLimit{5};
constexpr std::chrono::milliseconds kRetryPause{50};

[[noreturn]] void end_start(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

std::chrono::milliseconds left_until(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

}  // namespace

InstanceLock lock_or_hand_over(const std::filesystem::path& data_dir) {
    const auto deadline = Clock::now() + kAnswerLimit;
    const std::string bus_name = activation_bus_name(data_dir);
    GDBusConnection* bus = nullptr;  // the process's shared connection, kept should the start go on
    for (;;) {
        auto lock = try_instance_lock(data_dir);
        if (!lock)
            trellis::exit_fatally(lock.error().text);
        if (*lock)
            return std::move(**lock);
        if (left_until(deadline).count() <= 0) {
            std::fprintf(stderr, "%s already runs but does not answer\n", std::string(PRODUCT_NAME).c_str());
            end_start(1);
        }
        if (!bus)
            bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus && request_activation(bus, bus_name, g_getenv("DESKTOP_STARTUP_ID"), left_until(deadline)))
            end_start(0);
        std::this_thread::sleep_for(std::min(kRetryPause, left_until(deadline)));
    }
}

}  // namespace kavrino
