#pragma once
// Runs every test case of an executable in a D-Bus session of its own, so that cases never share the one
// keyring item (with each other or with other test processes), and so that a case can see a bus without any
// Secret Service. Use as the executable's main:
//   int main(int argc, char** argv) { return run_in_private_session(argc, argv, Bus::WithKeyring); }
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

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

inline std::vector<std::string> session_command(Bus bus, const std::filesystem::path& dir,
                                                const std::vector<std::string>& test_command) {
    std::vector<std::string> command{"dbus-run-session"};
    if (bus == Bus::WithoutSecretStore)
        command.push_back("--config-file=" + write_bare_bus_config(dir));
    command.push_back("--");
    if (bus == Bus::WithKeyring)
        command.push_back(KAVRINO_SOURCE_DIR "/tests/in-keyring-session");
    command.insert(command.end(), test_command.begin(), test_command.end());
    return command;
}

// A case that has not ended by then is stopped: ctest's own limit for it is 300 s.
constexpr std::chrono::seconds kCaseLimit{240};
constexpr std::chrono::seconds kListingLimit{30};

// Runs the command with the environment additions, returns its exit status and, when asked, its output.
inline int run_command(const std::vector<std::string>& command,
                       const std::vector<std::pair<std::string, std::string>>& environment,
                       std::chrono::seconds limit, std::string* output = nullptr) {
    auto result = testing_support::run_program(
        command, {.environment = environment, .capture_output = output != nullptr, .limit = limit});
    if (output)
        *output = std::move(result.output);
    return result.status == -1 ? 1 : result.status;
}

// The full names of the cases the command line selects, as --gtest_list_tests prints them.
inline std::vector<std::string> selected_cases(const std::vector<std::string>& test_command) {
    std::vector<std::string> list_command = test_command;
    list_command.push_back("--gtest_list_tests");
    std::string listing;
    run_command(list_command, {{kInsideVariable, "1"}}, kListingLimit, &listing);
    std::vector<std::string> cases;
    std::string suite;
    std::size_t start = 0;
    for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = listing.substr(start, end - start);
        const std::string name = line.substr(0, line.find("  #"));  // typed and value-parameterised tests
        if (line.starts_with("  "))
            cases.push_back(suite + name.substr(2));
        else if (!line.empty())
            suite = name;
    }
    return cases;
}

inline bool only_lists_tests(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--gtest_list_tests")
            return true;
    return false;
}

inline int run_case_in_session(Bus bus, std::vector<std::string> test_command, const std::string& name) {
    std::string dir_template = (std::filesystem::temp_directory_path() / "kavrino-session-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(dir_template.data());
    test_command.push_back("--gtest_filter=" + name);
    // gnome-keyring keeps its keyring files in the data directory, away from every other test.
    const int status = run_command(session_command(bus, dir, test_command),
                                   {{kInsideVariable, "1"}, {"XDG_DATA_HOME", dir.string()}}, kCaseLimit);
    // The bus daemon may still be removing its socket from the directory.
    std::error_code busy;
    for (int attempt = 0;
         attempt < 100 && std::filesystem::remove_all(dir, busy) == static_cast<std::uintmax_t>(-1);
         ++attempt)
        usleep(10000);
    return status;
}

// A run that selects no case fails: a renamed case, a wrong filter or a listing that cannot be read would
// otherwise pass without testing anything.
inline int fail_without_cases() {
    std::fprintf(stderr, "no test case selected: nothing was tested\n");
    return 1;
}

}  // namespace private_session_detail

inline int run_in_private_session(int argc, char** argv, Bus bus) {
    using namespace private_session_detail;
    if (only_lists_tests(argc, argv)) {
        testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    if (std::getenv(kInsideVariable)) {
        testing::InitGoogleTest(&argc, argv);
        const int status = RUN_ALL_TESTS();
        return testing::UnitTest::GetInstance()->test_to_run_count() > 0 ? status : fail_without_cases();
    }
    const std::vector<std::string> test_command(argv, argv + argc);
    const std::vector<std::string> cases = selected_cases(test_command);
    if (cases.empty())
        return fail_without_cases();
    int failed = 0;
    for (const auto& name : cases)
        failed += run_case_in_session(bus, test_command, name) != 0;
    if (failed)
        std::fprintf(stderr, "%d test case(s) failed\n", failed);
    return failed ? 1 : 0;
}
