#pragma once

#include "codec/SteppedXor.h"
#include "formats/ArchiveFormat.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace quillmere {

// No signature: a 16-bit count, then an index of 108-byte records under a
// stepped XOR, then the entries stored as they are.
class SuicaArchive_Base : public ArchiveReader {
public:
    // Whether a file may be one of ours, from its first bytes (see FileHead).
    static bool Bid(const FileHead& head);
    // The stepped XOR over the whole index.
    static constexpr SteppedXorKey kIndexKey = {0x64, 0x64, 0x4D};

    struct EntryRecord {
        std::uint32_t dataOffset = 0;
        std::uint32_t size = 0;
        std::string name;

        const char* Name() const { return name.c_str(); }
        std::uint32_t OriginalSize() const { return size; }
        std::uint32_t CompressedSize() const { return size; }
    };
    using EntryList = EntryListOf<EntryRecord>;

    virtual ~SuicaArchive_Base() = default;

    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

    // Why Open answered false, after the rule of the layout that failed.
    enum class Rejection {
        None,
        CountCut,           // the file ends inside the 2-byte count
        IndexPastEnd,       // the records run past the end of the file
        OutOfMemory,        // no buffer for the index
        IndexCut,           // the file ends inside the index
        DataOffsetInIndex,  // data in the count or the index (an empty entry at 0 aside)
        DataOffsetPastEnd,  // past the end of the file
        DataSizePastEnd,    // the data run past the end of the file
    };
    Rejection rejection() const { return RejectionAs<Rejection>(); }

protected:
    // Reads the index from input_, the file the archive opened or the stream it
    // was given (see PBGArchiveTemplate::Open).
    bool ReadIndex(EntryList& entries);
};

}  // namespace quillmere
