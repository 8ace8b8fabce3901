/*
 * Checks the texts an archive list shows, and how the list and menu follow opening and closing an
 * archive. The row test turns a FakeArchive into rows with RowsOf and compares each cell, while
 * the ratio and type-name helpers are called directly. The last test drives one ShellState through
 * PBG4 and PBG3 files in a temporary folder, so its later steps start from the sort state and menu
 * that earlier ones left.
 */
#include "app/RowTable.h"
#include "app/Shell.h"

#include "tests/app/FakeEntry.h"
#include "formats/pbg3/Pbg3Writer.h"
#include "formats/pbg4/Pbg4Writer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace quillmere {
namespace {

using namespace testing;

TEST(RowTexts, RatioRoundsLikeMulDiv)
{
    struct Case {
        std::uint32_t stored, extracted;
        std::int32_t ratio;
    };
    // The ratio is stored * 100 / extracted, rounded to nearest: 2 of 3 gives 66.67, so 67, and 1
    // of 200 gives exactly 0.5, so 1. An extracted size of 0 yields -1 rather than a division.
    const Case cases[] = {
        {50, 100, 50},   {1, 3, 33},     {2, 3, 67},  {1, 200, 1}, {120, 100, 120},
        {7, 0, -1},      {0, 0, -1},     {0, 5, 0},   {1, 400, 0},  // 0.25 rounds down
        {1, 8, 13},                                                   // 12.5: a half goes up
        {0x7FFFFFFF, 1, -1},                                          // does not fit in 32 bits
        {0x7FFFFFFF, 100, 0x7FFFFFFF},                                // fits exactly
        {0x80000000u, 100, INT32_MIN},                                // both taken as signed
        {100, 0xFFFFFFFFu, -10000},                                   // an extracted size of -1
        {1, 0xFFFFFFF8u, -13},                                        // -12.5: halves away from zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompressionRatio(c.stored, c.extracted), c.ratio) << c.stored << " / " << c.extracted;
    }
    EXPECT_EQ(MulDiv(100, 100, -1), -10000);
    EXPECT_EQ(MulDiv(INT32_MIN, 1, -1), -1);  // 2^31 does not fit
}

TEST(RowTexts, TheFiveTextsOfARow)
{
    struct Case {
        const char* stored;
        std::uint32_t original, compressed;
        const char *name, *path, *type, *size, *ratio;
    };
    // The ratio sets compressed against original: 400 of 1000 gives 40. In the last row 3000000000
    // is shown as 3000000000 - 4294967296 = -1294967296, and 100 divided by that rounds to 0.
    const Case cases[] = {
        {"music/track01.wav", 1000, 400, "track01.wav", "music/", "Wave Sound", "1000", "40"},
        {"empty.txt", 0, 0, "empty.txt", "", "Text Document", "0", "-1"},
        {"raw.bin", 77, 77, "raw.bin", "", "BIN File", "77", "100"},
        {"a\\b\\grown.ecl", 100, 120, "grown.ecl", "a\\b\\", "ECL File", "100", "120"},
        {"noext", 3000000000u, 1, "noext", "", "File", "-1294967296", "0"},  // "%d" of the size
    };
    FakeArchive archive;
    for (const Case& c : cases) archive.items.emplace_back(c.stored, c.original, c.compressed);
    const RowTable rows = RowsOf(archive);
    // Stops the test on a mismatch, since the loop below uses one row number for both rows and
    // cases.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const Case& c = cases[row];
        const char* texts[] = {c.name, c.path, c.type, c.size, c.ratio};
        for (int column = 0; column < 5; ++column) EXPECT_EQ(rows.Text(row, column), texts[column]) << c.stored << " " << column;
    }
}

TEST(RowTexts, TypeNamesFromTheExtensionAlone)
{
    // What follows the last dot decides, so archive.tar.gz is a GZ File. In the last case 0x61 is
    // the second byte of a double-byte character and stays, while the z after it becomes Z.
    const std::pair<const char*, const char*> cases[] = {
        {"a.TXT", "Text Document"},  {"b.Png", "PNG image"},  {"c.dat", "DAT File"}, {"d.anm", "ANM File"},
        {"archive.tar.gz", "GZ File"}, {"noext", "File"},      {"dot.", "File"},      {".hidden", "HIDDEN File"},
        {"x.\x83\x61z", "\x83\x61Z File"},  // only single-byte letters change case
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(BuiltInTypeName(name), type) << name;
}

TEST(OpenAndClose, RowsInIndexOrderAndTheMenuFollows)
{
    TempDir dir;
    ShellState shell;
    EXPECT_FALSE(shell.menu.IsCommandEnabled(kCommandClose));
    EXPECT_FALSE(shell.menu.IsCommandEnabled(kCommandExtract));  // F5 does nothing at start-up
    EXPECT_TRUE(shell.menu.IsCommandEnabled(kCommandSelectAll));  // Ctrl+A is not blocked by the grayed menu
    EXPECT_FALSE(shell.menu.IsMenuItemAvailable(kCommandSelectAll));
    EXPECT_TRUE(shell.menu.IsCommandEnabled(kCommandOpen));

    // b/two.txt is written first, so it must be row 0; name order would put a.txt there.
    const auto first = dir.Write("first.dat", WritePbg4({{"b/two.txt", ToBytes("22")}, {"a.txt", ToBytes("1")}}));
    ASSERT_TRUE(OpenArchiveCommand(shell, first.c_str(), {}));
    ASSERT_EQ(shell.rows.size(), 2u);
    EXPECT_EQ(shell.rows.Text(0, kNameColumn), "two.txt");
    EXPECT_EQ(shell.rows.Text(0, kPathColumn), "b/");
    EXPECT_EQ(shell.rows.Text(1, kNameColumn), "a.txt");
    EXPECT_TRUE(shell.menu.IsMenuItemAvailable(kCommandExtract));
    EXPECT_TRUE(shell.menu.IsMenuItemAvailable(kCommandInverseSelection));

    // A sorted list is replaced by the next archive in its own index order; the sort state stays.
    ColumnClick(shell.rows, shell.sort, kNameColumn);
    // Written in reverse name order, so a list sorted ascending by name would start with x.txt
    // instead.
    const auto second = dir.Write("second.dat", WritePbg3({{"z.txt", {}}, {"y.txt", {}}, {"x.txt", {}}}));
    ASSERT_TRUE(OpenArchiveCommand(shell, second.c_str(), {}));
    ASSERT_EQ(shell.rows.size(), 3u);
    EXPECT_EQ(shell.rows.Text(0, kNameColumn), "z.txt");
    // The click sorted ascending and left the flag set for the next click on that column; opening
    // an archive does not reset it.
    EXPECT_TRUE(shell.sort.descending);

    // A file no reader takes: nothing is open, the list is empty, the menu stays as it was.
    const auto foreign = dir.Write("foreign.dat", ToBytes("no archive here"));
    EXPECT_FALSE(OpenArchiveCommand(shell, foreign.c_str(), {}));
    EXPECT_TRUE(shell.archive.empty());
    EXPECT_TRUE(shell.rows.empty());
    EXPECT_TRUE(shell.menu.IsCommandEnabled(kCommandClose));

    // Closing also works with no archive open, and it is what disables the commands after the
    // failed open.
    CloseArchiveCommand(shell);
    EXPECT_FALSE(shell.menu.IsCommandEnabled(kCommandExtract));
    EXPECT_FALSE(shell.menu.listMenuEnabled);
}

}  // namespace
}  // namespace quillmere
