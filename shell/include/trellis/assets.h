#pragma once
// The embedded web files: a read-only table of brotli streams found by a perfect hash, plus the
// content-security-policy hashes that the shell adds to a served page.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trellis {

// FNV-1a over the key's bytes, started from a seed and finished with a 64-bit mixer. The generator picks the
// seed so that every key of a table lands on a slot of its own; the run-time look-up uses the same function.
constexpr std::uint64_t perfect_hash(std::uint64_t seed, std::string_view key) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

// The first seed for which every key lands on a slot of its own in a table of exactly as many slots as keys;
// none when no seed below the limit does.
inline std::optional<std::uint64_t> perfect_hash_seed(std::span<const std::string> keys,
                                                      std::uint64_t limit = 100'000'000) {
    for (std::uint64_t seed = 0; seed < limit; ++seed) {
        std::vector<char> used(keys.size());
        bool distinct = true;
        for (std::size_t i = 0; i < keys.size() && distinct; ++i)
            distinct = !std::exchange(used[perfect_hash(seed, keys[i]) % keys.size()], char{1});
        if (distinct)
            return seed;
    }
    return std::nullopt;
}

template <class V>
struct PerfectHashSlot {
    std::string_view key;
    V value;
};

// One hash names the one slot where a key may stand; one comparison decides. No other slot is tried.
template <class V>
struct PerfectHashIndex {
    std::uint64_t seed = 0;
    std::span<const PerfectHashSlot<V>> slots;

    const V* find(std::string_view key) const {
        if (slots.empty())
            return nullptr;
        const auto& slot = slots[perfect_hash(seed, key) % slots.size()];
        return slot.key == key ? &slot.value : nullptr;
    }
    bool operator==(const PerfectHashIndex& other) const {
        return seed == other.seed && slots.data() == other.slots.data() && slots.size() == other.slots.size();
    }
};

enum class CspHashKind { Script, Style };

struct CspHashEntry {
    CspHashKind kind;
    std::string_view text;  // "'sha256-" + base64 of the digest + "'"
    bool operator==(const CspHashEntry&) const = default;
};

using Bytes = std::vector<std::uint8_t>;

// The description of the static table that the build generated: references only, nothing is copied.
struct AssetTable {
    PerfectHashIndex<std::span<const std::uint8_t>> files;
    std::span<const CspHashEntry> global_hashes;
    PerfectHashIndex<std::span<const CspHashEntry>> page_hashes;

    void prepare_assets() const {}
    // Decompresses afresh on every call; a key that is not in the table or a damaged stream yields none.
    std::optional<Bytes> get_asset(std::string_view key) const;
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets() const;
    std::vector<CspHashEntry> page_csp_hashes(std::string_view page_key) const;

    bool operator==(const AssetTable& other) const {
        return files == other.files && global_hashes.data() == other.global_hashes.data() &&
               global_hashes.size() == other.global_hashes.size() && page_hashes == other.page_hashes;
    }
};

}  // namespace trellis
