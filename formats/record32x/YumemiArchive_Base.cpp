/*
 * Reads archives with a 16-byte header and an enciphered index, where each entry brings its own
 * data key. Bid does a cheap check of the header's numbers, and ReadIndex repeats the checks with
 * a reason for each failure. It then reads the records through IndexChain, which deciphers them in
 * sequence, and checks each one against the file length. Extract needs no key held by the archive,
 * because the record supplies it.
 */
#include "formats/record32x/YumemiArchive_Base.h"

#include "codec/ByteCursor.h"
#include "codec/InputFilters.h"

#include <cstring>

namespace quillmere {
namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kRecordSize = 32;

}  // namespace

// No signature: a header whose index of whole records fits in the file and holds the count.
bool YumemiArchive_Base::Bid(const FileHead& head)
{
    if (head.size < kHeaderSize) return false;
    const std::uint16_t indexSize = LoadU16(head.bytes);
    const std::uint16_t count = LoadU16(head.bytes + 4);
    // An index of 96 bytes can hold a count of 1 to 3. A count of 0 is turned down here, as
    // nothing else marks the file as one of these, though ReadIndex would accept it as an empty
    // archive.
    return indexSize <= head.length && indexSize % kRecordSize == 0 && count != 0 && count <= indexSize / kRecordSize;
}

bool YumemiArchive_Base::ReadIndex(EntryList& entries)
{
    std::istream& file = input_.stream();
    const std::uint64_t length = input_.length();
    std::uint8_t header[kHeaderSize];
    if (!file.read(reinterpret_cast<char*>(header), kHeaderSize)) return Reject(Rejection::HeaderCut);
    const std::uint16_t indexSize = LoadU16(header);
    const std::uint16_t count = LoadU16(header + 4);
    const std::uint8_t indexKey = header[6];
    if (indexSize > length) return Reject(Rejection::IndexPastEnd);
    if (indexSize % kRecordSize != 0) return Reject(Rejection::IndexSizeNotRecords);
    // The count may be smaller than the index has room for, since a closing record can follow the
    // counted ones.
    if (count > indexSize / kRecordSize) return Reject(Rejection::CountPastIndex);

    // The index size leaves out the header, so an index of 96 bytes puts the start of the data at
    // 112.
    data_ = {kHeaderSize + std::uint64_t{indexSize}, length};
    IndexChain index(file, indexKey, indexSize);
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint8_t r[kRecordSize];
        if (!index.read(reinterpret_cast<char*>(r), kRecordSize)) return Reject(Rejection::IndexCut);
        const std::uint16_t signature = LoadU16(r);
        // A zero signature ends the list early without an error, even when the count promises more
        // records.
        if (signature == 0) break;
        if (signature != kSignatureRunLength && signature != kSignatureStored) return Reject(Rejection::RecordSignature);

        EntryRecord record;
        record.dataKey = r[2];
        std::memcpy(record.name, r + 3, kShortNameField);
        record.storedSize = LoadU16(r + 16);
        record.originalSize = LoadU16(r + 18);
        record.dataOffset = LoadU32(r + 20);
        // Has to come before the size check, whose subtraction would wrap for an offset past the
        // end.
        if (record.dataOffset >= length) return Reject(Rejection::DataOffset);
        if (length - record.dataOffset < record.storedSize) return Reject(Rejection::DataSize);
        if (!IsShortName(record.name)) return Reject(Rejection::Name);
        entries.push_back(record);
    }
    RefuseOverlaps(entries);
    return true;
}

bool YumemiArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    return ExtractMaskedEntry(input_.stream(),
                              {entry.name, entry.dataOffset, entry.storedSize, entry.originalSize, entry.dataKey}, data_,
                              out, progress, user);
}

}  // namespace quillmere
