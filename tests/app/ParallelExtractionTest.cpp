// Extraction and testing on several threads: the same files, texts and
// counts as one thread gives, entries side by side reported as they end,
// outputs that may collide kept in row order, and Cancel stopping every thread.

#include "app/Extraction.h"
#include "app/OutputPath.h"

#include "tests/app/FakeEntry.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace quillmere {
namespace {

using namespace testing;
namespace fs = std::filesystem;

TEST(GroupSharedOutputs, PutsTogetherEntriesThatCouldWriteTheSameFileOrFolder)
{
    struct Case {
        std::vector<std::string> stored;
        std::vector<std::vector<std::size_t>> groups;
    };
    const Case cases[] = {
        {{"a.txt", "b/c.txt", "b/d.txt"}, {{0}, {1}, {2}}},  // a shared folder is no collision
        {{"top.txt", "x", "TOP.TXT", "top.txt"}, {{0, 2, 3}, {1}}},
        {{"a\\b.txt", "x", "a/./b.txt", "a//B.TXT"}, {{0, 2, 3}, {1}}},
        {{"a/inner.txt", "x", "A"}, {{0, 2}, {1}}},                    // a file where a folder is needed
        {{"a", "A/b/c", "x", "a/b"}, {{0, 1, 3}, {2}}},                // ... at any depth, and through a chain
        {{"..\\x.txt", "x.txt", "", "x.txt/"}, {{0}, {1}, {2}, {3}}},  // names never written stand alone
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GroupSharedOutputs(c.stored, NameEncoding::Stored), c.groups) << ::testing::PrintToString(c.stored);
        EXPECT_EQ(GroupSharedOutputs(c.stored, NameEncoding::Utf8), c.groups) << ::testing::PrintToString(c.stored);
    }
    // Letters beyond ASCII fold as the file system folds them: Windows' file
    // systems take full-width and Greek letters as one (Ａ.txt is ａ.txt), others do not.
    const std::vector<std::string> folded = {"\x82\x60.txt", "x", "\x82\x81.txt", "\x83\xB6/a", "\x83\xD6/A"};  // Ａ ａ Ω/a ω/A
#if defined(_WIN32)
    const std::vector<std::vector<std::size_t>> groups = {{0, 2}, {1}, {3, 4}};
#else
    const std::vector<std::vector<std::size_t>> groups = {{0}, {1}, {2}, {3}, {4}};
#endif
    EXPECT_EQ(GroupSharedOutputs(folded, NameEncoding::Utf8), groups);
}

// Everything a run told: its texts, its outcomes and its counts.
struct RunRecord {
    std::string log;
    std::vector<std::pair<std::size_t, EntryOutcome>> outcomes;
    ExtractionSummary summary;

