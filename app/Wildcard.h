#pragma once

// Shell-style wildcards for choosing entries by name: '*' any run of
// characters (separators included), '?' one character, '[...]' one character
// of a set ("[a-z]", "[!0-9]" or "[^0-9]" for the complement, ']' first to
// include it), '\' takes the next character literally. The pattern matches
// the whole text. Letters match in their own case, or, with
// LetterCase::Ignored, ASCII letters in either case (a-z and A-Z only: the
// double-byte letters of code page 932 and other scripts keep their case).

#include <string>

namespace quillmere {

enum class TextEncoding {
    Utf8,   // characters are UTF-8 sequences
    Cp932,  // characters are stepped with the double-byte rule
};

enum class LetterCase { Matched, Ignored };

bool WildcardMatch(const std::string& pattern, const std::string& text, TextEncoding encoding,
                   LetterCase letters = LetterCase::Matched);

}  // namespace quillmere
