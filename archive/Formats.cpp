#include "archive/Formats.h"

#include "formats/cga/CgaWriter.h"
#include "formats/cga/YuumaArchive_Base.h"
#include "formats/fixed108/Fixed108Writer.h"
#include "formats/fixed108/SuicaArchive_Base.h"
#include "formats/mt19937/HinanawiArchive_Base.h"
#include "formats/mt19937/Mt19937Writer.h"
#include "formats/pbg1a/Pbg1aWriter.h"
#include "formats/pbg1a/VivitArchive_Base.h"
#include "formats/pbg3/FrandreArchive_Base.h"
#include "formats/pbg3/Pbg3Writer.h"
#include "formats/pbg4/Pbg4Writer.h"
#include "formats/pbg4/YuyukoArchive_Base.h"
#include "formats/pbgz/KaguyaArchive_Base.h"
#include "formats/pbgz/PbgzWriter.h"
#include "formats/record32/MimaArchive_Base.h"
#include "formats/record32/Record32Writer.h"
#include "formats/record32x/Record32xWriter.h"
#include "formats/record32x/YumemiArchive_Base.h"
#include "formats/tha1/KanakoArchive_Base.h"
#include "formats/tha1/Tha1Writer.h"
#include "formats/tfpk/KokoroArchive_Base.h"
#include "formats/tfpk/TfpkWriter.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace quillmere {
namespace {

KeyReport OneSetOfKeys(const char* table)
{
    KeyReport report;
    report.table = table;
    return report;
}
KeyReport NoKeys(PBGArchive&) { return OneSetOfKeys("none"); }
KeyReport FixedKeys(PBGArchive&) { return OneSetOfKeys("fixed"); }
KeyReport KeysInTheFile(PBGArchive&) { return OneSetOfKeys("carried by the file"); }

template <class Base>
Base& ReaderOf(PBGArchive& archive)
{
    return static_cast<PBGArchiveTemplate<Base>&>(archive);
}
void UseRecordKey(PBGArchive& archive, std::size_t key)
{
    ReaderOf<MimaArchive_Base>(archive).UseDataKey(static_cast<MimaArchive_Base::KeyIndex>(key));
}
void UsePbgzTable(PBGArchive& archive, std::size_t table)
{
    ReaderOf<KaguyaArchive_Base>(archive).ChooseKeyTable(table, KeyReport::Basis::Chosen);
}
void UseTha1Table(PBGArchive& archive, std::size_t table)
{
    ReaderOf<KanakoArchive_Base>(archive).UseKeyTable(static_cast<KanakoArchive_Base::TableIndex>(table));
}

template <class Writer>
std::unique_ptr<ArchiveWriter> Make(std::size_t)
{
    return std::make_unique<Writer>();
}
std::unique_ptr<ArchiveWriter> MakeRecord32(std::size_t table)
{
    return std::make_unique<Record32Writer>(table == 0 ? kTh02DataKey : kTh01DataKey);
}
std::unique_ptr<ArchiveWriter> MakePbgz(std::size_t table)
{
    return std::make_unique<PbgzWriter>(static_cast<PbgzKeys>(table));
}
std::unique_ptr<ArchiveWriter> MakeTha1(std::size_t table)
{
    return std::make_unique<Tha1Writer>(static_cast<Tha1Table>(table));
}
template <class Base>
const typename Base::EntryList& RecordsOf(PBGArchive& archive)
{
    return static_cast<PBGArchiveTemplate<Base>&>(archive).Records();
}
// A CGA repack: the original's footer fields, and each of its entries'
// hashes as it stores them, whatever names they are shown under.
void KeepCgaFooter(PBGArchive& original, ArchiveWriter& writer)
{
    auto& cga = static_cast<CgaWriter&>(writer);
    cga.KeepFooterFields(ReaderOf<YuumaArchive_Base>(original).footerFields());
    std::vector<std::uint32_t> hashes;
    for (const YuumaArchive_Base::EntryRecord& record : RecordsOf<YuumaArchive_Base>(original)) hashes.push_back(record.hash);
    cga.KeepOriginalHashes(std::move(hashes));
}
// A TFPK repack: in the original's version, its tables in the clear where
// the original's are (no key signs them), else signed with th135's key; each
// of its entries with the hash it stores and (version 0) the name it stores
// under the folder hash it stores.
void KeepTfpkLayout(PBGArchive& original, ArchiveWriter& writer)
{
    const KokoroArchive_Base& reader = ReaderOf<KokoroArchive_Base>(original);
    auto& tfpk = static_cast<TfpkWriter&>(writer);
    tfpk.KeepLayout(reader.version(), reader.tablesInTheClear());
    std::vector<TfpkWriter::OriginalEntry> entries;
    for (const KokoroArchive_Base::EntryRecord& record : RecordsOf<KokoroArchive_Base>(original))
        entries.push_back({record.hash, record.hasStoredName, record.storedFolder, record.storedName});
    tfpk.KeepOriginalEntries(std::move(entries));
}
std::unique_ptr<ArchiveWriter> MakeMt19937(std::size_t table)
{
    return std::make_unique<Mt19937Writer>(table == 0 ? MtIndexVariant::MtAndSteppedXor : MtIndexVariant::MtOnly);
}

// The order is fixed: a file that several readers would take goes to the earliest.
// The readers without a signature come first (the record-index ones, whose
// records are strict) or last (the two that only check their index's consistency).
const std::vector<FormatRow> kFormats = {
    {"RECORD32", TryOpenArchive<MimaArchive_Base>, nullptr, ReaderKeys<MimaArchive_Base>,
     {{"th02", MimaArchive_Base::kDataKeys[0].name, "th02"}, {"th01", MimaArchive_Base::kDataKeys[1].name, "th01"}},
     UseRecordKey, "record32", nullptr, MakeRecord32, MimaArchive_Base::Bid},
    {"RECORD32X", TryOpenArchive<YumemiArchive_Base>, nullptr, KeysInTheFile, {}, nullptr, "record32x", "th03 th04 th05",
     Make<Record32xWriter>, YumemiArchive_Base::Bid},
    {"PBG1A", TryOpenArchive<VivitArchive_Base>, nullptr, NoKeys, {}, nullptr, "pbg1a", nullptr, Make<Pbg1aWriter>, VivitArchive_Base::Bid},
    {"PBG3", TryOpenArchive<FrandreArchive_Base>, nullptr, NoKeys, {}, nullptr, "pbg3", "th06", Make<Pbg3Writer>, FrandreArchive_Base::Bid},
    {"PBG4", TryOpenArchive<YuyukoArchive_Base>, nullptr, NoKeys, {}, nullptr, "pbg4", "th07", Make<Pbg4Writer>, YuyukoArchive_Base::Bid},
    {"PBGZ", TryOpenArchive<KaguyaArchive_Base>, SettleKeyTable<KaguyaArchive_Base>, ReaderKeys<KaguyaArchive_Base>,
     {{"eiyashou", KaguyaArchive_Base::kEiyashouName, "th08 th09tr"},
      {"alternative", KaguyaArchive_Base::kAlternativeName, "th09"},
      {"th08tr", KaguyaArchive_Base::kTrialName, "th08tr"}},
     UsePbgzTable, "pbgz", nullptr, MakePbgz, KaguyaArchive_Base::Bid},
    {"THA1", TryOpenArchive<KanakoArchive_Base>, nullptr, ReaderKeys<KanakoArchive_Base>,
     {{"th095", KanakoArchive_Base::kEntryKeyTables[0].name, "th095 th10 alcostg th11", "th10 th11"},
      {"th12", KanakoArchive_Base::kEntryKeyTables[1].name, "th12 th125 th128", "th12"},
      {"th13", KanakoArchive_Base::kEntryKeyTables[2].name, "th13", "th13"},
      {"th14", KanakoArchive_Base::kEntryKeyTables[3].name,
       "th14 th143 th15 th16 th165 th17 th18 th185 th19 th20", "th14 th15 th16 th17 th18 th19 th20"}},
     UseTha1Table, "tha1", nullptr, MakeTha1, KanakoArchive_Base::Bid},
    // The reader tells the index variant from the file; a writer is given one.
    {"MT19937", TryOpenArchive<HinanawiArchive_Base>, nullptr, ReaderKeys<HinanawiArchive_Base>,
     {{"b", HinanawiArchive_Base::kVariantBName, "th105 th123"}, {"a", HinanawiArchive_Base::kVariantAName, ""}}, nullptr,
     "mt19937", nullptr, MakeMt19937, HinanawiArchive_Base::Bid},
    {"FIXED108", TryOpenArchive<SuicaArchive_Base>, nullptr, FixedKeys, {}, nullptr, "fixed108", "th075",
     Make<Fixed108Writer>, SuicaArchive_Base::Bid},
    // Formats beyond the first nine come after them: a file any of those takes stays theirs.
    {"CGA", TryOpenArchive<YuumaArchive_Base>, nullptr, FixedKeys, {}, nullptr, "cga", "th175", Make<CgaWriter>,
     YuumaArchive_Base::Bid, KeepCgaFooter},
    // The reader finds the modulus from the first table block; the writer signs with th135's key,
    // or writes the tables in the clear like an original's.
    {"TFPK", TryOpenArchive<KokoroArchive_Base>, nullptr, ReaderKeys<KokoroArchive_Base>, {}, nullptr, "tfpk", "th135 th145 th155",
     Make<TfpkWriter>, KokoroArchive_Base::Bid, KeepTfpkLayout},
};

// Games whose archives are of a format we do not read yet: known, so that
// naming one is refused for that reason. A game moves to its format's row
// (its key table's games) when the format joins the table above; a game a
// row there names is never taken from here.
struct UnreadFormat {
    const char* format;
    const char* games;
};
const std::vector<UnreadFormat> kUnreadFormats = {};

bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

const FormatRow* RowOf(const CurrentArchive& current)
{
    return current.formatName() ? FindFormat(current.formatName()) : nullptr;
}

// Games in the order they came out: "th075" (7.5) between "th07" and
// "th08", "th105" (10.5) after "th10", a trial ("th08tr") just before its
// game; ids of another form last.
int ReleaseOrder(const std::string& game)
{
    const bool trial = game.size() > 2 && game.compare(game.size() - 2, 2, "tr") == 0;
    const std::string number = game.substr(0, game.size() - (trial ? 2 : 0));
    const bool numbered = number.size() >= 4 && number.size() <= 5 && number.compare(0, 2, "th") == 0 &&
                          number.find_first_not_of("0123456789", 2) == std::string::npos;
    if (!numbered) return 10000;
    return (std::stoi(number.substr(2, 2)) * 10 + (number.size() == 5 ? number[4] - '0' : 0)) * 2 + (trial ? 0 : 1);
}

std::vector<std::string> Words(const char* list)
{
    std::istringstream in(list ? list : "");
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Adds the games of the list; with unlessListed, not those already there.
void AddGames(std::vector<GameFormat>& games, const char* list, const char* format, const char* keys, bool unlessListed = false)
{
    for (const std::string& game : Words(list)) {
        const bool listed = std::any_of(games.begin(), games.end(), [&](const GameFormat& row) { return row.game == game; });
        if (!unlessListed || !listed) games.push_back({game, format, keys});
    }
}

}  // namespace

const std::vector<FormatRow>& Formats() { return kFormats; }

const FormatRow* FindFormat(const std::string& name)
{
    for (const FormatRow& format : kFormats)
        if (SameText(format.name, name)) return &format;
    return nullptr;
}

const FormatRow* FindFormatByFolder(const std::string& folder)
{
    for (const FormatRow& format : kFormats)
        if (format.folder == folder) return &format;
    return nullptr;
}

int FindKeyTable(const FormatRow& format, const std::string& nameOrReported)
{
    for (std::size_t i = 0; i < format.keyTables.size(); ++i)
        if (SameText(format.keyTables[i].name, nameOrReported) || SameText(format.keyTables[i].reported, nameOrReported))
            return static_cast<int>(i);
    // A game's id stands for its table.
    const GameFormat* game = FindGame(nameOrReported);
    if (game && game->keys && SameText(game->format, format.name)) return FindKeyTable(format, game->keys);
    return -1;
}

std::string KeyTableGames(const FormatRow& format, std::size_t table)
{
    if (table >= format.keyTables.size()) return {};
    const KeyTableRow& row = format.keyTables[table];
    std::string text;
    for (const std::string& game : Words(row.games)) text += (text.empty() ? "" : ", ") + game;
    std::string trials;
    for (const std::string& game : Words(row.trials)) trials += (trials.empty() ? "" : ", ") + game;
    if (!trials.empty()) text += (text.empty() ? "" : "; ") + std::string("trials of ") + trials;
    return text;
}

std::string DescribeKeys(const CurrentArchive& current)
{
    const KeyReport& keys = current.keys();
    std::string line = keys.Describe();
    const FormatRow* format = RowOf(current);
    const int table = format && !format->keyTables.empty() ? FindKeyTable(*format, keys.table) : -1;
    const std::string games = table < 0 ? std::string() : KeyTableGames(*format, static_cast<std::size_t>(table));
    if (!games.empty() && line.compare(0, keys.table.size(), keys.table) == 0) line.insert(keys.table.size(), " (" + games + ")");
    return line;
}

std::vector<std::string> KeyTableNames(const CurrentArchive& current)
{
    std::vector<std::string> names;
    const FormatRow* format = RowOf(current);
    if (format && format->useKeyTable)
        for (const KeyTableRow& table : format->keyTables) names.push_back(table.name);
    return names;
}

bool UseKeyTable(CurrentArchive& current, const std::string& table)
{
    const FormatRow* format = RowOf(current);
    if (!format || !format->useKeyTable) return false;
    const int found = FindKeyTable(*format, table);
    if (found < 0) return false;
    format->useKeyTable(*current.get(), static_cast<std::size_t>(found));
    current.setKeys(format->keys(*current.get()));
    return true;
}

const std::vector<GameFormat>& GameFormats()
{
    static const std::vector<GameFormat> games = [] {
        std::vector<GameFormat> all;
        for (const FormatRow& format : kFormats) {
            AddGames(all, format.games, format.name, nullptr);
            for (const KeyTableRow& table : format.keyTables) AddGames(all, table.games, format.name, table.name);
        }
        for (const UnreadFormat& format : kUnreadFormats) AddGames(all, format.games, format.format, nullptr, true);
        std::stable_sort(all.begin(), all.end(), [](const GameFormat& a, const GameFormat& b) {
            return ReleaseOrder(a.game) < ReleaseOrder(b.game);
        });
        return all;
    }();
    return games;
}

const GameFormat* FindGame(const std::string& id)
{
    for (const GameFormat& game : GameFormats())
        if (SameText(game.game, id)) return &game;
    return nullptr;
}

}  // namespace quillmere
