// The updater against an https fake of the update host: which manifests offer an update, what the transport
// accepts, and installing an archive over an executable in a scratch directory: replaced whole when every
// check passes, untouched when any fails.
#include "updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "fake_service.h"
#include "run_task.h"
#include "update_fixtures.h"

namespace {

using testing_support::FakeService;
using testing_support::read_file;
using testing_support::run_task;
using testing_support::ScratchDir;
using testing_support::SigningKey;
using testing_support::tar_gz;
using testing_support::to_base64;
using testing_support::write_file;
using trellis::Json;
namespace fs = std::filesystem;

// The key the updater looks up under "platforms"; manifest() files its entry under it and under a
// second platform key, and the cases expect only the entry under this key to be used.
const std::string kPlatform(trellis::update_platform());

// One fake https host, scratch directory and pair of signing keys serve the whole suite, while
// each test gets a fresh bin directory holding an old executable.
class Updater : public ::testing::Test {
  protected:
    // Built once per suite because each SigningKey runs minisign to make its keys, and the fake's
    // certificate must be on disk before any config() names ca.pem.
    static void SetUpTestSuite() {
        fake_ = new FakeService(FakeService::Transport::Tls);
        scratch_ = new ScratchDir;
        key_ = new SigningKey;
        other_key_ = new SigningKey;
        // config() passes this file as the CA file, so the updater accepts the fake's TLS
        // certificate; with it cleared the connection fails, as the transport test expects.
        write_file(*scratch_ / "ca.pem", fake_->certificate());
    }
    void SetUp() override {
        // ASystemInstall... expects an empty request log and the others a log of their own
        // requests, so the fake is reset before every test.
        fake_->reset();
        fs::create_directories(bin_dir());
        write_file(executable(), "old program");
        // 0750 differs from a usual default mode, so the install test can tell that the
        // replacement kept the old file's permissions.
        fs::permissions(executable(), fs::perms(0750));
    }
    // Removing bin also removes anything a failed or partial install left there, so the next SetUp
    // starts from a directory holding only the executable.
    void TearDown() override { fs::remove_all(bin_dir()); }

    static fs::path bin_dir() { return *scratch_ / "bin"; }
    static fs::path executable() { return bin_dir() / "app"; }
    static std::string url(const std::string& path) { return fake_->url() + path; }

    static trellis::UpdaterConfig config() {
        // The fields are the manifest endpoint, the public key parsed from minisign's .pub text,
        // the CA file and the executable to replace; tests copy this and change one field.
        return {url("/latest.json"), *trellis::parse_minisign_key(key_->public_text()),
                (*scratch_ / "ca.pem").string(), executable()};
    }

    static void serve(const std::string& path, const Json& reply) {
        // Scripts GET replies for one path; the redirect case scripts /moved.json and then serves
        // /latest.json, and both are answered, so a script adds to the earlier ones.
        fake_->script(Json::array({{{"method", "GET"}, {"path", path}, {"replies", Json::array({reply})}}}));
    }

    // The check's outcome as one line: "offer <version>", "none" or the failure's text.
    static std::string check(trellis::UpdaterConfig with = config()) {
        // The running version is fixed at 0.1.0: 0.2.0 is offered, 0.1.0+build.7 is not because
        // build metadata does not count in the comparison, and 0.1.0-rc.1 is not because a
        // pre-release sorts before its release.
        const auto found =
            run_task(trellis::check_for_update(std::move(with), *trellis::parse_semver("0.1.0")));
        // found holds either a failure or an optional manifest, so an error becomes its text and
        // an empty optional becomes "none".
        if (!found)
            return found.error().text;
        return *found ? "offer " + (*found)->version.to_string() : "none";
    }

    static std::string install(const trellis::UpdateManifest& update,
                               trellis::UpdaterConfig with = config()) {
        const auto installed = run_task(trellis::install_update(std::move(with), update));
        // Success collapses to "installed", so a case compares one string whatever the outcome.
        return installed ? "installed" : installed.error().text;
    }

