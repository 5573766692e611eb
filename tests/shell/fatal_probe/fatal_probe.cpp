// A small application on the shell that fails, once its loop runs, where its argument says: "task" throws
// from a task of the runtime, "callback" from a callback that the loop runs outside guarded, "setup" from its
// setup hook.
#include <glib.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "trellis/app.h"
#include "trellis/async.h"

namespace {

trellis::Task<void> failing_task() {
    throw std::runtime_error("the task broke");
    co_return;
}

gboolean failing_callback(gpointer) {
    throw std::runtime_error("the callback broke");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string where = argc > 1 ? argv[1] : "";
    trellis::AppConfiguration config;
    config.identity = {"Fatal probe", "1.0.0", "org.example.trellis-fatal-probe"};
    trellis::Builder builder;
    builder.setup([where](trellis::AppHandle&) -> trellis::Status {
        if (where == "task")
            trellis::spawn(failing_task());
        else if (where == "callback")
            g_idle_add(failing_callback, nullptr);
        else
            throw std::runtime_error("the setup hook broke");
        return {};
    });
    auto app = std::move(builder).build(std::move(config));
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().text.c_str());
        return 1;
    }
    (*app)->run([](trellis::AppHandle&, trellis::RunEvent) {});
}
