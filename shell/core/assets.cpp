/*
 * Serves embedded Brotli-compressed files by key, decompressing each one on request. Also lists
 * the stored bytes as they are, and gathers the CSP hashes for a page.
 */
#include "trellis/assets.h"

#include <brotli/decode.h>

namespace trellis {

std::optional<Bytes> AssetTable::get_asset(std::string_view key) const {
    const auto* data = files.find(key);
    if (!data)
        return std::nullopt;

    // A fresh decoder per call means calls share no decoder state; a decoder that cannot be
    // created counts as no asset.
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state)
        return std::nullopt;
    Bytes out;
    std::size_t available_in = data->size();
    const std::uint8_t* next_in = data->data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // With no output buffer, the decoder keeps its output internally. Each round takes what it has
    // produced so far and appends it, until the decoder stops asking for more output (success,
    // error, or input exhausted).
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = 0;
        result =
            BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr, nullptr);
        std::size_t size = 0;
        const std::uint8_t* chunk = BrotliDecoderTakeOutput(state, &size);
        out.insert(out.end(), chunk, chunk + size);
    }
    // Anything but a complete stream with no bytes left over is damage: no partial file is ever served.
    const bool complete = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
    BrotliDecoderDestroyInstance(state);
    if (!complete)
        return std::nullopt;
    return out;
}

// The listed bytes are the stored, still-compressed ones.
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetTable::list_assets() const {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> all;
    for (const auto& slot : files.slots)
        all.emplace_back(slot.key, slot.value);
    return all;
}

// Global hashes come first, then the page's own; an unknown page key gives only the global ones.
std::vector<CspHashEntry> AssetTable::page_csp_hashes(std::string_view page_key) const {
    std::vector<CspHashEntry> hashes(global_hashes.begin(), global_hashes.end());
    if (const auto* page = page_hashes.find(page_key))
        hashes.insert(hashes.end(), page->begin(), page->end());
    return hashes;
}

}  // namespace trellis