    // An update whose archive, served at /app.tar.gz, holds `archive`, signed as `signature` says.
    static trellis::UpdateManifest update_serving(const std::string& archive, const std::string& signature) {
        // The archive is binary, so it goes to the fake as bodyBase64; the manifest's signature is
        // the base64 of the whole .minisig text, and the two empty fields are the notes and
        // publication date.
        serve("/app.tar.gz", {{"bodyBase64", to_base64(archive)}});
        return {*trellis::parse_semver("0.2.0"), "", "", url("/app.tar.gz"), to_base64(signature)};
    }

    // Static inline, so the static suite setup and the static helpers share the same objects.
    static inline FakeService* fake_ = nullptr;
    static inline ScratchDir* scratch_ = nullptr;
    static inline SigningKey* key_ = nullptr;
    static inline SigningKey* other_key_ = nullptr;
};

// A valid manifest whose url and signature are never fetched or verified by a check; the install
// tests use update_serving instead.
Json manifest(const std::string& version = "0.2.0") {
    const Json entry = {{"url", "https://updates.example/app.tar.gz"}, {"signature", "c2lnbmF0dXJl"}};
    return {{"version", version},
            {"notes", "Opravy chyb"},
            {"pub_date", "2025-03-01T10:00:00Z"},
            {"platforms", {{kPlatform, entry}, {"linux-riscv64", entry}}}};
}

// Each error case differs from the valid manifest by a single edit, so the message names that one
// fault.
Json changed(const std::function<void(Json&)>& change) {
    Json m = manifest();
    change(m);
    return m;
}

TEST_F(Updater, OffersOnlyAHigherVersionAndNamesWhatIsWrongWithAManifest) {
    const std::string entry = "\"platforms\" entry \"" + kPlatform + "\"";
    const std::vector<std::pair<Json, std::string>> cases = {
        {manifest("0.2.0"), "offer 0.2.0"},
        {manifest("0.1.0"), "none"},
        {manifest("0.1.0+build.7"), "none"},
        {manifest("0.0.9"), "none"},
        {manifest("0.1.0-rc.1"), "none"},
        {manifest("0.2.0-beta.1"), "offer 0.2.0-beta.1"},
        {manifest("1.0.0"), "offer 1.0.0"},
        {changed([](Json& m) { m.erase("version"); }), "the update manifest has no \"version\""},
        {changed([](Json& m) { m["version"] = 2; }), "the update manifest's \"version\" is not a text"},
        {manifest("0.2"), "the update manifest's \"version\" is not a semantic version: "},
        {changed([](Json& m) { m.erase("notes"); }), "the update manifest has no \"notes\""},
        {changed([](Json& m) { m["notes"] = nullptr; }), "the update manifest's \"notes\" is not a text"},
        {changed([](Json& m) { m.erase("pub_date"); }), "the update manifest has no \"pub_date\""},
        {changed([](Json& m) { m.erase("platforms"); }), "the update manifest has no \"platforms\""},
        {changed([](Json& m) { m["platforms"] = Json::array(); }),
         "the update manifest's \"platforms\" is not an object"},
        {changed([](Json& m) { m["platforms"].erase(kPlatform); }), "the update manifest has no " + entry},
        {changed([](Json& m) { m["platforms"][kPlatform].erase("url"); }),
         "the update manifest has no \"url\" of the " + entry},
        {changed([](Json& m) { m["platforms"][kPlatform]["signature"] = 1; }),
         "the update manifest's \"signature\" of the " + entry + " is not a text"},
        {Json::array({manifest()}), "the update manifest is not a JSON object"},
    };
    for (const auto& [body, expected] : cases) {
        serve("/latest.json", {{"body", body}});
        // starts_with, because some messages, such as the semantic-version one, go on with the
        // parser's detail; the second check() in the message runs only when the expectation fails.
        EXPECT_TRUE(check().starts_with(expected)) << body.dump() << "\n" << check();
    }
    serve("/latest.json", {{"body", "<html>not found</html>"}});
    // A body that is not JSON at all yields the parser's position, compared whole.
    EXPECT_EQ(check(), "the update manifest is not JSON: expected value at line 1 column 1");
}

TEST_F(Updater, TheOfferCarriesTheManifestsEntryAndTheRequestNoCredentials) {
    serve("/latest.json", {{"body", manifest()}});
    const auto found = run_task(trellis::check_for_update(config(), *trellis::parse_semver("0.1.0")));
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->notes, "Opravy chyb");
    EXPECT_EQ((*found)->pub_date, "2025-03-01T10:00:00Z");
    EXPECT_EQ((*found)->url, "https://updates.example/app.tar.gz");
    EXPECT_EQ((*found)->signature, "c2lnbmF0dXJl");
    const Json log = fake_->log();
    // Exactly one request, so a check fetches only the manifest, and it carries no authorization
    // or cookie header.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], "/latest.json");
    EXPECT_FALSE(log[0]["headers"].contains("authorization"));
    EXPECT_FALSE(log[0]["headers"].contains("cookie"));
}

