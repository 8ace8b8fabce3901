/*
 * Reads archives whose header is encrypted, whose index is scrambled and compressed, and whose
 * entries are LZSS streams holding "edz", a type byte and scrambled data. The type byte picks a
 * key row, but two key tables exist, so Open ends by letting DecideKeyTable test a few entries
 * with ContentVote. ChooseKeyTable replaces that verdict with the caller's choice, and Extract
 * uses whichever table is selected. They share file_, so each read of an entry clears its state
 * and seeks first.
 */
#include "formats/KaguyaArchive_Base.h"

#include "codec/ByteCursor.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"
#include "formats/ContentChecks.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace quillmere {

const KeySet KaguyaArchive_Base::kHeaderKeys{0x1B, 0x37, 12, 0x400};
const KeySet KaguyaArchive_Base::kIndexKeys{0x3E, 0x9B, 0x80, 0x400};

const KaguyaArchive_Base::TypeKeyTable KaguyaArchive_Base::kEiyashouTable = {{
    {'M', {0x1B, 0x37, 0x40, 0x2000}},
    {'T', {0x51, 0xE9, 0x40, 0x3000}},
    {'A', {0xC1, 0x51, 0x1400, 0x2000}},
    {'J', {0x03, 0x19, 0x1400, 0x7800}},
    {'E', {0xAB, 0xCD, 0x200, 0x1000}},
    {'W', {0x12, 0x34, 0x400, 0x2800}},
    {'-', {0x35, 0x97, 0x80, 0x2800}},
    {'*', {0x99, 0x37, 0x400, 0x1000}},
}};

// Only the rows M, A, J and W differ from the table above, and only in their last two numbers;
// entries of the other four types come out the same with either table.
const KaguyaArchive_Base::TypeKeyTable KaguyaArchive_Base::kAlternativeTable = {{
    {'M', {0x1B, 0x37, 0x40, 0x2800}},
    {'T', {0x51, 0xE9, 0x40, 0x3000}},
    {'A', {0xC1, 0x51, 0x400, 0x400}},
    {'J', {0x03, 0x19, 0x400, 0x400}},
    {'E', {0xAB, 0xCD, 0x200, 0x1000}},
    {'W', {0x12, 0x34, 0x400, 0x400}},
    {'-', {0x35, 0x97, 0x80, 0x2800}},
    {'*', {0x99, 0x37, 0x400, 0x1000}},
}};

namespace {

constexpr std::uint32_t kSignature = 0x5A474250;  // "PBGZ"
constexpr std::int32_t kHeaderBlockSize = 12;
// The smallest index record: an empty name's zero byte and three 32-bit fields.
constexpr std::size_t kMinRecordSize = 1 + 3 * 4;
constexpr std::size_t kEntryHeaderSize = 4;  // "edz" and the type byte

// Content checks decode whole entries: only small ones, and only a few.
constexpr std::uint32_t kLargestChecked = 4u << 20;
constexpr std::uint64_t kCheckBudget = 16u << 20;
constexpr unsigned kVotesWanted = 3;

// A cheap first filter by name, for the kinds of content ContentVote can judge. The type byte
// inside the entry still decides how it is tested.
bool HasCheckableExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = name.substr(dot + 1);
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes of
    // non-ASCII names can be.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "jpg" || extension == "jpeg" || extension == "wav";
}

// Null for a type the table does not have; both callers treat that as an entry they cannot
// descramble.
const KaguyaArchive_Base::TypeKey* FindRow(const KaguyaArchive_Base::TypeKeyTable& table, std::uint8_t type)
{
    for (const auto& row : table)
        if (row.type == type) return &row;
    return nullptr;
}

}  // namespace

