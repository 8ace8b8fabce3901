/*
 * Opens an archive under the user's options and refuses it when the two disagree. The path and the
 * stream entry points both end in OpenWith, which first settles the options that need no archive,
 * then runs the opening step it was handed, then has UseNamedKeys compare the opened archive with
 * the named game and tables. Nothing is shown to the user from here: a failure travels back as an
 * outcome and a text in problem. The archive itself lives in the ShellState, so a successful open
 * changes that shared state.
 */
#include "app/Reading.h"

#include "app/NameLists.h"
#include "archive/Formats.h"
#include "codec/RsaBlock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// After opening: the archive must be of the format of the game named, and
// the key table that game, --keys and --pbgz-table name becomes the user's
// choice; they must name one table.
bool UseNamedKeys(CurrentArchive& archive, const std::string& shown, const ReadingOptions& options, const GameFormat* game,
                  std::string& problem)
{
    const FormatRow* format = FindFormat(archive.formatName());
    // Compared before GameFits, whose question to the archive only makes sense once the format is
    // the game's own.
    if (game && std::string(game->format) != archive.formatName()) {
        problem = "--game " + game->game + " reads " + game->format + " archives; " + shown + " is " + archive.formatName();
        return false;
    }
    if (game && !GameFits(archive, *game, shown, problem)) return false;
    const bool choosable = format && format->useKeyTable;
    // A format without useKeyTable refuses any --keys value, even one that would match a table's
    // name.
    if (!options.keys.empty() && (!choosable || FindKeyTable(*format, options.keys) < 0)) {
        problem = NoSuchKeyTable(options.keys, archive.formatName(), KeyTableNames(archive));
        return false;
    }
    // Each option that names a table of this archive's format, and the table it names.
    std::vector<std::pair<std::string, int>> named;
    if (game && game->keys && choosable) named.push_back({"--game " + game->game, FindKeyTable(*format, game->keys)});
    if (!options.keys.empty()) named.push_back({"--keys " + options.keys, FindKeyTable(*format, options.keys)});
    if (options.pbgzTable != "auto" && std::string(archive.formatName()) == "PBGZ")
        named.push_back({"--pbgz-table " + options.pbgzTable, FindKeyTable(*format, options.pbgzTable)});
    // Comparing each with the first is enough to prove them all equal. With table positions 2, 2
    // and 3 the loop stops at i = 2 and the message names the first and third options. The first
    // is also the one used below, which is --pbgz-table only when no other option named a table.
    for (std::size_t i = 1; i < named.size(); ++i) {
        if (named[i].second == named[0].second) continue;
        problem = named[0].first + " and " + named[i].first + " name different tables; give one of them";
        return false;
    }
    // --pbgz-table was settled while opening; the others are put in use here.
    if (!named.empty() && named[0].first.compare(0, 12, "--pbgz-table") != 0)
        UseKeyTable(archive, format->keyTables[static_cast<std::size_t>(named[0].second)].name);
    return true;
}

// Open is called as open(choice, why) and returns whether an archive is now in the shell; why may
// stay empty on failure. Only running out of memory is turned into an outcome here, other
// exceptions pass through to the caller.
template <class Open>
OpenOutcome OpenWith(ShellState& shell, const std::string& shown, const ReadingOptions& options, std::string& problem, Open open)
{
    // Done before the options are looked at, so a BadOption result also ends the archive that was
    // open before.
    CloseArchiveCommand(shell);
    const GameFormat* game = nullptr;
    if (!options.game.empty() && !(game = FindReadableGame(options.game, problem))) return OpenOutcome::BadOption;
    KeyTableChoice choice;
    if (!PrepareReading(options, choice, problem)) return OpenOutcome::BadOption;
    std::string why;
    try {
        if (!open(choice, why)) {
            problem = why.empty() ? "not a supported archive" : why;
            return OpenOutcome::CannotOpen;
        }
    } catch (const std::bad_alloc&) {
        problem = "out of memory";
        return OpenOutcome::CannotOpen;
    }
    // Can only be checked now, since the format is known from the opened archive. On a mismatch
    // the archive is closed again, so that the shell does not keep one the caller was told is
    // refused.
    if (!UseNamedKeys(shell.archive, shown, options, game, problem)) {
        CloseArchiveCommand(shell);
        return OpenOutcome::BadOption;
    }
    return OpenOutcome::Opened;
}

}  // namespace

// The text is taken by value because the prefix is cut off it, and messages show it without:
// "0x12" is reported as "--rsa-modulus 12". On failure modulus may already hold the refused
// number.
bool ParseRsaModulus(std::string hex, RsaBlock& modulus, std::string& problem)
{
    if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.erase(0, 2);
    const char* wrong = nullptr;
    // The bytes run from most to least significant, so the last one decides both tests: all others
    // 0 and a last byte of 0 or 1 is the number 0 or 1, and an even last byte is an even number.
    // Zero is even too, but the earlier branch gives it its own message.
    if (!ParseRsaNumber(hex, modulus))
        wrong = "not a 512-bit modulus (128 hex digits)";
    else if (std::all_of(modulus.begin(), modulus.end() - 1, [](std::uint8_t b) { return b == 0; }) && modulus.back() <= 1)
        wrong = "not a modulus (it is 0 or 1)";  // 0 and 1 decipher nothing
    else if (modulus.back() % 2 == 0)
        wrong = "not an RSA modulus (it is even)";  // no inverse of the exponent
    if (!wrong) return true;
    problem = "--rsa-modulus " + hex + ": " + wrong;
    return false;
}

