#pragma once

// The MT19937-keyed format: a 16-bit count, the index length, the encrypted
// index of variable-length records, then the entries, each XORed with a key
// taken from its data offset.

#include "formats/ArchiveWriter.h"

namespace quillmere {

enum class MtIndexVariant { MtOnly, MtAndSteppedXor };

struct MtIndexRecord {
    std::uint32_t dataOffset = 0;
    std::uint32_t size = 0;
    std::string name;  // up to 255 bytes
};

Bytes EncodeMtIndex(const std::vector<MtIndexRecord>& records);
// Encrypts (or decrypts: both layers are their own inverse) a whole index in place.
void ApplyMtIndexCipher(Bytes& index, MtIndexVariant variant);
// The stepped-XOR key stream of the second variant, on its own.
Bytes SteppedKeyStream(std::size_t size);
// The header: count and index length.
Bytes EncodeMtHeader(std::uint16_t count, std::uint32_t indexLength);
std::uint8_t MtEntryKey(std::uint32_t dataOffset);

class Mt19937Writer : public ArchiveWriter {
public:
    explicit Mt19937Writer(MtIndexVariant variant) : ArchiveWriter(WriterLimits{255, false, 0xFFFFFFFFu, 0xFFFF, true}), variant_(variant) {}

private:
    void Start(const std::vector<PlannedEntry>& entries) override;
    bool Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const override;
    void Keep(const PlannedEntry& entry, const WrittenEntry& written) override;
    void End() override;

    MtIndexVariant variant_;
    std::vector<std::uint32_t> offsets_;  // where each entry will lie: files are stored as they are
    std::vector<MtIndexRecord> records_;
};

Bytes WriteMt19937(const std::vector<StoredFile>& files, MtIndexVariant variant);

}  // namespace quillmere
