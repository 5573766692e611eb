#pragma once
// The application shell: a builder that takes plugins, the command handler and the setup hook, and the
// application handle through which handlers reach windows, tray icons and the process.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "trellis/config.h"
#include "trellis/json.h"
#include "trellis/result.h"
#include "trellis/tray.h"
#include "trellis/window.h"

namespace trellis {

// What the page sent with a call: JSON, or raw bytes (an ArrayBuffer or typed array on the page's side).
using Payload = std::variant<Json, std::vector<std::uint8_t>>;

// The one-shot answer to a page's call. It may be used from any thread; the shell hands the answer to the
// page on its main thread, in a later turn of the loop. A responder dropped without an answer rejects the
// call, so no page promise hangs. Answers given once the application has begun to exit reach nobody.
class Responder {
  public:
    using Deliver = std::function<void(Result<Json>)>;

    explicit Responder(Deliver deliver);
    Responder(Responder&&) noexcept;
    Responder& operator=(Responder&&) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void resolve(Json value);
    void reject(std::string text);
    bool answered() const { return !deliver_; }

  private:
    Deliver deliver_;
};

struct CommandCall {
    std::string name;
    Payload payload;
    Responder responder;
};

class AppHandle;

// Receives every call of a page that is not a platform operation. Returns false to leave the call untouched,
// which the shell then rejects with "Command <name> not found".
using CommandHandler = std::function<bool(AppHandle&, CommandCall&)>;
using SetupHook = std::function<Status(AppHandle&)>;

enum class ActivationPolicy { Regular, Accessory, Prohibited };

// A platform operation group reached by the page as "plugin:<name>|<command>".
class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Runs while the application is built, with the configuration's settings for this plugin (null if none).
    virtual Status initialize(AppHandle& app, const Json& settings) = 0;
    // Returns false when the plugin has no such command; the shell then rejects the call as not supported.
    virtual bool invoke(AppHandle& app, Window& caller, std::string_view command, CommandCall& call) = 0;
};

class AppHandle {
  public:
    virtual ~AppHandle() = default;
    virtual const AppConfiguration& config() const = 0;
    virtual Window* get_window(std::string_view label) = 0;
    // Shows a tray icon and keeps it in the registry under its id for the rest of the process's life. Fails
    // on an empty id or one that is already taken.
    virtual Result<TrayIcon*> create_tray(TrayIconSettings settings) = 0;
    virtual TrayIcon* tray_by_id(std::string_view id) = 0;
    virtual void set_activation_policy(ActivationPolicy policy) = 0;
    // Ends the event loop and the process with this exit status.
    virtual void exit(int code) = 0;
    // Ends the event loop, closes the windows and the webview runtime and waits for its processes, so that
    // what the pages stored is on disk, then runs the program file this process started from (a new version
    // after an update) in its place, with the same arguments. Fails, before anything is closed, when that
    // file cannot be run.
    virtual Status restart() = 0;
};

enum class RunEvent { Ready, ExitRequested, Exit };
using RunEventCallback = std::function<void(AppHandle&, RunEvent)>;

class App {
  public:
    virtual ~App() = default;
    virtual AppHandle& handle() = 0;
    // Runs the event loop; the process ends from inside it.
    [[noreturn]] virtual void run(RunEventCallback on_event) = 0;
};

// Where the webview keeps what the application's pages store, their local storage among it: the identifier's
// folder in the user's data directory (XDG_DATA_HOME). It may not exist yet.
std::filesystem::path data_directory(std::string_view identifier);

class Builder {
  public:
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(CommandHandler handler);
    Builder& setup(SetupHook hook);
    // Initialises the GUI toolkit, the webview runtime and the plugins. Fails with a description, e.g. when
    // no display can be opened.
    Result<std::unique_ptr<App>> build(AppConfiguration config) &&;

  private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    CommandHandler handler_;
    SetupHook setup_;
};

}  // namespace trellis