bool KaguyaArchive_Base::Open(const char* path, EntryList& entries)
{
    std::uint64_t length = 0;
    if (!OpenArchiveStream(file_, path, length)) return false;

    std::uint8_t signature[4];
    if (!file_.read(reinterpret_cast<char*>(signature), 4) || LoadU32(signature) != kSignature) return false;
    VectorOutputStream header;
    if (!InterleavedXorDecrypt(file_, header, kHeaderBlockSize, kHeaderKeys)) return false;
    const std::uint8_t* h = header.bytes().data();
    // Stored values below the addends wrap modulo 2^32 instead of going negative, and the range
    // checks that follow judge the wrapped numbers.
    const std::uint32_t count = LoadU32(h) - kCountAddend;
    const std::uint32_t indexOffset = LoadU32(h + 4) - kIndexOffsetAddend;
    if (indexOffset >= length) return false;

    file_.seekg(indexOffset);
    // The index has no stored length: it runs from its offset to the end of the file.
    const auto indexSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(length) - indexOffset);
    std::vector<std::uint8_t> decoded;
    if (!ReadScrambledLzss(file_, indexSize, kIndexKeys, decoded)) return false;

    ByteCursor index(decoded);
    // A count the index cannot hold would fail on its first missing record anyway.
    if (count > index.remaining() / kMinRecordSize) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        EntryRecord record;
        std::uint32_t entrySize = 0;  // the decoded entry, its 4-byte header included
        if (!index.ReadCString(record.name) || !index.ReadU32(record.dataOffset) || !index.ReadU32(entrySize))
            return false;
        if (record.dataOffset >= length) return false;
        if (!index.Skip(4)) return false;
        // An entry size of 3 wraps to 0xFFFFFFFF. Open still lists such an entry; the size limit
        // keeps it out of the content checks and Extract refuses it.
        record.originalSize = entrySize - kEntryHeaderSize;
        entries.push_back(std::move(record));
    }

    ComputeStoredSizes(entries, indexOffset);
    // Needs the finished list, and moves file_ about. Finding no answer is not an error, so Open
    // succeeds either way.
    DecideKeyTable(entries);
    return true;
}

void KaguyaArchive_Base::ChooseKeyTable(bool alternative, KeyReport::Basis basis)
{
    // Must be taken before keys_ is reset below. It is reported only if the contents pointed to
    // the other table.
    const std::string contentSays = KeyTableDecided() ? keys_.table : std::string();
    SelectKeyTable(alternative);
    keys_ = {};
    keys_.table = alternative ? kAlternativeName : kEiyashouName;
    keys_.basis = basis;
    if (contentSays != keys_.table) keys_.contentSays = contentSays;
}

// Tries both tables on one entry and answers -1 for kEiyashouTable, 1 for kAlternativeTable, or 0
// when the entry proves nothing.
int KaguyaArchive_Base::ContentVote(const EntryRecord& entry)
{
    file_.clear();
    file_.seekg(entry.dataOffset);
    VectorOutputStream decoded;
    LzssDecode(file_, decoded, kEntryHeaderSize + std::uint64_t{entry.originalSize});
    const std::vector<std::uint8_t>& bytes = decoded.bytes();
    // The size test comes first and guarantees at least four bytes, so reading bytes[0] to
    // bytes[3] is within bounds.
    if (bytes.size() != kEntryHeaderSize + entry.originalSize || bytes[0] != 'e' || bytes[1] != 'd' || bytes[2] != 'z')
        return 0;
    const TypeKey* eiyashou = FindRow(kEiyashouTable, bytes[3]);
    const TypeKey* alternative = FindRow(kAlternativeTable, bytes[3]);
    // Fits a signed 32-bit number because DecideKeyTable passes only entries of at most 4 MiB.
    const auto size = static_cast<std::int32_t>(entry.originalSize);
    if (!eiyashou || !alternative || SameDescrambling(size, eiyashou->keys, alternative->keys)) return 0;

    auto descramble = [&](const KeySet& keys) {
        MemoryInputStream scrambled(bytes.data() + kEntryHeaderSize, entry.originalSize);
        VectorOutputStream out;
        InterleavedXorDecrypt(scrambled, out, size, keys);
        return std::move(out.bytes());
    };
    const std::vector<std::uint8_t> a = descramble(eiyashou->keys), b = descramble(alternative->keys);
    // The decryption's own result is ignored above; a short output shows up here and the entry
    // abstains.
    if (a.size() != entry.originalSize || b.size() != entry.originalSize) return 0;

    switch (bytes[3]) {
    case 'J': {
        // Both or neither looking like a JPEG is no evidence; only a difference counts.
        const bool jpegA = StartsLikeJpeg(a), jpegB = StartsLikeJpeg(b);
        return jpegA == jpegB ? 0 : jpegA ? -1 : 1;
    }
    case 'W': {
        // Only the stretch the two tables treat differently can tell them apart.
        const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin());
        // from is the first differing byte and to is one past the last. If the outputs differ only
        // within bytes 1024 to 10239, the range is 1024 to 10240; if they are identical it is
        // empty.
        const std::size_t from = static_cast<std::size_t>(mismatch.first - a.begin());
        std::size_t to = a.size();
        while (to > from && a[to - 1] == b[to - 1]) --to;
        const SampleLook lookA = WaveSamplesLook(a, from, to), lookB = WaveSamplesLook(b, from, to);
        // A vote needs opposite verdicts, sound on one side and noise on the other. Any other
        // pairing abstains.
        if (lookA == SampleLook::Sound && lookB == SampleLook::Noise) return -1;
        if (lookA == SampleLook::Noise && lookB == SampleLook::Sound) return 1;
        return 0;
    }
    default:
        return 0;
    }
}

