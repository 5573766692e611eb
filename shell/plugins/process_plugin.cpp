/*
 * A plugin named "process" that serves two page commands. "restart" asks the app to restart and
 * rejects the call with the error's text when that fails. "exit" resolves the call and then exits
 * with the payload's integer "code", or 0. Any other command returns false.
 */
#include "trellis/plugins.h"

namespace trellis {
namespace {

class ProcessPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "process"; }
    Status initialize(AppHandle&, const Json&) override { return {}; }

    bool invoke(AppHandle& app, Window&, std::string_view command, CommandCall& call) override {
        if (command == "restart") {
            if (auto restarting = app.restart(); !restarting)
                call.responder.reject(std::move(restarting.error().text));
            else
                call.responder.resolve(nullptr);
            return true;
        }
        if (command == "exit") {
            const auto* args = std::get_if<Json>(&call.payload);
            // "code" is used only when the payload is a JSON object whose "code" is an integer; a
            // bytes payload, a missing code or "code": "3" all give 0.
            const auto code = args && args->is_object() && args->value("code", Json()).is_number_integer()
                                  ? args->at("code").get<int>()
                                  : 0;
            // The call is answered before app.exit is asked, because the reply may have no chance
            // to reach the page once the exit has begun.
            call.responder.resolve(nullptr);
            app.exit(code);
            return true;
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() {
    return std::make_unique<ProcessPlugin>();
}

}  // namespace trellis
