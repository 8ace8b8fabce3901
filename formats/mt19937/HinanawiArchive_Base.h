#pragma once

#include "codec/SteppedXor.h"
#include "formats/ArchiveFormat.h"
#include "formats/KeyVerification.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace quillmere {

// No signature: a count and an index length, then an index of variable-length
// records encrypted with an MT19937 key stream (optionally under a stepped
// XOR too), then the entries, each XORed with a key byte taken from its offset.
class HinanawiArchive_Base : public ArchiveReader {
public:
    // Whether a file may be one of ours, from its first bytes (see FileHead).
    static bool Bid(const FileHead& head);
    struct EntryRecord {
        std::uint32_t dataOffset = 0;
        std::uint32_t size = 0;
        std::string name;

        const char* Name() const { return name.c_str(); }  // up to a zero byte inside the name, if any
        std::uint32_t OriginalSize() const { return size; }
        std::uint32_t CompressedSize() const { return size; }
    };
    using EntryList = EntryListOf<EntryRecord>;

    virtual ~HinanawiArchive_Base() = default;

    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

    // The index's key stream is seeded with its length plus kSeedAddend;
    // variant B adds the stepped XOR; an entry's key byte is half its data
    // offset with the bits of kEntryKeyMask set.
    static constexpr std::uint32_t kSeedAddend = 6;
    static constexpr SteppedXorKey kVariantBKey = {0xC5, 0x83, 0x53};
    static constexpr std::uint8_t kEntryKeyMask = 0x23;
    // How Keys() names the two index variants.
    static constexpr const char* kVariantAName = "variant A (MT layer alone)";
    static constexpr const char* kVariantBName = "variant B (MT layer plus stepped XOR)";
    // The index variant Open found: the MT layer alone (A) or with the stepped XOR (B).
    const KeyReport& Keys() const { return keys_; }

    // Why Open answered false, after the rule of the layout that failed. An
    // index that reads as neither variant is told by its variant-A reading.
    enum class Rejection {
        None,
        HeaderCut,          // the file ends inside the 6-byte header
        NoEntries,          // a count of 0
        IndexEmpty,         // an index length of 0
        IndexPastEnd,       // the index runs past the end of the file
        OutOfMemory,        // no buffer for the index
        IndexCut,           // the file ends inside the index
        RecordCut,          // a record's fixed part runs past the index
        NameCut,            // a record's name runs past the index
        DataOffsetInIndex,  // data in the header or the index (an empty entry at 0 aside)
        DataOffsetPastEnd,  // past the end of the file
        DataSizePastEnd,    // the data run past the end of the file
        NameEmpty,          // a name of length 0
    };
    Rejection rejection() const { return RejectionAs<Rejection>(); }

protected:
    // Reads the index from input_, the file the archive opened or the stream it
    // was given (see PBGArchiveTemplate::Open).
    bool ReadIndex(EntryList& entries);

private:
    // Reads count records back to back from the start of the decrypted
    // index, of which `held` bytes are at hand (all that count records can take).
    bool ParseIndex(const std::uint8_t* index, std::uint32_t held, std::uint32_t indexLength, std::uint16_t count,
                    EntryList& entries);

    KeyReport keys_;
};

}  // namespace quillmere
