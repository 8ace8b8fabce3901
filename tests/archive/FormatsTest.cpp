// The table of formats: each folder of formats/ is one row of it (the fuzz
// build makes a target per folder), each row has its writer and a test
// writer, and its lookups find every row by its names.

#include "archive/Formats.h"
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

}  // namespace
}  // namespace quillmere::testing
