#include "app/RunProgress.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(RunSummary, SaysWhatBecameOfTheSelection)
{
    struct Case {
        ExtractionSummary summary;
        std::size_t selected;
        bool cancel;
        const char* text;
        bool attention;
    };
    const Case cases[] = {
        {{12, 0, 0}, 12, false, "12 files extracted.", false},
        {{1, 0, 0}, 1, false, "1 file extracted.", false},
        {{0, 0, 0}, 0, false, "0 files extracted.", false},
        {{10, 1, 0}, 11, false, "10 of 11 files extracted, 1 failed.", true},
        {{0, 1, 0}, 1, false, "0 of 1 file extracted, 1 failed.", true},
        // Stopped inside an entry, and between two entries (no entry counts as cancelled then).
        {{3, 1, 1}, 12, true, "Cancelled: 3 of 12 files extracted, 1 failed, 8 not extracted.", true},
        {{3, 0, 0}, 12, true, "Cancelled: 3 of 12 files extracted, 0 failed, 9 not extracted.", true},
        {{0, 0, 0}, 4, true, "Cancelled: 0 of 4 files extracted, 0 failed, 4 not extracted.", true},
        // Rows selected during the run were extracted too: never a negative remainder.
        {{5, 1, 0}, 4, false, "5 of 6 files extracted, 1 failed.", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunSummaryText(c.summary, c.selected, c.cancel), c.text);
        EXPECT_EQ(RunNeedsAttention(c.summary, c.cancel), c.attention) << c.text;
    }
}

TEST(RunProgress, MovesByBytesAndEntriesAndNeverPastItsEnd)
{
    RunProgress progress;
    progress.Start(4, 4u << 20);
    EXPECT_EQ(progress.Position(1000), 0);
    EXPECT_EQ(progress.CountText(), "0 of 4 files, 0.0 of 4.0 MiB");

    progress.EntryEnded(1u << 20);
    EXPECT_EQ(progress.Position(1000), 250);
    progress.EntryBytes(1u << 20);  // half of the next, two-MiB entry
    EXPECT_EQ(progress.Position(1000), 500);
    EXPECT_EQ(progress.CountText(), "1 of 4 files, 2.0 of 4.0 MiB");
    progress.EntryEnded(2u << 20);  // the count inside an entry goes with it
    EXPECT_EQ(progress.Position(1000), 750);
    EXPECT_EQ(progress.bytesDone(), 3u << 20);

    progress.EntryEnded(1u << 20);
    progress.EntryEnded(5u << 20);  // a row selected after the start
    EXPECT_EQ(progress.Position(1000), 1000);
    EXPECT_EQ(progress.entriesDone(), 4u);

    // Empty entries only: the entries move the bar. Small runs count in KiB.
    progress.Start(3, 0);
    progress.EntryEnded(0);
    EXPECT_EQ(progress.Position(300), 100);
    EXPECT_EQ(progress.CountText(), "1 of 3 files, 0.0 of 0.0 KiB");
    progress.Start(0, 0);
    EXPECT_EQ(progress.Position(1000), 0);
    progress.Start(2, 3u << 30);
    progress.EntryEnded(3u << 29);
    EXPECT_EQ(progress.CountText(), "1 of 2 files, 1.5 of 3.0 GiB");
}

}  // namespace
}  // namespace quillmere
