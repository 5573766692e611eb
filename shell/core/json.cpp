// A strict JSON reader whose error texts name the failure and its place ("<what> at line L column C"),
// with a nesting limit so that hostile input cannot exhaust the stack.
#include "trellis/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "trellis/text.h"

namespace trellis {
namespace {

// Deepest nesting of arrays and objects accepted. Depth counts open containers, so 128 nested '['
// pass and the 129th fails before any further recursion.
constexpr int kMaxDepth = 128;

// Recursive-descent parser over one text. pos_ only moves forward. Each parse_ method starts on
// the first character of its construct and leaves pos_ just past it. Any failure returns at once
// with a message that names its place.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The text must be exactly one value with only whitespace around it; e.g. "1 2" parses the 1
    // and then fails with trailing characters at the 2.
    Result<Json> document() {
        Json value;
        if (auto st = parse_value(value, 0); !st)
            return fail(st.error());
        skip_whitespace();
        if (pos_ < text_.size())
            return fail(at_peek("trailing characters"));
        return value;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;

    // The place of the character about to be read, counted from 1; at the end of input, the end itself.
    std::string at_index(std::string_view what, std::size_t index) const {
        std::size_t line = 1, line_start = 0;
        for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        return std::string(what) + " at line " + std::to_string(line) + " column " +
               std::to_string(index - line_start);
    }
    std::string at_peek(std::string_view what) const {
        return at_index(what, std::min(text_.size(), pos_ + 1));
    }

    bool at_end() const { return pos_ >= text_.size(); }
    // Unchecked read: every caller tests at_end() first.
    char peek() const { return text_[pos_]; }

    void skip_whitespace() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++pos_;
    }

    // Dispatches on the first non-whitespace character. depth passes through unchanged and rises
    // only when a container opens, so scalars never reach the limit.
    Status parse_value(Json& out, int depth) {
        skip_whitespace();
        if (at_end())
            return fail(at_peek("EOF while parsing a value"));
        switch (peek()) {
            case 'n':
                return parse_literal("null", nullptr, out);
            case 't':
                return parse_literal("true", true, out);
            case 'f':
                return parse_literal("false", false, out);
            case '"': {
                std::string s;
                if (auto st = parse_string(s); !st)
                    return st;
                out = std::move(s);
                return {};
            }
            case '[':
                return parse_array(out, depth + 1);
            case '{':
                return parse_object(out, depth + 1);
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
                    return parse_number(out);
                return fail(at_peek("expected value"));
        }
    }

    // Matches the word one character at a time, so "nul" at the end of input gives an EOF error
    // while "nulx" gives expected ident at column 4.
    Status parse_literal(std::string_view word, Json value, Json& out) {
        for (char expected : word) {
            if (at_end())
                return fail(at_peek("EOF while parsing a value"));
            if (peek() != expected)
                return fail(at_peek("expected ident"));
            ++pos_;
        }
        out = std::move(value);
        return {};
    }

    // Scans the JSON number grammar before converting anything: no leading zeros, and at least one
    // digit after '.' and in the exponent. E.g. "01" fails at the '1', and "1." fails with an EOF
    // error.
    Status parse_number(Json& out) {
        const std::size_t start = pos_;
        bool is_float = false;
        if (peek() == '-')
            ++pos_;
        if (at_end())
            return fail(at_peek("EOF while parsing a value"));
        if (peek() == '0') {
            ++pos_;
            if (!at_end() && peek() >= '0' && peek() <= '9')
                return fail(at_peek("invalid number"));
        } else if (peek() >= '1' && peek() <= '9') {
            while (!at_end() && peek() >= '0' && peek() <= '9')
                ++pos_;
        } else {
            return fail(at_peek("invalid number"));
        }
        if (!at_end() && peek() == '.') {
            is_float = true;
            ++pos_;
            if (at_end())
                return fail(at_peek("EOF while parsing a value"));
            if (!(peek() >= '0' && peek() <= '9'))
                return fail(at_peek("invalid number"));
            while (!at_end() && peek() >= '0' && peek() <= '9')
                ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++pos_;
            if (at_end())
                return fail(at_peek("EOF while parsing a value"));
            if (!(peek() >= '0' && peek() <= '9'))
                return fail(at_peek("invalid number"));
            while (!at_end() && peek() >= '0' && peek() <= '9')
                ++pos_;
        }
        const std::string_view digits = text_.substr(start, pos_ - start);
        // Integers are tried as int64 when negative and as uint64 otherwise. A value past those
        // ranges, such as 18446744073709551616, falls through to strtod and becomes a double
        // instead of failing.
        if (!is_float) {
            if (digits.front() == '-') {
                std::int64_t v = 0;
                auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
                if (ec == std::errc() && p == digits.data() + digits.size()) {
                    out = v;
                    return {};
                }
            } else {
                std::uint64_t v = 0;
                auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
                if (ec == std::errc() && p == digits.data() + digits.size()) {
                    out = v;
                    return {};
                }
            }
        }
        // strtod needs a NUL-terminated string, and a view into text_ is not one.
        const std::string copy(digits);
        const double d = std::strtod(copy.c_str(), nullptr);
        // Only overflow to infinity fails, e.g. 1e400, and the place named is the last digit.
        // Underflow such as 1e-400 gives a finite result and is kept.
        if (!std::isfinite(d))
            return fail(at_index("number out of range", pos_));
        out = d;
        return {};
    }

