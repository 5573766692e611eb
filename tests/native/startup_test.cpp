// Start-up failures run the real start-up code in a child process and end it with status 101 and their
// message on standard error.
#include "startup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "configuration.h"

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

}  // namespace
