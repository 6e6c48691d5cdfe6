#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Corvane::Tabula {

// The whole content of a file, or nothing with `error` set to a text naming the path and the
// reason.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string& error);

// Writes `content` to a new file beside `path`, flushes it to disk and renames it over `path`, so
// `path` holds either its old content or the whole new one, never a part. The new file gets
// `permissions`. Throws std::filesystem::filesystem_error on failure, leaving `path` untouched.
void WriteFileAtomically(const std::filesystem::path& path, const std::string& content,
                         std::filesystem::perms permissions);

} // namespace Corvane::Tabula
