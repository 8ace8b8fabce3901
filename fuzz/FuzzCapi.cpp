// The C interface as a program uses it: qm_open_memory on the input with
// detection over every reader, then every entry described and read to a sink
// that keeps only a count and a hash, and the first entry read again through
// a stream. Every call must answer a status of the enumeration, leave a text
// when it fails, and agree with the others: an entry read soundly gives
// exactly its declared size, and the stream gives the same bytes as qm_read.

#include "quillmere/quillmere.h"

#include <cstdint>
#include <cstring>

namespace {

[[noreturn]] void Fault() { __builtin_trap(); }

// A failure must say why.
qm_status Checked(qm_status status)
{
    const int value = static_cast<int>(status);
    if (value < QM_OK || value > QM_ERROR_INTERNAL) Fault();
    if (status != QM_OK) {
        const char* text = qm_last_error();
        if (!text || !*text) Fault();
    }
    return status;
}

// qm_read's bytes, counted and hashed (FNV-1a).
struct Sink {
    std::uint64_t count = 0;
    std::uint64_t hash = 1469598103934665603ULL;

    void Add(const void* bytes, std::size_t n)
    {
        const auto* at = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < n; ++i) hash = (hash ^ at[i]) * 1099511628211ULL;
        count += n;
    }
    static int Write(void* user, const void* bytes, std::size_t n)
    {
        if (n == 0 || !bytes) Fault();  // pieces are never empty
        static_cast<Sink*>(user)->Add(bytes, n);
        return 0;
    }
};

// The bytes of an entry read soundly (the keys in doubt change their
// meaning, not their number).
bool Sound(qm_status status) { return status == QM_OK || status == QM_ERROR_KEYS; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qm_archive* archive = reinterpret_cast<qm_archive*>(&archive);  // must be cleared on failure
    if (Checked(qm_open_memory(data, size, nullptr, &archive)) != QM_OK) {
        if (archive) Fault();
        return 0;
    }
    if (!archive || !qm_format(archive) || !*qm_format(archive) || !qm_keys(archive)) Fault();
    const std::size_t count = qm_entry_count(archive);

    Sink first;
    qm_status firstStatus = QM_OK;
    std::uint64_t firstSize = 0;
    for (std::size_t i = 0; i < count; ++i) {
        qm_entry entry;
        std::memset(&entry, 0, sizeof entry);
        entry.size = sizeof entry;
        if (Checked(qm_entry_info(archive, i, &entry)) != QM_OK) Fault();  // every index below the count is an entry
        if (!entry.stored_name || !entry.name || !entry.type) Fault();
        Sink sink;
        const qm_status status = Checked(qm_read(archive, i, &Sink::Write, &sink));
        if (Sound(status) && sink.count != entry.original_size) Fault();
        if (i == 0) first = sink, firstStatus = status, firstSize = entry.original_size;
    }
    qm_entry past;
    std::memset(&past, 0, sizeof past);
    past.size = sizeof past;
    if (Checked(qm_entry_info(archive, count, &past)) != QM_ERROR_ARGUMENT) Fault();

    if (count > 0) {
        qm_stream* stream = nullptr;
        if (Checked(qm_stream_open(archive, 0, &stream)) != QM_OK || !stream) Fault();
        // A handle over memory has one reader, which the stream holds.
        Sink ignored;
        if (Checked(qm_read(archive, 0, &Sink::Write, &ignored)) != QM_ERROR_ARGUMENT) Fault();
        Sink streamed;
        qm_status status = QM_OK;
        unsigned char buffer[3001];  // not a divisor of the stream's ring, so reads straddle its end
        for (;;) {
            std::size_t got = sizeof buffer + 1;
            status = Checked(qm_stream_read(stream, buffer, sizeof buffer, &got));
            if (got > sizeof buffer) Fault();
            if (status != QM_OK || got == 0) break;
            streamed.Add(buffer, got);
        }
        qm_stream_close(stream);
        // Both ways decode the same entry the same way (keys in doubt said by both), or both fail.
        if (Sound(firstStatus) && (status != firstStatus || streamed.count != firstSize || streamed.hash != first.hash)) Fault();
        if (firstStatus == QM_ERROR_ENTRY && status != QM_ERROR_ENTRY) Fault();
    }
    qm_close(archive);
    return 0;
}
