#include "formats/FrandreArchive_Base.h"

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

// Characters up to and including the first zero, at most 256 of them.
std::string ReadPackedName(BitReader& bits)
{
    std::string name;
    for (unsigned i = 0; i < kMaxNameLength; ++i) {
        const char c = static_cast<char>(bits.ReadBits(8));
        if (c == '\0') break;
        name.push_back(c);
    }
    return name;
}

}  // namespace

bool FrandreArchive_Base::Open(const char* path, EntryList& entries)
{
    std::uint64_t length = 0;
    if (!OpenArchiveStream(file_, path, length)) return false;

    BitReader header(file_);
    if (header.ReadBits(32) != kSignature) return false;
    const std::uint32_t count = ReadPackedInteger(header);
    const std::uint32_t indexOffset = ReadPackedInteger(header);
    if (indexOffset >= length || count == 0) return false;
    // Records past the end of the file read as zeros. A count with records
    // that would start beyond the end of the file is not an archive.
    if (count > ((length - indexOffset) * 8 + kMinRecordBits - 1) / kMinRecordBits) return false;

    file_.clear();
    file_.seekg(indexOffset);
    BitReader index(file_);
    entries.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        EntryRecord record;
        ReadPackedInteger(index);
        ReadPackedInteger(index);
        record.value3 = ReadPackedInteger(index);
        record.dataOffset = ReadPackedInteger(index);
        record.originalSize = ReadPackedInteger(index);
        record.name = ReadPackedName(index);
        entries.push_back(std::move(record));
    }

    ComputeStoredSizes(entries, indexOffset);
    return true;
}

bool FrandreArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    return ExtractLzssEntry(file_, entry.Name(), entry.dataOffset, out, progress, user);
}

}  // namespace quillmere
