#pragma once

// Operations on stored names: NUL-terminated byte strings in the games' code
// page (932: lead bytes 0x81-0x9F and 0xE0-0xFC), directories separated by
// '/' or '\'. The second byte of a character can be 0x5C, so names are
// walked character by character and only the first byte of a character is
// compared.

#include <cstddef>

namespace quillmere {

// The next character after p: one byte on, two after a lead byte that is not
// followed by the terminator; p itself at the terminator.
const char* NextChar(const char* p);
inline char* NextChar(char* p) { return const_cast<char*>(NextChar(static_cast<const char*>(p))); }

// Cuts text just after its last separator (keeping it); empty when it has none.
void DirectoryPart(char* text);
// Moves the last path component to the start of text.
void FileNamePart(char* text);

// The same two parts without copying: the length DirectoryPart keeps, and
// the position where the text FileNamePart keeps begins.
std::size_t DirectoryLength(const char* text);
std::size_t FileNameStart(const char* text);
// Turns every '/' character into '\'.
void ToBackslashes(char* text);

}  // namespace quillmere
