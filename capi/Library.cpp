// The C interface over the same core the command line uses: every call
// catches what the core may throw and answers a status with a text.

#include "quillmere/quillmere.h"

#include "app/CreateRequest.h"
#include "app/Extraction.h"
#include "app/NameText.h"
#include "app/Reading.h"
#include "app/StoredName.h"
#include "app/Wildcard.h"
#include "archive/Formats.h"
#include "capi/EntryStream.h"
#include "codec/MemoryStream.h"
#include "quillmere/Version.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace quillmere;

// What the caller's opaque handle points to. openStreams and closed decide together who deletes
// it: qm_close itself when no stream is open, otherwise the stream that closes last. The reader
// inside the shell serves one user at a time, which is what streams keeps track of.
struct qm_archive {
    ShellState shell;
    std::unique_ptr<MemoryInputStream> memory;  // the bytes of qm_open_memory
    std::string keys;                           // the keys line
    struct Texts {
        std::string name, type;
    };
    // Held by pointer and filled once, so the character pointers that qm_entry_info gives out stay
    // good as long as the handle.
    std::vector<std::unique_ptr<Texts>> texts;  // per entry, made when first asked for
    // Streams: every stream reads this handle's index (one with a reader of
    // its own too), so the handle lives until the last is closed.
    std::mutex streamsLock;
    int streams = 0;       // streams reading through the handle's own reader: it is busy
    int openStreams = 0;   // every stream
    bool closed = false;   // qm_close came while streams were open: the last one deletes the handle

    // True while a stream decodes through the handle's own reader on its thread. Streams with a
    // reader of their own do not count, so they do not hold up qm_read, qm_extract or qm_test.
    bool Busy()
    {
        const std::lock_guard<std::mutex> lock(streamsLock);
        return streams > 0;
    }
};

namespace {

// One text per thread, so a failing call on one thread does not replace the message another is
// about to read.
thread_local std::string t_error;

// Stores the text and gives the status back, so that a caller can fail in one return statement.
// Helpers that answer bool write it with ", false" after it, and their callers then return the
// bare status because the text is already set.
qm_status Fail(qm_status status, std::string text)
{
    t_error = std::move(text);
    return status;
}

// Runs body, turning anything the core throws into a status and its text.
template <class Body>
qm_status Guarded(Body body) noexcept
{
    try {
        // Cleared first, so that after a success qm_last_error gives an empty text and not that of
        // an earlier call.
        t_error.clear();
        return body();
    } catch (const std::bad_alloc&) {
        // Must stand before the std::exception handler, which would also catch bad_alloc and
        // report it as an internal error.
        return Fail(QM_ERROR_MEMORY, "out of memory");
    } catch (const std::exception& e) {
        return Fail(QM_ERROR_INTERNAL, e.what());
    } catch (...) {
        return Fail(QM_ERROR_INTERNAL, "unexpected error");
    }
}

// A structure the caller gives must be at least as large as this version's.
template <class Struct>
bool Sized(const Struct* s)
{
    // Null passes, since most structures are optional; where one is required the caller tests for
    // null as well. A larger size passes too, so a structure with more fields at its end is
    // accepted.
    return !s || s->size >= sizeof(Struct);
}

// A summary a caller gives, with nothing counted yet (its size kept).
template <class Summary>
void Cleared(Summary* summary)
{
    if (!summary) return;
    // Assigning an empty value would also zero size, which the caller set, so it is put back
    // afterwards. The assignment writes the whole structure, so Sized must have held before this
    // is called.
    const std::size_t size = summary->size;
    *summary = {};
    summary->size = size;
}

// What a qm_stream is: the stream, and what its end says besides.
struct StreamHandle {
    // Deleting the handle destroys this, which stops and joins the decoding thread.
    std::unique_ptr<EntryStream> stream;
    std::string keysInDoubt;  // why its bytes cannot be vouched for; empty when they can
};

// The count texts of an array; false (after saying which) when the array or
// one of them is null, which would otherwise read as none given: every
// entry, the whole folder.
bool Strings(const char* const* texts, std::size_t count, const char* what, std::vector<std::string>& strings)
{
    strings.clear();
    // A null array is fine with a count of 0. With a higher count it is an error, and so is a null
    // element further down.
    if (count > 0 && !texts) {
        Fail(QM_ERROR_ARGUMENT, std::string(what) + " is null, with a count of " + std::to_string(count));
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!texts[i]) {
            Fail(QM_ERROR_ARGUMENT, std::string(what) + "[" + std::to_string(i) + "] is null");
            return false;
        }
        // Copied, so the caller's array needs to last only for the call.
        strings.emplace_back(texts[i]);
    }
    return true;
}

