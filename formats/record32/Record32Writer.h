#pragma once

// RECORD32: 32-byte records with complemented names, an all-zero record,
// then the data under one data key. There is no header.

#include "formats/RecordIndexWriter.h"

namespace quillmere {

// A 32-byte record. The name is complemented byte by byte up to its first
// zero, which is stored as 0x00 unless complementTerminator.
Bytes EncodeRecord32(const RecordIndexRecord& r, bool complementTerminator = false);

constexpr std::uint8_t kTh02DataKey = 0x12;
// No reader looks at a record's byte 2; other tools' archives hold 3 there.
constexpr std::uint8_t kRecord32Spare = 3;
constexpr std::uint8_t kTh01DataKey = 0x76;

class Record32Writer : public ArchiveWriter {
public:
    // At most 65535 records are read, the closing all-zero one among them.
    explicit Record32Writer(std::uint8_t dataKey) : ArchiveWriter(WriterLimits{12, true, 0xFFFFFFFFu, 65534, true}), dataKey_(dataKey) {}

private:
    void Start(const std::vector<PlannedEntry>& entries) override;
    bool Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const override;
    void Keep(const PlannedEntry& entry, const WrittenEntry& written) override;
    void End() override;

    std::uint8_t dataKey_;
    Bytes table_;
};

Bytes WriteRecord32(const std::vector<StoredFile>& files, std::uint8_t dataKey = kTh02DataKey);

}  // namespace quillmere
