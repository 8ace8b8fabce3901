#pragma once

#include "formats/ArchiveFormat.h"
#include "formats/HashedNames.h"

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace quillmere {

// No signature at the start: the entries from offset 0, then a table of
// 24-byte records (name hash, offset, size) and a 32-byte footer at the end.
// Every part is XORed with a stream seeded from its length and offset; names
// are stored only as hashes.
class YuumaArchive_Base : public ArchiveReader {
public:
    static constexpr std::size_t kFooterSize = 32;
    static constexpr std::size_t kRecordSize = 24;
    // The one entry stored as it is (payloader.exe).
    static constexpr std::uint32_t kPlainHash = 0x1F47C0C8;

    // The footer lies at the end, out of the head's reach: any file that can hold one bids.
    static bool Bid(const FileHead& head) { return head.length >= kFooterSize; }
    // FNV-1a of a name's UTF-8 bytes as given ('/' between folders, case kept),
    // each byte of 0x80 and above sign-extended, as the game does, or not.
    static std::uint32_t NameHash(const std::string& utf8, bool signExtend = true);

    struct EntryRecord {
        std::uint32_t hash = 0;
        std::uint64_t dataOffset = 0;
        std::uint32_t size = 0;
        std::string name;

        const char* Name() const { return name.c_str(); }
        std::uint32_t OriginalSize() const { return size; }
        std::uint32_t CompressedSize() const { return size; }
    };
    using EntryList = EntryListOf<EntryRecord>;

    virtual ~YuumaArchive_Base() = default;

    // The names to try before opening (kept by reference until Open is over).
    void UseNames(const NameOptions* options) { nameOptions_ = options; }
    NameReport Names() const { return nameReport_; }
    // The footer's first five fields, whose meaning is unknown (the game's
    // archives have a non-zero third); a repack keeps them.
    using FooterFields = std::array<std::uint32_t, 5>;
    const FooterFields& footerFields() const { return footerFields_; }

    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

    // Why Open answered false, after the rule of the layout that failed.
    enum class Rejection {
        None,
        FooterCut,       // the footer could not be read
        FooterSizes,     // its record and footer sizes are not 24 and 32
        CountPastFile,   // the table would begin before the file
        TableCut,        // the file ends inside the table
        EntryPastTable,  // an entry's bytes run into the table
        EntryTooLarge,   // an entry of 4 GiB or more
    };
    Rejection rejection() const { return RejectionAs<Rejection>(); }

protected:
    // Reads the index from input_, the file the archive opened or the stream it
    // was given (see PBGArchiveTemplate::Open), and names the entries.
    bool ReadIndex(EntryList& entries);

private:
    // Reads and decrypts up to `most` bytes of an entry from its start; empty on failure.
    std::vector<std::uint8_t> ReadEntry(const EntryRecord& entry, std::size_t most);
    void NameEntries(EntryList& entries);

    const NameOptions* nameOptions_ = nullptr;
    NameReport nameReport_;
    FooterFields footerFields_{};
};

}  // namespace quillmere
