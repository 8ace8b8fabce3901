#include "archive/Detection.h"

#include "tests/support/Pbg3Writer.h"
#include "tests/support/Pbg4Writer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testing;

struct Question {
    int asked = 0;
    bool answer = true;
    EiyashouQuestion function()
    {
        return [this] {
            ++asked;
            return answer;
        };
    }
};

TEST(Detection, OpensEachFormatWithItsOwnReader)
{
    TempDir dir;
    const std::vector<StoredFile> files = {{"a.txt", ToBytes("alpha")}, {"b.txt", ToBytes("beta")}};
    struct Case {
        const char* format;
        Bytes bytes;
    };
    const Case cases[] = {{"PBG3", WritePbg3(files)}, {"PBG4", WritePbg4(files)}};
    for (const auto& c : cases) {
        CurrentArchive current;
        Question question;
        ASSERT_TRUE(OpenArchiveFile(current, question.function(), dir.Write("x.dat", c.bytes).c_str())) << c.format;
        EXPECT_STREQ(current.formatName(), c.format);
        EXPECT_STREQ(current.get()->GetEntryName(), "a.txt");  // the cursor is on the first entry
        EXPECT_EQ(question.asked, 0);
    }
}

TEST(Detection, AFileNoReaderTakesLeavesNothingOpen)
{
    TempDir dir;
    CurrentArchive current;
    Question question;
    ASSERT_TRUE(OpenArchiveFile(current, question.function(), dir.Write("a.dat", WritePbg4({{"a", {1}}})).c_str()));

    Bytes noEntries = EncodePbg4Header(0, 16, 0);
    noEntries.insert(noEntries.end(), {0, 0});  // an index stream that decodes to nothing
    for (const Bytes& bytes : {ToBytes("not an archive at all"), Bytes{}, noEntries}) {
        EXPECT_FALSE(OpenArchiveFile(current, question.function(), dir.Write("b.dat", bytes).c_str()));
        EXPECT_TRUE(current.empty());
    }
    EXPECT_FALSE(OpenArchiveFile(current, question.function(), (dir.path() / "missing.dat").string().c_str()));
}

}  // namespace
}  // namespace quillmere
