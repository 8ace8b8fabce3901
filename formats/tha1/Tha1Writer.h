#pragma once

// THA1: a scrambled 16-byte header, one entry per file scrambled with the
// key set its name picks (LZSS-compressed unless that would not make it
// smaller), then the index, LZSS-compressed and scrambled, at the end.

#include "formats/ArchiveWriter.h"
#include "formats/tha1/KanakoArchive_Base.h"

namespace quillmere {

struct Tha1Record {
    std::string name;
    std::uint32_t dataOffset = 0;
    std::uint32_t originalSize = 0;
};

constexpr std::uint32_t kTha1HeaderSize = 16;

// The name in 4-byte groups, zero-padded; a length that is a multiple of 4 gets a whole group of zeros.
Bytes EncodeTha1Name(const std::string& name);
// The scrambled header: signature, decoded index length, index stored size, count.
Bytes EncodeTha1Header(std::uint32_t indexLength, std::uint32_t indexStoredSize, std::uint32_t count);
// The decoded index: name groups, data offset, original size, four zero bytes per record.
Bytes EncodeTha1IndexRecords(const std::vector<Tha1Record>& records);
// The index as stored: LZSS-compressed, then scrambled over its whole length.
Bytes PackTha1Index(const Bytes& decoded);
using Tha1Table = KanakoArchive_Base::TableIndex;

// The key set of a name's row in one of the entry key tables.
const KeySet& Tha1EntryKeys(const std::string& name, Tha1Table table = KanakoArchive_Base::kTh095);
// One file as stored: LZSS-compressed unless that would not be smaller (then
// stored and original size are equal), scrambled with its name's key set.
// The file's size bytes are read from data (twice when compressing does not
// make it smaller); false when data ends early or stored refuses bytes.
bool EncodeTha1Entry(const std::string& name, std::istream& data, std::uint64_t size, Tha1Table table, StoredSink& stored);
Bytes EncodeTha1Entry(const std::string& name, const Bytes& data, Tha1Table table = KanakoArchive_Base::kTh095);

class Tha1Writer : public ArchiveWriter {
public:
    bool CanReuseStored() const override { return true; }
    explicit Tha1Writer(Tha1Table table) : ArchiveWriter(WriterLimits{}), table_(table) {}

private:
    void Start(const std::vector<PlannedEntry>& entries) override;
    bool Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const override;
    void Keep(const PlannedEntry& entry, const WrittenEntry& written) override;
    void End() override;

    Tha1Table table_;
    std::vector<Tha1Record> records_;
};

Bytes WriteTha1(const std::vector<StoredFile>& files, Tha1Table table = KanakoArchive_Base::kTh095);

}  // namespace quillmere
