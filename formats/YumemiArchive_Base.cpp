/*
 * Reads an archive with a 16-byte header and a masked index of 32-byte records. Open checks the
 * index size and count, reads the records through a filter chain and checks every record before
 * adding it to the list. Extract hands the entry's location, sizes and data key to the shared
 * masked-entry decoder, using the stream that Open left in file_.
 */
#include "formats/YumemiArchive_Base.h"

#include "codec/ByteCursor.h"
#include "codec/InputFilters.h"

#include <cstring>

namespace quillmere {
namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kRecordSize = 32;

}  // namespace

bool YumemiArchive_Base::Open(const char* path, EntryList& entries)
{
    std::uint64_t length = 0;
    if (!OpenArchiveStream(file_, path, length)) return false;

    std::uint8_t header[kHeaderSize];
    if (!file_.read(reinterpret_cast<char*>(header), kHeaderSize)) return false;
    const std::uint16_t indexSize = LoadU16(header);
    const std::uint16_t count = LoadU16(header + 4);
    const std::uint8_t indexKey = header[6];
    if (indexSize > length) return false;
    // The index must be made of whole records, though the count may be lower than it has room for:
    // 96 bytes allow a count of up to 3.
    if (indexSize % kRecordSize != 0 || count > indexSize / kRecordSize) return false;

    FilterChain index;
    BuildIndexChain(index, file_, indexKey, indexSize);
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint8_t r[kRecordSize];
        if (!index.read(reinterpret_cast<char*>(r), kRecordSize)) return false;
        const std::uint16_t signature = LoadU16(r);
        // A zero signature ends the index early and counts as success, even when the count
        // promised more records.
        if (signature == 0) return true;
        if (signature != kSignatureRunLength && signature != kSignatureStored) return false;

        EntryRecord record;
        record.dataKey = r[2];
        std::memcpy(record.name, r + 3, kShortNameField);
        record.storedSize = LoadU16(r + 16);
        record.originalSize = LoadU16(r + 18);
        record.dataOffset = LoadU32(r + 20);
        // The first test keeps the subtraction from wrapping. In a 100-byte file, offset 90 allows
        // 10 stored bytes but not 11, and offset 100 is refused even for an empty entry.
        if (record.dataOffset >= length || length - record.dataOffset < record.storedSize) return false;
        if (!IsShortName(record.name)) return false;
        entries.push_back(record);
    }
    return true;
}

bool YumemiArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    return ExtractMaskedEntry(file_,
                              {entry.name, entry.dataOffset, entry.storedSize, entry.originalSize, entry.dataKey},
                              out, progress, user);
}

}  // namespace quillmere