// Copies what the caller gave over the defaults: null options, or a null text in them, leave the
// default as it is. False means that the error text is already set.
bool ToReadingOptions(const qm_open_options* given, ReadingOptions& options)
{
    if (!given) return true;
    if (!Sized(given)) return Fail(QM_ERROR_ARGUMENT, "qm_open_options.size is too small"), false;
    if (given->game) options.game = given->game;
    if (given->keys) options.keys = given->keys;
    if (given->pbgz_table) options.pbgzTable = given->pbgz_table;
    return Strings(given->name_lists, given->name_list_count, "qm_open_options.name_lists", options.nameLists) &&
           Strings(given->rsa_moduli, given->rsa_modulus_count, "qm_open_options.rsa_moduli", options.rsaModuli);
}

// The last step of both ways to open. It owns the new handle, so returning early on a failure
// destroys it, and the caller's pointer keeps the null it was given at the start.
qm_status Opened(std::unique_ptr<qm_archive> opened, OpenOutcome outcome, const std::string& problem, qm_archive** archive)
{
    if (outcome == OpenOutcome::BadOption) return Fail(QM_ERROR_ARGUMENT, problem);
    if (outcome == OpenOutcome::CannotOpen) return Fail(QM_ERROR_OPEN, problem);
    opened->keys = DescribeKeys(opened->shell.archive);
    // One empty slot per row, filled by qm_entry_info. The vector is not resized again.
    opened->texts.resize(opened->shell.rows.size());
    *archive = opened.release();
    return QM_OK;
}

// Checks the handle and the index before a call touches either. On false the error text is set.
bool Usable(const qm_archive* archive, std::size_t index)
{
    if (!archive) return Fail(QM_ERROR_ARGUMENT, "no archive"), false;
    if (index >= archive->shell.rows.size()) return Fail(QM_ERROR_ARGUMENT, "no entry " + std::to_string(index)), false;
    return true;
}

// The rows a selection names, in order; false (with the text) when a
// pattern matches nothing, as on the command line.
bool SelectRows(const qm_archive& archive, const qm_selection* selection, std::vector<long>& rows)
{
    const RowTable& table = archive.shell.rows;
    // Without a selection, or with one that has no patterns, this stays empty and every row is
    // taken.
    std::vector<std::string> patterns;
    if (selection && !Strings(selection->patterns, selection->pattern_count, "qm_selection.patterns", patterns)) return false;
    const LetterCase letters = selection && selection->ignore_case ? LetterCase::Ignored : LetterCase::Matched;
    // One flag per pattern, so that a pattern without a match can be named at the end even when
    // the others found rows.
    std::vector<bool> matched(patterns.size(), false);
    for (std::size_t row = 0; row < table.size(); ++row) {
        if (patterns.empty()) {
            rows.push_back(static_cast<long>(row));
            continue;
        }
        // Patterns are compared with the same form of the name that qm_entry_info gives, so a
        // caller can pass such a name back.
        const std::string name = PresentName(SlashedName(table.StoredName(row)), NameEncoding::Utf8);
        bool any = false;
        // Does not stop at the first match. With the patterns *.txt and a* and the single file
        // a.txt, stopping would leave a* unmarked and fail the call below.
        for (std::size_t p = 0; p < patterns.size(); ++p)
            if (WildcardMatch(patterns[p], name, TextEncoding::Utf8, letters)) any = matched[p] = true;
        // Added once, however many patterns match. Rows go in ascending order, which the search in
        // Run::Next relies on.
        if (any) rows.push_back(static_cast<long>(row));
    }
    for (std::size_t p = 0; p < patterns.size(); ++p)
        if (!matched[p]) return Fail(QM_ERROR_ARGUMENT, "no stored file matches '" + patterns[p] + "'"), false;
    return true;
}

