#include "formats/RecordIndexWriter.h"

#include "codec/EncoderStreams.h"
#include "codec/MemoryStream.h"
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

RecordIndexRecord RecordFor(const PlannedEntry& entry, const WrittenEntry& written, std::uint8_t keyByte)
{
    const bool runLength = written.size < entry.size;
    // The readers turn down a data offset at or past the end of the file,
    // which is where an empty entry's data would start when nothing follows
    // it: an empty entry points at the start of the archive instead.
    const std::uint32_t offset = written.size == 0 ? 0 : written.offset;
    return {runLength ? kRecordRunLength : kRecordStored, keyByte, entry.name, static_cast<std::uint32_t>(written.size),
            static_cast<std::uint32_t>(entry.size), offset};
}

bool EncodeMaskedEntry(std::istream& data, std::uint64_t size, std::uint8_t key, StoredSink& stored)
{
    const std::streampos start = data.tellg();
    MaskingOutput masking(stored, key);
    std::ostream masked(&masking);
    if (size > 0) {
        stored.RefusePast(size - 1);
        if (RunLengthEncode(data, size, masked)) return true;
        if (data.fail() || stored.lost()) return false;
        stored.Restart();
        masked.clear();
        data.seekg(start);
    }
    return CopyBytes(data, masked, size) == size;
}

Bytes EncodeMaskedEntry(const Bytes& data, std::uint8_t key)
{
    MemoryInputStream in(data);
    MemorySink stored;
    EncodeMaskedEntry(in, data.size(), key, stored);
    return std::move(stored.bytes);
}

}  // namespace quillmere
