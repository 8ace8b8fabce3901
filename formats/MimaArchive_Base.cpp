/*
 * Reads the record table at the start of the archive one record at a time, checking each against
 * the file's length before listing it. Extract then relies on the offsets and sizes collected
 * there and on the stream Open left in file_, so Open has to succeed first.
 */
#include "formats/MimaArchive_Base.h"

#include "codec/ByteCursor.h"

#include <cstring>

namespace quillmere {
namespace {

constexpr std::size_t kRecordSize = 32;
constexpr std::uint32_t kMaxRecords = 65535;
constexpr std::uint8_t kDataKey = 0x12;

// Names are stored complemented up to the first stored zero byte, which stays
// a terminator together with everything after it.
void DecodeName(const std::uint8_t* field, char* name)
{
    // A stored 0xBE becomes 0x41, 'A'. Complementing the stored zero as well would give 0xFF and
    // lose the terminator.
    unsigned i = 0;
    for (; i < kShortNameField && field[i] != 0; ++i) name[i] = static_cast<char>(~field[i]);
    for (; i < kShortNameField; ++i) name[i] = '\0';
}

}  // namespace

bool MimaArchive_Base::Open(const char* path, EntryList& entries)
{
    std::uint64_t length = 0;
    if (!OpenArchiveStream(file_, path, length)) return false;

    for (std::uint32_t i = 0; i < kMaxRecords; ++i) {
        std::uint8_t r[kRecordSize];
        if (!file_.read(reinterpret_cast<char*>(r), kRecordSize)) return false;
        const std::uint16_t signature = LoadU16(r);
        // Only the signature has to be zero, but the ending record must still be a full 32 bytes
        // or the read above fails.
        if (signature == 0) return true;

        EntryRecord record;
        record.spare = r[2];
        DecodeName(r + 3, record.name);
        record.storedSize = LoadU32(r + 16);
        record.originalSize = LoadU32(r + 20);
        record.dataOffset = LoadU32(r + 24);

        if (signature != kSignatureRunLength && signature != kSignatureStored) return false;
        // Testing the offset first keeps the subtraction from wrapping, and no sum can overflow.
        // With length 1000 and offset 900, up to 100 stored bytes pass.
        if (record.dataOffset >= length || length - record.dataOffset < record.storedSize) return false;
        if (!IsShortName(record.name)) return false;
        entries.push_back(record);
    }
    return true;
}

bool MimaArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    return ExtractMaskedEntry(file_,
                              {entry.name, entry.dataOffset, entry.storedSize, entry.originalSize, kDataKey},
                              out, progress, user);
}

}  // namespace quillmere
