/*
 * Recognises an archive by its signature, reads its index and extracts entries. ReadIndex checks
 * the header, then decodes the compressed index straight into a parser whose callback builds an
 * entry from each record. Only then does it work out the stored sizes and set data_, which Extract
 * needs.
 */
#include "formats/pbg4/YuyukoArchive_Base.h"

#include "codec/ByteCursor.h"
#include "codec/Lzss.h"

namespace quillmere {
namespace {

constexpr std::uint32_t kSignature = 0x34474250;  // "PBG4"
constexpr std::size_t kHeaderSize = 16;
// A record is a name, its zero, and three 32-bit fields; names longer than
// any file system takes make the index malformed.
constexpr std::size_t kMaxRecordSize = (32 << 10) + 13;

}  // namespace

bool YuyukoArchive_Base::Bid(const FileHead& head)
{
    return head.size >= kHeaderSize && LoadU32(head.bytes) == kSignature;
}

bool YuyukoArchive_Base::ReadIndex(EntryList& entries)
{
    std::istream& file = input_.stream();
    const std::uint64_t length = input_.length();
    std::uint8_t header[kHeaderSize];
    if (!file.read(reinterpret_cast<char*>(header), kHeaderSize)) return Reject(Rejection::HeaderCut);
    if (LoadU32(header) != kSignature) return Reject(Rejection::Signature);
    const std::uint32_t count = LoadU32(header + 4);
    const std::uint32_t indexOffset = LoadU32(header + 8);
    const std::uint32_t indexSize = LoadU32(header + 12);  // the least the decoded index must hold
    if (indexOffset >= length) return Reject(Rejection::IndexOffset);

    IndexParser index(count, kMaxRecordSize, [&](ByteCursor& record) {
        const char* name = nullptr;
        std::size_t nameLength = 0;
        StoredEntry entry;
        // Nothing is stored until every field has been read, so an incomplete record leaves names_
        // and entries as they were.
        if (!record.ReadCString(name, nameLength) || !record.ReadU32(entry.dataOffset) ||
            !record.ReadU32(entry.originalSize) || !record.Skip(4))
            return IndexParser::Step::More;
        if (entry.dataOffset >= length) return RejectRecord(Rejection::DataOffset);
        entry.name = names_.Add(name, nameLength);
        entries.push_back(entry);
        return IndexParser::Step::Read;
    });
    file.seekg(indexOffset);
    std::ostream decoded(&index);
    LzssDecode(file, decoded);
    // Running into the end of the file does not set bad(), so a cut index goes on to the checks
    // below.
    if (file.bad()) return Reject(Rejection::ReadError);
    if (index.received() < indexSize) return Reject(Rejection::IndexSize);
    // Tested before Complete(), so an overlong record is reported as such and not as an index with
    // too few records.
    if (index.Malformed()) return Refuse(Rejection::RecordTooLong, kIndexMalformed);
    if (!index.Complete()) return Refuse(Rejection::IndexShort, kIndexShort);

    // The index follows the streams, so its offset is where the data ends.
    ComputeStoredSizes(entries, indexOffset);
    data_ = {kHeaderSize, indexOffset};
    RefuseOverlaps(entries);
    return true;
}

bool YuyukoArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    return ExtractLzssEntry(input_.stream(), NameOf(entry), entry, data_, out, progress, user);
}

}  // namespace quillmere
