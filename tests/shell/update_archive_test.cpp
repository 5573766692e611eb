// Taking the executable out of an update archive: the one regular file at bin/<name>, and nothing from an
// archive that could write elsewhere or that holds anything but plain files and folders.
#include "update_archive.h"

#include <gtest/gtest.h>

#include <random>

#include "update_fixtures.h"

namespace {

using testing_support::tar_gz;
using testing_support::TarEntry;
using Kind = TarEntry::Kind;

// The member to extract and its size limit: exactly kLimit bytes is accepted, kLimit + 1 is
// refused.
constexpr const char* kMember = "bin/kavrino-widget";
constexpr std::size_t kLimit = 1000;

// Success and failure fold into one string, so each case is a single comparison; the "content: "
// prefix keeps file content from passing for an error text.
std::string verdict(const std::string& archive) {
    const auto content = trellis::executable_from_archive(archive, kMember, kLimit);
    return content ? "content: " + *content : content.error().text;
}

TEST(UpdateArchive, TakesTheOneExecutableFromAnArchiveAsPackagingMakesIt) {
    // Only bin/kavrino-widget is extracted; a directory entry and other plain files beside it are
    // allowed.
    const std::vector<TarEntry> release = {
        {"bin", "", Kind::Directory},
        {"bin/kavrino-widget", "new program"},
        {"share/applications/cz.fendal.kavrino-widget.desktop", "[Desktop Entry]"},
        {"share/icons/hicolor/32x32/apps/cz.fendal.kavrino-widget.png", "png"},
    };
    EXPECT_EQ(verdict(tar_gz(release)), "content: new program");
    // A leading "./", as tar -C dir . writes it, names the same member.
    EXPECT_EQ(verdict(tar_gz({{"./bin/kavrino-widget", "made with tar -C dir ."}})),
              "content: made with tar -C dir .");
    EXPECT_EQ(verdict(tar_gz({{"bin/kavrino-widget", std::string(kLimit, 'x')}})),
              "content: " + std::string(kLimit, 'x'));
}

TEST(UpdateArchive, RefusesArchivesThatCouldWriteElsewhereOrHoldNoSingleExecutable) {
    const std::string good = "bin/kavrino-widget";
    // A link at the member's path is refused even when its target lies inside the archive, and
    // since "./bin/kavrino-widget" counts as the same path, two spellings of the member are a
    // duplicate.
    const std::vector<std::pair<std::vector<TarEntry>, std::string>> cases = {
        {{{good, "x"}, {"/etc/cron.d/evil", "x"}},
         "the update archive holds an absolute path: /etc/cron.d/evil"},
        {{{"bin/../../kavrino-widget", "x"}, {good, "x"}},
         "the update archive holds a path with \"..\": bin/../../kavrino-widget"},
        {{{"..", "", Kind::Directory}}, "the update archive holds a path with \"..\": .."},
        {{{good, "/bin/sh", Kind::Symlink}}, "the update archive holds a link: bin/kavrino-widget"},
        {{{"bin/real", "x"}, {good, "bin/real", Kind::Hardlink}},
         "the update archive holds a link: bin/kavrino-widget"},
        {{{good, "x"}, {"share/null", "", Kind::CharDevice}},
         "the update archive holds a device or another special file: share/null"},
        {{{good, "x"}, {"share/pipe", "", Kind::Fifo}},
         "the update archive holds a device or another special file: share/pipe"},
        {{{good, std::string(kLimit + 1, 'x')}},
         "bin/kavrino-widget in the update archive is larger than 1000 bytes"},
        {{{"bin/other", "x"}}, "the update archive holds no bin/kavrino-widget"},
        {{{"kavrino-widget", "x"}}, "the update archive holds no bin/kavrino-widget"},
        {{{good, "", Kind::Directory}}, "bin/kavrino-widget in the update archive is not a regular file"},
        {{{good, "one"}, {"./" + good, "two"}}, "the update archive holds bin/kavrino-widget more than once"},
    };
    for (const auto& [entries, expected] : cases)
        EXPECT_EQ(verdict(tar_gz(entries)), expected) << entries.front().path;
}

TEST(UpdateArchive, RefusesWhatIsNoGzippedTarArchive) {
    // Bytes that gzip cannot shrink, so that cutting the archive in half cuts the member.
    std::mt19937 random(7);
    std::string noise;
    for (std::size_t i = 0; i < kLimit; ++i)
        noise += static_cast<char>(random());
    const std::string archive = tar_gz({{"bin/kavrino-widget", noise}});
    // Only the prefix is checked; the detail that follows it is not fixed by this test.
    EXPECT_TRUE(verdict(archive.substr(0, archive.size() / 2)).starts_with("the update archive is damaged: "))
        << verdict(archive.substr(0, archive.size() / 2));
    EXPECT_TRUE(verdict("not an archive at all").starts_with("the update archive is damaged: "));
    // Empty input counts as damaged, not as an archive that lacks the member.
    EXPECT_TRUE(verdict("").starts_with("the update archive is damaged: "));
}

}  // namespace
