// The table of formats: each folder of formats/ is one row of it (the fuzz
// build makes a target per folder), each row has its writer and a test
// writer, and its lookups find every row by its names.

#include "archive/Formats.h"
#include "formats/pbgz/PbgzWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace quillmere::testing {
namespace {

TEST(FormatTable, EveryFolderOfFormatsIsOneRowWithAWriterAndTestWriter)
{
    std::set<std::string> folders;
    for (const auto& item : std::filesystem::directory_iterator(std::string(QUILLMERE_TEST_DATA) + "/../../formats"))
        if (item.is_directory()) folders.insert(item.path().filename().string());
    std::set<std::string> rows, games;
    for (const FormatRow& format : Formats()) {
        SCOPED_TRACE(format.name);
        ASSERT_NE(format.folder, nullptr);
        EXPECT_TRUE(rows.insert(format.folder).second);
        EXPECT_EQ(FindFormatByFolder(format.folder), &format);
        EXPECT_EQ(FindFormat(format.name), &format);
        EXPECT_NE(format.makeWriter, nullptr);
        EXPECT_TRUE(std::any_of(AllWriters().begin(), AllWriters().end(),
                                [&](const FormatWriter& writer) { return std::string(writer.format) == format.name; }));
        for (std::size_t t = 0; t < format.keyTables.size(); ++t)
            EXPECT_EQ(FindKeyTable(format, format.keyTables[t].reported), static_cast<int>(t)) << format.keyTables[t].name;
    }
    EXPECT_EQ(rows, folders);
    for (const GameFormat& game : GameFormats()) EXPECT_TRUE(games.insert(game.game).second) << game.game << " twice";
}

// A table (or a game's) put in use on an open archive, as the user's choice;
// one its format lacks changes nothing.
TEST(FormatTable, UseKeyTableTakesTablesAndGamesOfTheArchivesFormat)
{
    MemoryFile file(WritePbgz({{"a.txt", TextBytes(100)}}));
    ASSERT_TRUE(file.Detect());
    for (const char* other : {"th13", "th175", "nothing"}) {
        EXPECT_FALSE(UseKeyTable(file.current, other)) << other;
        EXPECT_EQ(file.current.keys().table, "Touhou Eiyashou table") << other;
    }
    for (const auto& [name, table] : {std::pair{"th09", "alternative table"}, std::pair{"th08tr", "th08 trial table"}}) {
        EXPECT_TRUE(UseKeyTable(file.current, name)) << name;
        EXPECT_EQ(file.current.keys().table, table);
        EXPECT_EQ(file.current.keys().basis, KeyReport::Basis::Chosen);
    }
}

// Game ids name their tables wherever a table is named, and each table names its games.
TEST(FormatTable, GamesNameTheirTablesAndTablesTheirGames)
{
    const FormatRow& pbgz = *FindFormat("PBGZ");
    const FormatRow& tha1 = *FindFormat("THA1");
    struct Case {
        const FormatRow& format;
        const char* name;
        int table;
    };
    const Case cases[] = {
        {pbgz, "eiyashou", 0}, {pbgz, "th08", 0}, {pbgz, "TH09TR", 0}, {pbgz, "th09", 1}, {pbgz, "th08tr", 2},
        {pbgz, "th08 trial table", 2}, {pbgz, "th14", -1}, {tha1, "th143", 3}, {tha1, "alcostg", 0}, {tha1, "th08", -1},
        {*FindFormat("PBG3"), "th06", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(FindKeyTable(c.format, c.name), c.table) << c.format.name << " " << c.name;

    EXPECT_EQ(KeyTableGames(pbgz, 0), "th08, th09tr");
    EXPECT_EQ(KeyTableGames(pbgz, 2), "th08tr");
    EXPECT_EQ(KeyTableGames(tha1, 1), "th12, th125, th128; trials of th12");
    EXPECT_EQ(KeyTableGames(tha1, 4), "");  // no such table

    // TFPK's games, once known as the games of a format not read yet.
    for (const char* id : {"th135", "th145", "th155"}) {
        const GameFormat* game = FindGame(id);
        ASSERT_NE(game, nullptr) << id;
        EXPECT_EQ(FindFormat(game->format), FindFormat("TFPK")) << id;
    }
    // In the order the games came out, a trial before its game.
    std::string order;
    for (const GameFormat& game : GameFormats()) order += game.game + " ";
    EXPECT_NE(order.find("th07 th075 th08tr th08 th09tr th09 th095 th10 th105 "), std::string::npos) << order;
}

}  // namespace
}  // namespace quillmere::testing
