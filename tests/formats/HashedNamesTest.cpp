/*
 * Checks how entries known only by a hash get their file names. Names offered from lists or from
 * the archive's own texts go to the entries whose hash they match; NameTheRest then names the
 * others after their hash, with an extension told from their first bytes. Final names must be
 * distinct, and a name made from a hash must lead back to it. The last test covers finding
 * candidate paths in raw script bytes.
 */
#include "formats/HashedNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(HashedNames, TheExtensionOfAnUnknownEntryComesFromItsFirstBytes)
{
    struct Case {
        std::string head;
        // The flag changes the answer for the same bytes: a head of {"a" gives .pat with it and no
        // extension without it.
        bool tfpk;
        const char* extension;
    };
    const Case cases[] = {
        {"\xFA\xFARIQS\x01", false, ".nut"},   {"\x89PNG\r\n", false, ".png"}, {"TFBM", true, ".png"},
        {"OggS", false, ".ogg"},               {"RIFF\0\0\0\0SFPL", true, ".sfl"},
        {std::string("RIFF\0\0\0\0WAVE", 12), false, ".wav"},
        {"GIF89a", false, ".gif"},             {"\xEF\xBB\xBFtext", false, ".txt"}, {"MZ", true, ".dll"},
        {"BM", true, ".bmp"},                  {"{\"a\"", true, ".pat"},            {"{\"a\"", false, ""},
        {"\x11", true, ".pat"},                {"", true, ""},                      {"RIF", false, ""},
        {"plain", false, ""},
    };
    for (const Case& c : cases) {
        Bytes head = Of(c.head);
        // Both strings here end at their first zero byte, so this compares "RIFF" with "RIFF" and
        // then puts in the full twelve bytes. A new case holding just "RIFF" would be replaced
        // too; the WAVE case is not, as its length is given.
        if (c.head == "RIFF\0\0\0\0SFPL") head = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'S', 'F', 'P', 'L'};
        EXPECT_STREQ(HashedNames::ExtensionOf(head, c.tfpk), c.extension) << c.head;
    }
}

TEST(HashedNames, UnknownNamesMapBackToTheirHashes)
{
    HashedNames names({0xAB, 0x1234ABCD, 0xAB, 0x77});
    names.Name(3, "data/known.txt", NameOrigin::Listed);
    const std::vector<Bytes> heads = {Of("OggS"), {}, Of("OggS"), {}};
    names.NameTheRest([&](std::size_t i) { return heads[i]; }, false);
    EXPECT_EQ(names.name(0), "unknown\\000000AB.ogg");
    EXPECT_EQ(names.name(1), "unknown\\1234ABCD");
    EXPECT_EQ(names.name(2), "unknown\\000000AB-1.ogg");  // a hash two entries share
    EXPECT_EQ(names.name(3), "data\\known.txt");
    // Entry 3 has a listed name, so only the first three names carry a hash. The -1 of entry 2
    // must not change the hash read back.
    for (std::size_t i = 0; i < 3; ++i) {
        std::uint32_t hash = 0;
        EXPECT_TRUE(HashedNames::UnknownHash(names.name(i), hash)) << names.name(i);
        EXPECT_EQ(hash, names.hash(i));
    }
    std::uint32_t hash = 0;
    EXPECT_TRUE(HashedNames::UnknownHash("unknown/deadBEEF.png", hash));
    EXPECT_EQ(hash, 0xDEADBEEFu);
    // Exactly eight hex digits must follow a leading unknown folder, then at most a dash with a
    // number and an extension. These have seven or nine digits, a G, a dash without a number, a
    // further folder, or another folder in front.
    for (const char* other : {"unknown\\1234ABC", "unknown\\1234ABCG", "unknown\\1234ABCDE", "unknown\\1234ABCD-",
                              "unknown\\1234ABCD.x\\y", "known\\1234ABCD", "data\\unknown\\1234ABCD", "unknown\\1234ABCD-x"})
        EXPECT_FALSE(HashedNames::UnknownHash(other, hash)) << other;
    const NameReport report = names.Report();
    EXPECT_EQ(report.listed, 1u);
    EXPECT_EQ(report.unknown, 3u);
}

