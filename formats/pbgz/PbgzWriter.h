#pragma once

// PBGZ: the signature and a scrambled header block, one LZSS stream per file
// holding "edz", a type byte and the file scrambled with that type's keys,
// then the index, LZSS-compressed and scrambled.

#include "formats/ArchiveWriter.h"

namespace quillmere {

// Which type key table the entries are scrambled with, numbered as the reader numbers them.
enum class PbgzKeys { Eiyashou, Alternative, Th08Trial };

struct PbgzRecord {
    std::string name;
    std::uint32_t dataOffset = 0;
    std::uint32_t entrySize = 0;  // the decoded entry: "edz", the type byte, the file
};

constexpr std::uint32_t kPbgzHeaderSize = 16;
// Our writer ends the decoded index with four zero bytes, counted in its
// length, as other tools write it; readers stop after the count's records.
constexpr std::size_t kPbgzIndexEnd = 4;

// The type byte for a file name: .msg 'M', .txt 'T', .anm 'A', .jpg 'J', .ecl 'E', .wav 'W', else '-'.
char PbgzTypeFor(const std::string& name);

// The signature and the scrambled header block.
Bytes EncodePbgzHeader(std::uint32_t count, std::uint32_t indexOffset, std::uint32_t indexLength);
// The decoded index: name, zero, data offset, entry size, four zero bytes per record.
Bytes EncodePbgzIndexRecords(const std::vector<PbgzRecord>& records);
// The index as stored: LZSS-compressed, then scrambled.
Bytes PackPbgzIndex(const Bytes& decoded);
// One entry as stored: "edz", the type byte and the scrambled file (size
// bytes read from data), LZSS-compressed into out; false when data ends
// early or out refuses bytes.
bool EncodePbgzEntry(std::istream& data, std::uint64_t size, char type, PbgzKeys table, std::ostream& out);
Bytes EncodePbgzEntry(const Bytes& data, char type, PbgzKeys table);

class PbgzWriter : public ArchiveWriter {
public:
    bool CanReuseStored() const override { return true; }
    // types, when given, holds one type byte per entry instead of the one its
    // extension picks (a repacked archive keeps its entries' types).
    explicit PbgzWriter(PbgzKeys table, std::string types = {})
        : ArchiveWriter(WriterLimits{255, false, 0xFFFFFFFFu - 4, 0xFFFFFFFFu}), table_(table), types_(std::move(types))
    {
    }

private:
    void Start(const std::vector<PlannedEntry>& entries) override;
    bool Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const override;
    void Keep(const PlannedEntry& entry, const WrittenEntry& written) override;
    void End() override;

    PbgzKeys table_;
    std::string types_;
    std::vector<PbgzRecord> records_;
};

Bytes WritePbgz(const std::vector<StoredFile>& files, PbgzKeys table = PbgzKeys::Eiyashou, const std::string& types = {});

}  // namespace quillmere
