#include "archive/Detection.h"

#include "tests/support/FixedRecordWriter.h"
#include "tests/support/MtArchiveWriter.h"
#include "tests/support/Pbg3Writer.h"
#include "tests/support/Pbg4Writer.h"
#include "tests/support/RecordIndexWriter.h"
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
    const Case cases[] = {
        {"PBG3", WritePbg3(files)},
        {"PBG4", WritePbg4(files)},
        {"RECORD32", WriteHeaderlessRecordIndex(files)},
        {"RECORD32X", WriteEncryptedRecordIndex(files)},
        {"MT19937", WriteMtArchive(files, MtIndexVariant::MtOnly)},
        {"MT19937", WriteMtArchive(files, MtIndexVariant::MtAndSteppedXor)},
        {"FIXED108", WriteFixedRecord(files)},
    };
    for (const auto& c : cases) {
        CurrentArchive current;
        Question question;
        ASSERT_TRUE(OpenArchiveFile(current, question.function(), dir.Write("x.dat", c.bytes).c_str())) << c.format;
        EXPECT_STREQ(current.formatName(), c.format);
        EXPECT_STREQ(current.get()->GetEntryName(), "a.txt");  // the cursor is on the first entry
        EXPECT_EQ(question.asked, 0);
    }
}

TEST(Detection, KnownAnswerArchivesReachTheirOwnReaders)
{
    // The readers without a signature must turn away each other's files and the signed formats.
    const std::pair<const char*, const char*> cases[] = {
        {"pbg3.dat", "PBG3"},
        {"pbg4.dat", "PBG4"},
        {"mt-variant-a.dat", "MT19937"},
        {"mt-variant-b.dat", "MT19937"},
        {"fixed-record.dat", "FIXED108"},
        {"record-index-headerless.dat", "RECORD32"},
        {"record-index-encrypted.dat", "RECORD32X"},
    };
    for (const auto& [file, format] : cases) {
        CurrentArchive current;
        Question question;
        ASSERT_TRUE(OpenArchiveFile(current, question.function(), FixturePath(file).c_str())) << file;
        EXPECT_STREQ(current.formatName(), format) << file;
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
