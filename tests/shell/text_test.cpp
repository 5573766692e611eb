// Text from outside: lenient UTF-8 decoding, Unicode white space, cutting by characters.
#include "trellis/text.h"

#include <gtest/gtest.h>

namespace {

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSequenceOnce) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"čaj \xF0\x9F\x98\x80", "čaj \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"\xC3(", "\uFFFD("},    // a lead byte without its continuation
        {"\xE2\x82", "\uFFFD"},  // a sequence cut off at the end counts once
        {"\xF0\x9F\x98"
         "A",
         "\uFFFDA"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong forms are no sequence at all
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // nor are surrogates
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // nor anything above U+10FFFF
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trellis::decode_utf8_lossy(c.bytes), c.text) << c.bytes;
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\u00A0\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000", ""},
        {"  kvr_pat_abc \n", "kvr_pat_abc"},
        {"\u3000a b\u00A0", "a b"},
        {"a\u00A0\u00A0b", "a\u00A0\u00A0b"},
        {"\u200Bzero width\u200B", "\u200Bzero width\u200B"},  // no White_Space property
        {"\u00A0č", "č"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trellis::trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(FirstCharacters, CountsCharactersNotBytes) {
    EXPECT_EQ(trellis::first_characters("čaj\xF0\x9F\x98\x80x", 4), "čaj\xF0\x9F\x98\x80");
    EXPECT_EQ(trellis::first_characters("ab", 300), "ab");
    EXPECT_EQ(trellis::first_characters("ab", 0), "");
}

}  // namespace
