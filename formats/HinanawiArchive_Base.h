#pragma once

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

    bool Open(const char* path, EntryList& entries);
    // The same over a stream of the given length that the caller keeps open.
    bool Open(std::istream& in, std::uint64_t length, EntryList& entries);
    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

    // The index variant Open found: the MT layer alone (A) or with the stepped XOR (B).
    const KeyReport& Keys() const { return keys_; }

private:
    bool ReadIndex(EntryList& entries);

    KeyReport keys_;
};

}  // namespace quillmere
