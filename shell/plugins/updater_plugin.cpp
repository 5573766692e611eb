#include "trellis/plugins.h"

namespace trellis {
namespace {

class UpdaterPlugin final : public Plugin {
public:
    std::string_view name() const override { return "updater"; }

    Status initialize(AppHandle&, const Json& settings) override {
        if (!settings.is_object() || !settings.contains("endpoints") || !settings.contains("pubkey"))
            return fail("the updater needs \"endpoints\" and \"pubkey\"");
        settings_ = settings;
        return {};
    }

    // Checking and installing are not built yet: the page is told so for every command.
    bool invoke(AppHandle&, Window&, std::string_view, CommandCall&) override { return false; }

private:
    Json settings_;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace trellis