    static bool Callback(const char* text, void* user)
    {
        static_cast<RunRecord*>(user)->log += text;
        return !CancelRequested;
    }
    EntryObserver Observer()
    {
        return {nullptr, [this](std::size_t row, const EntryReport& report) { outcomes.emplace_back(row, report.outcome); }};
    }
    // The lines in sorted order, each line as a whole: what was said, whatever the order of the entries.
    std::vector<std::string> SortedLines() const
    {
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(log.substr(at, end - at));
        if (log.size() >= 2 && log.compare(log.size() - 2, 2, "\r\n") != 0) lines.push_back("open: " + log);
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    std::vector<std::pair<std::size_t, EntryOutcome>> SortedOutcomes() const
    {
        auto sorted = outcomes;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

NextSelectedRow AllRows(std::size_t count)
{
    return [count](long after) { return after + 1 < static_cast<long>(count) ? after + 1 : -1L; };
}

RunRecord ExtractRows(const RowTable& rows, const fs::path& out, unsigned threads, NameEncoding encoding = NameEncoding::Stored)
{
    RunRecord record;
    fs::create_directories(out);
    ExtractionTarget target(out.u8string(), encoding);
    record.summary = ExtractSelectedRowsOnThreads(rows, AllRows(rows.size()), target, threads, &RunRecord::Callback,
                                                  &record, record.Observer());
    return record;
}

RunRecord TestRows(const RowTable& rows, unsigned threads)
{
    RunRecord record;
    record.summary = TestSelectedRowsOnThreads(rows, AllRows(rows.size()), threads, &RunRecord::Callback, &record,
                                               record.Observer());
    return record;
}

std::map<std::string, Bytes> FilesBeneath(const fs::path& folder)
{
    std::map<std::string, Bytes> files;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file()) files[fs::relative(item.path(), folder).generic_u8string()] = ReadFile(item.path());
    return files;
}

void ExpectSameSummary(const ExtractionSummary& got, const ExtractionSummary& want)
{
    EXPECT_EQ(got.finished, want.finished);
    EXPECT_EQ(got.failed, want.failed);
    EXPECT_EQ(got.cancelled, want.cancelled);
}

TEST(ExtractionOnThreads, SameFilesTextsAndCountsAsOneThread)
{
    std::vector<FakeItem> items;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "dir" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin";
        items.emplace_back(name, 1, 1, std::string(static_cast<std::size_t>(i) * 997 % 5000, static_cast<char>('a' + i % 26)));
    }
    items.insert(items.begin() + 3, FakeItem("top.txt", 5, 5, "first"));
    items.emplace_back("top.txt", 6, 6, "second");  // the later entry wins
    items.insert(items.begin() + 10, FakeItem("a", 4, 4, "file"));
    items.emplace_back("a/inner.txt", 5, 5, "inner");  // a file is in the way
    items.insert(items.begin() + 20, FakeItem("..\\escape.txt", 1, 1, "x"));
    items.insert(items.begin() + 25, FakeItem("memory.bin", 1, 1, "x"));
    items[25].throwOutOfMemory = true;
    items.insert(items.begin() + 30, FakeItem("damaged.bin", 1, 1, "x"));
    items[30].damaged = true;
    FakeArchive archive(items);
    archive.reopens = true;
    const RowTable rows = RowsOf(archive);

    TempDir dir;
    const RunRecord one = ExtractRows(rows, dir.path() / "one", 1);
    EXPECT_EQ(archive.readersMade, 0);
    EXPECT_EQ(one.summary.failed, 4);
    for (const unsigned threads : {2u, 4u}) {
        SCOPED_TRACE(threads);
        archive.readersMade = 0;
        const fs::path out = dir.path() / ("threads" + std::to_string(threads));
        const RunRecord many = ExtractRows(rows, out, threads);
        EXPECT_EQ(archive.readersMade, static_cast<int>(threads) - 1);
        EXPECT_EQ(FilesBeneath(out), FilesBeneath(dir.path() / "one"));
        EXPECT_EQ(many.SortedLines(), one.SortedLines());
        EXPECT_EQ(many.SortedOutcomes(), one.SortedOutcomes());
        ExpectSameSummary(many.summary, one.summary);

        const RunRecord tested = TestRows(rows, threads), testedOnOne = TestRows(rows, 1);
        EXPECT_EQ(tested.SortedLines(), testedOnOne.SortedLines());
        EXPECT_EQ(tested.SortedOutcomes(), testedOnOne.SortedOutcomes());
        ExpectSameSummary(tested.summary, testedOnOne.summary);
    }

    // An archive that gives no second reader runs on one thread, as one thread would.
    archive.reopens = false;
    EXPECT_EQ(ExtractRows(rows, dir.path() / "fallback", 4).log, one.log);
}

// Ａ.txt and ａ.txt, Ω.txt and ω.txt are one file each where the file system
// folds case (Windows): the later entry still wins, and none fails.
TEST(ExtractionOnThreads, NamesTheFileSystemFoldsTogetherGiveTheFilesOfOneThread)
{
    std::vector<FakeItem> items;
    for (int i = 0; i < 20; ++i)
        for (const char* name : {"\x82\x60.txt", "\x82\x81.txt", "\x83\xB6.txt", "\x83\xD6.txt"})  // Ａ ａ Ω ω
            items.emplace_back("d" + std::to_string(i) + "/" + name, 8, 8, std::string(name) + std::to_string(i));
    FakeArchive archive(items);
    archive.reopens = true;
    const RowTable rows = RowsOf(archive);
    TempDir dir;
    const RunRecord one = ExtractRows(rows, dir.path() / "one", 1, NameEncoding::Utf8);
    const RunRecord many = ExtractRows(rows, dir.path() / "many", 8, NameEncoding::Utf8);
    EXPECT_EQ(one.summary.failed, 0);
    ExpectSameSummary(many.summary, one.summary);
    EXPECT_EQ(many.SortedLines(), one.SortedLines());
    EXPECT_EQ(FilesBeneath(dir.path() / "many"), FilesBeneath(dir.path() / "one"));
}

// Waits (boundedly) until ready says yes.
bool WaitFor(const std::function<bool()>& ready)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(ExtractionOnThreads, EntriesRunSideBySideAndEachIsToldWholeWhenItEnds)
{
    // The first entry goes on only once the second has been told: they run at
    // the same time, and the texts come in the order the entries end.
    FakeArchive archive({{"slow.bin", 4, 4, "slow"}, {"quick.bin", 5, 5, "quick"}});
    archive.reopens = true;
    std::atomic<bool> quickTold{false};
    archive.items[0].onExtract = [&] { WaitFor([&] { return quickTold.load(); }); };
    const RowTable rows = RowsOf(archive);
    TempDir dir;
    RunRecord record;
    const ExtractionSummary summary = ExtractSelectedRowsOnThreads(
        rows, AllRows(2), {dir.path().string(), NameEncoding::Stored}, 2, &RunRecord::Callback, &record,
        EntryObserver{nullptr, [&](std::size_t row, const EntryReport&) { quickTold = quickTold || row == 1; }});
    EXPECT_EQ(record.log, "quick.bin extracting...finished.\r\nslow.bin extracting...finished.\r\n");
    EXPECT_EQ(summary.finished, 2);
    EXPECT_EQ(ReadFile(dir.path() / "slow.bin"), ToBytes("slow"));
}

// Every few MiB of a long entry, its bytes so far are told from the thread
// running it, before its end is (a progress bar moves inside the entry);
// a small entry is told only by its end.
TEST(ExtractionOnThreads, LongEntriesTellTheirBytesAsTheyGrow)
{
    constexpr std::uint32_t kBig = 18u << 20;
    FakeArchive archive({{"a.bin", kBig, kBig}, {"small.txt", 5, 5, "small"}, {"b.bin", kBig, kBig}});
    for (const std::size_t big : {0u, 2u})
        archive.items[big].write = [](std::ostream& out) {  // in pieces, as decoders write
            const std::string piece(1u << 20, 'x');
            for (std::uint32_t n = 0; n < kBig / piece.size(); ++n) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        };
    archive.reopens = true;
    const RowTable rows = RowsOf(archive);
    TempDir dir;
    for (const bool testing : {false, true}) {
        for (const unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(std::string(testing ? "test" : "extract") + " on " + std::to_string(threads));
            std::mutex lock;
            std::map<std::size_t, std::vector<std::uint64_t>> told;
            std::set<std::size_t> ended;
            bool toldAfterItsEnd = false;
            EntryObserver observe;
            observe.ended = [&](std::size_t row, const EntryReport&) {
                const std::lock_guard<std::mutex> hold(lock);
                ended.insert(row);
            };
            observe.progressed = [&](std::size_t row, std::uint64_t done) {
                const std::lock_guard<std::mutex> hold(lock);
                toldAfterItsEnd = toldAfterItsEnd || ended.count(row) > 0;
                told[row].push_back(done);
            };
            RunRecord record;
            const fs::path out = dir.path() / (std::to_string(testing) + std::to_string(threads));
            fs::create_directories(out);
            const ExtractionSummary summary =
                testing ? TestSelectedRowsOnThreads(rows, AllRows(3), threads, &RunRecord::Callback, &record, observe)
                        : ExtractSelectedRowsOnThreads(rows, AllRows(3), {out.string(), NameEncoding::Stored}, threads,
                                                       &RunRecord::Callback, &record, observe);
            EXPECT_EQ(summary.finished, 3);
            EXPECT_FALSE(toldAfterItsEnd);
            EXPECT_EQ(told.count(1), 0u) << "small.txt";
            for (const std::size_t big : {0u, 2u}) {
                const std::vector<std::uint64_t>& steps = told[big];
                ASSERT_GE(steps.size(), 3u) << big;
                EXPECT_TRUE(std::adjacent_find(steps.begin(), steps.end(), std::greater_equal<>()) == steps.end())
                    << ::testing::PrintToString(steps);
                EXPECT_LE(steps.back(), kBig);
            }
        }
    }
}

TEST(ExtractionOnThreads, AnEntryThatFailsWithoutATextEndsItsLineSayingWhy)
{
    FakeArchive archive({{"a.bin", 1, 1, "a"}, {"lost.bin", 1, 1, "x"}});
    archive.items[1].unreadable = true;
    archive.reopens = true;
    const RowTable rows = RowsOf(archive);
    TempDir dir;
    const RunRecord record = ExtractRows(rows, dir.path(), 2);
    EXPECT_EQ(record.SortedLines(), (std::vector<std::string>{"a.bin extracting...finished.",
                                                              "lost.bin extracting...failed: the archive could not be read there."}));
    EXPECT_EQ(record.summary.failed, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "lost.bin"));
}

