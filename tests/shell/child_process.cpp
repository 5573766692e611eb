/*
 * Starts children with posix_spawnp in a process group of their own, then polls their captured
 * pipes and a pidfd until the child has ended and every pipe is closed, or a deadline passes. When
 * the child ends, it is reaped, its exit status is kept, and any process of its group still
 * running is named from /proc and killed; on a timeout the wait is reported and the whole group is
 * killed. run_in_child reruns the test executable filtered to the current test, and an environment
 * variable names which of that test's run_in_child calls the child performs.
 */
#include "child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// The environment of this process with the given variables set.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& changes) {
    // A set variable replaces its old entry, matched by its name followed directly by "=": setting
    // "HOME" drops "HOME=/x" but keeps "HOMEDIR=/y".
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        bool changed = false;
        for (const auto& [name, value] : changes)
            changed =
                changed || (text.starts_with(name) && text.size() > name.size() && text[name.size()] == '=');
        if (!changed)
            entries.emplace_back(text);
    }
    for (const auto& [name, value] : changes)
        entries.push_back(name + "=" + value);
    return entries;
}

// The pointers refer into the strings' buffers, so texts must outlive the result and must not be
// resized; the trailing nullptr ends the list as the spawn calls require.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The names of the processes of the group that have not ended.
std::vector<std::string> running_in_group(pid_t group) {
    std::vector<std::string> names;
    DIR* proc = opendir("/proc");
    if (!proc)
        return names;
    while (const dirent* entry = readdir(proc)) {
        if (std::atoi(entry->d_name) <= 0)
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        // "<pid> (<name>) <state> <parent> <group> ...": the name may hold spaces and parentheses.
        const std::size_t name_end = std::getline(stat, line) ? line.rfind(')') : std::string::npos;
        if (name_end == std::string::npos)
            continue;
        std::istringstream rest(line.substr(name_end + 1));
        std::string state;
        pid_t parent = 0;
        pid_t process_group = 0;
        rest >> state >> parent >> process_group;
        // A zombie ("Z") has already ended and only waits to be reaped, so it does not count as
        // left running.
        if (process_group == group && state != "Z")
            names.push_back(line.substr(line.find('(') + 1, name_end - line.find('(') - 1));
    }
    closedir(proc);
    return names;
}

// ADD_FAILURE needs a running test to fail, so outside one the message goes to standard error.
void report(const std::string& message) {
    if (testing::UnitTest::GetInstance()->current_test_info())
        ADD_FAILURE() << message;
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

// A started child: its descriptor for its end and the read ends of the pipes that it writes into.
struct Running {
    pid_t pid = -1;
    int ended_fd = -1;
    bool ended = false;
    std::vector<std::pair<int, std::string*>> pipes;
};

// Reads what is there; false once the pipe is closed at both ends.
bool drain(int fd, std::string& text) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    // True on data or an interrupted read, so the pipe is polled again; false on end of file or
    // another error, after which wait_for closes the pipe.
    return n > 0 || (n < 0 && errno == EINTR);
}

