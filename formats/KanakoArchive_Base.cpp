#include "formats/KanakoArchive_Base.h"

#include "codec/ByteCursor.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"

#include <algorithm>

namespace quillmere {

const KeySet KanakoArchive_Base::kHeaderKeys{0x1B, 0x37, 16, 16};
const KeySet KanakoArchive_Base::kIndexKeys{0x3E, 0x9B, 0x80, 0};

const std::array<KeySet, 8> KanakoArchive_Base::kEntryKeys = {{
    {0x1B, 0x37, 0x40, 0x2800},
    {0x51, 0xE9, 0x40, 0x3000},
    {0xC1, 0x51, 0x80, 0x3200},
    {0x03, 0x19, 0x400, 0x7800},
    {0xAB, 0xCD, 0x200, 0x2800},
    {0x12, 0x34, 0x80, 0x3200},
    {0x35, 0x97, 0x80, 0x2800},
    {0x99, 0x37, 0x400, 0x2000},
}};

namespace {

constexpr std::uint32_t kSignature = 0x31414854;  // "THA1"
constexpr std::int32_t kHeaderSize = 16;
// The smallest index record: one name group and three 32-bit fields.
constexpr std::size_t kMinRecordSize = 4 * 4;
constexpr std::size_t kCopyPiece = 4096;

// The name is stored in 4-byte groups: each adds its bytes before its first
// zero, and a group whose fourth byte is zero ends the name.
bool ReadNameGroups(ByteCursor& index, std::string& name)
{
    std::uint8_t group[4];
    do {
        if (!index.ReadBytes(group, 4)) return false;
        const auto* end = std::find(group, group + 4, 0);
        name.append(reinterpret_cast<const char*>(group), static_cast<std::size_t>(end - group));
    } while (group[3] != 0);
    return true;
}

}  // namespace

unsigned KanakoArchive_Base::NameKeyIndex(const std::string& name)
{
    unsigned sum = 0;
    for (char c : name) sum += static_cast<std::uint8_t>(c);
    return sum & 7;
}

bool KanakoArchive_Base::Open(const char* path, EntryList& entries)
{
    std::uint64_t length = 0;
    if (!OpenArchiveStream(file_, path, length)) return false;

    VectorOutputStream header;
    if (!InterleavedXorDecrypt(file_, header, kHeaderSize, kHeaderKeys)) return false;
    const std::uint8_t* h = header.bytes().data();
    if (LoadU32(h) != kSignature) return false;
    const std::uint32_t indexStoredSize = LoadU32(h + 8) - kIndexStoredSizeAddend;
    const std::uint32_t count = LoadU32(h + 12) - kCountAddend;
    if (indexStoredSize > length) return false;

    const std::uint32_t indexOffset = static_cast<std::uint32_t>(length) - indexStoredSize;
    file_.seekg(indexOffset);
    KeySet indexKeys = kIndexKeys;
    indexKeys.limit = static_cast<std::int32_t>(indexStoredSize);
    std::vector<std::uint8_t> decoded;
    if (!ReadScrambledLzss(file_, static_cast<std::int32_t>(indexStoredSize), indexKeys, decoded)) return false;

    ByteCursor index(decoded);
    // A count the index cannot hold would fail on its first missing record anyway.
    if (count > index.remaining() / kMinRecordSize) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        EntryRecord record;
        if (!ReadNameGroups(index, record.name) || !index.ReadU32(record.dataOffset) ||
            !index.ReadU32(record.originalSize) || !index.Skip(4))
            return false;
        entries.push_back(std::move(record));
    }

    ComputeStoredSizes(entries, indexOffset);
    return true;
}

bool KanakoArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    if (!ReportStart(progress, user, entry.Name())) return false;
    // An empty file has no data: writers leave its offset anywhere (at 0, on
    // the header), and decoding what lies there would only produce noise.
    if (entry.originalSize == 0) return ReportFinished(progress, user);
    file_.clear();
    file_.seekg(entry.dataOffset);
    // Descrambled in full before anything is written, so a shortfall leaves the output empty.
    VectorOutputStream stored;
    if (!InterleavedXorDecrypt(file_, stored, static_cast<std::int32_t>(entry.storedSize), kEntryKeys[NameKeyIndex(entry.name)]))
        return ReportFailure(progress, user, text::kDecryptionFailed);

    const std::vector<std::uint8_t>& bytes = stored.bytes();
    if (entry.storedSize == entry.originalSize) {
        for (std::size_t at = 0; at < bytes.size(); at += kCopyPiece)
            out.write(reinterpret_cast<const char*>(bytes.data() + at),
                      static_cast<std::streamsize>(std::min(kCopyPiece, bytes.size() - at)));
    } else {
        MemoryInputStream packed(bytes);
        LzssDecode(packed, out);
    }
    return ReportFinished(progress, user);
}

}  // namespace quillmere