TEST(ExtractionOnThreads, CancelStopsEveryThreadWithinItsEntryAndStartsNoOther)
{
    // Two entries of 1 GiB in 1 MiB pieces under way at once: the second
    // writes a piece and waits for Cancel, which the first presses after ten.
    for (const bool testing : {false, true}) {
        SCOPED_TRACE(testing ? "test" : "extract");
        CancelRequested = false;
        std::vector<FakeItem> items = {{"big0.bin", 1u << 30, 1u << 30}, {"big1.bin", 1u << 30, 1u << 30}};
        for (int i = 0; i < 20; ++i) items.emplace_back("small" + std::to_string(i) + ".bin", 1, 1, "s");
        FakeArchive archive(items);
        archive.reopens = true;
        std::atomic<int> pieces[2] = {{0}, {0}};
        for (int big = 0; big < 2; ++big)
            archive.items[static_cast<std::size_t>(big)].write = [&, big](std::ostream& out) {
                const std::string piece(1u << 20, 'x');
                if (big == 0) WaitFor([&] { return pieces[1] > 0; });
                for (int n = 0; n < 1024 && out.write(piece.data(), static_cast<std::streamsize>(piece.size())); ++n) {
                    ++pieces[big];
                    if (big == 0 && n == 10) CancelRequested = true;
                    if (big == 1 && n == 0) WaitFor([] { return CancelRequested.load(); });
                }
            };
        const RowTable rows = RowsOf(archive);
        TempDir dir;
        const RunRecord record = testing ? TestRows(rows, 2) : ExtractRows(rows, dir.path(), 2);
        EXPECT_LE(pieces[0], 10 + 6);
        EXPECT_LE(pieces[1], 1 + 6) << "the other thread stopped within a few MiB";
        EXPECT_EQ(record.SortedOutcomes(),
                  (std::vector<std::pair<std::size_t, EntryOutcome>>{{0, EntryOutcome::Cancelled}, {1, EntryOutcome::Cancelled}}));
        EXPECT_EQ(record.summary.cancelled, 2);
        // Each unfinished entry still ends its line, and no small entry started.
        // (Testing passes on the reader's failure texts, which the caller weighs by the outcome.)
        const std::vector<std::string> lines =
            testing ? std::vector<std::string>{"big0.bin extracting...unexpected error occured.",
                                               "big1.bin extracting...unexpected error occured.", "please restart.",
                                               "please restart."}
                    : std::vector<std::string>{"big0.bin extracting...", "big1.bin extracting..."};
        EXPECT_EQ(record.SortedLines(), lines);
        EXPECT_TRUE(fs::is_empty(dir.path())) << "no file, no temporary file";
    }
    CancelRequested = false;
}

