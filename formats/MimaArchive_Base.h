#pragma once

#include "formats/ArchiveFormat.h"
#include "formats/RecordIndex.h"

#include <cstdint>
#include <fstream>
#include <ostream>

namespace quillmere {

// No header: the file starts with a table of 32-byte records with complemented
// 8.3 names, ended by a zero signature. Entry data are masked with one key
// byte and run-length coded when the two sizes differ.
class MimaArchive_Base {
public:
    struct EntryRecord {
        std::uint32_t dataOffset = 0;
        std::uint32_t storedSize = 0;
        std::uint32_t originalSize = 0;
        std::uint8_t spare = 0;
        char name[kShortNameField] = {};

        const char* Name() const { return name; }
        std::uint32_t OriginalSize() const { return originalSize; }
        std::uint32_t CompressedSize() const { return storedSize; }
    };
    using EntryList = EntryListOf<EntryRecord>;

    virtual ~MimaArchive_Base() = default;

    bool Open(const char* path, EntryList& entries);
    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

private:
    std::ifstream file_;
};

}  // namespace quillmere
