#include "app/StoredName.h"

#include <cstring>

namespace quillmere {
namespace {

CodePage g_codePage = CodePage::Cp932;

bool IsLeadByte(unsigned char c)
{
    return g_codePage == CodePage::Cp932 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

void SetStoredNameCodePage(CodePage codePage) { g_codePage = codePage; }
CodePage StoredNameCodePage() { return g_codePage; }

const char* NextChar(const char* p)
{
    if (*p == '\0') return p;
    if (IsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0') return p + 2;
    return p + 1;
}

void DirectoryPart(char* text)
{
    char* lastSeparator = nullptr;
    for (char* p = text; *p; p = NextChar(p))
        if (IsSeparator(*p)) lastSeparator = p;
    if (lastSeparator)
        lastSeparator[1] = '\0';
    else
        text[0] = '\0';
}

void FileNamePart(char* text)
{
    char* start = nullptr;
    for (char* p = text; *p; p = NextChar(p))
        if ((IsSeparator(*p) || *p == ':') && p[1] != '\0' && !IsSeparator(p[1])) start = p + 1;
    if (start) std::memmove(text, start, std::strlen(start) + 1);
}

void ToBackslashes(char* text)
{
    for (char* p = text; *p; p = NextChar(p))
        if (*p == '/') *p = '\\';
}

}  // namespace quillmere
