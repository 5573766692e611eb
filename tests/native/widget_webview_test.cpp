// The widget's own configuration in a real webview: its page loads under the shell, and the page may call
// exactly the platform operations its table grants.
#include <gtest/gtest.h>

#include "configuration.h"
#include "trellis/plugins.h"
#include "webview_harness.h"

namespace {

using trellis::Json;

// One app runs for the whole suite. It is built once from the widget's configuration with the
// updater and process plugins, so every test evaluates in the same page and window, and a change
// such as the resize stays for later tests.
class WidgetWebview : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::vector<std::unique_ptr<trellis::Plugin>> plugins;
        plugins.push_back(trellis::make_updater_plugin());
        plugins.push_back(trellis::make_process_plugin());
        app_ = new harness::RunningApp(kavrino::build_configuration(kavrino::embedded_assets()), {},
                                       std::move(plugins));
        // Tests evaluate script only after the page has loaded.
        app_->wait_loaded();
    }
    static harness::RunningApp& app() { return *app_; }
    // An eval outcome holds either "value" or "thrown". The marker strings make a wrong kind of
    // outcome show in the failure message instead of compare as null.
    static Json value(const Json& outcome) { return outcome.value("value", Json("<thrown>")); }
    static Json thrown(const Json& outcome) { return outcome.value("thrown", Json("<no error>")); }
    static inline harness::RunningApp* app_ = nullptr;
};

TEST_F(WidgetWebview, ThePageIsServedFromTheEmbeddedFilesAndItsScriptRunsInTheShell) {
    EXPECT_EQ(value(app().eval("return [location.href, document.title];")),
              (Json{"trellis://localhost/index.html", "Kavrinově"}));
    // The page's script ran (its command call exists) and found the shell's API object: its calls go to the
    // native side, not to the demo's answers.
    EXPECT_EQ(value(app().eval("return [typeof invoke, typeof mockInvoke, invoke === mockInvoke];")),
              (Json{"function", "function", false}));
}

TEST_F(WidgetWebview, TheVersionAndNameComeFromThePackageInformation) {
    EXPECT_EQ(value(app().eval("return await __TRELLIS__.app.getVersion();")), "0.1.0");
    EXPECT_EQ(value(app().eval("return await __TRELLIS__.app.getName();")), "Kavrino widget");
}

TEST_F(WidgetWebview, SetSizeResizesTheWindow) {
    EXPECT_EQ(value(app().eval("await __TRELLIS__.window.getCurrentWindow().setSize("
                               "new __TRELLIS__.dpi.LogicalSize(300, 52)); return true;")),
              true);
    // The window is pumped until its native size matches before it is compared. The script then
    // must read back the same physical size, so 300 by 52 logical units equals 300 by 52 pixels
    // here.
    harness::pump_until([] { return app().window().inner_size() == trellis::PhysicalSize{300, 52}; });
    EXPECT_EQ(app().window().inner_size(), (trellis::PhysicalSize{300, 52}));
    EXPECT_EQ(value(app().eval("return await __TRELLIS__.window.getCurrentWindow().innerSize();")),
              (Json{{"height", 52}, {"type", "Physical"}, {"width", 300}}));
}

// There are two kinds of refusal. Commands the table does not grant on window "main" are "not
// allowed", and a name with no command at all, "has_keys", is "not found".
TEST_F(WidgetWebview, OperationsOutsideTheTableAreRefused) {
    EXPECT_EQ(thrown(app().eval("return await __TRELLIS__.process.exit(0);")),
              "plugin:process|exit not allowed on window \"main\"");
    EXPECT_EQ(thrown(app().eval("return await __TRELLIS__.core.invoke('plugin:window|set_position', {});")),
              "plugin:window|set_position not allowed on window \"main\"");
    EXPECT_EQ(thrown(app().eval("return await __TRELLIS__.core.invoke('has_keys');")),
              "Command has_keys not found");
}

// This operation passes the table's check but has no built implementation, so the answer is "not
// supported" rather than "not allowed".
TEST_F(WidgetWebview, GrantedButUnbuiltOperationsSayTheyAreNotSupported) {
    EXPECT_EQ(thrown(app().eval("return await __TRELLIS__.core.invoke('plugin:menu|new', {});")),
              "plugin:menu|new is not supported");
}

}  // namespace
