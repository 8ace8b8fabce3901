#pragma once

// What `quillmere list` prints: the rows as an aligned table, as
// tab-separated lines or as one JSON object.

#include "app/NameText.h"
#include "app/RowTable.h"

#include <ostream>
#include <string>

namespace quillmere::cli {

enum class ListFormat { Table, Tsv, Json };

// A text as a terminal should get it: control characters (C0, DEL, and C1
// written in UTF-8) become \xNN, so a name can neither send escape sequences
// nor split a TSV row. A text meant as UTF-8 (a name that did not convert
// keeps its stored bytes) also has every byte that is not part of a UTF-8
// character escaped, so a stray 0x9B cannot act as a control on an 8-bit
// terminal; stored bytes shown as they are keep their double-byte characters.
std::string Printable(const std::string& text, NameEncoding encoding = NameEncoding::Utf8);

// What JSON output says of the archive besides its rows.
struct ArchiveFacts {
    std::string format;  // "PBG4"
    std::string keys;    // the key report's line
};

// Stops early when out stops taking text (a closed pipe): out's state tells.
void PrintRows(std::ostream& out, const RowTable& rows, ListFormat format, NameEncoding encoding, const ArchiveFacts& facts);

}  // namespace quillmere::cli
