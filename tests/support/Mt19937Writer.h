#pragma once

// Writer for the MT19937-keyed format: a count, the index length, the
// encrypted index of variable-length records, then the entries.

#include "tests/support/StoredFile.h"

namespace quillmere::testing {

enum class MtIndexVariant { MtOnly, MtAndSteppedXor };

struct MtIndexRecord {
    std::uint32_t dataOffset = 0;
    std::uint32_t size = 0;
    std::string name;  // up to 255 bytes
};

std::vector<std::uint8_t> EncodeMtIndex(const std::vector<MtIndexRecord>& records);
// Encrypts (or decrypts: both layers are their own inverse) a whole index in place.
void ApplyMtIndexCipher(std::vector<std::uint8_t>& index, MtIndexVariant variant);
// The stepped-XOR key stream of the second variant, on its own.
std::vector<std::uint8_t> SteppedKeyStream(std::size_t size);
// The header: count and index length.
std::vector<std::uint8_t> EncodeMtHeader(std::uint16_t count, std::uint32_t indexLength);
std::uint8_t MtEntryKey(std::uint32_t dataOffset);

std::vector<std::uint8_t> WriteMt19937(const std::vector<StoredFile>& files, MtIndexVariant variant);

}  // namespace quillmere::testing