TEST_F(Updater, TheManifestComesOnlyOverVerifiedHttpsAndWithinItsSizeBound) {
    const std::string failed = "the update manifest cannot be fetched: ";
    auto system_authorities = config();
    // With no CA file the updater uses the system's authorities, which do not accept the fake's
    // certificate, so the failure is the client's send error.
    system_authorities.ca_file.clear();
    EXPECT_EQ(check(system_authorities),
              failed + "error sending request for url (" + url("/latest.json") + ")");

    auto plain = config();
    // Plain http is refused by its scheme before any connection; nothing listens on port 9 anyway.
    plain.endpoint = "http://127.0.0.1:9/latest.json";
    EXPECT_EQ(check(plain), failed + "not an https address: http://127.0.0.1:9/latest.json");

    // A redirect to plain http is refused while following it, whereas one to https on the same
    // host is followed and gives the offer.
    serve("/latest.json", {{"redirect", "http://127.0.0.1:9/latest.json"}});
    EXPECT_EQ(check(), failed + "error following redirect for url (http://127.0.0.1:9/latest.json)");
    fake_->script(
        Json::array({{{"path", "/moved.json"}, {"replies", Json::array({{{"body", manifest()}}})}}}));
    serve("/latest.json", {{"redirect", url("/moved.json")}});
    EXPECT_EQ(check(), "offer 0.2.0");

    // One byte over kMaxManifestBytes, which the message spells as 1048576.
    serve("/latest.json", {{"largeBody", {{"size", trellis::kMaxManifestBytes + 1}, {"fill", " "}}}});
    EXPECT_EQ(check(), failed + "reply body over 1048576 bytes for url (" + url("/latest.json") + ")");
    serve("/latest.json", {{"status", 404}});
    EXPECT_EQ(check(), failed + url("/latest.json") + " answered HTTP 404");
}

