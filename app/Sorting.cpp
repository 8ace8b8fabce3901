#include "app/Sorting.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace quillmere {
namespace {

std::int32_t ToNumber(const std::string& text) { return boost::lexical_cast<std::int32_t>(text); }

// Orders the rows by the permutation `order` (order[i] is the old position of new row i).
void Permute(RowTable& rows, const std::vector<std::size_t>& order)
{
    RowTable sorted;
    sorted.reserve(rows.size());
    for (std::size_t from : order) sorted.push_back(std::move(rows[from]));
    rows.swap(sorted);
}

template <class Key, class Compare>
void SortByKeys(RowTable& rows, const std::vector<Key>& keys, bool descending, Compare compare)
{
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = compare(keys[a], keys[b]);
        return descending ? c > 0 : c < 0;
    });
    Permute(rows, order);
}

}  // namespace

int CompareText(const std::string& a, const std::string& b)
{
    const std::size_t common = std::min(a.size(), b.size());
    const int c = std::memcmp(a.data(), b.data(), common);  // memcmp compares as unsigned char
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int CompareNumber(const std::string& a, const std::string& b)
{
    const std::int32_t x = ToNumber(a), y = ToNumber(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

void SortRows(RowTable& rows, int column, bool descending)
{
    if (column < 0 || column >= static_cast<int>(kColumnCount)) return;
    if (kColumns[column].sortKind == SortKind::Number) {
        // Converted once per row rather than once per comparison.
        std::vector<std::int32_t> keys;
        keys.reserve(rows.size());
        for (const EntryRow& row : rows) keys.push_back(ToNumber(row.Text(column)));
        SortByKeys(rows, keys, descending, [](std::int32_t x, std::int32_t y) { return x < y ? -1 : x > y ? 1 : 0; });
    } else {
        std::vector<const std::string*> keys;
        keys.reserve(rows.size());
        for (const EntryRow& row : rows) keys.push_back(&row.Text(column));
        SortByKeys(rows, keys, descending, [](const std::string* x, const std::string* y) { return CompareText(*x, *y); });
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
