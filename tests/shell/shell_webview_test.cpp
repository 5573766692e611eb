// The shell in a real WebKitGTK webview: the asset scheme under its content-security policy, the page's
// global API object, and the bridge's routing, checks and replies.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "fake_service.h"
#include "trellis/page_scripts.h"
#include "webview_harness.h"

namespace {

using trellis::Json;

// The policy admits only same-origin scripts, so the inline script never runs and inlineRan stays
// undefined, while inline styles are allowed and make the div 7 pixels wide. The header is the
// drag region, and the button inside it is where a press must not start a drag.
const char* kPage = R"(<!DOCTYPE html><html><head><title>t</title></head><body>
<div id="styled" style="width: 7px"></div>
<header id="bar" data-trellis-drag-region><button id="button">x</button></header>
<script>window.inlineRan = true;</script>
<script src="app.js"></script></body></html>)";

// The first statement of the page's script records what existed before it ran.
const char* kScript = R"(window.seenAtStart = {
  api: typeof window.__TRELLIS__,
  invoke: typeof (window.__TRELLIS__ && window.__TRELLIS__.core.invoke),
  process: typeof (window.__TRELLIS__ && window.__TRELLIS__.process),
  updater: typeof (window.__TRELLIS__ && window.__TRELLIS__.updater),
};
window.appRan = true;)";

// Grants the window pattern to local pages and leaves the other grant fields empty.
trellis::PermissionGrant grant_for(const char* window) {
    return {trellis::ExecutionContext::Local, {*trellis::WindowPattern::compile(window)}, {}, std::nullopt};
}

// Both windows share one size and differ only in label. Grants go to main alone, so every command
// called from other is refused. The updater check is granted yet refused as not supported, so a
// grant alone does not make a command available.
trellis::AppConfiguration config_with(const harness::TestAssets& assets) {
    trellis::AppConfiguration config;
    config.identity = {"Test app", "2.3.4", "org.example.trellis-test"};
    config.package_info.name = "Test app";
    config.package_info.version = *trellis::parse_semver("2.3.4");
    trellis::WindowSettings main;
    main.label = "main";
    main.width = 300;
    main.height = 200;
    trellis::WindowSettings other = main;
    other.label = "other";
    config.windows = {main, other};
    config.security.content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'";
    config.global_api = true;
    config.global_api_scripts = trellis::global_api_scripts();
    for (const char* key : {"plugin:window|set_size", "plugin:window|inner_size", "plugin:app|version",
                            "plugin:app|name", "plugin:process|restart", "plugin:updater|check"})
        config.permission_table.allowed[key] = {grant_for("main")};
    config.asset_source = assets.table();
    return config;
}

// Cleared before each test, so a test can check that nothing reached the handler.
std::vector<std::string> handled;  // the name of every call that reached the command handler

// Echoes its payload back; "fail" rejects with a text; anything else is not ours.
bool echo_handler(trellis::AppHandle&, trellis::CommandCall& call) {
    // Every name is recorded before the handler decides whether the call is its own.
    handled.push_back(call.name);
    if (call.name == "echo") {
        // A payload arrives either as JSON or as raw bytes; bytes are answered with their count.
        if (const auto* json = std::get_if<Json>(&call.payload))
            call.responder.resolve(*json);
        else
            call.responder.resolve(Json{{"bytes", std::get<std::vector<std::uint8_t>>(call.payload).size()}});
        return true;
    }
    if (call.name == "fail") {
        call.responder.reject("kaput");
        return true;
    }
    // Returning false leaves the call unanswered here, and the page then gets a command-not-found
    // rejection, as the unknown-command test expects.
    return false;
}

class ShellWebview : public ::testing::Test {
  protected:
    // The app and its two windows are built once for the suite, and both pages must have loaded
    // before any test runs; at the end only the service is freed, not the app or the assets.
    static void SetUpTestSuite() {
        assets_ = new harness::TestAssets({{"/index.html", kPage}, {"/app.js", kScript}});
        std::vector<std::unique_ptr<trellis::Plugin>> plugins;
        app_ = new harness::RunningApp(config_with(*assets_), echo_handler);
        app_->wait_loaded("main");
        app_->wait_loaded("other");
        service_ = new testing_support::FakeService();
    }
    static void TearDownTestSuite() { delete service_; }
    // Resetting shared state for each test keeps one test's service script, log or handled names
    // out of the next.
    void SetUp() override {
        service_->reset();
        handled.clear();
    }
    static harness::RunningApp& app() { return *app_; }
    static testing_support::FakeService& service() { return *service_; }
    // An eval outcome carries either value or thrown; the placeholders make a test that got the
    // other one fail with a readable mismatch.
    static Json value(const Json& outcome) { return outcome.value("value", Json("<thrown>")); }
    static Json thrown(const Json& outcome) { return outcome.value("thrown", Json("<no error>")); }

