// The JSON reader: values, the error texts that reach the page unchanged, and hostile nesting.
#include "trellis/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trellis::Json;

// Each case must parse to exactly the given value; the second shows that whitespace of every kind
// around the value is skipped, that a surrogate-pair escape joins into one character, and that
// 3.5e1 yields the float 35.0.
TEST(JsonReader, ReadsExactlyOneValue) {
    // The last two texts are the two ends of the unsigned and signed 64-bit ranges, and both must
    // stay integers rather than become floats.
    const std::vector<std::pair<std::string, Json>> cases{
        {"null", nullptr},
        {" \n\t{\"b\": [1, -2, 3.5e1, true], \"a\": \"\\u017e\\ud83d\\ude00\\n\"} \r\n",
         Json{{"a", "ž😀\n"}, {"b", {1, -2, 35.0, true}}}},
        {"[]", Json::array()},
        {"18446744073709551615", Json(18446744073709551615ULL)},
        {"-9223372036854775808", Json(INT64_MIN)},
    };
    for (const auto& [text, value] : cases) {
        const auto parsed = trellis::parse_json(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().text;
        EXPECT_EQ(*parsed, value) << text;
    }
    // Twenty digits exceed the unsigned 64-bit maximum of 18446744073709551615, so the reader
    // falls back to a double, 1e20.
    EXPECT_EQ(*trellis::parse_json("99999999999999999999"), Json(1e20));  // beyond 64 bits: a float
}

// Columns count bytes from 1 and name the byte where reading stopped: "{} x" fails at column 4,
// the x, and the unmatched bracket on the third line at column 1. At end of input the column is
// the last byte read, so "tru" gives 3 and the empty text gives 0. For the two bad encodings
// inside strings, the column is the closing quote after the bad bytes.
TEST(JsonReader, FailuresNameWhatAndWhere) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "EOF while parsing a value at line 1 column 0"},
        {"<html>", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}\xc2\xa0", "trailing characters at line 1 column 3"},
        {"[1,\n2]\n]", "trailing characters at line 3 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1: 2}", "key must be a string at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nul!", "expected ident at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[\"a\xc9\"]", "invalid unicode code point at line 1 column 5"},
        {"{\"\xed\xa0\x80\": 1}", "invalid unicode code point at line 1 column 6"},
    };
    for (const auto& [text, error] : cases) {
        const auto parsed = trellis::parse_json(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().text, error) << text;
    }
}

TEST(JsonReader, DeepNestingIsRefusedNotFollowed) {
    // Nesting 128 levels deep must still parse, while 100000 levels must fail with the
    // recursion-limit text instead of being descended into.
    EXPECT_TRUE(trellis::parse_json(std::string(128, '[') + std::string(128, ']')));
    const auto deep = trellis::parse_json(std::string(100000, '[') + std::string(100000, ']'));
    ASSERT_FALSE(deep);
    EXPECT_TRUE(deep.error().text.starts_with("recursion limit exceeded")) << deep.error().text;
}

// The text names the kind of value and, for scalars, prints it; 2.0 keeps its decimal point so
// that a float cannot pass for an integer, while null, arrays and objects give only the kind.
TEST(JsonTexts, TypeMismatchNamesTheValue) {
    const std::vector<std::pair<Json, std::string>> cases{
        {Json(5), "invalid type: integer `5`, expected a string"},
        {Json(-5), "invalid type: integer `-5`, expected a string"},
        {Json(1.5), "invalid type: floating point `1.5`, expected a string"},
        {Json(2.0), "invalid type: floating point `2.0`, expected a string"},
        {Json(true), "invalid type: boolean `true`, expected a string"},
        {Json(nullptr), "invalid type: null, expected a string"},
        {Json::array(), "invalid type: sequence, expected a string"},
        {Json::object(), "invalid type: map, expected a string"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(trellis::invalid_type_text(value, "a string"), text);
}

// Keys are ordered by byte value at every depth, so "B" comes before "a"; whitespace is dropped
// and the non-ASCII text comes out unescaped.
TEST(JsonTexts, CompactTextOrdersMembersByByte) {
    EXPECT_EQ(
        trellis::to_compact_json(*trellis::parse_json(R"({"z": 1, "B": [ {"b": 2, "a": "ž"} ], "a": null})")),
        R"({"B":[{"a":"ž","b":2}],"a":null,"z":1})");
}

}  // namespace
