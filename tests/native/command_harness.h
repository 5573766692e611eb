#pragma once
// Calls the page's commands the way the shell does: through dispatch_command with a responder, waiting for
// the answer. The application handle is scripted; its tray icon "main" records what it was told.
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "command_dispatch.h"
#include "trellis/app.h"

class RecordingTray : public trellis::TrayIcon {
  public:
    std::vector<std::optional<std::string>> titles;
    std::vector<std::optional<std::string>> tooltips;
    bool failing = false;  // every change is recorded, then reported as failed

    std::string_view id() const override { return "main"; }

  protected:
    trellis::Status show_title(std::optional<std::string> title) override {
        titles.push_back(std::move(title));
        return outcome();
    }
    trellis::Status show_tooltip(std::optional<std::string> tooltip) override {
        tooltips.push_back(std::move(tooltip));
        return outcome();
    }

  private:
    trellis::Status outcome() const {
        if (failing)
            return trellis::fail("the tray is gone");
        return {};
    }
};

class ScriptedApp : public trellis::AppHandle {
  public:
    RecordingTray* tray = nullptr;  // null: the application has no tray icon

    const trellis::AppConfiguration& config() const override { return config_; }
    trellis::Window* get_window(std::string_view) override { return nullptr; }
    trellis::Result<trellis::TrayIcon*> create_tray(trellis::TrayIconSettings) override {
        return trellis::fail("commands create no tray icon");
    }
    trellis::TrayIcon* tray_by_id(std::string_view id) override {
        return tray && id == tray->id() ? tray : nullptr;
    }
    void set_activation_policy(trellis::ActivationPolicy) override {}
    void exit(int) override {}
    trellis::Status restart() override { return trellis::fail("commands do not restart"); }

  private:
    trellis::AppConfiguration config_;
};

// One call as the shell makes it: whether it was handled, and whether it was answered before
// dispatch_command returned.
struct DispatchedCall {
    bool handled = false;
    bool answered_on_return = false;
    std::future<trellis::Result<trellis::Json>> answer;
};

inline DispatchedCall dispatch(trellis::AppHandle& app, std::string name, trellis::Payload payload) {
    auto promise = std::make_shared<std::promise<trellis::Result<trellis::Json>>>();
    DispatchedCall result{.answer = promise->get_future()};
    trellis::CommandCall call{std::move(name), std::move(payload), trellis::Responder([promise](auto answer) {
                                  promise->set_value(std::move(answer));
                              })};
    result.handled = kavrino::dispatch_command(app, call);
    result.answered_on_return = result.answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    if (!result.handled)
        call.responder.reject("unhandled");  // as the shell would, so the future completes
    return result;
}

// Dispatches a call and waits for its answer; network commands may take the whole retry sequence.
inline trellis::Result<trellis::Json> call_command(trellis::AppHandle& app, std::string name,
                                                   trellis::Payload payload) {
    auto call = dispatch(app, std::move(name), std::move(payload));
    if (call.answer.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
        return trellis::fail("test harness: no answer within 2 minutes");
    return call.answer.get();
}

inline trellis::Result<trellis::Json> call_command(std::string name, trellis::Payload payload) {
    ScriptedApp app;
    return call_command(app, std::move(name), std::move(payload));
}

// A call as the shell delivers it, for running one command directly; its answer is not looked at.
inline trellis::CommandCall make_call(std::string name, trellis::Payload payload) {
    return {std::move(name), std::move(payload),
            trellis::Responder([](const trellis::Result<trellis::Json>&) {})};
}
