#include "codec/InterleavedXor.h"

#include "codec/MemoryStream.h"
#include "tests/support/FailingOutput.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>

namespace quillmere {
namespace {

using testing::Bytes;

struct Result {
    bool ok = false;
    Bytes out;
    bool inputFailed = false;
};

Result Decrypt(const Bytes& input, std::int32_t size, const KeySet& keys)
{
    MemoryInputStream in(input);
    VectorOutputStream out;
    Result r;
    r.ok = InterleavedXorDecrypt(in, out, size, keys);
    r.out = out.bytes();
    r.inputFailed = in.fail();
    return r;
}

// The descrambling written out the long way: for each block, a first pass over
// the first half of the source onto n-1, n-3, ... and a second pass over the
// rest onto n-2, n-4, ..., one running key across all blocks; whatever
// follows the listed blocks is copied plain.
Bytes Model(const Bytes& source, std::size_t size, const KeySet& keys, const std::vector<std::size_t>& blocks)
{
    Bytes out;
    std::uint8_t k = keys.key;
    std::size_t at = 0;
    for (std::size_t n : blocks) {
        Bytes d(n);
        const std::size_t half = (n + 1) / 2;
        for (std::size_t j = 0; j < half; ++j, k = static_cast<std::uint8_t>(k + keys.step))
            d[n - 1 - 2 * j] = source[at + j] ^ k;
        for (std::size_t j = 0; j < n / 2; ++j, k = static_cast<std::uint8_t>(k + keys.step))
            d[n - 2 - 2 * j] = source[at + half + j] ^ k;
        out.insert(out.end(), d.begin(), d.end());
        at += n;
    }
    out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(at), source.begin() + static_cast<std::ptrdiff_t>(size));
    return out;
}

std::vector<std::size_t> Blocks(std::size_t count, std::size_t length, std::vector<std::size_t> more = {})
{
    std::vector<std::size_t> blocks(count, length);
    blocks.insert(blocks.end(), more.begin(), more.end());
    return blocks;
}

TEST(InterleavedXorDecrypt, FiveByteBlockLayout)
{
    const std::uint8_t k0 = 0x10, step = 0x23;
    auto k = [&](int i) { return static_cast<std::uint8_t>(k0 + step * i); };
    const Bytes s = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4};
    // Ten bytes in blocks of five: two whole blocks, the key running on into the second.
    const Result r = Decrypt(s, 10, {k0, step, 5, INT32_MAX});
    ASSERT_TRUE(r.ok);
    const Bytes expected = {
        static_cast<std::uint8_t>(s[2] ^ k(2)), static_cast<std::uint8_t>(s[4] ^ k(4)), static_cast<std::uint8_t>(s[1] ^ k(1)),
        static_cast<std::uint8_t>(s[3] ^ k(3)), static_cast<std::uint8_t>(s[0] ^ k(0)),
        static_cast<std::uint8_t>(s[7] ^ k(7)), static_cast<std::uint8_t>(s[9] ^ k(9)), static_cast<std::uint8_t>(s[6] ^ k(6)),
        static_cast<std::uint8_t>(s[8] ^ k(8)), static_cast<std::uint8_t>(s[5] ^ k(5)),
    };
    EXPECT_EQ(r.out, expected);
}

TEST(InterleavedXorDecrypt, SplitsIntoBlocksAndAPlainRest)
{
    struct Case {
        const char* what;
        std::int32_t size, blockLength, limit;
        std::vector<std::size_t> blocks;
    };
    const Case cases[] = {
        {"remainder under a quarter block stays plain", 1010, 100, INT32_MAX, Blocks(10, 100)},
        {"remainder of a quarter or more is a short block; the odd byte stays plain", 1051, 100, INT32_MAX, Blocks(10, 100, {50})},
        {"odd size with a small remainder: the last block is one byte short", 1011, 100, INT32_MAX, Blocks(9, 100, {99})},
        {"a limit of 300 descrambles three blocks", 1051, 100, 300, Blocks(3, 100)},
        {"the limit is spent in whole blocks", 1051, 100, 201, Blocks(3, 100)},
        {"a limit of 0 copies everything", 1000, 100, 0, {}},
        {"a negative limit copies everything", 1000, 100, -7, {}},
        {"size 0", 0, 100, INT32_MAX, {}},
        {"even size under a quarter block", 24, 100, INT32_MAX, {}},
        {"odd size under a quarter block", 7, 100, INT32_MAX, {}},
        {"a single short block", 26, 100, INT32_MAX, {26}},
        {"blocks of one byte", 4, 1, INT32_MAX, Blocks(4, 1)},
        {"one byte in blocks of one stays plain as the odd byte", 1, 1, INT32_MAX, {}},
        {"a whole block then a remainder of a quarter or more", 8, 5, INT32_MAX, {5, 3}},
        {"one header block", 12, 12, 0x400, {12}},
    };
    const KeySet base{0x3E, 0x9B, 1, 0};
    for (const auto& c : cases) {
        const Bytes input = testing::NoiseBytes(static_cast<std::size_t>(c.size), 9);
        KeySet keys = base;
        keys.blockLength = c.blockLength;
        keys.limit = c.limit;
        const Result r = Decrypt(input, c.size, keys);
        EXPECT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.out, Model(input, static_cast<std::size_t>(c.size), keys, c.blocks)) << c.what;
        EXPECT_EQ(InterleavedXorEncrypt(r.out, keys), input) << c.what << ": the scrambler is not the inverse";
    }
}

