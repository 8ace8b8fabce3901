#pragma once

// Writing archives. A writer is given the whole list of entries first (their
// stored names and sizes, so that the formats whose index comes first know its
// size), then each entry's bytes in that order, then finishes the index.
// Output must be seekable: the formats that keep their index or header
// before the data write it last, over the room kept for it.
//
// An entry's bytes are read from a stream in pieces and its stored bytes
// written as they are made: no file is held whole. Encoding an entry (its
// bytes into a StoredSink) is a step of its own, which depends only on the
// entry, the keys and the plan, apart from appending the stored bytes and
// noting the entry's record; so entries may be encoded elsewhere (on other
// threads, into sinks that hold the bytes) and appended in order.

#include "codec/StreamWrite.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmere {

using Bytes = std::vector<std::uint8_t>;

// One file for an archive: its stored name (code-page-932 bytes, '\' between
// folders) and contents.
struct StoredFile {
    std::string name;
    Bytes data;
};

// An entry as the writer plans it before any byte is written.
// `utf8` is the name in UTF-8 with '/' between folders, for the formats
// that store a hash of it (empty: the stored name is ASCII, or has no UTF-8
// form). `original` is, in a repack, the original's entry it comes from
// (-1: a file the original lacks), whose stored hash a hashing format keeps.
struct PlannedEntry {
    std::string name;
    std::uint64_t size = 0;
    std::string utf8 = {};
    long original = -1;
};

// What a format can hold. An entry that breaks a limit is an error naming it
// before anything is written.
struct WriterLimits {
    std::size_t longestName = 255;              // bytes, without a terminator
    bool shortNames = false;                    // 8.3 names without folders (the record-index formats)
    std::uint64_t largestEntry = 0xFFFFFFFFu;   // bytes
    std::size_t mostEntries = 0xFFFFFFFFu;
    bool storesAsIs = false;  // no entry takes more than its size, so the archive's size is known before writing
};

// The format cannot hold an entry (or the archive grew past what its offsets
// reach); what() names the file and the limit.
class WriteLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An entry's bytes ended before its planned size, or could not be read (the
// stream given for them is failed or bad); what() names the entry.
class EntryReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where an encoder writes an entry's stored bytes. It counts them and adds
// them up (the byte sum some indexes keep), can be told to refuse bytes past
// a size, which ends an encoder early (a format that stores a file as it is
// when encoding does not make it smaller tries that way first), and can be
// emptied to write the entry again. Where the bytes go is the subclass's.
class StoredSink : public std::ostream {
public:
    // byteSum() is 0 unless asked for.
    explicit StoredSink(bool sumBytes = false);
    StoredSink(const StoredSink&) = delete;
    StoredSink& operator=(const StoredSink&) = delete;

    std::uint64_t size() const { return buffer_.size; }
    std::uint32_t byteSum() const { return buffer_.sum; }
    // Refuses the bytes that would make more than most, until Restart.
    void RefusePast(std::uint64_t most) { buffer_.most = most; }
    // Whether bytes were refused for that.
    bool refusedPast() const { return buffer_.refused; }
    // Whether bytes could not be kept (which a refusal past the size is not).
    bool lost() const { return fail() && !refusedPast(); }
    // Forgets every byte written, the refusal and a failed state. The entry
    // written again must not be shorter than what was forgotten: a sink may
    // write in place, over the bytes it forgets.
    void Restart();

protected:
    // Keeps bytes; false when they cannot be kept.
    virtual bool Take(const char* bytes, std::size_t size) = 0;
    // Forgets every byte taken.
    virtual void Forget() = 0;

private:
    struct Buffer : UnbufferedOutput {
        StoredSink* sink = nullptr;
        std::uint64_t size = 0, most = UINT64_MAX;
        std::uint32_t sum = 0;
        bool sumBytes = false, refused = false;

    protected:
        std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    };
    Buffer buffer_;
};

// A sink that holds the stored bytes in memory: for tests, and for the
// encoders' functions that give their result as bytes.
class MemorySink : public StoredSink {
public:
    Bytes bytes;

protected:
    bool Take(const char* data, std::size_t size) override
    {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    void Forget() override { bytes.clear(); }
};

// Where an entry's stored bytes went in the archive.
struct WrittenEntry {
    std::uint32_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t byteSum = 0;  // of the stored bytes, for a writer that KeepsByteSums()
};

class ArchiveWriter {
public:
    explicit ArchiveWriter(const WriterLimits& limits) : limits_(limits) {}
    virtual ~ArchiveWriter() = default;
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    const WriterLimits& limits() const { return limits_; }
    // Why the format cannot hold these entries, naming the first that breaks a
    // limit, worded to follow "PBG4 cannot hold "; empty when it can.
    std::string CheckLimits(const std::vector<PlannedEntry>& entries) const;

