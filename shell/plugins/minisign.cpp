/*
 * Reads minisign public keys and signature files and checks data against them with libsodium's
 * Ed25519. The parsers turn each base64 line into fixed-size arrays and reject lines of any other
 * length. verify_minisign then works in three steps. It first compares key ids. It then verifies
 * the signature over the data, or over the data's BLAKE2b hash when the signature is prehashed.
 * Finally it verifies the global signature over the signature bytes followed by the trusted
 * comment.
 */
#include "minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "base64.h"

namespace trellis {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The lines of a file written on any system: "\n" or "\r\n" ends a line, a final line end is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
    // Example: "a\r\nb" gives ["a", "b"], "a\n" gives ["a"], "a\n\nb" keeps the empty middle line,
    // and empty text gives no lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// The bytes of a base64 line that must decode to exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> fixed_size_base64(std::string_view line, std::size_t size) {
    // The decoded length must match exactly, so the later take calls always find enough bytes.
    auto bytes = decode_base64(line);
    if (!bytes || bytes->size() != size)
        return std::nullopt;
    return bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> take(std::span<const std::uint8_t> bytes) {
    // copy_n does no bounds check: callers pass spans of at least N bytes.
    std::array<std::uint8_t, N> out;
    std::copy_n(bytes.begin(), N, out.begin());
    return out;
}

bool verifies(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message,
              const MinisignKey& key) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       key.public_key.data()) == 0;
}

// A view of the text's own bytes, valid only while the text lives.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.empty() || !lines[0].starts_with(kUntrustedPrefix))
        return fail("not a minisign public key: it must begin with an \"untrusted comment: \" line");
    if (lines.size() < 2)
        return fail("not a minisign public key: the key line is missing");
    // "Ed", the key id and the Ed25519 public key.
    const auto bytes = fixed_size_base64(lines[1], 2 + 8 + 32);
    if (!bytes)
        return fail("not a minisign public key: the key line is not 42 bytes in base64");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return fail("not a minisign public key: unknown algorithm");
    const std::span<const std::uint8_t> all(*bytes);
    return MinisignKey{take<8>(all.subspan(2)), take<32>(all.subspan(10))};
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    const auto lines = lines_of(text);
    // Only the first four lines count; anything after them is ignored.
    if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return fail(
            "not a minisign signature: it needs an untrusted comment, a signature, a trusted comment "
            "and a global signature");
    // The algorithm, the key id and the Ed25519 signature.
    const auto bytes = fixed_size_base64(lines[1], 2 + 8 + 64);
    if (!bytes)
        return fail("not a minisign signature: the signature line is not 74 bytes in base64");
    const auto global = fixed_size_base64(lines[3], 64);
    if (!global)
        return fail("not a minisign signature: the global signature is not 64 bytes in base64");
    // "ED" means the signature covers the BLAKE2b hash of the data, and "Ed" means it covers the
    // data itself.
    const std::string_view algorithm(reinterpret_cast<const char*>(bytes->data()), 2);
    if (algorithm != "ED" && algorithm != "Ed")
        return fail("not a minisign signature: unknown algorithm");
    const std::span<const std::uint8_t> all(*bytes);
    return MinisignSignature{.prehashed = algorithm == "ED",
                             .key_id = take<8>(all.subspan(2)),
                             .signature = take<64>(all.subspan(10)),
                             .trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size())),
                             .global_signature = take<64>(std::span<const std::uint8_t>(*global))};
}

Status verify_minisign(std::string_view data, const MinisignKey& key, const MinisignSignature& signature) {
    // sodium_init returns 1 once the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0)
        return fail("the signature cannot be checked: libsodium did not start");
    if (signature.key_id != key.key_id)
        return fail("signed with another key (key id " + key_id_text(signature.key_id) + ", expected " +
                    key_id_text(key.key_id) + ")");
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash;
    std::span<const std::uint8_t> message = bytes_of(data);
    // The 64-byte (maximum-length) unkeyed BLAKE2b digest stands in for the message, and `message`
    // is repointed at it.
    if (signature.prehashed) {
        crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
        message = hash;
    }
    if (!verifies(signature.signature, message, key))
        return fail("the signature does not match the file");
    // The global signature binds the trusted comment to this signature, so the comment cannot be
    // swapped without the secret key.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    const auto comment = bytes_of(signature.trusted_comment);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (!verifies(signature.global_signature, signed_comment, key))
        return fail("the trusted comment does not match the signature");
    return {};
}

std::string key_id_text(const MinisignKeyId& id) {
    std::uint64_t value = 0;
    // Bytes are read from last to first, so the first byte ends up least significant. Example:
    // {0x01, 0x02, 0, …} gives 0x0201, printed as "201": upper-case hex without leading zeros.
    for (std::size_t i = id.size(); i-- > 0;)
        value = value << 8 | id[i];  // little-endian, as minisign reads it
    char text[17];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace trellis