    // Reads exactly four hex digits of either case, most significant first: "00e9" gives 0xE9.
    Result<std::uint32_t> parse_hex4() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                return fail(at_peek("EOF while parsing a string"));
            const char c = peek();
            std::uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return fail(at_peek("invalid escape"));
            v = v * 16 + digit;
            ++pos_;
        }
        return v;
    }

    // Encodes one code point as one to four UTF-8 bytes chosen by range; e.g. 0xE9 gives C3 A9,
    // and 0x1F600 gives F0 9F 98 80.
    static void append_utf8(std::string& s, std::uint32_t cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    Status parse_escape(std::string& out) {
        if (at_end())
            return fail(at_peek("EOF while parsing a string"));
        // The one-character escapes and what they stand for, position by position.
        constexpr std::string_view escapes = "\"\\/bfnrt";
        constexpr std::string_view meanings = "\"\\/\b\f\n\r\t";
        const char c = peek();
        if (const auto i = escapes.find(c); i != std::string_view::npos) {
            ++pos_;
            out += meanings[i];
            return {};
        }
        if (c != 'u')
            return fail(at_peek("invalid escape"));
        ++pos_;
        auto first = parse_hex4();
        if (!first)
            return fail(first.error());
        std::uint32_t cp = *first;
        // A low surrogate (DC00 to DFFF) cannot begin a pair, so it fails here.
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return fail(at_index("lone leading surrogate in hex escape", pos_));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at_end())
                return fail(at_peek("EOF while parsing a string"));
            if (text_.substr(pos_, 2) != "\\u")
                return fail(at_index("unexpected end of hex escape", pos_));
            pos_ += 2;
            auto second = parse_hex4();
            if (!second)
                return fail(second.error());
            if (*second < 0xDC00 || *second > 0xDFFF)
                return fail(at_index("invalid unicode code point", pos_));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        append_utf8(out, cp);
        return {};
    }

    // Entered with pos_ on the opening quote. Copies raw bytes and decoded escapes into out, and
    // checks UTF-8 only once the closing quote is reached, so an invalid byte anywhere fails with
    // the place just after that quote.
    Status parse_string(std::string& out) {
        ++pos_;  // opening quote
        while (true) {
            if (at_end())
                return fail(at_peek("EOF while parsing a string"));
            const unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                // A JSON text is UTF-8; other bytes would come out of the writer changed.
                if (!is_valid_utf8(out))
                    return fail(at_index("invalid unicode code point", pos_));
                return {};
            }
            if (c == '\\') {
                ++pos_;
                if (auto st = parse_escape(out); !st)
                    return st;
                continue;
            }
            // Raw bytes 0x00 to 0x1F must be escaped in JSON. Bytes 0x80 and up pass here and are
            // judged later by the UTF-8 check.
            if (c < 0x20)
                return fail(at_peek("control character (\\u0000-\\u001F) found while parsing a string"));
            out += static_cast<char>(c);
            ++pos_;
        }
    }

    // The depth test runs before the bracket is consumed, so the limit error points at the bracket
    // that is one level too deep.
    Status parse_array(Json& out, int depth) {
        if (depth > kMaxDepth)
            return fail(at_peek("recursion limit exceeded"));
        ++pos_;
        out = Json::array();
        skip_whitespace();
        if (at_end())
            return fail(at_peek("EOF while parsing a list"));
        if (peek() == ']') {
            ++pos_;
            return {};
        }
        while (true) {
            Json element;
            if (auto st = parse_value(element, depth); !st)
                return st;
            out.push_back(std::move(element));
            skip_whitespace();
            if (at_end())
                return fail(at_peek("EOF while parsing a list"));
            if (peek() == ']') {
                ++pos_;
                return {};
            }
            if (peek() != ',')
                return fail(at_peek("expected `,` or `]`"));
            ++pos_;
            skip_whitespace();
            // A ']' right after a comma, as in "[1,]", fails here with its own message instead of
            // reaching parse_value's expected value.
            if (!at_end() && peek() == ']')
                return fail(at_peek("trailing comma"));
        }
    }

    // Same shape as parse_array. In addition, each member needs a string key and a ':' before its
    // value.
    Status parse_object(Json& out, int depth) {
        if (depth > kMaxDepth)
            return fail(at_peek("recursion limit exceeded"));
        ++pos_;
        out = Json::object();
        skip_whitespace();
        if (at_end())
            return fail(at_peek("EOF while parsing an object"));
        if (peek() == '}') {
            ++pos_;
            return {};
        }
        while (true) {
            skip_whitespace();
            if (at_end())
                return fail(at_peek("EOF while parsing an object"));
            if (peek() != '"')
                return fail(at_peek("key must be a string"));
            std::string key;
            if (auto st = parse_string(key); !st)
                return st;
            skip_whitespace();
            if (at_end())
                return fail(at_peek("EOF while parsing an object"));
            if (peek() != ':')
                return fail(at_peek("expected `:`"));
            ++pos_;
            Json value;
            if (auto st = parse_value(value, depth); !st)
                return st;
            // A repeated key overwrites the earlier one: in {"a":1,"a":2} the value 2 is kept.
            out[key] = std::move(value);
            skip_whitespace();
            if (at_end())
                return fail(at_peek("EOF while parsing an object"));
            if (peek() == '}') {
                ++pos_;
                return {};
            }
            if (peek() != ',')
                return fail(at_peek("expected `,` or `}`"));
            ++pos_;
            skip_whitespace();
            if (!at_end() && peek() == '}')
                return fail(at_peek("trailing comma"));
        }
    }
};

