#pragma once

// Opening an archive with what a user may say about it: the game, a key
// table, the PBGZ table, name lists and RSA moduli. The command line and the
// C library open archives through this, and report its texts as their own.

#include "app/Shell.h"
#include "archive/Formats.h"
#include "codec/RsaBlock.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace quillmere {

struct ReadingOptions {
    std::string game;                    // "th08": the archive must be of its format, read with its table
    std::string keys;                    // a key table, or a game id standing for its table
    std::string pbgzTable = "auto";      // auto, eiyashou, alternative, th08tr
    std::vector<std::string> nameLists;  // paths of name lists (UTF-8 text)
    std::vector<std::string> rsaModuli;  // 128 hex digits each, "0x" before them or not
};

enum class OpenOutcome {
    Opened,
    BadOption,   // an option names nothing, or what it names does not fit the archive
    CannotOpen,  // the file cannot be read, or is no archive we read, or is damaged
};

// Checks the options that need no archive (the game, the PBGZ table, the
// moduli) and reads the name lists into choice; false with the problem
// ("--rsa-modulus 12: not a 512-bit modulus (128 hex digits)").
bool PrepareReading(const ReadingOptions& options, KeyTableChoice& choice, std::string& problem);

// Opens the file at path as File > Open does, with the options' keys and
// names. problem says why when it is not Opened: for BadOption the whole
// message ("--game th08 reads PBGZ archives; data.pak is TFPK"), for
// CannotOpen the reason alone ("not a supported archive", "is a folder").
// The archive is named in messages as `shown` gives it.
OpenOutcome OpenForReading(ShellState& shell, const std::string& path, const ReadingOptions& options, std::string& problem);
// The same over a stream of the given length, which stays open as long as
// the archive does; shown names it in messages.
OpenOutcome OpenStreamForReading(ShellState& shell, std::istream& in, std::uint64_t length, const std::string& shown,
                                 const ReadingOptions& options, std::string& problem);

// The row of the game of that id (any case), or null with the problem: an
// unknown id (with the ids there are), or a game whose archives we do not
// read yet.
const GameFormat* FindReadableGame(const std::string& id, std::string& problem);

// A public modulus as --rsa-modulus gives it: 128 hex digits, "0x" before
// them or not, of an odd number above 1. False with the problem otherwise.
bool ParseRsaModulus(std::string hex, RsaBlock& modulus, std::string& problem);

// An archive of the game's format must also be of the game's own form of it
// where the format says (TFPK's versions and keys); false with the problem
// ("--game th155: a.pak is TFPK version 0, which only th135 uses").
bool GameFits(CurrentArchive& archive, const GameFormat& game, const std::string& shown, std::string& problem);

// The option that named a table the archive's format does not have, and
// which tables it has.
std::string NoSuchKeyTable(const std::string& keys, const char* format, const std::vector<std::string>& tables);

}  // namespace quillmere
