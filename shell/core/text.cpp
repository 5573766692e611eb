/*
 * UTF-8 checks and helpers. sequence_at classifies the sequence at one position and drives both
 * validation and lossy decoding, which puts one replacement sequence in place of each invalid
 * prefix. decode_at, trim_white_space and first_characters expect valid text and step by
 * character.
 */
#include "trellis/text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace trellis {
namespace {

struct Utf8Sequence {
    std::size_t length;  // of the valid sequence, or of the maximal invalid prefix (at least 1)
    bool valid;
};

// The sequence that starts at `pos`, with the byte ranges of the Unicode standard (table 3-7): no overlong
// forms, no surrogates, nothing above U+10FFFF.
Utf8Sequence sequence_at(std::string_view bytes, std::size_t pos) {
    const auto lead = static_cast<std::uint8_t>(bytes[pos]);
    if (lead < 0x80)
        return {1, true};
    std::size_t trailing;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        // Only the second byte's range narrows: after E0 it must be A0..BF, against overlong
        // forms, after ED 80..9F, against surrogates; F0 and F4 bound the four-byte range the same
        // way, and later bytes fall back to 80..BF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, false};
    }
    for (std::size_t n = 1; n <= trailing; ++n) {
        // Running out of bytes counts as invalid with length n, covering the lead and the trailing
        // bytes seen so far: a truncated E2 82 at the end is one bad unit of two bytes.
        if (pos + n >= bytes.size())
            return {n, false};
        const auto next = static_cast<std::uint8_t>(bytes[pos + n]);
        // The out-of-range byte is not counted in n, so it is examined again as a possible lead
        // byte.
        if (next < low || next > high)
            return {n, false};
        low = 0x80;
        high = 0xBF;
    }
    return {trailing + 1, true};
}

std::size_t valid_prefix_length(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto sequence = sequence_at(bytes, pos);
        if (!sequence.valid)
            break;
        pos += sequence.length;
    }
    return pos;
}

bool is_continuation(char byte) {
    return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80;
}

// The scalar value of the valid sequence at `pos` and the position after it.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // 0x7F >> length keeps the lead's payload bits: for a two-byte sequence the mask is 0x1F, for
    // four bytes 0x07.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t n = 1; n < length && pos + n < text.size(); ++n)
        value = (value << 6) | (static_cast<std::uint8_t>(text[pos + n]) & 0x3F);
    return {value, pos + length};
}

bool is_white_space(char32_t c) {
    static constexpr std::array<char32_t, 25> kWhiteSpace = {
        0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
        0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
        0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    return std::ranges::find(kWhiteSpace, c) != kWhiteSpace.end();
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    return valid_prefix_length(bytes) == bytes.size();
}

std::string decode_utf8_lossy(std::string bytes) {
    std::size_t pos = valid_prefix_length(bytes);
    if (pos == bytes.size())
        return bytes;  // valid already: the common case needs no copy
    // Bytes after the valid prefix are re-examined sequence by sequence: "a", C3, "(" gives "a",
    // one replacement sequence, then "(", because C3 followed by "(" is a one-byte invalid unit.
    std::string text = bytes.substr(0, pos);
    while (pos < bytes.size()) {
        const auto sequence = sequence_at(bytes, pos);
        if (sequence.valid)
            text.append(bytes, pos, sequence.length);
        else
            text += "\xEF\xBF\xBD";
        pos += sequence.length;
    }
    return text;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [c, next] = decode_at(text, begin);
        if (!is_white_space(c))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back over continuation bytes to the lead byte of the last character, never below
        // begin.
        while (start > begin && is_continuation(text[start]))
            --start;
        if (!is_white_space(decode_at(text, start).first))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        // count-- == 0 holds at the lead byte of the character after the first count, so the
        // prefix holds exactly count characters: "héllo" with count 2 gives "hé". With fewer
        // characters the whole text comes back, and count 0 gives an empty view.
        if (!is_continuation(text[pos]) && count-- == 0)
            return text.substr(0, pos);
    }
    return text;
}

}  // namespace trellis
