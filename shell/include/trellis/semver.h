#pragma once
// Semantic versions (semver.org 2.0.0): parse, print and compare by precedence.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "trellis/result.h"

namespace trellis {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // pre-release identifiers without the leading "-", empty when none
    std::string build;  // build metadata without the leading "+", ignored by comparisons

    std::string to_string() const;
    bool operator==(const SemVer&) const = default;
};

Result<SemVer> parse_semver(std::string_view text);

// Precedence order; build metadata does not count.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace trellis
