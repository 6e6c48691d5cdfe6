#pragma once

// What the fuzz targets share: one input split into the pieces a target reads.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace Fuzz {

// The input as text.
inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The text before the first line feed and the text after it (all of it and "" without one).
inline std::pair<std::string_view, std::string_view> TwoLines(std::string_view text) {
    const std::size_t at = text.find('\n');
    if (at == std::string_view::npos) return {text, {}};
    return {text.substr(0, at), text.substr(at + 1)};
}

} // namespace Fuzz