// A run of extract or test: the selection, the caller's progress (one call
// at a time, from whichever thread), the run's own Cancel, its summary.
struct Run {
    Run(qm_archive& opened, qm_progress_fn told, void* toldUser) : archive(opened), progress(told), user(toldUser) {}

    qm_archive& archive;
    qm_progress_fn progress;
    void* user;
    std::vector<long> rows;
    // Atomic because a progress call on one thread sets it while other threads look at it through
    // the observer.
    std::atomic<bool> cancel{false};
    // Guards the progress callback and the list of written rows.
    std::mutex calls;
    std::vector<std::size_t> written;  // rows done soundly; whether their keys matter is asked after the run

    // Passes one event to the caller, under the lock so that calls do not overlap. The text is
    // good only during the call. A non-zero answer sets cancel, and a later 0 does not take that
    // back.
    void Tell(std::size_t row, qm_outcome outcome, std::uint64_t done, const std::string& text)
    {
        if (!progress) return;
        const std::lock_guard<std::mutex> lock(calls);
        if (progress(user, row, outcome, done, text.c_str()) != 0) cancel = true;
    }
    // Gives a function that finds the first selected row above the one passed in, or -1 when there
    // is none. With rows 2, 5 and 9, -1 gives 2, 5 gives 9 and 9 gives -1. It holds this, so the
    // Run must outlive it.
    NextSelectedRow Next() const
    {
        return [this](long after) {
            const auto next = std::upper_bound(rows.begin(), rows.end(), after);
            return next == rows.end() ? -1L : *next;
        };
    }
    // Ties the events of a run to Tell. The functions hold this, so the Run has to stay in place
    // until the run is over.
    EntryObserver Observer()
    {
        EntryObserver observe;
        observe.cancel = &cancel;
        observe.started = [this](std::size_t row) { Tell(row, QM_ENTRY_RUNNING, 0, Name(row)); };
        observe.progressed = [this](std::size_t row, std::uint64_t done) { Tell(row, QM_ENTRY_RUNNING, done, Name(row)); };
        observe.ended = [this](std::size_t row, const EntryReport& report) {
            if (report.outcome == EntryOutcome::Written) {
                {
                    // Released before Tell, which locks the same mutex; holding it across that
                    // call would deadlock.
                    const std::lock_guard<std::mutex> lock(calls);
                    written.push_back(row);
                }
                Tell(row, QM_ENTRY_WRITTEN, archive.shell.rows.OriginalSize(row), Name(row));
            } else if (report.outcome == EntryOutcome::Cancelled) {
                Tell(row, QM_ENTRY_CANCELLED, 0, Name(row));
            } else {
                // For a failure the text is the reason and not the entry's name; the row number
                // still tells which entry it was.
                Tell(row, QM_ENTRY_FAILED, 0, Why(report));
            }
        };
        return observe;
    }
    std::string Name(std::size_t row) const { return PresentName(SlashedName(archive.shell.rows.StoredName(row)), NameEncoding::Utf8); }
    static std::string Why(const EntryReport& report)
    {
        if (report.reason == FailureReason::Reader) {
            // Indexed by the numeric value of EntryFailure, so the order here must follow that
            // enum's. DescribeFailure then turns the reader's text into the words for the caller.
            static const char* const kTexts[] = {text::kReadError, text::kReadErrorPbgz, text::kCorrupted, text::kDecryptionFailed,
                                                 text::kOutOfMemory};
            return DescribeFailure(kTexts[static_cast<int>(report.failure)]);
        }
        if (report.reason == FailureReason::CannotCreate || report.reason == FailureReason::Exception) return report.detail;
        return "the archive could not be read there";
    }
    // Takes the texts a run would show and drops them; the caller hears of each row through the
    // observer instead.
    static bool Quiet(const char*, void*) { return true; }
    // Fills the summary and picks the one status for the run. Failed entries come before a
    // cancellation, and a cancellation before doubtful keys; the summary carries the counts
    // whichever status is returned.
    qm_status Finish(const ExtractionSummary& done, qm_summary* summary)
    {
        // Asked once the run is over: the question reads the archive, which the run's threads were reading.
        std::size_t inDoubt = 0;
        // Skipped when the keys are not in doubt. Otherwise each written row adds 1 if its bytes
        // depend on the choice of key table.
        if (archive.shell.archive.keys().InDoubt())
            for (const std::size_t row : written)
                inDoubt += archive.shell.archive.get()->KeyChoiceMattersAt(archive.shell.rows.EntryIndex(row));
        if (summary) {
            summary->done = static_cast<std::size_t>(done.finished);
            summary->failed = static_cast<std::size_t>(done.failed);
            summary->cancelled = static_cast<std::size_t>(done.cancelled);
            summary->keys_in_doubt = inDoubt;
        }
        if (done.failed > 0) return Fail(QM_ERROR_ENTRY, std::to_string(done.failed) + (done.failed == 1 ? " entry" : " entries") + " failed");
        // Looks at the flag and not at the count of cancelled rows, so a non-zero answer is
        // reported even if it came when no row was left to cancel.
        if (cancel) return Fail(QM_ERROR_CANCELLED, "cancelled");
        if (inDoubt > 0)
            return Fail(QM_ERROR_KEYS, std::to_string(inDoubt) + (inDoubt == 1 ? " entry depends" : " entries depend") +
                                           " on the key table, which is " + archive.keys);
        return QM_OK;
    }
};

