#pragma once

// The fixed-record format: a 16-bit count, 108-byte index records (name,
// size, data offset) under a stepped XOR, then the entries as they are.

#include "formats/ArchiveWriter.h"

namespace quillmere {

struct Fixed108Record {
    std::string name;  // up to 100 bytes; a 100-byte name has no terminator
    std::uint32_t size = 0;
    std::uint32_t dataOffset = 0;
};

Bytes EncodeFixed108Records(const std::vector<Fixed108Record>& records);  // plain
void ApplyFixed108Cipher(Bytes& index);                                   // its own inverse
// Count, encrypted index, then the body as given (offsets are the caller's).
Bytes AssembleFixed108(const std::vector<Fixed108Record>& records, const Bytes& body);

class Fixed108Writer : public ArchiveWriter {
public:
    Fixed108Writer() : ArchiveWriter(WriterLimits{100, false, 0xFFFFFFFFu, 0xFFFF, true}) {}

private:
    void Start(const std::vector<PlannedEntry>& entries) override;
    bool Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const override;
    void Keep(const PlannedEntry& entry, const WrittenEntry& written) override;
    void End() override;

    std::vector<Fixed108Record> records_;
};

Bytes WriteFixed108(const std::vector<StoredFile>& files);

}  // namespace quillmere