    static inline harness::TestAssets* assets_ = nullptr;
    static inline harness::RunningApp* app_ = nullptr;
    static inline testing_support::FakeService* service_ = nullptr;
};

TEST_F(ShellWebview, PolicyBlocksInlineScriptButRunsTheHashedScriptAndInlineStyles) {
    EXPECT_EQ(value(app().eval("return window.appRan === true;")), true);
    EXPECT_EQ(value(app().eval("return window.inlineRan === undefined;")), true);
    EXPECT_EQ(value(app().eval("return document.getElementById('styled').offsetWidth;")), 7);
}

TEST_F(ShellWebview, GlobalApiExistsBeforeThePageScriptWithItsPluginMembers) {
    EXPECT_EQ(
        value(app().eval("return window.seenAtStart;")),
        (Json{{"api", "object"}, {"invoke", "function"}, {"process", "object"}, {"updater", "object"}}));
}

TEST_F(ShellWebview, CommandsResolveWithTheirValueAndRejectWithTheirText) {
    EXPECT_EQ(value(app().eval("return await __TRELLIS__.core.invoke('echo', {b: [1, 'ž'], a: null});")),
              (Json{{"a", nullptr}, {"b", {1, "ž"}}}));
    // With no payload the handler sees an empty object.
    EXPECT_EQ(value(app().eval("return await __TRELLIS__.core.invoke('echo');")), Json::object());
    // A typed array crosses as raw bytes, so the handler answers with their count, 3.
    EXPECT_EQ(value(app().eval("return await __TRELLIS__.core.invoke('echo', new Uint8Array([1, 2, 3]));")),
              (Json{{"bytes", 3}}));
    // The rejection is the text itself, not an Error object.
    EXPECT_EQ(value(app().eval(
                  "try { await __TRELLIS__.core.invoke('fail'); } catch (e) { return typeof e + ':' + e; }")),
              "string:kaput");
}

TEST_F(ShellWebview, UnknownCommandsAreRejectedWithTheirName) {
    // Near names, one of them with a trailing space, are refused with the name exactly as given,
    // space included.
    for (const char* name : {"has_keys", "API", "echo "}) {
        EXPECT_EQ(thrown(app().eval(std::string("return await __TRELLIS__.core.invoke('") + name + "');")),
                  std::string("Command ") + name + " not found");
    }
}

TEST_F(ShellWebview, MalformedMessagesAreRejectedWithoutReachingACommand) {
    // Posting to the message handler directly skips the page's API, so malformed messages reach
    // the bridge exactly as written.
    const auto post = [](const std::string& arg) {
        return app().eval("return await window.webkit.messageHandlers.trellis.postMessage(" + arg + ");");
    };
    for (const auto& [message, error] : std::vector<std::pair<std::string, std::string>>{
             {"42", "malformed call: the message is not a text"},
             {"{cmd: 'echo'}", "malformed call: the message is not a text"},
             {"'not json'", "malformed call: expected ident at line 1 column 2"},
             {"'[1]'", "malformed call: not an object"},
             {"'{\"payload\": {}}'", "malformed call: no command name"},
             {"'{\"cmd\": 5}'", "malformed call: no command name"},
             {"'{\"cmd\": \"echo\", \"bytes\": \"%%%\"}'", "malformed call: \"bytes\" is not base64"},
         }) {
        const Json outcome = post(message);
        // The bridge answers a malformed message by resolving with a compact JSON text holding
        // err, not by rejecting, and parse errors keep the reader's own wording behind the
        // malformed-call prefix.
        ASSERT_TRUE(outcome.contains("value")) << message;
        EXPECT_EQ(outcome["value"], trellis::to_compact_json(Json{{"err", error}})) << message;
    }
}

