#include "codec/Lzss.h"

#include "codec/BitWriter.h"
#include "codec/MemoryStream.h"
#include "tests/support/PieceBuffer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testing::Bytes;

// Hand-made token streams for the decoder.
class Tokens {
public:
    Tokens& Literal(std::uint8_t b)
    {
        bits_.WriteBits(1, 1);
        bits_.WriteBits(b, 8);
        return *this;
    }
    Tokens& Copy(unsigned source, unsigned length)
    {
        bits_.WriteBits(0, 1);
        bits_.WriteBits(source, 13);
        bits_.WriteBits(length - 3, 4);
        return *this;
    }
    Bytes End()
    {
        bits_.WriteBits(0, 14);
        return bits_.Finish();
    }
    Bytes Unterminated() { return bits_.Finish(); }

private:
    BitWriter bits_;
};

Bytes Decode(const Bytes& stream)
{
    MemoryInputStream in(stream);
    VectorOutputStream out;
    LzssDecode(in, out);
    return out.bytes();
}

TEST(LzssDecode, KnownTokenStreams)
{
    struct Case {
        const char* what;
        Bytes stream;
        Bytes expected;
    };
    const Case cases[] = {
        {"two zero bytes are the end marker", {0, 0}, {}},
        {"empty input", {}, {}},
        {"copy from never-written positions gives zeros", Tokens().Copy(100, 4).End(), {0, 0, 0, 0}},
        {"the first literal sits at position 1 and a copy rereads what it wrote",
         Tokens().Literal(0x61).Literal(0x62).Copy(1, 5).End(), {0x61, 0x62, 0x61, 0x62, 0x61, 0x62, 0x61}},
        {"a copy of an earlier stretch, apart from where it lands",
         Tokens().Literal(1).Literal(2).Literal(3).Literal(4).Copy(2, 3).Copy(1, 4).End(), {1, 2, 3, 4, 2, 3, 4, 1, 2, 3, 4}},
        {"shortest copy", Tokens().Literal(7).Copy(1, 3).End(), {7, 7, 7, 7}},
        {"longest copy", Tokens().Literal(9).Copy(1, 18).End(), Bytes(19, 9)},
        {"a stream cut short ends with what was decoded", Tokens().Literal(1).Literal(2).Unterminated(), {1, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.stream), c.expected) << c.what;
}

TEST(LzssDecode, WritePositionWrapsAndCopiesReadAcrossTheWrap)
{
    Tokens tokens;
    Bytes expected;
    for (unsigned i = 1; i <= 8191; ++i) {  // fills positions 1 to 8191
        tokens.Literal(static_cast<std::uint8_t>(i));
        expected.push_back(static_cast<std::uint8_t>(i));
    }
    tokens.Literal(0xAB);  // lands at position 0
    expected.push_back(0xAB);
    tokens.Copy(8190, 3);  // reads 8190, 8191, 0
    expected.push_back(static_cast<std::uint8_t>(8190));
    expected.push_back(static_cast<std::uint8_t>(8191));
    expected.push_back(0xAB);
    EXPECT_EQ(Decode(tokens.End()), expected);
}

TEST(LzssDecode, ACopyFromTheWritePositionReadsTheByteWrittenADictionaryAgo)
{
    // The next byte lands at position 2: a copy from there starts a whole
    // dictionary behind, in the zeroed start, not at the 1 just written.
    EXPECT_EQ(Decode(Tokens().Literal(1).Copy(2, 3).End()), (Bytes{1, 0, 0, 0}));

    // The same copy every few hundred bytes, over 140 KiB: before and after
    // the dictionary has filled, across the position's wrap and the window's
    // 64 KiB, of every length.
    Tokens tokens;
    Bytes expected;
    unsigned position = 1;
    std::vector<std::size_t> copiesAt;  // where each copy's bytes start in the output
    const Bytes noise = testing::NoiseBytes(150000, 21);
    for (unsigned length = 3; expected.size() < 140000; length = length == kLzssMaxMatch ? kLzssMinMatch : length + 1) {
        for (std::size_t i = 0; i < 300 || (position & (kLzssDictionarySize - 1)) == 0; ++i) {  // no copy from position 0
            tokens.Literal(noise[expected.size()]);
            expected.push_back(noise[expected.size()]);
            ++position;
        }
        tokens.Copy(position & (kLzssDictionarySize - 1), length);
        copiesAt.push_back(expected.size());
        for (unsigned i = 0; i < length; ++i)
            expected.push_back(expected.size() >= kLzssDictionarySize ? expected[expected.size() - kLzssDictionarySize] : 0);
        position += length;
    }
    const Bytes stream = tokens.End();

    // Handed over a byte at a time, every token takes the slow path; in small
    // areas, those near an area's end do; in one area, nearly all take the fast one.
    for (const std::size_t piece : {0u, 8u, 9u, 4096u, 1u << 20}) {
        testing::PieceBuffer buffer(stream, piece);
        std::istream in(&buffer);
        VectorOutputStream out;
        LzssDecode(in, out);
        EXPECT_TRUE(out.bytes() == expected) << "input in pieces of " << piece;
    }
    // A limit inside a copy decodes it one token at a time near the stop.
    for (const std::size_t at : {copiesAt[0], copiesAt[40], copiesAt[copiesAt.size() / 2], copiesAt.back()}) {
        MemoryInputStream in(stream);
        VectorOutputStream out;
        LzssDecode(in, out, at + 2);
        EXPECT_TRUE(out.bytes() == Bytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(at + 2))) << at;
    }
}

