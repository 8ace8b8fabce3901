#pragma once

// Creating an archive: which files go in under which stored names (given
// paths, or the entries of an original archive to repack), and writing the
// archive so that it appears whole under its name or not at all.

#include "app/Extraction.h"
#include "app/NameText.h"
#include "archive/PBGArchive.h"
#include "formats/ArchiveWriter.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace quillmere {

// One file going into an archive.
struct CreateInput {
    std::filesystem::path file;  // where its bytes are read from
    std::string stored;          // its stored name: code-page-932 bytes, '\' between folders
    std::uint64_t size = 0;
    long original = -1;          // in a repack: the original's entry it replaces
};

// The entry a writer plans for an input: its stored name and size, the
// name in UTF-8 with '/' between folders for the formats that hash it, and
// the original's entry it comes from.
PlannedEntry PlanEntry(const CreateInput& input);

// The stored name of a file at a path relative to the chosen folder ('/'
// between components, in the given encoding): '\' between components, and
// in code page 932 when encoding is Utf8. False when it does not convert.
bool StoredNameOf(const std::string& relative, NameEncoding encoding, std::string& stored);

// A file never stored, under whatever name the folder holds it (the archive
// being written; in a repack, the original), and what it is.
struct NeverStored {
    std::filesystem::path file;
    std::string what;  // "the archive being written"
};

// The files that paths name, each taken relative to folder: a file as it
// is, a folder with every file beneath it in byte order of their relative
// paths (links to folders are not followed), in the order the paths come.
// Files that are one in skip are left out, each with a line in leftOut
// ("NAME: not stored, it is the archive being written"), and so are
// editors' leftovers beneath a folder that are no plain file (an Emacs lock,
// a link to nothing). Returns what is
// wrong, naming the path (a path missing or outside folder, a file that is
// not a plain file, a name that does not convert, a name given twice), or
// an empty text.
std::string GatherInputs(const std::filesystem::path& folder, const std::vector<std::string>& paths, NameEncoding encoding,
                         const std::vector<NeverStored>& skip, std::vector<CreateInput>& inputs,
                         std::vector<std::string>& leftOut);

// A repack: the original's entries in its order, each read from folder at
// the path `extract` writes it to, then the files folder holds that the
// original lacks and that additions asks for, in byte order of their
// relative paths; the others are listed in notAdded.
struct RepackPlan {
    std::vector<CreateInput> inputs;
    std::vector<std::string> missing;   // stored names with no file in folder
    std::vector<std::string> added;     // stored names of the files appended
    std::vector<std::string> leftOut;   // files of skip in folder, as GatherInputs says them
    std::vector<std::string> notAdded;  // files in folder the original lacks that were not asked for (relative, '/')
    std::vector<std::string> unusable;      // files in folder that are no plain file and were left out, as lines ("NAME: why; left out")
    std::vector<std::string> caseVariants;  // files the original lacks whose names differ from one it has (or one added) only in A-Z case, not named as files
};
// Which files the original lacks go in: those paths name (relative to the
// folder, as GatherInputs takes them; a folder's files but for the ones
// IsLeftBehindFile tells), and with addNew every other one but those. A file
// whose name differs from another's only in A-Z case goes in only when
// named as a file itself. New entries take '/' between folders where the
// original's names have it. What beneath the folder is no plain file is
// left out (told in unusable) unless asked for; an editor's leftover always.
struct RepackAdditions {
    std::vector<std::string> paths;
    bool addNew = false;
};
std::string PlanRepack(PBGArchive& original, const std::filesystem::path& folder, NameEncoding encoding,
                       const std::vector<NeverStored>& skip, const RepackAdditions& additions, RepackPlan& plan);

// Whether a file (a relative path, '/' between folders) is one editors and
// file managers leave beside the files a user works on: a backup ("name~"),
// an editor's swap file (".name.swp"), Thumbs.db, desktop.ini, .DS_Store.
bool IsLeftBehindFile(const std::string& relative);

// The stored bytes of a repacked original's entries that did not change:
// an entry whose file decodes from the original exactly as it is now keeps
// the original's stored bytes, which spares encoding it again.
class StoredBytesReuse {
public:
    // original is open from path; both stay for as long as this lives.
    StoredBytesReuse(PBGArchive& original, const std::string& path);
    // Whether the original's stored bytes for its entry index decode soundly
    // to exactly the size bytes of file (read from its position in pieces,
    // up to its end); then stored() stands at them and storedSize() tells
    // how many they are. False when they do not, when the file is empty (an
    // empty entry's stored bytes are never decoded) or when the format keeps
    // no such bytes.
    bool Find(std::size_t index, std::istream& file, std::uint64_t size);
    std::istream& stored() { return file_; }
    std::uint32_t storedSize() const { return size_; }

private:
    PBGArchive& original_;
    std::vector<char> buffer_ = std::vector<char>(1 << 16);
    std::ifstream file_;
    std::uint64_t offset_ = 0;
    std::uint32_t size_ = 0;
};

struct CreateSummary {
    std::size_t entries = 0;
    std::size_t reused = 0;  // entries whose stored bytes were copied from the original
    std::uint64_t inputBytes = 0;
    std::uint64_t archiveBytes = 0;
};

// What a run is told and asked besides its inputs.
struct CreateRun {
    // Told of each input as it is started and once it is stored (with the bytes it took).
    std::function<void(const CreateInput&)> starting;
    std::function<void(const CreateInput&, std::uint64_t stored)> stored;
    // Told every few MiB read of an input how far into it reading has gone
    // (where a repack compares an unchanged file, that reading too): a long
    // input's progress.
    std::function<void(const CreateInput&, std::uint64_t done)> reading = nullptr;
    // Runs just before the archive takes its name, so that an original read
    // from that very file can be closed.
    std::function<void()> beforeRename;
    // Where unchanged entries of an original come from (a repack into a
    // writer that CanReuseStored); null: every entry is encoded.
    StoredBytesReuse* reuse = nullptr;
    // Set to stop the run (between entries and while writing): Ctrl+C's flag
    // on the command line, a run's own for the library.
    const std::atomic<bool>* cancel = &CancelRequested;
};

enum class CreateResult { Written, Failed, Cancelled };

// Writes the archive at path with writer (which checks its limits first)
// into a temporary file beside it, which takes its name only once complete
// (replacing a plain file there).
// run.cancel is honoured between entries and while writing. Failed and
// Cancelled leave neither the archive nor the temporary file; error says
// why a run failed (naming the input when one could not be read).
CreateResult WriteArchiveFile(const std::string& path, ArchiveWriter& writer, const std::vector<CreateInput>& inputs,
                              const CreateRun& run, CreateSummary& summary, std::string& error);

}  // namespace quillmere
