#pragma once

#include "formats/ArchiveFormat.h"

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

namespace quillmere {

// "PBG4": a plain 16-byte header, an LZSS-compressed index, every file one LZSS stream.
class YuyukoArchive_Base {
public:
    struct EntryRecord {
        std::uint32_t dataOffset = 0;
        std::uint32_t storedSize = 0;
        std::uint32_t originalSize = 0;
        std::string name;

        const char* Name() const { return name.c_str(); }
        std::uint32_t OriginalSize() const { return originalSize; }
        std::uint32_t CompressedSize() const { return storedSize; }
    };
    using EntryList = EntryListOf<EntryRecord>;

    virtual ~YuyukoArchive_Base() = default;

    bool Open(const char* path, EntryList& entries);
    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

private:
    std::ifstream file_;
};

}  // namespace quillmere
