#pragma once

// What the two record-index writers share: the 32-byte record's fields, the
// 13-byte name field and the stored data of a file.

#include "formats/ArchiveWriter.h"

namespace quillmere {

constexpr std::uint16_t kRecordStored = 0xF388;
constexpr std::uint16_t kRecordRunLength = 0x9595;
constexpr std::size_t kRecordSize = 32;

struct RecordIndexRecord {
    std::uint16_t signature = kRecordStored;
    std::uint8_t keyByte = 0;  // the spare byte, or the data key of the enciphered format
    std::string name;          // up to 13 bytes, zero-padded
    std::uint32_t storedSize = 0, originalSize = 0;
    std::uint32_t dataOffset = 0;
};

// The stored data of a file: run-length coded when that is shorter, then
// masked. Stored data shorter than the file is run-length coded. The
// file's size bytes are read from data (twice when the code is not
// shorter); false when data ends early or stored refuses bytes.
bool EncodeMaskedEntry(std::istream& data, std::uint64_t size, std::uint8_t key, StoredSink& stored);
Bytes EncodeMaskedEntry(const Bytes& data, std::uint8_t key);

// The 13-byte name field, zero-padded; a longer name is an error.
Bytes NameField(const std::string& name);

// The record of an entry whose stored bytes went where written says.
RecordIndexRecord RecordFor(const PlannedEntry& entry, const WrittenEntry& written, std::uint8_t keyByte);

}  // namespace quillmere
