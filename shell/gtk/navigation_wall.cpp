/*
 * Hooks WebKit's decide-policy signal to refuse new-window requests and any navigation whose URI
 * is not an asset URL. Other decision types, such as responses, are left to WebKit.
 */
#include "navigation_wall.h"

#include "asset_scheme.h"

namespace trellis::gtk {
namespace {

bool leads_to_own_page(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A request without a URI counts as leaving the page.
    return uri && is_asset_url(uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    const bool refused =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !leads_to_own_page(decision));
    if (!refused)
        return FALSE;  // WebKit's own decision: go ahead
    // Ignoring the decision and returning TRUE stops WebKit's default handler from deciding again.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void confine_navigation(WebKitWebView* webview) {
    g_signal_connect(webview, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace trellis::gtk