TEST(LzssDecode, LeavesTheInputJustAfterTheLastByteUsed)
{
    // 1 + 8 + 14 = 23 bits: the end marker ends inside the third byte, whose
    // last bit is dropped; a second stream starts at the fourth byte.
    Bytes input = Tokens().Literal(0x41).End();
    ASSERT_EQ(input.size(), 3u);
    const Bytes second = Tokens().Literal(0x42).End();
    input.insert(input.end(), second.begin(), second.end());

    MemoryInputStream in(input);
    VectorOutputStream first, next;
    LzssDecode(in, first);
    EXPECT_EQ(in.tellg(), 3);
    EXPECT_TRUE(in.good());
    LzssDecode(in, next);
    EXPECT_EQ(first.bytes(), Bytes{0x41});
    EXPECT_EQ(next.bytes(), Bytes{0x42});
}

TEST(LzssDecode, EndOfDataIsLeftForTheCallerToSee)
{
    MemoryInputStream in(nullptr, 0);
    VectorOutputStream out;
    LzssDecode(in, out);
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.bad());
    EXPECT_TRUE(out.bytes().empty());
}

TEST(LzssDecode, AStreamThatHasFailedGivesNothing)
{
    // A seek past the end fails: nothing is read, from there or from where the stream was.
    const Bytes stream = Tokens().Literal(1).Literal(2).End();
    MemoryInputStream in(stream);
    in.seekg(100);
    ASSERT_TRUE(in.fail());
    VectorOutputStream out;
    const LzssResult result = LzssDecode(in, out);
    EXPECT_EQ(result.produced, 0u);
    EXPECT_TRUE(out.bytes().empty());
    EXPECT_TRUE(in.fail());
}

TEST(LzssDecode, AnOutputThatRefusesBytesEndsTheDecodingWithinAWindow)
{
    // Cancel in a large entry: the output takes no more bytes, and the
    // decoding stops there rather than run through the rest of the input.
    const Bytes data = testing::TextBytes(1u << 20, 5);
    const Bytes stream = LzssEncode(data);
    MemoryInputStream in(stream);
    VectorOutputStream out;
    out.setstate(std::ios::badbit);
    const LzssResult result = LzssDecode(in, out);
    EXPECT_LE(result.produced, 2u * 65536u);
    EXPECT_LT(in.tellg(), static_cast<std::streamoff>(stream.size() / 4));
    EXPECT_FALSE(result.ended);
}

TEST(LzssDecode, DecodesFromAFileStream)
{
    testing::TempDir dir;
    const Bytes data = testing::TextBytes(300000);
    const auto path = dir.Write("stream.bin", LzssEncode(data));
    std::ifstream in(path, std::ios::binary);
    VectorOutputStream out;
    LzssDecode(in, out);
    EXPECT_EQ(out.bytes(), data);
}

