#pragma once

#include "formats/ArchiveFormat.h"

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

namespace quillmere {

// "PBG" and 0x1A: a count, 12-byte index records, every file one LZSS
// stream. Nothing is named: entries are called DATA0000, DATA0001, ...
class VivitArchive_Base {
public:
    struct EntryRecord {
        std::uint32_t originalSize = 0;
        std::uint32_t storedSize = 0;
        std::uint32_t dataOffset = 0;
        std::uint32_t spare = 0;  // kept from the index; nothing reads it
        std::string name;

        const char* Name() const { return name.c_str(); }
        std::uint32_t OriginalSize() const { return originalSize; }
        std::uint32_t CompressedSize() const { return storedSize; }
    };
    using EntryList = EntryListOf<EntryRecord>;

    virtual ~VivitArchive_Base() = default;

    bool Open(const char* path, EntryList& entries);
    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

private:
    std::ifstream file_;
};

}  // namespace quillmere
