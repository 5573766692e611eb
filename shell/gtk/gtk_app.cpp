#include "gtk_app.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "asset_scheme.h"
#include "bridge.h"
#include "host_following_tray.h"
#include "navigation_wall.h"
#include "own_executable.h"
#include "page_recovery.h"
#include "webkit_processes.h"

namespace trellis::gtk {
namespace {

// Long enough for WebKit's processes to write what they hold; a stuck one must not keep the end waiting.
constexpr std::chrono::seconds kWebkitExitBound{5};

WebKitUserContentManager* content_manager_for(const AppConfiguration& config) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The global API object is for the application's own pages only.
    const std::string own_pages = std::string(kAssetOrigin) + "/*";
    const char* const allowed[] = {own_pages.c_str(), nullptr};
    if (config.global_api) {
        for (const auto& script : config.global_api_scripts) {
            const std::string source(script.source);
            WebKitUserScript* user_script =
                webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
            webkit_user_content_manager_add_script(content, user_script);
            webkit_user_script_unref(user_script);
        }
    }
    return content;
}

}  // namespace

GtkApp::GtkApp(AppConfiguration config, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler,
               SetupHook setup)
    : config_(std::move(config)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      setup_(std::move(setup)),
      executable_(own_executable()) {}

GtkApp::~GtkApp() {
    windows_.clear();
    if (context_)
        g_object_unref(context_);
}

Status GtkApp::initialize() {
    // WebKit's UI process polls the system's free memory every few seconds, reading /proc/meminfo a byte at a
    // time, to warn its web processes of memory pressure. For a few small pages the polling costs more than
    // it could save, and it keeps waking an idle application. A user who set the variable keeps their choice.
    g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
    const std::string& id = config_.identity.identifier;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_directory(id).c_str(), "base-cache-directory",
        (std::filesystem::path(g_get_user_cache_dir()) / id).c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // One embedded page in one window: no back-forward or page cache worth the memory.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_asset_scheme(context_, config_);

    for (const auto& p : plugins_) {
        const auto it = config_.plugin_settings.find(std::string(p->name()));
        const Json settings = it == config_.plugin_settings.end() ? Json() : it->second;
        if (auto st = p->initialize(*this, settings); !st)
            return fail("plugin " + std::string(p->name()) + " failed to initialize: " + st.error().text);
    }
    return {};
}

void GtkApp::run(RunEventCallback on_event) {
    // An exception that nothing handles (one that escapes a callback of the loop outside guarded, say) ends
    // the process like every other unrecoverable error, not with an abort and a core dump.
    std::set_terminate([] { exit_fatally(current_exception_text()); });
    on_event_ = std::move(on_event);
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer self) {
            static_cast<GtkApp*>(self)->ready();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    if (!fatal_)
        guarded([&] {
            if (on_event_)
                on_event_(*this, RunEvent::Exit);
        });
    end_webkit_processes();
    if (fatal_)
        exit_fatally(*fatal_);
    std::fflush(nullptr);
    if (restart_)
        relaunch();
    std::_Exit(exit_code_);
}

void GtkApp::end_webkit_processes() {
    // Releasing the webviews and the runtime ends WebKit's processes; the network process writes what the
    // pages stored as it ends, and a new program (a restart, or the user's next start) must find all of it.
    windows_.clear();
    g_clear_object(&context_);
    wait_for_webkit_processes(kWebkitExitBound);
}

void GtkApp::relaunch() {
    std::vector<std::string> args = own_arguments();
    if (args.empty())
        args.push_back(executable_->string());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The new program starts with standard input, output and error and nothing else of this one's: not every
    // library marks its descriptors close-on-exec. Marked rather than closed, so that a failed start can
    // still be reported.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execv(executable_->c_str(), argv.data());
    std::fprintf(stderr, "cannot restart %s: %s\n", executable_->c_str(), std::strerror(errno));
    std::_Exit(1);
}

void GtkApp::ready() {
    guarded([this] {
        create_windows();
        if (setup_) {
            if (auto st = setup_(*this); !st) {
                fatal("error while running the setup hook: " + st.error().text);
                return;
            }
        }
        if (on_event_)
            on_event_(*this, RunEvent::Ready);
    });
}

void GtkApp::create_windows() {
    for (const auto& settings : config_.windows) {
        if (!settings.create)
            continue;
        WebKitUserContentManager* content = content_manager_for(config_);
        auto host = std::make_unique<GtkWindowHost>(settings, context_, content);
        confine_navigation(host->webview());
        reload_after_crash(host->webview());
        attach_bridge(*this, *host, content);
        g_object_unref(content);
        host->load(asset_url(settings.url));
        if (settings.visible) {
            (void)host->show();
            if (settings.focus)
                (void)host->set_focus();
        }
        windows_.emplace(settings.label, std::move(host));
    }
}

Window* GtkApp::get_window(std::string_view label) {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

Result<TrayIcon*> GtkApp::create_tray(TrayIconSettings settings) {
    return trays_.create(std::move(settings), [this](TrayIconSettings checked) {
        return std::make_unique<HostFollowingTray>(*this, std::move(checked));
    });
}

TrayIcon* GtkApp::tray_by_id(std::string_view id) {
    return trays_.find(id);
}

void GtkApp::set_activation_policy(ActivationPolicy policy) {
    // Linux has no Dock: an accessory keeps its windows out of the taskbar and the pager.
    const bool accessory = policy != ActivationPolicy::Regular;
    for (auto& [label, window] : windows_) {
        gtk_window_set_skip_taskbar_hint(window->gtk_window(), accessory);
        gtk_window_set_skip_pager_hint(window->gtk_window(), accessory);
    }
}

void GtkApp::exit(int code) {
    exit_code_ = code;
    guarded([&] {
        if (on_event_)
            on_event_(*this, RunEvent::ExitRequested);
    });
    stop_loop();
}

Status GtkApp::restart() {
    if (!executable_)
        return fail("cannot restart: " + executable_.error().text);
    if (access(executable_->c_str(), X_OK) != 0)
        return fail("cannot restart " + executable_->string() + ": " + std::strerror(errno));
    restart_ = true;
    exit(0);
    return {};
}

void GtkApp::fatal(std::string message) {
    if (!fatal_)
        fatal_ = std::move(message);
    stop_loop();
}

void GtkApp::stop_loop() {
    // Whatever the commands still running answer now would reach windows that are about to go.
    pending_calls_.close();
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

Plugin* GtkApp::plugin(std::string_view name) const {
    for (const auto& p : plugins_)
        if (p->name() == name)
            return p.get();
    return nullptr;
}

}  // namespace trellis::gtk

namespace trellis {

std::filesystem::path data_directory(std::string_view identifier) {
    return std::filesystem::path(g_get_user_data_dir()) / identifier;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Result<std::unique_ptr<App>> Builder::build(AppConfiguration config) && {
    // The tray icon and window placement need X11; under Wayland this runs through XWayland.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return fail(std::string("cannot open display") +
                    (display && *display ? std::string(": ") + display : ""));
    }
    auto app = std::make_unique<gtk::GtkApp>(std::move(config), std::move(plugins_), std::move(handler_),
                                             std::move(setup_));
    if (auto st = app->initialize(); !st)
        return fail(st.error());
    return std::unique_ptr<App>(std::move(app));
}

}  // namespace trellis
