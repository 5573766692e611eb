#pragma once
// UTF-8 text as it arrives from outside: decoded leniently, trimmed of Unicode white space, cut by
// characters.
#include <cstddef>
#include <string>
#include <string_view>

namespace trellis {

// Whether the bytes are UTF-8 throughout: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text: every maximal invalid sequence becomes one U+FFFD, as browsers decode.
std::string decode_utf8_lossy(std::string bytes);

// The text without leading and trailing characters of the Unicode White_Space property (U+0085, U+00A0,
// U+3000 and the other Unicode spaces included). `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The first `count` characters (Unicode scalar values) of valid UTF-8 text, or all of it when shorter.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace trellis
