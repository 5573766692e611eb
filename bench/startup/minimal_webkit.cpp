// The floor of WebKitGTK: one window, one webview with compositing off, a page served from a directory on a
// custom scheme, and one script message. For start-up it loads the same page as the widget's benchmark build,
// whose script's first statement calls the bench plugin's mark; a stand-in for the shell's API object turns
// that call into the one message. Prints {"event":"mark","at_ns":<CLOCK_MONOTONIC>,"rendering":"..."} (how
// its window was made) when it arrives, and ends when its standard input closes. With --transparent the
// window is translucent like the widget's on a composited screen, which WebKitGTK 2.50 draws correctly only
// with GL compositing, so compositing is on. Usage: minimal-webkit [--transparent] <page directory>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "rendering_report.h"

namespace {

constexpr const char* kStandIn =
    "window.__TRELLIS__ = { core: { invoke: (cmd) => (window.webkit.messageHandlers.mark.postMessage(cmd),"
    " new Promise(() => {})) } };";

std::string page_dir;

const char* content_type(const std::string& path) {
    if (path.ends_with(".html"))
        return "text/html";
    if (path.ends_with(".js"))
        return "text/javascript";
    if (path.ends_with(".css"))
        return "text/css";
    return path.ends_with(".svg") ? "image/svg+xml" : "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = page_dir + webkit_uri_scheme_request_get_path(request);
    gchar* data = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(path.c_str(), &data, &size, &error)) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), content_type(path));
    g_object_unref(stream);
}

void on_mark(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("{\"at_ns\":%lld,\"event\":\"mark\",\"rendering\":\"%s\"}\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                bench::rendering_of(WEBKIT_WEB_VIEW(view)).c_str());
    std::fflush(stdout);
}

gboolean on_input_closed(GIOChannel*, GIOCondition, gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

// An RGBA window that clears to transparent, and a webview without a background of its own.
void make_transparent(GtkWidget* window, WebKitWebView* view) {
    gtk_widget_set_visual(window, gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)));
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                         cairo_set_source_rgba(cr, 0, 0, 0, 0);
                         cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                         cairo_paint(cr);
                         return FALSE;
                     }),
                     nullptr);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
}

int main(int argc, char** argv) {
    const bool transparent = argc == 3 && std::string(argv[1]) == "--transparent";
    if (argc != 2 && !transparent) {
        std::fprintf(stderr, "usage: %s [--transparent] <page directory>\n", argv[0]);
        return 2;
    }
    page_dir = argv[argc - 1];
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new(kStandIn, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_register_script_message_handler(content, "mark");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 340, 480);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_signal_connect(content, "script-message-received::mark", G_CALLBACK(on_mark), view);
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        transparent ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (transparent)
        make_transparent(window, WEBKIT_WEB_VIEW(view));
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://page/index.html");
    gtk_widget_show_all(window);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, G_IO_HUP, on_input_closed, nullptr);
    gtk_main();
    return 0;
}
