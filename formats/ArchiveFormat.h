#pragma once

// What every format reader shares: the progress callback, the texts readers
// send through it, the entry list type, the archive it reads, and the
// decoding steps several formats use.

#include "codec/InterleavedXor.h"
#include "codec/StreamWrite.h"
#include "formats/EntryStore.h"
#include "formats/FileInputBuffer.h"
#include "formats/IndexParser.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <istream>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere {

// Receives the progress texts of an extraction; answers false to ask that it stop.
using ProgressCallback = bool (*)(const char* text, void* user);

// Records keep their places once Open has filled the list: entry objects
// hold on to them. A deque grows without moving what it holds and costs
// little beyond the records themselves.
template <class Record>
using EntryListOf = std::deque<Record>;

// The texts readers send. Each has one address in the whole program (an
// inline variable), by which the extraction loop tells them apart.
namespace text {
inline constexpr char kExtracting[] = " extracting...";
inline constexpr char kFinished[] = "finished.\r\n";
inline constexpr char kReadError[] = "unexpected error occured.\r\nplease restart.\r\n";
inline constexpr char kReadErrorPbgz[] = "unexpected error occured!\r\nplease restart.\r\n";
inline constexpr char kCorrupted[] = "data may be corrupted!\r\n";
inline constexpr char kDecryptionFailed[] = "failed to decryption.\r\n";
inline constexpr char kOutOfMemory[] = " out of memory\r\n";
}  // namespace text

// The failures a reader reports, one per failure text above.
enum class EntryFailure { ReadError, ReadErrorPbgz, Corrupted, DecryptionFailed, OutOfMemory };

// The failure that text (as a reader sent it, by its address) reports; false
// for any other text.
inline bool FailureOfText(const char* sent, EntryFailure& failure)
{
    struct Known {
        const char* text;
        EntryFailure failure;
    };
    static constexpr Known kKnown[] = {
        {text::kReadError, EntryFailure::ReadError},   {text::kReadErrorPbgz, EntryFailure::ReadErrorPbgz},
        {text::kCorrupted, EntryFailure::Corrupted},   {text::kDecryptionFailed, EntryFailure::DecryptionFailed},
        {text::kOutOfMemory, EntryFailure::OutOfMemory},
    };
    for (const Known& known : kKnown)
        if (sent == known.text) {
            failure = known.failure;
            return true;
        }
    return false;
}

// Sends one text; without a callback there is nobody to refuse.
inline bool Report(ProgressCallback progress, void* user, const char* text)
{
    return !progress || progress(text, user);
}

// The stored name and " extracting...": false means stop before touching anything.
inline bool ReportStart(ProgressCallback progress, void* user, const char* name)
{
    return Report(progress, user, name) && Report(progress, user, text::kExtracting);
}

// "finished.\r\n": the result of a successful Extract is the callback's answer.
inline bool ReportFinished(ProgressCallback progress, void* user) { return Report(progress, user, text::kFinished); }

// Whether the output refused bytes (Cancel stopped it, the disk is full). The
// entry is then unfinished: Extract answers false without a text, since the
// archive is not at fault and the caller's output says what happened.
inline bool OutputRefused(const std::ostream& out) { return out.bad(); }

// A failure text; Extract fails whatever the answer.
inline bool ReportFailure(ProgressCallback progress, void* user, const char* failure)
{
    Report(progress, user, failure);
    return false;
}

// Whether an LZSS stream that stopped after consuming `consumed` of its
// `stored` bytes filled them: its end marker lies in the last stored byte, or
// in the one before it when the last byte is zero (writers that write the end
// marker with its unused 4-bit length field spill into one more byte).
inline bool LzssFillsStoredBytes(std::uint64_t consumed, std::uint64_t stored, std::uint8_t lastStoredByte)
{
    return consumed == stored || (consumed + 1 == stored && lastStoredByte == 0);
}

