// Opening archives: detection, the index and the choice of key table. The
// first cases open an archive of 10,000 small text files in each format.
// Each THA1 case opens an archive of 512 MiB of stored files (2,048 of 256
// KiB) and 256 small text files; in one the text files are compressed, so
// the key table is verified by decoding some of them, in the other they are
// stored too and there is nothing to verify. The difference is what
// verification adds to opening.

#include "archive/Detection.h"
#include "codec/InterleavedXor.h"
#include "codec/Lzss.h"
#include "formats/tha1/KanakoArchive_Base.h"
#include "tests/support/TestSupport.h"
#include "formats/tha1/Tha1Writer.h"
#include "tests/support/Writers.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace quillmere {
namespace {

using namespace testing;

constexpr auto kTable = KanakoArchive_Base::kTh14;

// Written straight to the file, entry by entry: the archive never sits in memory whole.
std::string WriteLargeTha1(const std::string& path, bool compressText)
{
    std::ofstream out(path, std::ios::binary);
    const Bytes header(kTha1HeaderSize, 0);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    std::vector<Tha1Record> records;
    std::uint32_t offset = kTha1HeaderSize;
    auto add = [&](const std::string& name, const Bytes& data, bool compress) {
        Bytes stored = compress ? LzssEncode(data) : data;
        stored = InterleavedXorEncrypt(stored, Tha1EntryKeys(name, kTable));
        out.write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
        records.push_back({name, offset, static_cast<std::uint32_t>(data.size())});
        offset += static_cast<std::uint32_t>(stored.size());
    };
    const Bytes noise = NoiseBytes(256 << 10, 1);
    for (int i = 0; i < 2048; ++i) add("bgm/" + std::to_string(i) + ".wav", noise, false);
    for (int i = 0; i < 256; ++i) add("script/" + std::to_string(i) + ".txt", TextBytes(8 << 10, static_cast<std::uint32_t>(i)), compressText);
    const Bytes index = EncodeTha1IndexRecords(records);
    const Bytes packed = PackTha1Index(index);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    const Bytes realHeader = EncodeTha1Header(static_cast<std::uint32_t>(index.size()), static_cast<std::uint32_t>(packed.size()),
                                              static_cast<std::uint32_t>(records.size()));
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(realHeader.data()), static_cast<std::streamsize>(realHeader.size()));
    return path;
}

void OpenLargeTha1(benchmark::State& state, bool compressText)
{
    static TempDir dir;
    const std::string path = WriteLargeTha1((dir.path() / (compressText ? "verify.dat" : "stored.dat")).string(), compressText);
    std::string keys;
    for (auto _ : state) {
        CurrentArchive current;
        if (!OpenArchiveFile(current, {}, path.c_str())) state.SkipWithError("did not open");
        keys = current.keys().Describe();
    }
    state.SetLabel(keys);
    std::filesystem::remove(path);
}

// 10,000 entries of 100-400 bytes of text, written to a file by the format's
// writer (RECORD32X: 2,046, all that its 16-bit index size holds).
void OpenManyEntries(benchmark::State& state, const FormatWriter& writer)
{
    static TempDir dir;
    std::vector<StoredFile> files;
    const std::uint32_t count = std::string(writer.format) == "RECORD32X" ? 2046 : 10000;
    for (std::uint32_t i = 0; i < count; ++i) files.push_back({"f/" + std::to_string(i) + ".txt", TextBytes(100 + i % 300, i)});
    const std::string path = dir.Write(std::string(writer.format) + ".dat", writer.write(files));
    std::size_t entries = 0;
    for (auto _ : state) {
        CurrentArchive current;
        if (!OpenArchiveFile(current, {}, path.c_str())) state.SkipWithError("did not open");
        entries = current.empty() ? 0 : current.get()->GetEntryCount();
    }
    state.SetLabel(std::to_string(entries) + " entries");
    std::filesystem::remove(path);
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const FormatWriter& writer : AllWriters())
        benchmark::RegisterBenchmark((std::string("OpenManyEntries/") + writer.format).c_str(),
                                     [&writer](benchmark::State& state) { OpenManyEntries(state, writer); })
            ->Unit(benchmark::kMillisecond);
    return true;
}();

BENCHMARK_CAPTURE(OpenLargeTha1, verifying, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenLargeTha1, nothing_to_verify, false)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmere
