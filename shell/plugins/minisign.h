#pragma once
// minisign's public-key and signature files, and its verification: the key ids must match, the signature is
// Ed25519 over the BLAKE2b-512 hash of the file (algorithm "ED") or over the file itself (the legacy "Ed"),
// and a global signature covers the signature and the trusted comment.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "trellis/result.h"

namespace trellis {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignKey {
    MinisignKeyId key_id;
    std::array<std::uint8_t, 32> public_key;
};

struct MinisignSignature {
    bool prehashed = true;  // "ED": the signed message is the file's BLAKE2b-512 hash
    MinisignKeyId key_id;
    std::array<std::uint8_t, 64> signature;
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature;
};

// The text of a public-key file: an "untrusted comment: " line, then the key in base64.
Result<MinisignKey> parse_minisign_key(std::string_view text);

// The text of a signature file: an "untrusted comment: " line, the signature in base64, a "trusted
// comment: " line and the global signature in base64.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Succeeds only when `signature` was made over `data` by the secret half of `key`; otherwise says which
// check failed.
Status verify_minisign(std::string_view data, const MinisignKey& key, const MinisignSignature& signature);

// A key id as minisign prints it: hexadecimal, upper case, without leading zeros.
std::string key_id_text(const MinisignKeyId& id);

}  // namespace trellis
