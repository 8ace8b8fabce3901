// What every format owes, checked once over the writers table: its archives
// read back from memory by its own reader and through detection, the
// progress contract of Extract, other formats' archives turned away, and the
// known-answer archives of both sets. What is particular to one format stays
// in that format's own tests.

#include "archive/Detection.h"
#include "archive/Formats.h"
#include "codec/MemoryStream.h"
#include "tests/support/FailingOutput.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {

// Names the outcome in failure messages (found by argument-dependent lookup, so beside Attempt).
static void PrintTo(Attempt attempt, std::ostream* out)
{
    *out << (attempt == Attempt::Opened ? "Opened" : attempt == Attempt::Refused ? "Refused" : "NotThisFormat");
}

namespace {

using namespace testing;

// A format's row in the detection table, which links its name to its reader, and its place there.
std::size_t PlaceOf(const std::string& format)
{
    const std::vector<FormatRow>& formats = Formats();
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (format == formats[i].name) return i;
    throw std::invalid_argument("no detection step for " + format);
}
const FormatRow& StepOf(const std::string& format)
{
    return Formats()[PlaceOf(format)];
}

// What one reader alone makes of a file, offered as its detection step offers it.
Attempt OpenWith(const std::string& format, MemoryFile& file, std::string& why)
{
    return StepOf(format).tryOpen(file.current, file.Source(), why);
}

// Files that have caught faults before: nothing, one byte, text, runs,
// noise, sizes just past the 1024-byte copy block and the 4096-byte LZSS
// window, a code-page-932 name whose second byte is 0x5C ('\') and a nested
// path. The writers table turns the names into 8.3 ones where a format wants those.
const std::vector<StoredFile>& AwkwardFiles()
{
    static const std::vector<StoredFile> files = {
        {"empty.txt", {}},
        {"one.bin", {0x42}},
        {"text/script.txt", TextBytes(20000, 1)},
        {"runs.bin", RunsBytes(30000, 2)},
        {"noise.bin", NoiseBytes(5000, 3)},
        {"block.bin", NoiseBytes(1025, 4)},
        {"window.txt", TextBytes(4097, 5)},
        {"data/\x95\x5c\x8e\xa6.txt", TextBytes(3000, 6)},
        {"bgm/stage1/theme.wav", WaveBytes(9000, 7)},
    };
    return files;
}

class AllFormats : public ::testing::TestWithParam<std::size_t> {
protected:
    const FormatWriter& Writer() const { return AllWriters()[GetParam()]; }
};

// Every entry in index order: the name the format keeps, the size, the bytes, and the progress texts of a whole extraction.
void ExpectEntries(PBGArchive& archive, const FormatWriter& writer, const std::vector<StoredFile>& files)
{
    const auto all = ExtractAll(archive);
    ASSERT_EQ(all.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = writer.storedName(files[i], i);
        SCOPED_TRACE("entry " + std::to_string(i) + ", written as " + files[i].name);
        EXPECT_EQ(all[i].name, name);
        EXPECT_EQ(all[i].originalSize, files[i].data.size());
        EXPECT_TRUE(all[i].extraction.result);
        EXPECT_EQ(all[i].extraction.bytes, files[i].data);
        EXPECT_EQ(all[i].extraction.log.Joined(), name + " extracting...finished.\r\n");
    }
}

TEST_P(AllFormats, RoundTripsAwkwardFilesThroughItsReaderAndDetection)
{
    const FormatWriter& writer = Writer();
    SCOPED_TRACE(writer.format);
    const Bytes bytes = writer.write(AwkwardFiles());

    std::string why;
    MemoryFile direct(bytes);
    ASSERT_EQ(OpenWith(writer.format, direct, why), Attempt::Opened) << why;
    {
        SCOPED_TRACE("its own reader");
        ExpectEntries(*direct.current.get(), writer, AwkwardFiles());
    }

    MemoryFile detected(bytes);
    ASSERT_TRUE(detected.Detect({}, &why)) << why;
    EXPECT_STREQ(detected.current.formatName(), writer.format);
    SCOPED_TRACE("detection");
    ExpectEntries(*detected.current.get(), writer, AwkwardFiles());
}

// Empty files where nothing follows them: their data would start at the end
// of the file, which no reader accepts as an offset.
TEST_P(AllFormats, RoundTripsEmptyFilesAtTheEndAndArchivesOfNothingElse)
{
    const FormatWriter& writer = Writer();
    SCOPED_TRACE(writer.format);
    const std::vector<std::vector<StoredFile>> cases = {
        {{"a.txt", ToBytes("hello\n")}, {"z.txt", {}}},
        {{"a.txt", {}}, {"b.txt", {}}},
        {{"only.txt", {}}},
    };
    for (const auto& files : cases) {
        SCOPED_TRACE(files.back().name + " last of " + std::to_string(files.size()));
        MemoryFile detected(writer.write(files));
        std::string why;
        ASSERT_TRUE(detected.Detect({}, &why)) << why;
        EXPECT_STREQ(detected.current.formatName(), writer.format);
        ExpectEntries(*detected.current.get(), writer, files);
    }
}

TEST_P(AllFormats, ExtractKeepsTheProgressContract)
{
    const FormatWriter& writer = Writer();
    SCOPED_TRACE(writer.format);
    const auto& files = AwkwardFiles();
    MemoryFile file(writer.write(files));
    std::string why;
    ASSERT_EQ(OpenWith(writer.format, file, why), Attempt::Opened) << why;
    PBGArchive& archive = *file.current.get();
    std::size_t i = 0;
    for (bool more = archive.EnumFirst(); more && i < files.size(); more = archive.EnumNext(), ++i) {
        const std::string name = writer.storedName(files[i], i);
        SCOPED_TRACE(name);
        std::unique_ptr<PBGArchiveEntry> entry(archive.GetEntry());
        const std::vector<std::string> texts = {name, " extracting...", "finished.\r\n"};

        // A refused name or " extracting...": false, no further text, and not a byte written.
        for (const int refuseAt : {0, 1}) {
            const Extraction x = ExtractEntry(*entry, refuseAt);
            EXPECT_FALSE(x.result) << "refused text " << refuseAt;
            EXPECT_EQ(x.log.texts, std::vector<std::string>(texts.begin(), texts.begin() + refuseAt + 1));
            EXPECT_TRUE(x.bytes.empty()) << "refused text " << refuseAt;
        }
        // A refused "finished.": false, though it comes only once the whole entry is written.
        const Extraction finished = ExtractEntry(*entry, 2);
        EXPECT_FALSE(finished.result);
        EXPECT_EQ(finished.log.texts, texts);
        EXPECT_EQ(finished.bytes, files[i].data);
        // No callback: nobody to refuse.
        VectorOutputStream out;
        EXPECT_TRUE(entry->Extract(out, nullptr, nullptr));
        EXPECT_EQ(out.bytes(), files[i].data);
    }
    EXPECT_EQ(i, files.size());
}

// An output that stops taking bytes inside an entry (Cancel pressed, a full
// disk) ends the entry unfinished: Extract answers false and sends nothing
// after its start, neither "finished." nor a failure text (the entry is not
// damaged), stored entries as well as decoded ones.
TEST_P(AllFormats, AnOutputThatStopsInsideAnEntryLeavesItUnfinished)
{
    const FormatWriter& writer = Writer();
    SCOPED_TRACE(writer.format);
    // Noise is stored as it is wherever a format may store; text is compressed wherever it must be.
    const std::vector<StoredFile> files = {{"noise.bin", NoiseBytes(60000, 8)}, {"text.txt", TextBytes(60000, 9)}};
    MemoryFile file(writer.write(files));
    std::string why;
    ASSERT_EQ(OpenWith(writer.format, file, why), Attempt::Opened) << why;
    PBGArchive& archive = *file.current.get();
    std::size_t i = 0;
    for (bool more = archive.EnumFirst(); more; more = archive.EnumNext(), ++i) {
        SCOPED_TRACE(archive.GetEntryName());
        FailingOutput out(1000, FailingOutput::Failure::Refuse);
        ProgressLog log;
        EXPECT_FALSE(archive.Extract(out, &ProgressLog::Callback, &log));
        EXPECT_EQ(log.texts.size(), 2u) << log.Joined();  // the name and " extracting..."
    }
    EXPECT_EQ(i, files.size());
}

// Four readers have no signature to look at (RECORD32, RECORD32X, MT19937,
// FIXED108); detection tries the strict record-index ones first and the two
// that only check their index's consistency last, so that its order would
// settle a file two readers take. Neither our writers' archives nor the
// known-answer ones need that: every reader but their own turns them away.
TEST_P(AllFormats, OtherFormatsArchivesAreNotTakenForItsOwn)
{
    const FormatWriter& self = Writer();
    SCOPED_TRACE(self.format);
    const std::vector<std::vector<StoredFile>> contents = {AwkwardFiles(), {{"a.txt", ToBytes("alpha")}}};
    for (const FormatWriter& other : AllWriters()) {
        if (!std::strcmp(other.format, self.format)) continue;
        for (const auto& files : contents) {
            SCOPED_TRACE(std::string(other.format) + " archive of " + std::to_string(files.size()) + " files");
            MemoryFile file(other.write(files));
            std::string why;
            const Attempt attempt = OpenWith(self.format, file, why);
            EXPECT_NE(attempt, Attempt::Opened);
            // A reader earlier in the order must not even claim the file and refuse it: that would end detection.
            if (PlaceOf(self.format) < PlaceOf(other.format)) {
                EXPECT_EQ(attempt, Attempt::NotThisFormat) << why;
            }
        }
    }
}

// The format of every known-answer case, as the fixtures' READMEs give it.
const std::map<std::string, std::string> kKnownAnswerFormats = {
    {"record-index-headerless", "RECORD32"}, {"record-th01", "RECORD32"},
    {"record-index-encrypted", "RECORD32X"},
    {"numbered", "PBG1A"},
    {"pbg3", "PBG3"},
    {"pbg4", "PBG4"},
    {"pbgz-eiyashou", "PBGZ"}, {"pbgz-alternative", "PBGZ"}, {"pbgz-auto-th08", "PBGZ"}, {"pbgz-auto-th09", "PBGZ"},
    {"pbgz-undecidable-th09", "PBGZ"},
    {"tha1", "THA1"}, {"tha1-th12", "THA1"}, {"tha1-th13", "THA1"}, {"tha1-th14", "THA1"},
    {"mt-variant-a", "MT19937"}, {"mt-variant-b", "MT19937"},
    {"fixed-record", "FIXED108"},
};

// Every case of both manifests, with the PBGZ key table its manifest says extracts it ("" for the other formats).
std::vector<std::pair<std::string, std::string>> KnownAnswerCases()
{
    std::vector<std::pair<std::string, std::string>> all;
    for (const std::string& manifest : {FixturePath("manifest.json"), FamilyFixturePath("manifest.json")}) {
        std::ifstream in(manifest);
        const auto cases = nlohmann::json::parse(in);
        for (const auto& [name, entry] : cases.items())
            all.emplace_back(name, entry.value("pbgz_table", ""));
    }
    return all;
}

TEST(AllFormatsKnownAnswers, EveryCaseOfBothManifestsHasItsFormat)
{
    std::set<std::string> cases;
    for (const auto& c : KnownAnswerCases()) {
        cases.insert(c.first);
        EXPECT_TRUE(kKnownAnswerFormats.count(c.first)) << c.first << ": add its format to kKnownAnswerFormats";
    }
    std::set<std::string> formats;
    for (const auto& [name, format] : kKnownAnswerFormats) {
        EXPECT_TRUE(cases.count(name)) << name << " is in no manifest";
        formats.insert(format);
    }
    // Every reader meets at least one archive written by somebody else. Those
    // of the formats that store only hashes of names are read with their name
    // lists, which take the program's code page conversion: the command-line
    // tests do that (tests/cli/HashedNamesCliTest.cpp).
    formats.insert("CGA");
    formats.insert("TFPK");
    for (const FormatWriter& writer : AllWriters()) EXPECT_TRUE(formats.count(writer.format)) << writer.format;
}

TEST_P(AllFormats, ExtractsItsKnownAnswerArchivesAndNoOtherFormatsOnes)
{
    const FormatWriter& writer = Writer();
    SCOPED_TRACE(writer.format);
    for (const auto& [name, pbgzTable] : KnownAnswerCases()) {
        SCOPED_TRACE(name);
        const auto format = kKnownAnswerFormats.find(name);
        ASSERT_NE(format, kKnownAnswerFormats.end());
        const Bytes bytes = ReadFile(KnownAnswerArchive(name));
        MemoryFile direct(bytes);
        std::string why;
        const Attempt attempt = OpenWith(writer.format, direct, why);
        if (format->second != writer.format) {
            EXPECT_NE(attempt, Attempt::Opened) << format->second << " archive";
            continue;
        }
        EXPECT_EQ(attempt, Attempt::Opened) << why;
        // Detection settles a PBGZ key table from content; where content cannot, the answer is the manifest's table.
        const std::string table = pbgzTable;
        MemoryFile detected(bytes);
        ASSERT_TRUE(detected.Detect({PbgzTable::Auto, [table] { return table != "alternative"; }}, &why)) << why;
        EXPECT_STREQ(detected.current.formatName(), writer.format);
        EXPECT_EQ(CompareWithManifest(*detected.current.get(), name), "");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, AllFormats, ::testing::Range<std::size_t>(0, AllWriters().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& row) { return std::string(AllWriters()[row.param].format); });

}  // namespace
}  // namespace quillmere
