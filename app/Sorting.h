#pragma once

// Column clicks: a stable sort of the rows by one column, alternating between
// ascending and descending on repeated clicks of the same column.

#include "app/RowTable.h"

#include <string>

namespace quillmere {

struct SortState {
    int column = 0;           // the column of the last click
    bool descending = false;  // the direction the next click on that column uses
};

// Byte by byte as unsigned values; a text that is a prefix of another comes first. <0, 0, >0.
int CompareText(const char* a, std::size_t aLength, const char* b, std::size_t bLength);
inline int CompareText(const std::string& a, const std::string& b) { return CompareText(a.data(), a.size(), b.data(), b.size()); }

// Stable: rows with equal keys keep their order in both directions. Text
// columns compare byte by byte; "Size" and "Comp. Ratio" as the signed
// numbers they show.
void SortRows(RowTable& rows, int column, bool descending);

// A click on column: a new column starts ascending; the direction flips after
// every click, even on an empty list.
void ColumnClick(RowTable& rows, SortState& state, int column);

}  // namespace quillmere
