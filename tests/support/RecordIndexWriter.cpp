/*
 * Holds the steps the record-index writers share: padding a name, coding and masking the data, and
 * filling in a record. EncodeMaskedEntry has to run before RecordFor, which takes the signature
 * and the stored size from its result.
 */
#include "tests/support/RecordIndexWriter.h"

#include "codec/RunLength.h"

#include <stdexcept>

namespace quillmere::testing {
namespace {
constexpr std::size_t kNameField = 13;
}  // namespace

std::vector<std::uint8_t> NameField(const std::string& name)
{
    // A name of exactly 13 bytes is allowed and leaves no zero after it.
    if (name.size() > kNameField) throw std::invalid_argument("name longer than 13 bytes: " + name);
    std::vector<std::uint8_t> field(name.begin(), name.end());
    field.resize(kNameField, 0);
    return field;
}

RecordIndexRecord RecordFor(const StoredFile& file, const EncodedEntry& encoded, std::uint8_t keyByte, std::uint32_t offset)
{
    return {encoded.runLength ? kRecordRunLength : kRecordStored, keyByte, file.name,
            static_cast<std::uint32_t>(encoded.stored.size()), static_cast<std::uint32_t>(file.data.size()), offset};
}

EncodedEntry EncodeMaskedEntry(const std::vector<std::uint8_t>& data, std::uint8_t key)
{
    EncodedEntry e;
    std::vector<std::uint8_t> packed = RunLengthEncode(data);
    // On equal sizes the data is kept as it is, so empty data counts as stored.
    e.runLength = packed.size() < data.size();
    e.stored = e.runLength ? std::move(packed) : data;
    for (auto& b : e.stored) b ^= key;
    return e;
}

}  // namespace quillmere::testing
