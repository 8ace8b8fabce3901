#pragma once

#include "formats/ArchiveFormat.h"
#include "formats/KeyVerification.h"
#include "formats/RecordIndex.h"

#include <array>

#include <cstdint>
#include <istream>
#include <ostream>

namespace quillmere {

// No header: the file starts with a table of 32-byte records with complemented
// 8.3 names, ended by a zero signature. Entry data are masked with one key
// byte and run-length coded when the two sizes differ.
//
// The first game masks its data with another key than the second, and
// nothing else tells their archives apart: Open expands a few run-length
// entries to find the key that makes them come out at their original size.
class MimaArchive_Base : public ArchiveReader {
public:
    // Whether a file may be one of ours, from its first bytes (see FileHead).
    static bool Bid(const FileHead& head);
    struct EntryRecord {
        std::uint32_t dataOffset = 0;
        std::uint32_t storedSize = 0;
        std::uint32_t originalSize = 0;
        std::uint8_t spare = 0;
        char name[kShortNameField] = {};

        const char* Name() const { return name; }
        std::uint32_t OriginalSize() const { return originalSize; }
        std::uint32_t CompressedSize() const { return storedSize; }
    };
    using EntryList = EntryListOf<EntryRecord>;

    struct NamedDataKey {
        const char* name;  // after the first game that uses it
        std::uint8_t key;
    };
    // In the order they are tried: the second game's key first, kept when nothing can be verified.
    enum KeyIndex : std::size_t { kTh02, kTh01, kKeyCount };
    static const std::array<NamedDataKey, kKeyCount> kDataKeys;

    virtual ~MimaArchive_Base() = default;

    // An entry that does not decode to its original size fails with "unexpected error occured.".
    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user);

    // The data key in use and how Open chose it.
    const KeyReport& Keys() const { return keys_; }
    // Uses the given key from now on, as if the user had named it.
    void UseDataKey(KeyIndex key);
    // Whether the entry's bytes depend on a key nothing decided: every byte
    // is masked with the key, so every entry but an empty one does.
    bool KeyChoiceMatters(const EntryRecord& entry) const { return keys_.Unsettled() && entry.originalSize > 0; }

    // Why Open answered false, after the rule of the layout that failed.
    enum class Rejection {
        None,
        TableCut,         // the file ends inside a record of the table
        RecordSignature,  // neither stored nor run-length
        DataOffset,       // at or past the end of the file
        DataSize,         // the stored bytes run past the end of the file
        Name,             // not an 8.3 name
    };
    Rejection rejection() const { return RejectionAs<Rejection>(); }

protected:
    // Reads the index from input_, the file the archive opened or the stream it
    // was given (see PBGArchiveTemplate::Open).
    bool ReadIndex(EntryList& entries);

private:
    void ChooseDataKey(const EntryList& entries);

    std::uint8_t dataKey_ = kDataKeys[kTh02].key;
    KeyReport keys_;
};

}  // namespace quillmere
