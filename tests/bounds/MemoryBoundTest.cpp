// Memory of Open and of one Extract must stay within a small multiple of the
// archive's size, for archives our writers make and for damaged copies of
// them (cut short, bytes changed, 32-bit fields set to huge values). Every
// variant goes through detection, so each reader also meets every other
// format's files. This binary counts the heap through its own operator new.

#include "app/Create.h"
#include "app/Shell.h"
#include "archive/Detection.h"
#include "cli/ListOutput.h"
#include "codec/BitWriter.h"
#include "codec/ByteCursor.h"
#include "codec/DiscardStream.h"
#include "codec/InterleavedXor.h"
#include "formats/pbgz/KaguyaArchive_Base.h"
#include "formats/pbg4/Pbg4Writer.h"
#include "formats/pbgz/PbgzWriter.h"
#include "tests/support/TestSupport.h"
#include "formats/tha1/Tha1Writer.h"
#include "archive/Formats.h"
#include "tests/support/Bombs.h"
#include "tests/support/Writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <random>

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

// Each block carries its size in front, kept at the strictest alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

__attribute__((noinline)) void* Allocate(std::size_t size) noexcept
{
    if (size > SIZE_MAX - kHeader) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t now = liveBytes += size;
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return block + kHeader;
}

__attribute__((noinline)) void Release(void* pointer) noexcept
{
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    liveBytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size)
{
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace quillmere {
namespace {

using namespace testing;

// Heap growth above the level at construction, highest seen so far.
class PeakMeter {
public:
    PeakMeter() : base_(liveBytes.load()) { peakBytes = base_; }
    std::size_t growth() const { return peakBytes.load() - base_; }

private:
    std::size_t base_;
};

bool Accept(const char*, void*) { return true; }

struct Measure {
    std::size_t open = 0, extract = 0;  // peak heap growth, bytes
    double seconds = 0;
    std::size_t entries = 0;
};

// Opens an archive held in memory through detection and extracts every entry into nothing.
Measure OpenAndExtract(const Bytes& bytes)
{
    Measure measure;
    const auto start = std::chrono::steady_clock::now();
    MemoryInputStream in(bytes);
    CurrentArchive current;
    {
        PeakMeter meter;
        const bool opened = OpenArchiveStream(current, {}, in, bytes.size());
        measure.open = meter.growth();
        if (!opened) return measure;
    }
    PBGArchive& archive = *current.get();
    for (bool more = true; more; more = archive.EnumNext()) {
        std::unique_ptr<PBGArchiveEntry> entry(archive.GetEntry());
        DiscardStream out;
        PeakMeter meter;
        entry->Extract(out, &Accept, nullptr);
        measure.extract = std::max(measure.extract, meter.growth());
        ++measure.entries;
    }
    measure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return measure;
}

// Damaged copies of an archive: cut at many lengths, single bytes changed,
// and every 32-bit field near either end set to 0xFFFFFFFF or 0x7FFFFFFF.
std::vector<Bytes> Variants(const Bytes& archive)
{
    std::vector<Bytes> variants;
    for (std::size_t cut = 0; cut < archive.size(); cut += 1 + archive.size() / 40)
        variants.emplace_back(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(cut));
    std::mt19937 random(7);
    for (int i = 0; i < 60 && !archive.empty(); ++i) {
        Bytes bytes = archive;
        bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        variants.push_back(bytes);
    }
    const std::size_t edge = std::min<std::size_t>(archive.size(), 64);
    for (std::size_t at = 0; at + 4 <= archive.size(); ++at) {
        if (at >= edge && at + edge < archive.size()) continue;
        for (std::uint32_t huge : {0xFFFFFFFFu, 0x7FFFFFFFu}) {
            Bytes bytes = archive;
            for (std::size_t b = 0; b < 4; ++b) bytes[at + b] = static_cast<std::uint8_t>(huge >> (8 * b));
            variants.push_back(bytes);
        }
    }
    return variants;
}

// Allowance: a fixed working set (stream buffers, the LZSS dictionary, key
// tables) plus a multiple of the file for the decoded index and its records.
constexpr std::size_t kFixed = 1u << 20;
constexpr std::size_t kPerByte = 64;

TEST(MemoryBound, OpenAndExtractStayWithinAMultipleOfTheFile)
{
    const std::vector<StoredFile> small = {
        {"readme.txt", ToBytes("bounded")}, {"empty.bin", {}}, {"dir/noise.bin", NoiseBytes(700, 3)},
        {"text.txt", TextBytes(3000, 4)}};
    for (const FormatWriter& writer : AllWriters()) {
        SCOPED_TRACE(writer.format);
        std::size_t worstOpen = 0, worstExtract = 0;
        double slowest = 0;
        for (const Bytes& bytes : Variants(writer.write(small))) {
            const Measure m = OpenAndExtract(bytes);
            const std::size_t allowed = kFixed + kPerByte * bytes.size();
            ASSERT_LE(m.open, allowed) << "Open of a " << bytes.size() << "-byte file";
            ASSERT_LE(m.extract, allowed) << "Extract from a " << bytes.size() << "-byte file";
            worstOpen = std::max(worstOpen, m.open);
            worstExtract = std::max(worstExtract, m.extract);
            slowest = std::max(slowest, m.seconds);
        }
        EXPECT_LT(slowest, 2.0);
        std::cout << writer.format << ": damaged copies, peak heap of Open " << worstOpen << " B, of one Extract "
                  << worstExtract << " B, slowest " << slowest * 1e3 << " ms\n";
    }
}

// A larger archive with many entries shows the multiple itself.
TEST(MemoryBound, ManyEntriesCostAFewTimesTheirIndex)
{
    std::vector<StoredFile> files;
    for (std::uint32_t i = 0; i < 4000; ++i) files.push_back({"f/" + std::to_string(i) + ".txt", TextBytes(200 + i % 300, i)});
    for (const FormatWriter& writer : AllWriters()) {
        if (!writer.manyEntries) continue;
        SCOPED_TRACE(writer.format);
        const Bytes bytes = writer.write(files);
        const Measure m = OpenAndExtract(bytes);
        ASSERT_EQ(m.entries, files.size());
        EXPECT_LE(m.open, kFixed + kPerByte * bytes.size());
        EXPECT_LE(m.extract, kFixed + kPerByte * bytes.size());
        std::cout << writer.format << ": " << bytes.size() << "-byte archive of " << files.size()
                  << " entries, peak heap of Open " << m.open << " B (" << static_cast<double>(m.open) / static_cast<double>(bytes.size())
                  << " x file), of one Extract " << m.extract << " B, " << m.seconds * 1e3 << " ms\n";
    }
}

// No entry is held whole: extracting an entry of 3 MiB takes a fixed amount
// of memory (the decoder's window, the descrambled head of a scrambled
// entry, the filter stages), far below the entry's size.
TEST(MemoryBound, AnEntryIsNeverHeldWhole)
{
    constexpr std::size_t kEntry = 3u << 20;
    const std::vector<StoredFile> files = {{"big.txt", TextBytes(kEntry, 3)}, {"raw.bin", NoiseBytes(kEntry, 4)}};
    for (const FormatWriter& writer : AllWriters()) {
        if (std::string(writer.format) == "RECORD32X") continue;  // its entries hold 64 KiB at most
        SCOPED_TRACE(writer.format);
        const Measure m = OpenAndExtract(writer.write(files));
        ASSERT_EQ(m.entries, files.size());
        EXPECT_LT(m.extract, std::size_t{1} << 20);
    }
}

// What `quillmere info` and `quillmere list --sort size` do with an archive
// once it is open (here from memory, as the command's detection would open
// the file): in every output format, or (to keep the largest bombs quick)
// tab-separated only.
struct Listing {
    bool opened = false;
    std::string why;
    std::size_t rows = 0;
    std::uint64_t extracted = 0;  // what `info` adds up
    std::size_t peak = 0;
};
Listing OpenAndList(const Bytes& bytes, bool everyFormat)
{
    Listing listing;
    MemoryInputStream in(bytes);
    PeakMeter meter;
    {
        ShellState shell;
        listing.opened = OpenArchiveStream(shell.archive, {}, in, bytes.size(), &listing.why);
        if (listing.opened) shell.rows.Assign(*shell.archive.get(), BuiltInTypeName);
        listing.rows = shell.rows.size();
        for (std::size_t row = 0; row < shell.rows.size(); ++row) listing.extracted += shell.rows.OriginalSize(row);
        for (const cli::ListFormat format : {cli::ListFormat::Tsv, cli::ListFormat::Json, cli::ListFormat::Table}) {
            if (!everyFormat && format != cli::ListFormat::Tsv) continue;
            DiscardStream out;
            cli::PrintRows(out, shell.rows, format, NameEncoding::Utf8, {"format", "keys"});
        }
        ColumnClick(shell.rows, shell.sort, kSizeColumn);
    }
    listing.peak = meter.growth();
    return listing;
}

TEST(MemoryBound, IndexBombsListWithinAFixedAllowancePlusSixteenTimesTheArchive)
{
    struct Case {
        const char* format;
        Bytes (*write)(std::size_t);
    };
    const Case cases[] = {{"PBG4", Pbg4Bomb}, {"PBGZ", PbgzBomb}, {"THA1", Tha1Bomb}};
    for (const Case& c : cases) {
        for (const std::size_t mebibytes : {std::size_t{1}, std::size_t{4}, std::size_t{16}}) {
            // Every format makes the records alike: the largest size once is enough.
            if (mebibytes == 16 && std::string(c.format) != "PBG4") continue;
            const Bytes bytes = c.write(mebibytes << 20);
            const auto start = std::chrono::steady_clock::now();
            const Listing listing = OpenAndList(bytes, mebibytes == 1);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ASSERT_TRUE(listing.opened) << c.format << " " << mebibytes << " MiB: " << listing.why;
            EXPECT_GT(listing.rows, bytes.size() * 6 / 16) << c.format;  // the bomb is a real one
            EXPECT_EQ(listing.extracted, 0u) << c.format;                 // of empty entries
            EXPECT_LE(listing.peak, (std::size_t{64} << 20) + 16 * bytes.size()) << c.format << " " << mebibytes << " MiB";
            std::cout << c.format << " index bomb of " << bytes.size() << " bytes: " << listing.rows << " entries, peak heap "
                      << static_cast<double>(listing.peak) / 1048576.0 << " MiB ("
                      << static_cast<double>(listing.peak) / static_cast<double>(bytes.size()) << " x archive), "
                      << seconds << " s\n";
        }
    }
}

TEST(MemoryBound, APbgzEntryIsNeverHeldWhole)
{
    // One entry whose stream decodes to 16 MiB; first declared as 100 bytes, then as all of it.
    std::size_t records = 0, length = 0;
    const Bytes stream = RepeatingStream(ToBytes("edz-"), 2 << 20, records, length);
    for (const std::uint32_t declared : {std::uint32_t{100}, static_cast<std::uint32_t>(length - 4)}) {
        const Bytes index = EncodePbgzIndexRecords({{"bomb.bin", kPbgzHeaderSize, declared + 4}});
        Bytes archive = EncodePbgzHeader(1, static_cast<std::uint32_t>(kPbgzHeaderSize + stream.size()),
                                         static_cast<std::uint32_t>(index.size()));
        archive.insert(archive.end(), stream.begin(), stream.end());
        const Bytes packed = PackPbgzIndex(index);
        archive.insert(archive.end(), packed.begin(), packed.end());
        const Measure m = OpenAndExtract(archive);
        ASSERT_EQ(m.entries, 1u);
        EXPECT_LT(m.extract, std::size_t{1} << 20) << declared;
        std::cout << "PBGZ entry of " << length << " decoded bytes declared as " << declared << ": peak heap of Extract "
                  << m.extract << " B\n";
    }
}

// Creating an archive reads each file in pieces and writes its stored
// bytes as they are made: files of several MiB cost a fixed amount of memory
// (the encoder's window and tables, the file's and the archive's buffers),
// far below their size, in every format; and so does a repack that compares
// them with the original's entries and copies those stored bytes.
TEST(MemoryBound, CreatingAnArchiveNeverHoldsAFileWhole)
{
    constexpr std::size_t kFile = 8u << 20, kBound = 3u << 20;
    TempDir dir;
    const std::filesystem::path in = dir.path() / "in";
    std::filesystem::create_directory(in);
    WriteFile(in / "TEXT.TXT", TextBytes(kFile, 5));
    WriteFile(in / "NOISE.BIN", NoiseBytes(kFile / 2, 6));
    std::vector<CreateInput> inputs;
    std::vector<std::string> leftOut;
    ASSERT_EQ(GatherInputs(in, {"."}, NameEncoding::Utf8, {}, inputs, leftOut), "");
    for (const FormatRow& format : Formats()) {
        if (std::string(format.name) == "RECORD32X") continue;  // its entries hold 64 KiB at most
        SCOPED_TRACE(format.name);
        const std::string archive = (dir.path() / (std::string(format.name) + ".dat")).string();
        CreateSummary summary;
        std::string error;
        std::size_t created = 0, repacked = 0;
        {
            const std::unique_ptr<ArchiveWriter> writer = format.makeWriter(0);
            PeakMeter meter;
            ASSERT_EQ(WriteArchiveFile(archive, *writer, inputs, {}, summary, error), CreateResult::Written) << error;
            created = meter.growth();
        }
        EXPECT_LT(created, kBound);
        const std::unique_ptr<ArchiveWriter> writer = format.makeWriter(0);
        // PBG1A stores no names, so no file of the folder is one of its entries.
        if (writer->CanReuseStored() && std::string(format.name) != "PBG1A") {
            CurrentArchive original;
            ASSERT_TRUE(OpenArchiveFile(original, {}, archive.c_str()));
            RepackPlan plan;
            ASSERT_EQ(PlanRepack(*original.get(), in, NameEncoding::Utf8, {}, {}, plan), "");
            StoredBytesReuse reuse(*original.get(), archive);
            CreateRun run;
            run.reuse = &reuse;
            PeakMeter meter;
            ASSERT_EQ(WriteArchiveFile(archive + ".new", *writer, plan.inputs, run, summary, error), CreateResult::Written) << error;
            repacked = meter.growth();
            EXPECT_EQ(summary.reused, 2u);
            EXPECT_LT(repacked, kBound);
        }
        std::cout << format.name << ": creating an archive of " << summary.inputBytes << " bytes, peak heap " << created
                  << " B; repacking it unchanged " << repacked << " B\n";
    }
}

}  // namespace
}  // namespace quillmere
