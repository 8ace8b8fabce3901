#include "app/Extraction.h"

#include "app/OutputFile.h"
#include "app/OutputPath.h"
#include "codec/DiscardStream.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace quillmere {

std::atomic<bool> CancelRequested{false};

namespace {

// Stands between an entry and the caller's callback: passes every text on,
// and notes what the texts and the loop tell of the entry for its report.
struct EntryWatch {
    ProgressCallback progress;
    void* user;
    std::function<void()> onStart;  // when the reader reports the entry's start
    EntryReport report;
    std::function<void(std::uint64_t)> onBytes = nullptr;  // every few MiB of the entry's bytes, with how many so far
    const std::atomic<bool>* cancel = &CancelRequested;    // the run's Cancel

    bool Cancelled() const { return cancel->load(); }

    // Asked where the entry's output checks for Cancel: tells the bytes so far.
    void Progressed(std::uint64_t done) const
    {
        if (onBytes) onBytes(done);
    }

    static bool Callback(const char* text, void* self)
    {
        auto* watch = static_cast<EntryWatch*>(self);
        if (text == text::kExtracting && !watch->report.started) {
            watch->report.started = true;
            if (watch->onStart) watch->onStart();
        }
        if (FailureOfText(text, watch->report.failure)) watch->report.reason = FailureReason::Reader;
        return Report(watch->progress, watch->user, text);
    }
    bool Send(const char* text) { return Callback(text, this); }
    void Fail(FailureReason reason, std::string detail)
    {
        report.reason = reason;
        report.detail = std::move(detail);
    }
};

void ReportFailedToCreate(const std::string& stored, const std::string& reason, const ExtractionTarget& target,
                          EntryWatch& watch)
{
    watch.Fail(FailureReason::CannotCreate, reason);
    if (!target.explainFailures) {
        watch.Send(text::kFailedToCreate);
        watch.Send(stored.c_str());
        watch.Send(text::kLineEnd);
        return;
    }
    const std::string line = std::string(text::kFailedToCreate) + " ";
    watch.Send(line.c_str());
    watch.Send(stored.c_str());
    const std::string why = ": " + reason + text::kLineEnd;
    watch.Send(why.c_str());
}

// What a standard exception out of an entry is reported as.
const char* FailureText(const std::exception& error)
{
    return dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? "out of memory" : error.what();
}

// Stands between a reader and the caller's callback while the entry's file is
// still temporary: "finished." is held back until the file is in place, and
// once the output stopped (Cancel, a refused write) the reader's failure
// text, which would blame the archive, is dropped.
struct HeldProgress {
    ProgressCallback progress;
    void* user;
    const OutputFile* file;
    bool finished = false;