TEST(InterleavedXorDecrypt, ReadsOnlySizeBytes)
{
    const Bytes input = testing::NoiseBytes(300, 4);
    MemoryInputStream in(input);
    VectorOutputStream out;
    ASSERT_TRUE(InterleavedXorDecrypt(in, out, 130, {1, 2, 64, INT32_MAX}));
    EXPECT_EQ(in.tellg(), 130);
    EXPECT_EQ(out.bytes().size(), 130u);
}

TEST(InterleavedXorDecrypt, TheKeyRestartsWithEveryRun)
{
    // An odd step gives the key a period of 256 bytes, longer than the first run.
    const KeySet keys{0x1B, 0x37, 64, INT32_MAX};
    const Bytes input = testing::NoiseBytes(256, 5);
    const Bytes whole = Decrypt(input, 256, keys).out;
    Bytes pieces = Decrypt(Bytes(input.begin(), input.begin() + 128), 128, keys).out;
    const Bytes second = Decrypt(Bytes(input.begin() + 128, input.end()), 128, keys).out;
    pieces.insert(pieces.end(), second.begin(), second.end());
    EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 128), Bytes(pieces.begin(), pieces.begin() + 128));
    EXPECT_NE(whole, pieces);
}

TEST(InterleavedXorDecrypt, ShortInputFailsAfterWritingTheWholeBlocksItRead)
{
    const KeySet keys{0x12, 0x34, 4, INT32_MAX};
    const Bytes input = testing::NoiseBytes(10, 6);
    const Result block = Decrypt(input, 12, keys);  // the third block lacks two bytes
    EXPECT_FALSE(block.ok);
    EXPECT_TRUE(block.inputFailed);
    EXPECT_EQ(block.out, Model(input, 8, keys, {4, 4}));

    const Bytes longer = testing::NoiseBytes(1005, 6);
    const Result rest = Decrypt(longer, 1010, {0x12, 0x34, 100, INT32_MAX});  // the plain rest lacks five bytes
    EXPECT_FALSE(rest.ok);
    EXPECT_TRUE(rest.inputFailed);
    EXPECT_EQ(rest.out.size(), 1000u);
}

