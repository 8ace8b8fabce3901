#pragma once

// Writer for the fixed-record format: a 16-bit count, 108-byte index records
// under a stepped XOR, then the entries as they are.

#include "tests/support/StoredFile.h"

namespace quillmere::testing {

struct Fixed108Record {
    std::string name;  // up to 100 bytes; a 100-byte name has no terminator
    std::uint32_t size = 0;
    std::uint32_t dataOffset = 0;
};

std::vector<std::uint8_t> EncodeFixed108Records(const std::vector<Fixed108Record>& records);  // plain
void ApplyFixed108Cipher(std::vector<std::uint8_t>& index);                        // its own inverse
// Count, encrypted index, then the body as given (offsets are the caller's).
std::vector<std::uint8_t> AssembleFixed108(const std::vector<Fixed108Record>& records, const std::vector<std::uint8_t>& body);

std::vector<std::uint8_t> WriteFixed108(const std::vector<StoredFile>& files);

}  // namespace quillmere::testing
