// The widget as it starts for a user, made observable for the benchmarks in bench/:
// - its page script reports when its first statement runs, and how its window was made:
//   {"event":"mark","at_ns":<CLOCK_MONOTONIC>,"rendering":"<window, hardware acceleration policy>"};
// - every line on standard input is the body of an async JavaScript function, run in the page; its value
//   comes back as {"result":<JSON>} or {"error":"<text>"}; the end of the input ends the widget (status 0);
// - the page may call the plugin "bench": mark; show (the window); release_free_memory (this process hands
//   the free memory of its allocators back to the system); plain_curl {path, calls}: the baseline of the HTTP
//   benchmarks, that many plain libcurl GETs of the service's path, answered with {median_ms, failures};
//   ping_secret_service: two round trips to the Secret Service (D-Bus Peer.Ping), the least that a read of
//   the token in two calls to the store can cost;
// - an optional script file (argv[1]) runs in the page at document start, after the shell's own scripts;
// - with BENCH_WEB_EXTENSIONS naming a directory, WebKit's web process loads the extensions in it
//   (collect_garbage_extension.cpp).
// Every line on standard output is one JSON object.
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "configuration.h"
#include "kavrino/build_settings.h"
#include "plain_curl.h"
#include "rendering_report.h"
#include "startup.h"
#include "trellis/app.h"

namespace WTF {
void releaseFastMallocFreeMemory();  // exported by JavaScriptCore without a public header
}

namespace kavrino_bench {
trellis::AssetTable probe_assets();
}

namespace {

using trellis::Json;

void print_line(const Json& object) {
    std::printf("%s\n", trellis::to_compact_json(object).c_str());
    std::fflush(stdout);
}

long long monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The widget's one webview, found among the top-level windows: the shell keeps it to itself.
WebKitWebView* page_view() {
    GList* windows = gtk_window_list_toplevels();
    WebKitWebView* found = nullptr;
    for (GList* w = windows; w && !found; w = w->next)
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data)); child && WEBKIT_IS_WEB_VIEW(child))
            found = WEBKIT_WEB_VIEW(child);
    g_list_free(windows);
    return found;
}

void print_script_result(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        print_line({{"error", error->message}});
        g_error_free(error);
        return;
    }
    g_autofree char* json = jsc_value_to_json(value, 0);
    g_object_unref(value);
    auto parsed = json ? trellis::parse_json(json) : trellis::Result<Json>(Json());
    print_line({{"result", parsed ? *parsed : Json()}});
}

gboolean on_input(GIOChannel* input, GIOCondition, gpointer app) {
    g_autofree char* line = nullptr;
    if (g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        static_cast<trellis::AppHandle*>(app)->exit(0);
        return G_SOURCE_REMOVE;
    }
    WebKitWebView* view = page_view();
    if (!view) {
        print_line({{"error", "no page yet"}});
        return G_SOURCE_CONTINUE;
    }
    webkit_web_view_call_async_javascript_function(view, line, -1, nullptr, nullptr, nullptr, nullptr,
                                                   print_script_result, nullptr);
    return G_SOURCE_CONTINUE;
}

// WebKit's allocator and the C library's.
void release_free_memory() {
    WTF::releaseFastMallocFreeMemory();
    malloc_trim(0);
}

class BenchPlugin final : public trellis::Plugin {
  public:
    std::string_view name() const override { return "bench"; }

    trellis::Status initialize(trellis::AppHandle& app, const Json&) override {
        GIOChannel* input = g_io_channel_unix_new(0);
        g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), on_input, &app);
        g_io_channel_unref(input);
        return {};
    }

    bool invoke(trellis::AppHandle&, trellis::Window& caller, std::string_view command,
                trellis::CommandCall& call) override {
        if (command == "mark")
            print_line({{"event", "mark"},
                        {"at_ns", monotonic_ns()},
                        {"rendering", bench::rendering_of(page_view())}});
        else if (command == "show")
            (void)caller.show();
        else if (command == "release_free_memory")
            release_free_memory();
        else if (command == "ping_secret_service")
            return answer_after_two_pings(call), true;
        else if (command == "plain_curl")
            return time_plain_curl(call), true;
        else
            return false;
        call.responder.resolve(nullptr);
        return true;
    }

  private:
    static void answer_after_two_pings(trellis::CommandCall& call) {
        static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        for (int i = 0; i < 2; ++i) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer",
                "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
            if (!reply) {
                call.responder.reject(error->message);
                g_error_free(error);
                return;
            }
            g_variant_unref(reply);
        }
        call.responder.resolve(nullptr);
    }

    // On a thread of its own, like a transfer of the widget, and without blocking the page's calls.
    static void time_plain_curl(trellis::CommandCall& call) {
        const Json& args = std::get<Json>(call.payload);
        const std::string url = std::string(kavrino::REST_ROOT) + args.at("path").get<std::string>();
        std::thread([url, calls = args.at("calls").get<int>(),
                     responder = std::move(call.responder)]() mutable {
            const auto times = bench::time_plain_curl_gets(url, "bench", calls);
            responder.resolve({{"median_ms", times.median_ms}, {"failures", times.failures}});
        }).detach();
    }
};

// The shell keeps its web context to itself; this sees every context just before it starts a web process.
void load_web_extensions_from(const char* directory) {
    g_type_class_ref(WEBKIT_TYPE_WEB_CONTEXT);
    g_signal_add_emission_hook(
        g_signal_lookup("initialize-web-extensions", WEBKIT_TYPE_WEB_CONTEXT), 0,
        [](GSignalInvocationHint*, guint, const GValue* values, gpointer directory) -> gboolean {
            auto* context = WEBKIT_WEB_CONTEXT(g_value_get_object(&values[0]));
            webkit_web_context_set_web_extensions_directory(context, static_cast<const char*>(directory));
            return TRUE;
        },
        const_cast<char*>(directory), nullptr);
}

std::string file_text(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    static const std::string page_script = argc > 1 ? file_text(argv[1]) : std::string();
    if (const char* extensions = std::getenv("BENCH_WEB_EXTENSIONS"))
        load_web_extensions_from(extensions);
    kavrino::run_widget({
        .build_configuration =
            [](trellis::AssetTable) {
                auto config = kavrino::build_configuration(kavrino_bench::probe_assets());
                const auto granted = config.permission_table.allowed.at("plugin:app|version");
                for (const char* command :
                     {"mark", "show", "release_free_memory", "plain_curl", "ping_secret_service"})
                    config.permission_table.allowed[std::string("plugin:bench|") + command] = granted;
                if (!page_script.empty())
                    config.global_api_scripts.push_back({"bench", page_script});
                return config;
            },
        .stack_size = 8 * 1024 * 1024,
        .extend_builder = [](trellis::Builder& builder) { builder.plugin(std::make_unique<BenchPlugin>()); },
    });
}