    static bool Callback(const char* text, void* self)
    {
        auto* held = static_cast<HeldProgress*>(self);
        if (std::strcmp(text, quillmere::text::kFinished) == 0) {
            held->finished = true;
            return true;
        }
        if (held->file->stopped() || held->file->writeFailed()) return false;
        return Report(held->progress, held->user, text);
    }
};

// One entry; true when it was extracted and its file put in place. Throws
// whatever the reader throws (the temporary file goes with the OutputFile).
bool ExtractOne(PBGArchiveEntry& entry, const std::string& stored, const ExtractionTarget& target, EntryWatch& watch)
{
    std::vector<std::string> components;
    OutputFile file;
    const char* refused = nullptr;
    if (!OutputComponents(stored, target.encoding, components, &refused)) {
        ReportFailedToCreate(stored, refused, target, watch);
        return false;
    }
    if (!file.Create(target.folder, components)) {
        ReportFailedToCreate(stored, file.error(), target, watch);
        return false;
    }
    file.SetKeepGoing([&target, &file, &watch] {
        watch.Progressed(file.written());
        return !watch.Cancelled() && (!target.keepGoing || target.keepGoing());
    });
    HeldProgress held{&EntryWatch::Callback, &watch, &file};
    const bool extracted = entry.Extract(file.stream(), &HeldProgress::Callback, &held);
    if (file.writeFailed()) {
        file.Discard();
        ReportFailedToCreate(stored, file.error(), target, watch);
        return false;
    }
    if (!extracted || !held.finished) {
        file.Discard();
        return false;
    }
    if (!file.Commit()) {
        // A full disk, a lost device, or something in the way of the name.
        ReportFailedToCreate(stored, file.error(), target, watch);
        return false;
    }
    // The caller's answer to "finished." (false on Cancel) stops no more than the run.
    watch.Send(text::kFinished);
    return true;
}

// An entry that did not get through while Cancel was up was stopped by it.
EntryOutcome OutcomeOf(bool sound, const EntryWatch& watch)
{
    return sound ? EntryOutcome::Written : watch.Cancelled() ? EntryOutcome::Cancelled : EntryOutcome::Failed;
}

int& Count(ExtractionSummary& summary, EntryOutcome outcome)
{
    return outcome == EntryOutcome::Written ? summary.finished : outcome == EntryOutcome::Failed ? summary.failed : summary.cancelled;
}

// The entry at index of archive through one(entry, stored name, watch); a
// standard exception out of it fails the entry, reported as onError(stored
// name, error, watch) says. Its report, with its outcome.
template <class One, class OnError>
EntryReport RunEntry(PBGArchive& archive, std::size_t index, const One& one, const OnError& onError, EntryWatch& watch)
{
    std::string stored;
    bool sound = false;
    try {
        const std::unique_ptr<PBGArchiveEntry> entry(archive.GetEntryAt(index));
        stored = entry->GetEntryName();
        sound = one(*entry, stored, watch);
    } catch (const std::exception& error) {
        onError(stored, error, watch);
    }
    EntryReport& report = watch.report;
    report.outcome = OutcomeOf(sound, watch);
    if (report.outcome != EntryOutcome::Failed) report.reason = FailureReason::None;
    else if (report.reason == FailureReason::None) report.reason = FailureReason::Unreadable;
    return report;
}

// Walks the selected rows in order until none is left or Cancel is set, each
// row's entry through RunEntry.
template <class One, class OnError>
ExtractionSummary ForEachSelectedRow(const RowTable& rows, const NextSelectedRow& nextSelected, ProgressCallback progress,
                                     void* user, const EntryObserver& observe, One one, OnError onError)
{
    ExtractionSummary summary;
    for (long position = -1;;) {
        position = nextSelected(position);
        if (position < 0 || static_cast<std::size_t>(position) >= rows.size() || observe.cancel->load()) break;
        // Our own entry object: it stays valid even if the rows are sorted under a progress call.
        const auto row = static_cast<std::size_t>(position);
        EntryWatch watch{progress, user, {}, {}};
        watch.cancel = observe.cancel;
        if (observe.started) watch.onStart = [&] { observe.started(row); };
        if (observe.progressed) watch.onBytes = [&](std::uint64_t done) { observe.progressed(row, done); };
        const EntryReport report = RunEntry(rows.archive(), rows.EntryIndex(row), one, onError, watch);
        ++Count(summary, report.outcome);
        if (observe.ended) observe.ended(row, report);
    }
    return summary;
}

// The selected row positions, in order, as the run above would meet them.
std::vector<std::size_t> SelectedPositions(const RowTable& rows, const NextSelectedRow& nextSelected)
{
    std::vector<std::size_t> positions;
    for (long position = nextSelected(-1); position >= 0 && static_cast<std::size_t>(position) < rows.size();
         position = nextSelected(position))
        positions.push_back(static_cast<std::size_t>(position));
    return positions;
}

// Holds the texts of an entry extracted on a thread until it is done.
struct HeldTexts {
    std::vector<std::string> texts;
    const std::atomic<bool>* cancel = &CancelRequested;

