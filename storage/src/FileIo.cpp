/*
 * Loads a file's bytes unchanged into one string and reports failure through the error text.
 */
#include "FileIo.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Corvane::Tabula {

namespace fs = std::filesystem;

std::optional<std::string> ReadWholeFile(const fs::path& path, std::string& error) {
    std::error_code code;
    // On Linux a stream can open a directory and fail only when reading, so directories are
    // refused first with a clear reason.
    if (fs::is_directory(path, code)) {
        error = "cannot read " + path.string() + ": " + std::strerror(EISDIR);
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    return content;
}

} // namespace Corvane::Tabula
