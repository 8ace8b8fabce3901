/*
 * Writes the entries back to back, then an enciphered table and footer. Start works out each
 * entry's offset and hash ahead of time, Encode uses them to encipher the data, Keep records where
 * the bytes went, and End appends the tail. The vectors filled by Start are indexed by planned
 * position, so entries must be kept in planned order.
 */
#include "formats/cga/CgaWriter.h"

#include "codec/ByteCursor.h"
#include "codec/MinStdXor.h"
#include "codec/StreamWrite.h"
#include "formats/HashedNames.h"
#include "formats/cga/YuumaArchive_Base.h"

#include <algorithm>

namespace quillmere {
namespace {

void AppendU64(Bytes& out, std::uint64_t v)
{
    AppendU32(out, static_cast<std::uint32_t>(v));
    AppendU32(out, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace

Bytes CgaTail(std::uint64_t tableAt, const std::vector<CgaRecord>& records, const CgaFooter& footer)
{
    Bytes table;
    for (const CgaRecord& r : records) {
        AppendU64(table, r.hash);
        AppendU64(table, r.offset);
        AppendU64(table, r.size);
    }
    // The table's length and position select its XOR stream, so it can be enciphered only once it
    // is complete.
    MinStdXor(table.data(), table.size(), table.size(), tableAt);
    Bytes end;
    for (const std::uint32_t field : footer.unknown) AppendU32(end, field);
    AppendU32(end, footer.recordSize);
    // A negative count stands for the real number of records; any other value is written as given.
    AppendU32(end, static_cast<std::uint32_t>(footer.count < 0 ? static_cast<std::int64_t>(records.size()) : footer.count));
    AppendU32(end, footer.footerSize);
    // The footer begins where the table ends, and that position is part of its key. With the
    // default footer size, the eight 32-bit fields fill exactly 32 bytes.
    MinStdXor(end.data(), end.size(), end.size(), tableAt + table.size());
    table.insert(table.end(), end.begin(), end.end());
    return table;
}

std::uint32_t CgaWriter::HashOf(const PlannedEntry& entry)
{
    std::uint32_t hash = 0;
    if (HashedNames::UnknownHash(entry.name, hash)) return hash;
    std::string name = entry.utf8.empty() ? entry.name : entry.utf8;
    std::replace(name.begin(), name.end(), '\\', '/');
    return YuumaArchive_Base::NameHash(name);
}

std::uint32_t CgaWriter::StoredHashOf(const PlannedEntry& entry) const
{
    // A negative index marks an entry without an original. It falls through to the name's hash, as
    // does an index beyond the kept hashes.
    if (entry.original >= 0 && static_cast<std::size_t>(entry.original) < originalHashes_.size())
        return originalHashes_[static_cast<std::size_t>(entry.original)];
    return HashOf(entry);
}

std::string CgaWriter::CheckEntries(const std::vector<PlannedEntry>& entries) const
{
    return SharedHash(entries, [this](const PlannedEntry& entry) { return StoredHashOf(entry); });
}

void CgaWriter::Start(const std::vector<PlannedEntry>& entries)
{
    offsets_.clear();
    hashes_.clear();
    records_.clear();
    // XOR keeps lengths unchanged, so offsets are plain running sums: sizes 10, 20 and 5 give 0,
    // 10 and 30. Encode needs them before anything is written.
    std::uint64_t at = 0;
    for (const PlannedEntry& entry : entries) {
        offsets_.push_back(at);
        hashes_.push_back(StoredHashOf(entry));
        at += entry.size;
    }
}

bool CgaWriter::Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const
{
    if (hashes_[index] == YuumaArchive_Base::kPlainHash) return CopyBytes(data, stored, entry.size) == entry.size;
    std::uint64_t position = 0;
    std::uint8_t block[1 << 12];
    const auto encrypt = [&](const std::uint8_t* bytes, std::size_t n) {
        for (std::size_t done = 0; done < n;) {
            // The incoming bytes are const, so they are enciphered in a copy of at most 4096
            // bytes; 9000 bytes go out as 4096, 4096 and 808.
            const std::size_t piece = std::min(n - done, sizeof block);
            std::copy(bytes + done, bytes + done + piece, block);
            // The position continues the entry's stream from one block to the next; starting again
            // at 0 would garble all blocks after the first.
            MinStdXor(block, piece, entry.size, offsets_[index], position);
            if (!WriteBytes(stored, block, piece)) return false;
            position += piece;
            done += piece;
        }
        return true;
    };
    return ForEachPiece(data, entry.size, encrypt) == entry.size;
}

void CgaWriter::Keep(const PlannedEntry&, const WrittenEntry& written)
{
    // The number of records kept so far is the index of this entry, which holds only while Keep is
    // called once per entry in planned order.
    records_.push_back({hashes_[records_.size()], written.offset, written.size});
}

// The archive's size at this point is where the table starts, which CgaTail needs as part of the
// key.
void CgaWriter::End() { Put(CgaTail(size(), records_, footer_)); }

Bytes WriteCga(const std::vector<StoredFile>& files)
{
    CgaWriter writer;
    return WriteToMemory(writer, files);
}

}  // namespace quillmere
