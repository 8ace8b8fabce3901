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
const FormatStep kOrder[] = {
    {"RECORD32", TryOpenArchive<MimaArchive_Base>, nullptr},
    {"RECORD32X", TryOpenArchive<YumemiArchive_Base>, nullptr},
    {"PBG1A", TryOpenArchive<VivitArchive_Base>, nullptr},
    {"PBG3", TryOpenArchive<FrandreArchive_Base>, nullptr},
    {"PBG4", TryOpenArchive<YuyukoArchive_Base>, nullptr},
    {"PBGZ", TryOpenArchive<KaguyaArchive_Base>, AskKeyTable<KaguyaArchive_Base>},
    {"THA1", TryOpenArchive<KanakoArchive_Base>, nullptr},
    {"MT19937", TryOpenArchive<HinanawiArchive_Base>, nullptr},
    {"FIXED108", TryOpenArchive<SuicaArchive_Base>, nullptr},
};

}  // namespace

const FormatStep* DetectionOrder(std::size_t& count)
{
    count = std::size(kOrder);
    return kOrder;
}

bool OpenArchiveFile(CurrentArchive& current, const EiyashouQuestion& ask, const char* path)
{
    return OpenArchiveFile(current, ask, path, kOrder, std::size(kOrder));
}

bool OpenArchiveFile(CurrentArchive& current, const EiyashouQuestion& ask, const char* path,
                     const FormatStep* steps, std::size_t count)
{
    for (const FormatStep* step = steps; step != steps + count; ++step) {
        if (!step->tryOpen(current, path)) continue;
        if (step->onOpened) step->onOpened(*current.get(), ask);
        current.setFormatName(step->name);
        return true;
    }
    return false;
}

}  // namespace quillmere
