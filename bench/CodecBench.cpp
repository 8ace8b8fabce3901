/*
 * Measures the throughput of the LZSS, run-length, interleaved-XOR and MT codecs on generated
 * data, and the size ratio that LZSS encoding reaches. Setup comes before the state loop, where
 * the clock is not yet running, and the decoding cases then make fresh streams in each iteration
 * because decoding uses them up. The data sets are function-local statics returned by reference:
 * the capture macros evaluate their arguments when a case runs, so a set is generated on first use
 * and shared by later cases.
 */
#include "codec/InputFilters.h"
#include "codec/InterleavedXor.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"
#include "codec/MtXor.h"
#include "codec/RunLength.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace quillmere {
namespace {

using testing::Bytes;

// Output bytes per second: the decoder's cost is mostly per byte produced.
void LzssDecodeFromMemory(benchmark::State& state, const Bytes& data)
{
    // Encoded outside the loop, so the rate covers decoding alone.
    const Bytes stream = LzssEncode(data);
    for (auto _ : state) {
        MemoryInputStream in(stream);
        VectorOutputStream out;
        // Room for the whole output up front, so the timing holds one allocation and not the
        // copies of a growing vector.
        out.bytes().reserve(data.size());
        LzssDecode(in, out);
        // Makes the result count as used; otherwise the compiler could drop work whose output
        // nobody reads.
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

// Same decoding as from memory, but through file streams. Both are opened inside the loop, so
// opening is part of the time; the output goes to the null device, which keeps disk writes out of
// it.
void LzssDecodeFromFile(benchmark::State& state, const Bytes& data)
{
    testing::TempDir dir;
    const auto path = dir.Write("stream.lzss", LzssEncode(data));
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::ofstream out("/dev/null", std::ios::binary);
        LzssDecode(in, out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

// Output bytes per second of the run-length expansion, straight from memory
// and through the entry-data chain that the readers drain.
void RunLengthExpandFromMemory(benchmark::State& state, const Bytes& data)
{
    const Bytes coded = RunLengthEncode(data);
    for (auto _ : state) {
        MemoryInputStream in(coded);
        VectorOutputStream out;
        out.bytes().reserve(data.size());
        RunLengthExpand(in, out);
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

void RunLengthExpandThroughChain(benchmark::State& state, const Bytes& data)
{
    const Bytes coded = RunLengthEncode(data);
    for (auto _ : state) {
        MemoryInputStream in(coded);
        // The chain gets the coded bytes from offset 0 to their end, so this case expands the same
        // input as the one from memory and the difference between the two is the cost of the
        // chain.
        EntryDataChain chain(in, 0, static_cast<std::uint32_t>(coded.size()));
        VectorOutputStream out;
        out.bytes().reserve(data.size());
        RunLengthExpand(chain, out);
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

// Bytes per second of the MT layer over an index-sized buffer.
void MtLayer(benchmark::State& state)
{
    // The size comes from the Arg values at the registration: 64 << 10 is 65,536 bytes and 4 << 20
    // is 4,194,304. The buffer is filled once and not refilled between iterations.
    Bytes buffer = testing::NoiseBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        MtXor(buffer.data(), buffer.size(), static_cast<std::uint32_t>(buffer.size() + 6));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(buffer.size()));
}

// Sparse runs between text, as in bitmaps and padded tables.
const Bytes& Runs()
{
    // Each turn appends 2,048 bytes of text and a run of 3,000 equal bytes, 5,048 together. The
    // size is tested before a turn, so the result overshoots 8 MiB a little: 1,662 turns give
    // 8,389,776 bytes.
    static const Bytes b = [] {
        Bytes out;
        const Bytes text = testing::TextBytes(1 << 20, 3);
        for (std::size_t i = 0; out.size() < (8u << 20); ++i) {
            // The start moves on by 4,096 and wraps at 512 KiB, after 128 turns. The last start is
            // 520,192 and its slice ends at 522,240, well inside the 1 MiB of text.
            out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>((i * 4096) % (1 << 19)),
                       text.begin() + static_cast<std::ptrdiff_t>((i * 4096) % (1 << 19) + 2048));
            // The cast keeps the low 8 bits of i, so neighbouring runs differ in value and the
            // values repeat after 256 turns.
            out.insert(out.end(), 3000, static_cast<std::uint8_t>(i));
        }
        return out;
    }();
    return b;
}

const Bytes& Text() { static const Bytes b = testing::TextBytes(8 << 20); return b; }
const Bytes& Noise() { static const Bytes b = testing::NoiseBytes(4 << 20); return b; }
const Bytes& Sound() { static const Bytes b = testing::WaveBytes(8 << 20, 1, 2, 16); return b; }
const Bytes& Pixels() { static const Bytes b = testing::PixelBytes(8 << 20); return b; }

// Bytes per second of input encoded, and the stored size as a share of the
// input ("ratio").
void LzssEncodeFromMemory(benchmark::State& state, const Bytes& data)
{
    // Declared outside the loop so that the last iteration's size is still there for the ratio: 2
    // MiB stored from 8 MiB would give 0.25.
    std::size_t stored = 0;
    for (auto _ : state) {
        const Bytes stream = LzssEncode(data);
        stored = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
    state.counters["ratio"] = static_cast<double>(stored) / static_cast<double>(data.size());
}

// Bytes per second of descrambled output, memory to memory.
void InterleavedXorDecryptFromMemory(benchmark::State& state, KeySet keys)
{
    // The noise is fed in as if it were already scrambled. The output is not compared with
    // anything, so no encrypting step is needed.
    const Bytes& data = Noise();
    const auto size = static_cast<std::int32_t>(data.size());
    for (auto _ : state) {
        MemoryInputStream in(data);
        VectorOutputStream out;
        out.bytes().reserve(data.size());
        InterleavedXorDecrypt(in, out, size, keys);
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

BENCHMARK_CAPTURE(LzssEncodeFromMemory, text, Text())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LzssEncodeFromMemory, sound, Sound())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LzssEncodeFromMemory, pixels, Pixels())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LzssEncodeFromMemory, noise, Noise())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LzssDecodeFromMemory, text, Text())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LzssDecodeFromMemory, sound, Sound())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LzssDecodeFromMemory, pixels, Pixels())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LzssDecodeFromMemory, noise, Noise())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LzssDecodeFromFile, text, Text())->Unit(benchmark::kMillisecond);
// Every byte descrambled, in small and in large blocks.
BENCHMARK_CAPTURE(InterleavedXorDecryptFromMemory, blocks_128, KeySet{0x3E, 0x9B, 0x80, INT32_MAX})->Unit(benchmark::kMillisecond);
// The third value is the block size in the case's name: 0x1400 is 5,120, as 0x80 above is 128.
BENCHMARK_CAPTURE(InterleavedXorDecryptFromMemory, blocks_5120, KeySet{0xC1, 0x51, 0x1400, INT32_MAX})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLengthExpandFromMemory, runs, Runs())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLengthExpandFromMemory, text, Text())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLengthExpandThroughChain, runs, Runs())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLengthExpandThroughChain, text, Text())->Unit(benchmark::kMillisecond);
BENCHMARK(MtLayer)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmere
