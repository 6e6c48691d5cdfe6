#pragma once

#include <array>
#include <cstdint>

namespace Corvane::Tabula {

// Page 1 of a database without tables: the database header followed by the b-tree header of an
// empty leaf table page and the rest of the page. Fields in file order; numbers are written
// big-endian by DbFileWriter, 4096 bytes in all.
struct DbFile {
    static constexpr std::size_t SIZE = 4096;

    std::array<std::uint8_t, 16> FileFormat{'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                            'o', 'r', 'm', 'a', 't', ' ', '3', 0};
    std::uint16_t PageSize = 4096;
    std::uint8_t FileFormatWriteVersion = 1;
    std::uint8_t FileFormatReadVersion = 1;
    std::uint8_t Unused = 0;
    std::uint8_t MaximumPayload = 64;
    std::uint8_t MinimumPayload = 32;
    std::uint8_t LeafPayload = 32;
    std::uint32_t FileChangeCounter = 1;
    std::uint32_t SizeInPages = 1;
    std::uint32_t FirstFreelistPage = 0;
    std::uint32_t TotalFreelistPages = 0;
    std::uint32_t SchemaCookie = 1;
    std::uint32_t SchemaFormatNumber = 0;
    std::uint32_t DefaultPageCacheSize = 0;
    std::uint32_t LargestRootBTree = 0;
    std::uint32_t TextEncoding = 0;
    std::uint32_t UserVersion = 0;
    std::uint32_t IncrementalVacuum = 0;
    std::uint32_t ApplicationId = 0;
    std::array<std::uint8_t, 20> ReservedSpace{};
    std::uint32_t VersionValidForNumber = 1;
    std::array<std::uint8_t, 4> SqliteVersionNumber{0x00, 0x2E, 0x01, 0x58};
    // A leaf table page (13) with no cells whose cell content starts at offset 4096 (stored as 0x1000).
    std::array<std::uint8_t, 12> FirstPageHeader{13, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0};
    std::array<std::uint8_t, 3984> FirstPageBlank{};
};

} // namespace Corvane::Tabula