// Waits until the child has ended and its pipes are closed, or the deadline. The processes that the child
// leaves running when it ends are named in the result and ended.
void wait_for(Running& child, Clock::time_point deadline, ChildResult& result) {
    // A process the child leaves behind can hold a pipe open after the child has ended, so both
    // conditions are awaited.
    while (!child.ended || !child.pipes.empty()) {
        std::vector<pollfd> watched;
        for (const auto& [fd, text] : child.pipes)
            watched.push_back({.fd = fd, .events = POLLIN, .revents = 0});
        if (!child.ended)
            watched.push_back({.fd = child.ended_fd, .events = POLLIN, .revents = 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // On a timeout, any pipes still open stay in child.pipes, and run_program closes them.
        if (left.count() <= 0 || poll(watched.data(), watched.size(), static_cast<int>(left.count())) == 0) {
            result.timed_out = true;
            return;
        }
        // The pipes come first in watched, in the same order as child.pipes, and the pidfd comes
        // last. Erasing from both vectors and stepping i back keeps the indexes aligned.
        for (std::size_t i = 0; i < child.pipes.size(); ++i) {
            if (watched[i].revents == 0 || drain(child.pipes[i].first, *child.pipes[i].second))
                continue;
            close(child.pipes[i].first);
            child.pipes.erase(child.pipes.begin() + static_cast<std::ptrdiff_t>(i));
            watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
            --i;
        }
        // The pidfd was appended last only while the child had not ended, which this check
        // ensures.
        if (!child.ended && watched.back().revents != 0) {
            int status = 0;
            waitpid(child.pid, &status, 0);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            child.ended = true;
            // The child was spawned with group 0, so its group id is its pid, and -pid signals the
            // whole group.
            result.left_running = running_in_group(child.pid);
            if (!result.left_running.empty())
                kill(-child.pid, SIGKILL);
        }
    }
}

// Joins the command with spaces, then says whether the child itself ended or not, then gives the
// limit and any standard error captured so far.
std::string what_was_awaited(const std::vector<std::string>& command, const ChildResult& result, bool ended,
                             std::chrono::seconds limit) {
    std::string text;
    for (const auto& arg : command)
        text += (text.empty() ? "" : " ") + arg;
    text += ended ? ": ended, but another process still held its standard output or error open after "
                  : ": did not end within ";
    text += std::to_string(limit.count()) + " s";
    if (!result.stderr_text.empty())
        text += "; its standard error so far:\n" + result.stderr_text;
    return text;
}

// How many run_in_child calls the running test has made: a child finds its own call by that number.
class CallsOfTheTest : public testing::EmptyTestEventListener {
  public:
    // The listener is created and appended once only. OnTestStart resets the count, so the second
    // call in a test gets 2 both in the parent and in the rerun child.
    static int next() {
        static CallsOfTheTest* const calls = [] {
            auto* listener = new CallsOfTheTest;
            testing::UnitTest::GetInstance()->listeners().Append(listener);  // which then owns it
            return listener;
        }();
        return ++calls->count_;
    }

  private:
    void OnTestStart(const testing::TestInfo&) override { count_ = 0; }
    int count_ = 0;
};

constexpr const char* kChildPart = "TESTING_SUPPORT_CHILD_PART";

}  // namespace

ChildResult run_program(const std::vector<std::string>& command, const ChildOptions& options) {
    ChildResult result;
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    if ((options.capture_output && pipe2(output, O_CLOEXEC) != 0) ||
        (options.capture_stderr && pipe2(errors, O_CLOEXEC) != 0)) {
        report("no pipe for " + command.front() + ": " + std::strerror(errno));
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.capture_output)
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    if (options.capture_stderr)
        posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    // A group of its own: whatever the child starts can be found, and ended, with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> args = command;
    std::vector<std::string> environment = environment_with(options.environment);
    Running child;
    // The spawn needs non-const char pointers, so the command and environment are copied into
    // strings; pointers_to points into these copies, which live until posix_spawnp returns.
    const int spawned = posix_spawnp(&child.pid, args.front().c_str(), &actions, &attributes,
                                     pointers_to(args).data(), pointers_to(environment).data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends, so each pipe reads end of file once every process holding
    // a copy has closed it.
    for (int fd : {output[1], errors[1]})
        if (fd >= 0)
            close(fd);
    if (options.capture_output)
        child.pipes.emplace_back(output[0], &result.output);
    if (options.capture_stderr)
        child.pipes.emplace_back(errors[0], &result.stderr_text);
    if (spawned != 0) {
        for (const auto& [fd, text] : child.pipes)
            close(fd);
        report("cannot start " + command.front() + ": " + std::strerror(spawned));
        return result;
    }
    // The system call itself: glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
    child.ended_fd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    wait_for(child, Clock::now() + options.limit, result);
    close(child.ended_fd);
    // The child is reaped here only if wait_for has not reaped it already.
    if (result.timed_out) {
        report(what_was_awaited(command, result, child.ended, options.limit));
        kill(-child.pid, SIGKILL);
        if (!child.ended)
            waitpid(child.pid, nullptr, 0);
        for (const auto& [fd, text] : child.pipes)
            close(fd);
    }
    return result;
}

int wait_for_exit(pid_t pid, const std::string& what, std::chrono::seconds limit) {
    const int ended_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{.fd = ended_fd, .events = POLLIN, .revents = 0};
    const auto limit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
    // If pidfd_open fails, no limit applies, and the waitpid below blocks until the child ends.
    if (ended_fd >= 0 && poll(&ended, 1, static_cast<int>(limit_ms.count())) == 0) {
        report(what + ": did not end within " + std::to_string(limit.count()) + " s");
        kill(pid, SIGKILL);
    }
    if (ended_fd >= 0)
        close(ended_fd);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> read_line(int fd, const std::string& what, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string line;
    // Each read takes one byte, so nothing past the newline is taken from the pipe. The deadline
    // covers the whole line, not each byte.
    for (char c; true; line += c) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) {
            report(what + ": no whole line within " + std::to_string(limit.count()) + " s; so far: " + line);
            return std::nullopt;
        }
        // End of file or a read error gives no line, and no report is made.
        if (read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
    }
}

ChildResult run_in_child(const std::function<void()>& body, std::chrono::seconds limit,
                         const std::vector<std::pair<std::string, std::string>>& environment) {
    // This needs a running test, since test is dereferenced. For the second call in a test, part
    // is "Suite.Name#2".
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    const std::string part = name + "#" + std::to_string(CallsOfTheTest::next());
    // In the rerun child, calls before the matching one return an empty result. The matching call
    // runs its body and exits with 0 before the rest of the test runs.
    if (const char* wanted = std::getenv(kChildPart)) {
        if (part != wanted)
            return {};  // a part before this child's own: the parent has run it
        unsetenv(kChildPart);
        body();
        // _Exit runs no atexit handlers or static destructors and flushes no stdio buffers.
        std::_Exit(0);
    }
    auto child_environment = environment;
    child_environment.emplace_back(kChildPart, part);
    // The child is this same executable, found through /proc/self/exe; both of its output streams
    // are captured.
    return run_program(
        {std::filesystem::read_symlink("/proc/self/exe"), "--gtest_filter=" + name},
        {.environment = child_environment, .capture_output = true, .capture_stderr = true, .limit = limit});
}

}  // namespace testing_support
