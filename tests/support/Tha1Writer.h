#pragma once

#include "formats/KanakoArchive_Base.h"
#include "tests/support/StoredFile.h"

namespace quillmere::testing {

struct Tha1Record {
    std::string name;
    std::uint32_t dataOffset = 0;
    std::uint32_t originalSize = 0;
};

constexpr std::uint32_t kTha1HeaderSize = 16;

// The name in 4-byte groups, zero-padded; a length that is a multiple of 4 gets a whole group of zeros.
std::vector<std::uint8_t> EncodeTha1Name(const std::string& name);
// The scrambled header: signature, decoded index length, index stored size, count.
std::vector<std::uint8_t> EncodeTha1Header(std::uint32_t indexLength, std::uint32_t indexStoredSize, std::uint32_t count);
// The decoded index: name groups, data offset, original size, four zero bytes per record.
std::vector<std::uint8_t> EncodeTha1IndexRecords(const std::vector<Tha1Record>& records);
// The index as stored: LZSS-compressed, then scrambled over its whole length.
std::vector<std::uint8_t> PackTha1Index(const std::vector<std::uint8_t>& decoded);
using Tha1Table = KanakoArchive_Base::TableIndex;

// The key set of a name's row in one of the entry key tables.
const KeySet& Tha1EntryKeys(const std::string& name, Tha1Table table = KanakoArchive_Base::kTh095);
// One file as stored: LZSS-compressed unless that would not be smaller (then
// stored and original size are equal), scrambled with its name's key set.
std::vector<std::uint8_t> EncodeTha1Entry(const std::string& name, const std::vector<std::uint8_t>& data,
                                          Tha1Table table = KanakoArchive_Base::kTh095);

// Header, one entry per file, then the index at the end of the file.
std::vector<std::uint8_t> WriteTha1(const std::vector<StoredFile>& files, Tha1Table table = KanakoArchive_Base::kTh095);

}  // namespace quillmere::testing
