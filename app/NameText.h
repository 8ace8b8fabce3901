#pragma once

// Stored names as people and the file system see them. Names are stored in
// code page 932; on POSIX systems we show them and create files in UTF-8,
// and a name that is not valid code page 932 is kept byte for byte.

#include <string>

namespace quillmere {

enum class NameEncoding {
    Stored,  // the bytes exactly as the archive holds them
    Utf8,    // converted from code page 932 where the whole name converts
};

// Converts code page 932 bytes to UTF-8; false (out untouched) when the text
// is not valid code page 932 or no converter is available.
bool Cp932ToUtf8(const std::string& text, std::string& out);

// Converts UTF-8 to code page 932 bytes; false (out untouched) when the text
// is not valid UTF-8, holds a character code page 932 lacks, or no converter
// is available.
bool Utf8ToCp932(const std::string& text, std::string& out);

// The name in the chosen encoding; falls back to the stored bytes.
std::string PresentName(const std::string& stored, NameEncoding encoding);

// The stored name with every separator (found character by character) written as '/'.
std::string SlashedName(const std::string& stored);

}  // namespace quillmere
