/*
 * Builds a PBGZ archive front to back: room for the header, the entries, the index, then the real
 * header over the reserved room. Start, then Encode and Keep for each entry, then End is the order
 * the writer needs, with records_ carrying names, offsets and sizes from Keep to End. The free
 * functions each encode one part and take their keys and addends from KaguyaArchive_Base, so the
 * writer shares them with that class.
 */
#include "formats/PbgzWriter.h"

#include "codec/ByteCursor.h"
#include "codec/InterleavedXor.h"
#include "codec/Lzss.h"
#include "formats/KaguyaArchive_Base.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quillmere {

char PbgzTypeFor(const std::string& name)
{
    // Extensions are listed in lower case because the name's is lowered before comparing: "A.MSG"
    // gives 'M'. Only the part from the last dot counts, so "a.msg.bak" gives '-'.
    static const std::pair<const char*, char> kTypes[] = {{".msg", 'M'}, {".txt", 'T'}, {".anm", 'A'},
                                                          {".jpg", 'J'}, {".ecl", 'E'}, {".wav", 'W'}};
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return '-';
    std::string extension = name.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [ext, type] : kTypes)
        if (extension == ext) return type;
    return '-';
}

Bytes EncodePbgzHeader(std::uint32_t count, std::uint32_t indexOffset, std::uint32_t indexLength)
{
    Bytes block;
    // The additions wrap modulo 2^32, so subtracting the same addend restores any value.
    AppendU32(block, count + KaguyaArchive_Base::kCountAddend);
    AppendU32(block, indexOffset + KaguyaArchive_Base::kIndexOffsetAddend);
    AppendU32(block, indexLength + KaguyaArchive_Base::kIndexLengthAddend);
    Bytes header = {'P', 'B', 'G', 'Z'};
    const auto scrambled = InterleavedXorEncrypt(block, KaguyaArchive_Base::kHeaderKeys);
    header.insert(header.end(), scrambled.begin(), scrambled.end());
    return header;
}

Bytes EncodePbgzIndexRecords(const std::vector<PbgzRecord>& records)
{
    Bytes index;
    for (const auto& r : records) {
        index.insert(index.end(), r.name.begin(), r.name.end());
        // The zero ends the name, as no length is stored. A record takes the name's length plus 13
        // bytes: 18 for "a.msg".
        index.push_back(0);
        AppendU32(index, r.dataOffset);
        AppendU32(index, r.entrySize);
        AppendU32(index, 0);
    }
    return index;
}

Bytes PackPbgzIndex(const Bytes& decoded)
{
    // Compressed first and scrambled second, the reverse of what EncodePbgzEntry does with entry
    // data.
    return InterleavedXorEncrypt(LzssEncode(decoded), KaguyaArchive_Base::kIndexKeys);
}

Bytes EncodePbgzEntry(const Bytes& data, char type, PbgzKeys table)
{
    const auto& rows = table == PbgzKeys::Eiyashou ? KaguyaArchive_Base::kEiyashouTable : KaguyaArchive_Base::kAlternativeTable;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.type == static_cast<std::uint8_t>(type); });
    if (row == rows.end()) throw std::invalid_argument("no key set for this type byte");
    // The four tag bytes stay outside the scrambling, since the type among them is what selects
    // the keys for the rest.
    Bytes entry = {'e', 'd', 'z', static_cast<std::uint8_t>(type)};
    const auto scrambled = InterleavedXorEncrypt(data, row->keys);
    entry.insert(entry.end(), scrambled.begin(), scrambled.end());
    return LzssEncode(entry);
}

void PbgzWriter::Start(const std::vector<PlannedEntry>&)
{
    records_.clear();
    // Zeros hold the header's place, as its count and index position are known only in End.
    Put(Bytes(kPbgzHeaderSize, 0));
}

Bytes PbgzWriter::Encode(const PlannedEntry& entry, const Bytes& data)
{
    // The number of entries kept so far is this entry's position in types_, so Keep must run for
    // one entry before Encode is called for the next. Positions past the end of types_ get their
    // type from the name.
    const std::size_t i = records_.size();
    const char type = i < types_.size() ? types_[i] : PbgzTypeFor(entry.name);
    return EncodePbgzEntry(data, type, table_);
}

void PbgzWriter::Keep(const PlannedEntry& entry, const Bytes& stream)
{
    // Offset is read before Put moves it, so it marks the stream's start. The size counts the tag:
    // 100 bytes of data are recorded as 104.
    records_.push_back({entry.name, Offset(entry.name), static_cast<std::uint32_t>(entry.size + 4)});
    Put(stream);
}

void PbgzWriter::End()
{
    const std::uint32_t indexOffset = Offset("the index");
    Bytes index = EncodePbgzIndexRecords(records_);
    // The zero bytes added here count in the index length given to the header, which is the size
    // before packing.
    index.resize(index.size() + kPbgzIndexEnd, 0);
    Put(PackPbgzIndex(index));
    PutAt(0, EncodePbgzHeader(static_cast<std::uint32_t>(records_.size()), indexOffset,
                              static_cast<std::uint32_t>(index.size())));
}

Bytes WritePbgz(const std::vector<StoredFile>& files, PbgzKeys table, const std::string& types)
{
    PbgzWriter writer(table, types);
    return WriteToMemory(writer, files);
}

}  // namespace quillmere
