/*
 * Writes an archive from a planned list of entries, in plan order: Begin checks the plan and
 * starts the format's output, each Add or AddStored takes the next planned entry, and Finish
 * demands that the plan is used up before it ends the archive. Entry bytes pass through a
 * StoredSink, which counts and optionally sums them, straight to the output; Append then moves
 * size_ past them and hands their offset, size and sum to the format's Keep. Between entries size_
 * is both the archive's length and the next write position, so the output must start empty at
 * position 0.
 */
#include "formats/ArchiveWriter.h"

#include "codec/MemoryStream.h"
#include "codec/StreamWrite.h"
#include "formats/RecordIndex.h"

#include <numeric>
#include <sstream>
#include <unordered_map>

namespace quillmere {

namespace {

// Stored bytes written straight at the archive's end, where the entry goes.
// Forgetting goes back to the entry's start; what is written again lies over
// what was forgotten, which is why it may not be shorter.
class ArchiveSink : public StoredSink {
public:
    ArchiveSink(std::ostream& archive, std::uint64_t start, bool sumBytes) : StoredSink(sumBytes), archive_(archive), start_(start) {}
    // The most bytes ever written for the entry.
    std::uint64_t reached() const { return std::max(reached_, taken_); }

protected:
    // Writes at the archive's current put position without seeking, so nothing else may move that
    // position while an entry is being stored.
    bool Take(const char* bytes, std::size_t size) override
    {
        if (!WriteBytes(archive_, bytes, size)) return false;
        taken_ += size;
        return true;
    }
    void Forget() override
    {
        // The high-water mark has to be taken before taken_ is zeroed. After 100 bytes, a restart
        // and 80 more, reached() is still 100 while the sink's size is 80, which is how Add
        // notices a shorter rewrite.
        reached_ = reached();
        taken_ = 0;
        archive_.seekp(static_cast<std::streamoff>(start_));
    }

private:
    std::ostream& archive_;
    std::uint64_t start_;
    std::uint64_t taken_ = 0, reached_ = 0;
};

}  // namespace

// The base class is built before buffer_ exists, so it starts with no buffer, which leaves the
// stream bad; the rdbuf call attaches the buffer and clears that state.
StoredSink::StoredSink(bool sumBytes) : std::ostream(nullptr)
{
    buffer_.sink = this;
    buffer_.sumBytes = sumBytes;
    rdbuf(&buffer_);
}

// Makes the sink ready for the same entry to be stored again from its first byte. The limit in
// most is lifted too, so a caller that wants one must set it again after this call.
void StoredSink::Restart()
{
    Forget();
    buffer_.size = 0;
    buffer_.sum = 0;
    buffer_.most = UINT64_MAX;
    buffer_.refused = false;
    clear();
}

std::streamsize StoredSink::Buffer::xsputn(const char* bytes, std::streamsize count)
{
    const auto n = static_cast<std::uint64_t>(count);
    // A write that would pass the limit is refused whole, not cut: with most 100 and size 90, 10
    // bytes pass and 11 do not. The min keeps the subtraction from wrapping when most was set
    // below what is already stored.
    if (n > most - std::min(most, size)) {
        refused = true;
        return 0;
    }
    // Size and sum change only after the bytes were taken, so a failed write counts for nothing;
    // refused stays unset here, which tells this failure from a passed limit.
    if (!sink->Take(bytes, static_cast<std::size_t>(n))) return 0;
    size += n;
    // The cast makes a byte such as 0xFF add 255 where char is signed; the total wraps modulo
    // 2^32.
    const auto add = [](std::uint32_t total, char byte) { return total + static_cast<std::uint8_t>(byte); };
    if (sumBytes) sum = std::accumulate(bytes, bytes + count, sum, add);
    return count;
}

// Answers the first problem found as text for the user, or an empty string when the plan fits. The
// format's own CheckEntries comes last, so it sees only plans that passed the general limits.
std::string ArchiveWriter::CheckLimits(const std::vector<PlannedEntry>& entries) const
{
    if (entries.empty()) return "zero files: an archive needs at least one";
    if (entries.size() > limits_.mostEntries)
        return std::to_string(entries.size()) + " files: this format holds at most " +
               std::to_string(limits_.mostEntries);
    for (const PlannedEntry& entry : entries) {
        const std::string& name = entry.name;
        if (name.empty()) return "a file without a name";
        // This has to precede the short name check, which gets the name as a C string and would
        // see only the part before the zero.
        if (name.find('\0') != std::string::npos) return name + ": a name cannot hold a zero byte";
        if (limits_.shortNames) {
            // The reader's rule, and none of the characters a DOS name cannot hold either.
            if (name.find_first_of("\\/ \"*:<>?|") != std::string::npos || !IsShortName(name.c_str()))
                return name + ": this format stores 8.3 names without folders (1 to 8 characters, then a dot and 1 "
                              "to 3 more: ASCII letters, digits and punctuation but none of + , ; = [ ] \" * : < > ? |)";
        } else if (name.size() > limits_.longestName) {
            return name + ": a name of " + std::to_string(name.size()) + " bytes; this format holds at most " +
                   std::to_string(limits_.longestName);
        }
        if (entry.size > limits_.largestEntry)
            return name + ": " + std::to_string(entry.size) + " bytes; this format holds files of at most " +
                   std::to_string(limits_.largestEntry) + " bytes";
    }
    if (limits_.storesAsIs) {
        // The files, and room enough for any of these formats' headers and
        // records: an allowance, so a set within a few hundred bytes of the
        // limit is refused although it might just fit; the message says so.
        std::uint64_t files = 0, total = 64;
        for (const PlannedEntry& entry : entries) {
            files += entry.size;
            // One file of 1000 bytes named a.txt counts as 64 + 1000 + 5 + 128 = 1197.
            total += entry.size + entry.name.size() + 128;
        }
        if (total > 0xFFFFFFFFu)
            return "these files: they add up to " + std::to_string(files) +
                   " bytes, and with the room kept for each one's name and record (128 bytes and the name's length) they pass "
                   "4294967295 bytes, the most its offsets reach";
    }
    return CheckEntries(entries);
}

// Finds the first clash of name hashes that matters and describes it, or answers an empty string.
// Two entries from the original may share a hash; a clash with at least one added entry is
// reported, whichever comes first in the list.
std::string SharedHash(const std::vector<PlannedEntry>& entries, const std::function<std::uint32_t(const PlannedEntry&)>& hashOf)
{
    std::vector<std::uint32_t> hashes;
    hashes.reserve(entries.size());
    for (const PlannedEntry& entry : entries) hashes.push_back(hashOf(entry));
    // Per hash: its first entry, and its first entry that is not the original's.
    struct Seen {
        // The added field needs no update later: an added entry that meets a taken hash ends the
        // search at once. The value none is the list's length, which is no valid index.
        std::size_t first, added;
    };
    std::unordered_map<std::uint32_t, Seen> seen;
    const std::size_t none = entries.size();
    for (std::size_t i = 0; i < entries.size() && i < hashes.size(); ++i) {
        const bool fromOriginal = entries[i].original >= 0;
        const auto [at, added] = seen.emplace(hashes[i], Seen{i, fromOriginal ? none : i});
        if (added) continue;
        // The original's entries that shared a hash there go back as they
        // were; any other entry of a hash already taken is one the game
        // would never read.
        const std::size_t other = fromOriginal ? at->second.added : at->second.first;
        if (other == none) continue;
        static const char kHex[] = "0123456789ABCDEF";
        std::string hex(8, '0');
        // Takes the highest four bits first and keeps leading zeros: 0x1A gives 0000001A.
        for (std::size_t d = 0; d < 8; ++d) hex[d] = kHex[(hashes[i] >> (28 - 4 * d)) & 0xF];
        return "both " + entries[other].name + " and " + entries[i].name + ": they have one name hash (" + hex +
               "), and the game would read only one of them";
    }
    return {};
}

// A plan that breaks a limit throws before the writer or the output is touched. The position and
// counters are reset before Start, since Put relies on out_ and size_.
void ArchiveWriter::Begin(std::ostream& out, const std::vector<PlannedEntry>& entries, Limits limits)
{
    const std::string problem = limits == Limits::Checked ? CheckLimits(entries) : std::string();
    if (!problem.empty()) throw WriteLimitError(problem);
    out_ = &out;
    entries_ = entries;
    next_ = 0;
    size_ = 0;
    Start(entries_);
}

const PlannedEntry& ArchiveWriter::NextEntry()
{
    if (next_ >= entries_.size()) throw std::logic_error("more entries than planned");
    return entries_[next_++];
}

std::uint64_t ArchiveWriter::Add(std::istream& data)
{
    // Read before NextEntry moves next_ on, so that Encode gets this entry's own index.
    const std::size_t index = next_;
    const PlannedEntry& entry = NextEntry();
    const std::uint32_t offset = Offset(entry.name);
    ArchiveSink stored(*out_, size_, KeepsByteSums());
    // Bytes the sink lost are the archive's write failing, for the caller to see.
    if (!Encode(index, entry, data, stored) && !stored.lost()) throw EntryReadError(entry.name + ": ended before its planned size");
    if (stored.good() && stored.reached() > stored.size())
        throw std::logic_error(entry.name + ": written again shorter than before");
    return Append(entry, offset, stored);
}

std::uint64_t ArchiveWriter::AddStored(std::istream& stored, std::uint64_t size)
{
    if (!CanReuseStored()) throw std::logic_error("this format cannot take stored bytes as they are");
    const PlannedEntry& entry = NextEntry();
    const std::uint32_t offset = Offset(entry.name);
    ArchiveSink sink(*out_, size_, KeepsByteSums());
    if (CopyBytes(stored, sink, size) != size && !sink.lost()) throw EntryReadError(entry.name + ": its stored bytes ended early");
    return Append(entry, offset, sink);
}

// Until this runs, size_ still marks the entry's start, the offset its record receives.
std::uint64_t ArchiveWriter::Append(const PlannedEntry& entry, std::uint32_t offset, const StoredSink& stored)
{
    size_ += stored.size();
    Keep(entry, {offset, stored.size(), stored.byteSum()});
    return stored.size();
}

void ArchiveWriter::Finish()
{
    if (next_ != entries_.size()) throw std::logic_error("fewer entries than planned");
    End();
    out_->flush();
}

void ArchiveWriter::Put(const Bytes& bytes) { Put(bytes.data(), bytes.size()); }

void ArchiveWriter::Put(const std::uint8_t* bytes, std::size_t count)
{
    out_->write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    size_ += count;
}

// Overwrites bytes already written, then returns to the end; size_ does not grow. Not for use
// while an entry is being stored, when size_ is still that entry's start and the return would land
// there.
void ArchiveWriter::PutAt(std::uint64_t position, const Bytes& bytes)
{
    out_->seekp(static_cast<std::streamoff>(position));
    out_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out_->seekp(static_cast<std::streamoff>(size_));
}

std::uint32_t ArchiveWriter::Offset(const std::string& name) const
{
    // The limit applies to where an entry starts: 0xFFFFFFFF is the last offset accepted.
    if (size_ > 0xFFFFFFFFu) throw WriteLimitError(name + ": the archive grows past 4 GiB, which its offsets cannot reach");
    return static_cast<std::uint32_t>(size_);
}

Bytes WriteToMemory(ArchiveWriter& writer, const std::vector<StoredFile>& files)
{
    std::vector<PlannedEntry> planned;
    for (const StoredFile& file : files) planned.push_back({file.name, file.data.size()});
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    // Unchecked skips CheckLimits altogether, but the 4 GiB test in Offset still applies.
    writer.Begin(out, planned, ArchiveWriter::Limits::Unchecked);
    for (const StoredFile& file : files) {
        MemoryInputStream data(file.data);
        writer.Add(data);
    }
    writer.Finish();
    const std::string bytes = out.str();
    return Bytes(bytes.begin(), bytes.end());
}

// Gives the same total as a summing StoredSink fed these bytes, wrapping modulo 2^32.
std::uint32_t ByteSum(const Bytes& bytes) { return std::accumulate(bytes.begin(), bytes.end(), 0u); }

}  // namespace quillmere
