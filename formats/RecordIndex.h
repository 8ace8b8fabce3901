#pragma once

// What the two record-index formats share: their 8.3 entry names and the way
// an entry's stored bytes are decoded.

#include "formats/ArchiveFormat.h"

#include <cstdint>
#include <istream>
#include <ostream>

namespace quillmere {

// 1 to 8 valid characters, then either the terminator or a '.' with 1 to 3
// valid characters and the terminator. Valid characters are 0x20-0x7F except
// + , . ; = [ ]. Never looks past the 13th byte, so an accepted name is
// terminated inside a 13-byte name field.
constexpr unsigned kShortNameField = 13;
bool IsShortName(const char* name);

// The record signatures: stored as is, or run-length coded. Zero ends the index.
constexpr std::uint16_t kSignatureStored = 0xF388;
constexpr std::uint16_t kSignatureRunLength = 0x9595;

struct MaskedEntry {
    const char* name;
    std::uint32_t dataOffset;
    std::uint32_t storedSize;
    std::uint32_t originalSize;
    std::uint8_t dataKey;
};

// Seeks to the data, unmasks the stored bytes with the data key and copies
// them as they are when the sizes agree, else run-length expands them, into
// out (at most the original size). False when the stored bytes lie outside
// the data area, cannot all be read, or do not make exactly the original
// size (a run-length pair without its count byte, a file that ends early, a
// different length).
bool DecodeMaskedEntry(std::istream& archive, const MaskedEntry& entry, const DataArea& area, std::ostream& out);

// Reports and decodes; an entry that does not decode is "unexpected error
// occured.", an output that refused bytes fails without a text. An entry of
// original size 0 is written empty whatever its stored bytes hold.
bool ExtractMaskedEntry(std::istream& archive, const MaskedEntry& entry, const DataArea& area, std::ostream& out,
                        ProgressCallback progress, void* user);

}  // namespace quillmere
