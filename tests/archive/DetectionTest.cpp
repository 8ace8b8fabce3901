#include "archive/Detection.h"

#include "tests/support/FixedRecordWriter.h"
#include "tests/support/MtArchiveWriter.h"
#include "tests/support/Pbg3Writer.h"
#include "tests/support/Pbg4Writer.h"
#include "tests/support/PbgzWriter.h"
#include "tests/support/Tha1Writer.h"
#include "tests/support/VivitWriter.h"
#include "tests/support/RecordIndexWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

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
        {"RECORD32", WriteHeaderlessRecordIndex(files), "a.txt", 0},
        {"RECORD32X", WriteEncryptedRecordIndex(files), "a.txt", 0},
        {"MT19937", WriteMtArchive(files, MtIndexVariant::MtOnly), "a.txt", 0},
        {"MT19937", WriteMtArchive(files, MtIndexVariant::MtAndSteppedXor), "a.txt", 0},
        {"FIXED108", WriteFixedRecord(files), "a.txt", 0},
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

TEST(Detection, KnownAnswerArchivesReachTheirOwnReaders)
{
    // The readers without a signature must turn away each other's files and the signed formats.
    const std::pair<const char*, const char*> cases[] = {
        {"pbg3.dat", "PBG3"},
        {"pbg4.dat", "PBG4"},
        {"pbgz-eiyashou.dat", "PBGZ"},
        {"pbgz-alternative.dat", "PBGZ"},
        {"tha1.dat", "THA1"},
        {"numbered.dat", "PBG1A"},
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

// Fake readers for the table-driven walk. A file is a list of words; the
// word "<id>" makes reader <id> accept it with one entry, "<id>e" with an
// empty index, "<id>x" makes its Open throw. Every reader counts its Open
// calls, its destructions and, for the keyed one, its key-table choices.
struct FakeCounters {
    int opens = 0;
    int destroyed = 0;
    int keyTable = -1;  // the last SelectKeyTable argument, -1 before any
    bool failAllocation = false;
};

template <int Id>
class FakeFormat {
public:
    struct EntryRecord {
        std::string name;
        const char* Name() const { return name.c_str(); }
        std::uint32_t OriginalSize() const { return 1; }
        std::uint32_t CompressedSize() const { return 1; }
    };
    using EntryList = EntryListOf<EntryRecord>;

    static FakeCounters counters;

    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept
    {
        return counters.failAllocation ? nullptr : ::operator new(size, std::nothrow);
    }
    static void operator delete(void* p) noexcept { ::operator delete(p); }

    virtual ~FakeFormat() { ++counters.destroyed; }

    bool Open(const char* path, EntryList& entries)
    {
        ++counters.opens;
        std::ifstream in(path);
        const std::string id = std::to_string(Id);
        for (std::string word; in >> word;) {
            if (word == id) {
                entries.push_back({"from reader " + id});
                return true;
            }
            if (word == id + "e") return true;
            if (word == id + "x") throw std::length_error("damaged index");
        }
        return false;
    }
    bool Extract(const EntryRecord&, std::ostream&, ProgressCallback, void*) { return true; }
    void SelectKeyTable(bool alternative) { counters.keyTable = alternative ? 1 : 0; }
};
template <int Id>
FakeCounters FakeFormat<Id>::counters;

const FormatStep kFakeOrder[] = {
    {"ONE", TryOpenArchive<FakeFormat<1>>, nullptr},
    {"TWO", TryOpenArchive<FakeFormat<2>>, nullptr},
    {"KEYED", TryOpenArchive<FakeFormat<3>>, AskKeyTable<FakeFormat<3>>},
    {"FOUR", TryOpenArchive<FakeFormat<4>>, nullptr},
};

void ResetFakes()
{
    FakeFormat<1>::counters = {};
    FakeFormat<2>::counters = {};
    FakeFormat<3>::counters = {};
    FakeFormat<4>::counters = {};
}

TEST(DetectionOrder, TheEarliestAcceptingReaderWinsAndLaterOnesAreNeverOffered)
{
    struct Case {
        const char* contents;
        const char* winner;  // null: nobody accepts
        int opensOfReader4;
    };
    const Case cases[] = {
        {"2 4", "TWO", 0},
        {"4 1", "ONE", 0},
        {"1e 4", "FOUR", 1},  // an empty index is that reader's rejection
        {"1x 2e 4", "FOUR", 1},  // so is an exception out of Open
        {"2x", nullptr, 1},
        {"", nullptr, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ResetFakes();
        CurrentArchive current;
        Question question;
        const std::string path = dir.Write("fake.dat", ToBytes(c.contents));
        const bool opened = OpenArchiveFile(current, question.function(), path.c_str(), kFakeOrder, std::size(kFakeOrder));
        EXPECT_EQ(opened, c.winner != nullptr) << c.contents;
        if (c.winner) {
            EXPECT_STREQ(current.formatName(), c.winner) << c.contents;
            EXPECT_EQ(std::string(current.get()->GetEntryName()).rfind("from reader ", 0), 0u);
        } else {
            EXPECT_TRUE(current.empty()) << c.contents;
        }
        EXPECT_EQ(FakeFormat<4>::counters.opens, c.opensOfReader4) << c.contents;
        // Every rejected attempt released its archive.
        EXPECT_EQ(FakeFormat<1>::counters.destroyed, FakeFormat<1>::counters.opens - (opened && !strcmp(c.winner, "ONE")));
        EXPECT_EQ(question.asked, 0) << c.contents;
    }
}

TEST(DetectionOrder, TheKeyTableQuestionIsAskedOnlyWhenThatReaderOpensTheFile)
{
    struct Case {
        const char* contents;
        bool answer;
        int asked;
        int keyTable;
    };
    const Case cases[] = {
        {"3", true, 1, 0},   // Yes keeps the Touhou Eiyashou table
        {"3", false, 1, 1},  // No selects the other table
        {"2 3", true, 0, -1},  // an earlier reader took the file
        {"3e 4", true, 0, -1},  // rejected: never asked
        {"4", true, 0, -1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ResetFakes();
        CurrentArchive current;
        Question question;
        question.answer = c.answer;
        const std::string path = dir.Write("fake.dat", ToBytes(c.contents));
        EXPECT_TRUE(OpenArchiveFile(current, question.function(), path.c_str(), kFakeOrder, std::size(kFakeOrder)));
        EXPECT_EQ(question.asked, c.asked) << c.contents;
        EXPECT_EQ(FakeFormat<3>::counters.keyTable, c.keyTable) << c.contents;
    }
}

TEST(DetectionOrder, ThePreviousArchiveIsGoneAtTheFirstAttempt)
{
    TempDir dir;
    ResetFakes();
    CurrentArchive current;
    Question question;
    const std::string path = dir.Write("fake.dat", ToBytes("4"));
    ASSERT_TRUE(OpenArchiveFile(current, question.function(), path.c_str(), kFakeOrder, std::size(kFakeOrder)));
    ASSERT_EQ(FakeFormat<4>::counters.destroyed, 0);

    // Reopening the same file: the held archive dies when reader 1 is tried, before reader 4 reads again.
    FakeFormat<1>::counters = {};
    FakeFormat<1>::counters.failAllocation = true;  // and a failed allocation is one more rejection
    ASSERT_TRUE(OpenArchiveFile(current, question.function(), path.c_str(), kFakeOrder, std::size(kFakeOrder)));
    EXPECT_EQ(FakeFormat<1>::counters.opens, 0);
    EXPECT_EQ(FakeFormat<4>::counters.destroyed, 1);
    EXPECT_EQ(FakeFormat<4>::counters.opens, 2);

    const std::string other = dir.Write("other.dat", ToBytes("nothing"));
    EXPECT_FALSE(OpenArchiveFile(current, question.function(), other.c_str(), kFakeOrder, std::size(kFakeOrder)));
    EXPECT_TRUE(current.empty());
    EXPECT_EQ(FakeFormat<4>::counters.destroyed, 3);
}

TEST(DetectionOrder, TheRealTableStartsWithTheFormatsInTheirFixedRelativeOrder)
{
    std::size_t count = 0;
    const FormatStep* steps = DetectionOrder(count);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back(steps[i].name);
    // Every known format, in the order detection must try them; formats not built yet are skipped.
    const std::vector<std::string> fixed = {"RECORD32", "RECORD32X", "PBG1A", "PBG3", "PBG4",
                                            "PBGZ", "THA1", "MT19937", "FIXED108"};
    std::size_t at = 0;
    for (const std::string& name : names) {
        while (at < fixed.size() && fixed[at] != name) ++at;
        EXPECT_LT(at, fixed.size()) << name << " is out of order";
    }
}

}  // namespace
}  // namespace quillmere
