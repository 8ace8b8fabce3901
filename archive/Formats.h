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
// The index in format.keyTables of the table named (any case), reported as
// text, or used by the game of that id (of that format); -1 when there is none.
int FindKeyTable(const FormatRow& format, const std::string& nameOrReported);
// The games a key table serves, as `info` names them: "th12, th125, th128;
// trials of th12"; empty when the table names none.
std::string KeyTableGames(const FormatRow& format, std::size_t table);

// The key tables a user may name for the held archive ("th12", "eiyashou"),
// empty when its format has none to choose from.
std::vector<std::string> KeyTableNames(const CurrentArchive& current);
// Puts the named table (or the table of the game of that id) in use, as the
// user's choice; false when the held archive's format has no such table to choose.
bool UseKeyTable(CurrentArchive& current, const std::string& table);
// The held archive's keys as one line, with the games its key table serves:
// "th14 table (th14, th143, ...), verified on 5 entries".
std::string DescribeKeys(const CurrentArchive& current);

// A game, the format its archives use and their key table (null when the
// format has none). FindFormat(format) is null for a format we do not read
// yet ("TFPK" for th135).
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
