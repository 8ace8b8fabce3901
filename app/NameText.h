#pragma once

// Stored names as people and the file system see them. Names are stored in
// code page 932, whatever the system's own code page. The program shows them
// and creates files in Unicode: UTF-8 inside, UTF-16 at Windows' wide
// interfaces. A name that is not valid code page 932 is kept byte for byte
// on POSIX systems; on Windows it is read in the system's ANSI code page, as
// the system itself would read those bytes.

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

// A stored name (or any text a reader sends, which is ASCII or a stored
// name) in UTF-8: from code page 932 when the whole text is valid code page
// 932; else, on Windows, from the system's ANSI code page. False (out
// untouched) when neither converts it.
bool StoredToUtf8(const std::string& stored, std::string& out);

// The name in the chosen encoding; falls back to the stored bytes.
std::string PresentName(const std::string& stored, NameEncoding encoding);

// The number of bytes of the UTF-8 character whose first byte is lead (1 to
// 4), or 0 when lead cannot begin one (a continuation byte, 0xF8 and above).
constexpr int Utf8LeadLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
}

// Whether every character of text is a well-formed UTF-8 sequence (by its
// lead and continuation bytes; overlong forms are not looked for).
bool IsUtf8(const std::string& text);

// A text as a terminal (or a program told it is UTF-8) should get it: control characters (C0, DEL, and C1
// written in UTF-8) become \xNN, so a name can neither send escape sequences
// nor split a TSV row. A text meant as UTF-8 (a name that did not convert
// keeps its stored bytes) also has every byte that is not part of a UTF-8
// character escaped, so a stray 0x9B cannot act as a control on an 8-bit
// terminal; stored bytes shown as they are keep their double-byte characters.
std::string Printable(const std::string& text, NameEncoding encoding = NameEncoding::Utf8);

// The stored name with every separator (found character by character) written as '/'.
std::string SlashedName(const std::string& stored);

#if defined(_WIN32)
// UTF-8 and UTF-16 for Windows' wide interfaces. Utf8ToWide refuses (false,
// out untouched) text that is not valid UTF-8; WideToUtf8 writes an unpaired
// surrogate as U+FFFD.
bool Utf8ToWide(const std::string& utf8, std::wstring& out);
std::wstring Utf8ToWide(const std::string& utf8);  // invalid sequences as U+FFFD
std::string WideToUtf8(const std::wstring& wide);
// Between bytes in the system's ANSI code page and UTF-8; false (out
// untouched) when the text does not convert exactly.
bool AnsiToUtf8(const std::string& text, std::string& out);
bool Utf8ToAnsi(const std::string& text, std::string& out);

// A stored name, or a text a reader sends, for showing on screen: as
// StoredToUtf8 converts it; bytes that no code page takes are shown as U+FFFD.
std::wstring StoredToWide(const std::string& stored);
#endif

}  // namespace quillmere
