#pragma once
// Runs a test executable inside a D-Bus session of its own, so that its cases never race other test processes
// for the one keyring item, and so that a case can see a bus without any Secret Service. ctest starts each
// case as its own process, so every case gets a fresh session. Use as the executable's main:
//   int main(int argc, char** argv) { return run_in_private_session(argc, argv, Bus::WithKeyring); }
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

enum class Bus {
    WithKeyring,         // an unlocked gnome-keyring as the Secret Service, its files in a private directory
    WithoutSecretStore,  // a bare bus that cannot start any service
};

namespace private_session_detail {

constexpr const char* kInsideVariable = "KAVRINO_TEST_PRIVATE_SESSION";

// A session bus configuration without service directories: nothing can be activated on it.
inline std::string write_bare_bus_config(const std::filesystem::path& dir) {
    const auto path = dir / "bare-bus.conf";
    std::ofstream(path)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << dir.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    return path.string();
}

inline std::vector<std::string> session_command(Bus bus, const std::filesystem::path& dir, int argc,
                                                char** argv) {
    std::vector<std::string> command{"dbus-run-session"};
    if (bus == Bus::WithoutSecretStore)
        command.push_back("--config-file=" + write_bare_bus_config(dir));
    command.push_back("--");
    if (bus == Bus::WithKeyring)
        command.push_back(KAVRINO_SOURCE_DIR "/tests/in-keyring-session");
    command.insert(command.end(), argv, argv + argc);
    return command;
}

[[noreturn]] inline void exec_command(const std::vector<std::string>& command) {
    std::vector<char*> args;
    for (const auto& arg : command)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

inline bool only_lists_tests(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--gtest_list_tests")
            return true;
    return false;
}

}  // namespace private_session_detail

inline int run_in_private_session(int argc, char** argv, Bus bus) {
    using namespace private_session_detail;
    if (std::getenv(kInsideVariable) || only_lists_tests(argc, argv)) {
        testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    std::string dir_template = (std::filesystem::temp_directory_path() / "kavrino-session-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(dir_template.data());
    const auto command = session_command(bus, dir, argc, argv);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv(kInsideVariable, "1", 1);
        // gnome-keyring keeps its keyring files here, away from every other test process.
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        exec_command(command);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
