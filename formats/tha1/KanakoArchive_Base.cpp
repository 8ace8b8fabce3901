#include "formats/tha1/KanakoArchive_Base.h"

#include "codec/ByteCursor.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"
#include "codec/StreamWrite.h"
#include "formats/IndexParser.h"

#include <algorithm>
#include <cstring>

namespace quillmere {

const KeySet KanakoArchive_Base::kHeaderKeys{0x1B, 0x37, 16, 16};
const KeySet KanakoArchive_Base::kIndexKeys{0x3E, 0x9B, 0x80, 0};

// Columns: key, step, block length, limit. The th13 and th14 tables differ
// only in row 4's limit.
const std::array<KanakoArchive_Base::NamedKeyTable, KanakoArchive_Base::kTableCount> KanakoArchive_Base::kEntryKeyTables = {{
    {"th095 table",
     {{{0x1B, 0x37, 0x40, 0x2800},
       {0x51, 0xE9, 0x40, 0x3000},
       {0xC1, 0x51, 0x80, 0x3200},
       {0x03, 0x19, 0x400, 0x7800},
       {0xAB, 0xCD, 0x200, 0x2800},
       {0x12, 0x34, 0x80, 0x3200},
       {0x35, 0x97, 0x80, 0x2800},
       {0x99, 0x37, 0x400, 0x2000}}}},
    {"th12 table",
     {{{0x1B, 0x73, 0x40, 0x3800},
       {0x51, 0x9E, 0x40, 0x4000},
       {0xC1, 0x15, 0x400, 0x2C00},
       {0x03, 0x91, 0x80, 0x6400},
       {0xAB, 0xDC, 0x80, 0x6E00},
       {0x12, 0x43, 0x200, 0x3C00},
       {0x35, 0x79, 0x400, 0x3C00},
       {0x99, 0x7D, 0x80, 0x2800}}}},
    {"th13 table",
     {{{0x1B, 0x73, 0x100, 0x3800},
       {0x12, 0x43, 0x200, 0x3E00},
       {0x35, 0x79, 0x400, 0x3C00},
       {0x03, 0x91, 0x80, 0x6400},
       {0xAB, 0xDC, 0x80, 0x6E00},
       {0x51, 0x9E, 0x100, 0x4000},
       {0xC1, 0x15, 0x400, 0x2C00},
       {0x99, 0x7D, 0x80, 0x4400}}}},
    {"th14 table",
     {{{0x1B, 0x73, 0x100, 0x3800},
       {0x12, 0x43, 0x200, 0x3E00},
       {0x35, 0x79, 0x400, 0x3C00},
       {0x03, 0x91, 0x80, 0x6400},
       {0xAB, 0xDC, 0x80, 0x7000},
       {0x51, 0x9E, 0x100, 0x4000},
       {0xC1, 0x15, 0x400, 0x2C00},
       {0x99, 0x7D, 0x80, 0x4400}}}},
}};

namespace {

constexpr std::uint32_t kSignature = 0x31414854;  // "THA1"
constexpr std::int32_t kHeaderSize = 16;
// A record is the name's groups and three 32-bit fields; names longer than
// any file system takes make the index malformed.
constexpr std::size_t kMaxRecordSize = (32 << 10) + 16;

// The name is stored in 4-byte groups: each adds its bytes before its first
// zero, and a group whose fourth byte is zero ends the name.
bool ReadNameGroups(ByteCursor& index, std::string& name)
{
    std::uint8_t group[4];
    do {
        if (!index.ReadBytes(group, 4)) return false;
        const auto* end = std::find(group, group + 4, 0);
        name.append(reinterpret_cast<const char*>(group), static_cast<std::size_t>(end - group));
    } while (group[3] != 0);
    return true;
}

std::vector<std::string> TableNames()
{
    std::vector<std::string> names;
    for (const KanakoArchive_Base::NamedKeyTable& table : KanakoArchive_Base::kEntryKeyTables) names.push_back(table.name);
    return names;
}

}  // namespace

unsigned KanakoArchive_Base::NameKeyIndex(const char* name)
{
    unsigned sum = 0;
    for (; *name; ++name) sum += static_cast<std::uint8_t>(*name);
    return sum & 7;
}

// The signature is the first field of the scrambled header.
bool KanakoArchive_Base::Bid(const FileHead& head)
{
    if (head.size < static_cast<std::size_t>(kHeaderSize)) return false;
    std::uint8_t header[kHeaderSize];
    std::memcpy(header, head.bytes, sizeof header);
    DescrambleHead(header, kHeaderSize, kHeaderKeys);
    return LoadU32(header) == kSignature;
}

bool KanakoArchive_Base::ReadIndex(EntryList& entries)
{
    std::istream& file = input_.stream();
    const std::uint64_t length = input_.length();
    VectorOutputStream header;
    if (!InterleavedXorDecrypt(file, header, kHeaderSize, kHeaderKeys)) return Reject(Rejection::HeaderCut);
    const std::uint8_t* h = header.bytes().data();
    if (LoadU32(h) != kSignature) return Reject(Rejection::Signature);
    const std::uint32_t indexLength = LoadU32(h + 4) - kIndexLengthAddend;
    const std::uint32_t indexStoredSize = LoadU32(h + 8) - kIndexStoredSizeAddend;
    const std::uint32_t count = LoadU32(h + 12) - kCountAddend;
    if (indexStoredSize > length) return Reject(Rejection::IndexPastEnd);

    IndexParser index(count, kMaxRecordSize, [&](ByteCursor& record) {
        std::string name;
        StoredEntry entry;
        if (!ReadNameGroups(record, name) || !record.ReadU32(entry.dataOffset) || !record.ReadU32(entry.originalSize) ||
            !record.Skip(4))
            return IndexParser::Step::More;
        entry.name = names_.Add(name);
        entries.push_back(entry);
        return IndexParser::Step::Read;
    }, indexLength);
    const std::uint32_t indexOffset = static_cast<std::uint32_t>(length) - indexStoredSize;
    file.seekg(indexOffset);
    KeySet indexKeys = kIndexKeys;
    indexKeys.limit = static_cast<std::int32_t>(indexStoredSize);
    if (!ReadScrambledLzss(file, static_cast<std::int32_t>(indexStoredSize), indexKeys, index)) return Reject(Rejection::IndexUnread);
    if (index.Malformed()) return Refuse(Rejection::RecordTooLong, kIndexMalformed);
    if (!index.Complete()) return Refuse(Rejection::IndexShort, kIndexShort);

    ComputeStoredSizes(entries, indexOffset);
    data_ = {kHeaderSize, indexOffset};
    if (index.received() != indexLength) Refuse(Rejection::IndexLength, DescribeIndexLength(index.received(), indexLength));
    RefuseOverlaps(entries);
    ChooseKeyTable(entries);
    return true;
}

void KanakoArchive_Base::UseKeyTable(TableIndex table)
{
    const std::string contentSays = ContentAgainst(keys_, table, TableNames());
    table_ = &kEntryKeyTables[table].rows;
    keys_ = {};
    keys_.table = kEntryKeyTables[table].name;
    keys_.basis = KeyReport::Basis::Chosen;
    keys_.contentSays = contentSays;
}

bool KanakoArchive_Base::KeyChoiceMatters(const EntryRecord& entry) const
{
    if (!keys_.Unsettled() || entry.originalSize == 0) return false;
    const unsigned row = NameKeyIndex(NameOf(entry));
    // Decode descrambles the stored bytes, then expands them: the same descrambling, the same bytes.
    const auto size = static_cast<std::int32_t>(std::min<std::uint32_t>(entry.storedSize, INT32_MAX));
    for (std::size_t t = 0; t < kTableCount; ++t)
        if (open_[t] && !SameDescrambling(size, (*table_)[row], kEntryKeyTables[t].rows[row])) return true;
    return false;
}

KanakoArchive_Base::Decoding KanakoArchive_Base::Decode(const EntryRecord& entry, const EntryKeyTable& table,
                                                        std::ostream& out)
{
    if (!data_.Holds(entry.dataOffset, entry.storedSize)) return Decoding::Wrong;
    std::istream& file = input_.stream();
    file.clear();
    file.seekg(entry.dataOffset);
    // Only the stretch the keys descramble is held in memory; the rest streams from the archive.
    // A head that cannot be read leaves the source empty: the copy or the decoding comes out short.
    DescramblingSource stored(file, entry.storedSize, table[NameKeyIndex(NameOf(entry))]);
    std::istream source(&stored);

    if (entry.storedSize == entry.originalSize) {
        return CopyBytes(source, out, entry.storedSize) == entry.storedSize ? Decoding::Sound : Decoding::Wrong;
    }
    const LzssResult result = LzssDecode(source, out, entry.originalSize);
    // A stream cut short reads zero bits that look like an end marker: the end of data tells.
    if (!result.ended || result.produced != entry.originalSize || source.fail()) return Decoding::Wrong;
    const std::uint64_t taken = stored.taken();
    std::uint8_t last = 0;
    if (taken + 1 == entry.storedSize) {
        const int next = stored.sbumpc();
        if (next == std::char_traits<char>::eof()) return Decoding::Wrong;
        last = static_cast<std::uint8_t>(next);
    }
    return LzssFillsStoredBytes(taken, entry.storedSize, last) ? Decoding::Sound : Decoding::Wrong;
}

namespace {

// "th13" of "th13 table".
std::string TableGame(std::size_t table)
{
    const std::string name = KanakoArchive_Base::kEntryKeyTables[table].name;
    return name.substr(0, name.find(' '));
}

}  // namespace

void KanakoArchive_Base::ChooseKeyTable(const EntryList& entries)
{
    // Compressed entries whose stored bytes lie in the data area; empty ones carry no data.
    std::vector<const EntryRecord*> records;
    std::vector<KeyCandidate> candidates;
    for (const EntryRecord& entry : entries) {
        if (entry.storedSize == entry.originalSize || entry.originalSize == 0) continue;
        if (!data_.Holds(entry.dataOffset, entry.storedSize) || entry.storedSize > INT32_MAX) continue;
        candidates.push_back({records.size(), entry.originalSize});
        records.push_back(&entry);
    }
    auto keysOf = [&](std::size_t entry, std::size_t table) -> const KeySet& {
        return kEntryKeyTables[table].rows[NameKeyIndex(NameOf(*records[entry]))];
    };
    const KeyVerdict verdict = VerifyKeyTables(
        kTableCount, std::move(candidates),
        [&](std::size_t entry, std::size_t a, std::size_t b) {
            return SameDescrambling(static_cast<std::int32_t>(records[entry]->storedSize), keysOf(entry, a), keysOf(entry, b));
        },
        [&](std::size_t entry, std::size_t table, Sha256Digest* digest) {
            return DecodeToDigest(digest, [&](std::ostream& out) {
                return Decode(*records[entry], kEntryKeyTables[table].rows, out) == Decoding::Sound;
            });
        });

    keys_ = ReportVerdict(verdict, TableNames(),
                          [](std::size_t a, std::size_t b) { return kEntryKeyTables[a].rows == kEntryKeyTables[b].rows; });
    table_ = &kEntryKeyTables[verdict.table].rows;
    // With no entry decoded every table stays open; otherwise those that decoded them all.
    open_.fill(verdict.confirmations == 0);
    open_[verdict.table] = true;
    for (const std::size_t other : verdict.tied) open_[other] = true;
    if (verdict.basis != KeyReport::Basis::Verified || verdict.tied.empty()) return;

    // Tables no decoded entry told apart may still differ on entries that
    // could not be decoded to check them (stored ones): then nothing decided.
    for (const EntryRecord& entry : entries) {
        if (entry.originalSize == 0 || !data_.Holds(entry.dataOffset, entry.storedSize) || entry.storedSize > INT32_MAX)
            continue;
        const unsigned row = NameKeyIndex(NameOf(entry));
        for (const std::size_t other : verdict.tied) {
            if (SameDescrambling(static_cast<std::int32_t>(entry.storedSize), kEntryKeyTables[verdict.table].rows[row],
                                 kEntryKeyTables[other].rows[row]))
                continue;
            std::string tables = TableGame(verdict.table);
            for (std::size_t i = 0; i < verdict.tied.size(); ++i)
                tables += (i + 1 == verdict.tied.size() ? " and " : ", ") + TableGame(verdict.tied[i]);
            keys_.basis = KeyReport::Basis::Undecided;
            keys_.detail = "the " + tables + " tables differ only on entries that cannot be checked";
            keys_.sameAs.clear();
            return;
        }
    }
}

bool KanakoArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    if (!ReportStart(progress, user, NameOf(entry))) return false;
    // An empty file has no data: writers leave its offset anywhere (at 0, on
    // the header), and decoding what lies there would only produce noise.
    if (entry.originalSize == 0) return ReportFinished(progress, user);
    const Decoding decoding = Decode(entry, *table_, out);
    if (OutputRefused(out)) return false;
    if (decoding != Decoding::Sound) return ReportFailure(progress, user, text::kDecryptionFailed);
    return ReportFinished(progress, user);
}

}  // namespace quillmere