    static bool Callback(const char* text, void* self)
    {
        auto* held = static_cast<HeldTexts*>(self);
        held->texts.emplace_back(text);
        return !held->cancel->load();
    }
    // Whether the texts leave a line open.
    bool LineOpen() const
    {
        const auto last = std::find_if(texts.rbegin(), texts.rend(), [](const std::string& text) { return !text.empty(); });
        const std::size_t ending = std::strlen(text::kLineEnd);
        return last != texts.rend() && (last->size() < ending || last->compare(last->size() - ending, ending, text::kLineEnd) != 0);
    }
};

// What the threads of a run share. Groups are lists of indexes into positions.
struct SharedRun {
    SharedRun(const RowTable& rowTable, const std::vector<std::size_t>& selected,
              const std::vector<std::vector<std::size_t>>& groupList, ProgressCallback progressCallback, void* progressUser,
              const EntryObserver& observer)
        : rows(rowTable), positions(selected), groups(groupList), progress(progressCallback), user(progressUser), observe(observer)
    {
    }

    const RowTable& rows;
    const std::vector<std::size_t>& positions;
    const std::vector<std::vector<std::size_t>>& groups;
    ProgressCallback progress;
    void* user;
    const EntryObserver& observe;

    std::atomic<std::size_t> nextGroup{0};
    std::atomic<bool> abandoned{false};  // a thread met an exception outside an entry: the others stop too
    std::mutex reporting;                // the fields below, and the caller's callbacks
    ExtractionSummary summary;
    std::exception_ptr failure;

    bool Stopping() const { return observe.cancel->load() || abandoned; }

    // An entry's texts, then its outcome, with no other entry's in between.
    void Deliver(std::size_t position, const HeldTexts& held, const EntryReport& report)
    {
        const std::lock_guard<std::mutex> lock(reporting);
        if (report.started && observe.started) observe.started(position);
        for (const std::string& text : held.texts) Report(progress, user, text.c_str());
        if (held.LineOpen()) Report(progress, user, report.outcome == EntryOutcome::Failed ? text::kUnreadable : text::kLineEnd);
        ++Count(summary, report.outcome);
        if (observe.ended) observe.ended(position, report);
    }
};

// One thread's share of a run: whole groups, taken in turn, each entry read
// through reader.
template <class One, class OnError>
void RunGroups(SharedRun& run, PBGArchive& reader, const One& one, const OnError& onError)
{
    try {
        while (!run.Stopping()) {
            const std::size_t group = run.nextGroup++;
            if (group >= run.groups.size()) return;
            for (const std::size_t index : run.groups[group]) {
                if (run.Stopping()) return;
                const std::size_t position = run.positions[index];
                HeldTexts held;
                held.cancel = run.observe.cancel;
                EntryWatch watch{&HeldTexts::Callback, &held, {}, {}};
                watch.cancel = run.observe.cancel;
                if (run.observe.progressed)
                    watch.onBytes = [&run, position](std::uint64_t done) { run.observe.progressed(position, done); };
                run.Deliver(position, held, RunEntry(reader, run.rows.EntryIndex(position), one, onError, watch));
            }
        }
    } catch (...) {
        // From the caller's callbacks, or out of memory for the texts: the run ends as a single thread's would.
        const std::lock_guard<std::mutex> lock(run.reporting);
        if (!run.failure) run.failure = std::current_exception();
        run.abandoned = true;
    }
}

// The groups on up to `threads` threads, this one among them; the run above
// when the archive gives no second reader.
template <class One, class OnError>
ExtractionSummary ForEachSelectedRowOnThreads(const RowTable& rows, const NextSelectedRow& nextSelected,
                                              const std::vector<std::size_t>& positions,
                                              const std::vector<std::vector<std::size_t>>& groups, unsigned threads,
                                              ProgressCallback progress, void* user, const EntryObserver& observe, One one,
                                              OnError onError)
{
    const std::size_t wanted = std::min<std::size_t>({threads, kMostThreads, groups.size()});
    std::vector<std::unique_ptr<PBGArchive>> readers;
    for (std::size_t i = 1; i < wanted; ++i) {
        std::unique_ptr<PBGArchive> reader = rows.archive().OpenAnotherReader();
        if (!reader) break;
        readers.push_back(std::move(reader));
    }
    if (readers.empty()) return ForEachSelectedRow(rows, nextSelected, progress, user, observe, one, onError);

    SharedRun run(rows, positions, groups, progress, user, observe);
    std::vector<std::thread> workers;
    for (const std::unique_ptr<PBGArchive>& reader : readers) {
        try {
            workers.emplace_back([&run, &reader, &one, &onError] { RunGroups(run, *reader, one, onError); });
        } catch (const std::exception&) {
            break;  // no more threads to be had: fewer do the work
        }
    }
    RunGroups(run, rows.archive(), one, onError);
    for (std::thread& worker : workers) worker.join();
    if (run.failure) std::rethrow_exception(run.failure);
    return run.summary;
}

// The two kinds of run: what is done with each entry, and how an exception out of it is told.
auto ExtractStep(const ExtractionTarget& target)
{
    return [&target](PBGArchiveEntry& entry, const std::string& stored, EntryWatch& watch) {
        return ExtractOne(entry, stored, target, watch);
    };
}
auto ExtractFailure(const ExtractionTarget& target)
{
    return [&target](const std::string& stored, const std::exception& error, EntryWatch& watch) {
        ReportFailedToCreate(stored, FailureText(error), target, watch);
    };
}
bool TestStep(PBGArchiveEntry& entry, const std::string&, EntryWatch& watch)
{
    DiscardStream nowhere;
    nowhere.SetKeepGoing([&nowhere, &watch] {
        watch.Progressed(nowhere.written());
        return !watch.Cancelled();
    });
    return entry.Extract(nowhere, &EntryWatch::Callback, &watch);
}
void TestFailure(const std::string&, const std::exception& error, EntryWatch& watch)
{
    // Told as a failure text would be: the caller names the entry.
    watch.Fail(FailureReason::Exception, FailureText(error));
    const std::string text = std::string(FailureText(error)) + "\r\n";
    watch.Send(text.c_str());
}

}  // namespace

