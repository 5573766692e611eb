// The release tooling end to end: the archive that packaging makes from this build, signed and announced by
// tools/release and served over https, is one that the updater accepts and installs; and the Debian package
// that it makes is one that Debian's checker accepts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <utility>

#include "child_process.h"
#include "fake_service.h"
#include "identity.h"
#include "run_task.h"
#include "trellis/json.h"
#include "update_archive.h"
#include "update_fixtures.h"
#include "updater.h"

namespace {

using testing_support::FakeService;
using testing_support::read_file;
using testing_support::run;
using testing_support::run_task;
using testing_support::ScratchDir;
using testing_support::SigningKey;
using testing_support::to_base64;
using testing_support::write_file;
using trellis::Json;

// Packages this build as a TGZ into a scratch directory, then runs the release tool to sign it
// with a fresh key and write latest.json under the fake TLS host's address. The expected archive
// name combines the program's version with the updater's platform name.
TEST(ReleaseArchive, PackagingAndTheReleaseToolMakeWhatTheUpdaterInstalls) {
    ScratchDir dir;
    SigningKey key;
    FakeService host(FakeService::Transport::Tls);
    run("cpack -G TGZ -B " + dir.path().string() + " --config " KAVRINO_BUILD_DIR "/CPackConfig.cmake");
    const std::string name = "kavrino-widget-" + std::string(kavrino::VERSION_TEXT) + "-" +
                             std::string(trellis::update_platform()) + ".tar.gz";
    ASSERT_TRUE(std::filesystem::exists(dir / name)) << name << " was not made";
    run(KAVRINO_SOURCE_DIR "/tools/release --key " + key.secret_file().string() + " --base-url " +
        host.url() + "/kavrino-widget/ --notes 'Opravy chyb' " + (dir / name).string());
    const std::string archive = read_file(dir / name);
    // Scripts the fake host to serve latest.json as text and the binary archive as base64.
    host.script(Json::array(
        {{{"path", "/latest.json"}, {"replies", Json::array({{{"body", read_file(dir / "latest.json")}}})}},
         {{"path", "/kavrino-widget/" + name},
          {"replies", Json::array({{{"bodyBase64", to_base64(archive)}}})}}}));

    // The user's install: the executable in a prefix of their own.
    std::filesystem::create_directories(dir / "prefix/bin");
    // Placeholder content, so a later match with the packed executable shows that installing
    // replaced the file.
    write_file(dir / "prefix/bin/kavrino-widget", "the installed version");
    // The host's certificate, which the config below passes to the updater so it can check the
    // fake TLS server.
    write_file(dir / "ca.pem", host.certificate());
    const trellis::UpdaterConfig config{host.url() + "/latest.json",
                                        *trellis::parse_minisign_key(key.public_text()),
                                        (dir / "ca.pem").string(), dir / "prefix/bin/kavrino-widget"};
    // Checking against 0.0.1 means that any released version counts as newer. The result is an
    // error or an optional offer, so both levels are tested before use.
    const auto found = run_task(trellis::check_for_update(config, *trellis::parse_semver("0.0.1")));
    ASSERT_TRUE(found && *found) << (found ? "no update offered" : found.error().text);
    EXPECT_EQ((*found)->version.to_string(), kavrino::VERSION_TEXT) << "the package and the program disagree";
    EXPECT_EQ((*found)->notes, "Opravy chyb");

    const auto installed = run_task(trellis::install_update(config, **found));
    ASSERT_TRUE(installed) << installed.error().text;
    // Extracts the executable independently of the installer, within its size limit, and requires
    // the installed file to equal it. "\x7f" and "ELF" are split because E is a hex digit and
    // would otherwise join the escape.
    const auto packed =
        trellis::executable_from_archive(archive, "bin/kavrino-widget", trellis::kMaxExecutableBytes);
    ASSERT_TRUE(packed) << packed.error().text;
    EXPECT_TRUE(
        packed->starts_with("\x7f"
                            "ELF"));
    EXPECT_EQ(read_file(dir / "prefix/bin/kavrino-widget"), *packed);

    const std::string desktop_entry =
        "share/applications/" + std::string(kavrino::APP_IDENTIFIER) + ".desktop";
    // The desktop entry must fit in 4096 bytes. Its Exec line is matched with a newline on each
    // side, so it must be a whole line.
    const auto entry = trellis::executable_from_archive(archive, desktop_entry, 4096);
    ASSERT_TRUE(entry) << entry.error().text;
    EXPECT_NE(entry->find("\nExec=kavrino-widget\n"), std::string::npos) << *entry;
    // The manual page of the Debian package, where man finds it under the prefix.
    const auto manual =
        trellis::executable_from_archive(archive, "share/man/man1/kavrino-widget.1.gz", 65536);
    ASSERT_TRUE(manual) << manual.error().text;
    // "\x1f\x8b" are the first two bytes of every gzip stream.
    EXPECT_TRUE(manual->starts_with("\x1f\x8b")) << "not gzip-compressed";
}

// lintian's exit status for a package (0: no error and no warning) and what it said.
std::pair<int, std::string> lintian(const std::filesystem::path& package) {
    // With --fail-on error,warning, the status is nonzero on any error or warning; stdout and
    // stderr are joined for the failure message, and the run is limited to two minutes.
    const auto result = testing_support::run_program(
        {"lintian", "--fail-on", "error,warning", package.string()},
        {.capture_output = true, .capture_stderr = true, .limit = std::chrono::minutes(2)});
    return {result.status, result.output + result.stderr_text};
}

TEST(DebianPackage, PassesLintianWithoutAnErrorOrAWarning) {
    ScratchDir dir;
    run("cpack -G DEB -B " + dir.path().string() + " --config " KAVRINO_BUILD_DIR "/CPackConfig.cmake");
    std::filesystem::path package;
    // Picks the .deb file among whatever cpack left in the directory.
    for (const auto& file : std::filesystem::directory_iterator(dir.path()))
        if (file.path().extension() == ".deb")
            package = file.path();
    ASSERT_FALSE(package.empty()) << "no Debian package was made";
    const auto [status, said] = lintian(package);
    EXPECT_EQ(status, 0) << said;
}

}  // namespace
