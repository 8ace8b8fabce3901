#pragma once

#include "codec/InterleavedXor.h"
#include "formats/ArchiveFormat.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

namespace quillmere {

// "THA1": a scrambled 16-byte header (signature included), a scrambled
// LZSS-compressed index at the end of the file, and every file scrambled with
// the key set its name's checksum picks; a file whose stored size differs
// from its original size is also LZSS-compressed.
class KanakoArchive_Base {
public:
    struct EntryRecord {
        std::uint32_t dataOffset = 0;
        std::uint32_t storedSize = 0;
        std::uint32_t originalSize = 0;
        std::string name;

        const char* Name() const { return name.c_str(); }
        std::uint32_t OriginalSize() const { return originalSize; }
        std::uint32_t CompressedSize() const { return storedSize; }
    };
    using EntryList = EntryListOf<EntryRecord>;

    static const KeySet kHeaderKeys;
    // The index's limit is its own stored size; this holds the fixed parts.
    static const KeySet kIndexKeys;
    static const std::array<KeySet, 8> kEntryKeys;  // row NameKeyIndex(name)
    // Each header value is stored plus its addend.
    static constexpr std::uint32_t kIndexLengthAddend = 123456789;
    static constexpr std::uint32_t kIndexStoredSizeAddend = 987654321;
    static constexpr std::uint32_t kCountAddend = 135792468;

    // The row of the entry key table for a name: the low 3 bits of its byte sum.
    static unsigned NameKeyIndex(const std::string& name);

    virtual ~KanakoArchive_Base() = default;

    bool Open(const char* path, EntryList& entries);
    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

private:
    std::ifstream file_;
};

}  // namespace quillmere
