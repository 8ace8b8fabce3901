#pragma once

// PBG3: a bit-packed header (signature, count, index offset), one LZSS stream
// per file, then the bit-packed index.

#include "codec/BitWriter.h"
#include "formats/ArchiveWriter.h"

namespace quillmere {

struct Pbg3Record {
    std::uint32_t value1 = 0, value2 = 0;
    std::uint32_t checksum = 0;  // the byte sum of the stored stream
    std::uint32_t dataOffset = 0;
    std::uint32_t originalSize = 0;
    std::string name;  // a 256-byte name is written without its zero
};

// A 2-bit width code and 8 * (code + 1) bits; code -1 picks the smallest that holds the value.
void WritePackedInteger(BitWriter& bits, std::uint32_t value, int widthCode = -1);

// Signature, count and index offset, both integers at full width: always 13 bytes.
Bytes EncodePbg3Header(std::uint32_t count, std::uint32_t indexOffset);
constexpr std::uint32_t kPbg3HeaderSize = 13;
Bytes EncodePbg3Index(const std::vector<Pbg3Record>& records);

class Pbg3Writer : public ArchiveWriter {
public:
    bool CanReuseStored() const override { return true; }
    bool KeepsByteSums() const override { return true; }
    Pbg3Writer() : ArchiveWriter(WriterLimits{}) {}

private:
    void Start(const std::vector<PlannedEntry>& entries) override;
    bool Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const override;
    void Keep(const PlannedEntry& entry, const WrittenEntry& written) override;
    void End() override;

    std::vector<Pbg3Record> records_;
};

Bytes WritePbg3(const std::vector<StoredFile>& files);

}  // namespace quillmere
