#pragma once

// RECORD32X: a 16-byte header, the index as one stream under the running key
// (32-byte records with 16-bit sizes, then an all-zero record), then the
// data with a key per entry.

#include "formats/RecordIndexWriter.h"

namespace quillmere {

// The index size, 2 at offset 2 (which no reader looks at), the count of
// entries (the all-zero record after them is not counted) and the index key.
Bytes EncodeRecord32xHeader(std::uint16_t indexSize, std::uint16_t count, std::uint8_t indexKey);
Bytes EncodeRecord32xRecord(const RecordIndexRecord& r);  // 32 plain bytes, 16-bit sizes
Bytes EncipherIndex(const Bytes& plain, std::uint8_t key);

constexpr std::uint8_t kRecord32xIndexKey = 0x12;
constexpr std::uint8_t kRecord32xDataKey = 0x34;

class Record32xWriter : public ArchiveWriter {
public:
    // One data key per entry (keys[i], or 0x34 for those past the end of keys).
    // The 16-bit index size holds the records and the closing one.
    explicit Record32xWriter(Bytes keys = {})
        : ArchiveWriter(WriterLimits{12, true, 0xFFFF, 0xFFFF / kRecordSize - 1, true}), keys_(std::move(keys))
    {
    }

private:
    void Start(const std::vector<PlannedEntry>& entries) override;
    bool Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const override;
    void Keep(const PlannedEntry& entry, const WrittenEntry& written) override;
    void End() override;

    std::uint8_t KeyOf(std::size_t index) const;

    Bytes keys_;
    Bytes index_;
};

Bytes WriteRecord32x(const std::vector<StoredFile>& files, const Bytes& keys = {});

}  // namespace quillmere
