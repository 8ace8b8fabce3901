/*
 * Reads an archive whose plain index follows a 12-byte header, and extracts entries as LZSS
 * streams. Open checks the signature and count, turns each record into an entry named by its
 * position, then has the stored sizes worked out. Extract reads from the stream that Open left in
 * file_, so Open must have succeeded first.
 */
#include "formats/VivitArchive_Base.h"

#include "codec/ByteCursor.h"

#include <cstdio>

namespace quillmere {
namespace {

constexpr std::uint32_t kSignature = 0x1A474250;  // "PBG" and 0x1A
constexpr std::uint32_t kCountOffset = 8;
constexpr std::uint64_t kIndexOffset = 12;
constexpr std::size_t kRecordSize = 12;

// "DATA" and the index position, at least four digits.
std::string EntryName(std::uint32_t position)
{
    // The largest position has ten digits, so the text and its terminator take at most 15 bytes.
    char name[16];
    std::snprintf(name, sizeof name, "DATA%04lu", static_cast<unsigned long>(position));
    return name;
}

}  // namespace

bool VivitArchive_Base::Open(const char* path, EntryList& entries)
{
    std::uint64_t length = 0;
    if (!OpenArchiveStream(file_, path, length)) return false;

    std::uint8_t field[4];
    if (!file_.read(reinterpret_cast<char*>(field), 4) || LoadU32(field) != kSignature) return false;
    file_.seekg(kCountOffset);
    if (file_.fail()) return false;
    // Once this read succeeds the file has at least 12 bytes, so the subtraction below cannot
    // wrap. A 36-byte file leaves 24 bytes, room for two records.
    if (!file_.read(reinterpret_cast<char*>(field), 4)) return false;
    const std::uint32_t count = LoadU32(field);
    // A count whose records run past the end of the file would fail on the first missing one anyway.
    if (count > (length - kIndexOffset) / kRecordSize) return false;

    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t record[kRecordSize];
        if (!file_.read(reinterpret_cast<char*>(record), kRecordSize)) return false;
        EntryRecord entry;
        entry.originalSize = LoadU32(record);
        entry.dataOffset = LoadU32(record + 4);
        entry.spare = LoadU32(record + 8);
        entry.name = EntryName(i);
        entries.push_back(std::move(entry));
    }

    // The records hold no stored size, so this needs the complete list and the file length.
    ComputeStoredSizes(entries, static_cast<std::uint32_t>(length));
    return true;
}

bool VivitArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    return ExtractLzssEntry(file_, entry.Name(), entry.dataOffset, out, progress, user);
}

}  // namespace quillmere
