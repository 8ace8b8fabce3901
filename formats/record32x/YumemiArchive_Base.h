#pragma once

#include "formats/ArchiveFormat.h"
#include "formats/RecordIndex.h"

#include <cstdint>
#include <istream>
#include <ostream>

namespace quillmere {

// A 16-byte header, then an index of 32-byte records enciphered as one stream
// with a running key. Each entry has an 8.3 name, 16-bit sizes and its own
// data key; data are run-length coded when the two sizes differ.
class YumemiArchive_Base : public ArchiveReader {
public:
    // Whether a file may be one of ours, from its first bytes (see FileHead).
    static bool Bid(const FileHead& head);
    struct EntryRecord {
        std::uint32_t dataOffset = 0;
        std::uint16_t storedSize = 0;
        std::uint16_t originalSize = 0;
        std::uint8_t dataKey = 0;
        char name[kShortNameField] = {};

        const char* Name() const { return name; }
        std::uint32_t OriginalSize() const { return originalSize; }
        std::uint32_t CompressedSize() const { return storedSize; }
    };
    using EntryList = EntryListOf<EntryRecord>;

    virtual ~YumemiArchive_Base() = default;

    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

    // Why Open answered false, after the rule of the layout that failed.
    enum class Rejection {
        None,
        HeaderCut,            // the file ends inside the 16-byte header
        IndexPastEnd,         // the index size is larger than the file
        IndexSizeNotRecords,  // not a multiple of 32
        CountPastIndex,       // more records than the index size holds
        IndexCut,             // the file ends inside a counted record
        RecordSignature,      // neither stored nor run-length
        DataOffset,           // at or past the end of the file
        DataSize,             // the stored bytes run past the end of the file
        Name,                 // not an 8.3 name
    };
    Rejection rejection() const { return RejectionAs<Rejection>(); }

protected:
    // Reads the index from input_, the file the archive opened or the stream it
    // was given (see PBGArchiveTemplate::Open).
    bool ReadIndex(EntryList& entries);
};

}  // namespace quillmere
