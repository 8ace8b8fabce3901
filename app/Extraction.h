#pragma once

// The extraction run: every selected row's entry written beneath the chosen
// folder at its stored name, its progress texts sent to the caller's
// callback, Cancel honoured between and inside entries.

#include "app/NameText.h"
#include "app/RowTable.h"
#include "formats/ArchiveFormat.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace quillmere {

// Set by Cancel (the status window's button, Ctrl+C on the command line).
// A run leaves it as it finds it: one set before the run starts (Ctrl+C while
// the archive opens) stops the run before its first entry. Whoever starts a
// run for a Cancel of its own clears it first. Lock-free, so a signal handler
// may set it.
extern std::atomic<bool> CancelRequested;

// The next selected row position after `after` (-1: from the start), or -1.
// Asked afresh for every row, so it sees the selection as it is then.
using NextSelectedRow = std::function<long(long after)>;

namespace text {
constexpr const char kFailedToCreate[] = "failed to create";
constexpr const char kLineEnd[] = "\r\n";
// Ends the line of an entry that failed without a text of its reader's (a
// read or seek of the archive that failed): the command line's log, never
// the window's, says so rather than run on into the next entry's name.
constexpr const char kUnreadable[] = "failed: the archive could not be read there.\r\n";
}  // namespace text

// What became of one entry of a run.
enum class EntryOutcome {
    Written,    // extracted (or, when testing, decoded) soundly; its file is in place
    Failed,     // the reader or the file failed; the reason was reported
    Cancelled,  // stopped by Cancel before its end; it left no file
};

struct ExtractionSummary {
    int finished = 0;   // entries written
    int failed = 0;     // entries that failed
    int cancelled = 0;  // entries stopped by Cancel
};

struct ExtractionTarget {
    ExtractionTarget(std::string chosenFolder, NameEncoding nameEncoding = NameEncoding::Stored)
        : folder(std::move(chosenFolder)), encoding(nameEncoding)
    {
    }

    std::string folder;                          // the chosen folder; output paths are relative to it
    NameEncoding encoding = NameEncoding::Stored;  // how stored names become file names
    // Asked every few MiB written inside an entry; false stops that entry at
    // once (Cancel): the window dispatches its messages here. Null: the cancel flag alone.
    std::function<bool()> keepGoing;
    // Failures to create say why: "failed to create NAME: reason". The
    // window's log keeps the plain "failed to create" and the name.
    bool explainFailures = false;
};

// Why an entry of a run failed, told beside the texts for callers that
// print their own.
enum class FailureReason {
    None,          // it did not fail
    Reader,        // its reader reported EntryReport::failure
    Unreadable,    // its reader failed without a text (a read or seek of the archive failed)
    CannotCreate,  // its file could not be made, written or put in place, or an exception ended it; detail says why
    Exception,     // (testing) an exception ended it; detail is its text ("out of memory", ...)
};

// What became of one entry, and why.
struct EntryReport {
    EntryOutcome outcome = EntryOutcome::Written;
    bool started = false;  // its reader reported its start: its stored name and " extracting..."
    FailureReason reason = FailureReason::None;
    EntryFailure failure = EntryFailure::ReadError;  // with FailureReason::Reader
    std::string detail;                              // with CannotCreate and Exception
};

// Told of the rows the loop takes: started when a row's reader reports its
// start, ended with its report when the loop is done with it. On several
// threads both come when the entry's texts are delivered.
// progressed is told, every few MiB an entry's bytes grow, how many it has
// given so far (a long entry's progress, where Cancel is checked): from the
// thread that runs the entry, at once, not with the entry's texts, so that
// with several threads it is called from all of them side by side.
struct EntryObserver {
    std::function<void(std::size_t row)> started;
    std::function<void(std::size_t row, const EntryReport& report)> ended;
    std::function<void(std::size_t row, std::uint64_t done)> progressed = nullptr;
    // The run's Cancel: CancelRequested, or a flag of the caller's own (a
    // library's caller cancels its run alone). Read as CancelRequested is.
    const std::atomic<bool>* cancel = &CancelRequested;
};

// Runs the loop. Each entry is written to a temporary file that takes its
// name only once complete; the reader's "finished." is passed on after that,
// and a failed or cancelled entry leaves no file behind. A row whose file
// cannot be created (a name leading outside the folder, a folder that cannot
// be made, a file that cannot be opened, written or put in place) or whose
// extraction raises a standard exception gets the texts "failed to create",
// its stored name and "\r\n", and the run goes on.
ExtractionSummary ExtractSelectedRows(const RowTable& rows, const NextSelectedRow& nextSelected,
                                      const ExtractionTarget& target, ProgressCallback progress, void* user,
                                      const EntryObserver& observe = {});

// The same loop decoding every selected entry and writing nothing: sound when
// its Extract answered true. A standard exception fails that entry only.
ExtractionSummary TestSelectedRows(const RowTable& rows, const NextSelectedRow& nextSelected, ProgressCallback progress,
                                   void* user, const EntryObserver& observe = {});

// One thread per core (at least one, at most kMostThreads).
constexpr unsigned kMostThreads = 64;
unsigned ThreadsForAllCores();

// The two runs on up to `threads` threads (at most kMostThreads), each
// extracting whole entries through a reader of its own
// (PBGArchive::OpenAnotherReader). With one thread, or an archive that cannot
// give a second reader, they are the runs above. Otherwise:
// - the selection is taken once, at the start;
// - an entry's texts are held while it runs, then passed to progress, and its
//   report to observe, together under a lock, entries in the order they end;
//   texts that end without "\r\n" get one, so that every entry ends its line;
//   progress's answers are not asked for: Cancel is observe.cancel alone;
// - entries whose files could be the same file, or one a folder of the
//   other's, run on one thread in row order (see GroupSharedOutputs), so the
//   later one still wins;
// - target.keepGoing, if set, is asked from every thread;
// - the counts are those of the run above; Cancel stops every thread within
//   its entry under way, as the run above stops.
ExtractionSummary ExtractSelectedRowsOnThreads(const RowTable& rows, const NextSelectedRow& nextSelected,
                                               const ExtractionTarget& target, unsigned threads, ProgressCallback progress,
                                               void* user, const EntryObserver& observe = {});
ExtractionSummary TestSelectedRowsOnThreads(const RowTable& rows, const NextSelectedRow& nextSelected, unsigned threads,
                                            ProgressCallback progress, void* user, const EntryObserver& observe = {});

}  // namespace quillmere
