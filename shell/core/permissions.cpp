/*
 * Decides whether a window may use a permission key in an execution context. A grant applies when
 * its context matches and any of its glob patterns matches the window label. Any applying grant in
 * the denied table outweighs every allowed one.
 */
#include "trellis/permissions.h"

namespace trellis {
namespace {

// '*' matches any run of characters, '?' matches one, and every other character matches itself,
// case-sensitively. On a mismatch after a '*', the star takes one more text character and matching
// retries; e.g. "main-*" matches "main-2" but not "main".
bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one backtrack point for the last "*": linear in practice, no recursion.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool grant_matches(const PermissionGrant& grant, std::string_view window_label, ExecutionContext context) {
    if (grant.context != context)
        return false;
    for (const auto& pattern : grant.windows)
        if (pattern.matches(window_label))
            return true;
    return false;
}

bool any_grant_matches(const std::map<std::string, std::vector<PermissionGrant>>& table, std::string_view key,
                       std::string_view window_label, ExecutionContext context) {
    const auto it = table.find(std::string(key));
    if (it == table.end())
        return false;
    for (const auto& grant : it->second)
        if (grant_matches(grant, window_label, context))
            return true;
    return false;
}

}  // namespace

// Only the empty glob is rejected. Any other text, even one without wildcards, is stored as given
// and then matches only itself.
Result<WindowPattern> WindowPattern::compile(std::string_view glob) {
    if (glob.empty())
        return fail("empty window pattern");
    WindowPattern pattern;
    pattern.glob_ = glob;
    return pattern;
}

bool WindowPattern::matches(std::string_view label) const {
    return glob_match(glob_, label);
}

bool permission_admits(const PermissionTable& table, std::string_view key, std::string_view window_label,
                       ExecutionContext context) {
    if (any_grant_matches(table.denied, key, window_label, context))
        return false;
    return any_grant_matches(table.allowed, key, window_label, context);
}

}  // namespace trellis
