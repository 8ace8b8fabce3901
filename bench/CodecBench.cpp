#include "codec/InterleavedXor.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace quillmere {
namespace {

using testing::Bytes;

// Output bytes per second: the decoder's cost is mostly per byte produced.
void LzssDecodeFromMemory(benchmark::State& state, const Bytes& data)
{
    const Bytes stream = LzssEncode(data);
    for (auto _ : state) {
        MemoryInputStream in(stream);
        VectorOutputStream out;
        out.bytes().reserve(data.size());
        LzssDecode(in, out);
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void LzssDecodeFromFile(benchmark::State& state, const Bytes& data)
{
    testing::TempDir dir;
    const auto path = dir.Write("stream.lzss", LzssEncode(data));
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::ofstream out("/dev/null", std::ios::binary);
        LzssDecode(in, out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

const Bytes& Text() { static const Bytes b = testing::TextBytes(8 << 20); return b; }
const Bytes& Noise() { static const Bytes b = testing::NoiseBytes(4 << 20); return b; }

// Bytes per second of descrambled output, memory to memory.
void InterleavedXorDecryptFromMemory(benchmark::State& state, KeySet keys)
{
    const Bytes& data = Noise();
    const auto size = static_cast<std::int32_t>(data.size());
    for (auto _ : state) {
        MemoryInputStream in(data);
        VectorOutputStream out;
        out.bytes().reserve(data.size());
        InterleavedXorDecrypt(in, out, size, keys);
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK_CAPTURE(LzssDecodeFromMemory, text, Text())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LzssDecodeFromMemory, noise, Noise())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LzssDecodeFromFile, text, Text())->Unit(benchmark::kMillisecond);
// Every byte descrambled, in small and in large blocks.
BENCHMARK_CAPTURE(InterleavedXorDecryptFromMemory, blocks_128, KeySet{0x3E, 0x9B, 0x80, INT32_MAX})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InterleavedXorDecryptFromMemory, blocks_5120, KeySet{0xC1, 0x51, 0x1400, INT32_MAX})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmere
