#include "formats/pbg3/FrandreArchive_Base.h"

#include "codec/BitReader.h"

namespace quillmere {
namespace {

constexpr std::uint32_t kSignature = 0x50424733;  // "PBG3" read as 32 bits, most significant first
constexpr unsigned kMaxNameLength = 256;
// The smallest index record: five packed integers of 10 bits and an empty name.
constexpr std::uint64_t kMinRecordBits = 5 * 10 + 8;

// A 2-bit width code w, then 8 * (w + 1) value bits.
std::uint32_t ReadPackedInteger(BitReader& bits)
{
    const unsigned width = bits.ReadBits(2);
    return bits.ReadBits(8 * (width + 1));
}

// Characters up to and including the first zero, at most 256 of them; the
// name is what comes before the zero (all 256 when there is none).
std::size_t ReadPackedName(BitReader& bits, char (&name)[kMaxNameLength])
{
    for (unsigned i = 0; i < kMaxNameLength; ++i) {
        name[i] = static_cast<char>(bits.ReadBits(8));
        if (name[i] == '\0') return i;
    }
    return kMaxNameLength;
}

}  // namespace

// The signature, read as the header's bit reader reads it.
bool FrandreArchive_Base::Bid(const FileHead& head)
{
    if (head.size < 4) return false;
    const std::uint8_t* b = head.bytes;
    return (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3]) == kSignature;
}

bool FrandreArchive_Base::ReadIndex(EntryList& entries)
{
    std::istream& file = input_.stream();
    const std::uint64_t length = input_.length();
    std::uint64_t headerSize = 0;
    std::uint32_t count = 0, indexOffset = 0;
    {
        BitReader header(file);
        if (header.ReadBits(32) != kSignature) return Reject(Rejection::Signature);
        count = ReadPackedInteger(header);
        indexOffset = ReadPackedInteger(header);
        // The reader fetches a byte only when its first bit is wanted: where it
        // stands is the header's end. A header cut short leaves it nowhere.
        const std::streamoff end = file.tellg();
        if (end < 0) return Reject(Rejection::HeaderCut);
        headerSize = static_cast<std::uint64_t>(end);
    }
    if (indexOffset >= length) return Reject(Rejection::IndexOffset);
    if (count == 0) return Reject(Rejection::NoEntries);
    // Records past the end of the file read as zeros. A count with records
    // that would start beyond the end of the file is not an archive.
    if (count > ((length - indexOffset) * 8 + kMinRecordBits - 1) / kMinRecordBits) return Reject(Rejection::CountPastEnd);

    file.clear();
    file.seekg(indexOffset);
    BitReader index(file);
    entries.clear();
    char name[kMaxNameLength];
    for (std::uint32_t i = 0; i < count; ++i) {
        EntryRecord record;
        ReadPackedInteger(index);
        ReadPackedInteger(index);
        record.value3 = ReadPackedInteger(index);
        record.dataOffset = ReadPackedInteger(index);
        record.originalSize = ReadPackedInteger(index);
        record.name = names_.Add(name, ReadPackedName(index, name));
        entries.push_back(record);
    }

    // Records past the end of the file read as zeros: empty names, empty
    // entries. A cut or damaged archive must not pass for a sound one.
    if (file.eof()) Refuse(Rejection::IndexPastEnd, "the index runs past the end of the file: the archive is damaged");
    ComputeStoredSizes(entries, indexOffset);
    data_ = {headerSize, indexOffset};
    RefuseOverlaps(entries);
    return true;
}

bool FrandreArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    return ExtractLzssEntry(input_.stream(), NameOf(entry), entry, data_, out, progress, user);
}

}  // namespace quillmere
