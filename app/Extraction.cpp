#include "app/Extraction.h"

#include "app/OutputFile.h"
#include "app/OutputPath.h"
#include "codec/DiscardStream.h"

#include <exception>
#include <vector>

namespace quillmere {

std::atomic<bool> CancelRequested{false};

namespace {

void ReportFailedToCreate(const std::string& stored, ProgressCallback progress, void* user)
{
    Report(progress, user, text::kFailedToCreate);
    Report(progress, user, stored.c_str());
    Report(progress, user, text::kLineEnd);
}

// One entry; true when it was extracted and its file fully written. Throws
// whatever the reader throws.
bool ExtractOne(PBGArchiveEntry& entry, const std::string& stored, const ExtractionTarget& target,
                ProgressCallback progress, void* user)
{
    std::vector<std::string> components;
    OutputFile file;
    if (!OutputComponents(stored, target.encoding, components) || !file.Create(target.folder, components)) {
        ReportFailedToCreate(stored, progress, user);
        return false;
    }
    const bool extracted = entry.Extract(file.stream(), progress, user);
    if (!file.Close()) {
        // A full disk or a lost device: the reader may already have said "finished.".
        ReportFailedToCreate(stored, progress, user);
        return false;
    }
    return extracted;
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
        } catch (const std::exception&) {
            onError(stored);
        }
        ++(sound ? summary.finished : summary.failed);
        if (observe) observe(static_cast<std::size_t>(position), sound);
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
        [&](const std::string& stored) { ReportFailedToCreate(stored, progress, user); });
}

ExtractionSummary TestSelectedRows(const RowTable& rows, const NextSelectedRow& nextSelected, ProgressCallback progress,
                                   void* user, const EntryObserver& observe)
{
    return ForEachSelectedRow(
        rows, nextSelected, observe,
        [&](PBGArchiveEntry& entry, const std::string&) {
            DiscardStream nowhere;
            return entry.Extract(nowhere, progress, user);
        },
        [](const std::string&) {});
}

}  // namespace quillmere
