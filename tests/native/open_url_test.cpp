// open_url against a stand-in xdg-open on PATH that records its arguments: which addresses are opened, that
// the address arrives as one untouched argument without a shell, that the exited child is collected, and
// that it inherits no descriptor of the widget's.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "command_harness.h"
#include "kavrino/build_settings.h"

namespace {

namespace fs = std::filesystem;
using trellis::Json;

// The service address as text, so that tests can build accepted and refused addresses by appending
// to it or changing its scheme.
const std::string kService(kavrino::SERVICE_URL);

// Records the argument count, the first argument and its own process id, each file complete once it exists.
constexpr const char* kStandIn = R"(#!/bin/sh
dir=$(dirname "$0")
{ printf '%s\n' "$#"; printf '%s' "$1"; } > "$dir/args.tmp"
printf '%s' "$$" > "$dir/pid.tmp"
mv "$dir/pid.tmp" "$dir/pid"
mv "$dir/args.tmp" "$dir/args"
)";

// Reads the whole file in binary mode, so the recorded argument comes back byte for byte, with any
// quotes, spaces and symbols intact.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Invocation {
    int argument_count = 0;
    std::string argument;
    pid_t pid = 0;
};

class OpenUrl : public testing::Test {
  protected:
    void SetUp() override {
        std::string dir_template = (fs::temp_directory_path() / "kavrino-open-url-XXXXXX").string();
        dir_ = mkdtemp(dir_template.data());
        std::ofstream(dir_ / "xdg-open") << kStandIn;
        fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
        saved_path_ = std::getenv("PATH");
        use_path(dir_.string() + ":" + saved_path_);
    }
    // PATH is restored before the directory goes, so later tests never look up programs in a
    // directory that no longer exists.
    void TearDown() override {
        use_path(saved_path_);
        fs::remove_all(dir_);
    }

    // The overwrite flag 1 replaces any value PATH already has.
    void use_path(const std::string& path) { setenv("PATH", path.c_str(), 1); }

    // Whether a file that a stand-in writes (complete once it exists) came in time.
    bool wait_for(const fs::path& file) const {
        // Polls at most 200 times at 50 ms, which is about 10 s in all, before giving up.
        for (int i = 0; i < 200 && !fs::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(file);
    }

    std::optional<Invocation> wait_for_invocation() const {
        if (!wait_for(dir_ / "args"))
            return std::nullopt;
        const std::string args = read_file(dir_ / "args");
        const auto newline = args.find('\n');
        return Invocation{std::stoi(args.substr(0, newline)), args.substr(newline + 1),
                          std::stoi(read_file(dir_ / "pid"))};
    }

    bool was_started() const { return fs::exists(dir_ / "args") || fs::exists(dir_ / "args.tmp"); }

    fs::path dir_;
    std::string saved_path_;
};

std::string with_other_scheme(const std::string& url) {
    const auto colon = url.find(':');
    return (url.substr(0, colon) == "https" ? "http" : "https") + url.substr(colon);
}

std::string with_upper_case_scheme(std::string url) {
    for (std::size_t i = 0; i < url.find(':'); ++i)
        url[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(url[i])));
    return url;
}

// The widget's main loop collects the child; here the test turns the default context by hand.
bool collected_by_main_loop(pid_t pid) {
    // Each round dispatches every pending event without blocking, so the context's child watch can
    // run and reap the child. An exited but unreaped child still answers kill(pid, 0), so failure
    // here means it was collected. The loop allows at most 200 rounds of 50 ms.
    for (int i = 0; i < 200; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (kill(pid, 0) != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST_F(OpenUrl, PassesTheAddressAsItsOneUntouchedArgument) {
    // The second address packs quotes, a semicolon, command substitution, backticks, a pipe, an
    // ampersand and a glob into one path. A shell would split it or run parts of it, so a count of
    // 1 and equal text show that it was passed straight through.
    for (const std::string& url :
         {kService + "/", kService + "/fendal/task/42 a'b\"c;d $(touch x) `id` | cat & *"}) {
        SCOPED_TRACE(url);
        // Clears the previous address's record, so that waiting does not return the old run.
        fs::remove(dir_ / "args");
        EXPECT_EQ(call_command("open_url", Json{{"url", url}}), Json(nullptr));
        const auto invocation = wait_for_invocation();
        ASSERT_TRUE(invocation.has_value());
        EXPECT_EQ(invocation->argument_count, 1);
        EXPECT_EQ(invocation->argument, url);
        EXPECT_TRUE(collected_by_main_loop(invocation->pid));
    }
    // Only a shell evaluating "$(touch x)" would create x in the current directory.
    EXPECT_FALSE(fs::exists("x"));
}

TEST_F(OpenUrl, TheOpenerInheritsNothingButStandardInputOutputAndError) {
    fs::copy_file(DESCRIPTOR_RECORDER_PATH, dir_ / "xdg-open", fs::copy_options::overwrite_existing);
    const fs::path record = dir_ / "descriptors";
    setenv("KAVRINO_DESCRIPTORS_FILE", record.c_str(), 1);
    // Left open across exec, as some of the libraries in the widget leave theirs.
    int left_open[2];
    // Both ends of the pipe and the /dev/null descriptor are opened without close-on-exec, so they
    // reach the child unless open_url closes them itself.
    ASSERT_EQ(pipe(left_open), 0);
    const int file = open("/dev/null", O_RDONLY);

    EXPECT_EQ(call_command("open_url", Json{{"url", kService + "/"}}), Json(nullptr));
    ASSERT_TRUE(wait_for(record));
    EXPECT_EQ(read_file(record), "0 1 2");

    close(file);
    close(left_open[0]);
    close(left_open[1]);
    unsetenv("KAVRINO_DESCRIPTORS_FILE");
}

TEST_F(OpenUrl, RefusesAddressesOutsideTheService) {
    // The bare address has no path. The ".evil.example" form is another host that shares the
    // prefix, so a plain prefix test would accept it. The "@" form turns the service part into
    // user information before another host. The last five cases cover a changed scheme, an
    // upper-case scheme, leading space, empty text and a local file address.
    const std::string refused[] = {
        kService,
        kService + ".evil.example/",
        kService + "@evil.example/",
        with_other_scheme(kService) + "/",
        with_upper_case_scheme(kService) + "/",
        " " + kService + "/",
        "",
        "file:///etc/passwd",
    };
    for (const auto& url : refused) {
        SCOPED_TRACE(url);
        const auto result = call_command("open_url", Json{{"url", url}});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text, "nepovolena adresa");
    }
    EXPECT_FALSE(was_started());
}

TEST_F(OpenUrl, AFailedStartRejectsWithTheSystemsText) {
    // A PATH holding only a directory that does not exist makes the lookup fail; the expected text
    // is the system's message for ENOENT.
    use_path((dir_ / "empty").string());
    const auto missing = call_command("open_url", Json{{"url", kService + "/"}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text, "No such file or directory");

    use_path(dir_.string() + ":" + saved_path_);
    const auto huge = call_command("open_url", Json{{"url", kService + "/" + std::string(1 << 20, 'a')}});
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().text, "Argument list too long");
}

TEST_F(OpenUrl, MissingUrlIsTheArgumentText) {
    // An empty object, so the key is absent rather than null or empty.
    const auto result = call_command("open_url", Json::object());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text,
              "invalid args `url` for command `open_url`: command open_url missing required key url");
    EXPECT_FALSE(was_started());
}

}  // namespace