// Needs an open archive. NotOfGame answers with an empty string for a fit, otherwise with words
// that continue the sentence after the archive's name.
bool GameFits(CurrentArchive& archive, const GameFormat& game, const std::string& shown, std::string& problem)
{
    const std::string why = archive.get()->NotOfGame(game.game);
    if (why.empty()) return true;
    problem = "--game " + game.game + ": " + shown + " " + why;
    return false;
}

const GameFormat* FindReadableGame(const std::string& id, std::string& problem)
{
    const GameFormat* game = FindGame(id);
    if (!game) {
        std::string ids;
        for (const GameFormat& row : GameFormats()) ids += (ids.empty() ? "" : " ") + std::string(row.game);
        problem = "no game '" + id + "' (" + ids + ")";
        return nullptr;
    }
    // A game can be listed while its format has no row, so knowing the id is not enough.
    if (!FindFormat(game->format)) {
        problem = "--game " + game->game + ": its archives are " + game->format + ", a format Quillmere does not read or write yet";
        return nullptr;
    }
    return game;
}

std::string NoSuchKeyTable(const std::string& keys, const char* format, const std::vector<std::string>& tables)
{
    std::string names;
    for (const std::string& name : tables) names += (names.empty() ? "" : ", ") + name;
    const FormatRow* row = FindFormat(format);
    if (names.empty() && row && !row->keyTables.empty())  // MT19937: the file says which variant it is
        return "--keys " + keys + ": " + format + " archives carry their keys in the file, so no table is chosen for reading them";
    return "--keys " + keys + " names no key table of " + format + " archives" +
           (names.empty() ? std::string(" (they have none to choose)") : " (" + names + ")");
}

bool PrepareReading(const ReadingOptions& options, KeyTableChoice& choice, std::string& problem)
{
    // Starts from defaults, so nothing of an earlier use remains; after a failure choice may be
    // partly filled.
    choice = {};
    if (options.pbgzTable == "eiyashou") choice.table = PbgzTable::Eiyashou;
    else if (options.pbgzTable == "alternative") choice.table = PbgzTable::Alternative;
    else if (options.pbgzTable == "th08tr") choice.table = PbgzTable::Th08Trial;
    else if (options.pbgzTable != "auto") {
        problem = "--pbgz-table " + options.pbgzTable + ": not auto, eiyashou, alternative or th08tr";
        return false;
    }
    // Must come before the moduli and lists are added, as this assignment replaces names whole.
    choice.names = NoNameLists();
    for (const std::string& hex : options.rsaModuli) {
        RsaBlock modulus;
        if (!ParseRsaModulus(hex, modulus, problem)) return false;
        choice.names.rsaModuli.push_back(modulus);
    }
    for (const std::string& list : options.nameLists) {
        std::string why;
        if (!ReadNameList(list, choice.names, why)) {
            problem = "--names " + list + ": " + why;
            return false;
        }
    }
    return true;
}

OpenOutcome OpenForReading(ShellState& shell, const std::string& path, const ReadingOptions& options, std::string& problem)
{
    // An empty problem is the sign below that the file passed, so a text left by the caller would
    // read as a failure.
    problem.clear();
    // Looked at before anything opens it: opening a named pipe waits for a writer.
    std::error_code error;
    // Follows symbolic links, so a link to a regular file is accepted. With the error_code
    // argument a failure is reported there and not thrown.
    const fs::file_status status = fs::status(fs::u8path(path), error);
    if (!fs::exists(status))
        problem = error ? error.message() : "no such file";
    else if (fs::is_directory(status))
        problem = "is a folder";
    else if (!fs::is_regular_file(status))
        problem = "not a regular file";
    else if (!std::ifstream(fs::u8path(path), std::ios::binary))
        problem = std::strerror(errno);
    // Returns before OpenWith, so an archive already open stays open when the path is no good.
    if (!problem.empty()) return OpenOutcome::CannotOpen;
    return OpenWith(shell, path, options, problem, [&](const KeyTableChoice& choice, std::string& why) {
        return OpenArchiveCommand(shell, path.c_str(), choice, BuiltInTypeName, &why);
    });
}

// A stream has no path to examine, so this goes straight to OpenWith.
OpenOutcome OpenStreamForReading(ShellState& shell, std::istream& in, std::uint64_t length, const std::string& shown,
                                 const ReadingOptions& options, std::string& problem)
{
    return OpenWith(shell, shown, options, problem, [&](const KeyTableChoice& choice, std::string& why) {
        return OpenArchiveStreamCommand(shell, in, length, choice, BuiltInTypeName, &why);
    });
}

}  // namespace quillmere