// Shortest round-trip text from to_chars, with ".0" added to whole numbers so that 3.0 reads "3.0"
// and not like an integer. Infinities and NaN get nothing added.
std::string float_text(double d) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, p);
    if (std::isfinite(d) && s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    return s;
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
    return Reader(text).document();
}

// Builds messages such as "invalid type: integer `5`, expected <expected>". It names the kind
// found and, for scalars and strings, the value itself.
std::string invalid_type_text(const Json& value, std::string_view expected) {
    std::string unexpected;
    switch (value.type()) {
        case Json::value_t::null:
            unexpected = "null";
            break;
        case Json::value_t::boolean:
            unexpected = value.get<bool>() ? "boolean `true`" : "boolean `false`";
            break;
        case Json::value_t::number_integer:
            unexpected = "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
            break;
        case Json::value_t::number_unsigned:
            unexpected = "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
            break;
        case Json::value_t::number_float:
            unexpected = "floating point `" + float_text(value.get<double>()) + "`";
            break;
        case Json::value_t::string:
            // dump quotes and escapes the string and replaces bad UTF-8, so building the message
            // cannot throw.
            unexpected = "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
            break;
        case Json::value_t::array:
            unexpected = "sequence";
            break;
        case Json::value_t::object:
            unexpected = "map";
            break;
        // Covers the kinds not listed above, such as binary or discarded values.
        default:
            unexpected = "value";
            break;
    }
    return "invalid type: " + unexpected + ", expected " + std::string(expected);
}

std::string to_compact_json(const Json& value) {
    // Invalid UTF-8 cannot occur in values built by our reader; replace rather than throw for any other
    // source.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace trellis
