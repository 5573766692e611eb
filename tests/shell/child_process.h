#pragma once
// Runs a piece of a test in a child process of its own (forked, so it may also exec a program) and gives back
// how it ended and what it wrote on standard error.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace testing_support {

struct ChildResult {
    int status = -1;  // the exit status; -1 when the child did not exit (a signal ended it)
    std::string stderr_text;
};

inline ChildResult run_in_child(const std::function<void()>& body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDERR_FILENO);
        close(pipe_fds[0]);
        body();
        _exit(0);
    }
    close(pipe_fds[1]);
    ChildResult result;
    char buf[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;)
        result.stderr_text.append(buf, n);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace testing_support
