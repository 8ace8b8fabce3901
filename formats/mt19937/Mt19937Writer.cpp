/*
 * Writes an archive whose keys depend on its own layout: the index is keyed by its length, each
 * entry by its data offset. Start therefore works out the index length and every offset before any
 * data is written, and Encode takes its key from those planned offsets. Keep records the offsets
 * where entries really landed, and End encrypts the index and writes it over the room Start
 * reserved. Planned and real offsets must agree, because a reader derives the key from the
 * recorded one.
 */
#include "formats/mt19937/Mt19937Writer.h"

#include "codec/ByteCursor.h"
#include "codec/EncoderStreams.h"
#include "codec/MtXor.h"
#include "codec/SteppedXor.h"
#include "formats/mt19937/HinanawiArchive_Base.h"

#include <stdexcept>

namespace quillmere {
namespace {

constexpr std::uint32_t kHeaderSize = 6;
constexpr std::uint32_t kRecordFixedPart = 9;
constexpr std::uint32_t kSeedAddend = HinanawiArchive_Base::kSeedAddend;
constexpr SteppedXorKey kVariantBKey = HinanawiArchive_Base::kVariantBKey;
constexpr std::uint8_t kEntryKeyMask = HinanawiArchive_Base::kEntryKeyMask;

}  // namespace

Bytes EncodeMtIndex(const std::vector<MtIndexRecord>& records)
{
    Bytes index;
    for (const auto& r : records) {
        // The length is stored in a single byte; a longer name would be cut short there and every
        // later record misread.
        if (r.name.size() > 255) throw std::invalid_argument("name longer than 255 bytes");
        AppendU32(index, r.dataOffset);
        AppendU32(index, r.size);
        index.push_back(static_cast<std::uint8_t>(r.name.size()));
        index.insert(index.end(), r.name.begin(), r.name.end());
    }
    return index;
}

void ApplyMtIndexCipher(Bytes& index, MtIndexVariant variant)
{
    const auto length = static_cast<std::uint32_t>(index.size());
    if (variant == MtIndexVariant::MtAndSteppedXor) SteppedXor(index.data(), index.size(), kVariantBKey);
    // The seed comes from the index length, so a 30-byte index is seeded with 36. Both layers are
    // plain XOR, so a reader may remove them in either order.
    MtXor(index.data(), index.size(), length + kSeedAddend);
}

Bytes SteppedKeyStream(std::size_t size)
{
    Bytes stream(size, 0);
    // XOR over zeros leaves the key stream itself.
    SteppedXor(stream.data(), stream.size(), kVariantBKey);
    return stream;
}

Bytes EncodeMtHeader(std::uint16_t count, std::uint32_t indexLength)
{
    Bytes header;
    AppendU16(header, count);
    AppendU32(header, indexLength);
    return header;
}

// Only the low byte of the halved offset survives the cast: offset 0x100 gives 0x80, and with the
// mask's bits set 0xA3.
std::uint8_t MtEntryKey(std::uint32_t dataOffset) { return static_cast<std::uint8_t>((dataOffset >> 1) | kEntryKeyMask); }

void Mt19937Writer::Start(const std::vector<PlannedEntry>& entries)
{
    records_.clear();
    // The index length does not depend on the offsets, so its room is known first.
    std::uint32_t indexLength = 0;
    // Names of 5 and 7 bytes take 14 + 16 = 30 bytes, so the first entry begins at 36; if it holds
    // 10 bytes, the second begins at 46.
    for (const auto& entry : entries) indexLength += kRecordFixedPart + static_cast<std::uint32_t>(entry.name.size());
    Put(Bytes(kHeaderSize + indexLength, 0));
    offsets_.clear();
    std::uint64_t offset = kHeaderSize + indexLength;
    for (const auto& entry : entries) {
        offsets_.push_back(static_cast<std::uint32_t>(offset));
        offset += entry.size;
    }
}

// The key comes from where the entry will lie.
bool Mt19937Writer::Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const
{
    // The index must follow the order of the entries given to Start. Masking keeps the length,
    // which is why offsets planned from plain sizes hold.
    MaskingOutput masking(stored, MtEntryKey(offsets_[index]));
    std::ostream masked(&masking);
    return CopyBytes(data, masked, entry.size) == entry.size;
}

void Mt19937Writer::Keep(const PlannedEntry& entry, const WrittenEntry& written)
{
    records_.push_back({written.offset, static_cast<std::uint32_t>(entry.size), entry.name});
}

void Mt19937Writer::End()
{
    Offset("the end of the archive");
    Bytes index = EncodeMtIndex(records_);
    const auto length = static_cast<std::uint32_t>(index.size());
    ApplyMtIndexCipher(index, variant_);
    // The header stays in plain form, as its index length is needed to derive the seed.
    Bytes front = EncodeMtHeader(static_cast<std::uint16_t>(records_.size()), length);
    front.insert(front.end(), index.begin(), index.end());
    PutAt(0, front);
}

Bytes WriteMt19937(const std::vector<StoredFile>& files, MtIndexVariant variant)
{
    Mt19937Writer writer(variant);
    return WriteToMemory(writer, files);
}

}  // namespace quillmere
