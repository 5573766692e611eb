/*
 * Parses a policy into directives, each a name followed by its sources, adds the hash sources for
 * scripts and styles, and writes the directives back joined by "; ". Empty pieces, such as those
 * from doubled or trailing semicolons, are dropped on the way.
 */
#include "csp.h"

#include <algorithm>

namespace trellis {
namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Splits on space, tab, line feed, carriage return and form feed; runs of them yield no empty
// words.
std::vector<std::string> split_whitespace(std::string_view s) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f'))
            ++i;
        const std::size_t start = i;
        while (i < s.size() && !(s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f'))
            ++i;
        if (i > start)
            words.emplace_back(s.substr(start, i - start));
    }
    return words;
}

std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> directives;
    std::size_t start = 0;
    while (start <= policy.size()) {
        // Past the last semicolon, find gives npos, which min turns into the end of the policy.
        const std::size_t end = std::min(policy.find(';', start), policy.size());
        auto words = split_whitespace(policy.substr(start, end - start));
        if (!words.empty()) {
            Directive d{words.front(), {}};
            d.sources.assign(words.begin() + 1, words.end());
            directives.push_back(std::move(d));
        }
        start = end + 1;
    }
    return directives;
}

// Names are compared exactly, so a directive written in other letter case is not found and a
// second one is appended. 'self' or a hash already listed is not added again.
void add_hashes(std::vector<Directive>& directives, std::string_view name, CspHashKind kind,
                const std::vector<CspHashEntry>& hashes) {
    std::vector<std::string> sources;
    for (const auto& h : hashes)
        if (h.kind == kind)
            sources.emplace_back(h.text);
    // A page without hashes of this kind leaves the directive untouched, not even adding 'self'.
    if (sources.empty())
        return;
    auto it =
        std::find_if(directives.begin(), directives.end(), [&](const auto& d) { return d.name == name; });
    if (it == directives.end())
        it = directives.insert(directives.end(), Directive{std::string(name), {}});
    if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end())
        it->sources.emplace_back("'self'");
    for (auto& s : sources)
        if (std::find(it->sources.begin(), it->sources.end(), s) == it->sources.end())
            it->sources.push_back(std::move(s));
}

}  // namespace

std::string complete_csp(std::string_view policy, const std::vector<CspHashEntry>& hashes) {
    auto directives = parse_policy(policy);
    add_hashes(directives, "script-src", CspHashKind::Script, hashes);
    add_hashes(directives, "style-src", CspHashKind::Style, hashes);
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty())
            out += "; ";
        out += d.name;
        for (const auto& s : d.sources)
            out += " " + s;
    }
    return out;
}

}  // namespace trellis
