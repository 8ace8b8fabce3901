/*
 * Runs PBGArchiveTemplate against a toy format, so that cursor, entry and lifetime rules can be
 * checked without real archive data. OpenList puts a comma-separated string into a stream and
 * opens it; ReadIndex turns that into records, and the tests step through them with EnumFirst and
 * EnumNext. An entry's content is its own name, so every expected size and byte follows from the
 * list passed in. The destructor count is shared by all archives in the process, so the test that
 * reads it sets it to zero first.
 */
#include "archive/PBGArchive.h"

#include "codec/MemoryStream.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace quillmere {
namespace {

using testing::Extraction;
using testing::ExtractEntry;

// A format whose bytes list its entry names, separated by commas.
class ListFormat : public ArchiveReader {
public:
    struct EntryRecord {
        std::string name;
        std::uint32_t size = 0;
        const char* Name() const { return name.c_str(); }
        std::uint32_t OriginalSize() const { return size; }
        // One more than the original size, so a getter that returned the wrong one of the two
        // would fail the size checks.
        std::uint32_t CompressedSize() const { return size + 1; }
    };
    using EntryList = EntryListOf<EntryRecord>;

    static int destroyed;
    virtual ~ListFormat() { ++destroyed; }

    bool Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
    {
        // A false here ends the extraction before anything is written.
        if (!ReportStart(progress, user, entry.Name())) return false;
        out << entry.name;
        return ReportFinished(progress, user);
    }

protected:
    bool ReadIndex(EntryList& entries)
    {
        // On an empty stream the first getline fails, so "" gives no entries and still opens;
        // "a,bb,ccc" gives sizes 1, 2 and 3.
        for (std::string name; std::getline(input_.stream(), name, ',');)
            entries.push_back({name, static_cast<std::uint32_t>(name.size())});
        return true;
    }
};
int ListFormat::destroyed = 0;

// The archive over a list held in memory.
class ListArchive : public PBGArchiveTemplate<ListFormat> {
public:
    bool OpenList(const std::string& names)
    {
        names_.str(names);
        return Open(names_, names.size());
    }

private:
    // A member, not a local of OpenList, so the stream is still there after the call that opens
    // it.
    std::istringstream names_;
};

TEST(PBGArchiveTemplate, AnEmptyIndexHasNoFirstEntry)
{
    ListArchive archive;
    ASSERT_TRUE(archive.OpenList(""));
    EXPECT_FALSE(archive.EnumFirst());
    EXPECT_FALSE(archive.EnumNext());
}

TEST(PBGArchiveTemplate, CursorWalksInIndexOrderAndStaysAtTheEnd)
{
    ListArchive archive;
    ASSERT_TRUE(archive.OpenList("a,bb,ccc"));
    std::vector<std::string> seen;
    for (bool more = archive.EnumFirst(); more; more = archive.EnumNext()) {
        seen.push_back(archive.GetEntryName());
        EXPECT_EQ(archive.GetOriginalSize(), seen.back().size());
        EXPECT_EQ(archive.GetCompressedSize(), seen.back().size() + 1);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "bb", "ccc"}));
    EXPECT_FALSE(archive.EnumNext());
    EXPECT_FALSE(archive.EnumNext());
}

TEST(PBGArchiveTemplate, EntriesOutliveTheCursor)
{
    ListArchive archive;
    ASSERT_TRUE(archive.OpenList("first,second"));
    ASSERT_TRUE(archive.EnumFirst());
    // The caller owns what GetEntry returns.
    std::unique_ptr<PBGArchiveEntry> first(archive.GetEntry());
    EXPECT_STREQ(archive.GetEntryName(), "first");  // GetEntry does not move the cursor
    ASSERT_TRUE(archive.EnumNext());
    EXPECT_FALSE(archive.EnumNext());

    EXPECT_STREQ(first->GetEntryName(), "first");
    EXPECT_EQ(first->GetOriginalSize(), 5u);
    EXPECT_EQ(first->GetCompressedSize(), 6u);
    // Twice, since extracting must not use the entry up.
    for (int i = 0; i < 2; ++i) {
        const Extraction x = ExtractEntry(*first);
        EXPECT_TRUE(x.result);
        EXPECT_EQ(x.bytes, testing::ToBytes("first"));
        EXPECT_EQ(x.log.Joined(), "first extracting...finished.\r\n");
    }
}

TEST(PBGArchiveTemplate, ExtractThroughTheArchiveUsesTheCursor)
{
    ListArchive archive;
    ASSERT_TRUE(archive.OpenList("one,two"));
    archive.EnumFirst();
    archive.EnumNext();
    VectorOutputStream out;
    EXPECT_TRUE(archive.Extract(out, nullptr, nullptr));
    EXPECT_EQ(out.bytes(), testing::ToBytes("two"));
    EXPECT_STREQ(archive.GetEntryName(), "two");
}

TEST(PBGArchiveTemplate, DestroyingThroughTheInterfaceDestroysTheFormat)
{
    // Archives of earlier tests have raised the count already.
    ListFormat::destroyed = 0;
    auto list = std::make_unique<ListArchive>();
    list->OpenList("x");
    // From here the object is held through its base type, so the count can rise only through a
    // virtual destructor.
    std::unique_ptr<PBGArchive> archive = std::move(list);
    archive->EnumFirst();
    std::unique_ptr<PBGArchiveEntry> entry(archive->GetEntry());
    entry.reset();  // an entry never touches its archive
    EXPECT_EQ(ListFormat::destroyed, 0);
    archive.reset();
    EXPECT_EQ(ListFormat::destroyed, 1);
}

}  // namespace
}  // namespace quillmere