// The same for a stream decoded from the archive itself: it began at offset
// and stopped where the archive now stands (the last stored byte is read
// when it has to be looked at).
bool LzssFilledStoredBytes(std::istream& archive, std::uint32_t offset, std::uint32_t stored);

// The first `most` of size stored bytes at offset, as they are (empty when
// the archive cannot give them all): the head an XORed entry is recognised or
// searched by, before its transform.
inline std::vector<std::uint8_t> ReadStoredHead(std::istream& archive, std::uint64_t offset, std::uint32_t size, std::size_t most)
{
    std::vector<std::uint8_t> bytes(std::min<std::size_t>(size, most));
    archive.clear();
    archive.seekg(static_cast<std::streamoff>(offset));
    if (!archive.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return {};
    return bytes;
}

// Extract for the formats that store an entry's bytes as they are but for an
// XOR that depends on each byte's place in the entry: the name and
// " extracting...", then size bytes from offset, each piece handed to
// transform(bytes, n, position) in place before it goes to out. An archive
// that ends early is "unexpected error occured."; an output that refused
// bytes (Cancel) fails the entry without a text.
template <class Transform>
bool ExtractTransformed(std::istream& archive, const char* name, std::uint64_t offset, std::uint32_t size, std::ostream& out,
                        ProgressCallback progress, void* user, Transform transform)
{
    if (!ReportStart(progress, user, name)) return false;
    if (size == 0) return ReportFinished(progress, user);
    archive.clear();
    archive.seekg(static_cast<std::streamoff>(offset));
    constexpr std::size_t kPiece = 1 << 16;
    std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[kPiece]);
    if (!piece) return ReportFailure(progress, user, text::kOutOfMemory);
    std::uint64_t position = 0;
    const auto pass = [&](const std::uint8_t* data, std::size_t n) {
        for (std::size_t done = 0; done < n;) {
            const std::size_t length = std::min(n - done, kPiece);
            std::copy(data + done, data + done + length, piece.get());
            transform(piece.get(), length, position);
            if (!WriteBytes(out, piece.get(), length)) return false;
            position += length;
            done += length;
        }
        return true;
    };
    const std::uint64_t copied = ForEachPiece(archive, size, pass);
    if (OutputRefused(out)) return false;
    if (copied < size) return ReportFailure(progress, user, text::kReadError);
    return ReportFinished(progress, user);
}

// What a reader's bid looks at: the file's first bytes (kBidBytes of them,
// fewer in a shorter file) and its length. Each reader answers from them,
// with no allocation and no decoding, whether the file may be one of its own:
// false only for a file it would turn away as not of its format, so that
// detection opens a file with the readers that bid, and no other.
struct FileHead {
    static constexpr std::size_t kBidBytes = 128;
    const std::uint8_t* bytes;
    std::size_t size;
    std::uint64_t length;
};

// The archive a reader reads: a file it opened itself, or a stream its
// caller keeps open for as long as the reader lives.
class ArchiveInput {
public:
    // Opens path (UTF-8 on Windows) for binary reading and measures the
    // file. False when it cannot be opened or is no regular file (a named
    // pipe would block, a device never end).
    bool OpenFile(const char* path);
    // Reads in from its start (offsets in an archive count from there).
    void Use(std::istream& in, std::uint64_t length)
    {
        in_ = &in;
        length_ = length;
        in.clear();
        in.seekg(0);
    }
    std::istream& stream() { return *in_; }
    std::uint64_t length() const { return length_; }

private:
    FileInputBuffer fileBuffer_;
    std::istream file_{&fileBuffer_};
    std::istream* in_ = &file_;
    std::uint64_t length_ = 0;
};

// What every reader keeps besides its records: the archive it reads, the
// names of its entries, where entry data may lie, and why it refuses an
// archive of its format that it will not serve (empty when it does).
class ArchiveReader {
public:
    ArchiveReader() = default;
    const std::string& Refusal() const { return refusal_; }

