#include "archive/Detection.h"

#include "formats/pbg3/FrandreArchive_Base.h"
#include "formats/mt19937/HinanawiArchive_Base.h"
#include "formats/pbgz/KaguyaArchive_Base.h"
#include "formats/tha1/KanakoArchive_Base.h"
#include "formats/record32/MimaArchive_Base.h"
#include "formats/fixed108/SuicaArchive_Base.h"
#include "formats/pbg1a/VivitArchive_Base.h"
#include "formats/record32x/YumemiArchive_Base.h"
#include "formats/pbg4/YuyukoArchive_Base.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace quillmere {
namespace {

// The order is fixed: a file that several readers would take goes to the earliest.
// The readers without a signature come first (the record-index ones, whose
// records are strict) or last (the two that only check their index's consistency).
KeyReport OneSetOfKeys(const char* table)
{
    KeyReport report;
    report.table = table;
    return report;
}
KeyReport NoKeys(PBGArchive&) { return OneSetOfKeys("none"); }
KeyReport FixedKeys(PBGArchive&) { return OneSetOfKeys("fixed"); }
KeyReport KeysInTheFile(PBGArchive&) { return OneSetOfKeys("carried by the file"); }

// The names a user gives the key tables, in each reader's own order of tables.
const char* const kRecordKeys[] = {"th02", "th01", nullptr};
const char* const kPbgzTables[] = {"eiyashou", "alternative", nullptr};
const char* const kTha1Tables[] = {"th095", "th12", "th13", "th14", nullptr};

void UseRecordKey(PBGArchive& archive, std::size_t key)
{
    static_cast<PBGArchiveTemplate<MimaArchive_Base>&>(archive).UseDataKey(static_cast<MimaArchive_Base::KeyIndex>(key));
}
void UsePbgzTable(PBGArchive& archive, std::size_t table)
{
    static_cast<PBGArchiveTemplate<KaguyaArchive_Base>&>(archive).ChooseKeyTable(table == 1, KeyReport::Basis::Chosen);
}
void UseTha1Table(PBGArchive& archive, std::size_t table)
{
    static_cast<PBGArchiveTemplate<KanakoArchive_Base>&>(archive).UseKeyTable(static_cast<KanakoArchive_Base::TableIndex>(table));
}

const FormatStep kOrder[] = {
    {"RECORD32", TryOpenArchive<MimaArchive_Base>, nullptr, ReaderKeys<MimaArchive_Base>, kRecordKeys, UseRecordKey},
    {"RECORD32X", TryOpenArchive<YumemiArchive_Base>, nullptr, KeysInTheFile},
    {"PBG1A", TryOpenArchive<VivitArchive_Base>, nullptr, NoKeys},
    {"PBG3", TryOpenArchive<FrandreArchive_Base>, nullptr, NoKeys},
    {"PBG4", TryOpenArchive<YuyukoArchive_Base>, nullptr, NoKeys},
    {"PBGZ", TryOpenArchive<KaguyaArchive_Base>, SettleKeyTable<KaguyaArchive_Base>, ReaderKeys<KaguyaArchive_Base>,
     kPbgzTables, UsePbgzTable},
    {"THA1", TryOpenArchive<KanakoArchive_Base>, nullptr, ReaderKeys<KanakoArchive_Base>, kTha1Tables, UseTha1Table},
    {"MT19937", TryOpenArchive<HinanawiArchive_Base>, nullptr, ReaderKeys<HinanawiArchive_Base>},
    {"FIXED108", TryOpenArchive<SuicaArchive_Base>, nullptr, FixedKeys},
};

const FormatStep* StepOf(const CurrentArchive& current)
{
    if (!current.formatName()) return nullptr;
    for (const FormatStep& step : kOrder)
        if (std::string(step.name) == current.formatName()) return &step;
    return nullptr;
}

}  // namespace

const FormatStep* DetectionOrder(std::size_t& count)
{
    count = std::size(kOrder);
    return kOrder;
}

std::vector<std::string> KeyTableNames(const CurrentArchive& current)
{
    std::vector<std::string> names;
    const FormatStep* step = StepOf(current);
    if (step && step->keyTables)
        for (const char* const* name = step->keyTables; *name; ++name) names.push_back(*name);
    return names;
}

bool UseKeyTable(CurrentArchive& current, const std::string& table)
{
    const FormatStep* step = StepOf(current);
    const std::vector<std::string> names = KeyTableNames(current);
    const auto found = std::find(names.begin(), names.end(), table);
    if (!step || found == names.end()) return false;
    step->useKeyTable(*current.get(), static_cast<std::size_t>(found - names.begin()));
    current.setKeys(step->keys(*current.get()));
    return true;
}

bool OpenArchiveFile(CurrentArchive& current, const KeyTableChoice& choice, const char* path, std::string* why)
{
    return OpenArchiveFile(current, choice, ArchiveSource{path, nullptr, 0}, kOrder, std::size(kOrder), why);
}

bool OpenArchiveStream(CurrentArchive& current, const KeyTableChoice& choice, std::istream& in, std::uint64_t length,
                       std::string* why)
{
    return OpenArchiveFile(current, choice, ArchiveSource{nullptr, &in, length}, kOrder, std::size(kOrder), why);
}

bool OpenArchiveFile(CurrentArchive& current, const KeyTableChoice& choice, const ArchiveSource& source,
                     const FormatStep* steps, std::size_t count, std::string* why)
{
    std::string reason;
    for (const FormatStep* step = steps; step != steps + count; ++step) {
        const Attempt attempt = step->tryOpen(current, source, reason);
        if (attempt == Attempt::Refused) break;
        if (attempt != Attempt::Opened) continue;
        if (step->onOpened) step->onOpened(*current.get(), choice);
        current.setFormatName(step->name);
        if (step->keys) current.setKeys(step->keys(*current.get()));
        return true;
    }
    if (why) *why = reason;
    return false;
}

}  // namespace quillmere
