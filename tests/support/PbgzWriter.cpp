/*
 * Builds an archive in which header, entries and index are all scrambled, with key sets from
 * KaguyaArchive_Base. WritePbgz picks a type byte for each file, and that byte selects the keys
 * for the entry. Entries are scrambled and then compressed, while the index is compressed and then
 * scrambled, so a reader has to undo the steps in a different order for each. The header comes
 * before the body but is encoded after it, once the index offset and length are known.
 */
#include "tests/support/PbgzWriter.h"

#include "codec/ByteCursor.h"
#include "codec/InterleavedXor.h"
#include "codec/Lzss.h"
#include "formats/KaguyaArchive_Base.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quillmere::testing {

// Only the text from the last dot counts, in any letter case: "A.TXT" gives 'T' and "a.txt.wav"
// gives 'W'.
char PbgzTypeFor(const std::string& name)
{
    static const std::pair<const char*, char> kTypes[] = {{".msg", 'M'}, {".txt", 'T'}, {".anm", 'A'},
                                                          {".jpg", 'J'}, {".ecl", 'E'}, {".wav", 'W'}};
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return '-';
    std::string extension = name.substr(dot);
    // The inner cast is needed because tolower is undefined for negative values other than EOF,
    // and a char may be negative.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [ext, type] : kTypes)
        if (extension == ext) return type;
    return '-';
}

std::vector<std::uint8_t> EncodePbgzHeader(std::uint32_t count, std::uint32_t indexOffset, std::uint32_t indexLength)
{
    // The addends go on before scrambling, so a reader must unscramble the block first and then
    // subtract them. The signature stays readable in front of it.
    std::vector<std::uint8_t> block;
    AppendU32(block, count + KaguyaArchive_Base::kCountAddend);
    AppendU32(block, indexOffset + KaguyaArchive_Base::kIndexOffsetAddend);
    AppendU32(block, indexLength + KaguyaArchive_Base::kIndexLengthAddend);
    std::vector<std::uint8_t> header = {'P', 'B', 'G', 'Z'};
    const auto scrambled = InterleavedXorEncrypt(block, KaguyaArchive_Base::kHeaderKeys);
    header.insert(header.end(), scrambled.begin(), scrambled.end());
    return header;
}

std::vector<std::uint8_t> EncodePbgzIndexRecords(const std::vector<PbgzRecord>& records)
{
    std::vector<std::uint8_t> index;
    for (const auto& r : records) {
        index.insert(index.end(), r.name.begin(), r.name.end());
        index.push_back(0);
        AppendU32(index, r.dataOffset);
        AppendU32(index, r.entrySize);
        AppendU32(index, 0);
    }
    return index;
}

std::vector<std::uint8_t> PackPbgzIndex(const std::vector<std::uint8_t>& decoded)
{
    return InterleavedXorEncrypt(LzssEncode(decoded), KaguyaArchive_Base::kIndexKeys);
}

// The four leading bytes are compressed but not scrambled, because a reader needs the type byte to
// find the keys for the rest. A type with no row in the chosen table throws.
std::vector<std::uint8_t> EncodePbgzEntry(const std::vector<std::uint8_t>& data, char type, PbgzKeys table)
{
    const auto& rows = table == PbgzKeys::Eiyashou ? KaguyaArchive_Base::kEiyashouTable : KaguyaArchive_Base::kAlternativeTable;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.type == static_cast<std::uint8_t>(type); });
    if (row == rows.end()) throw std::invalid_argument("no key set for this type byte");
    std::vector<std::uint8_t> entry = {'e', 'd', 'z', static_cast<std::uint8_t>(type)};
    const auto scrambled = InterleavedXorEncrypt(data, row->keys);
    entry.insert(entry.end(), scrambled.begin(), scrambled.end());
    return LzssEncode(entry);
}

std::vector<std::uint8_t> WritePbgz(const std::vector<StoredFile>& files, PbgzKeys table, const std::string& types)
{
    std::vector<std::uint8_t> body;
    std::vector<PbgzRecord> records;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        // When types is shorter than the file list, the remaining files fall back to their
        // extension: "M" with three files sets the first alone.
        const char type = i < types.size() ? types[i] : PbgzTypeFor(file.name);
        // The recorded size is that of the decoded entry, with its four leading bytes: a 10-byte
        // file gives 14, an empty one 4.
        records.push_back({file.name, kPbgzHeaderSize + static_cast<std::uint32_t>(body.size()),
                           static_cast<std::uint32_t>(file.data.size() + 4)});
        const auto stream = EncodePbgzEntry(file.data, type, table);
        body.insert(body.end(), stream.begin(), stream.end());
    }
    const auto index = EncodePbgzIndexRecords(records);
    // The length in the header is that of the decoded index, before PackPbgzIndex changes its
    // size.
    auto archive = EncodePbgzHeader(static_cast<std::uint32_t>(files.size()),
                                    kPbgzHeaderSize + static_cast<std::uint32_t>(body.size()),
                                    static_cast<std::uint32_t>(index.size()));
    archive.insert(archive.end(), body.begin(), body.end());
    const auto packed = PackPbgzIndex(index);
    archive.insert(archive.end(), packed.begin(), packed.end());
    return archive;
}

}  // namespace quillmere::testing