TEST_F(ShellWebview, GrantedPlatformOperationsWorkForTheMainWindow) {
    EXPECT_EQ(value(app().eval("return await __TRELLIS__.app.getVersion();")), "2.3.4");
    EXPECT_EQ(value(app().eval("return await __TRELLIS__.app.getName();")), "Test app");
    EXPECT_EQ(
        value(app().eval(
            "await __TRELLIS__.window.getCurrentWindow().setSize(new __TRELLIS__.dpi.LogicalSize(333, 222));"
            "return true;")),
        true);
    // The resize takes effect asynchronously, so the loop runs until the window reports the new
    // size.
    harness::pump_until([] {
        const auto size = app().window().inner_size();
        return size && size->width == 333 && size->height == 222;
    });
    EXPECT_EQ(app().window().inner_size(), (trellis::PhysicalSize{333, 222}));
}

TEST_F(ShellWebview, OperationsWithoutAGrantForThisWindowOrPageAreRefused) {
    // Each refusal names the command and the window: exit and set_position have no grant at all,
    // version is granted to main only, and the updater check is granted yet not supported.
    EXPECT_EQ(thrown(app().eval("return await __TRELLIS__.process.exit(0);")),
              "plugin:process|exit not allowed on window \"main\"");
    EXPECT_EQ(thrown(app().eval("return await __TRELLIS__.core.invoke('plugin:window|set_position', {});")),
              "plugin:window|set_position not allowed on window \"main\"");
    EXPECT_EQ(thrown(app().eval("return await __TRELLIS__.app.getVersion();", "other")),
              "plugin:app|version not allowed on window \"other\"");
    EXPECT_EQ(thrown(app().eval("return await __TRELLIS__.updater.check();")),
              "plugin:updater|check is not supported");
}

TEST_F(ShellWebview, DragRegionsMoveOnALeftPressAndToggleMaximiseOnADoubleClick) {
    // Records the bridge calls that presses make instead of sending them.
    const Json calls = value(app().eval(R"(
        const channel = window.webkit.messageHandlers.trellis;
        const sent = [];
        const original = channel.postMessage;
        channel.postMessage = (text) => { sent.push(JSON.parse(text).cmd); return Promise.resolve('{"ok":null}'); };
        const press = (id, button, detail) => document.getElementById(id).dispatchEvent(
            new MouseEvent('mousedown', {button, detail, bubbles: true}));
        press('bar', 0, 1); press('bar', 0, 2); press('bar', 2, 1); press('button', 0, 1); press('styled', 0, 1);
        channel.postMessage = original;
        return sent;)"));
    EXPECT_EQ(calls, (Json{"plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"}));
}

// Records every address about which a webview asks where it may go, before anything decides.
class NavigationRequests {
  public:
    // An emission hook on decide-policy runs for every web view at the start of each emission,
    // before the connected handlers, so it also records requests that the shell's handler then
    // denies.
    NavigationRequests() {
        signal_ = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
        hook_ = g_signal_add_emission_hook(signal_, 0, record, this, nullptr);
    }
    // The hook must be removed because it holds a pointer to this object.
    ~NavigationRequests() { g_signal_remove_emission_hook(signal_, hook_); }
    bool asked_about(const std::string& uri) const { return uris_.contains(uri); }

  private:
    static gboolean record(GSignalInvocationHint*, guint, const GValue* params, gpointer self) {
        // Parameter 0 is the web view, 1 the decision and 2 its type; response decisions are
        // skipped because only navigation decisions carry a navigation action.
        const auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&params[2]));
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&params[1]));
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(decision);
            static_cast<NavigationRequests*>(self)->uris_.insert(
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        }
        // Returning TRUE keeps the hook installed for later emissions.
        return TRUE;
    }
    guint signal_ = 0;
    gulong hook_ = 0;
    std::set<std::string> uris_;
};

// Runs a script that makes an element in the page and does something with it.
std::string with_element(const std::string& make, const std::string& act) {
    // The element is appended before acting, so the click or submission happens on a node in the
    // document.
    return "const e = " + make + "; document.body.append(e); " + act + "; return true;";
}

