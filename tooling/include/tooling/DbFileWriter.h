#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tooling/DbFile.h"

namespace Corvane::Tabula {

// Writes a new, empty database file from the DbFile template, without going through SQLite.
class DbFileWriter {
public:
    explicit DbFileWriter(std::string path);

    // Writes the 4096 bytes of a blank database to the path, creating the file or replacing an
    // existing one. Throws ToolingError with the file system's reason when the file cannot be
    // opened, written or closed; the file is closed in every case (a partly written file may remain).
    void CreateFile() const;

    // Forgets the path.
    void Dispose();

    const std::string& Path() const { return _path; }

    // The template's fields in their declared order, numbers most significant byte first.
    static std::array<std::uint8_t, DbFile::SIZE> Bytes(const DbFile& file);

private:
    std::string _path;
};

} // namespace Corvane::Tabula
