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

RecordIndexRecord RecordFor(const std::string& name, std::uint64_t size, const EncodedEntry& encoded, std::uint8_t keyByte,
                            std::uint32_t offset)
{
    return {encoded.runLength ? kRecordRunLength : kRecordStored, keyByte, name,
            static_cast<std::uint32_t>(encoded.stored.size()), static_cast<std::uint32_t>(size), offset};
}

EncodedEntry EncodeMaskedEntry(const Bytes& data, std::uint8_t key)
{
    EncodedEntry e;
    Bytes packed = RunLengthEncode(data);
    e.runLength = packed.size() < data.size();
    e.stored = e.runLength ? std::move(packed) : data;
    for (auto& b : e.stored) b ^= key;
    return e;
}

}  // namespace quillmere
