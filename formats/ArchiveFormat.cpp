#include "formats/ArchiveFormat.h"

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

}  // namespace quillmere
