#include "app/StoredName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere {
namespace {

std::string Apply(void (*operation)(char*), const std::string& name)
{
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    operation(text.data());
    return text.data();
}

struct NameCase {
    std::string name;
    std::string directory, fileName, backslashed;
};

TEST(StoredName, OperationsWalkCharactersNotBytes)
{
    // \x95\x5C is one character whose second byte looks like '\'.
    const NameCase cases[] = {
        {"\x95\x5C/a", "\x95\x5C/", "a", "\x95\x5C\\a"},
        {"\x95\x5C", "", "\x95\x5C", "\x95\x5C"},
        {"\x95/b/c", "\x95/b/", "c", "\x95/b\\c"},  // \x95/ is a character: only the second '/' separates
        {"music/track01.wav", "music/", "track01.wav", "music\\track01.wav"},
        {"a\\b\\c.txt", "a\\b\\", "c.txt", "a\\b\\c.txt"},
        {"a/b\\c.txt", "a/b\\", "c.txt", "a\\b\\c.txt"},  // both kinds count
        {"readme.txt", "", "readme.txt", "readme.txt"},
        {"dir/", "dir/", "dir/", "dir\\"},  // no earlier separator: the name stays whole
        {"a/dir/", "a/dir/", "dir/", "a\\dir\\"},
        {"c:name.txt", "", "name.txt", "c:name.txt"},  // ':' starts a component for the file name only
        {"a//b", "a//", "b", "a\\\\b"},
        {"", "", "", ""},
        {"x/\x81", "x/", "\x81", "x\\\x81"},  // a lead byte before the end is one byte on its own
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(Apply(DirectoryPart, c.name), c.directory) << c.name;
        EXPECT_EQ(Apply(FileNamePart, c.name), c.fileName) << c.name;
        EXPECT_EQ(Apply(ToBackslashes, c.name), c.backslashed) << c.name;
    }
}

TEST(StoredName, SteppingNeverSkipsTheTerminator)
{
    const char lone[] = "\x81";
    EXPECT_EQ(NextChar(lone), lone + 1);
    EXPECT_EQ(NextChar(lone + 1), lone + 1);
    const char pair[] = "\xE0\x40z";
    EXPECT_EQ(NextChar(pair), pair + 2);
    const char notLead[] = "\xA0\x40";  // half-width katakana: single byte
    EXPECT_EQ(NextChar(notLead), notLead + 1);
}

TEST(StoredName, ASeparatorByteInsideADoubleByteCharacterSplitsNothing)
{
    EXPECT_EQ(Apply(DirectoryPart, "\x95\x5C" "a"), "");
    EXPECT_EQ(Apply(FileNamePart, "\x95\x5C" "a"), "\x95\x5C" "a");
    EXPECT_EQ(Apply(ToBackslashes, "\x95/"), "\x95/");
}

}  // namespace
}  // namespace quillmere
