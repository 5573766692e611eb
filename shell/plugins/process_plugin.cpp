#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "trellis/plugins.h"

extern char** environ;

namespace trellis {
namespace {

// The arguments this process was started with, as the kernel keeps them.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return args;
}

// Starts a new instance of the installed program (after an update, the new one) with the same arguments.
Status spawn_self() {
    std::vector<std::string> args = own_arguments();
    if (args.empty()) return fail("cannot read the program's arguments");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ);
    if (error != 0) return fail(std::string("cannot restart: ") + std::strerror(error));
    return {};
}

class ProcessPlugin final : public Plugin {
public:
    std::string_view name() const override { return "process"; }
    Status initialize(AppHandle&, const Json&) override { return {}; }

    bool invoke(AppHandle& app, Window&, std::string_view command, CommandCall& call) override {
        if (command == "restart") {
            if (auto st = spawn_self(); !st) {
                call.responder.reject(st.error());
                return true;
            }
            call.responder.resolve(nullptr);
            app.exit(0);
            return true;
        }
        if (command == "exit") {
            const auto* args = std::get_if<Json>(&call.payload);
            const auto code = args && args->is_object() && args->value("code", Json()).is_number_integer()
                                  ? args->at("code").get<int>()
                                  : 0;
            call.responder.resolve(nullptr);
            app.exit(code);
            return true;
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace trellis