TEST_F(ShellWebview, ThePageCannotLeaveItsOwnOrigin) {
    const std::string away = service().url() + "/away";
    const std::vector<std::pair<std::string, std::string>> attempts = {
        {"location", "location.href = '" + away + "'; return true;"},
        {"link",
         with_element("Object.assign(document.createElement('a'), {href: '" + away + "'})", "e.click()")},
        {"form", with_element("Object.assign(document.createElement('form'), {action: '" + away +
                                  "', method: 'post'})",
                              "e.submit()")},
        {"link to a new window",
         with_element("Object.assign(document.createElement('a'), {href: '" + away + "', target: '_blank'})",
                      "e.click()")},
    };
    // The marker shows afterwards that the page was neither left nor reloaded.
    ASSERT_EQ(value(app().eval("window.stillHere = true; return true;")), true);
    for (const auto& [how, script] : attempts) {
        SCOPED_TRACE(how);
        NavigationRequests requests;
        ASSERT_EQ(value(app().eval(script)), true);
        // Waiting until the request is asked about proves the page really tried, so a clean log
        // below means the attempt was stopped, not that it never happened.
        harness::pump_until([&] { return requests.asked_about(away); });
        EXPECT_TRUE(requests.asked_about(away)) << "the page did not try";
    }
    // A new window opened from script is refused, and window.open returns null.
    EXPECT_EQ(value(app().eval("return window.open('" + away + "');")), nullptr);
    // A request that got through would be in the log by now: the later attempts took longer than one takes.
    EXPECT_EQ(service().log(), Json::array());
    EXPECT_STREQ(webkit_web_view_get_uri(app().window().webview()), "trellis://localhost/index.html");
    EXPECT_EQ(value(app().eval("return window.stillHere;")), true);
}

TEST_F(ShellWebview, ThePageStillReloadsFollowsItsAnchorsAndOpensItsOwnPages) {
    struct Case {
        std::string script, uri;
        bool new_document;
    };
    // A hash change keeps the document, while a reload and a same-origin link each load a new one,
    // which clears window.before.
    const std::vector<Case> cases = {
        {"location.hash = 'bar'", "trellis://localhost/index.html#bar", false},
        {"location.reload()", "trellis://localhost/index.html#bar", true},
        {with_element("Object.assign(document.createElement('a'), {href: 'index.html?again'})", "e.click()"),
         "trellis://localhost/index.html?again", true},
    };
    WebKitWebView* view = app().window("other").webview();
    for (const auto& [script, uri, new_document] : cases) {
        SCOPED_TRACE(script);
        int loads = 0;
        // Counts finished loads so that a new document can be told apart from a same-document hash
        // change.
        const gulong counting = g_signal_connect(
            view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer n) {
                *static_cast<int*>(n) += event == WEBKIT_LOAD_FINISHED;
            }),
            &loads);
        ASSERT_EQ(value(app().eval("window.before = true; " + script + "; return true;", "other")), true);
        // For a new document the wait also needs a finished load, because the URI can already
        // match before that load ends, as when reloading the same address.
        harness::pump_until(
            [&] { return webkit_web_view_get_uri(view) == uri && (loads > 0 || !new_document); });
        // Disconnecting before loads goes out of scope keeps the handler from writing to a dead
        // variable.
        g_signal_handler_disconnect(view, counting);
        EXPECT_EQ(webkit_web_view_get_uri(view), uri);
        EXPECT_EQ(value(app().eval("return [window.before === undefined, window.appRan];", "other")),
                  (Json{new_document, true}));
    }
}

TEST_F(ShellWebview, APageOfAnotherOriginReachesNothing) {
    service().script(Json::array({{{"path", "/remote"},
                                   {"replies",
                                    {{{"body", "<html><body>remote</body></html>"},
                                      {"headers", {{"content-type", "text/html"}}}}}}}}));
    // As though something had got past the navigation wall.
    WebKitWebView* view = app().window("other").webview();
    // The first handler found on decide-policy is taken to be the shell's navigation check, and it
    // is blocked only long enough to load the remote page.
    const gulong wall =
        g_signal_handler_find(view, G_SIGNAL_MATCH_ID, g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW),
                              0, nullptr, nullptr, nullptr);
    ASSERT_NE(wall, 0u);
    g_signal_handler_block(view, wall);
    const std::string remote = service().url() + "/remote";
    webkit_web_view_load_uri(view, remote.c_str());
    harness::pump_until(
        [&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) == remote; });
    // Unblocking restores the check for the tests that follow on the same window.
    g_signal_handler_unblock(view, wall);
    ASSERT_EQ(value(app().eval("return document.body.textContent;", "other")), "remote");

    // The global API is not injected into a page of another origin.
    EXPECT_EQ(value(app().eval("return typeof window.__TRELLIS__;", "other")), "undefined");
    // Even commands the handler would accept, or that are granted to main, are refused for a
    // remote page, and the bridge names that reason.
    for (const std::string name : {"echo", "has_key", "plugin:app|name", "plugin:process|restart"}) {
        SCOPED_TRACE(name);
        const Json reply =
            value(app().eval("return await window.webkit.messageHandlers.trellis.postMessage("
                             "JSON.stringify({cmd: '" +
                                 name + "', payload: {}}));",
                             "other"));
        EXPECT_EQ(reply, trellis::to_compact_json(
                             Json{{"err", name + " not allowed on window \"other\" for a remote page"}}));
    }
    EXPECT_EQ(handled, std::vector<std::string>{});
}

