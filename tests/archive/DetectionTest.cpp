#include "archive/Detection.h"
#include "archive/Formats.h"

#include "formats/fixed108/Fixed108Writer.h"
#include "formats/mt19937/Mt19937Writer.h"
#include "formats/pbg3/Pbg3Writer.h"
#include "formats/pbg4/Pbg4Writer.h"
#include "formats/pbgz/PbgzWriter.h"
#include "formats/tha1/Tha1Writer.h"
#include "formats/pbg1a/Pbg1aWriter.h"
#include "formats/record32/Record32Writer.h"
#include "formats/record32x/Record32xWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmere {
namespace {

using namespace testing;

struct Question {
    int asked = 0;
    bool answer = true;
    // Content decides first; the question comes only when it cannot.
    KeyTableChoice function(PbgzTable table = PbgzTable::Auto)
    {
        return {table, [this] {
                    ++asked;
                    return answer;
                }};
    }
};

TEST(Detection, OpensEachFormatWithItsOwnReader)
{
    const std::vector<StoredFile> files = {{"a.txt", ToBytes("alpha")}, {"b.txt", ToBytes("beta")}};
    struct Case {
        const char* format;
        Bytes bytes;
        const char* firstName;
        int questions;  // only "PBGZ" archives ask
    };
    const Case cases[] = {
        {"PBG1A", WritePbg1a({files[0].data, files[1].data}), "DATA0000", 0},
        {"PBG3", WritePbg3(files), "a.txt", 0},
        {"PBG4", WritePbg4(files), "a.txt", 0},
        {"PBGZ", WritePbgz(files), "a.txt", 1},
        {"THA1", WriteTha1(files), "a.txt", 0},
        {"RECORD32", WriteRecord32(files), "a.txt", 0},
        {"RECORD32X", WriteRecord32x(files), "a.txt", 0},
        {"MT19937", WriteMt19937(files, MtIndexVariant::MtOnly), "a.txt", 0},
        {"MT19937", WriteMt19937(files, MtIndexVariant::MtAndSteppedXor), "a.txt", 0},
        {"FIXED108", WriteFixed108(files), "a.txt", 0},
    };
    for (const auto& c : cases) {
        MemoryFile file(c.bytes);
        Question question;
        ASSERT_TRUE(file.Detect(question.function())) << c.format;
        EXPECT_STREQ(file.current.formatName(), c.format);
        EXPECT_STREQ(file.current.get()->GetEntryName(), c.firstName) << c.format;  // the cursor is on the first entry
        EXPECT_EQ(question.asked, c.questions) << c.format;
    }
}

TEST(Detection, PbgzContentDecidesItsKeyTableAndAnExplicitTableWins)
{
    // Both known-answer archives hold a WAVE file whose samples tell the tables apart.
    struct Case {
        const char* fixture;
        PbgzTable table;
        bool matches;
    };
    const Case cases[] = {
        {"pbgz-eiyashou", PbgzTable::Auto, true},
        {"pbgz-alternative", PbgzTable::Auto, true},
        {"pbgz-eiyashou", PbgzTable::Eiyashou, true},
        {"pbgz-eiyashou", PbgzTable::Alternative, false},
        {"pbgz-alternative", PbgzTable::Alternative, true},
        {"pbgz-alternative", PbgzTable::Eiyashou, false},
    };
    for (const auto& c : cases) {
        CurrentArchive current;
        Question question;
        ASSERT_TRUE(OpenArchiveFile(current, question.function(c.table), FixturePath(std::string(c.fixture) + ".dat").c_str()));
        EXPECT_EQ(question.asked, 0) << c.fixture;
        EXPECT_EQ(CompareWithManifest(*current.get(), c.fixture).empty(), c.matches) << c.fixture;
    }
}

TEST(Detection, EveryArchiveOfTheFamilyExtractsWithNoTableGivenAndNoQuestion)
{
    struct Case {
        const char* fixture;
        const char* format;
        const char* keys;
    };
    const Case cases[] = {
        {"tha1-th12", "THA1", "th12 table, verified on 4 entries"},
        // Their row-4 entry runs past the point where the th13 and th14 tables part.
        {"tha1-th13", "THA1", "th13 table, verified on 5 entries"},
        {"tha1-th14", "THA1", "th14 table, verified on 5 entries"},
        {"tha1", "THA1", "th095 table, verified on 2 entries"},
        {"record-th01", "RECORD32", "th01 data key 0x76, verified on 1 entry"},
        {"record-index-headerless", "RECORD32", "th02 data key 0x12, verified on 1 entry"},
        {"pbgz-auto-th08", "PBGZ", "Touhou Eiyashou table, verified on 2 entries"},
        {"pbgz-auto-th09", "PBGZ", "alternative table, verified on 2 entries"},
        {"pbgz-eiyashou", "PBGZ", "Touhou Eiyashou table, verified on 1 entry"},
        {"pbgz-alternative", "PBGZ", "alternative table, verified on 1 entry"},
        // Its e01.msg is text past 0x2000 bytes only under the alternative table.
        {"pbgz-undecidable-th09", "PBGZ", "alternative table, verified on 1 entry"},
        {"record-index-encrypted", "RECORD32X", "carried by the file"},
        {"mt-variant-a", "MT19937", "variant A (MT layer alone)"},
        {"mt-variant-b", "MT19937", "variant B (MT layer plus stepped XOR)"},
        {"fixed-record", "FIXED108", "fixed"},
        {"pbg3", "PBG3", "none"},
    };
    for (const auto& c : cases) {
        const std::string path = KnownAnswerArchive(c.fixture);
        CurrentArchive current;
        Question question;
        ASSERT_TRUE(OpenArchiveFile(current, question.function(), path.c_str())) << c.fixture;
        EXPECT_STREQ(current.formatName(), c.format) << c.fixture;
        EXPECT_EQ(current.keys().Describe(), c.keys) << c.fixture;
        EXPECT_EQ(question.asked, 0) << c.fixture;
        EXPECT_EQ(CompareWithManifest(*current.get(), c.fixture), "") << c.fixture;
    }
}

TEST(Detection, APbgzArchiveWhoseContentAndNameCannotDecideIsAskedAbout)
{
    // Its only entry of a type whose keys differ between the tables is a message script of noise.
    const std::vector<StoredFile> files = {{"e01.msg", NoiseBytes(12000, 1)}, {"readme.txt", TextBytes(3000, 2)}};
    TempDir dir;
    const std::string path = dir.Write("data.dat", WritePbgz(files, PbgzKeys::Alternative));
    for (const bool yes : {true, false}) {
        CurrentArchive current;
        Question question;
        question.answer = yes;
        ASSERT_TRUE(OpenArchiveFile(current, question.function(), path.c_str()));
        EXPECT_EQ(question.asked, 1);
        EXPECT_EQ(current.keys().basis, KeyReport::Basis::Answered);
        // The archive is the other game's: only No gives the right bytes.
        EXPECT_EQ(ExtractAll(*current.get())[0].extraction.bytes == files[0].data, !yes);
    }
    // Nobody to ask: the Touhou Eiyashou table, and the report says it was not decided.
    CurrentArchive current;
    ASSERT_TRUE(OpenArchiveFile(current, {}, path.c_str()));
    EXPECT_EQ(current.keys().Describe(), "Touhou Eiyashou table, undecided: no entry's content tells the tables apart");
    // The user's explicit table always wins.
    ASSERT_TRUE(OpenArchiveFile(current, {PbgzTable::Alternative, nullptr}, path.c_str()));
    EXPECT_EQ(current.keys().Describe(), "alternative table, chosen by the user");
    EXPECT_EQ(ExtractAll(*current.get())[0].extraction.bytes, files[0].data);
    ASSERT_TRUE(OpenArchiveFile(current, {PbgzTable::Eiyashou, nullptr}, FamilyFixturePath("pbgz-auto-th09.dat").c_str()));
    EXPECT_EQ(current.keys().Describe(), "Touhou Eiyashou table, chosen by the user (the content points to the alternative table)");

    // Named as th09 names its archive, it is not asked about.
    const std::string th09 = dir.Write("th09.dat", ReadFile(path));
    Question question;
    question.answer = true;
    ASSERT_TRUE(OpenArchiveFile(current, question.function(), th09.c_str()));
    EXPECT_EQ(question.asked, 0);
    EXPECT_EQ(current.keys().basis, KeyReport::Basis::Named);
    EXPECT_EQ(ExtractAll(*current.get())[0].extraction.bytes, files[0].data);
    // An explicit table wins over the name too, and names no content.
    ASSERT_TRUE(OpenArchiveFile(current, {PbgzTable::Eiyashou, nullptr}, th09.c_str()));
    EXPECT_EQ(current.keys().Describe(), "Touhou Eiyashou table, chosen by the user");
}

TEST(Detection, APbgzFileWithNoEntriesIsNotAskedAbout)
{
    MemoryFile file(WritePbgz({}));
    Question question;
    EXPECT_FALSE(file.Detect(question.function()));
    EXPECT_EQ(question.asked, 0);
    EXPECT_TRUE(file.current.empty());
}

TEST(Detection, AFileNoReaderTakesLeavesNothingOpen)
{
    MemoryFile opened(WritePbg4({{"a", {1}}}));
    CurrentArchive& current = opened.current;
    Question question;
    ASSERT_TRUE(opened.Detect(question.function()));

    Bytes noEntries = EncodePbg4Header(0, 16, 0);
    noEntries.insert(noEntries.end(), {0, 0});  // an index stream that decodes to nothing
    for (const Bytes& bytes : {ToBytes("not an archive at all"), Bytes{}, noEntries}) {
        MemoryInputStream in(bytes);
        EXPECT_FALSE(OpenArchiveStream(current, question.function(), in, bytes.size()));
        EXPECT_TRUE(current.empty());
    }
    // A path that names no file is no archive either.
    EXPECT_FALSE(OpenArchiveFile(current, question.function(), FixturePath("missing.dat").c_str()));
}

#if !defined(_WIN32)  // Windows has no named pipes among its files
// Opening a named pipe to read waits for a writer, which never comes: a path
// that is no plain file is refused before it is opened. Should it be opened,
// a writer comes after a while, so that the test fails instead of hanging.
TEST(Detection, APathThatIsNoPlainFileIsRefusedWithoutOpeningIt)
{
    TempDir dir;
    const std::string fifo = (dir.path() / "pipe.dat").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread unblock([&] {
        for (int i = 0; i < 500 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails until a reader has it open
            if (writer >= 0) {
                ADD_FAILURE() << "the pipe was opened";
                close(writer);
                return;
            }
        }
    });
    CurrentArchive current;
    EXPECT_FALSE(OpenArchiveFile(current, Question().function(), fifo.c_str()));
    EXPECT_FALSE(OpenArchiveFile(current, Question().function(), dir.path().string().c_str()));
    done = true;
    unblock.join();
}
#endif

// Fake readers for the table-driven walk. A file is a list of words; the
// word "<id>" makes reader <id> accept it with one entry, "<id>e" with an
// empty index, "<id>x" makes its Open throw, "<id>d" accept it with its key
// table decided from content, "<id>r" recognise it and refuse it. Every reader counts its Open calls, its
// destructions and, for the keyed one, its key-table choices.
struct FakeCounters {
    int opens = 0;
    int destroyed = 0;
    int keyTable = -1;  // the last table chosen (1: the alternative one), -1 before any
    KeyReport::Basis basis = KeyReport::Basis::Fixed;
    bool failAllocation = false;
};

template <int Id>
class FakeFormat : public ArchiveReader {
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