// Text, sound, pixels and noise: copies of every length and distance, and long runs of literals.
Bytes MixedBytes()
{
    Bytes data = testing::TextBytes(30000, 11);
    for (const Bytes& more : {testing::WaveBytes(30000, 12), testing::PixelBytes(30000, 13), testing::NoiseBytes(30000, 14)})
        data.insert(data.end(), more.begin(), more.end());
    return data;
}

TEST(LzssDecode, TheSameWhateverPiecesTheInputComesIn)
{
    const Bytes data = MixedBytes();
    Bytes input = LzssEncode(data);
    const std::size_t firstSize = input.size();
    const Bytes second = LzssEncode(testing::TextBytes(5000, 15));
    input.insert(input.end(), second.begin(), second.end());
    for (const std::size_t piece : {0u, 1u, 3u, 7u, 8u, 9u, 4096u, 1u << 20}) {
        testing::PieceBuffer buffer(input, piece);
        std::istream in(&buffer);
        VectorOutputStream first, next;
        const LzssResult result = LzssDecode(in, first);
        EXPECT_TRUE(result.ended) << piece;
        EXPECT_EQ(result.produced, data.size()) << piece;
        EXPECT_TRUE(first.bytes() == data) << piece;
        // Bytes read ahead from the area are given back: the next stream starts right after.
        EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(firstSize)) << piece;
        LzssDecode(in, next);
        EXPECT_TRUE(next.bytes() == testing::TextBytes(5000, 15)) << piece;
        EXPECT_TRUE(in.good()) << piece;
    }
}

TEST(LzssDecode, LimitsAndCutsAnywhereInTheStream)
{
    const Bytes data = MixedBytes();
    const Bytes stream = LzssEncode(data);
    // Limits in the middle of copies and of literal runs, at the window's size and at the end.
    for (const std::uint64_t limit : {0ull, 1ull, 17ull, 1000ull, 65535ull, 65536ull, 65537ull, 100000ull,
                                      data.size() - 1ull, data.size() + 0ull, data.size() + 1ull}) {
        MemoryInputStream in(stream);
        VectorOutputStream out;
        const LzssResult result = LzssDecode(in, out, limit);
        const std::size_t kept = std::min<std::size_t>(data.size(), static_cast<std::size_t>(limit));
        EXPECT_TRUE(out.bytes() == Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(kept))) << limit;
        EXPECT_EQ(result.produced, std::min<std::uint64_t>(data.size(), limit + 1)) << limit;
        EXPECT_EQ(result.ended, limit >= data.size()) << limit;
    }
    // A stream cut anywhere reads zero bits past the cut: the bytes before it
    // decode as they would a byte at a time, and the end of data is left for the caller.
    for (const std::size_t cut : {std::size_t{1}, std::size_t{9}, stream.size() / 3, stream.size() / 2, stream.size() - 1}) {
        const Bytes head(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        MemoryInputStream in(head);
        testing::PieceBuffer byByte(head, 0);
        std::istream slow(&byByte);
        VectorOutputStream out, expected;
        LzssDecode(in, out);
        LzssDecode(slow, expected);
        EXPECT_TRUE(in.eof()) << cut;
        EXPECT_TRUE(out.bytes() == expected.bytes()) << cut;
        EXPECT_GE(out.bytes().size() + 18, cut * 8 / 18) << cut;
        EXPECT_TRUE(std::equal(out.bytes().begin(), out.bytes().end() - std::min<std::ptrdiff_t>(18, static_cast<std::ptrdiff_t>(out.bytes().size())), data.begin())) << cut;
    }
}

// A stream read token by token, up to its end marker.
struct Token {
    unsigned source;  // dictionary position of a copy; 0 for a literal
    unsigned length;  // 1 for a literal
    bool operator==(const Token& other) const { return source == other.source && length == other.length; }
    friend std::ostream& operator<<(std::ostream& out, const Token& t)
    {
        return t.length == 1 ? out << "literal" : out << "copy of " << t.length << " from " << t.source;
    }
};
struct TokenList {
    std::vector<Token> tokens;
    std::size_t produced = 0;  // bytes the tokens decode to
    std::size_t used = 0;      // stream bytes up to the one holding the end marker's last bit
    bool ended = false;        // the end marker was found
};

TokenList ReadTokens(const Bytes& stream)
{
    TokenList list;
    std::size_t bit = 0;
    const auto read = [&](unsigned n) {
        unsigned value = 0;
        for (unsigned i = 0; i < n; ++i, ++bit)
            value = value << 1 | (bit / 8 < stream.size() ? (stream[bit / 8] >> (7 - bit % 8)) & 1u : 0u);
        return value;
    };
    while (bit < stream.size() * 8) {
        if (read(1) != 0) {
            read(8);
            list.tokens.push_back({0, 1});
            list.produced += 1;
            continue;
        }
        const unsigned source = read(13);
        if (source == 0) {
            list.ended = true;
            break;
        }
        const unsigned length = read(4) + 3;
        list.tokens.push_back({source, length});
        list.produced += length;
    }
    list.used = (bit + 7) / 8;
    return list;
}

TEST(LzssEncode, RoundTripsEveryKindOfInput)
{
    struct Case {
        std::string what;
        Bytes data;
    };
    const auto repeated = [](Bytes b, std::size_t from, std::size_t count) {
        b.insert(b.end(), b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + count));
        return b;
    };
    const auto joined = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    Bytes pattern;
    for (int i = 0; i < 100000; ++i) pattern.push_back(static_cast<std::uint8_t>("abcdefg"[i % 7]));
    const Bytes noise = testing::NoiseBytes(12000, 5);
    std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {0x5A}},
        {"two bytes", {0, 0}},
        {"zeros across many wraps", Bytes(70000, 0)},
        {"0xFF across many wraps", Bytes(70000, 0xFF)},
        {"zeros, then text", joined(Bytes(5000, 0), testing::TextBytes(20000, 2))},
        // Near the start a run of zeros is found in the zeroed dictionary; one
        // that reaches the end of the input leaves nothing past it to compare.
        {"zeros, text, then zeros up to the end", joined(joined(Bytes(50, 0), testing::TextBytes(200, 4)), Bytes(10, 0))},
        {"text, then zeros once the first ones are overwritten", joined(testing::TextBytes(9000, 3), Bytes(9000, 0))},
        {"a short pattern repeated, so copies start at every dictionary position", pattern},
        {"text", testing::TextBytes(50000, 7)},
        {"noise", testing::NoiseBytes(20000, 3)},
        {"noise then its own repeat, out of reach", repeated(testing::NoiseBytes(9000, 5), 0, 9000)},
        {"noise repeated from the farthest position in reach", repeated(testing::NoiseBytes(8191, 5), 0, 8191)},
        {"noise repeated from one position beyond reach", repeated(testing::NoiseBytes(8192, 5), 0, 8192)},
        // Input index 8191 sits at dictionary position 0, which no copy may start at.
        {"a repeat of what sits at dictionary position 0", repeated(noise, 8191, 100)},
        {"a repeat whose source runs over dictionary position 0", repeated(noise, 8180, 120)},
    };
    // The encoder reads its input through a window of 1 MiB that moves down
    // as the parse goes: copies from just behind where it moves, and a long
    // run across it.
    cases.push_back({"text across where the input window moves", testing::TextBytes(3u << 20, 21)});
    cases.push_back({"noise repeated across where the input window moves",
                     repeated(repeated(testing::NoiseBytes((1u << 20) - 3000, 22), (1u << 20) - 10000, 7000), 0, 20000)});
    cases.push_back({"zeros across where the input window moves", joined(testing::NoiseBytes(900000, 23), Bytes(400000, 0))});
    const std::size_t sizes[] = {8190, 8191, 8192, 8193, 16383, 16384, 16385, 3 * 8192 + 1};
    for (const std::size_t size : sizes) {
        cases.push_back({"text of " + std::to_string(size) + " bytes", testing::TextBytes(size, static_cast<std::uint32_t>(size))});
        cases.push_back({"noise of " + std::to_string(size) + " bytes", testing::NoiseBytes(size, static_cast<std::uint32_t>(size))});
    }
    for (const auto& c : cases) {
        const Bytes stream = LzssEncode(c.data);
        EXPECT_EQ(Decode(stream), c.data) << c.what;
        // A copy from dictionary position 0 is the end marker: one written
        // anywhere else would end the stream early.
        const TokenList read = ReadTokens(stream);
        EXPECT_TRUE(read.ended) << c.what;
        EXPECT_EQ(read.produced, c.data.size()) << c.what;
        EXPECT_EQ(read.used, stream.size()) << c.what;
    }
}

