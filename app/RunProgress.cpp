/*
 * Keeps the counts of a run against totals fixed at its start, and puts its progress and its end
 * into words. Start clears all counts and sets the totals; EntryBytes and EntryEnded then move the
 * counts, from which Position and CountText work out their results at each call. The two functions
 * for the end of a run use their arguments alone.
 */
#include "app/RunProgress.h"

#include <algorithm>
#include <cstdio>

namespace quillmere {
namespace {

std::string Files(std::size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

// A size in the unit that suits the whole: KiB below 1 MiB, GiB from 1 GiB, else MiB.
struct Unit {
    double divisor;
    const char* name;
};

Unit UnitFor(std::uint64_t total)
{
    if (total >= (std::uint64_t{1} << 30)) return {1024.0 * 1024.0 * 1024.0, "GiB"};
    if (total >= (std::uint64_t{1} << 20)) return {1024.0 * 1024.0, "MiB"};
    return {1024.0, "KiB"};
}

std::string Amount(std::uint64_t bytes, const Unit& unit)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / unit.divisor);
    return text;
}

}  // namespace

void RunProgress::Start(const RowTable& rows, const NextSelectedRow& nextSelected)
{
    std::size_t entries = 0;
    std::uint64_t bytes = 0;
    // Passing each row back yields the next one, with -1 to begin; a negative result or a row
    // beyond the table ends the walk.
    for (long row = nextSelected(-1); row >= 0 && static_cast<std::size_t>(row) < rows.size(); row = nextSelected(row)) {
        ++entries;
        bytes += rows.OriginalSize(static_cast<std::size_t>(row));
    }
    Start(entries, bytes);
}

void RunProgress::Start(std::size_t entries, std::uint64_t bytes)
{
    *this = RunProgress();
    totalEntries_ = entries;
    totalBytes_ = bytes;
}

void RunProgress::EntryEnded(std::uint64_t size)
{
    ++entriesDone_;
    finishedBytes_ += size;
    // size already covers these bytes; left standing, they would be counted twice by bytesDone.
    entryBytes_ = 0;
}

std::uint64_t RunProgress::bytesDone() const { return finishedBytes_ + entryBytes_; }

int RunProgress::Position(int range) const
{
    if (range <= 0) return 0;
    double fraction = 0;
    if (totalBytes_ > 0)
        fraction = static_cast<double>(bytesDone()) / static_cast<double>(totalBytes_);
    else if (totalEntries_ > 0)
        fraction = static_cast<double>(entriesDone_) / static_cast<double>(totalEntries_);
    // The cap comes before the scaling, so the result stays within range; the cast drops the
    // fraction: 1 of 3 in a range of 100 gives 33.
    return static_cast<int>(std::min(fraction, 1.0) * range);
}

std::string RunProgress::CountText() const
{
    // Both amounts use the unit of the total: 1572864 of 8388608 bytes read "1.5 of 8.0 MiB".
    const Unit unit = UnitFor(totalBytes_);
    return std::to_string(entriesDone_) + " of " + Files(totalEntries_) + ", " + Amount(bytesDone(), unit) + " of " +
           Amount(totalBytes_, unit) + " " + unit.name;
}

bool RunNeedsAttention(const ExtractionSummary& summary, bool cancelRequested)
{
    return summary.failed > 0 || summary.cancelled > 0 || cancelRequested;
}

std::string RunSummaryText(const ExtractionSummary& summary, std::size_t selected, bool cancelRequested)
{
    const std::size_t written = static_cast<std::size_t>(summary.finished);
    const std::size_t failed = static_cast<std::size_t>(summary.failed);
    // The selection is asked afresh for every entry and may have grown meanwhile.
    selected = std::max(selected, written + failed);
    const std::string failures = std::to_string(failed) + " failed";
    // The maximum taken above keeps the unsigned subtraction from wrapping: 2 selected, 3 written
    // and 1 failed make selected 4, which leaves 0.
    if (cancelRequested || summary.cancelled > 0)
        return "Cancelled: " + std::to_string(written) + " of " + Files(selected) + " extracted, " + failures + ", " +
               std::to_string(selected - written - failed) + " not extracted.";
    if (failed > 0) return std::to_string(written) + " of " + Files(selected) + " extracted, " + failures + ".";
    return Files(written) + " extracted.";
}

}  // namespace quillmere
