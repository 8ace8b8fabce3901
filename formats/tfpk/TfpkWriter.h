#pragma once

// TFPK archives of version 0 (th135), signed with th135's published private
// exponent: the tables in RSA blocks of the fixed layout, the names relative
// to their folders in a zlib stream of stored blocks, each entry XORed with
// a 16-byte key made from its hash. A repack of an archive whose tables are
// in the clear writes its tables in the clear, in the original's version:
// version 1 stores no names, only their hashes.

#include "codec/RsaBlock.h"
#include "formats/ArchiveWriter.h"

#include <array>

namespace quillmere {

// The tables of an archive, field by field, as a writer (or a test that
// damages them) lays them out.
struct TfpkTables {
    struct Folder {
        std::uint32_t hash = 0, files = 0;
    };
    struct File {
        std::uint32_t size = 0, offset = 0, hash = 0;
        std::array<std::uint8_t, 16> key{};  // version 0: as stored; version 1: the data key
    };
    int version = 0;
    // Blocks unsigned: each payload from the block's first byte, the rest
    // zero (the first block's bytes 4 to 15 too, which tells a reader so).
    bool inTheClear = false;
    std::vector<Folder> folders;
    Bytes nameList;                   // the names as they inflate (version 0), or anything (version 1)
    std::int64_t folderCount = -1;    // -1: the number of folders
    std::int64_t inflatedSize = -1;   // -1: the size of the name list
    std::int64_t nameBlocks = -1;     // -1: as many as the packed list needs
    std::int64_t fileCount = -1;      // -1: the number of files
    std::vector<File> files;
};

// The header and the table blocks, each padded (version 0: the fixed layout;
// version 1: the payload at the end) and raised to exponent mod modulus; or,
// in the clear, each payload followed by zeros (the keys unused).
Bytes TfpkHead(const TfpkTables& tables, const RsaBlock& modulus, const RsaBlock& exponent);

// A zlib stream of stored blocks holding bytes.
Bytes ZlibStored(const Bytes& bytes);

// The 16-byte key a writer gives an entry of this hash.
std::array<std::uint8_t, 16> TfpkKeyOf(std::uint32_t hash);

class TfpkWriter : public ArchiveWriter {
public:
    // Tables of that version (0: th135's; 1: th145's and th155's) signed
    // with th135's key, or in the clear.
    explicit TfpkWriter(int version = 0, bool inTheClear = false)
        : ArchiveWriter(WriterLimits{255, false, 0xFFFFFFFFu, 0xFFFFFFFu, true}), version_(version), inTheClear_(inTheClear)
    {
    }

    // A repack's original's version and whether its tables are in the clear.
    void KeepLayout(int version, bool inTheClear)
    {
        version_ = version;
        inTheClear_ = inTheClear;
    }

    // What a repack keeps of an original's entry: the hash it stores, and
    // (version 0) the name it stores for it, as stored, if any.
    struct OriginalEntry {
        std::uint32_t hash = 0;
        bool hasStoredName = false;
        std::uint32_t storedFolder = 0;
        std::string storedName;
    };
    // A repack's original's entries, by their index.
    void KeepOriginalEntries(std::vector<OriginalEntry> entries) { originals_ = std::move(entries); }

    // th135's published key pair.
    static const RsaBlock& Th135Modulus();
    static const RsaBlock& Th135PrivateExponent();

private:
    // The original's entry a planned one comes from; null for a new file.
    const OriginalEntry* OriginalOf(const PlannedEntry& entry) const;
    // The hash stored for an entry: an original's entry keeps the original's,
    // whatever name it was shown under; a new one takes its name's.
    std::uint32_t StoredHashOf(const PlannedEntry& entry) const;
    std::string CheckEntries(const std::vector<PlannedEntry>& entries) const override;
    void Start(const std::vector<PlannedEntry>& entries) override;
    bool Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const override;
    void Keep(const PlannedEntry& entry, const WrittenEntry& written) override;
    void End() override {}

    int version_;
    bool inTheClear_;
    std::vector<std::array<std::uint8_t, 16>> keys_;
    std::vector<OriginalEntry> originals_;
};

Bytes WriteTfpk(const std::vector<StoredFile>& files);

}  // namespace quillmere
