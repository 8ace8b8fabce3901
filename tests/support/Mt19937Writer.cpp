/*
 * Builds an archive whose index is encrypted with a seed taken from its own length and whose
 * entries are XORed with a key taken from their offsets. WriteMt19937 therefore fixes the index
 * length first, derives the offsets from it, and encrypts the entries as it lays them out. The
 * index is then encoded, encrypted as a whole and placed between the header and the body.
 */
#include "tests/support/Mt19937Writer.h"

#include "codec/ByteCursor.h"
#include "codec/MtXor.h"
#include "codec/SteppedXor.h"

#include <stdexcept>

namespace quillmere::testing {
namespace {

// The 16-bit count and the 32-bit index length.
constexpr std::uint32_t kHeaderSize = 6;
constexpr std::uint32_t kSeedAddend = 6;
constexpr SteppedXorKey kVariantBKey = {0xC5, 0x83, 0x53};
constexpr std::uint8_t kEntryKeyMask = 0x23;

}  // namespace

// A record takes 9 bytes plus its name: two integers, a length byte, then the name without a
// terminator. The length byte is why names stop at 255. WriteMt19937 repeats this sum, so the two
// must change together.
std::vector<std::uint8_t> EncodeMtIndex(const std::vector<MtIndexRecord>& records)
{
    std::vector<std::uint8_t> index;
    for (const auto& r : records) {
        if (r.name.size() > 255) throw std::invalid_argument("name longer than 255 bytes");
        AppendU32(index, r.dataOffset);
        AppendU32(index, r.size);
        index.push_back(static_cast<std::uint8_t>(r.name.size()));
        index.insert(index.end(), r.name.begin(), r.name.end());
    }
    return index;
}

// The seed is the index length plus 6, so the index must be complete before this runs, and
// decrypting needs exactly the same length.
void ApplyMtIndexCipher(std::vector<std::uint8_t>& index, MtIndexVariant variant)
{
    const auto length = static_cast<std::uint32_t>(index.size());
    if (variant == MtIndexVariant::MtAndSteppedXor) SteppedXor(index.data(), index.size(), kVariantBKey);
    MtXor(index.data(), index.size(), length + kSeedAddend);
}

std::vector<std::uint8_t> SteppedKeyStream(std::size_t size)
{
    // XORing the key into zeros leaves the key bytes themselves.
    std::vector<std::uint8_t> stream(size, 0);
    SteppedXor(stream.data(), stream.size(), kVariantBKey);
    return stream;
}

std::vector<std::uint8_t> EncodeMtHeader(std::uint16_t count, std::uint32_t indexLength)
{
    std::vector<std::uint8_t> header;
    AppendU16(header, count);
    AppendU32(header, indexLength);
    return header;
}

// One key byte serves a whole entry. At offset 20, 20 >> 1 is 0x0A, and 0x0A | 0x23 gives 0x2B.
// The cast drops the higher offset bits.
std::uint8_t MtEntryKey(std::uint32_t dataOffset) { return static_cast<std::uint8_t>((dataOffset >> 1) | kEntryKeyMask); }

std::vector<std::uint8_t> WriteMt19937(const std::vector<StoredFile>& files, MtIndexVariant variant)
{
    // The index length does not depend on the offsets, so it is known first.
    std::uint32_t indexLength = 0;
    for (const auto& file : files) indexLength += 9 + static_cast<std::uint32_t>(file.name.size());
    std::vector<MtIndexRecord> records;
    std::vector<std::uint8_t> body;
    for (const auto& file : files) {
        // Must be taken before this file's bytes are appended: it is both the recorded offset and
        // the source of the entry's key. A single file with a 5-byte name has an index of 14 bytes
        // and starts at 6 + 14 = 20.
        const std::uint32_t offset = kHeaderSize + indexLength + static_cast<std::uint32_t>(body.size());
        records.push_back({offset, static_cast<std::uint32_t>(file.data.size()), file.name});
        for (std::uint8_t b : file.data) body.push_back(static_cast<std::uint8_t>(b ^ MtEntryKey(offset)));
    }
    std::vector<std::uint8_t> index = EncodeMtIndex(records);
    ApplyMtIndexCipher(index, variant);
    auto archive = EncodeMtHeader(static_cast<std::uint16_t>(files.size()), indexLength);
    archive.insert(archive.end(), index.begin(), index.end());
    archive.insert(archive.end(), body.begin(), body.end());
    return archive;
}

}  // namespace quillmere::testing
