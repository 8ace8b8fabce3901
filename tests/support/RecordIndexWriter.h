#pragma once

// Writers for the two record-index formats: the headerless one with
// complemented names and one data key, and the one with an enciphered index
// and a data key per entry.

#include "tests/support/StoredFile.h"

namespace quillmere::testing {

constexpr std::uint16_t kRecordStored = 0xF388;
constexpr std::uint16_t kRecordRunLength = 0x9595;

struct RecordIndexRecord {
    std::uint16_t signature = kRecordStored;
    std::uint8_t keyByte = 0;  // the spare byte, or the data key of the enciphered format
    std::string name;          // up to 13 bytes, zero-padded
    std::uint32_t storedSize = 0, originalSize = 0;
    std::uint32_t dataOffset = 0;
};

// The stored data of a file: run-length coded when that is shorter, then masked.
struct EncodedEntry {
    std::vector<std::uint8_t> stored;
    bool runLength = false;
};
EncodedEntry EncodeMaskedEntry(const std::vector<std::uint8_t>& data, std::uint8_t key);

// 32-byte records of the headerless format. The name is complemented byte by
// byte up to its first zero, which is stored as 0x00 unless complementTerminator.
std::vector<std::uint8_t> EncodeHeaderlessRecord(const RecordIndexRecord& r, bool complementTerminator = false);
// The table, an all-zero record, then the data, masked with the data key
// (the second game's, unless given).
constexpr std::uint8_t kTh02DataKey = 0x12;
constexpr std::uint8_t kTh01DataKey = 0x76;
std::vector<std::uint8_t> WriteHeaderlessRecordIndex(const std::vector<StoredFile>& files, std::uint8_t dataKey = kTh02DataKey);

// The enciphered format: a 16-byte header, then the index as one stream under the running key.
std::vector<std::uint8_t> EncodeEncryptedHeader(std::uint16_t indexSize, std::uint16_t count, std::uint8_t indexKey);
std::vector<std::uint8_t> EncodeEncryptedRecord(const RecordIndexRecord& r);  // 32 plain bytes, 16-bit sizes
std::vector<std::uint8_t> EncipherIndex(const std::vector<std::uint8_t>& plain, std::uint8_t key);
// One data key per file (keys[i], or 0x34 for all when keys is empty); sizes must fit in 16 bits.
std::vector<std::uint8_t> WriteEncryptedRecordIndex(const std::vector<StoredFile>& files,
                                                    const std::vector<std::uint8_t>& keys = {});

}  // namespace quillmere::testing
