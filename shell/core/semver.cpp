/*
 * Parses, prints and orders semantic versions. parse_semver splits off build metadata at the first
 * '+', then a pre-release at the first '-' of what remains, and requires three dot-separated
 * decimal numbers without leading zeros. compare_precedence orders by the three numbers, then by
 * pre-release identifiers; build metadata never affects the order.
 */
#include "trellis/semver.h"

#include <charconv>
#include <vector>

namespace trellis {
namespace {

bool is_numeric(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Every dot-separated identifier must be non-empty and made only of letters, digits and '-', so
// "1..2" fails on its empty middle part; with the flag set, an all-digit identifier such as "01"
// is refused too.
bool valid_identifiers(std::string_view s, bool numeric_leading_zero_forbidden) {
    if (s.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        const std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (id.empty())
            return false;
        if (id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
            std::string_view::npos)
            return false;
        if (numeric_leading_zero_forbidden && is_numeric(id) && id.size() > 1 && id[0] == '0')
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

Result<std::uint64_t> parse_number(std::string_view s, std::string_view text) {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars alone would accept "01" or stop early at a non-digit; these checks also refuse
    // leading zeros and trailing text, and ec catches values beyond the uint64 range.
    if (!is_numeric(s) || (s.size() > 1 && s[0] == '0') || ec != std::errc() || p != s.data() + s.size())
        return fail("invalid semantic version: " + std::string(text));
    return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        // A trailing dot yields an empty last part, so "1.2." gives three parts and parse_number
        // then refuses the empty one.
        parts.push_back(s.substr(start, dot == std::string_view::npos ? s.npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

}  // namespace

std::string SemVer::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty())
        s += "-" + pre;
    if (!build.empty())
        s += "+" + build;
    return s;
}

Result<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    std::string_view rest = text;
    // '+' is split off first because build metadata may contain '-': in "1.0.0+build-7" the dash
    // belongs to the build.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = rest.substr(plus + 1);
        if (!valid_identifiers(v.build, false))
            return fail("invalid semantic version: " + std::string(text));
        rest = rest.substr(0, plus);
    }
    // The first dash starts the pre-release, so "1.0.0-rc-1" has the pre-release "rc-1".
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        v.pre = rest.substr(dash + 1);
        if (!valid_identifiers(v.pre, true))
            return fail("invalid semantic version: " + std::string(text));
        rest = rest.substr(0, dash);
    }
    const auto core = split_dots(rest);
    if (core.size() != 3)
        return fail("invalid semantic version: " + std::string(text));
    auto major = parse_number(core[0], text);
    auto minor = parse_number(core[1], text);
    auto patch = parse_number(core[2], text);
    if (!major || !minor || !patch)
        return fail("invalid semantic version: " + std::string(text));
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // A version without pre-release identifiers ranks above one with them.
    if (a.pre.empty() || b.pre.empty())
        return a.pre.empty() <=> b.pre.empty();
    const auto pa = split_dots(a.pre), pb = split_dots(b.pre);
    for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        const bool na = is_numeric(pa[i]), nb = is_numeric(pb[i]);
        if (na && nb) {
            // Comparing lengths first makes "9" less than "10"; equal lengths compare as text,
            // which then matches numeric order.
            if (auto c = pa[i].size() <=> pb[i].size(); c != 0)
                return c;  // no leading zeros: longer is larger
            if (auto c = pa[i].compare(pb[i]) <=> 0; c != 0)
                return c;
        } else if (na != nb) {
            // An all-digit identifier ranks below one with other characters, so "1" is less than
            // "alpha".
            return na ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = pa[i].compare(pb[i]) <=> 0; c != 0) {
            return c;
        }
    }
    // When every shared identifier is equal, more identifiers rank higher: "alpha" is less than
    // "alpha.1".
    return pa.size() <=> pb.size();
}

}  // namespace trellis
