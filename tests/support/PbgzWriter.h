#pragma once

#include "tests/support/StoredFile.h"

namespace quillmere::testing {

// Which type key table the entries are scrambled with.
enum class PbgzKeys { Eiyashou, Alternative };

struct PbgzRecord {
    std::string name;
    std::uint32_t dataOffset = 0;
    std::uint32_t entrySize = 0;  // the decoded entry: "edz", the type byte, the file
};

constexpr std::uint32_t kPbgzHeaderSize = 16;

// The type byte for a file name: .msg 'M', .txt 'T', .anm 'A', .jpg 'J', .ecl 'E', .wav 'W', else '-'.
char PbgzTypeFor(const std::string& name);

// The signature and the scrambled header block.
std::vector<std::uint8_t> EncodePbgzHeader(std::uint32_t count, std::uint32_t indexOffset, std::uint32_t indexLength);
// The decoded index: name, zero, data offset, entry size, four zero bytes per record.
std::vector<std::uint8_t> EncodePbgzIndexRecords(const std::vector<PbgzRecord>& records);
// The index as stored: LZSS-compressed, then scrambled.
std::vector<std::uint8_t> PackPbgzIndex(const std::vector<std::uint8_t>& decoded);
// One entry as stored: "edz", the type byte and the scrambled file, LZSS-compressed.
std::vector<std::uint8_t> EncodePbgzEntry(const std::vector<std::uint8_t>& data, char type, PbgzKeys table);

// Header, one entry per file, then the index. types, when given, holds one
// type byte per file instead of the one its extension picks.
std::vector<std::uint8_t> WritePbgz(const std::vector<StoredFile>& files, PbgzKeys table = PbgzKeys::Eiyashou,
                                    const std::string& types = {});

}  // namespace quillmere::testing
