#pragma once

// Shell-style wildcards for choosing entries by name: '*' any run of
// characters (separators included), '?' one character, '[...]' one character
// of a set ("[a-z]", "[!0-9]" or "[^0-9]" for the complement, ']' first to
// include it), '\' takes the next character literally. The pattern matches
// the whole text.

#include <string>

namespace quillmere {

enum class TextEncoding {
    Utf8,   // characters are UTF-8 sequences
    Cp932,  // characters are stepped with the double-byte rule
};

bool WildcardMatch(const std::string& pattern, const std::string& text, TextEncoding encoding);

}  // namespace quillmere
