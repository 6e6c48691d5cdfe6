/*
 * Creates a blank SQLite database file. Bytes lays out a default DbFile field by field into one
 * page through a ByteSink, and CreateFile writes that page to the path in a single call.
 */
#include "tooling/DbFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tooling/ToolingError.h"

namespace Corvane::Tabula {

namespace {

// Appends values to a page, numbers with the high byte first as the SQLite header requires. It
// only refers to the array, which must outlive it.
class ByteSink {
public:
    explicit ByteSink(std::array<std::uint8_t, DbFile::SIZE>& out) : _out(out) {}

    template <std::size_t N>
    void Put(const std::array<std::uint8_t, N>& bytes) {
        for (std::uint8_t byte : bytes) {
            // Bounds-checked: a template longer than the page throws instead of writing past its
            // end.
            _out.at(_next++) = byte;
        }
    }
    void Put(std::uint8_t byte) { _out.at(_next++) = byte; }
    // 0x1234 is written as 0x12, 0x34.
    void Put(std::uint16_t number) {
        Put(static_cast<std::uint8_t>(number >> 8));
        Put(static_cast<std::uint8_t>(number));
    }
    void Put(std::uint32_t number) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            Put(static_cast<std::uint8_t>(number >> shift));
        }
    }
    std::size_t Written() const { return _next; }

private:
    std::array<std::uint8_t, DbFile::SIZE>& _out;
    std::size_t _next = 0;
};

// Reads errno, so it must run before another library call can change it.
std::string Reason() { return std::strerror(errno); }

} // namespace

DbFileWriter::DbFileWriter(std::string path) : _path(std::move(path)) {}

void DbFileWriter::Dispose() { _path.clear(); }

std::array<std::uint8_t, DbFile::SIZE> DbFileWriter::Bytes(const DbFile& file) {
    std::array<std::uint8_t, DbFile::SIZE> bytes{};
    ByteSink sink(bytes);
    // The order of these calls is the file layout, and each field's type decides how many bytes it
    // takes. A changed type or order in DbFile moves whatever follows it.
    sink.Put(file.FileFormat);
    sink.Put(file.PageSize);
    sink.Put(file.FileFormatWriteVersion);
    sink.Put(file.FileFormatReadVersion);
    sink.Put(file.Unused);
    sink.Put(file.MaximumPayload);
    sink.Put(file.MinimumPayload);
    sink.Put(file.LeafPayload);
    sink.Put(file.FileChangeCounter);
    sink.Put(file.SizeInPages);
    sink.Put(file.FirstFreelistPage);
    sink.Put(file.TotalFreelistPages);
    sink.Put(file.SchemaCookie);
    sink.Put(file.SchemaFormatNumber);
    sink.Put(file.DefaultPageCacheSize);
    sink.Put(file.LargestRootBTree);
    sink.Put(file.TextEncoding);
    sink.Put(file.UserVersion);
    sink.Put(file.IncrementalVacuum);
    sink.Put(file.ApplicationId);
    sink.Put(file.ReservedSpace);
    sink.Put(file.VersionValidForNumber);
    sink.Put(file.SqliteVersionNumber);
    sink.Put(file.FirstPageHeader);
    sink.Put(file.FirstPageBlank);
    // Catches a template that is too short.
    if (sink.Written() != DbFile::SIZE) {
        throw ToolingError("The blank database template is not one page long");
    }
    return bytes;
}

void DbFileWriter::CreateFile() const {
    const auto bytes = Bytes(DbFile{});
    // Closes the file if an exception leaves early; the normal path releases it and checks fclose
    // itself.
    struct Closer {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(_path.c_str(), "wb"));
    if (!file) {
        throw ToolingError("Can't create database file " + _path + ": " + Reason());
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // Saved now, because fclose may overwrite errno.
    const std::string writeReason = written ? std::string() : Reason();
    // Closing flushes; a full disk may show only here.
    const bool closed = std::fclose(file.release()) == 0;
    // The write error comes first, as it is the earlier cause.
    if (!written) {
        throw ToolingError("Can't write database file " + _path + ": " + writeReason);
    }
    if (!closed) {
        throw ToolingError("Can't write database file " + _path + ": " + Reason());
    }
}

} // namespace Corvane::Tabula
