#pragma once
// The widget's start-up: take the data directory (or hand over to the widget that has it), assemble the
// application on the shell, build the configuration on a thread of its own with a large stack, build the
// application and hand control to the event loop.
#include <cstddef>
#include <functional>

#include "trellis/app.h"
#include "trellis/config.h"

namespace kavrino {

using ConfigurationBuilder = std::function<trellis::AppConfiguration(trellis::AssetTable)>;

struct StartupOptions {
    ConfigurationBuilder build_configuration = {};  // empty: the widget's own build_configuration
    std::size_t stack_size = 8 * 1024 * 1024;
    // Runs after the widget's own plugins, handler and hook are set: tools that observe the widget add
    // theirs.
    std::function<void(trellis::Builder&)> extend_builder = {};
};

// Never returns: the process ends from inside the event loop (0 after "Ukoncit"), with status 101 and a
// message on standard error when start-up fails, or, when another widget runs on the same data directory,
// with 0 once that one has shown its window, or 1 when it does not answer (single_instance.h).
[[noreturn]] void run_widget(StartupOptions options = {});

}  // namespace kavrino
