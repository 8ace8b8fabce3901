#pragma once

#include "tests/support/StoredFile.h"

namespace quillmere::testing {

struct Pbg1aRecord {
    std::uint32_t originalSize = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t spare = 0;
};

// Signature, a checksum field, the count.
std::vector<std::uint8_t> EncodePbg1aHeader(std::uint32_t count, std::uint32_t checksum = 0);
std::vector<std::uint8_t> EncodePbg1aIndex(const std::vector<Pbg1aRecord>& records);
constexpr std::uint32_t kPbg1aHeaderSize = 12;
constexpr std::uint32_t kPbg1aRecordSize = 12;

// Header, index, one LZSS stream per file. The format has no names; the
// checksum fields hold the byte sums of the index and of each stream.
std::vector<std::uint8_t> WritePbg1a(const std::vector<std::vector<std::uint8_t>>& files);

}  // namespace quillmere::testing