TEST(HashedNames, EntriesThatShareAHashNeverShareAFile)
{
    // Two entries with the hash a list name has: both are named, the second counted on.
    HashedNames names({7, 7, 9, 7});
    const std::uint32_t seven = 7;
    // Offer returns how many entries took the name, here the three whose hash is 7.
    EXPECT_EQ(names.Offer("data/a.txt", &seven, 1, NameOrigin::Listed), 3u);
    // A name no entry can be written under names nothing, from a list or from the archive's texts.
    const std::uint32_t nine = 9;
    for (const char* unsafe : {"../a.txt", "data/../../a.txt", "/etc/a.txt", "C:/a.txt", "a//b.txt", "./a.txt", "", "data/.../a.txt",
                               "data/. ./a.txt", "unknown/00000009", "UNKNOWN/x/a.txt"})
        EXPECT_EQ(names.Offer(unsafe, &nine, 1, NameOrigin::Found), 0u) << unsafe;
    EXPECT_EQ(names.Offer("data/" + std::string(256, 'n') + ".txt", &nine, 1, NameOrigin::Listed), 0u);
    // Entry 2 is the one with hash 9; the refused names must leave it free for the valid offer
    // below.
    EXPECT_FALSE(names.named(2));
    EXPECT_TRUE(HashedNames::Usable("data/\x83\x5C/a.txt"));  // a double-byte character whose second byte is '\\'
    EXPECT_TRUE(HashedNames::Usable("unknown.txt"));
    EXPECT_EQ(names.Offer("data/\x83\x5C.txt", &nine, 1, NameOrigin::Found), 1u);
    names.NameTheRest([](std::size_t) { return Bytes(); }, false);
    EXPECT_EQ(names.name(0), "data\\a.txt");
    EXPECT_EQ(names.name(1), "data\\a-1.txt");
    // Just the slash after data was turned into a backslash; the 0x5C inside the double-byte
    // character is not a separator and stays.
    EXPECT_EQ(names.name(2), "data\\\x83\x5C.txt");
    EXPECT_EQ(names.name(3), "data\\a-2.txt");
}

TEST(HashedNames, ACountedOnNameIsNeverAnotherEntrysName)
{
    // a.txt twice and a real a-1.txt (named later): the second a.txt passes
    // over a-1.txt, which keeps its name; so do unknown entries.
    HashedNames names({1, 2, 1, 5, 5});
    const std::uint32_t one = 1, two = 2;
    names.Offer("a.txt", &one, 1, NameOrigin::Listed);
    // This name arrives after a.txt has matched two entries, so the number for the second a.txt
    // cannot be final before all offers are in.
    names.Offer("a-1.txt", &two, 1, NameOrigin::Found);
    const Bytes png = {0x89, 'P', 'N', 'G'};
    names.NameTheRest([&](std::size_t) { return png; }, false);
    EXPECT_EQ(names.name(0), "a.txt");
    EXPECT_EQ(names.name(1), "a-1.txt");
    EXPECT_EQ(names.name(2), "a-2.txt");
    EXPECT_EQ(names.name(3), "unknown\\00000005.png");
    EXPECT_EQ(names.name(4), "unknown\\00000005-1.png");
}

TEST(HashedNames, PathsInTextsAndScripts)
{
    using namespace std::string_literals;
    // A compiled script keeps strings between length bytes; "data\b" has no extension.
    const Bytes script = Of("load(\"data/a.nut\");\x00\x05title.png\x00x = 3.5;\r\nsee data\\b c\\d.ogg, \"\xE6\x9D\xB1.txt\""s);
    const std::vector<std::string> found = FindPaths(script.data(), script.size());
    // Zero and length bytes bound a path just as quotes, blanks and commas do, while bytes above
    // 0x7F belong to it. 3.5 is returned because it has the form of a name with an extension.
    EXPECT_EQ(found, (std::vector<std::string>{"data/a.nut", "title.png", "3.5", "c\\d.ogg", "\xE6\x9D\xB1.txt"}));
}

}  // namespace
}  // namespace quillmere