TEST(ExtractionOnThreads, ACancelInsideAGroupStartsNoOtherEntryOfIt)
{
    // Entries that write the same file are one group, run in turn on one
    // thread; other.txt is a group of its own, for a second thread.
    FakeArchive archive({{"same.txt", 1, 1, "a"}, {"same.txt", 1, 1, "b"}, {"same.txt", 1, 1, "c"}, {"other.txt", 1, 1, "o"}});
    archive.reopens = true;
    archive.items[0].onExtract = [] { CancelRequested = true; };
    const RowTable rows = RowsOf(archive);
    TempDir dir;
    const RunRecord record = ExtractRows(rows, dir.path(), 2);
    CancelRequested = false;
    // The entry under way had nothing left to write: it is kept whole. (other.txt may have run before the Cancel.)
    std::vector<std::pair<std::size_t, EntryOutcome>> group;
    for (const auto& outcome : record.outcomes)
        if (outcome.first < 3) group.push_back(outcome);
    EXPECT_EQ(group, (std::vector<std::pair<std::size_t, EntryOutcome>>{{0, EntryOutcome::Written}}));
    EXPECT_EQ(ReadFile(dir.path() / "same.txt"), ToBytes("a"));
}

TEST(ExtractionOnThreads, ACancelBeforeTheRunStartsNoEntry)
{
    // Ctrl+C while the archive opened: the run that follows keeps it.
    FakeArchive archive({{"a.bin", 1, 1, "a"}, {"b.bin", 1, 1, "b"}, {"c.bin", 1, 1, "c"}});
    archive.reopens = true;
    const RowTable rows = RowsOf(archive);
    for (const unsigned threads : {1u, 3u}) {
        for (const bool testing : {false, true}) {
            SCOPED_TRACE(std::string(testing ? "test" : "extract") + " on " + std::to_string(threads) + " threads");
            CancelRequested = true;
            TempDir dir;
            const RunRecord record = testing ? TestRows(rows, threads) : ExtractRows(rows, dir.path(), threads);
            EXPECT_TRUE(CancelRequested) << "the run leaves Cancel as it found it";
            EXPECT_EQ(record.log, "");
            EXPECT_TRUE(record.outcomes.empty());
            EXPECT_EQ(record.summary.finished + record.summary.failed + record.summary.cancelled, 0);
            EXPECT_TRUE(fs::is_empty(dir.path()));
        }
    }
    CancelRequested = false;
}