// No selection, or a thread count of 0, means as many as ThreadsForAllCores gives; a larger
// request is cut to kMostThreads.
unsigned ThreadsOf(const qm_selection* selection)
{
    const unsigned threads = selection ? selection->threads : 0;
    return threads == 0 ? ThreadsForAllCores() : std::min(threads, kMostThreads);
}

}  // namespace

extern "C" {

// Not run through Guarded, which would clear the very text asked for. The pointer holds until the
// next guarded call on the same thread changes it.
const char* qm_last_error(void) { return t_error.c_str(); }
int qm_interface_version(void) { return QM_INTERFACE_VERSION; }
const char* qm_version(void) { return QUILLMERE_VERSION; }

qm_status qm_open(const char* path, const qm_open_options* options, qm_archive** archive)
{
    return Guarded([&] {
        if (!archive) return Fail(QM_ERROR_ARGUMENT, "no place for the handle");
        *archive = nullptr;
        if (!path) return Fail(QM_ERROR_ARGUMENT, "no path");
        ReadingOptions reading;
        if (!ToReadingOptions(options, reading)) return QM_ERROR_ARGUMENT;
        // The shell is opened in place inside the handle, so nothing has to be moved once it
        // succeeds.
        auto opened = std::make_unique<qm_archive>();
        std::string problem;
        const OpenOutcome outcome = OpenForReading(opened->shell, path, reading, problem);
        return Opened(std::move(opened), outcome, problem, archive);
    });
}

qm_status qm_open_memory(const void* data, size_t size, const qm_open_options* options, qm_archive** archive)
{
    return Guarded([&] {
        if (!archive) return Fail(QM_ERROR_ARGUMENT, "no place for the handle");
        *archive = nullptr;
        // Null is accepted for a size of 0; whether such an archive opens is then up to the
        // formats.
        if (!data && size > 0) return Fail(QM_ERROR_ARGUMENT, "no bytes");
        ReadingOptions reading;
        if (!ToReadingOptions(options, reading)) return QM_ERROR_ARGUMENT;
        auto opened = std::make_unique<qm_archive>();
        // The handle owns the stream because the shell goes on reading through it after this call.
        // It sits on the heap, so its address stays the same when the handle's ownership passes to
        // the caller.
        opened->memory = std::make_unique<MemoryInputStream>(static_cast<const std::uint8_t*>(data), size);
        std::string problem;
        const OpenOutcome outcome = OpenStreamForReading(opened->shell, *opened->memory, size, "the archive", reading, problem);
        return Opened(std::move(opened), outcome, problem, archive);
    });
}

void qm_close(qm_archive* archive)
{
    if (!archive) return;
    {
        // The block ends before the delete below: the mutex is a member of the handle and must be
        // unlocked before it is destroyed.
        const std::lock_guard<std::mutex> lock(archive->streamsLock);
        if (archive->openStreams > 0) {
            archive->closed = true;  // a stream still reads its index: the last stream's close deletes it
            return;
        }
    }
    delete archive;
}

const char* qm_format(const qm_archive* archive) { return archive ? archive->shell.archive.formatName() : ""; }
const char* qm_keys(const qm_archive* archive) { return archive ? archive->keys.c_str() : ""; }

// Folds the archive's report into the fewer values of the interface. A null handle counts as
// fixed, and a basis without a case of its own as unsettled.
qm_keys_basis qm_keys_basis_of(const qm_archive* archive)
{
    if (!archive) return QM_KEYS_FIXED;
    switch (archive->shell.archive.keys().basis) {
    case KeyReport::Basis::Fixed: return QM_KEYS_FIXED;
    // Verified is passed on only when no other candidate is left in unruled; with some left, the
    // answer is unsettled.
    case KeyReport::Basis::Verified: return archive->shell.archive.keys().unruled.empty() ? QM_KEYS_VERIFIED : QM_KEYS_UNSETTLED;
    case KeyReport::Basis::Chosen: return QM_KEYS_CHOSEN;
    case KeyReport::Basis::Named:
    case KeyReport::Basis::Answered: return QM_KEYS_NAMED;
    default: return QM_KEYS_UNSETTLED;
    }
}

size_t qm_entry_count(const qm_archive* archive) { return archive ? archive->shell.rows.size() : 0; }

qm_status qm_entry_info(const qm_archive* archive, size_t index, qm_entry* entry)
{
    return Guarded([&] {
        if (!Usable(archive, index)) return QM_ERROR_ARGUMENT;
        // Null is tested apart because Sized lets it through, and here there would be nowhere to
        // write.
        if (!entry || !Sized(entry)) return Fail(QM_ERROR_ARGUMENT, "qm_entry.size is too small");
        // The handle is const to the caller, but the name and type are made on first request and
        // kept, hence the cast. Reading a list of entries twice converts each name once.
        auto& texts = const_cast<qm_archive*>(archive)->texts[index];
        const RowTable& rows = archive->shell.rows;
        if (!texts) {
            texts = std::make_unique<qm_archive::Texts>();
            texts->name = PresentName(SlashedName(rows.StoredName(index)), NameEncoding::Utf8);
            texts->type = rows.Text(index, kTypeColumn);
        }
        // The name as the row table holds it, beside the UTF-8 one in name.
        entry->stored_name = rows.StoredName(index);
        entry->name = texts->name.c_str();
        entry->type = texts->type.c_str();
        entry->original_size = rows.OriginalSize(index);
        entry->stored_size = rows.CompressedSize(index);
        return QM_OK;
    });
}

qm_status qm_read(qm_archive* archive, size_t index, qm_write_fn write, void* user)
{
    return Guarded([&] {
        if (!Usable(archive, index)) return QM_ERROR_ARGUMENT;
        if (!write) return Fail(QM_ERROR_ARGUMENT, "no write callback");
        // The stream's thread is using the same reader, so this call is refused instead of
        // waiting.
        if (archive->Busy()) return Fail(QM_ERROR_ARGUMENT, "the archive is busy with an open entry stream");
        std::string problem;
        // Decodes on the caller's thread, and write is called from there as well.
        const ReadResult result = ReadEntry(*archive->shell.archive.get(), index, write, user, problem);
        switch (result) {
        case ReadResult::Read: break;
        case ReadResult::Stopped: return Fail(QM_ERROR_CANCELLED, "stopped by the caller");
        case ReadResult::Failed: return Fail(QM_ERROR_ENTRY, problem);
        }
        // Asked after the decoding, so the caller already has every byte when QM_ERROR_KEYS comes
        // back; the status says that they may be wrong, not that some are absent.
        if (archive->shell.archive.keys().Unsettled() && archive->shell.archive.get()->KeyChoiceMattersAt(index))
            return Fail(QM_ERROR_KEYS, "the entry's bytes depend on the key table, which is " + archive->keys);
        return QM_OK;
    });
}

// Built on qm_read, with a callback that fills the buffer. written tells how many bytes were
// copied even when the call fails part of the way.
qm_status qm_read_into(qm_archive* archive, size_t index, void* buffer, size_t capacity, size_t* written)
{
    if (written) *written = 0;
    // Refuses a buffer that is too small before anything is decoded: for an entry of 250 bytes and
    // a capacity of 100, written stays 0. A bad handle or index passes here and is reported by
    // qm_read.
    if (archive && index < archive->shell.rows.size() && archive->shell.rows.OriginalSize(index) > capacity)
        return Fail(QM_ERROR_ARGUMENT, "the buffer holds " + std::to_string(capacity) + " bytes, the entry " +
                                           std::to_string(archive->shell.rows.OriginalSize(index)));
    struct Into {
        char* at;
        size_t left;
        size_t done = 0;
    } into{static_cast<char*>(buffer), capacity};
    // qm_read takes a plain function pointer, so the lambda captures nothing and its state travels
    // through user.
    const qm_status status = qm_read(
        archive, index,
        [](void* user, const void* bytes, size_t count) {
            auto& to = *static_cast<Into*>(user);
            // The check above trusts the size in the index; this one holds when the entry decodes
            // to more. Answering 1 stops the decoding, and the piece that does not fit is not
            // copied, so qm_read reports the call as cancelled.
            if (count > to.left) return 1;
            std::memcpy(to.at + to.done, bytes, count);
            to.done += count;
            to.left -= count;
            return 0;
        },
        &into);
    if (written) *written = into.done;
    return status;
}

qm_status qm_stream_open(qm_archive* archive, size_t index, qm_stream** stream)
{
    return Guarded([&] {
        if (!stream) return Fail(QM_ERROR_ARGUMENT, "no place for the stream");
        *stream = nullptr;
        if (!Usable(archive, index)) return QM_ERROR_ARGUMENT;
        // A reader of its own lets the stream run beside other calls. When there is none, the
        // stream borrows the handle's reader, and the archive is busy until it closes.
        std::unique_ptr<PBGArchive> own = archive->shell.archive.get()->OpenAnotherReader();
        if (!own && archive->Busy()) return Fail(QM_ERROR_ARGUMENT, "the archive is busy with an open entry stream");
        PBGArchive& reader = own ? *own : *archive->shell.archive.get();
        const bool shared = !own;
        auto handle = std::make_unique<StreamHandle>();
        // Asked before the stream exists, since from then on its thread may be reading through the
        // same reader. The text is kept for the end of the stream.
        if (archive->shell.archive.keys().Unsettled() && archive->shell.archive.get()->KeyChoiceMattersAt(index))
            handle->keysInDoubt = "the entry's bytes depend on the key table, which is " + archive->keys;
        {
            // Counted before the decoding thread starts, so that a qm_close or a read from then on
            // sees the stream.
            const std::lock_guard<std::mutex> lock(archive->streamsLock);
            ++archive->openStreams;
            if (shared) ++archive->streams;
        }
        // Runs when the stream is destroyed, after its thread has ended. If qm_close came earlier
        // and this was the last stream, the handle is deleted here, once the lock on its own mutex
        // is released.
        handle->stream = std::make_unique<EntryStream>(std::move(own), reader, index, [archive, shared] {
            bool last = false;
            {
                const std::lock_guard<std::mutex> lock(archive->streamsLock);
                if (shared) --archive->streams;
                last = --archive->openStreams == 0 && archive->closed;
            }
            if (last) delete archive;
        });
        *stream = reinterpret_cast<qm_stream*>(handle.release());
        return QM_OK;
    });
}

qm_status qm_stream_read(qm_stream* stream, void* buffer, size_t count, size_t* got)
{
    return Guarded([&] {
        if (got) *got = 0;
        // A null buffer is accepted with a count of 0.
        if (!stream || (!buffer && count > 0)) return Fail(QM_ERROR_ARGUMENT, "no stream or no buffer");
        StreamHandle& handle = *reinterpret_cast<StreamHandle*>(stream);
        std::string problem;
        const std::size_t n = handle.stream->Read(buffer, count, problem);
        if (got) *got = n;
        // A problem is set only when no bytes were left to give, so the caller has had everything
        // decoded before the failure by the time it sees this error.
        if (!problem.empty()) return Fail(QM_ERROR_ENTRY, problem);
        // At the end, as qm_read does: the bytes depend on keys nothing settled.
        if (n == 0 && count > 0 && !handle.keysInDoubt.empty()) return Fail(QM_ERROR_KEYS, handle.keysInDoubt);
        // For a count above 0, success with nothing got is the sound end of the entry; fewer bytes
        // than asked for only means that the decoder has not got further yet.
        return QM_OK;
    });
}

// Blocks until the decoding thread has stopped. It may also delete the archive, if qm_close was
// called before. Null does nothing.
void qm_stream_close(qm_stream* stream) { delete reinterpret_cast<StreamHandle*>(stream); }

// Extracts the selected rows into folder, which is created if needed. The checks run in order of
// cost, so a wrong argument or a pattern without a match is reported before the folder is touched.
qm_status qm_extract(qm_archive* archive, const char* folder, const qm_selection* selection, qm_progress_fn progress, void* user,
                     qm_summary* summary)
{
    return Guarded([&] {
        // Sized comes first because clearing writes the whole structure, and one that is too small
        // would be overrun. Its failure is reported below, once the other arguments are checked.
        if (Sized(summary)) Cleared(summary);  // no count of an earlier run stays, whatever stops this one
        if (!archive || !folder || !*folder) return Fail(QM_ERROR_ARGUMENT, "no archive or no folder");
        if (!Sized(selection) || !Sized(summary)) return Fail(QM_ERROR_ARGUMENT, "qm_selection.size or qm_summary.size is too small");
        if (archive->Busy()) return Fail(QM_ERROR_ARGUMENT, "the archive is busy with an open entry stream");
        Run run(*archive, progress, user);
        if (!SelectRows(*archive, selection, run.rows)) return QM_ERROR_ARGUMENT;
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::u8path(folder), error);
        // Whether the folder is there decides, not the error of creating it: a path that names an
        // existing file fails here even if no error was given.
        if (!std::filesystem::is_directory(std::filesystem::u8path(folder)))
            return Fail(QM_ERROR_WRITE, std::string("cannot extract into ") + folder + ": " + (error ? error.message() : "not a folder"));
        ExtractionTarget target(folder, NameEncoding::Utf8);
        target.explainFailures = true;
        // run lives on this stack frame, and the functions passed here point into it.
        const ExtractionSummary done = ExtractSelectedRowsOnThreads(archive->shell.rows, run.Next(), target, ThreadsOf(selection),
                                                                    &Run::Quiet, nullptr, run.Observer());
        return run.Finish(done, summary);
    });
}

