#include "app/Sorting.h"

#include "app/StoredName.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>

namespace quillmere {
namespace {

// Sorts the row positions with compare(a, b) (<0, 0, >0 on row positions) and puts the rows in that order.
template <class Compare>
void SortBy(RowTable& rows, bool descending, Compare compare)
{
    std::vector<std::uint32_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c = compare(a, b);
        return descending ? c > 0 : c < 0;
    });
    rows.Reorder(order);
}

// Keys computed once per row, compared as numbers.
template <class Key>
void SortByKeys(RowTable& rows, bool descending, const std::vector<Key>& keys)
{
    SortBy(rows, descending, [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b] ? -1 : keys[b] < keys[a] ? 1 : 0; });
}

// A part of a stored name, found where it lies: no copy per row.
struct NamePart {
    const char* text;
    std::size_t length;
};
NamePart FileNameOf(const char* stored)
{
    const char* start = stored + FileNameStart(stored);
    return {start, std::strlen(start)};
}
NamePart DirectoryOf(const char* stored) { return {stored, DirectoryLength(stored)}; }

}  // namespace

int CompareText(const char* a, std::size_t aLength, const char* b, std::size_t bLength)
{
    const int c = std::memcmp(a, b, std::min(aLength, bLength));  // memcmp compares as unsigned char
    if (c != 0) return c;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

void SortRows(RowTable& rows, int column, bool descending)
{
    const std::size_t count = rows.size();
    switch (column) {
    case kNameColumn:
    case kPathColumn: {
        NamePart (*part)(const char*) = column == kNameColumn ? FileNameOf : DirectoryOf;
        SortBy(rows, descending, [&](std::uint32_t a, std::uint32_t b) {
            const NamePart x = part(rows.StoredName(a)), y = part(rows.StoredName(b));
            return CompareText(x.text, x.length, y.text, y.length);
        });
        return;
    }
    case kTypeColumn: {
        // The few distinct type texts, ranked; each row keeps only its rank.
        std::map<std::string, std::uint32_t> ranks;
        for (std::size_t row = 0; row < count; ++row) ranks.emplace(rows.Text(row, kTypeColumn), 0);
        std::uint32_t rank = 0;
        for (auto& entry : ranks) entry.second = rank++;
        std::vector<std::uint32_t> keys(count);
        for (std::size_t row = 0; row < count; ++row) keys[row] = ranks.at(rows.Text(row, kTypeColumn));
        SortByKeys(rows, descending, keys);
        return;
    }
    case kSizeColumn:
    case kRatioColumn: {
        std::vector<std::int32_t> keys(count);
        for (std::size_t row = 0; row < count; ++row)
            keys[row] = column == kSizeColumn ? static_cast<std::int32_t>(rows.OriginalSize(row))
                                              : CompressionRatio(rows.CompressedSize(row), rows.OriginalSize(row));
        SortByKeys(rows, descending, keys);
        return;
    }
    default:
        return;
    }
}

void ColumnClick(RowTable& rows, SortState& state, int column)
{
    if (column != state.column) state.descending = false;
    state.column = column;
    SortRows(rows, column, state.descending);
    state.descending = !state.descending;
}

}  // namespace quillmere
