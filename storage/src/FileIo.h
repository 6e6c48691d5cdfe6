#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Corvane::Tabula {

// The whole content of a file, or nothing with `error` set to a text naming the path and the
// reason.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string& error);

} // namespace Corvane::Tabula
