#pragma once
// The updater's work: find a newer version in the manifest, and install one: download, verify, unpack and
// replace the installed executable. Nothing that fails a step is ever written where the program lives.
#include <filesystem>
#include <optional>
#include <string>

#include "minisign.h"
#include "trellis/async.h"
#include "trellis/json.h"
#include "trellis/result.h"
#include "update_manifest.h"

namespace trellis {

inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
inline constexpr std::size_t kMaxArchiveBytes = 256 * 1024 * 1024;
inline constexpr std::size_t kMaxExecutableBytes = 512 * 1024 * 1024;

struct UpdaterConfig {
    std::string endpoint;  // the manifest's address
    MinisignKey key;
    std::string ca_file;  // empty: the system's certificate authorities
    std::filesystem::path executable;
};

// From the configuration's settings: {"endpoints": [one https address], "pubkey": base64 of a minisign
// public-key file}; other members are for other systems.
Result<UpdaterConfig> updater_config(const Json& settings, std::string ca_file,
                                     std::filesystem::path executable);

// The manifest's entry for this platform when its version is higher than `current`, otherwise nothing.
Task<Result<std::optional<UpdateManifest>>> check_for_update(UpdaterConfig config, SemVer current);

// Installs the update that a check found; the new version runs from the next start.
Task<Status> install_update(UpdaterConfig config, UpdateManifest update);

}  // namespace trellis
