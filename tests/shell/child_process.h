#pragma once
// Child processes of a test, each waited for within a limit: a program, or a piece of a test run in a process
// of its own. A wait that reaches its limit ends the child with everything it started and says what it was
// waiting for (as a failure of the running test, or on standard error outside one), so that no child keeps a
// run waiting for the test runner's own limit.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ChildResult {
    int status = -1;  // the exit status; -1 when the child did not exit (a signal ended it, or the limit did)
    std::string output;       // standard output, when captured
    std::string stderr_text;  // standard error, when captured
    // The processes (by name) that the child started and that still ran when it ended; they are ended then.
    std::vector<std::string> left_running;
    bool timed_out = false;
};

struct ChildOptions {
    std::vector<std::pair<std::string, std::string>> environment = {};  // set in the child only
    bool capture_output = false;  // otherwise the child writes to this process's standard output
    bool capture_stderr = false;  // likewise for standard error
    std::chrono::seconds limit = std::chrono::seconds(60);
};

// Runs a program (looked up in PATH) with its arguments and waits for it and its captured output.
ChildResult run_program(const std::vector<std::string>& command, const ChildOptions& options = {});

// For a child started elsewhere: waits for it to end, at most the limit, and kills it then. Gives back its
// exit status, or -1.
int wait_for_exit(pid_t pid, const std::string& what, std::chrono::seconds limit);

// The next line (without its newline) from a child's pipe; nothing when none comes within the limit, or the
// pipe closes first.
std::optional<std::string> read_line(int fd, const std::string& what, std::chrono::seconds limit);

// Runs the body in a child process and gives back how it ended and what it wrote on standard error. The child
// is a new run of the test's own executable that runs the current test only and this call's body in place of
// this call. A copy of this process made by fork() alone would not do: it would inherit every lock that
// another thread held at that moment (WebKit's allocator runs a thread of its own from the moment its library
// is loaded), and wait for one of them for good. The variables of `environment` are set in the child from its
// start.
ChildResult run_in_child(const std::function<void()>& body,
                         std::chrono::seconds limit = std::chrono::seconds(60),
                         const std::vector<std::pair<std::string, std::string>>& environment = {});

}  // namespace testing_support
