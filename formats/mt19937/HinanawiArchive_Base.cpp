#include "formats/mt19937/HinanawiArchive_Base.h"

#include "codec/ByteCursor.h"
#include "codec/MtXor.h"
#include "codec/SteppedXor.h"
#include "codec/StreamWrite.h"

#include <algorithm>
#include <memory>
#include <new>

namespace quillmere {
namespace {

constexpr std::uint64_t kHeaderSize = 6;
constexpr std::size_t kRecordFixedPart = 9;  // data offset, size, name length
constexpr std::size_t kLargestRecord = kRecordFixedPart + 255;

// Archives store an empty entry with data offset 0, inside the header.
bool IsEmptyAtZero(std::uint32_t dataOffset, std::uint32_t size) { return dataOffset == 0 && size == 0; }

}  // namespace

// Bytes after the records are ignored. Every entry must lie in the data area behind the index.
bool HinanawiArchive_Base::ParseIndex(const std::uint8_t* index, std::uint32_t held, std::uint32_t indexLength,
                                      std::uint16_t count, EntryList& entries)
{
    const std::uint64_t fileLength = input_.length();
    const std::uint64_t dataStart = kHeaderSize + indexLength;
    std::size_t p = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (held - p < kRecordFixedPart) return Reject(Rejection::RecordCut);
        const std::uint8_t nameLength = index[p + 8];
        if (held - p - kRecordFixedPart < nameLength) return Reject(Rejection::NameCut);
        const std::uint32_t dataOffset = LoadU32(index + p);
        const std::uint32_t size = LoadU32(index + p + 4);
        if (!IsEmptyAtZero(dataOffset, size) && dataOffset < dataStart) return Reject(Rejection::DataOffsetInIndex);
        if (dataOffset > fileLength) return Reject(Rejection::DataOffsetPastEnd);
        if (size > fileLength - dataOffset) return Reject(Rejection::DataSizePastEnd);
        if (nameLength == 0) return Reject(Rejection::NameEmpty);
        const char* name = reinterpret_cast<const char*>(index + p + kRecordFixedPart);
        entries.push_back({dataOffset, size, std::string(name, nameLength)});
        p += kRecordFixedPart + nameLength;
    }
    return true;
}

// No signature: a header whose index fits in the file.
bool HinanawiArchive_Base::Bid(const FileHead& head)
{
    if (head.size < kHeaderSize) return false;
    const std::uint16_t count = LoadU16(head.bytes);
    const std::uint32_t indexLength = LoadU32(head.bytes + 2);
    return count != 0 && indexLength != 0 && head.length >= kHeaderSize + indexLength;
}

bool HinanawiArchive_Base::ReadIndex(EntryList& entries)
{
    std::istream& file = input_.stream();
    const std::uint64_t length = input_.length();
    std::uint8_t header[kHeaderSize];
    if (!file.read(reinterpret_cast<char*>(header), kHeaderSize)) return Reject(Rejection::HeaderCut);
    const std::uint16_t count = LoadU16(header);
    const std::uint32_t indexLength = LoadU32(header + 2);
    if (count == 0) return Reject(Rejection::NoEntries);
    if (indexLength == 0) return Reject(Rejection::IndexEmpty);
    if (length < kHeaderSize + indexLength) return Reject(Rejection::IndexPastEnd);  // before any buffer is requested

    // No signature vouches for the header: another format's bytes may give
    // any length that fits in the file. The records can take no more than
    // count times the longest one; only that much is read and deciphered.
    const auto held = static_cast<std::uint32_t>(std::min<std::uint64_t>(indexLength, std::uint64_t{count} * kLargestRecord));
    std::unique_ptr<std::uint8_t[]> index(new (std::nothrow) std::uint8_t[held]);
    if (!index) return Reject(Rejection::OutOfMemory);
    if (!file.read(reinterpret_cast<char*>(index.get()), static_cast<std::streamsize>(held))) return Reject(Rejection::IndexCut);
    data_ = {kHeaderSize + indexLength, length};

    // Variant A is the MT layer alone; variant B adds the stepped XOR on top.
    // Both key streams start at the index's first byte, whatever its length.
    MtXor(index.get(), held, indexLength + kSeedAddend);
    keys_.table = kVariantAName;
    if (!ParseIndex(index.get(), held, indexLength, count, entries)) {
        entries.clear();
        SteppedXor(index.get(), held, kVariantBKey);
        keys_.table = kVariantBName;
        // Variant A's reason stands when B fails too.
        if (!ParseIndex(index.get(), held, indexLength, count, entries)) return false;
        ClearRejection();
    }
    RefuseOverlaps(entries);
    return true;
}

bool HinanawiArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    if (!ReportStart(progress, user, entry.Name())) return false;
    std::istream& file = input_.stream();
    file.clear();
    file.seekg(entry.dataOffset);
    // The entry goes through a block at a time, whatever its size.
    constexpr std::size_t kBlock = 1 << 16;
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kBlock]);
    if (!block) return ReportFailure(progress, user, text::kOutOfMemory);
    const auto key = static_cast<std::uint8_t>(((entry.dataOffset >> 1) & 0xFF) | kEntryKeyMask);
    const auto unmask = [&](const std::uint8_t* data, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            const std::size_t n = std::min(size - done, kBlock);
            std::uint8_t* const to = block.get();
            const std::uint8_t* const from = data + done;
            for (std::size_t i = 0; i < n; ++i) to[i] = from[i] ^ key;
            if (!WriteBytes(out, to, n)) return false;
            done += n;
        }
        return true;
    };
    // A file that ends early fails the entry, and so does an output that
    // refused bytes (Cancel): neither sends a text.
    if (ForEachPiece(file, entry.size, unmask) < entry.size) return false;
    return ReportFinished(progress, user);
}

}  // namespace quillmere
