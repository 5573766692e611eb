#pragma once
// JSON values and the reader's error texts that travel to the page unchanged.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "trellis/result.h"

namespace trellis {

// nlohmann's default object keeps members in ascending byte order of their keys, which is the order in which
// every object leaves the native side.
using Json = nlohmann::json;

// Parses exactly one JSON value (JSON white space around it allowed). Errors read like
// "expected value at line 1 column 1" or "trailing characters at line 1 column 5".
Result<Json> parse_json(std::string_view text);

// "invalid type: integer `5`, expected a string": the reader's text for a value of the wrong type.
std::string invalid_type_text(const Json& value, std::string_view expected);

// Compact text: no white space between tokens, members in ascending byte order, UTF-8 kept as is.
std::string to_compact_json(const Json& value);

}  // namespace trellis
