// Start-up failures run the real start-up code in a child process and end it with status 101 and their
// message on standard error. A start beside a widget that runs on the same data directory hands over to it.
// Each case runs in a D-Bus session and a data directory of its own, so that the widgets of cases that run
// at the same time never meet.
#include "startup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "activation_address.h"
#include "child_process.h"
#include "configuration.h"
#include "identity.h"
#include "keyring_helpers.h"
#include "private_session.h"

extern char** environ;

namespace {

using testing_support::run_in_child;

TEST(Startup, FailingConfigurationEndsWith101AndBothMessages) {
    const auto result = run_in_child([] {
        kavrino::run_widget({.build_configuration = [](trellis::AssetTable) -> trellis::AppConfiguration {
            throw std::runtime_error("version text is not a semantic version");
        }});
    });
    EXPECT_EQ(result.status, 101);
    EXPECT_NE(result.stderr_text.find("version text is not a semantic version"), std::string::npos);
    EXPECT_NE(result.stderr_text.find("the generated configuration failed during its creation"),
              std::string::npos)
        << result.stderr_text;
}

TEST(Startup, ThreadThatCannotBeCreatedEndsWith101) {
    const auto result = run_in_child([] {
        // A stack larger than the address space allows cannot be mapped.
        const rlimit limit{1ULL << 30, 1ULL << 30};
        setrlimit(RLIMIT_AS, &limit);
        kavrino::run_widget({.build_configuration = {}, .stack_size = 2ULL << 30});
    });
    EXPECT_EQ(result.status, 101);
    EXPECT_NE(result.stderr_text.find("unable to create thread with 8MiB stack: "), std::string::npos)
        << result.stderr_text;
}

TEST(Startup, ApplicationThatCannotBeBuiltEndsWith101) {
    const auto result = run_in_child([] {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(KAVRINO_WIDGET_PATH, KAVRINO_WIDGET_PATH, nullptr);
    });
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.stderr_text.rfind("chyba pri spusteni aplikace: ", 0), 0u) << result.stderr_text;
}

// This failure comes once the window and its page are there, and with them WebKit's processes: none of them
// may outlive the widget (nor hold its standard error open after it has ended).
TEST(Startup, ConfigurationWithoutDefaultIconEndsWith101AndIkona) {
    const auto result = run_in_child([] {
        kavrino::run_widget({.build_configuration = [](trellis::AssetTable assets) {
            auto config = kavrino::build_configuration(assets);
            config.default_window_icon.reset();
            return config;
        }});
    });
    EXPECT_EQ(result.status, 101);
    EXPECT_NE(result.stderr_text.find("ikona"), std::string::npos) << result.stderr_text;
    EXPECT_EQ(result.left_running, std::vector<std::string>{});
}

TEST(Configuration, BuiltTwiceIsEqual) {
    EXPECT_EQ(kavrino::build_configuration(kavrino::embedded_assets()),
              kavrino::build_configuration(kavrino::embedded_assets()));
}

TEST(Startup, DataDirectoryThatCannotBeMadeEndsWith101) {
    const auto result = run_in_child([] {
        setenv("XDG_DATA_HOME", "/dev/null", 1);
        kavrino::run_widget();
    });
    EXPECT_EQ(result.status, 101);
    EXPECT_NE(result.stderr_text.find("cannot make the data directory /dev/null/"), std::string::npos)
        << result.stderr_text;
}

// The widget as the desktop started it, on the case's data directory: the one that a second start meets.
class RunningWidget {
    static constexpr std::chrono::seconds kLimit{60};

  public:
    RunningWidget() {
        char* argv[] = {const_cast<char*>(KAVRINO_WIDGET_PATH), nullptr};
        started_ = posix_spawn(&pid_, KAVRINO_WIDGET_PATH, nullptr, nullptr, argv, environ) == 0;
    }
    ~RunningWidget() {
        if (!started_)
            return;
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        testing_support::wait_for_exit(pid_, "the running widget", kLimit);
    }
    RunningWidget(const RunningWidget&) = delete;
    RunningWidget& operator=(const RunningWidget&) = delete;

    pid_t pid() const { return pid_; }

    // Whether it owns the data directory's name on the bus, and so answers a second start, within the limit.
    bool answers() const {
        const std::string name =
            kavrino::activation_bus_name(trellis::data_directory(kavrino::APP_IDENTIFIER));
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (started_ && keyring::owner_pid(name.c_str()) != pid_ &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return started_ && keyring::owner_pid(name.c_str()) == pid_;
    }

  private:
    pid_t pid_ = -1;
    bool started_ = false;
};

// A second start meets the running widget's lock and asks it to show its window: it ends with 0 once the
// running widget has answered, and with 1 when that one does not answer (here it is stopped).
struct HandOverCase {
    const char* name;
    bool running_widget_stopped;
    int status;
    std::string stderr_text;
};

class SecondStart : public testing::TestWithParam<HandOverCase> {};

TEST_P(SecondStart, EndsAsTheRunningWidgetAnswers) {
    const HandOverCase& c = GetParam();
    RunningWidget running;
    ASSERT_TRUE(running.answers()) << "the running widget did not take its name on the bus within 60 s";
    if (c.running_widget_stopped)
        kill(running.pid(), SIGSTOP);
    const auto second = testing_support::run_program({KAVRINO_WIDGET_PATH}, {.capture_stderr = true});
    EXPECT_EQ(second.status, c.status);
    EXPECT_EQ(second.stderr_text, c.stderr_text);
    EXPECT_EQ(second.left_running, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(BesideARunningWidget, SecondStart,
                         testing::Values(HandOverCase{"HandsOver", false, 0, ""},
                                         HandOverCase{"SaysSoWhenItDoesNotAnswer", true, 1,
                                                      "Kavrino widget already runs but does not answer\n"}),
                         [](const testing::TestParamInfo<HandOverCase>& info) {
                             return std::string(info.param.name);
                         });

// The lock is free again once the widget that held it has ended, however it ended, whatever its web processes
// still do: a start that waited for its answer then goes on as the running widget.
TEST(SecondStart, GoesOnOnceTheRunningWidgetHasEnded) {
    RunningWidget running;
    ASSERT_TRUE(running.answers()) << "the running widget did not take its name on the bus within 60 s";
    kill(running.pid(), SIGSTOP);
    RunningWidget second;
    // The second start meets the lock and waits for an answer meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(running.pid(), SIGKILL);
    EXPECT_TRUE(second.answers()) << "the second start did not go on as the running widget";
}

}  // namespace

int main(int argc, char** argv) {
    return run_in_private_session(argc, argv, Bus::WithoutSecretStore);
}