TEST(LzssEncode, StreamsWhateverPiecesTheInputComesInAndStopsWhenEitherSideEnds)
{
    using testing::TextBytes;
    const Bytes data = testing::Concat({TextBytes(1500000, 24), testing::NoiseBytes(600000, 25), TextBytes(900000, 24)});
    const Bytes whole = LzssEncode(data);
    EXPECT_EQ(Decode(whole), data);
    for (const std::size_t piece : {1u, 4096u, 1u << 20}) {
        testing::PieceBuffer buffer(data, piece);
        std::istream in(&buffer);
        VectorOutputStream out;
        EXPECT_TRUE(LzssEncode(in, data.size(), out)) << piece;
        EXPECT_TRUE(out.bytes() == whole) << piece;
    }
    // An input shorter than its size gives false, and says it ended.
    MemoryInputStream shorter(data.data(), data.size() - 1);
    VectorOutputStream out;
    EXPECT_FALSE(LzssEncode(shorter, data.size(), out));
    EXPECT_TRUE(shorter.eof());
    // An output that refuses bytes ends the encoding long before the input does.
    std::ostringstream full;
    full.setstate(std::ios::badbit);
    MemoryInputStream in(data);
    EXPECT_FALSE(LzssEncode(in, data.size(), full));
    EXPECT_LE(in.tellg(), static_cast<std::streamoff>(1u << 20));
}

TEST(LzssEncode, TakesALiteralWhereThatLetsALongerCopyStart)
{
    // At the second "xyz" the longest copy is 3 bytes; a literal 'x' and then
    // all of "yzABCDEFGHIJ" costs 9 + 18 bits, against 18 + 18 for "xyz" and
    // "ABCDEFGHIJ".
    const auto tokens = ReadTokens(LzssEncode(testing::ToBytes("xyz#yzABCDEFGHIJ%xyzABCDEFGHIJ"))).tokens;
    ASSERT_EQ(tokens.size(), 19u);         // 17 literals, then the two tokens
    EXPECT_EQ(tokens[17], (Token{0, 1}));  // 'x'
    EXPECT_EQ(tokens[18], (Token{5, 12}));  // input index 4 sits at dictionary position 5
}

TEST(LzssEncode, CopiesFromTheWholeWindowAndFromTheZeroedDictionary)
{
    // The decoder's dictionary starts zeroed: leading zeros are a copy too.
    const auto zeros = ReadTokens(LzssEncode(Bytes(18, 0))).tokens;
    ASSERT_EQ(zeros.size(), 1u);
    EXPECT_EQ(zeros[0].length, 18u);
    // Noise, then itself again from as far back as the decoder holds bytes:
    // the repeat is 455 copies of 18 and one literal, at most.
    const Bytes noise = testing::NoiseBytes(8191, 9);
    Bytes data = noise;
    data.insert(data.end(), noise.begin(), noise.end());
    EXPECT_LE(LzssEncode(data).size(), (8191 * 9 + 455 * 18 + 9 + 14 + 7) / 8);
}

