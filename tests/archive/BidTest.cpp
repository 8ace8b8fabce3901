// Detection opens a file only with the readers that bid for it. A reader's
// bid may say yes to a file it then turns away, never no to one it would
// open or refuse: otherwise detection would give another result than
// offering the file to every reader. Checked here over every archive we have:
// the samples, both known-answer sets, the fuzz corpus and its regressions,
// the index bombs, and our writers' archives cut short and with their first
// bytes damaged.

#include "archive/Formats.h"
#include "codec/MemoryStream.h"
#include "tests/support/Bombs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

struct Sample {
    std::string label;
    Bytes bytes;
};

void AddFolder(std::vector<Sample>& samples, const fs::path& folder)
{
    if (!fs::is_directory(folder)) return;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file() && item.path().extension() != ".json" && item.path().extension() != ".md")
            samples.push_back({item.path().string(), ReadFile(item.path())});
}

std::vector<Sample> EveryArchiveWeHave()
{
    const fs::path root = fs::path(QUILLMERE_TEST_DATA) / ".." / "..";
    std::vector<Sample> samples;
    AddFolder(samples, root / "samples");
    AddFolder(samples, root / "tests" / "data");
    AddFolder(samples, root / "fuzz" / "corpus");
    AddFolder(samples, root / "fuzz" / "regressions");
    samples.push_back({"PBG4 bomb", Pbg4Bomb(4096)});
    samples.push_back({"PBGZ bomb", PbgzBomb(4096)});
    samples.push_back({"THA1 bomb", Tha1Bomb(4096)});
    const std::vector<StoredFile> files = {{"a.txt", TextBytes(300)}, {"b.wav", WaveBytes(700)}, {"c.bin", RunsBytes(90)}};
    std::mt19937 random(20261218);
    for (const FormatWriter& writer : AllWriters()) {
        const Bytes whole = writer.write(files);
        const std::string name = writer.format;
        samples.push_back({name, whole});
        // Cut at every length through the bytes a bid looks at, and a few beyond.
        for (std::size_t size = 0; size < std::min(whole.size(), FileHead::kBidBytes + 8); ++size)
            samples.push_back({name + " cut to " + std::to_string(size), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size))});
        for (std::size_t size : {whole.size() / 2, whole.size() - 1})
            samples.push_back({name + " cut to " + std::to_string(size), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size))});
        // One to three damaged bytes among the first ones.
        for (int k = 0; k < 300; ++k) {
            Bytes damaged = whole;
            const int flips = 1 + k % 3;
            for (int f = 0; f < flips; ++f) {
                const std::size_t at = random() % std::min(damaged.size(), FileHead::kBidBytes);
                damaged[at] = static_cast<std::uint8_t>(k % 2 ? random() : damaged[at] ^ (1u << (random() % 8)));
            }
            samples.push_back({name + " damaged " + std::to_string(k), damaged});
        }
    }
    return samples;
}

TEST(Bids, NoReaderPassesOverAFileItWouldOpenOrRefuse)
{
    std::map<std::string, std::size_t> passedOver, taken;
    std::size_t opened = 0;
    for (const Sample& sample : EveryArchiveWeHave()) {
        const FileHead head{sample.bytes.data(), std::min(sample.bytes.size(), FileHead::kBidBytes), sample.bytes.size()};
        for (const FormatRow& format : Formats()) {
            MemoryInputStream in(sample.bytes);
            CurrentArchive current;
            std::string reason;
            const Attempt attempt = format.tryOpen(current, ArchiveSource{nullptr, &in, sample.bytes.size()}, reason);
            if (attempt != Attempt::NotThisFormat) ++taken[format.name];
            if (attempt == Attempt::Opened) ++opened;
            if (format.bid(head)) continue;
            ++passedOver[format.name];
            EXPECT_EQ(attempt, Attempt::NotThisFormat) << format.name << " passes over " << sample.label << " (" << reason << ")";
        }
    }
    // The corpus holds archives of every format, and every reader's bid turns most other files away.
    for (const FormatRow& format : Formats()) {
        EXPECT_GT(taken[format.name], 10u) << format.name;
        EXPECT_GT(passedOver[format.name], 1000u) << format.name;
    }
    EXPECT_GT(opened, 100u);
}

}  // namespace
}  // namespace quillmere::testing
