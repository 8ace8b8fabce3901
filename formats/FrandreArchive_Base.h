#pragma once

#include "formats/ArchiveFormat.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace quillmere {

// "PBG3": a bit-packed header and index, every file one LZSS stream.
class FrandreArchive_Base : public ArchiveReader {
public:
    struct EntryRecord : StoredEntry {
        std::uint32_t value3 = 0;  // kept from the index; nothing reads it
    };
    using EntryList = EntryListOf<EntryRecord>;

    virtual ~FrandreArchive_Base() = default;

    bool Open(const char* path, EntryList& entries);
    // The same over a stream of the given length that the caller keeps open.
    bool Open(std::istream& in, std::uint64_t length, EntryList& entries);
    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

private:
    bool ReadIndex(EntryList& entries);
};

}  // namespace quillmere
