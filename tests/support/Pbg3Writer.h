#pragma once

#include "codec/BitWriter.h"
#include "tests/support/StoredFile.h"

namespace quillmere::testing {

struct Pbg3Record {
    std::uint32_t value1 = 0, value2 = 0, value3 = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t originalSize = 0;
    std::string name;  // a 256-byte name is written without its zero
};

// A 2-bit width code and 8 * (code + 1) bits; code -1 picks the smallest that holds the value.
void WritePackedInteger(BitWriter& bits, std::uint32_t value, int widthCode = -1);

// Signature, count and index offset, both integers at full width: always 13 bytes.
std::vector<std::uint8_t> EncodePbg3Header(std::uint32_t count, std::uint32_t indexOffset);
constexpr std::uint32_t kPbg3HeaderSize = 13;
std::vector<std::uint8_t> EncodePbg3Index(const std::vector<Pbg3Record>& records);

// Header, one LZSS stream per file, then the index.
std::vector<std::uint8_t> WritePbg3(const std::vector<StoredFile>& files);

}  // namespace quillmere::testing
