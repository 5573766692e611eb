#pragma once
// The GTK/WebKitGTK application: event loop, windows, tray registry and the page's calls.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge.h"
#include "gtk_window.h"
#include "tray_registry.h"
#include "trellis/app.h"
#include "trellis/fatal.h"

namespace trellis::gtk {

class GtkApp final : public App, public AppHandle {
  public:
    GtkApp(AppConfiguration config, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler,
           SetupHook setup);
    ~GtkApp() override;

    Status initialize();
    // The loop's first ready event: creates the configured windows, then runs the setup hook. run() calls it
    // once the loop runs; tests that pump the loop themselves call it directly.
    void ready();

    AppHandle& handle() override { return *this; }
    [[noreturn]] void run(RunEventCallback on_event) override;

    const AppConfiguration& config() const override { return config_; }
    Window* get_window(std::string_view label) override;
    Result<TrayIcon*> create_tray(TrayIconSettings settings) override;
    TrayIcon* tray_by_id(std::string_view id) override;
    void set_activation_policy(ActivationPolicy policy) override;
    void exit(int code) override;
    Status restart() override;

    // Runs a callback of the application inside the loop; an exception that escapes it is fatal: the loop
    // stops and the process ends with status 101 once the loop has returned and WebKit's processes have
    // ended. (One that escapes any other callback of the loop ends the process with status 101 where it is
    // thrown.)
    template <class F>
    void guarded(F&& f) noexcept;

    Plugin* plugin(std::string_view name) const;
    // The unrecoverable error that stopped the loop, if any.
    const std::optional<std::string>& fatal_error() const { return fatal_; }
    const CommandHandler& command_handler() const { return handler_; }
    PendingCalls& pending_calls() { return pending_calls_; }

  private:
    void create_windows();
    void fatal(std::string message);
    void stop_loop();
    // Every end from the loop goes through here: none of WebKit's processes outlives this one.
    void end_webkit_processes();
    [[noreturn]] void relaunch();

    AppConfiguration config_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    CommandHandler handler_;
    SetupHook setup_;
    RunEventCallback on_event_;

    WebKitWebContext* context_ = nullptr;
    std::map<std::string, std::unique_ptr<GtkWindowHost>, std::less<>> windows_;
    TrayRegistry trays_;
    std::optional<std::string> fatal_;
    int exit_code_ = 0;
    // Read at start-up, while the kernel still names the installed file rather than a replaced one.
    Result<std::filesystem::path> executable_;
    bool restart_ = false;
    PendingCalls pending_calls_;
};

template <class F>
void GtkApp::guarded(F&& f) noexcept {
    try {
        f();
    } catch (...) {
        fatal(current_exception_text());
    }
}

}  // namespace trellis::gtk
