/*
 * Reloads a web view after its web process ends without being asked to. The time of the last
 * reload is kept in a gint64 that the view owns as object data and that the signal handler shares.
 * A second end within 30 seconds of that reload is logged and left alone.
 */
#include "page_recovery.h"

#include <cstdio>

namespace trellis::gtk {
namespace {

// A page that ends again this soon after it was loaded again is left ended.
constexpr gint64 kShortestLifeUs = 30 * G_USEC_PER_SEC;

const char* ending(WebKitWebProcessTerminationReason reason) {
    return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit" : "crashed";
}

void on_terminated(WebKitWebView* webview, WebKitWebProcessTerminationReason reason, gpointer data) {
    // An end that the application requested is not treated as a crash.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    auto& reloaded_at = *static_cast<gint64*>(data);
    const gint64 now = g_get_monotonic_time();
    // Zero means no reload has happened yet, so the first crash always reloads. For example, a
    // reload at 100 s followed by a crash at 115 s falls inside the limit, and the page stays
    // ended.
    if (reloaded_at != 0 && now - reloaded_at < kShortestLifeUs) {
        std::fprintf(stderr,
                     "the page's web process %s again right after the page was loaded again; left ended\n",
                     ending(reason));
        return;
    }
    std::fprintf(stderr, "the page's web process %s; loading the page again\n", ending(reason));
    reloaded_at = now;
    webkit_web_view_reload(webview);
}

}  // namespace

void reload_after_crash(WebKitWebView* webview) {
    auto* reloaded_at = g_new0(gint64, 1);
    g_object_set_data_full(G_OBJECT(webview), "trellis-reloaded-after-crash-at", reloaded_at, g_free);
    g_signal_connect(webview, "web-process-terminated", G_CALLBACK(on_terminated), reloaded_at);
}

}  // namespace trellis::gtk