unsigned ThreadsForAllCores()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

ExtractionSummary ExtractSelectedRows(const RowTable& rows, const NextSelectedRow& nextSelected,
                                      const ExtractionTarget& target, ProgressCallback progress, void* user,
                                      const EntryObserver& observe)
{
    return ForEachSelectedRow(rows, nextSelected, progress, user, observe, ExtractStep(target), ExtractFailure(target));
}

ExtractionSummary TestSelectedRows(const RowTable& rows, const NextSelectedRow& nextSelected, ProgressCallback progress,
                                   void* user, const EntryObserver& observe)
{
    return ForEachSelectedRow(rows, nextSelected, progress, user, observe, TestStep, TestFailure);
}

ExtractionSummary ExtractSelectedRowsOnThreads(const RowTable& rows, const NextSelectedRow& nextSelected,
                                               const ExtractionTarget& target, unsigned threads, ProgressCallback progress,
                                               void* user, const EntryObserver& observe)
{
    if (threads <= 1) return ExtractSelectedRows(rows, nextSelected, target, progress, user, observe);
    const std::vector<std::size_t> positions = SelectedPositions(rows, nextSelected);
    std::vector<std::string> names;
    names.reserve(positions.size());
    for (const std::size_t position : positions) names.emplace_back(rows.StoredName(position));
    return ForEachSelectedRowOnThreads(rows, nextSelected, positions, GroupSharedOutputs(names, target.encoding), threads,
                                       progress, user, observe, ExtractStep(target), ExtractFailure(target));
}

ExtractionSummary TestSelectedRowsOnThreads(const RowTable& rows, const NextSelectedRow& nextSelected, unsigned threads,
                                            ProgressCallback progress, void* user, const EntryObserver& observe)
{
    if (threads <= 1) return TestSelectedRows(rows, nextSelected, progress, user, observe);
    const std::vector<std::size_t> positions = SelectedPositions(rows, nextSelected);
    // Nothing is written: every entry stands alone.
    std::vector<std::vector<std::size_t>> groups(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) groups[i] = {i};
    return ForEachSelectedRowOnThreads(rows, nextSelected, positions, groups, threads, progress, user, observe, TestStep,
                                       TestFailure);
}

}  // namespace quillmere
