#pragma once

#include "codec/InterleavedXor.h"
#include "formats/pbgz/ContentChecks.h"
#include "formats/ArchiveFormat.h"
#include "formats/IndexParser.h"
#include "formats/KeyVerification.h"

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace quillmere {

// "PBGZ": a scrambled header, a scrambled LZSS-compressed index at the end,
// every file one LZSS stream that decodes to "edz", a type byte, and the file
// scrambled with the key set of that type.
//
// The games use three type key tables (th08's, th09's and the th08 trial's),
// and nothing in the header or index tells which. Decryption follows
// decompression, so sizes cannot tell either; Open looks at the content of a
// few files of the types whose keys differ (JPEG, WAVE, text) and decides
// when they agree, and failing that goes by the archive's file name as the
// games name it (see KeyTableDecided()).
class KaguyaArchive_Base : public ArchiveReader {
public:
    // Whether a file may be one of ours, from its first bytes (see FileHead).
    static bool Bid(const FileHead& head);
    using EntryRecord = StoredEntry;
    using EntryList = EntryListOf<EntryRecord>;

    // One row of a type key table: the type byte after "edz" and the key set it selects.
    struct TypeKey {
        std::uint8_t type;
        KeySet keys;
    };
    using TypeKeyTable = std::array<TypeKey, 8>;

    // Touhou Eiyashou archives (and the th09 trial's) use the first table,
    // th09's the second, the th08 trial's the third; they differ only in the
    // block lengths and limits of some rows. The trial's is th08's with
    // larger limits, so the two read alike every file short enough.
    static const TypeKeyTable kEiyashouTable;
    static const TypeKeyTable kAlternativeTable;
    static const TypeKeyTable kTrialTable;
    // The tables in the order they are weighed, and numbered everywhere.
    enum Table : std::size_t { kEiyashou, kAlternative, kTrial, kTableCount };
    static const TypeKeyTable& KeyTable(std::size_t table);
    static const KeySet kHeaderKeys;  // the 12 bytes after the signature
    static const KeySet kIndexKeys;
    // Each header value is stored plus its addend.
    static constexpr std::uint32_t kCountAddend = 123456;
    static constexpr std::uint32_t kIndexOffsetAddend = 345678;
    static constexpr std::uint32_t kIndexLengthAddend = 567891;

    static constexpr const char* kEiyashouName = "Touhou Eiyashou table";
    static constexpr const char* kAlternativeName = "alternative table";
    static constexpr const char* kTrialName = "th08 trial table";
    static constexpr std::size_t kEntryHeaderSize = 4;  // "edz" and the type byte

    // The row of a table for a type byte, or null.
    static const TypeKey* FindRow(const TypeKeyTable& table, std::uint8_t type);

    virtual ~KaguyaArchive_Base() = default;

    // Streams the entry: only the stretch its key set descrambles is held in
    // memory. It is sound only when its stored bytes lie in the data area and
    // decode to exactly the entry header and the original size.
    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);
    // Puts a table in use (a Table; a new reader starts with the Touhou Eiyashou table).
    void SelectKeyTable(std::size_t table) { table_ = &KeyTable(table); }

    // Whether Open found the table from content or the file name; if so it is already selected.
    bool KeyTableDecided() const
    {
        return keys_.basis == KeyReport::Basis::Verified || keys_.basis == KeyReport::Basis::Named;
    }
    // Whether the Touhou Eiyashou question can settle what Open left
    // undecided: content ruled out neither of the two tables it names.
    bool KeyQuestionDecides() const
    {
        return !KeyTableDecided() && (open_ & (1u << kEiyashou)) && (open_ & (1u << kAlternative));
    }
    // Selects a table (a Table) for a reason other than content: the user's answer or their explicit choice.
    void ChooseKeyTable(std::size_t table, KeyReport::Basis basis);
    // The table in use and how it was chosen.
    const KeyReport& Keys() const { return keys_; }
    // Whether the entry's bytes depend on a table nothing decided: another
    // table the content left open descrambles it otherwise. Reads the type
    // byte at the head of its stream; an entry whose head is damaged fails
    // to extract whatever the table, and is not counted.
    bool KeyChoiceMatters(const EntryRecord& entry);

    // Why Open answered false or refused the archive (see Refusal()), after
    // the rule of the layout that failed.
    enum class Rejection {
        None,
        HeaderCut,       // the file ends inside the signature or the scrambled header
        Signature,       // not "PBGZ"
        IndexOffset,     // at or past the end of the file
        IndexUnread,     // the scrambled index could not be read whole
        DataOffset,      // a record's data offset at or past the end of the file
        RecordTooLong,   // a record longer than any name allows
        IndexShort,      // fewer records than the count
        IndexLength,     // refused: the index decodes to another length than the header's
    };
    Rejection rejection() const { return RejectionAs<Rejection>(); }

    // A set of tables, bit t for table t in the order they are weighed
    // (the Touhou Eiyashou table first, the one kept when nothing decides).
    using TableSet = unsigned;

protected:
    // Reads the index from input_, the file the archive opened or the stream it
    // was given (see PBGArchiveTemplate::Open).
    bool ReadIndex(EntryList& entries);
    // Called before the file is opened: its name (never its folders) may decide the key table.
    void NoteFileName(const char* path);

private:
    // The "edz" header's type byte of an entry, or -1 when its stream does not start with one.
    int PeekType(const EntryRecord& entry);
    // The tables the content of entry does not rule out, as the check says:
    // a table is ruled out where it makes the entry look garbled and another
    // makes it look genuine; empty when none is ruled out.
    using ContentCheck = ContentLook (*)(const std::vector<std::uint8_t>& file, std::size_t from, std::size_t to);
    // Only the entry's head is decoded, as far as the tables' descrambling of
    // it reaches (the check sees that head), and only when the tables differ
    // on it; the bytes decoded are paid from budget.
    TableSet ContentVote(const EntryRecord& entry, ContentCheck check, std::uint64_t& budget);
    void DecideKeyTable(const EntryList& entries);
    // The table the archive's file name gives, as the games name their archives; kTableCount for none.
    std::size_t NamedTable() const;
    void UseTable(std::size_t table);
    // The tables to name to the user, the one used first: those content left
    // open, and the trial's when it is in doubt and some entry reads otherwise under it.
    std::vector<std::size_t> Advised(const EntryList& entries, bool trialInDoubt, std::size_t used);
    // Whether tables used and other descramble entry differently.
    bool ReadsOtherwise(const EntryRecord& entry, std::size_t used, std::size_t other);

    const TypeKeyTable* table_ = &kEiyashouTable;
    KeyReport keys_;
    TableSet open_ = 0;     // the tables nothing ruled out, while none is decided
    std::string fileName_;  // the archive's file name, lower case; empty when opened from a stream
};

}  // namespace quillmere
