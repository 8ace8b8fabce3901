#pragma once

// The th175 archive: the entries back to back from offset 0, each XORed
// with the stream of its length and offset (payloader.exe as it is), then
// the table of hash, offset and size records and the footer, each XORed the
// same way.

#include "formats/ArchiveWriter.h"

#include <array>

namespace quillmere {

// One record of the table, as stored (the hash takes 64 bits).
struct CgaRecord {
    std::uint64_t hash = 0, offset = 0, size = 0;
};

// What follows the entries when the table begins at tableAt: the table and
// the footer, each XORed. The footer's fields other than the count are five
// of unknown meaning (zero in a new archive, the original's in a repack), its
// record size (24) and its own size (32); tests give others.
struct CgaFooter {
    std::uint32_t recordSize = 24, footerSize = 32;
    std::int64_t count = -1;  // -1: the number of records
    std::array<std::uint32_t, 5> unknown{};
};
Bytes CgaTail(std::uint64_t tableAt, const std::vector<CgaRecord>& records, const CgaFooter& footer = {});

class CgaWriter : public ArchiveWriter {
public:
    CgaWriter() : ArchiveWriter(WriterLimits{1024, false, 0xFFFFFFFFu, 0xFFFFFFFFu, true}) {}

    // The hash of a new entry's name: from its UTF-8 name with '/' between
    // folders, or the hash an `unknown\XXXXXXXX` name carries.
    static std::uint32_t HashOf(const PlannedEntry& entry);
    // The hash stored for an entry: an original's entry keeps the hash the
    // original stores for it (whatever name it was shown under), a new one
    // takes its name's.
    std::uint32_t StoredHashOf(const PlannedEntry& entry) const;
    // The footer's fields of unknown meaning to write (a repack's original's).
    void KeepFooterFields(const std::array<std::uint32_t, 5>& fields) { footer_.unknown = fields; }
    // A repack's original's hashes, by the index of its entries.
    void KeepOriginalHashes(std::vector<std::uint32_t> hashes) { originalHashes_ = std::move(hashes); }

private:
    std::string CheckEntries(const std::vector<PlannedEntry>& entries) const override;
    void Start(const std::vector<PlannedEntry>& entries) override;
    bool Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const override;
    void Keep(const PlannedEntry& entry, const WrittenEntry& written) override;
    void End() override;

    std::vector<std::uint64_t> offsets_;  // where each planned entry will lie
    std::vector<std::uint32_t> hashes_;   // and the hash stored for it
    std::vector<std::uint32_t> originalHashes_;
    std::vector<CgaRecord> records_;
    CgaFooter footer_;
};

Bytes WriteCga(const std::vector<StoredFile>& files);

}  // namespace quillmere
