// Semantic versions: input of up to three versions, one a line. What parses prints back as it was written,
// and precedence is a total order that ignores build metadata.
#include <vector>

#include "fuzz_support.h"
#include "trellis/semver.h"

namespace {

// Called for every ordered pair, each version with itself included, so reflexivity is covered by
// the a == b case.
void check_order(const trellis::SemVer& a, const trellis::SemVer& b) {
    const auto ab = trellis::compare_precedence(a, b);
    // 0 <=> ab reverses the result: if a ranks below b, b must rank above a.
    fuzz::require(trellis::compare_precedence(b, a) == (0 <=> ab), "the order is antisymmetric");
    // Build metadata is left out of same_rank, so two versions differing only after "+" must
    // compare equal.
    const bool same_rank = a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre == b.pre;
    fuzz::require((ab == 0) == same_rank, "only build metadata may differ between equals");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<trellis::SemVer> versions;
    // At most three parts: a third line keeps the rest of the input, any further newlines
    // included.
    for (const auto line : fuzz::parts_of(fuzz::text_of(data, size), '\n', 3)) {
        auto version = trellis::parse_semver(line);
        if (!version) {
            fuzz::require(version.error().text.starts_with("invalid semantic version: "),
                          "a refusal says why");
            continue;
        }
        // The round trip compares with the exact input line, so any text that parses must print
        // back byte for byte.
        fuzz::require(version->to_string() == line, "a version prints as it was written");
        versions.push_back(std::move(*version));
    }
    // With three versions this checks nine pairs.
    for (const auto& a : versions)
        for (const auto& b : versions)
            check_order(a, b);
    // Transitivity needs three versions, so it is tested only when all three lines parsed.
    if (versions.size() == 3) {
        const auto& [a, b, c] = std::tie(versions[0], versions[1], versions[2]);
        if (trellis::compare_precedence(a, b) <= 0 && trellis::compare_precedence(b, c) <= 0)
            fuzz::require(trellis::compare_precedence(a, c) <= 0, "the order is transitive");
    }
    return 0;
}
