/*
 * Reads archives that begin directly with a table of records and works out which data key they
 * use. Bid judges a file by its first record alone, while ReadIndex walks the table, checks each
 * record and stops at the zero signature. It then sets the data range and lets ChooseDataKey try
 * the known keys on run-length entries. The outcome lives in dataKey_ and keys_, which UseDataKey
 * can replace later, and Extract unmasks with whatever dataKey_ holds at the time of the call.
 */
#include "formats/record32/MimaArchive_Base.h"

#include "codec/ByteCursor.h"

#include <cstring>

namespace quillmere {

// The order must match KeyIndex, since both the enumerators and the verdict's table number index
// this array.
const std::array<MimaArchive_Base::NamedDataKey, MimaArchive_Base::kKeyCount> MimaArchive_Base::kDataKeys = {{
    {"th02 data key 0x12", 0x12},
    {"th01 data key 0x76", 0x76},
}};

namespace {

constexpr std::size_t kRecordSize = 32;
constexpr std::uint32_t kMaxRecords = 65535;

// Names are stored complemented up to the first stored zero byte, which stays
// a terminator together with everything after it.
void DecodeName(const std::uint8_t* field, char* name)
{
    // A stored 0x9E becomes 'a' (0x61). A stored 0xFF becomes a zero byte and so ends the name
    // too, though the loop goes on. A field without a stored zero gets no terminator here.
    unsigned i = 0;
    for (; i < kShortNameField && field[i] != 0; ++i) name[i] = static_cast<char>(~field[i]);
    for (; i < kShortNameField; ++i) name[i] = '\0';
}

// Keeps the order of kDataKeys, so a position in this list is also a key index.
std::vector<std::string> KeyNames()
{
    std::vector<std::string> names;
    for (const MimaArchive_Base::NamedDataKey& key : MimaArchive_Base::kDataKeys) names.push_back(key.name);
    return names;
}

}  // namespace

// No header: the first record must be a sound one.
bool MimaArchive_Base::Bid(const FileHead& head)
{
    if (head.size < kRecordSize) return false;
    const std::uint8_t* r = head.bytes;
    const std::uint16_t signature = LoadU16(r);
    if (signature != kSignatureRunLength && signature != kSignatureStored) return false;
    char name[sizeof(EntryRecord::name)];
    DecodeName(r + 3, name);
    const std::uint32_t storedSize = LoadU32(r + 16);
    const std::uint32_t dataOffset = LoadU32(r + 24);
    // The offset is tested first so that the subtraction cannot wrap. With a length of 100 and an
    // offset of 40, a stored size of 60 passes and 61 fails.
    return dataOffset < head.length && head.length - dataOffset >= storedSize && IsShortName(name);
}

bool MimaArchive_Base::ReadIndex(EntryList& entries)
{
    std::istream& file = input_.stream();
    const std::uint64_t length = input_.length();
    // This end holds when no zero signature turns up within the largest table, 32 * 65535 =
    // 2097120 bytes.
    std::uint64_t tableEnd = std::uint64_t{kRecordSize} * kMaxRecords;
    for (std::uint32_t i = 0; i < kMaxRecords; ++i) {
        std::uint8_t r[kRecordSize];
        if (!file.read(reinterpret_cast<char*>(r), kRecordSize)) return Reject(Rejection::TableCut);
        const std::uint16_t signature = LoadU16(r);
        if (signature == 0) {
            // The closing record belongs to the table: after three entries i is 3, so the table
            // ends at 128.
            tableEnd = std::uint64_t{kRecordSize} * (i + 1);
            break;
        }

        EntryRecord record;
        record.spare = r[2];
        DecodeName(r + 3, record.name);
        record.storedSize = LoadU32(r + 16);
        record.originalSize = LoadU32(r + 20);
        record.dataOffset = LoadU32(r + 24);

        if (signature != kSignatureRunLength && signature != kSignatureStored) return Reject(Rejection::RecordSignature);
        if (record.dataOffset >= length) return Reject(Rejection::DataOffset);
        if (length - record.dataOffset < record.storedSize) return Reject(Rejection::DataSize);
        if (!IsShortName(record.name)) return Reject(Rejection::Name);
        entries.push_back(record);
    }
    // Must be set before ChooseDataKey, whose trial decoding is given this range.
    data_ = {tableEnd, length};
    RefuseOverlaps(entries);
    ChooseDataKey(entries);
    return true;
}

void MimaArchive_Base::UseDataKey(KeyIndex key)
{
    // Worked out while keys_ still holds the earlier report, which the lines below wipe.
    const std::string contentSays = ContentAgainst(keys_, key, KeyNames());
    dataKey_ = kDataKeys[key].key;
    keys_ = {};
    keys_.table = kDataKeys[key].name;
    keys_.basis = KeyReport::Basis::Chosen;
    keys_.contentSays = contentSays;
}

// Each candidate carries its position in records and the size it should decode to. The callback
// decodes that entry under one key into a digest, and the verdict's table number picks the key.
// The pointers refer into entries, which must not change while this runs.
void MimaArchive_Base::ChooseDataKey(const EntryList& entries)
{
    // Run-length entries; a masked copy of equal size comes out at its size whatever the key.
    std::vector<const EntryRecord*> records;
    std::vector<KeyCandidate> candidates;
    for (const EntryRecord& entry : entries) {
        // Besides the equal sizes, an entry with an original size of 0 is left out, as it has no
        // output to compare.
        if (entry.storedSize == entry.originalSize || entry.originalSize == 0) continue;
        candidates.push_back({records.size(), entry.originalSize});
        records.push_back(&entry);
    }
    const KeyVerdict verdict = VerifyKeyTables(
        kKeyCount, std::move(candidates), [](std::size_t, std::size_t a, std::size_t b) { return a == b; },
        [&](std::size_t entry, std::size_t key, Sha256Digest* digest) {
            const EntryRecord& r = *records[entry];
            return DecodeToDigest(digest, [&](std::ostream& out) {
                return DecodeMaskedEntry(input_.stream(), {r.name, r.dataOffset, r.storedSize, r.originalSize, kDataKeys[key].key},
                                         data_, out);
            });
        });
    // Keys count as the same here when their bytes are equal, whatever their names.
    keys_ = ReportVerdict(verdict, KeyNames(), [](std::size_t a, std::size_t b) { return kDataKeys[a].key == kDataKeys[b].key; });
    dataKey_ = kDataKeys[verdict.table].key;
}

bool MimaArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    return ExtractMaskedEntry(input_.stream(),
                              {entry.name, entry.dataOffset, entry.storedSize, entry.originalSize, dataKey_}, data_,
                              out, progress, user);
}

}  // namespace quillmere
