#include "formats/RecordIndexWriter.h"

#include "codec/RunLength.h"

#include <stdexcept>

namespace quillmere {
namespace {
constexpr std::size_t kNameField = 13;
}  // namespace

Bytes NameField(const std::string& name)
{
    if (name.size() > kNameField) throw std::invalid_argument("name longer than 13 bytes: " + name);
    Bytes field(name.begin(), name.end());
    field.resize(kNameField, 0);
    return field;
}

RecordIndexRecord RecordFor(const PlannedEntry& entry, const Bytes& stored, std::uint8_t keyByte, std::uint32_t offset)
{
    const bool runLength = stored.size() < entry.size;
    // The readers turn down a data offset at or past the end of the file,
    // which is where an empty entry's data would start when nothing follows
    // it: an empty entry points at the start of the archive instead.
    if (stored.empty()) offset = 0;
    return {runLength ? kRecordRunLength : kRecordStored, keyByte, entry.name, static_cast<std::uint32_t>(stored.size()),
            static_cast<std::uint32_t>(entry.size), offset};
}

Bytes EncodeMaskedEntry(const Bytes& data, std::uint8_t key)
{
    Bytes packed = RunLengthEncode(data);
    Bytes stored = packed.size() < data.size() ? std::move(packed) : data;
    for (auto& b : stored) b ^= key;
    return stored;
}

}  // namespace quillmere
