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
    ReaderOf<KaguyaArchive_Base>(archive).ChooseKeyTable(table == 1, KeyReport::Basis::Chosen);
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
    return std::make_unique<PbgzWriter>(table == 0 ? PbgzKeys::Eiyashou : PbgzKeys::Alternative);
}
std::unique_ptr<ArchiveWriter> MakeTha1(std::size_t table)
{
    return std::make_unique<Tha1Writer>(static_cast<Tha1Table>(table));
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
     {{"eiyashou", KaguyaArchive_Base::kEiyashouName, "th08"}, {"alternative", KaguyaArchive_Base::kAlternativeName, "th09"}},
     UsePbgzTable, "pbgz", nullptr, MakePbgz, KaguyaArchive_Base::Bid},
    {"THA1", TryOpenArchive<KanakoArchive_Base>, nullptr, ReaderKeys<KanakoArchive_Base>,
     {{"th095", KanakoArchive_Base::kEntryKeyTables[0].name, "th095 th10 alcostg th11"},
      {"th12", KanakoArchive_Base::kEntryKeyTables[1].name, "th12 th125 th128"},
      {"th13", KanakoArchive_Base::kEntryKeyTables[2].name, "th13"},
      {"th14", KanakoArchive_Base::kEntryKeyTables[3].name,
       "th14 th143 th15 th16 th165 th17 th18 th185 th19 th20"}},
     UseTha1Table, "tha1", nullptr, MakeTha1, KanakoArchive_Base::Bid},
    // The reader tells the index variant from the file; a writer is given one.
    {"MT19937", TryOpenArchive<HinanawiArchive_Base>, nullptr, ReaderKeys<HinanawiArchive_Base>,
     {{"b", HinanawiArchive_Base::kVariantBName, "th105 th123"}, {"a", HinanawiArchive_Base::kVariantAName, ""}}, nullptr,
     "mt19937", nullptr, MakeMt19937, HinanawiArchive_Base::Bid},
    {"FIXED108", TryOpenArchive<SuicaArchive_Base>, nullptr, FixedKeys, {}, nullptr, "fixed108", "th075",
     Make<Fixed108Writer>, SuicaArchive_Base::Bid},
    // Formats beyond the first nine come after them: a file any of those takes stays theirs.
    {"CGA", TryOpenArchive<YuumaArchive_Base>, nullptr, FixedKeys, {}, nullptr, "cga", "th175", Make<CgaWriter>,
     YuumaArchive_Base::Bid},
    // The reader finds the modulus from the first table block; the writer signs with th135's key.
    {"TFPK", TryOpenArchive<KokoroArchive_Base>, nullptr, ReaderKeys<KokoroArchive_Base>, {}, nullptr, "tfpk", "th135 th145 th155",
     Make<TfpkWriter>, KokoroArchive_Base::Bid},
};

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
// "th08", "th105" (10.5) after "th10"; ids of another form last.
int ReleaseOrder(const std::string& game)
{
    const bool numbered = game.size() >= 4 && game.size() <= 5 && game.compare(0, 2, "th") == 0 &&
                          game.find_first_not_of("0123456789", 2) == std::string::npos;
    if (!numbered) return 1000;
    return std::stoi(game.substr(2, 2)) * 10 + (game.size() == 5 ? game[4] - '0' : 0);
}

void AddGames(std::vector<GameFormat>& games, const char* list, const char* format, const char* keys)
{
    std::istringstream words(list ? list : "");
    for (std::string game; words >> game;) games.push_back({game, format, keys});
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
    return -1;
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
    const std::vector<std::string> names = KeyTableNames(current);
    const auto found = std::find(names.begin(), names.end(), table);
    if (!format || found == names.end()) return false;
    format->useKeyTable(*current.get(), static_cast<std::size_t>(found - names.begin()));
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
