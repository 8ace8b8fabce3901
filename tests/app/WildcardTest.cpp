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

    EXPECT_TRUE(WildcardMatch("?.wav", "\x93\x8c.wav", TextEncoding::Cp932));
    EXPECT_FALSE(WildcardMatch("?.wav", "\x93\x8c.wav", TextEncoding::Utf8));
}

}  // namespace
}  // namespace quillmere
