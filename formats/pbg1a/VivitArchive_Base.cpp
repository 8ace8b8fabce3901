#include "formats/pbg1a/VivitArchive_Base.h"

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
    char name[16];
    std::snprintf(name, sizeof name, "DATA%04lu", static_cast<unsigned long>(position));
    return name;
}

}  // namespace

bool VivitArchive_Base::Bid(const FileHead& head) { return head.size >= 4 && LoadU32(head.bytes) == kSignature; }

bool VivitArchive_Base::ReadIndex(EntryList& entries)
{
    std::istream& file = input_.stream();
    const std::uint64_t length = input_.length();
    std::uint8_t field[4] = {};
    if (!file.read(reinterpret_cast<char*>(field), 4)) return Reject(Rejection::HeaderCut);
    if (LoadU32(field) != kSignature) return Reject(Rejection::Signature);
    // A failed seek fails the read.
    file.seekg(kCountOffset);
    if (!file.read(reinterpret_cast<char*>(field), 4)) return Reject(Rejection::HeaderCut);
    const std::uint32_t count = LoadU32(field);
    // Records past the end of the file would fail on the first missing one,
    // but only after the list had taken a record for every one before it.
    if (count > (length - kIndexOffset) / kRecordSize) return Reject(Rejection::CountPastEnd);

    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t record[kRecordSize];
        if (!file.read(reinterpret_cast<char*>(record), kRecordSize)) return Reject(Rejection::IndexCut);
        EntryRecord entry;
        entry.originalSize = LoadU32(record);
        entry.dataOffset = LoadU32(record + 4);
        entry.spare = LoadU32(record + 8);
        entry.name = names_.Add(EntryName(i));
        entries.push_back(entry);
    }

    ComputeStoredSizes(entries, static_cast<std::uint32_t>(length));
    data_ = {kIndexOffset + std::uint64_t{kRecordSize} * count, length};
    RefuseOverlaps(entries);
    return true;
}

bool VivitArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    return ExtractLzssEntry(input_.stream(), NameOf(entry), entry, data_, out, progress, user);
}

}  // namespace quillmere