    // The name of a record: in the name store for the compact records, in
    // the record itself for the others.
    const char* NameOf(const StoredEntry& entry) const { return names_.Get(entry.name); }
    template <class Record, class = std::enable_if_t<!std::is_base_of_v<StoredEntry, Record>>>
    const char* NameOf(const Record& entry) const
    {
        return entry.Name();
    }

protected:
    // Everything but the file: a second reader of the same archive (see
    // PBGArchive::OpenAnotherReader) opens the file again for itself.
    ArchiveReader(const ArchiveReader& other)
        : names_(other.names_), data_(other.data_), refusal_(other.refusal_), rejection_(other.rejection_)
    {
    }
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Called with the path of the file about to be opened; a reader whose
    // choices depend on the file's name hides it with its own.
    void NoteFileName(const char*) {}

    // Refusals of an archive whose signature and header are this format's
    // but whose index is damaged.
    static constexpr const char kIndexShort[] = "the index holds fewer records than its header declares: the archive is damaged";
    static constexpr const char kIndexMalformed[] = "an index record is malformed: the archive is damaged";
    // The index did not decode to the length its header gives: a cut or
    // damaged archive whose index reads as garbage. Decoding stops a byte
    // past the length given, so a longer one is told as longer.
    static std::string DescribeIndexLength(std::uint64_t decoded, std::uint32_t declared)
    {
        if (decoded > declared)
            return "the index decodes to more than the " + std::to_string(declared) + " bytes its header gives: the archive is damaged";
        return "the index decodes to " + std::to_string(decoded) + " bytes, not the " + std::to_string(declared) +
               " its header gives: the archive is damaged";
    }

    // Why Open turned the archive down, kept as the reader's own Rejection
    // code (whose None is 0); the first reason stands. Each answers what its
    // caller returns: false for Open, Bad for the index parser.
    template <class Why>
    bool Reject(Why why)
    {
        if (rejection_ == 0) rejection_ = static_cast<int>(why);
        return false;
    }
    template <class Why>
    bool Refuse(Why why, std::string text)
    {
        SetRefusal(std::move(text));
        return Reject(why);
    }
    template <class Why>
    IndexParser::Step RejectRecord(Why why)
    {
        Reject(why);
        return IndexParser::Step::Bad;
    }
    template <class Why>
    Why RejectionAs() const
    {
        return static_cast<Why>(rejection_);
    }
    // Forgets a reason: a second reading of the archive succeeded.
    void ClearRejection() { rejection_ = 0; }

    // The first refusal stands.
    void SetRefusal(std::string why)
    {
        if (refusal_.empty()) refusal_ = std::move(why);
    }

    // Refuses the archive when two entries claim the same stored bytes.
    template <class List>
    void RefuseOverlaps(const List& entries)
    {
        const Overlap overlap = FindOverlap(entries, data_);
        if (overlap.found && refusal_.empty())
            refusal_ = DescribeOverlap(NameOf(entries[overlap.first]), NameOf(entries[overlap.second]));
    }

    ArchiveInput input_;
    NameStore names_;
    DataArea data_;
    std::string refusal_;

private:
    int rejection_ = 0;
};

// Extract for the formats whose entries are one LZSS stream each: the name
// and " extracting...", then the stream decoded from its data offset straight
// into out, at most its original size. An entry of original size 0 is
// written empty whatever its stored bytes hold. Otherwise it is sound only
// when its stored bytes lie in the data area, decode to exactly the original
// size and the stream fills them; anything else, or the archive stream going
// bad, is "unexpected error occured.". False without a text when the seek
// fails or the output refused bytes.
bool ExtractLzssEntry(std::istream& archive, const char* name, const StoredEntry& entry, const DataArea& area,
                      std::ostream& out, ProgressCallback progress, void* user);

// An index that is scrambled and then LZSS-compressed: the size bytes at the
// archive's position, descrambled with keys and decoded into index as the
// decoder takes them. False when the archive cannot supply the bytes.
bool ReadScrambledLzss(std::istream& archive, std::int32_t size, const KeySet& keys, std::streambuf& index);

}  // namespace quillmere
