#include "app/Wildcard.h"

#include "app/NameText.h"
#include "app/StoredName.h"

#include <cstdint>
#include <vector>

namespace quillmere {
namespace {

using Chars = std::vector<std::uint32_t>;

// A byte that starts no valid sequence stands for itself, above every code point.
constexpr std::uint32_t kLoneByte = 0x110000;

Chars DecodeUtf8(const std::string& text)
{
    Chars chars;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        const int length = Utf8LeadLength(c);
        bool valid = length > 0 && end - p >= length;
        std::uint32_t value = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        for (int i = 1; valid && i < length; ++i) {
            valid = (p[i] & 0xC0) == 0x80;
            value = (value << 6) | (p[i] & 0x3F);
        }
        if (!valid) {
            chars.push_back(kLoneByte + c);
            ++p;
        } else {
            chars.push_back(value);
            p += length;
        }
    }
    return chars;
}

// Characters of a stored name, stepped with the same double-byte rule as the path operations.
Chars DecodeCp932(const std::string& text)
{
    Chars chars;
    for (const char* p = text.c_str(); *p;) {
        const char* next = NextChar(p);
        std::uint32_t c = static_cast<unsigned char>(*p);
        if (next - p == 2) c = c << 8 | static_cast<unsigned char>(p[1]);
        chars.push_back(c);
        p = next;
    }
    return chars;
}

std::uint32_t AsciiLower(std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
std::uint32_t AsciiUpper(std::uint32_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// A character of the pattern against one of the text, ASCII letters in either case when folding.
bool Same(std::uint32_t p, std::uint32_t c, bool fold) { return p == c || (fold && AsciiLower(p) == AsciiLower(c)); }

// Matches the set that starts at pattern[at] (just after '['); sets `end` to
// the position after its ']'. Without a closing ']' the '[' is literal: false
// with end unchanged. Folding, an ASCII letter is in the set when either of
// its cases is.
bool ParseSet(const Chars& pattern, std::size_t at, std::uint32_t c, bool fold, bool& matched, std::size_t& end)
{
    std::size_t i = at;
    const bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negate) ++i;
    bool found = false;
    for (bool first = true; i < pattern.size(); first = false) {
        if (pattern[i] == ']' && !first) {
            matched = found != negate;
            end = i + 1;
            return true;
        }
        std::uint32_t low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
        std::uint32_t high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = pattern[i + 2];
            i += 2;
            if (high == '\\' && i + 1 < pattern.size()) high = pattern[++i];
        }
        const auto within = [&](std::uint32_t x) { return x >= low && x <= high; };
        if (within(c) || (fold && (within(AsciiLower(c)) || within(AsciiUpper(c))))) found = true;
        ++i;
    }
    return false;
}

// Matches one pattern element at pattern[p] against c; sets next to the element after it.
bool MatchOne(const Chars& pattern, std::size_t p, std::uint32_t c, bool fold, std::size_t& next)
{
    if (pattern[p] == '?') {
        next = p + 1;
        return true;
    }
    if (pattern[p] == '[') {
        bool matched = false;
        if (ParseSet(pattern, p + 1, c, fold, matched, next)) return matched;
    }
    if (pattern[p] == '\\' && p + 1 < pattern.size()) {
        next = p + 2;
        return Same(pattern[p + 1], c, fold);
    }
    next = p + 1;
    return Same(pattern[p], c, fold);
}

}  // namespace

bool WildcardMatch(const std::string& patternText, const std::string& text, TextEncoding encoding, LetterCase letters)
{
    const bool fold = letters == LetterCase::Ignored;
    const Chars pattern = encoding == TextEncoding::Utf8 ? DecodeUtf8(patternText) : DecodeCp932(patternText);
    const Chars chars = encoding == TextEncoding::Utf8 ? DecodeUtf8(text) : DecodeCp932(text);

    // Greedy with one backtrack point: the last '*' and where it started matching.
    std::size_t p = 0, t = 0;
    bool haveStar = false;
    std::size_t starP = 0, starT = 0;
    while (t < chars.size()) {
        std::size_t next = 0;
        if (p < pattern.size() && pattern[p] == '*') {
            haveStar = true;
            starP = ++p;
            starT = t;
        } else if (p < pattern.size() && MatchOne(pattern, p, chars[t], fold, next)) {
            p = next;
            ++t;
        } else if (haveStar) {
            p = starP;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace quillmere