    // Starts an archive of these entries on out. Throws WriteLimitError when
    // CheckLimits complains, unless told not to check (tests write archives
    // that break the limits on purpose).
    enum class Limits { Checked, Unchecked };
    void Begin(std::ostream& out, const std::vector<PlannedEntry>& entries, Limits limits = Limits::Checked);
    // The next entry, its bytes read in pieces from data's position on
    // (exactly as many as planned; an encoder that tries twice goes back
    // there). Returns what it takes in the archive. Throws EntryReadError
    // when data ends early or fails; whether data holds more than planned is
    // the caller's to check.
    std::uint64_t Add(std::istream& data);
    // The next entry as the size stored bytes, read in pieces from stored,
    // that another archive of this format, with these keys and under this
    // name, held for it (an unchanged entry of a repacked archive), found to
    // decode to exactly its planned bytes: copied as they are. Throws
    // EntryReadError when stored ends early. Only for a writer that
    // CanReuseStored().
    std::uint64_t AddStored(std::istream& stored, std::uint64_t size);
    // Whether an entry's stored bytes depend only on its name, bytes and the
    // keys, never on where it lies, so that AddStored may copy them.
    virtual bool CanReuseStored() const { return false; }
    // Whether the format's records keep the byte sum of the stored bytes.
    virtual bool KeepsByteSums() const { return false; }

    // Writes the index and whatever else comes after the last entry; out is
    // then complete (a failed stream is the caller's to notice).
    void Finish();

protected:
    // What else a format cannot hold of these entries (the formats that keep
    // names as hashes: two entries of one hash), worded like CheckLimits;
    // empty when it can. Asked once the common limits are met.
    virtual std::string CheckEntries(const std::vector<PlannedEntry>&) const { return {}; }

    // The format's own steps. Start writes what comes before the first entry
    // (or keeps room for it). Encode writes the stored bytes of the index-th
    // entry, reading its bytes from data, into stored; it changes nothing
    // of the writer. It answers false when data ended early or stored
    // refused bytes (stored is then failed). Keep notes the entry's record
    // once its stored bytes are in the archive. End writes the rest.
    virtual void Start(const std::vector<PlannedEntry>& entries) = 0;
    virtual bool Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const = 0;
    virtual void Keep(const PlannedEntry& entry, const WrittenEntry& written) = 0;
    virtual void End() = 0;

    // Writing at the end of what is written so far, or over bytes written before.
    void Put(const Bytes& bytes);
    void Put(const std::uint8_t* bytes, std::size_t size);
    void PutAt(std::uint64_t position, const Bytes& bytes);
    // The current end as a 32-bit offset; past 4 GiB the format cannot point
    // there, which is an error naming the entry about to be written.
    std::uint32_t Offset(const std::string& name) const;
    std::uint64_t size() const { return size_; }

private:
    // The next planned entry; throws when there is none left.
    const PlannedEntry& NextEntry();
    // Notes an entry whose stored bytes the sink wrote at the end.
    std::uint64_t Append(const PlannedEntry& entry, std::uint32_t offset, const StoredSink& stored);

    WriterLimits limits_;
    std::ostream* out_ = nullptr;
    std::vector<PlannedEntry> entries_;
    std::size_t next_ = 0;
    std::uint64_t size_ = 0;
};

// For a format that stores hashes of names (hashOf(entry) the one it stores):
// the first two entries of one hash, named, worded like CheckLimits; empty
// when none share one. Entries that both come from the original keep the
// hash they shared there, as it was.
std::string SharedHash(const std::vector<PlannedEntry>& entries, const std::function<std::uint32_t(const PlannedEntry&)>& hashOf);

// The whole archive in memory, limits unchecked: for tests, samples and fuzz seeds.
Bytes WriteToMemory(ArchiveWriter& writer, const std::vector<StoredFile>& files);

// The byte sum of bytes, as the header of PBG1A holds its index's.
std::uint32_t ByteSum(const Bytes& bytes);

}  // namespace quillmere