void KaguyaArchive_Base::DecideKeyTable(const EntryList& entries)
{
    std::vector<const EntryRecord*> candidates;
    for (const EntryRecord& entry : entries)
        if (entry.originalSize <= kLargestChecked && HasCheckableExtension(entry.name)) candidates.push_back(&entry);
    // Smallest first, so that votes cost as little decoding as possible. The stable sort keeps
    // archive order among equal sizes, which makes the choice repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const EntryRecord* a, const EntryRecord* b) { return a->originalSize < b->originalSize; });

    unsigned forEiyashou = 0, forAlternative = 0;
    std::uint64_t spent = 0;
    for (const EntryRecord* entry : candidates) {
        // Only real votes count towards the three; entries that abstain still use up the budget.
        if (forEiyashou + forAlternative >= kVotesWanted) break;
        spent += entry->originalSize;
        // Later candidates are at least as large, so stopping loses nothing. Four entries of 4 MiB
        // reach the 16 MiB exactly and are checked; a fifth is not.
        if (spent > kCheckBudget) break;
        const int vote = ContentVote(*entry);
        forEiyashou += vote < 0;
        forAlternative += vote > 0;
    }

    keys_ = {};
    keys_.table = kEiyashouName;
    // Files that disagree decide nothing: the question is asked as if none had spoken.
    if ((forEiyashou == 0) == (forAlternative == 0)) {
        keys_.basis = KeyReport::Basis::Undecided;
        return;
    }
    SelectKeyTable(forAlternative > 0);
    keys_.table = forAlternative > 0 ? kAlternativeName : kEiyashouName;
    keys_.basis = KeyReport::Basis::Verified;
    keys_.entries = forEiyashou + forAlternative;
}

bool KaguyaArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    if (!ReportStart(progress, user, entry.Name())) return false;
    file_.clear();
    file_.seekg(entry.dataOffset);
    // Bytes past the entry header and the original size are never used.
    VectorOutputStream decoded;
    LzssDecode(file_, decoded, kEntryHeaderSize + std::uint64_t{entry.originalSize});
    // Only bad() counts as a read error. Running into the end of the file is not one by itself;
    // whatever was decoded goes on to the checks below.
    if (file_.bad()) return ReportFailure(progress, user, text::kReadErrorPbgz);

    const std::vector<std::uint8_t>& bytes = decoded.bytes();
    // Stays null for an entry that is too short, lacks "edz" or has an unlisted type, and all
    // three are reported as corrupted.
    const TypeKey* row = nullptr;
    if (bytes.size() >= kEntryHeaderSize && bytes[0] == 'e' && bytes[1] == 'd' && bytes[2] == 'z')
        row = FindRow(*table_, bytes[3]);
    if (!row) return ReportFailure(progress, user, text::kCorrupted);

    // An entry size below 4 wraps the original size past what any decoded entry
    // can hold: that is a failure, with nothing written.
    if (entry.originalSize > static_cast<std::uint32_t>(INT32_MAX)) return ReportFailure(progress, user, text::kDecryptionFailed);
    MemoryInputStream scrambled(bytes.data() + kEntryHeaderSize, bytes.size() - kEntryHeaderSize);
    // Decrypts straight into out, with the size the index gives rather than the number of bytes
    // decoded.
    if (!InterleavedXorDecrypt(scrambled, out, static_cast<std::int32_t>(entry.originalSize), row->keys))
        return ReportFailure(progress, user, text::kDecryptionFailed);
    return ReportFinished(progress, user);
}

}  // namespace quillmere
