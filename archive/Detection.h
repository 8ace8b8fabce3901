#pragma once

#include "archive/CurrentArchive.h"
#include "archive/PBGArchive.h"
#include "formats/ArchiveWriter.h"
#include "formats/HashedNames.h"

#include <exception>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere {

// Asks whether a "PBGZ" archive belongs to Touhou Eiyashou; true for Yes.
using EiyashouQuestion = std::function<bool()>;

// How a "PBGZ" archive's key table is chosen. Auto decides it from the
// archive's content and asks the question only when the content cannot
// decide between the two tables it names (without a question the first table
// content left open is kept); the others are the user's explicit choice,
// which always wins.
enum class PbgzTable { Auto, Eiyashou, Alternative, Th08Trial };
// Besides the key table: the names to try on the formats that store only
// hashes of their entries' names.
struct KeyTableChoice {
    PbgzTable table = PbgzTable::Auto;
    EiyashouQuestion ask;
    NameOptions names = {};
};

// What one reader made of a file: it opened it; it is not of its format; or
// it is, but the reader refuses it (the reason says why), and no later
// reader is offered it.
enum class Attempt { Opened, NotThisFormat, Refused };

// What detection reads: a file by its path, or a stream of a known length
// that the caller keeps open for as long as the archive opened from it lives.
// The names to try are given to the readers that store only hashes.
struct ArchiveSource {
    const char* path = nullptr;
    std::istream* stream = nullptr;
    std::uint64_t length = 0;
    const NameOptions* names = nullptr;
};

namespace detail {
template <class Base, class = void>
struct TakesNames : std::false_type {};
template <class Base>
struct TakesNames<Base, std::void_t<decltype(std::declval<Base&>().UseNames(std::declval<const NameOptions*>()))>> : std::true_type {};
}  // namespace detail

// Creates an archive of one format, makes it current and opens source with it.
// Opened leaves the archive current with its cursor on the first entry;
// otherwise the holder is empty. Whatever was open before is gone either way.
// Running out of memory is a rejection whose reason says so.
template <class Base>
Attempt TryOpenArchive(CurrentArchive& current, const ArchiveSource& source, std::string& reason)
{
    current.Set(new (std::nothrow) PBGArchiveTemplate<Base>());
    if (current.empty()) return Attempt::NotThisFormat;
    auto& archive = static_cast<PBGArchiveTemplate<Base>&>(*current.get());
    Attempt attempt = Attempt::NotThisFormat;
    if constexpr (detail::TakesNames<Base>::value) archive.UseNames(source.names);
    try {
        const bool opened = source.stream ? archive.Open(*source.stream, source.length) : archive.Open(source.path);
        // A reader that knows the file for one of its own and still refuses it says why, opened or not.
        if (!archive.Refusal().empty()) {
            reason = archive.Refusal();
            attempt = Attempt::Refused;
        } else if (opened && archive.EnumFirst()) {
            return Attempt::Opened;
        }
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    } catch (const std::exception&) {
        // A reader that throws on a damaged index rejects the file like any other.
    }
    current.Reset();
    return attempt;
}

// One key table of a format: the name a user gives ("th12"); the text the
// format's reader reports when an archive uses it ("th12 table"), which is
// how a repack finds its original's keys; the games that use it, separated
// by spaces; and the games whose trial releases use it too, when they are
// not games of their own.
struct KeyTableRow {
    const char* name;
    const char* reported;
    const char* games;
    const char* trials = nullptr;
};

// One format, as a row of the format table (archive/Formats.h), in the
// order detection tries them: its name as `info` prints it ("PBG3"), its
// reader's factory, what runs after a successful opening (the "PBGZ" row
// settles its key table there; null for the others), the keys the opened
// archive uses; then its key tables in the reader's own order (the first is
// the one written when none is named), what puts one of them in use on an
// opened archive (null where the reader tells its keys from the file and no
// user names one when reading), its folder under formats/ (also the name of
// its fuzz target, fuzz_FOLDER), the games that use it when it has no key
// tables, its writer with keyTables[table] (table 0 when it has none), its
// reader's bid (see FileHead; null offers it every file), and what a repack
// carries over from the opened original to the writer besides its keys
// (null: nothing).
struct FormatRow {
    const char* name;
    Attempt (*tryOpen)(CurrentArchive& current, const ArchiveSource& source, std::string& reason);
    void (*onOpened)(PBGArchive& archive, const KeyTableChoice& choice);
    KeyReport (*keys)(PBGArchive& archive);
    std::vector<KeyTableRow> keyTables = {};
    void (*useKeyTable)(PBGArchive& archive, std::size_t table) = nullptr;
    const char* folder = nullptr;
    const char* games = nullptr;
    std::unique_ptr<ArchiveWriter> (*makeWriter)(std::size_t table) = nullptr;
    bool (*bid)(const FileHead& head) = nullptr;
    void (*likeOriginal)(PBGArchive& original, ArchiveWriter& writer) = nullptr;
};

// Offers path to every reader in the fixed detection order that bids for it
// (see FileHead; every reader when its first bytes cannot be read); the first that
// accepts it becomes current, with its format name and key report. For a
// "PBGZ" archive the key table is settled as choice says, the question asked
// at most once. False leaves the holder empty; why, when given, then says
// what is known: a reader's refusal, running out of memory, or nothing.
bool OpenArchiveFile(CurrentArchive& current, const KeyTableChoice& choice, const char* path, std::string* why = nullptr);

// The same walk over a stream of the given length (see ArchiveSource).
bool OpenArchiveStream(CurrentArchive& current, const KeyTableChoice& choice, std::istream& in, std::uint64_t length,
                       std::string* why = nullptr);

// The same walk over any ordered table of formats.
bool OpenArchiveFile(CurrentArchive& current, const KeyTableChoice& choice, const ArchiveSource& source,
                     const FormatRow* steps, std::size_t count, std::string* why = nullptr);


// The "PBGZ" row's follow-up. An explicit choice selects its table (0 the
// Touhou Eiyashou table, 1 the alternative one, 2 the th08 trial's). Under
// Auto a table the content decided stays; otherwise, when the question can
// settle it (content ruled out neither table it names), it is asked once:
// Yes takes the Touhou Eiyashou table, anything else the alternative one.
// Without a question, or where it cannot settle it, the reader keeps its
// undecided choice. The archive is the PBGArchiveTemplate<Base> its factory made.
template <class Base>
void SettleKeyTable(PBGArchive& archive, const KeyTableChoice& choice)
{
    auto& reader = static_cast<PBGArchiveTemplate<Base>&>(archive);
    switch (choice.table) {
    case PbgzTable::Eiyashou:
    case PbgzTable::Alternative:
    case PbgzTable::Th08Trial:
        reader.ChooseKeyTable(static_cast<std::size_t>(choice.table) - 1, KeyReport::Basis::Chosen);
        return;
    case PbgzTable::Auto:
        if (!choice.ask || !reader.KeyQuestionDecides()) return;
        reader.ChooseKeyTable(choice.ask() ? 0 : 1, KeyReport::Basis::Answered);
        return;
    }
}

// The key report of a reader that chooses its keys (Keys()).
template <class Base>
KeyReport ReaderKeys(PBGArchive& archive)
{
    return static_cast<PBGArchiveTemplate<Base>&>(archive).Keys();
}

}  // namespace quillmere
