#pragma once

#include "formats/ArchiveFormat.h"

#include <cstdint>
#include <istream>
#include <ostream>

namespace quillmere {

// "PBG4": a plain 16-byte header, an LZSS-compressed index, every file one LZSS stream.
class YuyukoArchive_Base : public ArchiveReader {
public:
    using EntryRecord = StoredEntry;
    using EntryList = EntryListOf<EntryRecord>;

    virtual ~YuyukoArchive_Base() = default;

    bool Open(const char* path, EntryList& entries);
    // The same over a stream of the given length that the caller keeps open.
    bool Open(std::istream& in, std::uint64_t length, EntryList& entries);
    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

private:
    bool ReadIndex(EntryList& entries);
};

}  // namespace quillmere
