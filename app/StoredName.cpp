/*
 * Splits stored names into directory and file name by walking whole characters, so that a second
 * byte equal to a backslash is not taken for a separator.
 */
#include "app/StoredName.h"

#include <cstring>

namespace quillmere {
namespace {

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace


const char* NextChar(const char* p)
{
    if (*p == '\0') return p;
    // Without the check of p[1], a lead byte at the very end would carry the walk past the
    // terminator.
    if (IsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0') return p + 2;
    return p + 1;
}

std::size_t DirectoryLength(const char* text)
{
    const char* lastSeparator = nullptr;
    for (const char* p = text; *p; p = NextChar(p))
        if (IsSeparator(*p)) lastSeparator = p;
    return lastSeparator ? static_cast<std::size_t>(lastSeparator + 1 - text) : 0;
}

std::size_t FileNameStart(const char* text)
{
    const char* start = text;
    // A separator counts only when a name follows, so "dir/sub/" gives 4 and keeps "sub/".
    for (const char* p = text; *p; p = NextChar(p))
        if ((IsSeparator(*p) || *p == ':') && p[1] != '\0' && !IsSeparator(p[1])) start = p + 1;
    return static_cast<std::size_t>(start - text);
}

void DirectoryPart(char* text) { text[DirectoryLength(text)] = '\0'; }

void FileNamePart(char* text)
{
    const std::size_t start = FileNameStart(text);
    // The two ranges can overlap, hence memmove; the 1 brings the terminator along.
    if (start != 0) std::memmove(text, text + start, std::strlen(text + start) + 1);
}

void ToBackslashes(char* text)
{
    for (char* p = text; *p; p = NextChar(p))
        if (*p == '/') *p = '\\';
}

}  // namespace quillmere
