#include "formats/fixed108/SuicaArchive_Base.h"

#include "codec/ByteCursor.h"
#include "codec/SteppedXor.h"
#include "codec/StreamWrite.h"

#include <cstring>
#include <memory>
#include <new>

namespace quillmere {
namespace {

constexpr std::uint64_t kCountSize = 2;
constexpr std::size_t kRecordSize = 108;
constexpr std::size_t kNameField = 100;  // zero-padded; a name may fill it without a terminator

}  // namespace

// No signature: a count of records that fit in the file, the first of them sound.
bool SuicaArchive_Base::Bid(const FileHead& head)
{
    if (head.size < kCountSize) return false;
    const std::uint16_t count = LoadU16(head.bytes);
    const std::uint64_t dataStart = kCountSize + std::uint64_t{kRecordSize} * count;
    if (count == 0 || head.length < dataStart || head.size < kCountSize + kRecordSize) return false;
    std::uint8_t r[kRecordSize];
    std::memcpy(r, head.bytes + kCountSize, kRecordSize);
    SteppedXor(r, kRecordSize, kIndexKey);  // the key runs from the index's first byte
    const std::uint32_t size = LoadU32(r + 100);
    const std::uint32_t dataOffset = LoadU32(r + 104);
    const bool emptyAtZero = dataOffset == 0 && size == 0;
    return (emptyAtZero || dataOffset >= dataStart) && dataOffset <= head.length && size <= head.length - dataOffset;
}

bool SuicaArchive_Base::ReadIndex(EntryList& entries)
{
    std::istream& file = input_.stream();
    const std::uint64_t length = input_.length();
    std::uint8_t countField[kCountSize];
    if (!file.read(reinterpret_cast<char*>(countField), kCountSize)) return Reject(Rejection::CountCut);
    const std::uint16_t count = LoadU16(countField);
    const std::uint32_t indexLength = static_cast<std::uint32_t>(kRecordSize * count);
    if (length < kCountSize + indexLength) return Reject(Rejection::IndexPastEnd);  // before any buffer is requested

    std::unique_ptr<std::uint8_t[]> index(new (std::nothrow) std::uint8_t[indexLength]);
    if (!index) return Reject(Rejection::OutOfMemory);
    if (!file.read(reinterpret_cast<char*>(index.get()), static_cast<std::streamsize>(indexLength))) return Reject(Rejection::IndexCut);
    SteppedXor(index.get(), indexLength, kIndexKey);

    const std::uint64_t dataStart = kCountSize + indexLength;
    for (std::uint16_t j = 0; j < count; ++j) {
        const std::uint8_t* r = index.get() + kRecordSize * j;
        const char* field = reinterpret_cast<const char*>(r);
        const void* zero = std::memchr(field, 0, kNameField);
        const std::size_t nameLength = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : kNameField;
        const std::uint32_t size = LoadU32(r + 100);
        const std::uint32_t dataOffset = LoadU32(r + 104);
        const bool emptyAtZero = dataOffset == 0 && size == 0;  // how archives store an empty entry
        if (!emptyAtZero && dataOffset < dataStart) return Reject(Rejection::DataOffsetInIndex);
        if (dataOffset > length) return Reject(Rejection::DataOffsetPastEnd);
        if (size > length - dataOffset) return Reject(Rejection::DataSizePastEnd);
        entries.push_back({dataOffset, size, std::string(field, nameLength)});
    }
    data_ = {dataStart, length};
    RefuseOverlaps(entries);
    return true;
}

bool SuicaArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    if (!ReportStart(progress, user, entry.Name())) return false;
    std::istream& file = input_.stream();
    file.clear();
    file.seekg(entry.dataOffset);
    // A file that ends early fails the entry, and so does an output that
    // refused bytes (Cancel): neither sends a text.
    if (CopyBytes(file, out, entry.size) < entry.size) return false;
    return ReportFinished(progress, user);
}

}  // namespace quillmere
