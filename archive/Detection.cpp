#include "archive/Detection.h"

#include "formats/FrandreArchive_Base.h"
#include "formats/HinanawiArchive_Base.h"
#include "formats/KaguyaArchive_Base.h"
#include "formats/KanakoArchive_Base.h"
#include "formats/MimaArchive_Base.h"
#include "formats/SuicaArchive_Base.h"
#include "formats/VivitArchive_Base.h"
#include "formats/YumemiArchive_Base.h"
#include "formats/YuyukoArchive_Base.h"

#include <iterator>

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

const FormatStep kOrder[] = {
    {"RECORD32", TryOpenArchive<MimaArchive_Base>, nullptr, ReaderKeys<MimaArchive_Base>},
    {"RECORD32X", TryOpenArchive<YumemiArchive_Base>, nullptr, KeysInTheFile},
    {"PBG1A", TryOpenArchive<VivitArchive_Base>, nullptr, NoKeys},
    {"PBG3", TryOpenArchive<FrandreArchive_Base>, nullptr, NoKeys},
    {"PBG4", TryOpenArchive<YuyukoArchive_Base>, nullptr, NoKeys},
    {"PBGZ", TryOpenArchive<KaguyaArchive_Base>, SettleKeyTable<KaguyaArchive_Base>, ReaderKeys<KaguyaArchive_Base>},
    {"THA1", TryOpenArchive<KanakoArchive_Base>, nullptr, ReaderKeys<KanakoArchive_Base>},
    {"MT19937", TryOpenArchive<HinanawiArchive_Base>, nullptr, ReaderKeys<HinanawiArchive_Base>},
    {"FIXED108", TryOpenArchive<SuicaArchive_Base>, nullptr, FixedKeys},
};

}  // namespace

const FormatStep* DetectionOrder(std::size_t& count)
{
    count = std::size(kOrder);
    return kOrder;
}

bool OpenArchiveFile(CurrentArchive& current, const KeyTableChoice& choice, const char* path, std::string* why)
{
    return OpenArchiveFile(current, choice, path, kOrder, std::size(kOrder), why);
}

bool OpenArchiveFile(CurrentArchive& current, const KeyTableChoice& choice, const char* path,
                     const FormatStep* steps, std::size_t count, std::string* why)
{
    std::string reason;
    for (const FormatStep* step = steps; step != steps + count; ++step) {
        const Attempt attempt = step->tryOpen(current, path, reason);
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
