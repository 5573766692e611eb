// The embedded web files: every key decompresses to the substituted page file, near-misses find nothing,
// damaged streams yield none, and the policy hash is the script's.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "configuration.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string as_text(const trellis::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// KAVRINO_BUILD_DIR comes from the build, and its "page" directory holds the files after
// substitution, which the embedded content must equal.
const std::filesystem::path kPageDir = std::filesystem::path(KAVRINO_BUILD_DIR) / "page";

TEST(EmbeddedAssets, EveryKeyDecompressesToItsSubstitutedFile) {
    const auto table = kavrino::embedded_assets();
    const char* keys[] = {"/index.html", "/app.js", "/styles.css", "/logo_fendal_dark.svg",
                          "/logo_fendal_white.svg"};
    // The table must hold exactly these five keys, so an added asset fails here too.
    ASSERT_EQ(table.list_assets().size(), std::size(keys));
    for (const char* key : keys) {
        const auto content = table.get_asset(key);
        ASSERT_TRUE(content) << key;
        // key + 1 drops the leading slash: "/app.js" is read from page/app.js.
        EXPECT_EQ(as_text(*content), read_file(kPageDir / (key + 1))) << key;
        // A leftover "@KAVRINO_" text would mean a placeholder was not substituted.
        EXPECT_EQ(as_text(*content).find("@KAVRINO_"), std::string::npos) << key << " keeps a placeholder";
    }
}

TEST(EmbeddedAssets, NearMissesFindNothing) {
    const auto table = kavrino::embedded_assets();
    using namespace std::literals;
    // The sv literal keeps its embedded NUL, so "/app.js\0" is eight bytes and differs from the
    // key by a trailing zero byte.
    for (std::string_view key :
         {"app.js"sv, "/app.js/"sv, "/app.jsx"sv, "/App.js"sv, ""sv, "/"sv, "/../app.js"sv, "/%61pp.js"sv,
          "//app.js"sv, "/index.html?x"sv, "/app.js\0"sv})
        EXPECT_FALSE(table.get_asset(key)) << key;
}

TEST(EmbeddedAssets, PageHashIsTheScriptHashAlone) {
    // sodium_init returns 0 or 1 when ready and -1 on failure.
    ASSERT_GE(sodium_init(), 0);
    const auto table = kavrino::embedded_assets();
    const auto script = table.get_asset("/app.js");
    ASSERT_TRUE(script);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, script->data(), script->size());
    // The macro's size includes room for the terminating NUL that sodium_bin2base64 writes.
    char b64[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);

    const auto hashes = table.page_csp_hashes("/index.html");
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0].kind, trellis::CspHashKind::Script);
    EXPECT_EQ(hashes[0].text, "'sha256-" + std::string(b64) + "'");
    // 53 = 8 for "'sha256-" + 44 base64 characters for the 32-byte digest + 1 closing quote.
    EXPECT_EQ(hashes[0].text.size(), 53u);
    EXPECT_EQ(table.page_csp_hashes("/other.html"), hashes);  // the global entry alone
}

TEST(EmbeddedAssets, DamagedStreamYieldsNone) {
    const auto table = kavrino::embedded_assets();
    // These are the stored compressed bytes of "/app.js", not its decompressed text.
    const auto& original = *table.files.find("/app.js");
    const std::vector<std::uint8_t> bytes(original.begin(), original.end());
    const auto lookup_with = [&](std::span<const std::uint8_t> data) {
        // Builds a one-slot table holding the given bytes under "/app.js", with its other two
        // members left empty.
        const trellis::PerfectHashSlot<std::span<const std::uint8_t>> slot[] = {{"/app.js", data}};
        trellis::AssetTable damaged{{0, slot}, {}, {}};
        return damaged.get_asset("/app.js");
    };
    // The unchanged bytes must still decompress, so the refusals below come from the damage alone.
    EXPECT_TRUE(lookup_with(bytes));
    EXPECT_FALSE(lookup_with(std::span(bytes).first(bytes.size() / 2)));  // truncated
    // Brotli carries no checksum: damage is what breaks the stream's structure.
    const std::vector<std::uint8_t> garbage(64, 0xff);
    EXPECT_FALSE(lookup_with(garbage));
    // Even one zero byte after a complete stream makes the lookup yield nothing.
    auto trailing = bytes;
    trailing.push_back(0);
    EXPECT_FALSE(lookup_with(trailing));
}

}  // namespace
