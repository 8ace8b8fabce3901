#pragma once

// Writer for RECORD32X: a 16-byte header, then the index as one stream under
// the running key, then the data with a key per entry.

#include "tests/support/RecordIndexWriter.h"

namespace quillmere::testing {

std::vector<std::uint8_t> EncodeRecord32xHeader(std::uint16_t indexSize, std::uint16_t count, std::uint8_t indexKey);
std::vector<std::uint8_t> EncodeRecord32xRecord(const RecordIndexRecord& r);  // 32 plain bytes, 16-bit sizes
std::vector<std::uint8_t> EncipherIndex(const std::vector<std::uint8_t>& plain, std::uint8_t key);
// One data key per file (keys[i], or 0x34 for all when keys is empty); sizes must fit in 16 bits.
std::vector<std::uint8_t> WriteRecord32x(const std::vector<StoredFile>& files, const std::vector<std::uint8_t>& keys = {});

}  // namespace quillmere::testing
