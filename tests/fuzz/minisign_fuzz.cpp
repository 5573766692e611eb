// minisign's files and their verification: input "<public-key file>\0<signature file>\0<signed data>".
// Parsing takes any text, and verification succeeds only for the key that the signature names.
#include "fuzz_support.h"
#include "minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::parts_of(fuzz::text_of(data, size), '\0', 3);
    const auto key = trellis::parse_minisign_key(parts[0]);
    fuzz::require(key || key.error().text.starts_with("not a minisign public key: "),
                  "a refused key says why");
    if (parts.size() < 2)
        return 0;
    const auto signature = trellis::parse_minisign_signature(parts[1]);
    fuzz::require(signature || signature.error().text.starts_with("not a minisign signature: "),
                  "a refused signature says why");
    if (!key || !signature)
        return 0;
    const std::string_view signed_data = parts.size() == 3 ? parts[2] : std::string_view();
    const auto verified = trellis::verify_minisign(signed_data, *key, *signature);
    fuzz::require(!verified || signature->key_id == key->key_id, "only the named key verifies");
    fuzz::require(verified || !verified.error().text.empty(), "a refusal says which check failed");
    return 0;
}
