/*
 * Checks a run-length code in which two equal bytes are followed by a count of further copies,
 * from 0 to 255. Expansion is compared with fixed cases and with a plain byte-at-a-time model,
 * over inputs cut into pieces of several sizes and outputs cut off by a limit. The encoder is
 * checked by expanding what it wrote, by comparing its streamed output with its in-memory output,
 * and by a few exact encodings.
 */
#include "codec/RunLength.h"

#include "codec/MemoryStream.h"
#include "tests/support/PieceBuffer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace quillmere {
namespace {

using testing::Bytes;
using testing::Concat;

Bytes Expand(const Bytes& encoded)
{
    // The result is dropped, so callers see the bytes alone; a missing count shows only in the
    // tests that call RunLengthExpand themselves.
    MemoryInputStream in(encoded);
    VectorOutputStream out;
    RunLengthExpand(in, out);
    return out.bytes();
}

Bytes Repeat(std::uint8_t byte, std::size_t n) { return Bytes(n, byte); }
TEST(RunLength, ExpandsPairsWithTheirCounts)
{
    struct Case {
        const char* what;
        Bytes encoded, want;
    };
    // The case with a zero count shows that a run stays open after its count: 0x41 0x41 0x00 gives
    // two bytes, the next 0x41 pairs with them at once, and 0x02 adds two more, five in all.
    const Case cases[] = {
        {"empty input", {}, {}},
        {"single byte", {0x41}, {0x41}},
        {"pair and count", {0x41, 0x41, 0x03, 0x42}, Concat({Repeat(0x41, 5), {0x42}})},
        {"same byte after the count pairs again", {0x41, 0x41, 0x00, 0x41, 0x02}, Repeat(0x41, 5)},
        {"pair without its count", {0x41, 0x41}, {0x41, 0x41}},
        {"distinct bytes pass through", {1, 2, 3, 2, 1}, {1, 2, 3, 2, 1}},
        {"count 255", {7, 7, 0xFF}, Repeat(7, 257)},
        {"a count byte equal to the run byte is only a count", {5, 5, 5, 5, 0}, Concat({Repeat(5, 7), {5}})},
    };
    for (const auto& c : cases) EXPECT_EQ(Expand(c.encoded), c.want) << c.what;
}

// The expansion a byte at a time, as the code is defined: the reference for
// the one that works through whole areas of the input.
RunLengthResult ExpandByteByByte(const Bytes& encoded, std::uint64_t limit, Bytes& out)
{
    RunLengthResult result;
    // Counting goes one past the limit, so that produced == limit + 1 tells output that was cut
    // off from output that just fits. UINT64_MAX stands for no limit and is kept as it is, because
    // adding one would wrap to 0 and stop everything.
    const std::uint64_t stop = limit == UINT64_MAX ? limit : limit + 1;
    const auto put = [&](std::uint8_t byte, std::uint64_t n) {
        // The byte past the limit is counted but not stored. With a limit of 4 and a run of 10,
        // four bytes are stored, produced ends at 5 and put returns false.
        for (std::uint64_t i = 0; i < n && result.produced < stop; ++i, ++result.produced)
            if (result.produced < limit) out.push_back(byte);
        return result.produced < stop;
    };
    std::size_t at = 0;
    if (at == encoded.size() || !put(encoded[at], 1)) return result;
    int previous = encoded[at++];
    while (at < encoded.size()) {
        const std::uint8_t byte = encoded[at++];
        if (!put(byte, 1)) return result;
        // The second byte of the pair is already out at this point, so input that ends here keeps
        // both bytes and only sets the flag.
        if (byte == previous) {
            if (at == encoded.size()) {
                result.countMissing = true;
                return result;
            }
            if (!put(byte, encoded[at++])) return result;
        }
        // This holds after a count too: previous is the run's byte, not the count, so a further
        // equal byte needs a count of its own.
        previous = byte;
    }
    return result;
}

TEST(RunLength, TheSameWhateverPiecesTheInputComesInAndWhereverTheLimitFalls)
{
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        // Few distinct values, so that pairs, counts and pairs right after counts are common.
        Bytes encoded(1 + random() % 3000);
        // Odd rounds draw from 3 values and are full of runs; even rounds draw from 200 and are
        // mostly single bytes.
        for (auto& b : encoded) b = static_cast<std::uint8_t>(random() % (round % 2 ? 3 : 200));
        const std::uint64_t limits[] = {UINT64_MAX, random() % 4000, 0, 1};
        for (const std::uint64_t limit : limits) {
            Bytes expected;
            const RunLengthResult want = ExpandByteByByte(encoded, limit, expected);
            for (const std::size_t piece : {0u, 1u, 2u, 3u, 7u, 4096u}) {
                testing::PieceBuffer buffer(encoded, piece);
                std::istream in(&buffer);
                VectorOutputStream out;
                const RunLengthResult got = RunLengthExpand(in, out, limit);
                ASSERT_EQ(out.bytes(), expected) << round << " " << limit << " " << piece;
                // The size of the output can't stand in for this check, since produced is one
                // higher once the limit is passed.
                ASSERT_EQ(got.produced, want.produced) << round << " " << limit << " " << piece;
                ASSERT_EQ(got.countMissing, want.countMissing) << round << " " << limit << " " << piece;
            }
        }
    }
}

