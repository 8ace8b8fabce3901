#pragma once

#include "formats/ArchiveFormat.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace quillmere {

// "PBG" and 0x1A: a count, 12-byte index records, every file one LZSS
// stream. Nothing is named: entries are called DATA0000, DATA0001, ...
class VivitArchive_Base : public ArchiveReader {
public:
    struct EntryRecord : StoredEntry {
        std::uint32_t spare = 0;  // kept from the index; nothing reads it
    };
    using EntryList = EntryListOf<EntryRecord>;

    virtual ~VivitArchive_Base() = default;

    bool Open(const char* path, EntryList& entries);
    // The same over a stream of the given length that the caller keeps open.
    bool Open(std::istream& in, std::uint64_t length, EntryList& entries);
    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

    // Why Open answered false, after the rule of the layout that failed.
    enum class Rejection {
        None,
        HeaderCut,      // the file ends inside the 12-byte header
        Signature,      // not "PBG" and 0x1A
        CountPastEnd,   // more records than the rest of the file holds
        IndexCut,       // the file ends inside a counted record
    };
    Rejection rejection() const { return RejectionAs<Rejection>(); }

private:
    bool ReadIndex(EntryList& entries);
};

}  // namespace quillmere
