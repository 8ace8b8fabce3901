#pragma once

// The formats we write, with the key tables each can use, and the games'
// map from a game id ("th08") to its format and keys.

#include "formats/ArchiveWriter.h"

#include <memory>
#include <string>
#include <vector>

namespace quillmere {

// One key table a format can be written with: the name a user gives
// ("th12"), and the text the format's reader reports when an archive uses it
// ("th12 table"), which is how a repack finds the keys of its original.
struct WriterKeys {
    const char* name;
    const char* reported;
};

struct WritableFormat {
    const char* name;                // as detection names it: "PBG4"
    std::vector<WriterKeys> keys;    // empty when the format has one set (or none, or carries them in the file)
    const char* defaultKeys;         // the table used when none is named; null when keys is empty
    // A writer using keys[table] (0 when keys is empty).
    std::unique_ptr<ArchiveWriter> (*make)(std::size_t table);
};

// Every format, in detection order.
const std::vector<WritableFormat>& WritableFormats();
// The format of that name (any case), or null.
const WritableFormat* FindWritableFormat(const std::string& name);
// The index in format.keys of the table named (any case) or reported as
// text; -1 when there is none.
int FindWriterKeys(const WritableFormat& format, const std::string& nameOrReported);

struct GameFormat {
    const char* game;    // "th08"
    const char* format;  // "PBGZ"
    const char* keys;    // a table of the format, or null
};
const std::vector<GameFormat>& GameFormats();
// The row for a game id (any case), or null.
const GameFormat* FindGame(const std::string& id);

}  // namespace quillmere
