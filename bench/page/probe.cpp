// Runs the widget with the list benchmark added to its page script, prints the figures that the page reports
// as one JSON line, and ends.
#include <cstdio>
#include <memory>
#include <variant>

#include "configuration.h"
#include "startup.h"
#include "trellis/app.h"

namespace kavrino_bench {
trellis::AssetTable list_bench_assets();
}

namespace {

// Answers only the bench plugin's report command. It prints the page's figures and ends the
// widget.
class ReportPlugin final : public trellis::Plugin {
  public:
    std::string_view name() const override { return "bench"; }
    trellis::Status initialize(trellis::AppHandle&, const trellis::Json&) override { return {}; }

    bool invoke(trellis::AppHandle& app, trellis::Window&, std::string_view command,
                trellis::CommandCall& call) override {
        // Any other command returns false, so this plugin claims no call except report.
        if (command != "report")
            return false;
        // If the payload holds no JSON, "null" is printed and the exit status is 1.
        const auto* figures = std::get_if<trellis::Json>(&call.payload);
        std::printf("%s\n", figures ? trellis::to_compact_json(*figures).c_str() : "null");
        std::fflush(stdout);
        // The page's call is resolved before exit is requested.
        call.responder.resolve(nullptr);
        app.exit(figures ? 0 : 1);
        return true;
    }
};

}  // namespace

int main() {
    kavrino::run_widget({
        .build_configuration =
            [](trellis::AssetTable) {
                // Builds the widget's configuration from the list benchmark's assets; the asset
                // table passed in is ignored.
                auto config = kavrino::build_configuration(kavrino_bench::list_bench_assets());
                // Grants bench|report the same permission entry as app|version. at() throws if
                // that entry is absent.
                config.permission_table.allowed["plugin:bench|report"] =
                    config.permission_table.allowed.at("plugin:app|version");
                return config;
            },
        .stack_size = 8 * 1024 * 1024,
        .extend_builder = [](trellis::Builder& builder) { builder.plugin(std::make_unique<ReportPlugin>()); },
    });
}