// A plain greedy encoder to measure against: at each position the longest
// copy that 96 candidates on a hash chain offer, taken whenever there is one.
Bytes GreedyReference(const Bytes& data)
{
    const std::size_t size = data.size();
    std::vector<std::ptrdiff_t> head(std::size_t{1} << 16, -1), previous(size, -1);
    const auto hash = [&](std::size_t i) { return (data[i] * 251u * 251u + data[i + 1] * 251u + data[i + 2]) & 0xFFFFu; };
    const auto insert = [&](std::size_t i) {
        if (i + 3 > size) return;
        previous[i] = head[hash(i)];
        head[hash(i)] = static_cast<std::ptrdiff_t>(i);
    };
    Tokens tokens;
    for (std::size_t at = 0; at < size;) {
        std::size_t bestLength = 0, bestSource = 0;
        const std::size_t limit = std::min<std::size_t>(18, size - at);
        std::ptrdiff_t candidate = limit >= 3 ? head[hash(at)] : -1;
        for (int depth = 0; depth < 96 && candidate >= 0 && at - static_cast<std::size_t>(candidate) <= 8191; ++depth) {
            const auto source = static_cast<std::size_t>(candidate);
            std::size_t length = 0;
            while (length < limit && data[source + length] == data[at + length]) ++length;
            if (length > bestLength && (source + 1) % 8192 != 0) {
                bestLength = length;
                bestSource = source;
            }
            candidate = previous[source];
        }
        if (bestLength >= 3) {
            tokens.Copy(static_cast<unsigned>((bestSource + 1) % 8192), static_cast<unsigned>(bestLength));
            for (std::size_t i = 0; i < bestLength; ++i) insert(at + i);
            at += bestLength;
        } else {
            tokens.Literal(data[at]);
            insert(at++);
        }
    }
    return tokens.End();
}

TEST(LzssEncode, NeverLargerThanAPlainGreedyParse)
{
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"text", testing::TextBytes(300000, 11)},
        {"16-bit sound", testing::WaveBytes(300000, 11, 2, 16)},
        {"32-bit pixels", testing::PixelBytes(300000, 11)},
        {"runs", testing::RunsBytes(300000, 11)},
        {"noise", testing::NoiseBytes(100000, 11)},
    };
    for (const auto& c : cases) {
        const Bytes greedy = GreedyReference(c.data);
        ASSERT_EQ(Decode(greedy), c.data) << c.what;
        EXPECT_LE(LzssEncode(c.data).size(), greedy.size()) << c.what;
    }
}

#if !defined(_WIN32)
// Bytes that end where a readable page ends, with an unreadable page after
// them: reading past their end stops the test at once.
class FencedBytes {
public:
    explicit FencedBytes(const Bytes& bytes) : size_(bytes.size())
    {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        length_ = (bytes.size() + page - 1) / page * page + page;
        void* area = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<std::uint8_t*>(area);
        mprotect(base_ + length_ - page, page, PROT_NONE);
        data_ = base_ + length_ - page - size_;
        std::copy(bytes.begin(), bytes.end(), data_);
    }
    ~FencedBytes() { munmap(base_, length_); }
    FencedBytes(const FencedBytes&) = delete;
    FencedBytes& operator=(const FencedBytes&) = delete;
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_, length_ = 0;
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
};

TEST(LzssEncode, NeverReadsPastItsInput)
{
    // The last bytes are too few for a copy, end a copy of the longest
    // length, or end a run of zeros that the zeroed dictionary supplies.
    const Bytes text = testing::TextBytes(3000, 8);
    Bytes repeatedEnd = text;
    repeatedEnd.insert(repeatedEnd.end(), text.end() - 40, text.end());
    Bytes zerosToTheEnd = testing::TextBytes(200, 4);
    zerosToTheEnd.resize(230, 0);
    for (const Bytes& data : {Bytes{7}, Bytes{7, 7}, Bytes{7, 7, 7}, Bytes(40, 'a'), text, repeatedEnd, zerosToTheEnd}) {
        const FencedBytes fenced(data);
        EXPECT_EQ(Decode(LzssEncode(fenced.data(), fenced.size())), data) << data.size();
    }
}
#endif

TEST(LzssEncode, CompressesRepetitiveData)
{
    const Bytes text = testing::TextBytes(100000);
    EXPECT_LT(LzssEncode(text).size(), text.size() / 2);
    EXPECT_EQ(LzssEncode(Bytes{}), (Bytes{0, 0}));
}

}  // namespace
}  // namespace quillmere
