#pragma once

// The table of formats: every format we read and write, once, in the order
// detection tries them. Detection, create, the options and their help, info,
// the fuzz targets and the tests all read it; adding a format is one row
// here plus the format's own folder under formats/.

#include "archive/Detection.h"

#include <string>
#include <vector>

namespace quillmere {

// Every format, in detection order.
const std::vector<FormatRow>& Formats();
// The format of that name (any case), or null.
const FormatRow* FindFormat(const std::string& name);
// The format whose folder under formats/ is that ("pbgz"), or null.
const FormatRow* FindFormatByFolder(const std::string& folder);
// The index in format.keyTables of the table named (any case) or reported
// as text; -1 when there is none.
int FindKeyTable(const FormatRow& format, const std::string& nameOrReported);

// The key tables a user may name for the held archive ("th12", "eiyashou"),
// empty when its format has none to choose from.
std::vector<std::string> KeyTableNames(const CurrentArchive& current);
// Puts the named table in use, as the user's choice; false when the held
// archive's format has no table of that name.
bool UseKeyTable(CurrentArchive& current, const std::string& table);

// A game, the format its archives use and their key table (null when the
// format has none).
struct GameFormat {
    std::string game;    // "th08"
    const char* format;  // "PBGZ"
    const char* keys;    // "eiyashou"
};
// Every game of the table, in the order they came out.
const std::vector<GameFormat>& GameFormats();
// The row for a game id (any case), or null.
const GameFormat* FindGame(const std::string& id);

}  // namespace quillmere
