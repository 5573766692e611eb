#pragma once
// Errors travel as values: a text that the caller can pass on unchanged.
#include <expected>
#include <string>

namespace trellis {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

}  // namespace trellis
