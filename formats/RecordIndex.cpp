/*
 * Checks 8.3 names and decodes masked entries for formats that keep a plain record table.
 * ExtractMaskedEntry wraps DecodeMaskedEntry with progress reports and sorts its failures into
 * refused output and unreadable data.
 */
#include "formats/RecordIndex.h"

#include "codec/InputFilters.h"
#include "codec/RunLength.h"

#include <cstring>

namespace quillmere {
namespace {

// The range test comes first because strchr would find the list's own terminator for a zero byte.
// Excluding the dot makes the base name end there.
bool IsValidCharacter(unsigned char c) { return c >= 0x20 && c <= 0x7F && !std::strchr("+,.;=[]", c); }

// Counts valid characters from p, at most `most` of them.
unsigned ValidRun(const char* p, unsigned most)
{
    unsigned n = 0;
    while (n < most && IsValidCharacter(static_cast<unsigned char>(p[n]))) ++n;
    return n;
}

}  // namespace

bool IsShortName(const char* name)
{
    constexpr unsigned kBase = 8, kExtension = 3;
    // A ninth base character is met where a dot or the end must be, so "LONGNAME1.TXT" fails, as
    // does "A." with its empty extension.
    const unsigned base = ValidRun(name, kBase);
    if (base == 0) return false;
    const char* dot = name + base;
    if (*dot == '\0') return true;
    if (*dot != '.') return false;
    const unsigned extension = ValidRun(dot + 1, kExtension);
    return extension != 0 && dot[1 + extension] == '\0';
}

bool DecodeMaskedEntry(std::istream& archive, const MaskedEntry& entry, const DataArea& area, std::ostream& out)
{
    if (!area.Holds(entry.dataOffset, entry.storedSize)) return false;
    // An earlier read that hit the end leaves the stream failed, and seekg would then do nothing.
    archive.clear();
    archive.seekg(entry.dataOffset);
    // A stream that cannot seek or read gives the chain no bytes: the sizes tell.
    EntryDataChain chain(archive, entry.dataKey, entry.storedSize);
    if (entry.storedSize == entry.originalSize) return BlockCopy(chain, out) == entry.originalSize;
    const RunLengthResult result = RunLengthExpand(chain, out, entry.originalSize);
    return !result.countMissing && result.produced == entry.originalSize;
}

bool ExtractMaskedEntry(std::istream& archive, const MaskedEntry& entry, const DataArea& area, std::ostream& out,
                        ProgressCallback progress, void* user)
{
    if (!ReportStart(progress, user, entry.name)) return false;
    if (entry.originalSize == 0) return ReportFinished(progress, user);
    const bool sound = DecodeMaskedEntry(archive, entry, area, out);
    // Tested before sound, so that output that stopped accepting data isn't reported as a read
    // error.
    if (OutputRefused(out)) return false;
    if (!sound) return ReportFailure(progress, user, text::kReadError);
    return ReportFinished(progress, user);
}

}  // namespace quillmere
