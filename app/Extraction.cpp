#include "app/Extraction.h"

#include "app/OutputFile.h"
#include "app/OutputPath.h"
#include "codec/DiscardStream.h"

#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace quillmere {

std::atomic<bool> CancelRequested{false};

namespace {

void ReportFailedToCreate(const std::string& stored, const std::string& reason, const ExtractionTarget& target,
                          ProgressCallback progress, void* user)
{
    if (!target.explainFailures) {
        Report(progress, user, text::kFailedToCreate);
        Report(progress, user, stored.c_str());
        Report(progress, user, text::kLineEnd);
        return;
    }
    const std::string line = std::string(text::kFailedToCreate) + " ";
    Report(progress, user, line.c_str());
    Report(progress, user, stored.c_str());
    const std::string why = ": " + reason + text::kLineEnd;
    Report(progress, user, why.c_str());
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
bool ExtractOne(PBGArchiveEntry& entry, const std::string& stored, const ExtractionTarget& target,
                ProgressCallback progress, void* user)
{
    std::vector<std::string> components;
    OutputFile file;
    const char* refused = nullptr;
    if (!OutputComponents(stored, target.encoding, components, &refused)) {
        ReportFailedToCreate(stored, refused, target, progress, user);
        return false;
    }
    if (!file.Create(target.folder, components)) {
        ReportFailedToCreate(stored, file.error(), target, progress, user);
        return false;
    }
    file.SetKeepGoing([&target] { return !CancelRequested && (!target.keepGoing || target.keepGoing()); });
    HeldProgress held{progress, user, &file};
    const bool extracted = entry.Extract(file.stream(), &HeldProgress::Callback, &held);
    if (file.writeFailed()) {
        file.Discard();
        ReportFailedToCreate(stored, file.error(), target, progress, user);
        return false;
    }
    if (!extracted || !held.finished) {
        file.Discard();
        return false;
    }
    if (!file.Commit()) {
        // A full disk, a lost device, or something in the way of the name.
        ReportFailedToCreate(stored, file.error(), target, progress, user);
        return false;
    }
    // The caller's answer to "finished." (false on Cancel) stops no more than the run.
    Report(progress, user, text::kFinished);
    return true;
}

// Walks the selected rows in order until none is left or Cancel is set; each
// row's entry goes through one(entry, stored name), whose standard exceptions
// fail that row only, reported as onError(stored name) says.
template <class One, class OnError>
ExtractionSummary ForEachSelectedRow(const RowTable& rows, const NextSelectedRow& nextSelected, const EntryObserver& observe,
                                     One one, OnError onError)
{
    ExtractionSummary summary;
    CancelRequested = false;
    for (long position = -1;;) {
        position = nextSelected(position);
        if (position < 0 || static_cast<std::size_t>(position) >= rows.size() || CancelRequested) break;
        // Our own entry object: it stays valid even if the rows are sorted under a progress call.
        std::string stored;
        bool sound = false;
        try {
            const std::unique_ptr<PBGArchiveEntry> entry = rows.Entry(static_cast<std::size_t>(position));
            stored = entry->GetEntryName();
            sound = one(*entry, stored);
        } catch (const std::exception& error) {
            onError(stored, error);
        }
        // An entry that did not get through while Cancel was up was stopped by it.
        const EntryOutcome outcome = sound ? EntryOutcome::Written : CancelRequested ? EntryOutcome::Cancelled : EntryOutcome::Failed;
        ++(outcome == EntryOutcome::Written ? summary.finished : outcome == EntryOutcome::Failed ? summary.failed : summary.cancelled);
        if (observe) observe(static_cast<std::size_t>(position), outcome);
    }
    return summary;
}

}  // namespace

ExtractionSummary ExtractSelectedRows(const RowTable& rows, const NextSelectedRow& nextSelected,
                                      const ExtractionTarget& target, ProgressCallback progress, void* user,
                                      const EntryObserver& observe)
{
    return ForEachSelectedRow(
        rows, nextSelected, observe,
        [&](PBGArchiveEntry& entry, const std::string& stored) { return ExtractOne(entry, stored, target, progress, user); },
        [&](const std::string& stored, const std::exception& error) {
            ReportFailedToCreate(stored, FailureText(error), target, progress, user);
        });
}

ExtractionSummary TestSelectedRows(const RowTable& rows, const NextSelectedRow& nextSelected, ProgressCallback progress,
                                   void* user, const EntryObserver& observe)
{
    return ForEachSelectedRow(
        rows, nextSelected, observe,
        [&](PBGArchiveEntry& entry, const std::string&) {
            DiscardStream nowhere;
            nowhere.SetKeepGoing([] { return !CancelRequested; });
            return entry.Extract(nowhere, progress, user);
        },
        [&](const std::string&, const std::exception& error) {
            // Told as a failure text would be: the caller names the entry.
            const std::string text = std::string(FailureText(error)) + "\r\n";
            Report(progress, user, text.c_str());
        });
}

}  // namespace quillmere
