/*
 * Reads an archive whose LZSS-compressed index is located by a plain header. Open decodes the
 * whole index into memory, walks its variable-length records and then has the stored sizes worked
 * out. Extract decodes an entry's LZSS stream from the file that Open left in file_.
 */
#include "formats/YuyukoArchive_Base.h"

#include "codec/ByteCursor.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"

namespace quillmere {
namespace {

constexpr std::uint32_t kSignature = 0x34474250;  // "PBG4"
constexpr std::size_t kHeaderSize = 16;

}  // namespace

bool YuyukoArchive_Base::Open(const char* path, EntryList& entries)
{
    std::uint64_t length = 0;
    if (!OpenArchiveStream(file_, path, length)) return false;

    std::uint8_t header[kHeaderSize];
    if (!file_.read(reinterpret_cast<char*>(header), kHeaderSize)) return false;
    if (LoadU32(header) != kSignature) return false;
    const std::uint32_t count = LoadU32(header + 4);
    const std::uint32_t indexOffset = LoadU32(header + 8);
    const std::uint32_t indexSize = LoadU32(header + 12);  // the least the decoded index must hold
    if (indexOffset >= length) return false;

    file_.seekg(indexOffset);
    VectorOutputStream decoded;
    LzssDecode(file_, decoded);
    // Only bad() is tested, so reaching the end of the file while decoding is no error by itself;
    // the decoded size decides. Extra decoded bytes are accepted.
    if (file_.bad() || decoded.bytes().size() < indexSize) return false;

    ByteCursor index(decoded.bytes());
    for (std::uint32_t i = 0; i < count; ++i) {
        EntryRecord record;
        // The fields must be read in this order, since the name's length varies and decides where
        // the numbers start.
        if (!index.ReadCString(record.name) || !index.ReadU32(record.dataOffset) || !index.ReadU32(record.originalSize))
            return false;
        if (record.dataOffset >= length) return false;
        if (!index.Skip(4)) return false;
        entries.push_back(std::move(record));
    }

    // The index offset serves as the end of the data when stored sizes are derived, because the
    // records hold none.
    ComputeStoredSizes(entries, indexOffset);
    return true;
}

bool YuyukoArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    return ExtractLzssEntry(file_, entry.Name(), entry.dataOffset, out, progress, user);
}

}  // namespace quillmere
