// Semantic versions: what parses, and the precedence an update check relies on.
#include "trellis/semver.h"

#include <gtest/gtest.h>

namespace {

TEST(SemVer, ParsesAndPrintsValidVersions) {
    for (const char* text : {"0.1.0", "1.2.3", "10.20.30-rc.1+build.5", "1.0.0-alpha-1", "1.0.0+001"}) {
        const auto v = trellis::parse_semver(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(v->to_string(), text);
    }
    // A version with no prerelease or build part holds empty strings for both.
    EXPECT_EQ(*trellis::parse_semver("0.1.0"), (trellis::SemVer{0, 1, 0, "", ""}));
}

TEST(SemVer, RefusesInvalidText) {
    // Refused: too few or too many parts, a leading zero in a number or in a numeric prerelease
    // identifier, a prefix or leading space, empty prerelease or build parts, and a number too
    // large to store.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.-3", "v1.2.3", "1.2.3-", "1.2.3-01",
                             "1.2.3+", "1.2.3-a..b", " 1.2.3", "99999999999999999999.0.0"})
        EXPECT_FALSE(trellis::parse_semver(text)) << text;
}

TEST(SemVer, PrecedenceFollowsTheRules) {
    const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                             "1.1.0",       "2.0.0"};
    // Only neighbours are compared: numeric identifiers compare as numbers (beta.2 before
    // beta.11), a numeric identifier ranks below a textual one (alpha.1 before alpha.beta), and a
    // prerelease ranks below its release.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i)
        EXPECT_TRUE(trellis::compare_precedence(*trellis::parse_semver(ordered[i]),
                                                *trellis::parse_semver(ordered[i + 1])) < 0)
            << ordered[i] << " < " << ordered[i + 1];
    // Build metadata plays no part in precedence.
    EXPECT_EQ(
        trellis::compare_precedence(*trellis::parse_semver("1.0.0+a"), *trellis::parse_semver("1.0.0+b")),
        std::strong_ordering::equal);
}

}  // namespace
