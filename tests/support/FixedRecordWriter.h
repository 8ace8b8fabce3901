#pragma once

// Writer for the fixed-record format: a 16-bit count, 108-byte index records
// under a stepped XOR, then the entries as they are.

#include "tests/support/StoredFile.h"

namespace quillmere::testing {

struct FixedRecord {
    std::string name;  // up to 100 bytes; a 100-byte name has no terminator
    std::uint32_t size = 0;
    std::uint32_t dataOffset = 0;
};

std::vector<std::uint8_t> EncodeFixedRecords(const std::vector<FixedRecord>& records);  // plain
void ApplyFixedRecordCipher(std::vector<std::uint8_t>& index);                        // its own inverse
// Count, encrypted index, then the body as given (offsets are the caller's).
std::vector<std::uint8_t> AssembleFixedRecord(const std::vector<FixedRecord>& records, const std::vector<std::uint8_t>& body);

std::vector<std::uint8_t> WriteFixedRecord(const std::vector<StoredFile>& files);

}  // namespace quillmere::testing