    bool ReadIndex(EntryList& entries)
    {
        ++counters.opens;
        std::istream& in = input_.stream();
        in.clear();
        in.seekg(0);
        const std::string id = std::to_string(Id);
        for (std::string word; in >> word;) {
            if (word == id) {
                entries.push_back({"from reader " + id});
                return true;
            }
            if (word == id + "e") return true;
            if (word == id + "x") throw std::length_error("damaged index");
            if (word == id + "r") {
                entries.push_back({"from reader " + id});
                refusal_ = "refused by reader " + id;
                return true;
            }
            if (word == id + "d") {
                decided_ = true;
                entries.push_back({"from reader " + id});
                return true;
            }
            if (word == id + "t") {  // content left open only tables the question does not name
                questionDecides_ = false;
                entries.push_back({"from reader " + id});
                return true;
            }
        }
        return false;
    }
    bool Extract(const EntryRecord&, std::ostream&, ProgressCallback, void*) { return true; }
    bool KeyTableDecided() const { return decided_; }
    bool KeyQuestionDecides() const { return !decided_ && questionDecides_; }
    void ChooseKeyTable(std::size_t table, KeyReport::Basis basis)
    {
        counters.keyTable = static_cast<int>(table);
        counters.basis = basis;
    }

private:
    bool decided_ = false;
    bool questionDecides_ = true;
};
template <int Id>
FakeCounters FakeFormat<Id>::counters;

const FormatRow kFakeOrder[] = {
    {"ONE", TryOpenArchive<FakeFormat<1>>, nullptr, nullptr},
    {"TWO", TryOpenArchive<FakeFormat<2>>, nullptr, nullptr},
    {"KEYED", TryOpenArchive<FakeFormat<3>>, SettleKeyTable<FakeFormat<3>>, nullptr},
    {"FOUR", TryOpenArchive<FakeFormat<4>>, nullptr, nullptr},
};

// A fake file held in memory, for detection over a stream.
struct FakeFile {
    explicit FakeFile(const std::string& contents) : in(contents), source{nullptr, &in, contents.size()} {}
    std::istringstream in;
    ArchiveSource source;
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
        {"2r 4", nullptr, 0},  // a refusal ends detection: no later reader gets the file
    };
    for (const Case& c : cases) {
        ResetFakes();
        CurrentArchive current;
        Question question;
        FakeFile file(c.contents);
        std::string why;
        const bool opened = OpenArchiveFile(current, question.function(), file.source, kFakeOrder, std::size(kFakeOrder), &why);
        EXPECT_EQ(opened, c.winner != nullptr) << c.contents;
        EXPECT_EQ(why, std::string(c.contents) == "2r 4" ? "refused by reader 2" : "") << c.contents;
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

// A reader that does not bid for a file is never given it, whether the file
// comes as a path or a stream; the others are, in their order.
TEST(DetectionOrder, AReaderThatDoesNotBidIsNeverOffered)
{
    const auto startsWithB = [](const FileHead& head) { return head.size > 0 && head.bytes[0] == 'b'; };
    const FormatRow order[] = {
        {"ONE", TryOpenArchive<FakeFormat<1>>, nullptr, nullptr, {}, nullptr, nullptr, nullptr, nullptr, startsWithB},
        {"FOUR", TryOpenArchive<FakeFormat<4>>, nullptr, nullptr},
    };
    struct Case {
        const char* contents;
        const char* winner;
        int opensOfReader1;
    };
    const Case cases[] = {{"1 4", "FOUR", 0}, {"b 1 4", "ONE", 1}, {"1", nullptr, 0}};
    TempDir dir;
    for (const Case& c : cases) {
        for (const bool byPath : {false, true}) {
            ResetFakes();
            CurrentArchive current;
            FakeFile file(c.contents);
            const std::string path = dir.Write("fake.dat", ToBytes(c.contents));
            const ArchiveSource source = byPath ? ArchiveSource{path.c_str(), nullptr, 0} : file.source;
            EXPECT_EQ(OpenArchiveFile(current, {}, source, order, std::size(order)), c.winner != nullptr) << c.contents;
            if (c.winner) {
                EXPECT_STREQ(current.formatName(), c.winner) << c.contents;
            }
            EXPECT_EQ(FakeFormat<1>::counters.opens, c.opensOfReader1) << c.contents << (byPath ? " by path" : "");
        }
    }
}

TEST(DetectionOrder, TheKeyTableQuestionIsAskedOnlyWhenThatReaderOpensTheFileAndContentCannotDecide)
{
    using Basis = KeyReport::Basis;
    struct Case {
        const char* contents;
        PbgzTable table;
        bool answer;
        int asked;
        int keyTable;
        Basis basis;
    };
    const Case cases[] = {
        {"3", PbgzTable::Auto, true, 1, 0, Basis::Answered},   // Yes keeps the Touhou Eiyashou table
        {"3", PbgzTable::Auto, false, 1, 1, Basis::Answered},  // No selects the other table
        {"3d", PbgzTable::Auto, false, 0, -1, Basis::Fixed},   // content decided: the reader keeps its choice
        {"3d", PbgzTable::Alternative, true, 0, 1, Basis::Chosen},  // an explicit table always wins
        {"3", PbgzTable::Eiyashou, false, 0, 0, Basis::Chosen},
        {"3t", PbgzTable::Th08Trial, true, 0, 2, Basis::Chosen},
        // Content ruled out one of the tables the question names: the reader keeps its undecided choice.
        {"3t", PbgzTable::Auto, true, 0, -1, Basis::Fixed},
        {"2 3", PbgzTable::Auto, true, 0, -1, Basis::Fixed},   // an earlier reader took the file
        {"3e 4", PbgzTable::Auto, true, 0, -1, Basis::Fixed},  // rejected: never asked
        {"4", PbgzTable::Auto, true, 0, -1, Basis::Fixed},
    };
    for (const Case& c : cases) {
        ResetFakes();
        CurrentArchive current;
        Question question;
        question.answer = c.answer;
        FakeFile file(c.contents);
        EXPECT_TRUE(OpenArchiveFile(current, question.function(c.table), file.source, kFakeOrder, std::size(kFakeOrder)));
        EXPECT_EQ(question.asked, c.asked) << c.contents;
        EXPECT_EQ(FakeFormat<3>::counters.keyTable, c.keyTable) << c.contents;
        EXPECT_EQ(FakeFormat<3>::counters.basis, c.basis) << c.contents;
    }
    // Without a question, content that cannot decide leaves the reader's undecided choice as it is.
    ResetFakes();
    CurrentArchive current;
    FakeFile undecided("3");
    EXPECT_TRUE(OpenArchiveFile(current, {}, undecided.source, kFakeOrder, std::size(kFakeOrder)));
    EXPECT_EQ(FakeFormat<3>::counters.keyTable, -1);
}

TEST(DetectionOrder, ThePreviousArchiveIsGoneAtTheFirstAttempt)
{
    ResetFakes();
    CurrentArchive current;
    Question question;
    FakeFile file("4");
    ASSERT_TRUE(OpenArchiveFile(current, question.function(), file.source, kFakeOrder, std::size(kFakeOrder)));
    ASSERT_EQ(FakeFormat<4>::counters.destroyed, 0);

    // Reopening the same file: the held archive dies when reader 1 is tried, before reader 4 reads again.
    FakeFormat<1>::counters = {};
    FakeFormat<1>::counters.failAllocation = true;  // and a failed allocation is one more rejection
    ASSERT_TRUE(OpenArchiveFile(current, question.function(), file.source, kFakeOrder, std::size(kFakeOrder)));
    EXPECT_EQ(FakeFormat<1>::counters.opens, 0);
    EXPECT_EQ(FakeFormat<4>::counters.destroyed, 1);
    EXPECT_EQ(FakeFormat<4>::counters.opens, 2);

    FakeFile other("nothing");
    EXPECT_FALSE(OpenArchiveFile(current, question.function(), other.source, kFakeOrder, std::size(kFakeOrder)));
    EXPECT_TRUE(current.empty());
    EXPECT_EQ(FakeFormat<4>::counters.destroyed, 3);
}

TEST(DetectionOrder, TheRealTableStartsWithTheFormatsInTheirFixedRelativeOrder)
{
    std::vector<std::string> names;
    for (const FormatRow& format : Formats()) names.push_back(format.name);
    // Every known format, in the order detection must try them; formats not built yet are skipped.
    const std::vector<std::string> fixed = {"RECORD32", "RECORD32X", "PBG1A", "PBG3", "PBG4",
                                            "PBGZ", "THA1", "MT19937", "FIXED108", "CGA", "TFPK"};
    std::size_t at = 0;
    for (const std::string& name : names) {
        while (at < fixed.size() && fixed[at] != name) ++at;
        EXPECT_LT(at, fixed.size()) << name << " is out of order";
    }
}

}  // namespace
}  // namespace quillmere
