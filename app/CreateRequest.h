#pragma once

// What `create` decides before it writes, shared by the command line and the
// C library: which format and keys, the original of a repack opened and its
// keys checked, which files go in under which names, the writer's limits.
// Nothing here prints: problems and notes come back as texts, in the order
// the command line prints them.

#include "app/Create.h"
#include "app/NameText.h"
#include "app/Reading.h"
#include "app/Shell.h"
#include "archive/Formats.h"
#include "formats/ArchiveWriter.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {

// What a user asks: the command line's options of `create`.
struct CreateRequest {
    std::string archive;         // the archive to write
    std::string folder = ".";    // where the files are, and what their stored names are relative to
    std::string game;            // a game id: its format and keys (with like: the original must be of them)
    std::string format;          // a format name, when no game is given
    std::string keys;            // a key table of that format (or a game id standing for it)
    std::string like;            // the original to repack, or empty
    ReadingOptions likeReading;  // how the original is opened (its game is left out: game is weighed as a writer's)
    std::vector<std::string> paths;  // what goes in (a new archive: "." when none); of a repack, the files added
    bool addNew = false;             // a repack takes every file the original lacks, but editors' leftovers
    NameEncoding encoding = NameEncoding::Utf8;
    // How paths, names and other texts of the user and the system appear in
    // the texts: the command line makes control characters visible. When
    // null they appear as they are.
    std::function<std::string(const std::string& text, NameEncoding encoding)> show;
    // Told true just before the original is opened and false once it is.
    std::function<void(bool)> opening;
};

enum class CreateVerdict {
    Ready,       // everything is decided: the archive may be written
    Usage,       // an option names nothing, or does not fit the original or the folder
    CannotOpen,  // the original cannot be opened
    Keys,        // the original's keys are not certain enough to write with
    Inputs,      // the files: one missing or unusable, none at all, more than the format holds
};

// A line for the user; a problem is said as the tool's ("quillmere: " before it on the command line).
struct CreateMessage {
    bool problem = false;
    std::string text;  // may hold several lines, '\n' between them
};

// Everything decided for a run, and what it holds open (the original).
struct PreparedCreate {
    CreateVerdict verdict = CreateVerdict::Ready;
    std::vector<CreateMessage> messages;
    const FormatRow* format = nullptr;
    std::size_t table = 0;
    std::vector<CreateInput> inputs;
    std::size_t added = 0;     // of a repack: files the original lacks, put in
    std::size_t notAdded = 0;  // of a repack: files the original lacks, left out
    ShellState original;       // open in a repack
    std::unique_ptr<ArchiveWriter> writer;
};

// Decides a run as `create` does; prepared.verdict tells whether it may be
// written, and prepared.messages what was found (the problem last).
void PrepareCreate(const CreateRequest& request, PreparedCreate& prepared);

// Writes what was prepared (Ready) with WriteArchiveFile: a repack copies
// the stored bytes of the original's unchanged entries, and lets go of the
// original before the archive takes its name. run's reuse and beforeRename
// are set here.
CreateResult WritePrepared(const CreateRequest& request, PreparedCreate& prepared, CreateRun run, CreateSummary& summary,
                           std::string& error);

// "cannot create a.dat: WHY; nothing was written": a run that failed.
std::string CannotCreateText(const CreateRequest& request, const std::string& error);

// The options that name each key table of the archive's format that no
// decoded entry ruled out: "--keys th02 or --keys th01".
std::string KeyTableOptions(const CurrentArchive& archive);

// The warnings keys deserve before entries are decoded: ones that may be
// wrong without any entry failing, or that the user chose against what the
// content says ("warning: keys: ...", "give --keys th02 or --keys th01 to
// choose the table"). None when the keys are sound.
std::vector<std::string> KeyWarnings(const CurrentArchive& archive);

}  // namespace quillmere
