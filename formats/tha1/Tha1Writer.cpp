/*
 * Builds an archive that KanakoArchive_Base can read back. Start reserves the header's space,
 * Encode turns each file into its stored bytes, Keep records where they went, and End writes the
 * index from those records before filling in the header. That order matters because the header
 * holds the index's sizes, known only once it is packed.
 */
#include "formats/tha1/Tha1Writer.h"

#include "codec/ByteCursor.h"
#include "codec/DiscardStream.h"
#include "codec/InterleavedXor.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"

namespace quillmere {

Bytes EncodeTha1Name(const std::string& name)
{
    Bytes groups(name.begin(), name.end());
    // The length rounds up past the name, so the last byte is zero, where ReadNameGroups stops: 3
    // bytes take 4, but 4 bytes take 8.
    groups.resize((name.size() / 4 + 1) * 4, 0);
    return groups;
}

Bytes EncodeTha1Header(std::uint32_t indexLength, std::uint32_t indexStoredSize, std::uint32_t count)
{
    Bytes header = {'T', 'H', 'A', '1'};
    // Unsigned sums may wrap past 32 bits; the reader's subtraction of the same addend undoes
    // that.
    AppendU32(header, indexLength + KanakoArchive_Base::kIndexLengthAddend);
    AppendU32(header, indexStoredSize + KanakoArchive_Base::kIndexStoredSizeAddend);
    AppendU32(header, count + KanakoArchive_Base::kCountAddend);
    return InterleavedXorEncrypt(header, KanakoArchive_Base::kHeaderKeys);
}

Bytes EncodeTha1IndexRecords(const std::vector<Tha1Record>& records)
{
    Bytes index;
    for (const auto& r : records) {
        const auto name = EncodeTha1Name(r.name);
        index.insert(index.end(), name.begin(), name.end());
        AppendU32(index, r.dataOffset);
        AppendU32(index, r.originalSize);
        // The reader skips these four bytes, but without them the next record would start too
        // early.
        AppendU32(index, 0);
    }
    return index;
}

Bytes PackTha1Index(const Bytes& decoded)
{
    const auto packed = LzssEncode(decoded);
    KeySet keys = KanakoArchive_Base::kIndexKeys;
    // The reader sets this limit from the header's stored size, so both sides must use the packed
    // length, not the decoded one.
    keys.limit = static_cast<std::int32_t>(packed.size());
    return InterleavedXorEncrypt(packed, keys);
}

const KeySet& Tha1EntryKeys(const std::string& name, Tha1Table table)
{
    return KanakoArchive_Base::kEntryKeyTables[table].rows[KanakoArchive_Base::NameKeyIndex(name)];
}

namespace {

// The compressed run, scrambled, when it comes to fewer than size bytes;
// false when it does not (stored then refused bytes past its limit), when
// data ends early or when stored fails.
bool EncodeCompressed(std::istream& data, std::uint64_t size, const KeySet& keys, StoredSink& stored)
{
    const std::streampos start = data.tellg();
    // Equal sizes tell the reader an entry is not compressed, so a run must save at least one
    // byte: 99 at most for a 100-byte file. The caller keeps out size 0, which would wrap here.
    std::uint64_t most = size - 1;
    // A run past INT32_MAX bytes is left plain, as the reader leaves it: so
    // a run that may come to that is measured before it is written.
    if (most > INT32_MAX) {
        DiscardStream counted;
        if (!LzssEncode(data, size, counted) || counted.written() >= size) return false;
        most = counted.written();
        // Measuring consumed the input, so the real pass needs it rewound.
        data.seekg(start);
    }
    stored.RefusePast(most);
    if (most > INT32_MAX) return LzssEncode(data, size, stored);
    ScramblingOutput scrambling(stored, keys);
    std::ostream scrambled(&scrambling);
    return LzssEncode(data, size, scrambled) && scrambling.Finish();
}

}  // namespace

bool EncodeTha1Entry(const std::string& name, std::istream& data, std::uint64_t size, Tha1Table table, StoredSink& stored)
{
    const KeySet& keys = Tha1EntryKeys(name, table);
    const std::streampos start = data.tellg();
    if (size > 0) {
        if (EncodeCompressed(data, size, keys, stored)) return true;
        // A failed input or sink ends here; a run that was merely too long falls through to be
        // stored uncompressed.
        if (data.fail() || stored.lost()) return false;
        stored.Restart();
        data.seekg(start);
    }
    ScramblingSource scrambling(data, static_cast<std::uint32_t>(size), keys);
    std::istream scrambled(&scrambling);
    return CopyBytes(scrambled, stored, size) == size;
}

Bytes EncodeTha1Entry(const std::string& name, const Bytes& data, Tha1Table table)
{
    MemoryInputStream in(data);
    MemorySink stored;
    EncodeTha1Entry(name, in, data.size(), table, stored);
    return std::move(stored.bytes);
}

void Tha1Writer::Start(const std::vector<PlannedEntry>&)
{
    records_.clear();
    Put(Bytes(kTha1HeaderSize, 0));
}

bool Tha1Writer::Encode(std::size_t, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const
{
    return EncodeTha1Entry(entry.name, data, entry.size, table_, stored);
}

void Tha1Writer::Keep(const PlannedEntry& entry, const WrittenEntry& written)
{
    // No stored size is kept: the reader derives it from the offsets and the index's start.
    records_.push_back({entry.name, written.offset, static_cast<std::uint32_t>(entry.size)});
}

void Tha1Writer::End()
{
    Offset("the index");
    const Bytes index = EncodeTha1IndexRecords(records_);
    const Bytes packed = PackTha1Index(index);
    // Nothing may follow the index, since the reader finds it by counting back from the file's
    // end.
    Put(packed);
    PutAt(0, EncodeTha1Header(static_cast<std::uint32_t>(index.size()), static_cast<std::uint32_t>(packed.size()),
                              static_cast<std::uint32_t>(records_.size())));
}

Bytes WriteTha1(const std::vector<StoredFile>& files, Tha1Table table)
{
    Tha1Writer writer(table);
    return WriteToMemory(writer, files);
}

}  // namespace quillmere
