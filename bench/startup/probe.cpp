// Runs the widget as it starts for a user and prints one JSON line: when the first statement of its page
// script ran (CLOCK_MONOTONIC, ns) and the memory of its process tree (the widget and WebKit's processes)
// once the page is shown.
#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "configuration.h"
#include "startup.h"
#include "trellis/app.h"

namespace kavrino_bench {
trellis::AssetTable probe_assets();
}

namespace {

// Totals for a process tree, in kB as smaps_rollup reports them.
struct Memory {
    long rss_kb = 0;
    long pss_kb = 0;
    int processes = 0;
    std::string per_process;  // "name PSS" of each process
};

// Maps each pid to its parent pid. Non-numeric entries give atoi 0 and are skipped, as are
// processes whose stat file yields no line.
std::map<int, int> parents_of_all_processes() {
    std::map<int, int> parent;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // The command name may hold spaces; the fields after its closing parenthesis are fixed.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string state;
        int ppid = 0;
        // After ") " the state comes first, then the parent pid: "42 (a b) S 17 ..." gives state S
        // and ppid 17.
        rest >> state >> ppid;
        parent[pid] = ppid;
    }
    closedir(proc);
    return parent;
}

// Returns one field of smaps_rollup in kB: from "Pss:   51200 kB", atol reads 51200. It returns 0
// if the file cannot be read or the field is absent.
long rollup_kb(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const std::string prefix = field + ":";
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix))
            return std::atol(line.c_str() + prefix.size());
    return 0;
}

Memory memory_of_tree(int root) {
    const auto parent = parents_of_all_processes();
    std::vector<int> tree{root};
    // The vector grows while it is scanned, so grandchildren are found too: if root 100 has child
    // 101, 101 is appended, and index 1 then scans for 101's children.
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, ppid] : parent)
            if (ppid == tree[i])
                tree.push_back(pid);
    Memory m;
    for (int pid : tree) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        // The per-process figure is in whole MiB by integer division (51200 / 1024 = 50), while
        // the totals stay in kB.
        m.per_process += (m.per_process.empty() ? "" : ", ") + name + " " +
                         std::to_string(rollup_kb(pid, "Pss") / 1024) + " MiB";
        m.rss_kb += rollup_kb(pid, "Rss");
        m.pss_kb += rollup_kb(pid, "Pss");
        ++m.processes;
    }
    return m;
}

// Records when the page's mark call arrived, then reports memory 1500 ms later and ends the
// widget.
class MarkPlugin final : public trellis::Plugin {
  public:
    std::string_view name() const override { return "bench"; }
    trellis::Status initialize(trellis::AppHandle&, const trellis::Json&) override { return {}; }

    bool invoke(trellis::AppHandle& app, trellis::Window&, std::string_view command,
                trellis::CommandCall& call) override {
        if (command != "mark")
            return false;
        // steady_clock on Linux reads CLOCK_MONOTONIC, so this is comparable with the other
        // probes' at_ns figures.
        mark_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
        call.responder.resolve(nullptr);
        // Kept so that report, which runs later from a timeout, can end the app.
        app_ = &app;
        // Let the page finish its first layout and paint before memory is read.
        g_timeout_add(1500, report, this);
        return true;
    }

  private:
    // Runs once on the GLib main loop. Returning G_SOURCE_REMOVE stops the timeout from repeating.
    static gboolean report(gpointer self) {
        auto* plugin = static_cast<MarkPlugin*>(self);
        // The tree is rooted at this process, so it covers the widget and every descendant it has
        // spawned.
        const Memory m = memory_of_tree(getpid());
        const trellis::Json report{{"mark_ns", plugin->mark_ns_},
                                   {"rss_kb", m.rss_kb},
                                   {"pss_kb", m.pss_kb},
                                   {"processes", m.processes},
                                   {"per_process", m.per_process}};
        std::printf("%s\n", trellis::to_compact_json(report).c_str());
        std::fflush(stdout);
        plugin->app_->exit(0);
        return G_SOURCE_REMOVE;
    }

    long long mark_ns_ = 0;
    trellis::AppHandle* app_ = nullptr;
};

}  // namespace

int main() {
    kavrino::run_widget({
        .build_configuration =
            [](trellis::AssetTable) {
                auto config = kavrino::build_configuration(kavrino_bench::probe_assets());
                // Grants bench|mark the same permission entry as app|version; at() throws if that
                // entry is absent.
                config.permission_table.allowed["plugin:bench|mark"] =
                    config.permission_table.allowed.at("plugin:app|version");
                return config;
            },
        .stack_size = 8 * 1024 * 1024,
        .extend_builder = [](trellis::Builder& builder) { builder.plugin(std::make_unique<MarkPlugin>()); },
    });
}
