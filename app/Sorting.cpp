#include "app/Sorting.h"

#include "app/StoredName.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>

namespace quillmere {
namespace {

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

// Sorts by a key of each entry (its position in the index), ascending or descending, stably.
template <class Key>
void SortByKey(RowTable& rows, bool descending, Key key)
{
    rows.SortByEntries([&](std::uint32_t a, std::uint32_t b) { return descending ? key(b) < key(a) : key(a) < key(b); });
}

}  // namespace

int CompareText(const char* a, std::size_t aLength, const char* b, std::size_t bLength)
{
    const int c = std::memcmp(a, b, std::min(aLength, bLength));  // memcmp compares as unsigned char
    if (c != 0) return c;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

void SortRows(RowTable& rows, int column, bool descending)
{
    if (rows.empty()) return;
    PBGArchive& archive = rows.archive();
    switch (column) {
    case kNameColumn:
    case kPathColumn: {
        NamePart (*part)(const char*) = column == kNameColumn ? FileNameOf : DirectoryOf;
        rows.SortByEntries([&](std::uint32_t a, std::uint32_t b) {
            const NamePart x = part(archive.GetEntryNameAt(a)), y = part(archive.GetEntryNameAt(b));
            const int c = CompareText(x.text, x.length, y.text, y.length);
            return descending ? c > 0 : c < 0;
        });
        return;
    }
    case kTypeColumn: {
        // The few distinct type texts, ranked; each entry keeps only its rank.
        std::map<std::string, std::uint32_t> ranks;
        for (std::size_t row = 0; row < rows.size(); ++row) ranks.emplace(rows.Text(row, kTypeColumn), 0);
        std::uint32_t rank = 0;
        for (auto& entry : ranks) entry.second = rank++;
        std::vector<std::uint16_t> small;
        std::vector<std::uint32_t> large;
        (ranks.size() <= 0xFFFF ? small.resize(archive.GetEntryCount()) : large.resize(archive.GetEntryCount()));
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const std::uint32_t r = ranks.at(rows.Text(row, kTypeColumn));
            if (small.empty())
                large[rows.EntryIndex(row)] = r;
            else
                small[rows.EntryIndex(row)] = static_cast<std::uint16_t>(r);
        }
        if (small.empty())
            SortByKey(rows, descending, [&](std::uint32_t e) { return large[e]; });
        else
            SortByKey(rows, descending, [&](std::uint32_t e) { return small[e]; });
        return;
    }
    case kSizeColumn:
        // As the column shows them: "%d", so sizes of 2 GiB and more count as negative.
        SortByKey(rows, descending, [&](std::uint32_t e) { return static_cast<std::int32_t>(archive.GetOriginalSizeAt(e)); });
        return;
    case kRatioColumn:
        SortByKey(rows, descending,
                  [&](std::uint32_t e) { return CompressionRatio(archive.GetCompressedSizeAt(e), archive.GetOriginalSizeAt(e)); });
        return;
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
