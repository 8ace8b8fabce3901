#pragma once

// How far an extraction run has got, for a progress display, and the one
// line that sums a run up. Shared by the window's status window and anything
// else that shows a run; no window system is involved.

#include "app/Extraction.h"
#include "app/RowTable.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillmere {

class RunProgress {
public:
    // The run ahead: the rows selected now, and the sum of their extracted sizes.
    void Start(const RowTable& rows, const NextSelectedRow& nextSelected);
    void Start(std::size_t entries, std::uint64_t bytes);

    // An entry the run is done with, written, failed or stopped: its whole
    // extracted size counts as done, and its bytes under way are forgotten.
    void EntryEnded(std::uint64_t size);
    // Bytes done so far inside the entry under way. The one place a count
    // from inside an entry comes in; until one is fed, entries move the
    // display whole.
    void EntryBytes(std::uint64_t done) { entryBytes_ = done; }

    std::size_t entriesDone() const { return entriesDone_; }
    std::size_t totalEntries() const { return totalEntries_; }
    std::uint64_t bytesDone() const;
    std::uint64_t totalBytes() const { return totalBytes_; }

    // Where a bar of 0..range stands: by bytes, or by entries when the
    // selection holds no bytes at all; never past range. A selection that
    // grew during the run (it is asked afresh for every entry) only stops the bar at its end.
    int Position(int range) const;
    // "3 of 12 files, 1.5 of 8.0 MiB".
    std::string CountText() const;

private:
    std::size_t totalEntries_ = 0;
    std::uint64_t totalBytes_ = 0;
    std::size_t entriesDone_ = 0;
    std::uint64_t finishedBytes_ = 0;
    std::uint64_t entryBytes_ = 0;
};

// Whether a run's end must be left for the user to read: something failed,
// or Cancel stopped it (between entries, too, where no entry counts as cancelled).
bool RunNeedsAttention(const ExtractionSummary& summary, bool cancelRequested);

// The line that sums a run up, given how many rows were selected when it started:
//   "12 files extracted."
//   "11 of 12 files extracted, 1 failed."
//   "Cancelled: 3 of 12 files extracted, 1 failed, 8 not extracted."
std::string RunSummaryText(const ExtractionSummary& summary, std::size_t selected, bool cancelRequested);

}  // namespace quillmere
