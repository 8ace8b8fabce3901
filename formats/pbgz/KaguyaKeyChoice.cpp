// Which type key table a "PBGZ" archive uses. The evidence is weighed in a
// fixed order: the content of its files (JPEG markers, WAVE samples, text),
// then its file name as the games name their archives; what nothing decides
// keeps the first table content left open (the Touhou Eiyashou table when it
// ruled out none) and stays undecided.
//
// The th08 trial's table is th08's with larger limits, and rare: it is
// weighed only when a file looks right under it alone (a file longer than
// th08's limits, which it descrambles further), or when the archive's name
// is the trial's. Otherwise the choice is between th08's and th09's tables,
// as it always was.

#include "formats/pbgz/KaguyaArchive_Base.h"

#include "codec/Lzss.h"
#include "codec/MemoryStream.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>

namespace quillmere {
namespace {

using TableSet = KaguyaArchive_Base::TableSet;

// The tables in the order they are weighed; the first is kept when nothing decides.
struct CandidateTable {
    const KaguyaArchive_Base::TypeKeyTable* rows;
    const char* name;
};
const CandidateTable kTables[] = {
    {&KaguyaArchive_Base::kEiyashouTable, KaguyaArchive_Base::kEiyashouName},
    {&KaguyaArchive_Base::kAlternativeTable, KaguyaArchive_Base::kAlternativeName},
    {&KaguyaArchive_Base::kTrialTable, KaguyaArchive_Base::kTrialName},
};
constexpr std::size_t kTableCount = std::size(kTables);
static_assert(kTableCount == KaguyaArchive_Base::kTableCount, "one name per table");
constexpr TableSet kAllTables = (1u << kTableCount) - 1;
constexpr TableSet Bit(std::size_t table) { return 1u << table; }

// The content checks in the order they are tried, each on the files of its
// extension: only the stretch the tables descramble differently is judged.
// The games' archives give each extension its type byte; where that type's
// rows agree for a file's size, its stream is not even looked at.
struct ContentEvidence {
    const char* extension;
    std::uint8_t type;
    ContentLook (*look)(const std::vector<std::uint8_t>& file, std::size_t from, std::size_t to);
};
const ContentEvidence kContentEvidence[] = {
    {"jpg", 'J', JpegLook}, {"jpeg", 'J', JpegLook}, {"wav", 'W', WaveSamplesLook}, {"txt", 'T', TextLook}, {"msg", 'M', TextLook},
};
constexpr std::size_t kNoEvidence = std::size(kContentEvidence);

// The games' names for their archives, the last evidence: the first rule
// whose prefix starts the file name (case aside; the name ends in ".dat")
// gives the table. A trial's archive may use another table than its game's:
// th09's trial uses th08's, th08's trial one of its own.
struct NameRule {
    const char* prefix;
    std::size_t table;
};
const NameRule kNameRules[] = {{"th08tr", KaguyaArchive_Base::kTrial},
                               {"th09tr", KaguyaArchive_Base::kEiyashou},
                               {"th08", KaguyaArchive_Base::kEiyashou},
                               {"th09", KaguyaArchive_Base::kAlternative}};

// Content checks decode an entry only as far as its groups' descrambling
// reaches, at most a few dozen KiB whatever its size; the budget bounds the
// bytes decoded in all.
constexpr std::uint64_t kCheckBudget = 16u << 20;
constexpr unsigned kVotesWanted = 3;

// Names are matched case aside, in ASCII: code page 932 has no other letters that fold.
std::string LowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::size_t EvidenceFor(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return kNoEvidence;
    const std::string extension = LowerCase(name.substr(dot + 1));
    for (std::size_t check = 0; check < kNoEvidence; ++check)
        if (extension == kContentEvidence[check].extension) return check;
    return kNoEvidence;
}

// Whether the tables descramble a file of this type and size differently.
bool RowsDiffer(std::uint8_t type, std::uint32_t size)
{
    const auto* first = KaguyaArchive_Base::FindRow(*kTables[0].rows, type);
    for (const CandidateTable& table : kTables) {
        const auto* row = KaguyaArchive_Base::FindRow(*table.rows, type);
        if (!first || !row || !SameDescrambling(static_cast<std::int32_t>(size), first->keys, row->keys)) return true;
    }
    return false;
}

// The first rule whose prefix starts the name (lower case), when it ends in ".dat".
const NameRule* NameRuleFor(const std::string& fileName)
{
    for (const NameRule& rule : kNameRules) {
        const std::string prefix = rule.prefix;
        const bool dat = fileName.size() >= prefix.size() + 4 && fileName.compare(fileName.size() - 4, 4, ".dat") == 0;
        if (dat && fileName.compare(0, prefix.size(), prefix) == 0) return &rule;
    }
    return nullptr;
}

bool Single(TableSet tables) { return tables != 0 && (tables & (tables - 1)) == 0; }

std::size_t Count(TableSet tables)
{
    std::size_t count = 0;
    for (; tables; tables &= tables - 1) ++count;
    return count;
}

// The tables of the set, the one in use first, then in their order.
std::vector<std::size_t> Listed(TableSet tables, std::size_t used)
{
    std::vector<std::size_t> list = {used};
    for (std::size_t t = 0; t < kTableCount; ++t)
        if ((tables & Bit(t)) && t != used) list.push_back(t);
    return list;
}

std::size_t First(TableSet tables)
{
    std::size_t t = 0;
    while (t < kTableCount && !(tables & (1u << t))) ++t;
    return t;
}

}  // namespace

const KaguyaArchive_Base::TypeKey* KaguyaArchive_Base::FindRow(const TypeKeyTable& table, std::uint8_t type)
{
    for (const auto& row : table)
        if (row.type == type) return &row;
    return nullptr;
}

void KaguyaArchive_Base::NoteFileName(const char* path)
{
    std::string name = path ? path : "";
    // Only the file's own name counts, never a folder's.
#if defined(_WIN32)
    const std::size_t separator = name.find_last_of("/\\");
#else
    const std::size_t separator = name.rfind('/');
#endif
    if (separator != std::string::npos) name.erase(0, separator + 1);
    fileName_ = LowerCase(name);
}

void KaguyaArchive_Base::UseTable(std::size_t table)
{
    table_ = kTables[table].rows;
    keys_.table = kTables[table].name;
}

void KaguyaArchive_Base::ChooseKeyTable(std::size_t table, KeyReport::Basis basis)
{
    if (table >= kTableCount) table = kEiyashou;
    std::vector<std::string> names;
    for (const CandidateTable& candidate : kTables) names.push_back(candidate.name);
    const std::string contentSays = ContentAgainst(keys_, table, names);
    const std::string detail = keys_.detail;
    keys_ = {};
    UseTable(table);
    keys_.basis = basis;
    if (basis != KeyReport::Basis::Chosen) keys_.detail = detail;
    keys_.contentSays = contentSays;
}

int KaguyaArchive_Base::PeekType(const EntryRecord& entry)
{
    std::istream& file = input_.stream();
    file.clear();
    file.seekg(entry.dataOffset);
    VectorOutputStream head;
    LzssDecode(file, head, kEntryHeaderSize);
    const std::vector<std::uint8_t>& h = head.bytes();
    if (h.size() != kEntryHeaderSize || h[0] != 'e' || h[1] != 'd' || h[2] != 'z') return -1;
    return h[3];
}

KaguyaArchive_Base::TableSet KaguyaArchive_Base::ContentVote(const EntryRecord& entry, ContentCheck check, std::uint64_t& budget)
{
    const int type = PeekType(entry);
    if (type < 0) return 0;
    // Tables whose rows descramble this entry alike give it the same bytes: one group each.
    const auto size = static_cast<std::int32_t>(entry.originalSize);
    std::vector<TableSet> groups;
    std::vector<const KeySet*> groupKeys;
    for (std::size_t t = 0; t < kTableCount; ++t) {
        const TypeKey* row = FindRow(*kTables[t].rows, static_cast<std::uint8_t>(type));
        if (!row) return 0;
        std::size_t g = 0;
        while (g < groups.size() && !SameDescrambling(size, *groupKeys[g], row->keys)) ++g;
        if (g == groups.size()) {
            groups.push_back(0);
            groupKeys.push_back(&row->keys);
        }
        groups[g] |= 1u << t;
    }
    if (groups.size() < 2) return 0;
    // Past the longest stretch a group descrambles every group leaves the
    // file plain, the same bytes: only the file's head up to there is decoded.
    std::int64_t head = 0;
    for (const KeySet* keys : groupKeys) head = std::max(head, DescrambledBytes(size, *keys));
    const auto headSize = static_cast<std::size_t>(head);
    // Decoding is what costs: an entry past what is left of the budget ends the looking.
    if (headSize > budget) {
        budget = 0;
        return 0;
    }
    budget -= headSize;

    std::istream& file = input_.stream();
    file.clear();
    file.seekg(entry.dataOffset);
    VectorOutputStream decoded;
    LzssDecode(file, decoded, kEntryHeaderSize + std::uint64_t{headSize});
    const std::vector<std::uint8_t>& bytes = decoded.bytes();
    if (bytes.size() != kEntryHeaderSize + headSize) return 0;
    std::vector<std::vector<std::uint8_t>> files;
    for (const KeySet* keys : groupKeys) {
        files.emplace_back(bytes.begin() + kEntryHeaderSize, bytes.end());
        DescrambleHead(files.back().data(), size, *keys);
    }

    // Two groups are told apart only on the stretch they treat differently:
    // one rules the other out when it looks genuine there and the other
    // garbled. Judged pair by pair, a group that differs from the right one
    // on a short stretch alone is not passed for right by the stretch they
    // share. The vote is the groups nothing ruled out, when something was.
    const auto rightAgainst = [&](std::size_t g, std::size_t h) {
        const auto& a = files[g];
        const auto& b = files[h];
        const auto from = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
        std::size_t to = a.size();
        while (to > from && a[to - 1] == b[to - 1]) --to;
        return check(a, from, to) == ContentLook::Genuine && check(b, from, to) == ContentLook::Garbled;
    };
    TableSet standing = 0;
    bool ruledOut = false;
    for (std::size_t h = 0; h < files.size(); ++h) {
        bool out = false;
        for (std::size_t g = 0; g < files.size() && !out; ++g) out = g != h && rightAgainst(g, h);
        if (!out) standing |= groups[h];
        ruledOut = ruledOut || out;
    }
    return ruledOut ? standing : 0;
}

void KaguyaArchive_Base::DecideKeyTable(const EntryList& entries)
{
    struct Candidate {
        const EntryRecord* entry;
        std::size_t evidence;
    };
    std::vector<Candidate> candidates;
    for (const EntryRecord& entry : entries) {
        const std::size_t evidence = EvidenceFor(NameOf(entry));
        if (evidence == kNoEvidence || entry.originalSize == 0) continue;
        if (RowsDiffer(kContentEvidence[evidence].type, entry.originalSize)) candidates.push_back({&entry, evidence});
    }
    // In the order of the checks; within each, the smallest files first.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.evidence != b.evidence ? a.evidence < b.evidence : a.entry->originalSize < b.entry->originalSize;
    });

    open_ = kAllTables;
    unsigned votes = 0;
    bool disagree = false;
    bool trialShown = false;  // a file looked right under the trial's table alone, or the files together did
    std::uint64_t budget = kCheckBudget;
    for (const Candidate& candidate : candidates) {
        // Until content points to the trial's table alone, th08's and th09's are the ones to tell apart.
        const TableSet settling = open_ == Bit(kTrial) ? open_ : open_ & ~Bit(kTrial);
        if ((votes >= kVotesWanted && Single(settling)) || budget == 0) break;
        const TableSet vote = ContentVote(*candidate.entry, kContentEvidence[candidate.evidence].look, budget);
        if (!vote) continue;
        // A file that rules out the trial's table alone says nothing of th08's and th09's: it verifies nothing.
        constexpr TableSet kFullGames = Bit(kEiyashou) | Bit(kAlternative);
        votes += (vote & kFullGames) != kFullGames;
        trialShown = trialShown || vote == Bit(kTrial);
        if (!(open_ & vote)) {
            disagree = true;
            break;
        }
        open_ &= vote;
        trialShown = trialShown || open_ == Bit(kTrial);
    }

    keys_ = {};
    // Files that disagree decide nothing, the name included: the question is asked as if none had spoken.
    const TableSet voted = disagree ? kAllTables : open_;
    // The trial's table is weighed only when a file looked right under it
    // alone, or the archive's name is the trial's: otherwise the choice is
    // th08's and th09's tables', as it is for every other archive.
    const std::size_t named = NamedTable();
    const bool trialWeighed = trialShown || (!disagree && named == kTrial && (voted & Bit(kTrial)));
    const TableSet weighed = trialWeighed ? kAllTables : kAllTables & ~Bit(kTrial);
    open_ = voted & weighed;
    // Unweighed, the trial's table is not chosen; it is still named to the
    // user, and its entries counted as in doubt, when content left it open
    // and an entry reads otherwise under it than under th08's table, whose
    // game's trial it is (content that chose th09's table chose that game).
    const bool trialInDoubt = !trialWeighed && (voted & Bit(kTrial));
    if (disagree) {
        UseTable(First(open_));
        keys_.basis = KeyReport::Basis::Undecided;
        keys_.detail = Count(weighed) == 2 ? "the files' content points to both tables"
                                           : "the files' content points to different tables";
        keys_.passed = Advised(entries, trialInDoubt, First(open_));
        return;
    }
    if (votes > 0 && Single(open_)) {
        UseTable(First(open_));
        keys_.basis = KeyReport::Basis::Verified;
        keys_.entries = votes;
        keys_.passed = Advised(entries, trialInDoubt, First(open_));
        if (keys_.passed.size() > 1) {
            keys_.unruled = kTables[kTrial].name;
            keys_.unruledEntries = static_cast<unsigned>(std::count_if(
                entries.begin(), entries.end(), [&](const EntryRecord& e) { return ReadsOtherwise(e, First(open_), kTrial); }));
        }
        return;
    }
    // A table content ruled out is not brought back by a name.
    if (named < kTableCount && (open_ & Bit(named))) {
        UseTable(named);
        keys_.basis = KeyReport::Basis::Named;
        keys_.passed = Advised(entries, trialInDoubt, named);
        keys_.detail = std::string(NameRuleFor(fileName_)->prefix) + "*.dat";
        return;
    }
    UseTable(First(open_));
    keys_.basis = KeyReport::Basis::Undecided;
    keys_.passed = Advised(entries, trialInDoubt, First(open_));
}