TEST(InterleavedXorDecrypt, SizesTheInputCannotBackAreRefusedWithoutReservingThem)
{
    const Bytes input = testing::NoiseBytes(10, 7);
    // Nearly 2 GiB of plain rest claimed over ten bytes: fails on the bytes that
    // are there and, as with any short rest, writes none of it.
    const Result plain = Decrypt(input, INT32_MAX, {0x12, 0x34, 0x80, 0});
    EXPECT_FALSE(plain.ok);
    EXPECT_TRUE(plain.inputFailed);
    EXPECT_TRUE(plain.out.empty());

    for (std::int32_t size : {-1, INT32_MIN}) {
        MemoryInputStream in(input);
        VectorOutputStream out;
        EXPECT_FALSE(InterleavedXorDecrypt(in, out, size, {0x12, 0x34, 0x80, INT32_MAX})) << size;
        EXPECT_EQ(in.tellg(), 0);
        EXPECT_TRUE(out.bytes().empty());
    }
    EXPECT_FALSE(Decrypt(input, 10, {0x12, 0x34, 0, INT32_MAX}).ok) << "a block length of 0";
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// Everything a descrambling source gives.
Bytes ReadAll(DescramblingSource& source)
{
    std::istream in(&source);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DescramblingSource, GivesOnlyBytesTheArchiveHolds)
{
    const KeySet keys{0x12, 0x34, 100, 200};
    const Bytes input = testing::NoiseBytes(1000, 8);
    {
        MemoryInputStream archive(input);
        DescramblingSource source(archive, 1000, keys);
        EXPECT_TRUE(source.headRead());
        EXPECT_EQ(ReadAll(source), Decrypt(input, 1000, keys).out) << "the whole run";
    }
    {
        MemoryInputStream archive(input);
        DescramblingSource source(archive, 5000, keys);
        EXPECT_EQ(ReadAll(source).size(), 1000u) << "a run longer than the archive ends with the archive";
    }
    {
        MemoryInputStream archive(input.data(), 150);
        DescramblingSource source(archive, 1000, keys);
        EXPECT_FALSE(source.headRead());
        EXPECT_TRUE(ReadAll(source).empty()) << "a head the archive cannot supply gives nothing";
    }
    {
        // A seek past the end fails: nothing is read from where the stream was,
        // also for a run too short to have a head.
        MemoryInputStream archive(input);
        archive.seekg(5000);
        DescramblingSource source(archive, 20, keys);
        EXPECT_TRUE(ReadAll(source).empty());
        VectorOutputStream out;
        EXPECT_FALSE(InterleavedXorDecrypt(archive, out, 1000, keys));
        EXPECT_TRUE(out.bytes().empty());
    }
    {
        MemoryInputStream archive(nullptr, 0);
        archive.get();  // at its end
        DescramblingSource source(archive, 0, keys);
        EXPECT_TRUE(source.headRead()) << "an empty run is never short";
    }
    // Our writers' keys never have blocks of no length: such keys leave data as it is.
    EXPECT_EQ(InterleavedXorEncrypt(input, {0x12, 0x34, 0, 200}), input);
}

TEST(InterleavedXorEquivalence, CountsTheBytesARunDescrambles)
{
    struct Case {
        std::int32_t size;
        KeySet keys;
        std::int64_t descrambled;
    };
    const Case cases[] = {
        {1011, {1, 2, 100, 1000}, 999},    // nine blocks, one of 99, a plain rest of 12
        {1051, {1, 2, 100, 300}, 300},     // the limit is spent in whole blocks
        {1051, {1, 2, 100, 250}, 300},     // ... so a part of a block still takes all of it
        {20, {1, 2, 100, 1000}, 0},        // under a quarter block: all plain
        {1000, {1, 2, 100, 0}, 0},         // no limit
        {-5, {1, 2, 100, 100}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DescrambledBytes(c.size, c.keys), c.descrambled) << c.size;
}

TEST(InterleavedXorEquivalence, KeySetsAgreeWhereTheyDescrambleTheSameBytesAlike)
{
    // Row 4 of the th13 and th14 THA1 tables: limits 0x6E00 and 0x7000, block 0x80.
    const KeySet th13{0xAB, 0xDC, 0x80, 0x6E00}, th14{0xAB, 0xDC, 0x80, 0x7000};
    EXPECT_TRUE(SameDescrambling(0x6E00, th13, th14));
    EXPECT_TRUE(SameDescrambling(0x6E00 + 31, th13, th14));   // the short remainder stays plain under both
    EXPECT_FALSE(SameDescrambling(0x6E00 + 32, th13, th14));  // a quarter block: th14 descrambles it
    EXPECT_FALSE(SameDescrambling(0x8000, th13, th14));
    // Another key, step or block length differs as soon as anything is descrambled ...
    EXPECT_FALSE(SameDescrambling(1000, {1, 2, 100, 1000}, {1, 3, 100, 1000}));
    EXPECT_FALSE(SameDescrambling(1000, {1, 2, 100, 1000}, {1, 2, 200, 1000}));
    // ... and not at all when both leave the run plain.
    EXPECT_TRUE(SameDescrambling(20, {1, 2, 100, 1000}, {7, 3, 100, 1000}));
    // What SameDescrambling promises, checked on the bytes.
    const auto data = testing::NoiseBytes(0x7100, 5);
    for (std::int32_t size : {0x6E00, 0x6E00 + 31, 0x6E00 + 32, 0x7100}) {
        const auto a = InterleavedXorEncrypt(data.data(), static_cast<std::size_t>(size), th13);
        const auto b = InterleavedXorEncrypt(data.data(), static_cast<std::size_t>(size), th14);
        EXPECT_EQ(a == b, SameDescrambling(size, th13, th14)) << size;
    }
}

// Our writers scramble a run as they write it: the size known first (a file
// read through ScramblingSource) or only at its end (a compressed stream
// written through ScramblingOutput). Both must scramble exactly as the whole
// run at once does, around every size where which bytes are scrambled
// changes: a quarter block, a block, the limit's blocks and just past them.
TEST(InterleavedXorEncrypt, ScramblesTheSameWhenTheSizeIsKnownFirstOrOnlyAtTheEnd)
{
    const KeySet keySets[] = {{0x1B, 0x37, 0x40, 0x2800}, {0xC1, 0x51, 0x1400, 0x2000}, {0x03, 0x91, 0x80, 0x6400},
                              {0x35, 0x97, 0x80, 0},      {0x12, 0x34, 3, 10},          {0x99, 0x37, 1, 5}};
    for (const KeySet& keys : keySets) {
        const auto block = static_cast<std::size_t>(keys.blockLength);
        const auto head = static_cast<std::size_t>(DescrambledBytes(INT32_MAX, keys));
        std::vector<std::size_t> sizes = {0, 1, 2, 3, 3 * head + 7};
        for (const std::size_t at : {block / 4, block, head, head + block / 4, head + block})
            for (const std::size_t near : {at - 1, at, at + 1, at + 2, at + 3})
                if (near < (1u << 20)) sizes.push_back(near);
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(std::to_string(keys.blockLength) + " " + std::to_string(keys.limit) + " " + std::to_string(size));
            const Bytes data = testing::NoiseBytes(size, static_cast<std::uint32_t>(size));
            const Bytes want = InterleavedXorEncrypt(data, keys);

            VectorOutputStream atTheEnd;
            ScramblingOutput scrambling(atTheEnd, keys);
            std::ostream scrambled(&scrambling);
            for (std::size_t at = 0, piece = 1; at < size; at += piece, piece = piece * 3 % 1001 + 1) {
                const std::size_t n = std::min(piece, size - at);
                scrambled.write(reinterpret_cast<const char*>(data.data() + at), static_cast<std::streamsize>(n));
            }
            EXPECT_TRUE(scrambling.Finish());
            EXPECT_TRUE(atTheEnd.bytes() == want);

            MemoryInputStream file(data);
            ScramblingSource source(file, static_cast<std::uint32_t>(size), keys);
            std::istream known(&source);
            const Bytes first((std::istreambuf_iterator<char>(known)), std::istreambuf_iterator<char>());
            EXPECT_TRUE(first == want);
        }
    }
}

// The THA1 writer takes Finish's answer for whether the entry was written: a
// refusal while the head is held, or after it was passed on, is said there.
TEST(ScramblingOutput, FinishIsFalseWhenTheOutputRefusedBytes)
{
    const KeySet keys{0x1B, 0x37, 0x40, 0x2800};
    const struct {
        std::size_t size, room;
    } cases[] = {{1000, 100}, {100000, 50000}, {100000, 99999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes into room for " + std::to_string(c.room));
        const Bytes data = testing::NoiseBytes(c.size, 2);
        testing::FailingOutput out(c.room, testing::FailingOutput::Failure::Refuse);
        ScramblingOutput scrambling(out, keys);
        std::ostream scrambled(&scrambling);
        scrambled.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        EXPECT_FALSE(scrambling.Finish());
    }
}

// A run read as a stream gives the bytes of InterleavedXorDecrypt, whatever
// part of it the keys descramble, and holds no more of a long descrambled
// stretch than a piece at a time; a run cut short inside that stretch ends
// early and says so.
TEST(DescramblingSource, StreamsTheRunAPieceAtATime)
{
    const Bytes plain = testing::NoiseBytes(300000, 4);
    const std::int32_t size = static_cast<std::int32_t>(plain.size()) - 3;  // a short last block and an odd byte
    for (const KeySet& keys : {KeySet{0x3E, 0x9B, 0x80, 0x7FFFFFFF}, KeySet{0x3E, 0x9B, 0x400, 0x400},
                               KeySet{0x1B, 0x37, 0x40, 0}, KeySet{0x51, 0x9E, 0x100, 200000}}) {
        SCOPED_TRACE(keys.blockLength);
        const Bytes scrambled = InterleavedXorEncrypt(plain, keys);
        MemoryInputStream archive(scrambled);
        DescramblingSource source(archive, static_cast<std::uint32_t>(size), keys);
        ASSERT_TRUE(source.headRead());
        std::istream in(&source);
        EXPECT_EQ(in.get(), plain[0]);
        EXPECT_LE(archive.tellg(), std::streamoff{1} << 16) << "read ahead of the first byte";
        Bytes out(1, plain[0]);
        for (int c; (c = in.get()) != EOF;) out.push_back(static_cast<std::uint8_t>(c));
        EXPECT_EQ(out, Decrypt(scrambled, size, keys).out);
        EXPECT_EQ(source.taken(), static_cast<std::uint64_t>(size));
        EXPECT_TRUE(source.headRead());
    }
    const KeySet whole{0x3E, 0x9B, 0x80, 0x7FFFFFFF};
    const Bytes scrambled = InterleavedXorEncrypt(plain, whole);
    const Bytes cut(scrambled.begin(), scrambled.begin() + 100000);
    MemoryInputStream archive(cut);
    DescramblingSource source(archive, static_cast<std::uint32_t>(plain.size()), whole);
    std::istream in(&source);
    std::uint64_t got = 0;
    while (in.get() != EOF) ++got;
    EXPECT_LE(got, 100000u);
    EXPECT_FALSE(source.headRead());
}

}  // namespace
}  // namespace quillmere
