#pragma once

#include "tests/support/StoredFile.h"

namespace quillmere::testing {

struct Pbg4Record {
    std::string name;
    std::uint32_t dataOffset = 0;
    std::uint32_t originalSize = 0;
};

constexpr std::uint32_t kPbg4HeaderSize = 16;
std::vector<std::uint8_t> EncodePbg4Header(std::uint32_t count, std::uint32_t indexOffset, std::uint32_t indexSize);
// The decoded index: name, zero, data offset, original size, four zero bytes per record.
std::vector<std::uint8_t> EncodePbg4IndexRecords(const std::vector<Pbg4Record>& records);

// Header, one LZSS stream per file, then the LZSS-compressed index.
std::vector<std::uint8_t> WritePbg4(const std::vector<StoredFile>& files);

}  // namespace quillmere::testing
