/*
 * Builds a THA1 archive as a header, the entries' data and then a packed index. Start reserves
 * room for the header, Encode compresses and enciphers one entry, Keep notes where its bytes go
 * before putting them, and End packs the collected records and fills in the header. The records
 * gathered in records_ therefore have to be complete before End runs.
 */
#include "formats/Tha1Writer.h"

#include "codec/ByteCursor.h"
#include "codec/InterleavedXor.h"
#include "codec/Lzss.h"

namespace quillmere {

Bytes EncodeTha1Name(const std::string& name)
{
    Bytes groups(name.begin(), name.end());
    // The padding leaves at least one zero after the name: "abc" takes 4 bytes, but "abcd" takes
    // 8.
    groups.resize((name.size() / 4 + 1) * 4, 0);
    return groups;
}

Bytes EncodeTha1Header(std::uint32_t indexLength, std::uint32_t indexStoredSize, std::uint32_t count)
{
    Bytes header = {'T', 'H', 'A', '1'};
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
        AppendU32(index, 0);
    }
    return index;
}

Bytes PackTha1Index(const Bytes& decoded)
{
    const auto packed = LzssEncode(decoded);
    KeySet keys = KanakoArchive_Base::kIndexKeys;
    // The limit depends on this index's packed length, so it is set on a copy of the shared key
    // set.
    keys.limit = static_cast<std::int32_t>(packed.size());
    return InterleavedXorEncrypt(packed, keys);
}

const KeySet& Tha1EntryKeys(const std::string& name, Tha1Table table)
{
    // The row comes from the name, so an entry must be enciphered under the same name that its
    // index record carries.
    return KanakoArchive_Base::kEntryKeyTables[table].rows[KanakoArchive_Base::NameKeyIndex(name)];
}

Bytes EncodeTha1Entry(const std::string& name, const Bytes& data, Tha1Table table)
{
    auto stored = LzssEncode(data);
    // LZSS output is kept only when strictly shorter, so a stored size equal to the original size
    // means uncompressed data.
    if (stored.size() >= data.size()) stored = data;
    return InterleavedXorEncrypt(stored, Tha1EntryKeys(name, table));
}

void Tha1Writer::Start(const std::vector<PlannedEntry>&)
{
    records_.clear();
    Put(Bytes(kTha1HeaderSize, 0));
}

Bytes Tha1Writer::Encode(const PlannedEntry& entry, const Bytes& data) { return EncodeTha1Entry(entry.name, data, table_); }

void Tha1Writer::Keep(const PlannedEntry& entry, const Bytes& stored)
{
    records_.push_back({entry.name, Offset(entry.name), static_cast<std::uint32_t>(entry.size)});
    Put(stored);
}

void Tha1Writer::End()
{
    Offset("the index");
    const Bytes index = EncodeTha1IndexRecords(records_);
    const Bytes packed = PackTha1Index(index);
    Put(packed);
    // The header goes in last because both index sizes are known only after packing; it replaces
    // the zeros put by Start.
    PutAt(0, EncodeTha1Header(static_cast<std::uint32_t>(index.size()), static_cast<std::uint32_t>(packed.size()),
                              static_cast<std::uint32_t>(records_.size())));
}

Bytes WriteTha1(const std::vector<StoredFile>& files, Tha1Table table)
{
    Tha1Writer writer(table);
    return WriteToMemory(writer, files);
}

}  // namespace quillmere
