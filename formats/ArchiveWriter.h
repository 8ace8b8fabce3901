#pragma once

// Writing archives. A writer is given the whole list of entries first (their
// stored names and sizes, so that the formats whose index comes first know its
// size), then each entry's bytes in that order, then finishes the index.
// Output must be seekable: the formats that keep their index or header
// before the data write it last, over the room kept for it.

#include <cstdint>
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
struct PlannedEntry {
    std::string name;
    std::uint64_t size = 0;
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

class ArchiveWriter {
public:
    explicit ArchiveWriter(const WriterLimits& limits) : limits_(limits) {}
    virtual ~ArchiveWriter() = default;
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    const WriterLimits& limits() const { return limits_; }
    // Why the format cannot hold these entries, naming the first that breaks a
    // limit; empty when it can.
    std::string CheckLimits(const std::vector<PlannedEntry>& entries) const;

    // Starts an archive of these entries on out. Throws WriteLimitError when
    // CheckLimits complains, unless told not to check (tests write archives
    // that break the limits on purpose).
    enum class Limits { Checked, Unchecked };
    void Begin(std::ostream& out, const std::vector<PlannedEntry>& entries, Limits limits = Limits::Checked);
    // The next entry's bytes, exactly as many as planned. Returns what it
    // takes in the archive.
    std::uint64_t Add(const Bytes& data);
    // The next entry as the stored bytes another archive of this format, with
    // these keys and under this name, held for it (an unchanged entry of a
    // repacked archive): copied as they are. data is what they decode to.
    // Only for a writer that CanReuseStored().
    std::uint64_t AddStored(const Bytes& data, const Bytes& stored);
    // Whether an entry's stored bytes depend only on its name, bytes and the
    // keys, never on where it lies, so that AddStored may copy them.
    virtual bool CanReuseStored() const { return false; }

    // Writes the index and whatever else comes after the last entry; out is
    // then complete (a failed stream is the caller's to notice).
    void Finish();

protected:
    // The format's own steps. Start writes what comes before the first entry
    // (or keeps room for it); Encode gives an entry's stored bytes, which
    // Keep writes at the current end, noting the entry's record; End writes
    // the rest.
    virtual void Start(const std::vector<PlannedEntry>& entries) = 0;
    virtual Bytes Encode(const PlannedEntry& entry, const Bytes& data) = 0;
    virtual void Keep(const PlannedEntry& entry, const Bytes& stored) = 0;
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
    // The planned entry data is for, in order; throws when there is none
    // left or data is not its size.
    const PlannedEntry& NextEntry(const Bytes& data);

    WriterLimits limits_;
    std::ostream* out_ = nullptr;
    std::vector<PlannedEntry> entries_;
    std::size_t next_ = 0;
    std::uint64_t size_ = 0;
};

// The whole archive in memory, limits unchecked: for tests, samples and fuzz seeds.
Bytes WriteToMemory(ArchiveWriter& writer, const std::vector<StoredFile>& files);

// The byte sum of stored bytes, as the index fields of PBG3 and PBG1A hold it.
std::uint32_t ByteSum(const Bytes& bytes);

}  // namespace quillmere
