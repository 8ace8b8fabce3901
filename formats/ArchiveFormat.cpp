#include "formats/ArchiveFormat.h"

#include "codec/Lzss.h"
#include "codec/MemoryStream.h"

namespace quillmere {

bool OpenArchiveStream(std::ifstream& in, const char* path, std::uint64_t& length)
{
    in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) return false;
    const std::streamoff start = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(0, std::ios::beg);
    if (!in || start < 0 || end < start) return false;
    length = static_cast<std::uint64_t>(end - start);
    return true;
}

bool ExtractLzssEntry(std::ifstream& archive, const char* name, std::uint32_t dataOffset, std::ostream& out,
                      ProgressCallback progress, void* user)
{
    if (!ReportStart(progress, user, name)) return false;
    archive.clear();
    archive.seekg(dataOffset);
    if (archive.fail()) return false;
    LzssDecode(archive, out);
    if (archive.bad()) return ReportFailure(progress, user, text::kReadError);
    return ReportFinished(progress, user);
}

bool ReadScrambledLzss(std::istream& archive, std::int32_t size, const KeySet& keys, std::vector<std::uint8_t>& decoded)
{
    VectorOutputStream scrambled;
    if (!InterleavedXorDecrypt(archive, scrambled, size, keys)) return false;
    MemoryInputStream packed(scrambled.bytes());
    VectorOutputStream out;
    LzssDecode(packed, out);
    decoded = std::move(out.bytes());
    return true;
}

}  // namespace quillmere
