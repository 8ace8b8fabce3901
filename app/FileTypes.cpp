/*
 * Turns a file name into a type description. BuiltInTypeName cuts off the extension with
 * FileExtension, lowers its single-byte letters and looks for an exact match in a constant table;
 * a miss gives the extension in capitals followed by " File". Cutting and case mapping both step
 * with NextChar, so the second byte of a double-byte character is not taken for a dot or a letter.
 */
#include "app/FileTypes.h"

#include "app/StoredName.h"

#include <cstring>
#include <vector>

namespace quillmere {
namespace {

struct KnownType {
    const char* extension;  // lower case
    const char* description;
};

// The descriptions a stock Windows desktop gives for the types these games
// and their tools store most often.
constexpr KnownType kKnownTypes[] = {
    {"avi", "Video Clip"},
    {"bat", "Windows Batch File"},
    {"bmp", "Bitmap image"},
    {"cur", "Cursor"},
    {"dll", "Application extension"},
    {"exe", "Application"},
    {"gif", "GIF image"},
    {"htm", "HTML Document"},
    {"html", "HTML Document"},
    {"ico", "Icon"},
    {"ini", "Configuration settings"},
    {"jpeg", "JPEG image"},
    {"jpg", "JPEG image"},
    {"log", "Text Document"},
    {"mid", "MIDI Sequence"},
    {"midi", "MIDI Sequence"},
    {"mp3", "MP3 Format Sound"},
    {"mpg", "Movie Clip"},
    {"png", "PNG image"},
    {"rtf", "Rich Text Format"},
    {"ttf", "TrueType font file"},
    {"txt", "Text Document"},
    {"wav", "Wave Sound"},
    {"wma", "Windows Media Audio file"},
    {"xml", "XML Document"},
    {"zip", "Compressed (zipped) Folder"},
};

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-folds the single-byte characters only: the second byte of a double-byte
// character may look like a letter.
std::string MapSingleBytes(const std::string& text, char (*map)(char))
{
    // The mapping writes in place and stops at a null, hence the terminated copy. The result takes
    // its length from text, so the added null is left out.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    for (char* p = buffer.data(); *p;) {
        char* next = NextChar(p);
        if (next == p + 1) *p = map(*p);
        p = next;
    }
    return std::string(buffer.data(), text.size());
}

}  // namespace

std::string FileExtension(const std::string& fileName)
{
    // The last dot wins: "a.tar.gz" gives "gz" and ".ini" gives "ini". "name." gives an empty
    // text, just as a name without a dot does.
    const char* dot = nullptr;
    for (const char* p = fileName.c_str(); *p; p = NextChar(p))
        if (*p == '.') dot = p;
    return dot ? std::string(dot + 1) : std::string();
}

std::string BuiltInTypeName(const std::string& fileName)
{
    const std::string extension = FileExtension(fileName);
    if (extension.empty()) return "File";
    // The table is in lower case, so "Readme.TXT" is looked up as "txt" and found; "save.Dat" is
    // not, and becomes "DAT File".
    const std::string lower = MapSingleBytes(extension, AsciiLower);
    for (const KnownType& known : kKnownTypes)
        if (lower == known.extension) return known.description;
    return MapSingleBytes(extension, AsciiUpper) + " File";
}

}  // namespace quillmere
