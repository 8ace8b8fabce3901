#include "archive/Detection.h"

#include "tests/support/Pbg3Writer.h"
#include "tests/support/Pbg4Writer.h"
#include "tests/support/PbgzWriter.h"
#include "tests/support/Tha1Writer.h"
#include "tests/support/VivitWriter.h"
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
        const char* firstName;
        int questions;  // only "PBGZ" archives ask
    };
    const Case cases[] = {
        {"PBG1A", WriteVivit({files[0].data, files[1].data}), "DATA0000", 0},
        {"PBG3", WritePbg3(files), "a.txt", 0},
        {"PBG4", WritePbg4(files), "a.txt", 0},
        {"PBGZ", WritePbgz(files), "a.txt", 1},
        {"THA1", WriteTha1(files), "a.txt", 0},
    };
    for (const auto& c : cases) {
        CurrentArchive current;
        Question question;
        ASSERT_TRUE(OpenArchiveFile(current, question.function(), dir.Write("x.dat", c.bytes).c_str())) << c.format;
        EXPECT_STREQ(current.formatName(), c.format);
        EXPECT_STREQ(current.get()->GetEntryName(), c.firstName) << c.format;  // the cursor is on the first entry
        EXPECT_EQ(question.asked, c.questions) << c.format;
    }
}

TEST(Detection, TheEiyashouAnswerSelectsThePbgzKeyTable)
{
    struct Case {
        const char* fixture;
        bool answer;
        bool matches;
    };
    const Case cases[] = {
        {"pbgz-eiyashou", true, true},
        {"pbgz-eiyashou", false, false},
        {"pbgz-alternative", false, true},
        {"pbgz-alternative", true, false},
    };
    for (const auto& c : cases) {
        CurrentArchive current;
        Question question;
        question.answer = c.answer;
        ASSERT_TRUE(OpenArchiveFile(current, question.function(), FixturePath(std::string(c.fixture) + ".dat").c_str()));
        EXPECT_EQ(question.asked, 1);
        EXPECT_EQ(CompareWithManifest(*current.get(), c.fixture).empty(), c.matches) << c.fixture << " answered " << c.answer;
    }
}

TEST(Detection, APbgzFileWithNoEntriesIsNotAskedAbout)
{
    TempDir dir;
    CurrentArchive current;
    Question question;
    EXPECT_FALSE(OpenArchiveFile(current, question.function(), dir.Write("x.dat", WritePbgz({})).c_str()));
    EXPECT_EQ(question.asked, 0);
    EXPECT_TRUE(current.empty());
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