// A caller's own Cancel (a library's caller runs several archives at once):
// it stops its run as CancelRequested would, and leaves CancelRequested alone.
TEST(ExtractionOnThreads, ARunsOwnCancelStopsItAlone)
{
    std::vector<FakeItem> items;
    for (int i = 0; i < 30; ++i) items.emplace_back("e" + std::to_string(i) + ".bin", 1, 1, "e");
    FakeArchive archive(items);
    archive.reopens = true;
    const RowTable rows = RowsOf(archive);
    for (const unsigned threads : {1u, 2u}) {
        for (const bool testing : {false, true}) {
            SCOPED_TRACE(std::string(testing ? "test" : "extract") + " on " + std::to_string(threads) + " threads");
            std::atomic<bool> cancel{false};
            RunRecord record;
            EntryObserver observe = record.Observer();
            observe.cancel = &cancel;
            observe.ended = [&](std::size_t row, const EntryReport& report) {
                record.outcomes.emplace_back(row, report.outcome);
                cancel = true;
            };
            TempDir dir;
            ExtractionTarget target(dir.path().u8string());
            record.summary = testing ? TestSelectedRowsOnThreads(rows, AllRows(rows.size()), threads, &RunRecord::Callback, &record, observe)
                                     : ExtractSelectedRowsOnThreads(rows, AllRows(rows.size()), target, threads,
                                                                    &RunRecord::Callback, &record, observe);
            EXPECT_FALSE(CancelRequested);
            EXPECT_GE(record.summary.finished, 1);
            EXPECT_LE(record.summary.finished + record.summary.failed + record.summary.cancelled, static_cast<int>(threads))
                << "no entry starts after the run's Cancel";
        }
    }
}

}  // namespace
}  // namespace quillmere
