#pragma once
// Completes a page's content-security policy with the source hashes of its scripts and styles.
#include <string>
#include <string_view>
#include <vector>

#include "trellis/assets.h"

namespace trellis {

// For script-src, then style-src: when the page has hashes of that kind, the directive is made to exist,
// gets 'self' if it lacks it, and then each hash. Directives keep their order; new ones are appended.
std::string complete_csp(std::string_view policy, const std::vector<CspHashEntry>& hashes);

}  // namespace trellis
