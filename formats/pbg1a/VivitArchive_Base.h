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
    // Whether a file may be one of ours, from its first bytes (see FileHead).
    static bool Bid(const FileHead& head);
    struct EntryRecord : StoredEntry {
        std::uint32_t spare = 0;  // kept from the index; nothing reads it
    };
    using EntryList = EntryListOf<EntryRecord>;

    virtual ~VivitArchive_Base() = default;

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

protected:
    // Reads the index from input_, the file the archive opened or the stream it
    // was given (see PBGArchiveTemplate::Open).
    bool ReadIndex(EntryList& entries);
};

}  // namespace quillmere
