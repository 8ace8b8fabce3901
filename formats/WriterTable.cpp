/*
 * Holds the tables that turn a format name or game id into a writer and its keys. A game row gives
 * a format name and perhaps a key name; FindWritableFormat finds the format, FindWriterKeys turns
 * the key name into an index, and the format's make function builds a writer from that index. The
 * order of keys in a format's row must therefore agree with what its make function does with the
 * index. The tables are linked by text, so a name changed in one has to be changed in the other.
 */
#include "formats/WriterTable.h"

#include "formats/fixed108/Fixed108Writer.h"
#include "formats/mt19937/HinanawiArchive_Base.h"
#include "formats/pbgz/KaguyaArchive_Base.h"
#include "formats/record32/MimaArchive_Base.h"
#include "formats/mt19937/Mt19937Writer.h"
#include "formats/pbg1a/Pbg1aWriter.h"
#include "formats/pbg3/Pbg3Writer.h"
#include "formats/pbg4/Pbg4Writer.h"
#include "formats/pbgz/PbgzWriter.h"
#include "formats/record32/Record32Writer.h"
#include "formats/record32x/Record32xWriter.h"
#include "formats/tha1/Tha1Writer.h"

#include <cctype>

namespace quillmere {
namespace {

// Compares whole texts without regard to case, so "TH10" matches "th10" but not "th105".
bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    // The casts keep bytes above 0x7F from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// For formats without a choice of keys; the index is accepted only to fit the signature of make.
template <class Writer>
std::unique_ptr<ArchiveWriter> Make(std::size_t)
{
    return std::make_unique<Writer>();
}

// Index 0 is th02 and any other index th01, following the order of the keys in the RECORD32 row.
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
    // The index is cast straight to the enum, so the THA1 row, Tha1Table and kEntryKeyTables must
    // keep the same order.
    return std::make_unique<Tha1Writer>(static_cast<Tha1Table>(table));
}
std::unique_ptr<ArchiveWriter> MakeMt19937(std::size_t table)
{
    // Index 0 is the row's "b" and selects MtAndSteppedXor; any other index selects MtOnly.
    return std::make_unique<Mt19937Writer>(table == 0 ? MtIndexVariant::MtAndSteppedXor : MtIndexVariant::MtOnly);
}

}  // namespace

const std::vector<WritableFormat>& WritableFormats()
{
    // Built on the first call and kept until the program ends, so the pointers handed out by
    // FindWritableFormat stay valid.
    static const std::vector<WritableFormat> formats = {
        {"RECORD32",
         {{"th02", MimaArchive_Base::kDataKeys[0].name}, {"th01", MimaArchive_Base::kDataKeys[1].name}},
         "th02", MakeRecord32},
        {"RECORD32X", {}, nullptr, Make<Record32xWriter>},
        {"PBG1A", {}, nullptr, Make<Pbg1aWriter>},
        {"PBG3", {}, nullptr, Make<Pbg3Writer>},
        {"PBG4", {}, nullptr, Make<Pbg4Writer>},
        {"PBGZ",
         {{"eiyashou", KaguyaArchive_Base::kEiyashouName}, {"alternative", KaguyaArchive_Base::kAlternativeName}},
         "eiyashou", MakePbgz},
        {"THA1",
         {{"th095", KanakoArchive_Base::kEntryKeyTables[0].name},
          {"th12", KanakoArchive_Base::kEntryKeyTables[1].name},
          {"th13", KanakoArchive_Base::kEntryKeyTables[2].name},
          {"th14", KanakoArchive_Base::kEntryKeyTables[3].name}},
         "th095", MakeTha1},
        {"MT19937", {{"b", HinanawiArchive_Base::kVariantBName}, {"a", HinanawiArchive_Base::kVariantAName}}, "b", MakeMt19937},
        {"FIXED108", {}, nullptr, Make<Fixed108Writer>},
    };
    return formats;
}

const WritableFormat* FindWritableFormat(const std::string& name)
{
    for (const WritableFormat& format : WritableFormats())
        if (SameText(format.name, name)) return &format;
    return nullptr;
}

// For THA1, "TH13" gives 2, the index to pass to make. A format without keys gives -1 for any
// text, while its make expects 0, so callers must handle that case themselves.
int FindWriterKeys(const WritableFormat& format, const std::string& nameOrReported)
{
    for (std::size_t i = 0; i < format.keys.size(); ++i)
        if (SameText(format.keys[i].name, nameOrReported) || SameText(format.keys[i].reported, nameOrReported))
            return static_cast<int>(i);
    return -1;
}

const std::vector<GameFormat>& GameFormats()
{
    // The format must name a row of WritableFormats, and the keys one of that row's names; null
    // goes with formats whose key list is empty. For example, th09 leads to PBGZ with
    // "alternative", which is index 1 there.
    static const std::vector<GameFormat> games = {
        {"th01", "RECORD32", "th01"},   {"th02", "RECORD32", "th02"},     {"th03", "RECORD32X", nullptr},
        {"th04", "RECORD32X", nullptr}, {"th05", "RECORD32X", nullptr},   {"th06", "PBG3", nullptr},
        {"th07", "PBG4", nullptr},      {"th075", "FIXED108", nullptr},   {"th08", "PBGZ", "eiyashou"},
        {"th09", "PBGZ", "alternative"}, {"th095", "THA1", "th095"},      {"th10", "THA1", "th095"},
        {"alcostg", "THA1", "th095"},   {"th11", "THA1", "th095"},        {"th12", "THA1", "th12"},
        {"th125", "THA1", "th12"},      {"th128", "THA1", "th12"},        {"th13", "THA1", "th13"},
        {"th14", "THA1", "th14"},       {"th143", "THA1", "th14"},        {"th15", "THA1", "th14"},
        {"th16", "THA1", "th14"},       {"th165", "THA1", "th14"},        {"th17", "THA1", "th14"},
        {"th18", "THA1", "th14"},       {"th185", "THA1", "th14"},        {"th19", "THA1", "th14"},
        {"th20", "THA1", "th14"},       {"th105", "MT19937", "b"},        {"th123", "MT19937", "b"},
    };
    return games;
}

const GameFormat* FindGame(const std::string& id)
{
    for (const GameFormat& game : GameFormats())
        if (SameText(game.game, id)) return &game;
    return nullptr;
}

}  // namespace quillmere
