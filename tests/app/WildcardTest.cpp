/*
 * Checks wildcard matching of a pattern against a whole name, with the text encoding deciding how
 * many bytes one character takes. The first test covers the pattern syntax, and the second runs
 * each pattern twice, with and without regard to letter case.
 */
#include "app/Wildcard.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(Wildcard, MatchesTheWholeName)
{
    struct Case {
        const char *pattern, *text;
        bool matches;
    };
    // A ] directly after [ belongs to the set, and both ! and ^ negate one. For a*b*c the final c
    // must end the text, so aXbYbZ fails.
    const Case cases[] = {
        {"*", "", true},
        {"*", "a/b/c.txt", true},  // '*' crosses separators
        {"*.txt", "a/b/c.txt", true},
        {"*.txt", "c.txt.bak", false},
        {"bgm/*", "bgm/a.wav", true},
        {"bgm/*", "se/bgm/a.wav", false},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"?.wav", "\xE6\x9D\xB1.wav", true},  // one character, three bytes
        {"[ab]*", "b1", true},
        {"[a-c]1", "d1", false},
        {"[!a-c]1", "d1", true},
        {"[^a-c]1", "a1", false},
        {"[]]", "]", true},
        {"[a", "[a", true},  // an unclosed set is literal
        {"\\*", "*", true},
        {"\\*", "x", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"", "", true},
        {"", "a", false},
        {"**a", "bba", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text, TextEncoding::Utf8), c.matches) << c.pattern << " ~ " << c.text;

    // In code page 932 these two bytes are one character, which ? takes whole; read as UTF-8 they
    // are not one character, so it cannot.
    EXPECT_TRUE(WildcardMatch("?.wav", "\x93\x8c.wav", TextEncoding::Cp932));
    EXPECT_FALSE(WildcardMatch("?.wav", "\x93\x8c.wav", TextEncoding::Utf8));
}

TEST(Wildcard, IgnoringCaseFoldsAsciiLettersOnly)
{
    struct Case {
        const char *pattern, *text;
        bool matched, ignored;  // in their own case, ignoring it
    };
    // Folding can also end a match: B lies outside a-c in its own case, so [!a-c] takes it, but
    // not once case is ignored. For [Z-a], folding both bounds to one case would leave an empty
    // range and lose the _ between them.
    const Case cases[] = {
        {"*.txt", "README.TXT", false, true},
        {"BGM/*.WAV", "bgm/Title.wav", false, true},
        {"[a-c]*", "B1", false, true},
        {"[A-C]*", "b1", false, true},
        {"[!a-c]*", "B1", true, false},
        {"\\T", "t", false, true},
        {"*.txt", "a.txt", true, true},
        {"?", "_", true, true},  // '_' sits between the upper and lower case letters
        {"[Z-a]", "_", true, true},
        {"\xC3\xA9", "\xC3\x89", false, false},  // e acute keeps its case
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.text, TextEncoding::Utf8), c.matched) << c.pattern << " ~ " << c.text;
        EXPECT_EQ(WildcardMatch(c.pattern, c.text, TextEncoding::Utf8, LetterCase::Ignored), c.ignored) << c.pattern << " ~ " << c.text;
    }
    // A double-byte character's trail byte may be a letter's code: it is never folded.
    EXPECT_FALSE(WildcardMatch("\x83\x61.txt", "\x83\x41.txt", TextEncoding::Cp932, LetterCase::Ignored));
    EXPECT_TRUE(WildcardMatch("*.TXT", "\x83\x61.txt", TextEncoding::Cp932, LetterCase::Ignored));
}

}  // namespace
}  // namespace quillmere
