#include "startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "activation_service.h"
#include "command_dispatch.h"
#include "configuration.h"
#include "identity.h"
#include "kavrino/build_settings.h"
#include "menu_bar.h"
#include "single_instance.h"
#include "trellis/app.h"
#include "trellis/fatal.h"
#include "trellis/plugins.h"

namespace kavrino {
namespace {

constexpr const char* kThreadName = "gen-config";

struct ThreadFailure {};

// Written once by the start-up thread before it ends, read once by main after the join.
using ResultSlot = std::variant<std::monostate, trellis::AppConfiguration, ThreadFailure>;

struct ThreadJob {
    ConfigurationBuilder build;
    trellis::AssetTable assets;
    std::shared_ptr<ResultSlot> slot;
};

void write_panic(const char* what) {
    std::fprintf(stderr, "thread '%s' panicked while building the configuration:\n%s\n", kThreadName, what);
    std::fflush(stderr);
}

// Runs on the start-up thread: a failure of the build is caught at the thread's edge and stored.
void* configuration_thread(void* arg) {
    std::unique_ptr<ThreadJob> job(static_cast<ThreadJob*>(arg));
    pthread_setname_np(pthread_self(), kThreadName);
    try {
        *job->slot = job->build(job->assets);
    } catch (const std::exception& e) {
        write_panic(e.what());
        *job->slot = ThreadFailure{};
    } catch (...) {
        write_panic("unknown error");
        *job->slot = ThreadFailure{};
    }
    return nullptr;
}

trellis::AppConfiguration configure_on_startup_thread(const StartupOptions& options) {
    auto slot = std::make_shared<ResultSlot>();
    auto* job = new ThreadJob{options.build_configuration ? options.build_configuration : build_configuration,
                              embedded_assets(), slot};

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, options.stack_size);
    pthread_t thread;
    const int error = pthread_create(&thread, &attr, configuration_thread, job);
    pthread_attr_destroy(&attr);
    if (error != 0) {
        delete job;
        trellis::exit_fatally(std::string("unable to create thread with 8MiB stack: ") +
                              std::strerror(error));
    }
    pthread_join(thread, nullptr);

    if (auto* config = std::get_if<trellis::AppConfiguration>(slot.get()))
        return std::move(*config);
    trellis::exit_fatally("the generated configuration failed during its creation");
}

}  // namespace

void run_widget(StartupOptions options) {
    const std::filesystem::path data_dir = trellis::data_directory(APP_IDENTIFIER);
    // Held until the process ends, or runs an update's new program in its place.
    const InstanceLock lock = lock_or_hand_over(data_dir);
    trellis::Builder builder;
    builder.plugin(trellis::make_updater_plugin({.ca_file = std::string(UPDATE_CA_FILE)}))
        .plugin(trellis::make_process_plugin())
        .invoke_handler(dispatch_command)
        .setup(setup_menu_bar);
    if (options.extend_builder)
        options.extend_builder(builder);
    trellis::AppConfiguration config = configure_on_startup_thread(options);
    auto app = std::move(builder).build(std::move(config));
    if (!app)
        trellis::exit_fatally("chyba pri spusteni aplikace: " + app.error().text);
    // A second start is answered once the window and the tray icon exist, and no longer once the loop has
    // ended: an update's restart runs the new program in this process, which takes the name afresh.
    ActivationService activation(data_dir);
    (*app)->run([&activation](trellis::AppHandle& handle, trellis::RunEvent event) {
        if (event == trellis::RunEvent::Ready)
            activation.start(handle);
        else if (event == trellis::RunEvent::Exit)
            activation.stop();
    });
    std::unreachable();
}

}  // namespace kavrino
