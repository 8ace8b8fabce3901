#include "formats/ArchiveWriter.h"

#include "formats/RecordIndex.h"

#include <numeric>
#include <sstream>

namespace quillmere {

std::string ArchiveWriter::CheckLimits(const std::vector<PlannedEntry>& entries) const
{
    if (entries.empty()) return "an archive needs at least one file";
    if (entries.size() > limits_.mostEntries)
        return std::to_string(entries.size()) + " files: this format holds at most " +
               std::to_string(limits_.mostEntries);
    for (const PlannedEntry& entry : entries) {
        const std::string& name = entry.name;
        if (name.empty()) return "a file without a name";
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
        // The files, and room enough for any of these formats' headers and records.
        std::uint64_t total = 64;
        for (const PlannedEntry& entry : entries) total += entry.size + entry.name.size() + 128;
        if (total > 0xFFFFFFFFu)
            return "the files add up to more than 4 GiB, which this format's offsets cannot reach";
    }
    return {};
}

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

const PlannedEntry& ArchiveWriter::NextEntry(const Bytes& data)
{
    if (next_ >= entries_.size()) throw std::logic_error("more entries than planned");
    const PlannedEntry& entry = entries_[next_++];
    if (data.size() != entry.size) throw std::runtime_error(entry.name + ": its size changed while it was read");
    return entry;
}

std::uint64_t ArchiveWriter::Add(const Bytes& data)
{
    const PlannedEntry& entry = NextEntry(data);
    const Bytes stored = Encode(entry, data);
    Keep(entry, stored);
    return stored.size();
}

std::uint64_t ArchiveWriter::AddStored(const Bytes& data, const Bytes& stored)
{
    if (!CanReuseStored()) throw std::logic_error("this format cannot take stored bytes as they are");
    Keep(NextEntry(data), stored);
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

void ArchiveWriter::PutAt(std::uint64_t position, const Bytes& bytes)
{
    out_->seekp(static_cast<std::streamoff>(position));
    out_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out_->seekp(static_cast<std::streamoff>(size_));
}

std::uint32_t ArchiveWriter::Offset(const std::string& name) const
{
    if (size_ > 0xFFFFFFFFu) throw WriteLimitError(name + ": the archive grows past 4 GiB, which its offsets cannot reach");
    return static_cast<std::uint32_t>(size_);
}

Bytes WriteToMemory(ArchiveWriter& writer, const std::vector<StoredFile>& files)
{
    std::vector<PlannedEntry> planned;
    for (const StoredFile& file : files) planned.push_back({file.name, file.data.size()});
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    writer.Begin(out, planned, ArchiveWriter::Limits::Unchecked);
    for (const StoredFile& file : files) writer.Add(file.data);
    writer.Finish();
    const std::string bytes = out.str();
    return Bytes(bytes.begin(), bytes.end());
}

std::uint32_t ByteSum(const Bytes& bytes) { return std::accumulate(bytes.begin(), bytes.end(), 0u); }

}  // namespace quillmere