std::vector<std::size_t> KaguyaArchive_Base::Advised(const EntryList& entries, bool trialInDoubt, std::size_t used)
{
    std::vector<std::size_t> tables = Listed(open_, used);
    if (trialInDoubt && used == kEiyashou && std::any_of(entries.begin(), entries.end(), [&](const EntryRecord& e) { return ReadsOtherwise(e, used, kTrial); }))
        tables.push_back(kTrial);
    return tables;
}

bool KaguyaArchive_Base::ReadsOtherwise(const EntryRecord& entry, std::size_t used, std::size_t other)
{
    if (entry.originalSize == 0 || entry.originalSize > static_cast<std::uint32_t>(INT32_MAX)) return false;
    const int type = PeekType(entry);
    if (type < 0) return false;
    const TypeKey* a = FindRow(*kTables[used].rows, static_cast<std::uint8_t>(type));
    const TypeKey* b = FindRow(*kTables[other].rows, static_cast<std::uint8_t>(type));
    return a && (!b || !SameDescrambling(static_cast<std::int32_t>(entry.originalSize), a->keys, b->keys));
}

std::size_t KaguyaArchive_Base::NamedTable() const
{
    const NameRule* rule = NameRuleFor(fileName_);
    return rule ? rule->table : kTableCount;
}

bool KaguyaArchive_Base::KeyChoiceMatters(const EntryRecord& entry)
{
    if (!keys_.InDoubt() || keys_.passed.empty()) return false;
    for (const std::size_t t : keys_.passed)
        if (t != keys_.passed.front() && ReadsOtherwise(entry, keys_.passed.front(), t)) return true;
    return false;
}

}  // namespace quillmere
