#pragma once

// PBG1A: a 12-byte header (signature, checksum, count), 12-byte index records
// (original size, data offset, checksum), then one LZSS stream per file. The
// format keeps no names: its reader numbers the entries.

#include "formats/ArchiveWriter.h"

namespace quillmere {

struct Pbg1aRecord {
    std::uint32_t originalSize = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t spare = 0;  // the byte sum of the stream
};

// Signature, a checksum field (the byte sum of the index), the count.
Bytes EncodePbg1aHeader(std::uint32_t count, std::uint32_t checksum = 0);
Bytes EncodePbg1aIndex(const std::vector<Pbg1aRecord>& records);
constexpr std::uint32_t kPbg1aHeaderSize = 12;
constexpr std::uint32_t kPbg1aRecordSize = 12;

class Pbg1aWriter : public ArchiveWriter {
public:
    bool CanReuseStored() const override { return true; }
    bool KeepsByteSums() const override { return true; }
    // Names are not stored, so none is too long.
    Pbg1aWriter() : ArchiveWriter(WriterLimits{SIZE_MAX, false, 0xFFFFFFFFu, (0xFFFFFFFFu - kPbg1aHeaderSize) / kPbg1aRecordSize}) {}

private:
    void Start(const std::vector<PlannedEntry>& entries) override;
    bool Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const override;
    void Keep(const PlannedEntry& entry, const WrittenEntry& written) override;
    void End() override;

    std::vector<Pbg1aRecord> records_;
};

Bytes WritePbg1a(const std::vector<Bytes>& files);

}  // namespace quillmere
