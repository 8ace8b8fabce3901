#pragma once

#include "formats/ArchiveFormat.h"
#include "formats/IndexParser.h"

#include <cstdint>
#include <istream>
#include <ostream>

namespace quillmere {

// "PBG4": a plain 16-byte header, an LZSS-compressed index, every file one LZSS stream.
class YuyukoArchive_Base : public ArchiveReader {
public:
    // Whether a file may be one of ours, from its first bytes (see FileHead).
    static bool Bid(const FileHead& head);
    using EntryRecord = StoredEntry;
    using EntryList = EntryListOf<EntryRecord>;

    virtual ~YuyukoArchive_Base() = default;

    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

    // Why Open answered false, after the rule of the layout that failed; a
    // damaged index is also refused (see Refusal()).
    enum class Rejection {
        None,
        HeaderCut,      // the file ends inside the 16-byte header
        Signature,      // not "PBG4"
        IndexOffset,    // at or past the end of the file
        ReadError,      // the archive could not be read (not the end of the file)
        IndexSize,      // the index decodes to less than the header's index size
        DataOffset,     // a record's data offset at or past the end of the file
        RecordTooLong,  // a record longer than any name allows
        IndexShort,     // fewer records than the count
    };
    Rejection rejection() const { return RejectionAs<Rejection>(); }

protected:
    // Reads the index from input_, the file the archive opened or the stream it
    // was given (see PBGArchiveTemplate::Open).
    bool ReadIndex(EntryList& entries);
};

}  // namespace quillmere
