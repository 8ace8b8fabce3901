#pragma once

#include "codec/InterleavedXor.h"
#include "formats/ArchiveFormat.h"
#include "formats/KeyVerification.h"

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace quillmere {

// "THA1": a scrambled 16-byte header (signature included), a scrambled
// LZSS-compressed index at the end of the file, and every file scrambled with
// the key set its name's checksum picks; a file whose stored size differs
// from its original size is also LZSS-compressed.
//
// The games share the header and index keys but not the entry key table, and
// nothing in the header says which table an archive uses: Open decodes a few
// compressed entries to find the table that decodes them (see Keys()).
class KanakoArchive_Base : public ArchiveReader {
public:
    // Whether a file may be one of ours, from its first bytes (see FileHead).
    static bool Bid(const FileHead& head);
    using EntryRecord = StoredEntry;
    using EntryList = EntryListOf<EntryRecord>;

    static const KeySet kHeaderKeys;
    // The index's limit is its own stored size; this holds the fixed parts.
    static const KeySet kIndexKeys;
    // An entry key table: row NameKeyIndex(name) holds the entry's key set.
    using EntryKeyTable = std::array<KeySet, 8>;
    struct NamedKeyTable {
        const char* name;  // after the first game that uses it: "th12 table"
        EntryKeyTable rows;
    };
    // In the order they are tried; the first is the one every THA1 archive
    // of the first games uses, and the one kept when nothing can be verified.
    enum TableIndex : std::size_t { kTh095, kTh12, kTh13, kTh14, kTableCount };
    static const std::array<NamedKeyTable, kTableCount> kEntryKeyTables;
    // Each header value is stored plus its addend.
    static constexpr std::uint32_t kIndexLengthAddend = 123456789;
    static constexpr std::uint32_t kIndexStoredSizeAddend = 987654321;
    static constexpr std::uint32_t kCountAddend = 135792468;

    // The row of the entry key table for a name: the low 3 bits of its byte sum.
    static unsigned NameKeyIndex(const char* name);
    static unsigned NameKeyIndex(const std::string& name) { return NameKeyIndex(name.c_str()); }

    virtual ~KanakoArchive_Base() = default;

    // An entry is sound only when its stored bytes lie in the data area and
    // (compressed) decode to exactly its original size, the stream filling
    // them; anything else fails with "failed to decryption.".
    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

    // The entry key table in use and how Open chose it.
    const KeyReport& Keys() const { return keys_; }
    // Uses the given table from now on, as if the user had named it.
    void UseKeyTable(TableIndex table);
    // Whether the entry's bytes depend on a table nothing decided: another
    // table the content left open descrambles its stored bytes otherwise.
    bool KeyChoiceMatters(const EntryRecord& entry) const;

    // Why Open answered false or refused the archive (see Refusal()), after
    // the rule of the layout that failed.
    enum class Rejection {
        None,
        HeaderCut,      // the file ends inside the scrambled header
        Signature,      // not "THA1" once descrambled
        IndexPastEnd,   // the index's stored size is larger than the file
        IndexUnread,    // the scrambled index could not be read whole
        RecordTooLong,  // a record longer than any name allows
        IndexShort,     // fewer records than the count
        IndexLength,    // refused: the index decodes to another length than the header's
    };
    Rejection rejection() const { return RejectionAs<Rejection>(); }

protected:
    // Reads the index from input_, the file the archive opened or the stream it
    // was given (see PBGArchiveTemplate::Open).
    bool ReadIndex(EntryList& entries);

private:
    enum class Decoding { Sound, Wrong };
    // Descrambles and decodes one entry into out (at most its original size),
    // streaming all but the stretch its keys descramble. Wrong: the stored
    // bytes lie outside the data area or cannot all be read, or do not decode
    // to the original size, or the stream does not fill them.
    Decoding Decode(const EntryRecord& entry, const EntryKeyTable& table, std::ostream& out);
    void ChooseKeyTable(const EntryList& entries);

    const EntryKeyTable* table_ = &kEntryKeyTables[kTh095].rows;
    KeyReport keys_;
    std::array<bool, kTableCount> open_{};  // the tables no decoded entry ruled out
};

}  // namespace quillmere
