// An exception that nothing in the application handles ends the process as every unrecoverable error does,
// wherever it is thrown: its message on standard error and exit status 101, not an abort with a core dump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "child_process.h"

namespace {

TEST(UnrecoverableError, EndsTheProcessWith101AndItsMessageWhereverItIsThrown) {
    const std::pair<const char*, const char*> cases[] = {
        {"task", "the task broke"},
        {"callback", "the callback broke"},
        {"setup", "the setup hook broke"},
    };
    for (const auto& [where, message] : cases) {
        SCOPED_TRACE(where);
        const auto result = testing_support::run_in_child(
            [where] { execl(FATAL_PROBE_PATH, FATAL_PROBE_PATH, where, nullptr); });
        EXPECT_EQ(result.status, 101);
        EXPECT_NE(result.stderr_text.find(message), std::string::npos) << result.stderr_text;
    }
}

}  // namespace
