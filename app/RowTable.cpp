#include "app/RowTable.h"

#include "app/StoredName.h"

#include <cstring>
#include <limits>

namespace quillmere {
namespace {

std::string ApplyToCopy(const char* stored, void (*operation)(char*))
{
    std::vector<char> text(stored, stored + std::strlen(stored) + 1);
    operation(text.data());
    return text.data();
}

std::string Decimal(std::int32_t value) { return std::to_string(value); }

}  // namespace

const std::string& EntryRow::Text(int column) const
{
    switch (column) {
    case kNameColumn: return name;
    case kPathColumn: return path;
    case kTypeColumn: return type;
    case kSizeColumn: return size;
    default: return ratio;
    }
}

std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator)
{
    if (denominator == 0) return -1;
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    // |product| < 2^62 and |denominator| <= 2^31, so the magnitudes fit without overflow.
    const std::uint64_t top = product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
    const std::uint64_t bottom =
        denominator < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(denominator)) : static_cast<std::uint64_t>(denominator);
    const std::uint64_t magnitude = (top + bottom / 2) / bottom;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (magnitude > limit) return -1;
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude)) : static_cast<std::int32_t>(magnitude);
}

std::int32_t CompressionRatio(std::uint32_t storedSize, std::uint32_t extractedSize)
{
    return MulDiv(static_cast<std::int32_t>(storedSize), 100, static_cast<std::int32_t>(extractedSize));
}

EntryRow MakeEntryRow(boost::shared_ptr<PBGArchiveEntry> entry, const TypeDescriber& describeType)
{
    EntryRow row;
    const char* stored = entry->GetEntryName();
    row.name = ApplyToCopy(stored, FileNamePart);
    row.path = ApplyToCopy(stored, DirectoryPart);
    row.type = describeType ? describeType(row.name) : std::string();
    row.size = Decimal(static_cast<std::int32_t>(entry->GetOriginalSize()));
    row.ratio = Decimal(CompressionRatio(entry->GetCompressedSize(), entry->GetOriginalSize()));
    row.entry = std::move(entry);
    return row;
}

void CopyRowText(const RowTable& rows, std::size_t row, int column, char* buffer, std::size_t size)
{
    if (size == 0) return;
    const std::string& text = rows[row].Text(column);
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace quillmere
