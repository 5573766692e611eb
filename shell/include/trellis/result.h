#pragma once
// Errors travel as values: a text that the caller can pass on unchanged (it is what a page receives), and,
// for the few failures that a caller acts on, their kind, so that nobody has to compare texts.
#include <expected>
#include <string>

namespace trellis {

enum class ErrorKind {
    Other,         // nothing to decide on: the text says it all
    Unauthorized,  // the credentials were refused; a new key is needed
    NotFound,      // the thing to read or remove does not exist
    Dismissed,     // the user turned the request down; asking again would only ask again
};

struct Error {
    std::string text;
    ErrorKind kind = ErrorKind::Other;
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = Result<void>;

inline std::unexpected<Error> fail(std::string text, ErrorKind kind = ErrorKind::Other) {
    return std::unexpected(Error{std::move(text), kind});
}

// Passes a failure on as it came, kind and all.
inline std::unexpected<Error> fail(Error error) {
    return std::unexpected(std::move(error));
}

}  // namespace trellis
