#pragma once
// Fetching the updater's files (the manifest and the archives): https only, redirects included, and a bound
// on the size counted as the bytes arrive. No credentials are ever sent.
#include <cstddef>
#include <string>

#include "trellis/async.h"
#include "trellis/result.h"

namespace trellis {

// The body of a 200 reply. `ca_file`: a PEM file of the only certificate authorities to accept, or empty for
// the system's.
Task<Result<std::string>> fetch_update_file(std::string url, std::size_t max_bytes, std::string ca_file);

}  // namespace trellis
