/*
 * Checks sorting by column, the direction that repeated header clicks choose, and the selection
 * marks kept beside the rows. Lists come from a FakeArchive through RowsOf, are reordered in place
 * by SortRows or ColumnClick, and are read back as names or paths. Sorting is expected to be
 * stable in both directions, and several expected orders rest on that. The last test joins the two
 * halves: sorting moves rows but not marks.
 */
#include "app/Selection.h"
#include "app/Sorting.h"

#include "tests/app/FakeEntry.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testing;

std::vector<std::string> Names(const RowTable& rows)
{
    std::vector<std::string> names;
    for (std::size_t row = 0; row < rows.size(); ++row) names.push_back(rows.Text(row, kNameColumn));
    return names;
}

FakeArchive ArchiveOf(std::initializer_list<const char*> names)
{
    FakeArchive archive;
    for (const char* name : names) archive.items.emplace_back(name, 1, 1);
    return archive;
}

TEST(Sorting, ColumnKindsAndDirections)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::uint32_t>> files;  // stored name, extracted size (stored size 50)
        int column;
        bool descending;
        std::vector<std::string> expected;
    };
    // Sizes compared as text would give 10, 100, 9, so a, c, b. With a stored size of 50 the
    // ratios are 0 for big, -1 for none and 50 for half. In the path cases x/2 and x/1 share the
    // key x/, so 2 stays before 1 even when descending; reversing an ascending result would swap
    // them.
    const std::vector<Case> cases = {
        {"sizes as numbers", {{"a", 10}, {"b", 9}, {"c", 100}}, kSizeColumn, false, {"b", "a", "c"}},
        {"sizes descending", {{"a", 10}, {"b", 9}, {"c", 100}}, kSizeColumn, true, {"c", "a", "b"}},
        {"a ratio of -1 before 0", {{"big", 0x7FFFFFFF}, {"none", 0}, {"half", 100}}, kRatioColumn, false,
         {"none", "big", "half"}},
        {"names by byte value", {{"a", 1}, {"B", 1}, {"abc", 1}, {"ab", 1}}, kNameColumn, false, {"B", "a", "ab", "abc"}},
        {"bytes above 0x7F after letters", {{"\x82\xA0", 1}, {"z", 1}}, kNameColumn, false, {"z", "\x82\xA0"}},
        {"paths, equal keys keep their order", {{"x/2", 1}, {"1", 1}, {"x/1", 1}}, kPathColumn, false, {"1", "2", "1"}},
        {"descending keeps equal keys in order too", {{"x/2", 1}, {"1", 1}, {"x/1", 1}}, kPathColumn, true,
         {"2", "1", "1"}},
    };
    for (const Case& c : cases) {
        FakeArchive archive;
        for (const auto& [name, size] : c.files) archive.items.emplace_back(name, size, 50);
        RowTable rows = RowsOf(archive);
        SortRows(rows, c.column, c.descending);
        EXPECT_EQ(Names(rows), c.expected) << c.what;
    }
}

TEST(Sorting, RowsOfTheSameTypeStayInNameOrderInBothDirections)
{
    FakeArchive archive = ArchiveOf({"d.wav", "b.txt", "c.wav", "a.txt"});
    RowTable rows = RowsOf(archive);
    SortState state;
    // Sorting by name first sets the order within each type. Without it the type sort would keep
    // the archive's order and give b.txt, a.txt, d.wav, c.wav.
    ColumnClick(rows, state, kNameColumn);
    ColumnClick(rows, state, kTypeColumn);  // a new column: ascending
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"a.txt", "b.txt", "c.wav", "d.wav"}));
    ColumnClick(rows, state, kTypeColumn);
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"c.wav", "d.wav", "a.txt", "b.txt"}));
}

TEST(Sorting, ClicksAlternateAndAnEmptyListStillFlips)
{
    FakeArchive archive = ArchiveOf({"b/x", "a/x", "c/x"});
    RowTable rows = RowsOf(archive);
    // The file names are all x, so the first letter of each path tells the rows apart. Capturing
    // by reference makes each call read the current order.
    auto paths = [&] {
        std::string joined;
        for (std::size_t row = 0; row < rows.size(); ++row) joined += rows.Text(row, kPathColumn).substr(0, 1);
        return joined;
    };
    SortState state;
    const std::pair<int, std::string> clicks[] = {
        {kPathColumn, "abc"}, {kPathColumn, "cba"}, {kPathColumn, "abc"},  // three clicks: up, down, up
        {kSizeColumn, "abc"},                                            // another column starts ascending
    };
    for (const auto& [column, expected] : clicks) {
        ColumnClick(rows, state, column);
        EXPECT_EQ(paths(), expected);
    }
    // The flag holds the direction of the next click on the same column, not of the sort just
    // done: the size click sorted ascending and left it true.
    EXPECT_TRUE(state.descending);

    RowTable empty;
    SortState fresh;
    ColumnClick(empty, fresh, kNameColumn);
    EXPECT_TRUE(fresh.descending);
    ColumnClick(empty, fresh, kNameColumn);
    EXPECT_FALSE(fresh.descending);
}

TEST(Selection, SelectAllAndInverse)
{
    Selection selection;
    selection.SetItemCount(4);
    selection.Select(0);
    selection.Select(2);
    selection.InvertSelection();
    std::vector<long> selected;
    // NextSelected looks only past the row it is given, so -1 starts before row 0 and each result
    // feeds the next call. A result of -1 ends the walk.
    for (long at = selection.NextSelected(-1); at >= 0; at = selection.NextSelected(at)) selected.push_back(at);
    EXPECT_EQ(selected, (std::vector<long>{1, 3}));

    selection.SelectAll();
    EXPECT_EQ(selection.NextSelected(2), 3);
    selection.SetItemCount(2);  // a shorter list drops the marks beyond it
    EXPECT_EQ(selection.NextSelected(1), -1);
    // Growing the list again must not bring back the mark that SelectAll put on row 3.
    selection.SetItemCount(4);
    EXPECT_FALSE(selection.IsSelected(3));

    Selection empty;
    empty.SelectAll();
    empty.InvertSelection();
    EXPECT_EQ(empty.NextSelected(-1), -1);
    EXPECT_EQ(empty.ItemCount(), 0u);
}

TEST(Selection, MarksStayAtTheirPositionsWhenRowsAreSorted)
{
    FakeArchive archive = ArchiveOf({"c", "a", "b"});
    RowTable rows = RowsOf(archive);
    Selection selection;
    selection.SetItemCount(rows.size());
    // This marks position 0, where c stands now, not the entry itself.
    selection.Select(0);
    SortState state;
    ColumnClick(rows, state, kNameColumn);
    // The cast needs a mark to exist, because -1 would become a huge row number. Position 0 is
    // still marked but now shows a.
    EXPECT_EQ(rows.Text(static_cast<std::size_t>(selection.NextSelected(-1)), kNameColumn), "a");
    ColumnClick(rows, state, kNameColumn);  // sorted again: the positions keep following the entries
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"c", "b", "a"}));
}

}  // namespace
}  // namespace quillmere
