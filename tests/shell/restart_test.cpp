// A restart after an update, in a real application on the shell (restart_probe): the program that starts is
// the file now installed where the old one was started from, and what the page stored a moment before the
// restart is there for it, because WebKit's processes had ended (and written it) before the new program ran.
// It inherits standard input, output and error from the old program, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "executable_replace.h"
#include "trellis/json.h"
#include "update_fixtures.h"

extern char** environ;

namespace {

using testing_support::read_file;
using testing_support::ScratchDir;
using trellis::Json;
namespace fs = std::filesystem;

// The probe as a child with pipes on its standard input and output.
class Probe {
    static constexpr std::chrono::seconds kLimit{60};

  public:
    Probe(const fs::path& executable, const fs::path& data) {
        int in[2], out[2];
        pipe2(in, O_CLOEXEC);
        pipe2(out, O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // Its own storage, whatever ran in this session before.
        setenv("XDG_DATA_HOME", (data / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (data / "cache").c_str(), 1);
        std::string program = executable.string();
        char* argv[] = {program.data(), nullptr};
        spawned_ = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) == 0;
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CACHE_HOME");
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Probe() {
        close(to_);
        close(from_);
        if (spawned_ && waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The next report, or null when none comes in time.
    Json report() {
        const auto line = testing_support::read_line(from_, "the restart probe's report", kLimit);
        return line ? trellis::parse_json(*line).value_or(nullptr) : nullptr;
    }
    void go_on() { EXPECT_EQ(write(to_, "go\n", 3), 3); }
    int exit_status() {
        spawned_ = false;
        return testing_support::wait_for_exit(pid_, "the restart probe", kLimit);
    }

  private:
    pid_t pid_ = -1;
    bool spawned_ = false;
    int to_ = -1, from_ = -1;
};

TEST(Restart, RunsTheInstalledFileWithWhatThePageStoredJustBefore) {
    ScratchDir dir;
    const fs::path installed = dir / "restart-probe";
    fs::copy_file(RESTART_PROBE_PATH, installed);
    Probe probe(installed, dir.path());

    const Json first = probe.report();
    ASSERT_TRUE(first.is_object()) << "no report from the first run";
    EXPECT_EQ(first["stored"], nullptr);

    // An update lands while the program runs, as the updater puts it there.
    ASSERT_TRUE(trellis::replace_executable(installed, read_file(RESTART_PROBE_PATH)));
    struct stat update;
    ASSERT_EQ(stat(installed.c_str(), &update), 0);
    ASSERT_NE(update.st_ino, first["executable_inode"].get<ino_t>());
    probe.go_on();

    const Json second = probe.report();
    ASSERT_TRUE(second.is_object()) << "no report after the restart";
    EXPECT_EQ(second["executable_inode"], update.st_ino) << "the new file runs, not the replaced one";
    EXPECT_EQ(second["stored"], "stored just before the restart");
    EXPECT_EQ(second["children_at_start"], 0) << "WebKit's processes of the old program were still running";
    EXPECT_EQ(second["descriptors_at_start"], Json({0, 1, 2}));
    EXPECT_EQ(probe.exit_status(), 0);
}

}  // namespace
