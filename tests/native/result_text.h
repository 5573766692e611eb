#pragma once
// A result as readable text, so that a failed comparison shows what came back.
#include <string>

#include "trellis/json.h"
#include "trellis/result.h"

namespace testing_support {

inline std::string describe(const trellis::Result<trellis::Json>& result) {
    if (result)
        return "value " + trellis::to_compact_json(*result);
    const bool unauthorized = result.error().kind == trellis::ErrorKind::Unauthorized;
    return "error \"" + result.error().text + "\"" + (unauthorized ? " (unauthorized)" : "");
}

inline std::string describe_status(const trellis::Status& status) {
    if (status)
        return "success";
    const bool dismissed = status.error().kind == trellis::ErrorKind::Dismissed;
    return "error \"" + status.error().text + "\"" + (dismissed ? " (dismissed)" : "");
}

// The failed result, to compare against.
inline trellis::Result<trellis::Json> failure(trellis::Error error) {
    return trellis::fail(std::move(error));
}
inline trellis::Result<trellis::Json> failure(std::string text) {
    return trellis::fail(std::move(text));
}

}  // namespace testing_support