TEST(RunLength, EncoderIsTheExactInverse)
{
    // A pair with a full count covers 257 bytes, and each further copy with a full count covers
    // 256. 514 equal bytes therefore need three counts: 257, 256 and a last single copy with count
    // 0.
    std::vector<Bytes> inputs = {
        {},
        {0},
        {9, 9},
        Repeat(0x41, 257),
        Repeat(0x41, 258),                                   // one more than a pair and a full count
        Repeat(0x41, 257 + 256 + 1),                         // a pair, a further copy, one left over
        Repeat(0, 5000),
        Concat({Repeat(1, 3), Repeat(2, 1), Repeat(1, 300), {2, 2}}),
        testing::TextBytes(3000),
        testing::NoiseBytes(3000),
    };
    // Run-heavy random data: short alphabets make runs of every length next to each other.
    std::mt19937 random(7);
    // A drawn length can be 0, which adds nothing, and neighbouring runs can share a value and
    // merge into one longer than 599.
    for (int i = 0; i < 50; ++i) {
        Bytes b;
        while (b.size() < 2000) b.insert(b.end(), random() % 600, static_cast<std::uint8_t>(random() % 3));
        inputs.push_back(b);
    }
    for (const auto& input : inputs) {
        const Bytes encoded = RunLengthEncode(input);
        ASSERT_EQ(Expand(encoded), input) << "input of " << input.size() << " bytes";
    }
}

TEST(RunLength, TheEncoderCarriesARunAcrossThePiecesItReads)
{
    // Runs that straddle every piece boundary, longer than a count covers.
    const Bytes input = Concat({Repeat(7, 600), {1}, Repeat(9, 2), Repeat(3, 1000), testing::NoiseBytes(500), Repeat(3, 3)});
    // The in-memory encoding is first shown to expand correctly, as every streamed one below is
    // compared with it.
    const Bytes whole = RunLengthEncode(input);
    EXPECT_EQ(Expand(whole), input);
    for (const std::size_t piece : {0u, 1u, 2u, 3u, 7u, 256u, 4096u}) {
        testing::PieceBuffer buffer(input, piece);
        std::istream in(&buffer);
        VectorOutputStream out;
        EXPECT_TRUE(RunLengthEncode(in, input.size(), out)) << piece;
        EXPECT_EQ(out.bytes(), whole) << piece;
    }
    // An input shorter than its size gives false, and says it ended.
    MemoryInputStream shorter(input.data(), input.size() - 1);
    VectorOutputStream out;
    EXPECT_FALSE(RunLengthEncode(shorter, input.size(), out));
    EXPECT_TRUE(shorter.eof());
}

TEST(RunLength, EncoderUsesCountsForLongRuns)
{
    EXPECT_EQ(RunLengthEncode(Repeat(0x41, 5)), (Bytes{0x41, 0x41, 3}));
    // The 258th byte equals the run before it, so the expander reads it as a pair and takes the
    // next byte as a count; hence the closing 0.
    EXPECT_EQ(RunLengthEncode(Repeat(0x41, 258)), (Bytes{0x41, 0x41, 255, 0x41, 0}));
    // Without the 0 after the pair, 0x42 would be read as a count of 66 more copies.
    EXPECT_EQ(RunLengthEncode(Concat({Repeat(0x41, 2), {0x42}})), (Bytes{0x41, 0x41, 0, 0x42}));
}

}  // namespace
}  // namespace quillmere
