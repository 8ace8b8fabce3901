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
    // Whether a file may be one of ours, from its first bytes (see FileHead).
    static bool Bid(const FileHead& head);
    struct EntryRecord : StoredEntry {
        std::uint32_t value3 = 0;  // kept from the index; nothing reads it
    };
    using EntryList = EntryListOf<EntryRecord>;

    virtual ~FrandreArchive_Base() = default;

    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

    // Why Open answered false or refused the archive (see Refusal()), after
    // the rule of the layout that failed.
    enum class Rejection {
        None,
        Signature,     // not "PBG3" (a file too short for it reads as zeros)
        HeaderCut,     // the file ends inside the packed count or index offset
        IndexOffset,   // at or past the end of the file
        NoEntries,     // a count of 0
        CountPastEnd,  // more records than the rest of the file could start
        IndexPastEnd,  // refused: records run past the end of the file
    };
    Rejection rejection() const { return RejectionAs<Rejection>(); }

protected:
    // Reads the index from input_, the file the archive opened or the stream it
    // was given (see PBGArchiveTemplate::Open).
    bool ReadIndex(EntryList& entries);
};

}  // namespace quillmere
