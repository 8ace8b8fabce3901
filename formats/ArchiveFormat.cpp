#include "formats/ArchiveFormat.h"

#include "codec/Lzss.h"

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

}  // namespace quillmere