// The same steps as qm_extract without a folder: there is no target, so the entries are decoded
// and judged but not stored.
qm_status qm_test(qm_archive* archive, const qm_selection* selection, qm_progress_fn progress, void* user, qm_summary* summary)
{
    return Guarded([&] {
        if (Sized(summary)) Cleared(summary);  // no count of an earlier run stays, whatever stops this one
        if (!archive) return Fail(QM_ERROR_ARGUMENT, "no archive");
        if (!Sized(selection) || !Sized(summary)) return Fail(QM_ERROR_ARGUMENT, "qm_selection.size or qm_summary.size is too small");
        if (archive->Busy()) return Fail(QM_ERROR_ARGUMENT, "the archive is busy with an open entry stream");
        Run run(*archive, progress, user);
        if (!SelectRows(*archive, selection, run.rows)) return QM_ERROR_ARGUMENT;
        const ExtractionSummary done = TestSelectedRowsOnThreads(archive->shell.rows, run.Next(), ThreadsOf(selection), &Run::Quiet,
                                                                 nullptr, run.Observer());
        return run.Finish(done, summary);
    });
}

qm_status qm_create(const char* archive, const char* folder, const qm_create_options* options, qm_progress_fn progress, void* user,
                    qm_create_summary* summary)
{
    // summary->notes points into this, so the text outlives the call, until the next qm_create on
    // the same thread.
    thread_local std::string t_notes;
    return Guarded([&] {
        t_notes.clear();
        if (summary && Sized(summary)) {
            Cleared(summary);
            // Points to an empty text from the start, so the caller finds a valid string there
            // even if the call fails early.
            summary->notes = t_notes.c_str();
        }
        if (!archive || !*archive || !folder || !*folder) return Fail(QM_ERROR_ARGUMENT, "no archive or no folder");
        if (!Sized(options) || !Sized(summary)) return Fail(QM_ERROR_ARGUMENT, "qm_create_options.size or qm_create_summary.size is too small");
        CreateRequest request;
        request.archive = archive;
        request.folder = folder;
        if (options) {
            if (options->game) request.game = options->game;
            if (options->format) request.format = options->format;
            if (options->keys) request.keys = options->keys;
            if (options->like) request.like = options->like;
            if (!ToReadingOptions(options->like_options, request.likeReading))
                return QM_ERROR_ARGUMENT;
            // keys serve to read the archive in like unless like_options names its own. This has
            // to come before the line below, which empties request.keys. With keys "A" and a like
            // given, "A" ends up in likeReading and request.keys is empty.
            if (request.likeReading.keys.empty()) request.likeReading.keys = request.keys;
            if (!request.like.empty()) request.keys.clear();  // the original's table, not one to write with
            if (!Strings(options->paths, options->path_count, "qm_create_options.paths", request.paths)) return QM_ERROR_ARGUMENT;
            request.addNew = options->add_new != 0;
            request.encoding = options->raw_names ? NameEncoding::Stored : NameEncoding::Utf8;
        }
        // Texts handed back are UTF-8: bytes of names kept as stored that are no UTF-8 become \xNN.
        request.show = [](const std::string& text, NameEncoding) { return Printable(text, NameEncoding::Utf8); };
        PreparedCreate prepared;
        PrepareCreate(request, prepared);
        std::string said;
        // Joined by line breaks, with none at the end. What is said becomes the error text when
        // the verdict is bad, and the notes when it is Ready.
        for (const CreateMessage& message : prepared.messages) said += (said.empty() ? "" : "\n") + message.text;
        switch (prepared.verdict) {
        case CreateVerdict::Ready: break;
        case CreateVerdict::Usage:
        case CreateVerdict::Inputs: return Fail(QM_ERROR_ARGUMENT, said);
        case CreateVerdict::CannotOpen: return Fail(QM_ERROR_OPEN, said);
        case CreateVerdict::Keys: return Fail(QM_ERROR_KEYS, said);
        }
        t_notes = said;
        // Taken again because the assignment may have moved the text, which would leave the
        // earlier pointer dangling.
        if (summary) summary->notes = t_notes.c_str();

        // Progress by the inputs' order; a non-zero answer cancels the run.
        std::atomic<bool> cancel{false};
        // The position of the input being written. It moves on in stored alone, after that input's
        // last event, so the events of one input carry the same number.
        std::size_t index = 0;
        const auto tell = [&](qm_outcome outcome, std::uint64_t done, const CreateInput& input) {
            if (!progress) return;
            const std::string name = PresentName(SlashedName(input.stored), NameEncoding::Utf8);
            if (progress(user, index, outcome, done, name.c_str()) != 0) cancel = true;
        };
        // The functions refer to locals of this call, so the run must not be kept beyond it.
        CreateRun run;
        run.cancel = &cancel;
        run.starting = [&](const CreateInput& input) { tell(QM_ENTRY_RUNNING, 0, input); };
        run.reading = [&](const CreateInput& input, std::uint64_t done) { tell(QM_ENTRY_RUNNING, done, input); };
        run.stored = [&](const CreateInput& input, std::uint64_t) {
            // Reports the input's full size as done, so that progress ends at the total.
            tell(QM_ENTRY_WRITTEN, input.size, input);
            ++index;
        };
        CreateSummary done;
        std::string error;
        const CreateResult result = WritePrepared(request, prepared, run, done, error);
        // Filled before the result is looked at, so a cancelled or failed run leaves its counts as
        // well. added and left_out come from the preparation, the others from the writing.
        if (summary) {
            summary->entries = done.entries;
            summary->reused = done.reused;
            summary->added = prepared.added;
            summary->left_out = prepared.notAdded;
            summary->input_bytes = done.inputBytes;
            summary->archive_bytes = done.archiveBytes;
        }
        if (result == CreateResult::Cancelled) return Fail(QM_ERROR_CANCELLED, "cancelled; nothing was written");
        // The memory status is chosen by comparing the text, so the words must match what
        // WritePrepared puts in error; other texts count as a failure to write.
        if (result == CreateResult::Failed) return Fail(error == "out of memory" ? QM_ERROR_MEMORY : QM_ERROR_WRITE, CannotCreateText(request, error));
        return QM_OK;
    });
}

}  // extern "C"
