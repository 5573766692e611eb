#pragma once
// What the fuzz targets share: properties whose failure ends the run like a crash, and inputs of several
// parts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>
#include <vector>

namespace fuzz {

// A property that must hold for every input. Its failure is a finding, reported and ended like a crash.
inline void require(bool holds, std::string_view property,
                    std::source_location where = std::source_location::current()) {
    if (holds)
        return;
    std::fprintf(stderr, "%s:%u: property broken: %.*s\n", where.file_name(),
                 static_cast<unsigned>(where.line()), static_cast<int>(property.size()), property.data());
    std::abort();
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// At most `count` parts: the input cut at each `separator`, the last part keeping the rest.
inline std::vector<std::string_view> parts_of(std::string_view input, char separator, std::size_t count) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const std::size_t end = input.find(separator);
        if (end == std::string_view::npos)
            break;
        parts.push_back(input.substr(0, end));
        input.remove_prefix(end + 1);
    }
    parts.push_back(input);
    return parts;
}

// "<what> at line <L> column <C>", the form of every failure of the JSON reader.
inline bool names_a_place(std::string_view text) {
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::size_t at = text.rfind(" at line ");
    const std::size_t column = text.rfind(" column ");
    if (at == std::string_view::npos || at == 0 || column == std::string_view::npos || column < at)
        return false;
    return digits(text.substr(at + 9, column - at - 9)) && digits(text.substr(column + 8));
}

}  // namespace fuzz
