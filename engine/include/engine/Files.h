#pragma once

#include <filesystem>
#include <string_view>

namespace Engine {

// True for the name of one entry of a folder: not "", "." or "..", and holding no '/', '\\' or NUL
// (a NUL would cut the name short on its way to the file system).
bool IsPlainFileName(std::string_view name);

// Flushes the folder's entries to the device, so a rename or a new file in it lasts a crash.
// Failures are ignored.
void SyncFolder(const std::filesystem::path& folder) noexcept;

// Replaces the file at `path` with `content`: written to a new file beside it, flushed to the
// device, renamed over it, the folder synced. The file holds its old content or the whole new one,
// never a part. The new file gets exactly `permissions`. Throws std::filesystem::filesystem_error
// naming the path and the reason; the old file is then untouched and nothing is left beside it.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         std::filesystem::perms permissions);

// The same with the content of the file `source`, read in pieces.
void CopyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& path,
                        std::filesystem::perms permissions);

} // namespace Engine
