/*
 * Presents an archive's entries as table rows, making each cell's text on request from the archive
 * and storing none of it. Only the row order is kept here: every lookup goes from row to entry
 * through EntryIndex, and Reorder changes that mapping without touching the archive.
 */
#include "app/RowTable.h"

#include "app/StoredName.h"

#include <limits>

namespace quillmere {

// Keeps a pointer, so the archive must outlive its use here. The count is read once; entries added
// later get no row.
void RowTable::Assign(PBGArchive& archive, TypeDescriber describeType)
{
    clear();
    archive_ = &archive;
    describeType_ = std::move(describeType);
    count_ = archive.GetEntryCount();
}

void RowTable::clear()
{
    archive_ = nullptr;
    count_ = 0;
    // Swapping with an empty vector also gives the memory back, which clear() need not do.
    std::vector<std::uint32_t>().swap(order_);
}

std::string FileNameText(const char* stored) { return stored + FileNameStart(stored); }
std::string DirectoryText(const char* stored) { return std::string(stored, DirectoryLength(stored)); }

std::string RowTable::Text(std::size_t row, int column) const
{
    const std::size_t index = EntryIndex(row);
    switch (column) {
    case kNameColumn:
        return FileNameText(archive_->GetEntryNameAt(index));
    case kPathColumn:
        return DirectoryText(archive_->GetEntryNameAt(index));
    case kTypeColumn:
        return describeType_ ? describeType_(FileNameText(archive_->GetEntryNameAt(index))) : std::string();
    case kSizeColumn:
        // "%d": a size of 2 GiB or more shows as a negative number.
        return std::to_string(static_cast<std::int32_t>(archive_->GetOriginalSizeAt(index)));
    default:
        return std::to_string(CompressionRatio(archive_->GetCompressedSizeAt(index), archive_->GetOriginalSizeAt(index)));
    }
}

// order lists current rows, not entries, so sorts build on each other: rows showing entries 2, 0,
// 1 with order 1, 2, 0 become 0, 1, 2. The result is built apart because EntryIndex still needs
// the old order.
void RowTable::Reorder(const std::vector<std::uint32_t>& order)
{
    std::vector<std::uint32_t> reordered(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) reordered[i] = static_cast<std::uint32_t>(EntryIndex(order[i]));
    order_.swap(reordered);
}

// Rounds to nearest, halves away from zero: -5 * 1 / 2 gives (5 + 1) / 2 = 3, so -3. A zero
// denominator or a result outside 32 bits gives -1.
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

// A percentage: 300 stored of 1000 gives (30000 + 500) / 1000 = 30. An empty entry gives -1.
std::int32_t CompressionRatio(std::uint32_t storedSize, std::uint32_t extractedSize)
{
    return MulDiv(static_cast<std::int32_t>(storedSize), 100, static_cast<std::int32_t>(extractedSize));
}

}  // namespace quillmere
