#pragma once

// PBG4: a 16-byte header (signature, count, index offset, decoded index
// size), one LZSS stream per file, then the LZSS-compressed index.

#include "formats/ArchiveWriter.h"

namespace quillmere {

struct Pbg4Record {
    std::string name;
    std::uint32_t dataOffset = 0;
    std::uint32_t originalSize = 0;
};

constexpr std::uint32_t kPbg4HeaderSize = 16;
// Our writer ends the decoded index with four zero bytes, counted in its
// size, as other tools write it; readers stop after the count's records.
constexpr std::size_t kPbg4IndexEnd = 4;
Bytes EncodePbg4Header(std::uint32_t count, std::uint32_t indexOffset, std::uint32_t indexSize);
// The decoded index: name, zero, data offset, original size, four zero bytes per record.
Bytes EncodePbg4IndexRecords(const std::vector<Pbg4Record>& records);

class Pbg4Writer : public ArchiveWriter {
public:
    bool CanReuseStored() const override { return true; }
    Pbg4Writer() : ArchiveWriter(WriterLimits{}) {}

private:
    void Start(const std::vector<PlannedEntry>& entries) override;
    bool Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const override;
    void Keep(const PlannedEntry& entry, const WrittenEntry& written) override;
    void End() override;

    std::vector<Pbg4Record> records_;
};

Bytes WritePbg4(const std::vector<StoredFile>& files);

}  // namespace quillmere
