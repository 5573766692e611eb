// A small application on the shell for the restart test. Its page reports what it finds stored; told to go
// on (a line on standard input), it stores a value and asks for a restart at once. Every report is one JSON
// line on standard output; the second run's report ends the program.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "open_descriptors.h"
#include "trellis/page_scripts.h"
#include "trellis/plugins.h"
#include "webview_harness.h"

namespace {

using trellis::Json;

const char* kPage = R"(<!DOCTYPE html><html><body><script src="app.js"></script></body></html>)";
const char* kScript = R"(const stored = localStorage.getItem('k');
window.__TRELLIS__.core.invoke('report', {stored}).then((restart) => {
  if (!restart) return;
  localStorage.setItem('k', 'stored just before the restart');
  return window.__TRELLIS__.process.relaunch();
});)";

// Child processes that have not ended. A program that has just started has none of its own yet: any there
// are the previous program's, which this process ran before it was replaced.
int running_children() {
    int count = 0;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        count += parent == getpid() && state != "Z";
    }
    closedir(proc);
    return count;
}

std::optional<trellis::Responder> waiting;  // the first report, answered when standard input says so

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
    g_autofree char* line = nullptr;
    g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
    if (waiting)
        waiting->resolve(true);
    waiting.reset();
    return G_SOURCE_REMOVE;
}

// What the program found when it started.
struct AtStart {
    int children;
    std::vector<int> descriptors;
};

bool report(const AtStart& at_start, trellis::AppHandle& app, trellis::CommandCall& call) {
    if (call.name != "report")
        return false;
    const Json stored = std::get<Json>(call.payload).value("stored", Json());
    struct stat executable;
    stat("/proc/self/exe", &executable);
    const Json line = {{"stored", stored},
                       {"children_at_start", at_start.children},
                       {"descriptors_at_start", at_start.descriptors},
                       {"executable_inode", executable.st_ino}};
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
    if (stored.is_null()) {
        waiting = std::move(call.responder);
        g_io_add_watch(g_io_channel_unix_new(STDIN_FILENO), GIOCondition(G_IO_IN | G_IO_HUP), on_input,
                       nullptr);
    } else {
        call.responder.resolve(false);
        app.exit(0);
    }
    return true;
}

}  // namespace

int main() {
    const AtStart at_start{running_children(), testing_support::open_descriptors()};
    // Left open across exec, as some libraries leave theirs: the restart must not pass it on.
    open("/dev/null", O_RDONLY);
    const harness::TestAssets assets({{"/index.html", kPage}, {"/app.js", kScript}});
    trellis::AppConfiguration config;
    config.identity = {"Restart probe", "1.0.0", "org.example.trellis-restart-probe"};
    config.windows = {trellis::WindowSettings{}};
    config.security.content_security_policy = "default-src 'self'";
    config.global_api = true;
    config.global_api_scripts = trellis::global_api_scripts();
    config.permission_table.allowed["plugin:process|restart"] = {
        {trellis::ExecutionContext::Local, {*trellis::WindowPattern::compile("main")}, {}, std::nullopt}};
    config.asset_source = assets.table();

    trellis::Builder builder;
    builder.plugin(trellis::make_process_plugin())
        .invoke_handler([at_start](trellis::AppHandle& app, trellis::CommandCall& call) {
            return report(at_start, app, call);
        });
    auto app = std::move(builder).build(std::move(config));
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().text.c_str());
        return 1;
    }
    (*app)->run([](trellis::AppHandle&, trellis::RunEvent) {});
}