TEST_F(ShellWebview, AFrameOfAnotherOriginDoesNotLoad) {
    // The framed page would call echo as soon as it loaded.
    service().script(Json::array({{{"path", "/frame"},
                                   {"replies",
                                    {{{"body",
                                       "<script>webkit.messageHandlers.trellis.postMessage("
                                       "JSON.stringify({cmd: 'echo', payload: {}}))</script>"},
                                      {"headers", {{"content-type", "text/html"}}}}}}}}));
    // The policy reports what it kept out; nothing else would tell that a frame did not load.
    EXPECT_EQ(
        value(app().eval("return await new Promise((resolve) => {"
                         "  document.addEventListener('securitypolicyviolation',"
                         "      (e) => resolve([e.effectiveDirective, e.blockedURI]), {once: true});"
                         "  document.body.append(Object.assign(document.createElement('iframe'), {src: '" +
                         service().url() +
                         "/frame'}));"
                         "});")),
        (Json{"frame-src", service().url()}));
    // An empty log and no handled names confirm that the frame was never fetched and its script
    // never ran.
    EXPECT_EQ(service().log(), Json::array());
    EXPECT_EQ(handled, std::vector<std::string>{});
}

// A call still running when the application begins to exit or restart is answered by nobody: its answer
// would reach a window that is going away, from whichever thread gave it.
TEST(ShellExit, ACallStillRunningWhenTheApplicationBeginsToEndGetsNoAnswer) {
    // Each ending runs against its own fresh application, so an application that has already ended
    // cannot affect the next case.
    const std::vector<std::pair<std::string, std::function<void(trellis::AppHandle&)>>> endings = {
        {"exit", [](trellis::AppHandle& app) { app.exit(0); }},
        {"restart", [](trellis::AppHandle& app) { ASSERT_TRUE(app.restart()); }},
    };
    // Kept for the life of the process: a closed webview leaves blocks of WebKit's behind that the leak check
    // would report.
    static auto* assets = new harness::TestAssets({{"/index.html", kPage}, {"/app.js", kScript}});
    static auto* apps = new std::vector<std::unique_ptr<harness::RunningApp>>();
    for (const auto& [ending, end] : endings) {
        SCOPED_TRACE(ending);
        // Shared so that the handler, which keeps the responder of any call it gets, and the test
        // see the same slot.
        auto running = std::make_shared<std::optional<trellis::Responder>>();
        apps->push_back(std::make_unique<harness::RunningApp>(
            config_with(*assets), [running](trellis::AppHandle&, trellis::CommandCall& call) {
                *running = std::move(call.responder);
                return true;
            }));
        harness::RunningApp& app = *apps->back();
        app.wait_loaded();
        // The page only starts the call and records its answer later, so eval returns true at
        // once.
        ASSERT_EQ(app.eval("window.answer = 'none';"
                           "__TRELLIS__.core.invoke('slow').then((value) => { window.answer = value; });"
                           "return true;"),
                  (Json{{"value", true}}));
        // Waits until the call has reached the handler, so the ending happens while the call is
        // still running.
        harness::pump_until([&] { return running->has_value(); });
        ASSERT_TRUE(running->has_value());

        end(app.gtk());
        // The late answer comes from another thread after the ending has begun, which is the
        // situation the comment above the test describes.
        std::thread([answer = std::move(**running)]() mutable { answer.resolve("late"); }).join();
        // An answer that had been queued all the same would be on its way before the question below.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // The page still holds the initial none, so the late resolve never reached it.
        EXPECT_EQ(app.eval("return window.answer;"), (Json{{"value", "none"}}));
    }
}

}  // namespace
