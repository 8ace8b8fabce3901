/*
 * Builds a whole THA1 archive in memory, so tests can hand the reader known input. Entries are
 * stored first and their offsets noted on the way; the index is made from those notes, and the
 * header comes last because it holds both sizes of the index. Keys and addends come from
 * KanakoArchive_Base, so a change there changes these archives too.
 */
#include "tests/support/Tha1Writer.h"

#include "codec/ByteCursor.h"
#include "codec/InterleavedXor.h"
#include "codec/Lzss.h"
#include "formats/KanakoArchive_Base.h"

namespace quillmere::testing {

std::vector<std::uint8_t> EncodeTha1Name(const std::string& name)
{
    std::vector<std::uint8_t> groups(name.begin(), name.end());
    // Six characters take 8 bytes and eight take 12, so at least one zero always ends the name.
    groups.resize((name.size() / 4 + 1) * 4, 0);
    return groups;
}

std::vector<std::uint8_t> EncodeTha1Header(std::uint32_t indexLength, std::uint32_t indexStoredSize, std::uint32_t count)
{
    std::vector<std::uint8_t> header = {'T', 'H', 'A', '1'};
    // The addends go on before the scrambling, so reading has to unscramble first and subtract
    // second.
    AppendU32(header, indexLength + KanakoArchive_Base::kIndexLengthAddend);
    AppendU32(header, indexStoredSize + KanakoArchive_Base::kIndexStoredSizeAddend);
    AppendU32(header, count + KanakoArchive_Base::kCountAddend);
    return InterleavedXorEncrypt(header, KanakoArchive_Base::kHeaderKeys);
}

std::vector<std::uint8_t> EncodeTha1IndexRecords(const std::vector<Tha1Record>& records)
{
    std::vector<std::uint8_t> index;
    for (const auto& r : records) {
        const auto name = EncodeTha1Name(r.name);
        index.insert(index.end(), name.begin(), name.end());
        AppendU32(index, r.dataOffset);
        AppendU32(index, r.originalSize);
        AppendU32(index, 0);
    }
    return index;
}

std::vector<std::uint8_t> PackTha1Index(const std::vector<std::uint8_t>& decoded)
{
    const auto packed = LzssEncode(decoded);
    KeySet keys = KanakoArchive_Base::kIndexKeys;
    // The limit depends on this index's packed size, so it is set on a copy and the shared key set
    // stays as it is.
    keys.limit = static_cast<std::int32_t>(packed.size());
    return InterleavedXorEncrypt(packed, keys);
}

const KeySet& Tha1EntryKeys(const std::string& name, Tha1Table table)
{
    return KanakoArchive_Base::kEntryKeyTables[table].rows[KanakoArchive_Base::NameKeyIndex(name)];
}

std::vector<std::uint8_t> EncodeTha1Entry(const std::string& name, const std::vector<std::uint8_t>& data, Tha1Table table)
{
    auto stored = LzssEncode(data);
    // A tie must go to the raw bytes, since equal sizes are what marks an entry as not compressed.
    // Empty data ends up here too and stores nothing.
    if (stored.size() >= data.size()) stored = data;
    return InterleavedXorEncrypt(stored, Tha1EntryKeys(name, table));
}

std::vector<std::uint8_t> WriteTha1(const std::vector<StoredFile>& files, Tha1Table table)
{
    std::vector<std::uint8_t> body;
    std::vector<Tha1Record> records;
    for (const auto& file : files) {
        // Taken before the entry is appended, so body.size() is where it will start: the first
        // file is at 16, the second at 16 plus the first one's stored size.
        records.push_back({file.name, kTha1HeaderSize + static_cast<std::uint32_t>(body.size()),
                           static_cast<std::uint32_t>(file.data.size())});
        const auto stored = EncodeTha1Entry(file.name, file.data, table);
        body.insert(body.end(), stored.begin(), stored.end());
    }
    const auto index = EncodeTha1IndexRecords(records);
    const auto packed = PackTha1Index(index);
    auto archive = EncodeTha1Header(static_cast<std::uint32_t>(index.size()), static_cast<std::uint32_t>(packed.size()),
                                    static_cast<std::uint32_t>(files.size()));
    archive.insert(archive.end(), body.begin(), body.end());
    archive.insert(archive.end(), packed.begin(), packed.end());
    return archive;
}

}  // namespace quillmere::testing