TEST_F(Updater, InstallReplacesTheExecutableWholeAndKeepsItsPermissions) {
    // A directory entry, the executable and an unrelated file; only bin/app ends up in bin, as the
    // final count shows.
    const std::string archive = tar_gz({{"bin", "", testing_support::TarEntry::Kind::Directory},
                                        {"bin/app", "new program"},
                                        {"share/applications/app.desktop", "[Desktop Entry]"}});
    const auto update = update_serving(archive, key_->sign(archive));
    struct stat before;
    ASSERT_EQ(stat(executable().c_str(), &before), 0);
    // This descriptor stands for the running program's open file: because the new file replaces
    // the name and not the bytes, pread below still reads the old content.
    const int running = open(executable().c_str(), O_RDONLY | O_CLOEXEC);  // as the running process holds it

    EXPECT_EQ(install(update), "installed");

    EXPECT_EQ(read_file(executable()), "new program");
    struct stat after;
    ASSERT_EQ(stat(executable().c_str(), &after), 0);
    // A new inode shows the executable was replaced by another file, not rewritten in place.
    EXPECT_NE(after.st_ino, before.st_ino);
    // Masking with 07777 keeps the permission bits, including setuid, setgid and sticky, which
    // must equal the 0750 set in SetUp.
    EXPECT_EQ(after.st_mode & 07777, 0750u);
    char old_content[32] = {};
    // 11 is the length of "old program"; the read leaves one byte of the zeroed buffer as
    // terminator.
    EXPECT_EQ(pread(running, old_content, sizeof old_content - 1, 0), 11);
    EXPECT_STREQ(old_content, "old program");
    close(running);
    EXPECT_EQ(std::distance(fs::directory_iterator(bin_dir()), fs::directory_iterator()), 1)
        << "only the executable is left";
}

TEST_F(Updater, NothingThatFailsACheckIsWritten) {
    const std::string archive = tar_gz({{"bin/app", "new program"}});
    const std::string tampered = tar_gz({{"bin/app", "evil program"}});
    // Signed over archive, then also paired with tampered, whose bytes differ.
    const std::string signature = key_->sign(archive);
    struct Case {
        const char* name;
        trellis::UpdateManifest update;
        std::string expected;
    };
    // Functions rather than values, because update_serving scripts the fake; each case must serve
    // its archive just before its own install.
    const std::vector<std::function<Case()>> cases = {
        [&] {
            return Case{"a tampered archive", update_serving(tampered, signature),
                        "the update's signature is refused: the signature does not match the file"};
        },
        [&] {
            // Signed by a valid key, but not the one whose public key config() carries.
            return Case{"another key", update_serving(archive, other_key_->sign(archive)),
                        "the update's signature is refused: signed with another key"};
        },
        [&] {
            // A valid signature over an archive that lacks bin/app.
            const std::string elsewhere = tar_gz({{"bin/other", "new program"}});
            return Case{"no executable of ours", update_serving(elsewhere, key_->sign(elsewhere)),
                        "the update archive holds no bin/app"};
        },
        [&] {
            auto update = update_serving(archive, signature);
            update.signature = "not base64!";
            return Case{"a signature that is not base64", update, "the update's signature is not base64"};
        },
        [&] {
            auto update = update_serving(archive, signature);
            // No reply is scripted for this path, so the fake answers 404.
            update.url = url("/missing.tar.gz");
            return Case{"a missing archive", update,
                        "the update cannot be downloaded: " + url("/missing.tar.gz") + " answered HTTP 404"};
        },
    };
    for (const auto& make : cases) {
        const Case c = make();
        struct stat before;
        ASSERT_EQ(stat(executable().c_str(), &before), 0);
        const std::string outcome = install(c.update);
        EXPECT_TRUE(outcome.starts_with(c.expected)) << c.name << ": " << outcome;
        struct stat after;
        ASSERT_EQ(stat(executable().c_str(), &after), 0);
        // After every refusal the executable keeps its inode and content and bin holds nothing
        // else.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(read_file(executable()), "old program") << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(bin_dir()), fs::directory_iterator()), 1) << c.name;
    }
}

TEST_F(Updater, ASystemInstallIsLeftToThePackageManagerBeforeAnythingIsDownloaded) {
    const std::string archive = tar_gz({{"bin/kavrino-widget", "new program"}});
    auto system_install = config();
    // An executable under /usr/bin makes this a system install.
    system_install.executable = "/usr/bin/kavrino-widget";
    EXPECT_EQ(install(update_serving(archive, key_->sign(archive)), system_install),
              "this installation belongs to the system's package manager: update it through the package "
              "manager");
    // update_serving only scripted a reply; an empty log shows the refusal came before any
    // download.
    EXPECT_EQ(fake_->log().size(), 0u);
}

}  // namespace
