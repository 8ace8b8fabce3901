#pragma once

// What `quillmere list` prints: the rows as an aligned table, as
// tab-separated lines or as one JSON object.

#include "app/NameText.h"
#include "app/RowTable.h"

#include <ostream>
#include <string>

namespace quillmere::cli {

enum class ListFormat { Table, Tsv, Json };

// What JSON output says of the archive besides its rows.
struct ArchiveFacts {
    std::string format;  // "PBG4"
    std::string keys;    // the key report's line
};

// Stops early when out stops taking text (a closed pipe): out's state tells.
void PrintRows(std::ostream& out, const RowTable& rows, ListFormat format, NameEncoding encoding, const ArchiveFacts& facts);

}  // namespace quillmere::cli
