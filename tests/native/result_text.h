#pragma once
// A result as readable text, so that a failed comparison shows what came back.
#include <string>

#include "trellis/json.h"
#include "trellis/result.h"

namespace testing_support {

inline std::string describe(const trellis::Result<trellis::Json>& result) {
    return result ? "value " + trellis::to_compact_json(*result) : "error \"" + result.error() + "\"";
}

// The failed result with this text, to compare against.
inline trellis::Result<trellis::Json> failure(std::string text) {
    return trellis::fail(std::move(text));
}

}  // namespace testing_support
