// The test host as a program, for tests that run the real widget: one command per line on standard input,
// one JSON line on standard output for each, and {"ready": true} once the watcher's name is on the bus.
//   host                          a host registers with the watcher
//   item                          {"item": bus name or null}
//   properties                    Title, ToolTip (its title), XAyatanaLabel, XAyatanaLabelGuide, Status, and
//                                 IconPixmap as [width, height, bytes]
//   activate|secondary-activate|context-menu X Y
//   menu                          {"menu": [{"id", "label", "enabled"}]}
//   click ID                      the menu's "clicked" event
// With --no-host, the watcher starts without a host. Ends at the end of its input.
#include <gio/gio.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "status_notifier_host.h"
#include "trellis/json.h"

namespace {

using trellis::Json;

Json text_property(sni_test::StatusNotifierHost& host, const char* name) {
    auto value = host.property(name);
    if (!value)
        return nullptr;
    Json text = g_variant_get_string(*value, nullptr);
    g_variant_unref(*value);
    return text;
}

Json properties(sni_test::StatusNotifierHost& host) {
    Json out = Json::object();
    for (const char* name : {"Title", "XAyatanaLabel", "XAyatanaLabelGuide", "Status"})
        out[name] = text_property(host, name);
    if (auto tooltip = host.property("ToolTip")) {
        const char* title = nullptr;
        g_variant_get(*tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
        out["ToolTip"] = title;
        g_variant_unref(*tooltip);
    }
    if (auto pixmaps = host.property("IconPixmap")) {
        out["IconPixmap"] = Json::array();
        for (gsize i = 0; i < g_variant_n_children(*pixmaps); ++i) {
            gint32 width = 0;
            gint32 height = 0;
            GVariant* bytes = nullptr;
            g_variant_get_child(*pixmaps, i, "(ii@ay)", &width, &height, &bytes);
            out["IconPixmap"].push_back({width, height, g_variant_n_children(bytes)});
            g_variant_unref(bytes);
        }
        g_variant_unref(*pixmaps);
    }
    return out;
}

Json status(const trellis::Status& st) {
    return st ? Json{{"ok", true}} : Json{{"error", st.error().text}};
}

Json run(sni_test::StatusNotifierHost& host, const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "host") {
        host.register_host();
        return {{"ok", true}};
    }
    if (command == "item")
        return {{"item", host.item() ? Json(*host.item()) : Json(nullptr)}};
    if (command == "properties")
        return properties(host);
    if (command == "activate" || command == "secondary-activate" || command == "context-menu") {
        int x = 0;
        int y = 0;
        in >> x >> y;
        const char* method = command == "activate"             ? "Activate"
                             : command == "secondary-activate" ? "SecondaryActivate"
                                                               : "ContextMenu";
        return status(host.call(method, x, y));
    }
    if (command == "menu") {
        auto menu = host.menu();
        if (!menu)
            return {{"error", menu.error().text}};
        Json entries = Json::array();
        for (const auto& e : *menu)
            entries.push_back({{"id", e.id}, {"label", e.label}, {"enabled", e.enabled}});
        return {{"menu", entries}};
    }
    if (command == "click") {
        int id = 0;
        in >> id;
        return status(host.click(id));
    }
    return {{"error", "unknown command: " + command}};
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* host = static_cast<sni_test::StatusNotifierHost*>(data);
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        std::exit(0);  // the test is done with us
    }
    std::string text = line;
    g_free(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::cout << run(*host, text).dump() << std::endl;
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    const bool host_registered = !(argc > 1 && std::string(argv[1]) == "--no-host");
    sni_test::StatusNotifierHost host({.host_registered = host_registered});
    if (!sni_test::wait_until([&] { return host.on_bus(); })) {
        std::cerr << "the watcher's name could not be had\n";
        return 1;
    }
    std::cout << Json{{"ready", true}}.dump() << std::endl;
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, &host);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
}
