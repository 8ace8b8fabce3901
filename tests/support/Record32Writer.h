#pragma once

// Writer for RECORD32: 32-byte records with complemented names, an all-zero
// record, then the data under one data key.

#include "tests/support/RecordIndexWriter.h"

namespace quillmere::testing {

// A 32-byte record. The name is complemented byte by byte up to its first
// zero, which is stored as 0x00 unless complementTerminator.
std::vector<std::uint8_t> EncodeRecord32(const RecordIndexRecord& r, bool complementTerminator = false);

// The table, an all-zero record, then the data, masked with the data key
// (the second game's, unless given).
constexpr std::uint8_t kTh02DataKey = 0x12;
constexpr std::uint8_t kTh01DataKey = 0x76;
std::vector<std::uint8_t> WriteRecord32(const std::vector<StoredFile>& files, std::uint8_t dataKey = kTh02DataKey);

}  // namespace quillmere::testing
