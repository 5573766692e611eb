#pragma once
// The update manifest: the newest version, its notes and date, and for each system and architecture the
// address and minisign signature of its archive.
//   {"version": "0.2.0", "notes": "...", "pub_date": "2025-03-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>"}}}
#include <string>
#include <string_view>

#include "trellis/result.h"
#include "trellis/semver.h"

namespace trellis {

// What the manifest says for one platform.
struct UpdateManifest {
    SemVer version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

// The key of the running system and architecture under "platforms": "linux-x86_64" or "linux-aarch64".
std::string_view update_platform();

// Fails with a text that names what is wrong: not JSON, a member missing or of the wrong type, a version
// that is no semantic version, or no entry for `platform`.
Result<UpdateManifest> parse_update_manifest(std::string_view text, std::string_view platform);

}  // namespace trellis
