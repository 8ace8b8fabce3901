#pragma once

// The rows of the list: one per stored file of the open archive, in the
// order the user has sorted them. A row holds neither texts nor an entry
// object: it is the position of its entry in the archive's index, and its
// five texts are computed when they are asked for. An index of millions of
// entries thus costs the list nothing in index order and four bytes a row
// once sorted.

#include "app/ColumnTable.h"
#include "app/FileTypes.h"
#include "archive/PBGArchive.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {

class RowTable {
public:
    // One row for every entry of archive, in index order; the "Type" texts
    // come from describeType. The archive must outlive the rows (or their clear()).
    void Assign(PBGArchive& archive, TypeDescriber describeType);
    void clear();

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // The position in the archive's index of the row's entry.
    std::size_t EntryIndex(std::size_t row) const { return order_.empty() ? row : order_[row]; }
    const char* StoredName(std::size_t row) const { return archive_->GetEntryNameAt(EntryIndex(row)); }
    std::uint32_t OriginalSize(std::size_t row) const { return archive_->GetOriginalSizeAt(EntryIndex(row)); }
    std::uint32_t CompressedSize(std::size_t row) const { return archive_->GetCompressedSizeAt(EntryIndex(row)); }

    // The row's text in a column (kNameColumn ... kRatioColumn).
    std::string Text(std::size_t row, int column) const;

    // The rows in a new order: row i becomes the row that was at order[i].
    void Reorder(const std::vector<std::uint32_t>& order);
    // Sorts the rows in place, stably, by less(entryA, entryB) on the
    // positions of their entries in the index: no copy of the order is made.
    template <class Less>
    void SortByEntries(Less less)
    {
        if (order_.empty() && count_ > 0) {
            order_.resize(count_);
            for (std::size_t i = 0; i < count_; ++i) order_[i] = static_cast<std::uint32_t>(i);
        }
        std::stable_sort(order_.begin(), order_.end(), less);
    }
    PBGArchive& archive() const { return *archive_; }

private:
    PBGArchive* archive_ = nullptr;
    TypeDescriber describeType_;
    std::size_t count_ = 0;
    std::vector<std::uint32_t> order_;  // empty: index order
};

// number * numerator / denominator from the exact 64-bit product, rounded to
// the nearest integer with halves away from zero; -1 on a zero denominator
// or when the result does not fit in 32 bits.
std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator);

// The stored size as a whole percentage of the extracted size, both taken as
// signed 32-bit values; -1 for an empty entry.
std::int32_t CompressionRatio(std::uint32_t storedSize, std::uint32_t extractedSize);

// The "Name" and "Path" texts of a stored name.
std::string FileNameText(const char* stored);
std::string DirectoryText(const char* stored);

}  // namespace quillmere
