// A second reader of an opened archive (PBGArchive::OpenAnotherReader), as
// extraction on several threads uses it: every format's reader, copied with
// its key choice, reads beside the first on a file handle of its own.

#include "archive/Detection.h"
#include "archive/Formats.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillmere {
namespace {

using namespace testing;

// Every known-answer case with the PBGZ table its manifest says extracts it.
std::vector<std::pair<std::string, std::string>> KnownAnswerCases()
{
    std::vector<std::pair<std::string, std::string>> all;
    for (const std::string& manifest : {FixturePath("manifest.json"), FamilyFixturePath("manifest.json")}) {
        std::ifstream in(manifest);
        const auto cases = nlohmann::json::parse(in);
        for (const auto& [name, entry] : cases.items()) all.emplace_back(name, entry.value("pbgz_table", ""));
    }
    return all;
}

TEST(AnotherReader, ExtractsEveryKnownAnswerArchiveAtTheSameTimeAsTheFirst)
{
    std::set<std::string> formats;
    for (const auto& [caseName, table] : KnownAnswerCases()) {
        const std::string name = caseName, answer = table;  // a lambda below takes them
        SCOPED_TRACE(name);
        CurrentArchive current;
        ASSERT_TRUE(OpenArchiveFile(current, {PbgzTable::Auto, [answer] { return answer != "alternative"; }},
                                    KnownAnswerArchive(name).c_str()));
        formats.insert(current.formatName());
        const std::unique_ptr<PBGArchive> other = current.get()->OpenAnotherReader();
        ASSERT_NE(other, nullptr);
        // Both walk and extract the whole archive at once: a shared file
        // position, cursor or buffer shows as wrong bytes (or under ThreadSanitizer).
        std::string firstProblems;
        std::thread first([&] { firstProblems = CompareWithManifest(*current.get(), name); });
        const std::string otherProblems = CompareWithManifest(*other, name);
        first.join();
        EXPECT_EQ(firstProblems, "");
        EXPECT_EQ(otherProblems, "");
    }
    EXPECT_EQ(formats.size(), 9u) << "every format's reader";
}

TEST(AnotherReader, KeepsAKeyTableChosenAfterOpening)
{
    struct Case {
        const char* archive;
        const char* table;  // a table other than the one opening settles on
    };
    for (const Case& c : {Case{"tha1-th14", "th12"}, Case{"pbgz-auto-th08", "alternative"}, Case{"record-th01", "th02"}}) {
        SCOPED_TRACE(c.archive);
        CurrentArchive current;
        ASSERT_TRUE(OpenArchiveFile(current, {}, KnownAnswerArchive(c.archive).c_str()));
        ASSERT_TRUE(UseKeyTable(current, c.table));
        ASSERT_NE(CompareWithManifest(*current.get(), c.archive), "") << "the table makes a difference";
        const std::unique_ptr<PBGArchive> other = current.get()->OpenAnotherReader();
        ASSERT_NE(other, nullptr);
        const std::vector<ExtractedEntry> want = ExtractAll(*current.get()), got = ExtractAll(*other);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].name, want[i].name);
            EXPECT_EQ(got[i].extraction.result, want[i].extraction.result) << want[i].name;
            EXPECT_EQ(got[i].extraction.bytes, want[i].extraction.bytes) << want[i].name;
        }
    }
}

TEST(AnotherReader, NoneWithoutTheFileTheArchiveWasOpenedFrom)
{
    const Bytes bytes = ReadFile(FixturePath("pbg4.dat"));
    MemoryFile inMemory(bytes);
    ASSERT_TRUE(inMemory.Detect());
    EXPECT_EQ(inMemory.current.get()->OpenAnotherReader(), nullptr) << "opened from a stream";

    TempDir dir;
    const std::string path = dir.Write("a.dat", bytes);
    CurrentArchive current;
    ASSERT_TRUE(OpenArchiveFile(current, {}, path.c_str()));
    EXPECT_NE(current.get()->OpenAnotherReader(), nullptr);
    WriteFile(path, Bytes(bytes.begin(), bytes.end() - 1));
    EXPECT_EQ(current.get()->OpenAnotherReader(), nullptr) << "replaced by a shorter file";
#if !defined(_WIN32)  // Windows removes no file the archive holds open
    std::filesystem::remove(path);
    EXPECT_EQ(current.get()->OpenAnotherReader(), nullptr) << "gone";
#endif
}

}  // namespace
}  // namespace quillmere
