// The th08 trial's key table: th08's with larger limits, found from content
// beside th08's and th09's tables.

#include "formats/pbgz/KaguyaArchive_Base.h"

#include "archive/Detection.h"
#include "tests/support/Sha256.h"
#include "formats/pbgz/PbgzWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

namespace quillmere {
namespace {

using namespace testing;
using Basis = KeyReport::Basis;
using Pbgz = PBGArchiveTemplate<KaguyaArchive_Base>;

const std::string kTrialCase = "th08_trial_pbgz";

// Opens the known-answer archive through detection, from its path (its name
// is the trial's) or from a stream (content alone), with a question that
// must never be asked.
struct OpenedTrial {
    explicit OpenedTrial(bool byPath) : stream(ReadFile(KnownAnswerArchive(kTrialCase)))
    {
        const KeyTableChoice choice{PbgzTable::Auto, [this] {
                                        ++asked;
                                        return true;
                                    }};
        opened = byPath ? OpenArchiveFile(current, choice, KnownAnswerArchive(kTrialCase).c_str()) : stream.Detect(choice);
    }
    CurrentArchive& archive() { return stream.current.empty() ? current : stream.current; }

    MemoryFile stream;
    CurrentArchive current;
    bool opened = false;
    int asked = 0;
};

TEST(PbgzTrial, TheTrialsArchiveExtractsByteExactWithNoTableGiven)
{
    for (const bool byPath : {true, false}) {
        SCOPED_TRACE(byPath ? "by path" : "from a stream");
        OpenedTrial trial(byPath);
        ASSERT_TRUE(trial.opened);
        EXPECT_EQ(trial.asked, 0);
        EXPECT_STREQ(trial.archive().formatName(), "PBGZ");
        // The long text and the long tone look right under the trial's table alone.
        EXPECT_EQ(trial.archive().keys().Describe(), "th08 trial table, verified on 2 entries");
        EXPECT_EQ(CompareWithManifest(*trial.archive().get(), kTrialCase), "");
    }
}

// What a reader without the trial's table makes of the archive: th08's table
// reads the entries within its limits and gets exactly the three longer ones wrong.
TEST(PbgzTrial, TheFullTh08TableGetsExactlyTheThreeLongEntriesWrong)
{
    std::ifstream in(SecondFamilyFixturePath("manifest.json"));
    const auto entries = nlohmann::json::parse(in).at(kTrialCase).at("entries");
    Pbgz archive;
    ASSERT_TRUE(archive.Open(KnownAnswerArchive(kTrialCase).c_str()));
    archive.ChooseKeyTable(KaguyaArchive_Base::kEiyashou, Basis::Chosen);
    EXPECT_EQ(archive.Keys().Describe(), "Touhou Eiyashou table, chosen by the user (the content points to the th08 trial table)");
    std::set<std::string> wrong;
    for (const ExtractedEntry& entry : ExtractAll(archive)) {
        const std::string name = Cp932ToUtf8(entry.name);
        EXPECT_TRUE(entry.extraction.result) << name;  // nothing fails: the bytes alone are wrong
        EXPECT_EQ(entry.extraction.bytes.size(), entries.at(name).at("size").get<std::size_t>()) << name;
        if (Sha256Hex(entry.extraction.bytes) != entries.at(name).at("sha256").get<std::string>()) wrong.insert(name);
    }
    EXPECT_EQ(wrong, (std::set<std::string>{"\xe8\xaa\xac\xe6\x98\x8e.txt", "se_item.wav", "large.dat"}));
}

// Long files that only the trial's limits reach, beside files every table reads alike.
std::vector<StoredFile> TrialFiles()
{
    return {{"readme.txt", TextBytes(0x4000, 1)}, {"se.wav", WaveBytes(0x3000, 2)}, {"title.jpg", Concat({{0xFF, 0xD8, 0xFF, 0xE0}, TextBytes(3000, 3)})},
            {"large.dat", NoiseBytes(0x6000, 4)}, {"empty.ecl", {}}, {"stage.anm", NoiseBytes(0x9000, 5)}};
}

TEST(PbgzTrial, OurTrialArchivesRoundTripAndAreFoundFromContent)
{
    const std::vector<StoredFile> files = TrialFiles();
    auto archive = OpenBytes<KaguyaArchive_Base>(WritePbgz(files, PbgzKeys::Th08Trial));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->Keys().Describe(), "th08 trial table, verified on 3 entries");
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(all[i].extraction.bytes, files[i].data) << files[i].name;
}

// How content decides among the three tables, file by file: a file tells two
// tables apart only where their rows read it differently, and the trial's
// table needs a file that looks right under it alone (or the trial's name).
TEST(PbgzTrial, ContentDecidesAmongTheThreeTables)
{
    const Bytes longText = TextBytes(0x4000, 1), longTone = WaveBytes(0x3000, 2), shortTone = WaveBytes(0x2000, 3);
    const Bytes jpeg = Concat({{0xFF, 0xD8, 0xFF, 0xE0}, TextBytes(3000, 4)}), longNoise = NoiseBytes(0x6000, 5);
    const std::string eiyashou = "Touhou Eiyashou table", alternative = "alternative table", trial = "th08 trial table";
    struct Case {
        const char* what;
        const char* name;  // the archive's file name; empty: opened from a stream
        std::vector<StoredFile> files;
        PbgzKeys written;
        Basis basis;
        std::string table;
        bool question;  // whether the Touhou Eiyashou question can settle it
        bool exact;     // whether every file comes back as written
    };
    const Case cases[] = {
        {"a long text under the trial's table", "", {{"readme.txt", longText}}, PbgzKeys::Th08Trial, Basis::Verified, trial, false, true},
        {"a long tone under the trial's table", "", {{"se.wav", longTone}}, PbgzKeys::Th08Trial, Basis::Verified, trial, false, true},
        {"a long tone under th08's table", "", {{"se.wav", longTone}}, PbgzKeys::Eiyashou, Basis::Verified, eiyashou, false, true},
        {"a long tone under th09's table", "", {{"se.wav", longTone}}, PbgzKeys::Alternative, Basis::Verified, alternative, false, true},
        // th08's and th09's .txt rows are alike: the text rules out the trial's table alone.
        {"a long text under th08's table", "", {{"readme.txt", longText}}, PbgzKeys::Eiyashou, Basis::Undecided, eiyashou, true, true},
        // Within th08's limits the trial's table reads as th08's: nothing tells them apart, nor needs to.
        {"a short tone under the trial's table", "", {{"se.wav", shortTone}}, PbgzKeys::Th08Trial, Basis::Verified, eiyashou, false, true},
        // A .msg within th09's limits rules out th08's table, the JPEG th09's: together they leave the trial's.
        {"a mid-sized .msg and a JPEG", "", {{"e01.msg", TextBytes(0x2400, 6)}, {"title.jpg", jpeg}}, PbgzKeys::Th08Trial, Basis::Verified,
         trial, false, true},
        // A JPEG rules out th09's table alone, and nothing speaks for the trial's: its long noise comes out wrong.
        {"a JPEG and long noise", "", {{"title.jpg", jpeg}, {"large.dat", longNoise}}, PbgzKeys::Th08Trial, Basis::Verified, eiyashou,
         false, false},
        {"the same named as the trial names it", "th08tr.dat", {{"title.jpg", jpeg}, {"large.dat", longNoise}}, PbgzKeys::Th08Trial,
         Basis::Named, trial, false, true},
        {"long noise named as the trial names it", "TH08TR_1.DAT", {{"large.dat", longNoise}}, PbgzKeys::Th08Trial, Basis::Named, trial,
         false, true},
        // A name does not bring back a table content ruled out.
        {"a long th08 text named as the trial", "th08tr.dat", {{"readme.txt", longText}}, PbgzKeys::Eiyashou, Basis::Undecided, eiyashou,
         true, true},
        {"the th09 trial's archive", "th09tr.dat", {{"large.dat", longNoise}}, PbgzKeys::Eiyashou, Basis::Named, eiyashou, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Bytes bytes = WritePbgz(c.files, c.written);
        std::unique_ptr<Pbgz> archive;
        if (*c.name) {
            archive = std::make_unique<Pbgz>();
            ASSERT_TRUE(archive->Open(dir.Write(c.name, bytes).c_str()));
        } else {
            archive = OpenBytes<KaguyaArchive_Base>(bytes);
            ASSERT_TRUE(archive);
        }
        EXPECT_EQ(archive->Keys().basis, c.basis);
        EXPECT_EQ(archive->Keys().table, c.table);
        EXPECT_EQ(archive->KeyQuestionDecides(), c.question);
        const auto all = ExtractAll(*archive);
        bool exact = all.size() == c.files.size();
        for (std::size_t i = 0; exact && i < all.size(); ++i) exact = all[i].extraction.bytes == c.files[i].data;
        EXPECT_EQ(exact, c.exact);
    }
}

// An archive of entries each scrambled with the table given beside it.
Bytes MixedArchive(const std::vector<std::pair<StoredFile, PbgzKeys>>& files)
{
    Bytes body;
    std::vector<PbgzRecord> records;
    for (const auto& [file, table] : files) {
        records.push_back({file.name, kPbgzHeaderSize + static_cast<std::uint32_t>(body.size()), static_cast<std::uint32_t>(file.data.size() + 4)});
        const Bytes stream = EncodePbgzEntry(file.data, PbgzTypeFor(file.name), table);
        body.insert(body.end(), stream.begin(), stream.end());
    }
    Bytes index = EncodePbgzIndexRecords(records);
    index.resize(index.size() + kPbgzIndexEnd, 0);
    Bytes archive = EncodePbgzHeader(static_cast<std::uint32_t>(files.size()), kPbgzHeaderSize + static_cast<std::uint32_t>(body.size()),
                                     static_cast<std::uint32_t>(index.size()));
    archive.insert(archive.end(), body.begin(), body.end());
    const Bytes packed = PackPbgzIndex(index);
    archive.insert(archive.end(), packed.begin(), packed.end());
    return archive;
}

// A file right under the trial's table alone and one that rules it out decide
// nothing, the name included; the question is asked as if none had spoken.
TEST(PbgzTrial, FilesForTheTrialsTableAndAnotherOneDecideNothing)
{
    const StoredFile text = {"readme.txt", TextBytes(0x4000, 1)}, jpeg = {"title.jpg", Concat({{0xFF, 0xD8, 0xFF, 0xE0}, TextBytes(3000, 2)})};
    auto agreeing = OpenBytes<KaguyaArchive_Base>(MixedArchive({{text, PbgzKeys::Th08Trial}, {jpeg, PbgzKeys::Th08Trial}}));
    ASSERT_TRUE(agreeing);
    EXPECT_EQ(agreeing->Keys().Describe(), "th08 trial table, verified on 2 entries");

    TempDir dir;
    const std::string path = dir.Write("th08tr.dat", MixedArchive({{text, PbgzKeys::Th08Trial}, {jpeg, PbgzKeys::Alternative}}));
    Pbgz disagreeing;
    ASSERT_TRUE(disagreeing.Open(path.c_str()));
    EXPECT_EQ(disagreeing.Keys().basis, Basis::Undecided);
    EXPECT_EQ(disagreeing.Keys().table, "Touhou Eiyashou table");
    EXPECT_EQ(disagreeing.Keys().detail, "the files' content points to different tables");
    EXPECT_TRUE(disagreeing.KeyQuestionDecides());
}

// A trial's archive under another name whose files tell th08's table from
// th09's but not from the trial's: th08's is kept, and the report names the
// trial's table and how many entries it reads otherwise, so the user can
// choose it; a repack, which must write with certain keys, stops.
TEST(PbgzTrial, ATrialTableNothingRuledOutIsNamedWhereItReadsEntriesOtherwise)
{
    const Bytes jpeg = Concat({{0xFF, 0xD8, 0xFF, 0xE0}, TextBytes(3000, 4)});
    const std::vector<StoredFile> files = {{"title.jpg", jpeg}, {"large.dat", NoiseBytes(0x6000, 5)}, {"small.dat", NoiseBytes(100, 6)}};
    auto archive = OpenBytes<KaguyaArchive_Base>(WritePbgz(files, PbgzKeys::Th08Trial));
    ASSERT_TRUE(archive);
    const KeyReport keys = archive->Keys();
    EXPECT_EQ(keys.Describe(), "Touhou Eiyashou table, verified on 1 entry; nothing ruled out the th08 trial table, which reads 1 entry otherwise");
    EXPECT_EQ(keys.passed, (std::vector<std::size_t>{0, 2}));
    EXPECT_FALSE(keys.SettledForWriting());

    // Content that chose th09's table chose that game: its trial is not in question.
    auto th09 = OpenBytes<KaguyaArchive_Base>(WritePbgz({{"e01.msg", TextBytes(0x2400, 6)}, {"large.dat", NoiseBytes(0x6000, 5)}},
                                                        PbgzKeys::Alternative));
    ASSERT_TRUE(th09);
    EXPECT_EQ(th09->Keys().Describe(), "alternative table, verified on 1 entry");
}

}  // namespace
}  // namespace quillmere
