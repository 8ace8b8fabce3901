/*
 * Builds a PBGZ archive front to back, then goes back to fill in its header. Start drops the
 * records of an earlier run and holds the header's place with zeros, so the entries follow it.
 * Encode turns a file into its stored stream, and Keep notes in records_ where that stream landed
 * and how long it is once decoded. End appends the packed index made from those records and writes
 * the real header over the zeros, because the index offset and length are settled only by then.
 */
#include "formats/pbgz/PbgzWriter.h"

#include "codec/ByteCursor.h"
#include "codec/EncoderStreams.h"
#include "codec/InterleavedXor.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"
#include "formats/pbgz/KaguyaArchive_Base.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quillmere {

// The extension runs from the last dot and is compared in lower case, so "A.TXT" gives 'T'. A name
// without a dot or with an unlisted extension gives '-'.
char PbgzTypeFor(const std::string& name)
{
    static const std::pair<const char*, char> kTypes[] = {{".msg", 'M'}, {".txt", 'T'}, {".anm", 'A'},
                                                          {".jpg", 'J'}, {".ecl", 'E'}, {".wav", 'W'}};
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return '-';
    std::string extension = name.substr(dot);
    // tolower is undefined for negative values, which bytes from 0x80 up would be where char is
    // signed, hence the cast.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [ext, type] : kTypes)
        if (extension == ext) return type;
    return '-';
}

Bytes EncodePbgzHeader(std::uint32_t count, std::uint32_t indexOffset, std::uint32_t indexLength)
{
    Bytes block;
    // The sums wrap modulo 2^32, so subtracting the same addend gives back any value.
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
        index.push_back(0);
        AppendU32(index, r.dataOffset);
        AppendU32(index, r.entrySize);
        AppendU32(index, 0);
    }
    return index;
}

Bytes PackPbgzIndex(const Bytes& decoded)
{
    return InterleavedXorEncrypt(LzssEncode(decoded), KaguyaArchive_Base::kIndexKeys);
}

// Throws when the chosen table has no row for the type, which a caller's own type byte can cause.
// The size passed on grows by 4 for the bytes put before the file.
bool EncodePbgzEntry(std::istream& data, std::uint64_t size, char type, PbgzKeys table, std::ostream& out)
{
    const auto& rows = KaguyaArchive_Base::KeyTable(static_cast<std::size_t>(table));
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.type == static_cast<std::uint8_t>(type); });
    if (row == rows.end()) throw std::invalid_argument("no key set for this type byte");
    ScramblingSource scrambled(data, static_cast<std::uint32_t>(size), row->keys);
    std::istream file(&scrambled);
    // The type byte stays unscrambled inside the compressed stream, so a reader can expand the
    // entry, read the type and then pick the keys for the rest.
    PrefixedSource entry({'e', 'd', 'z', type}, file);
    std::istream in(&entry);
    return LzssEncode(in, size + 4, out);
}

Bytes EncodePbgzEntry(const Bytes& data, char type, PbgzKeys table)
{
    MemoryInputStream in(data);
    VectorOutputStream out;
    EncodePbgzEntry(in, data.size(), type, table, out);
    return std::move(out.bytes());
}

void PbgzWriter::Start(const std::vector<PlannedEntry>&)
{
    records_.clear();
    Put(Bytes(kPbgzHeaderSize, 0));
}

bool PbgzWriter::Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const
{
    // A types string shorter than the entry list is allowed: with "MT", entries 0 and 1 take 'M'
    // and 'T', and entry 2 falls back to its extension.
    const char type = index < types_.size() ? types_[index] : PbgzTypeFor(entry.name);
    return EncodePbgzEntry(data, entry.size, type, table_, stored);
}

void PbgzWriter::Keep(const PlannedEntry& entry, const WrittenEntry& written)
{
    // The sum fits 32 bits for sizes up to 0xFFFFFFFB, the figure the constructor puts in its
    // limits.
    records_.push_back({entry.name, written.offset, static_cast<std::uint32_t>(entry.size + 4)});
}

void PbgzWriter::End()
{
    // Taken before the index is put, as this is the position the header must point to.
    const std::uint32_t indexOffset = Offset("the index");
    Bytes index = EncodePbgzIndexRecords(records_);
    index.resize(index.size() + kPbgzIndexEnd, 0);
    Put(PackPbgzIndex(index));
    // The length given is that of the decoded index with its closing zeros, not of the packed
    // bytes. One record named "a.txt" makes 5 + 1 + 12 = 18 bytes, so 22 is written.
    PutAt(0, EncodePbgzHeader(static_cast<std::uint32_t>(records_.size()), indexOffset,
                              static_cast<std::uint32_t>(index.size())));
}

Bytes WritePbgz(const std::vector<StoredFile>& files, PbgzKeys table, const std::string& types)
{
    PbgzWriter writer(table, types);
    return WriteToMemory(writer, files);
}

}  // namespace quillmere
