/*
 * Decodes archive entries and hands their bytes on in pieces. Both ways in share Decode, which
 * lets the entry write to an ostream over PieceBuffer: ReadEntry passes the pieces to a callback
 * on the caller's thread, while EntryStream runs Decode on its own thread, where Put fills a ring
 * that Read empties. One mutex guards the ring and its flags, and one condition variable signals
 * every change to them. A put that answers false ends the decoding as Stopped, which is also how a
 * closing stream halts its thread.
 */
#include "capi/EntryStream.h"

#include "formats/ArchiveFormat.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <ostream>
#include <streambuf>

namespace quillmere {
namespace {

// Hands what is written to a function in pieces of the buffer's size.
class PieceBuffer : public std::streambuf {
public:
    explicit PieceBuffer(std::function<bool(const char*, std::size_t)> put) : put_(std::move(put)) { setp(piece_, piece_ + sizeof piece_); }
    bool refused() const { return refused_; }

protected:
    // Called when the piece is full: hands it over, then stores c as the first character of the
    // emptied piece. The eof returned after a refusal makes the ostream fail.
    int_type overflow(int_type c) override
    {
        if (!Flush()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        // c itself may be eof, for a bare flush, and returning that would read as failure; not_eof
        // turns it into another value.
        return traits_type::not_eof(c);
    }
    int sync() override { return Flush() ? 0 : -1; }

private:
    bool Flush()
    {
        // Counted before setp, which moves pptr back to the start.
        const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        setp(piece_, piece_ + sizeof piece_);
        // A refusal sticks: put is not called again, and whatever the entry still writes is
        // dropped. An empty piece never reaches put.
        if (refused_ || (n > 0 && !put_(piece_, n))) refused_ = true;
        return !refused_;
    }

    std::function<bool(const char*, std::size_t)> put_;
    char piece_[1 << 16];
    bool refused_ = false;
};

// Why an entry failed, from the last text its reader sent.
struct FailureTexts {
    // The pointer is kept, not a copy, so the text must live until Reason is called.
    const char* last = nullptr;
    static bool Keep(const char* text, void* user)
    {
        static_cast<FailureTexts*>(user)->last = text;
        return true;
    }
    std::string Reason() const { return DescribeFailure(last); }
};

// Decodes the entry into put; Failed with the reason, Stopped when put refused.
ReadResult Decode(PBGArchive& archive, std::size_t index, std::function<bool(const char*, std::size_t)> put, std::string& problem)
{
    PieceBuffer buffer(std::move(put));
    std::ostream out(&buffer);
    FailureTexts texts;
    const std::unique_ptr<PBGArchiveEntry> entry(archive.GetEntryAt(index));
    const bool sound = entry && entry->Extract(out, &FailureTexts::Keep, &texts);
    // Hands over the last, partly filled piece. Of 70,000 bytes, 65,536 went out when the piece
    // filled and 4,464 go here. It comes before the check below because put may refuse this piece
    // too.
    out.flush();
    // Tested before sound: a refused write can make Extract fail as well, and that must not be
    // reported as a damaged entry.
    if (buffer.refused()) return ReadResult::Stopped;
    if (!sound) {
        problem = texts.Reason();
        return ReadResult::Failed;
    }
    return ReadResult::Read;
}

}  // namespace

std::string DescribeFailure(const char* readerText)
{
    EntryFailure failure;
    if (!readerText || !FailureOfText(readerText, failure)) return "the archive could not be read there";
    switch (failure) {
    case EntryFailure::ReadError:
    case EntryFailure::ReadErrorPbgz: return "the entry's stored bytes are damaged";
    case EntryFailure::Corrupted: return "the entry's data may be corrupted";
    case EntryFailure::DecryptionFailed: return "the entry does not decrypt (damaged, or read with the wrong keys)";
    case EntryFailure::OutOfMemory: return "out of memory";
    }
    return "failed";
}

ReadResult ReadEntry(PBGArchive& archive, std::size_t index, int (*write)(void*, const void*, std::size_t), void* user,
                     std::string& problem)
{
    return Decode(archive, index, [&](const char* bytes, std::size_t n) { return write(user, bytes, n) == 0; }, problem);
}

EntryStream::EntryStream(std::unique_ptr<PBGArchive> own, PBGArchive& reader, std::size_t index, std::function<void()> closed)
    : own_(std::move(own)), closed_(std::move(closed))
{
    // Started in the constructor's body, when the members it uses are initialised. reader is held
    // by reference and must outlive the thread.
    decoder_ = std::thread([this, &reader, index] {
        std::string problem;
        ReadResult result = ReadResult::Failed;
        // An exception that left the thread's function would end the process, so it becomes a text
        // for Read instead.
        try {
            result = Decode(reader, index, [this](const char* bytes, std::size_t n) { return Put(bytes, n); }, problem);
        } catch (const std::bad_alloc&) {
            problem = "out of memory";
        } catch (const std::exception& e) {
            problem = e.what();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (result == ReadResult::Failed) problem_ = problem.empty() ? "failed" : problem;
        finished_ = true;
        changed_.notify_all();
    });
}

// The decoder may be waiting for room in the ring, so closing_ is set and signalled before the
// join. closed_ comes after the join because until then the thread may still use the reader.
EntryStream::~EntryStream()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    decoder_.join();
    if (closed_) closed_();
}

bool EntryStream::Put(const char* bytes, std::size_t count)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (count > 0) {
        changed_.wait(lock, [&] { return closing_ || held_ < ring_.size(); });
        if (closing_) return false;
        // The first free place, wrapped. With start_ 1,000,000 and held_ 40,000 in the ring of
        // 1,048,576, end is 1,040,000; a piece of 65,536 then goes in as 8,576 bytes up to the
        // ring's end and 56,960 from its beginning.
        const std::size_t end = (start_ + held_) % ring_.size();
        const std::size_t n = std::min({count, ring_.size() - held_, ring_.size() - end});
        std::memcpy(ring_.data() + end, bytes, n);
        held_ += n;
        bytes += n;
        count -= n;
        changed_.notify_all();
    }
    return true;
}

std::size_t EntryStream::Read(void* buffer, std::size_t count, std::string& problem)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return held_ > 0 || finished_; });
    // Nothing held after the wait means the decoder has finished. Bytes decoded before a failure
    // are thus delivered first, and the problem is told once the ring is empty.
    if (held_ == 0) {
        problem = problem_;
        return 0;
    }
    std::size_t done = 0;
    auto* to = static_cast<char*>(buffer);
    // Takes what is there without waiting for more, so a result below count is not the end. Held
    // bytes that wrap round the ring's end need two copies.
    while (done < count && held_ > 0) {
        const std::size_t n = std::min({count - done, held_, ring_.size() - start_});
        std::memcpy(to + done, ring_.data() + start_, n);
        start_ = (start_ + n) % ring_.size();
        held_ -= n;
        done += n;
    }
    // Wakes a Put that waits for room.
    changed_.notify_all();
    return done;
}

}  // namespace quillmere
