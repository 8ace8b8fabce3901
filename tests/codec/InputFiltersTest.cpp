/*
 * Checks the stream filters that limit, xor and decipher bytes, first one at a time and then
 * joined into the chains that read an archive's index and entry data. Drain pulls a chain's output
 * into a byte vector for comparison. A chain reads from where its source stands, so any seek comes
 * before the chain is built.
 */
#include "codec/InputFilters.h"

#include "codec/MemoryStream.h"
#include "tests/support/TestSupport.h"

#include <boost/iostreams/filtering_stream.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace quillmere {
namespace {

using testing::Bytes;

Bytes Drain(std::istream& chain)
{
    VectorOutputStream out;
    BlockCopy(chain, out);
    return out.bytes();
}

// One filter over a byte source, drained in blocks through a Boost chain;
// the same filter asked for one character at a time must agree.
template <class Filter>
Bytes Filtered(const Filter& filter, const Bytes& input)
{
    MemoryInputStream source(input);
    boost::iostreams::filtering_istream chain;
    chain.push(filter);
    // The source goes in last: it completes the chain, and nothing can be read before that.
    chain.push(source);
    const Bytes blocks = Drain(chain);

    MemoryInputStream again(input);
    // Reading changes a filter's state, such as a running key, so this pass needs a copy still in
    // its starting state.
    Filter single = filter;
    Bytes characters;
    // c stays an int so that a 0xFF byte is not taken for EOF.
    for (int c; (c = single.get(*again.rdbuf())) != EOF;) characters.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(characters, blocks);
    return blocks;
}

TEST(InputFilters, EachFilterOnItsOwn)
{
    const Bytes abc = {0x41, 0x42, 0x43, 0x44};
    struct Case {
        const char* what;
        Bytes got, want;
    };
    // The filters run while this table is built, so a mismatch between block and single reads is
    // reported without the name of its case.
    const Case cases[] = {
        {"limit 0 yields nothing", Filtered(limit_input_filter(0), abc), {}},
        {"limit of n over a longer input yields n bytes", Filtered(limit_input_filter(3), abc), {0x41, 0x42, 0x43}},
        {"limit beyond the input yields the input", Filtered(limit_input_filter(1000), abc), abc},
        {"limit of 2^32 - 1 over an empty input", Filtered(limit_input_filter(0xFFFFFFFF), {}), {}},
        {"xor key 0 passes bytes unchanged", Filtered(xor_input_filter(0), abc), abc},
        {"xor key 0xFF complements", Filtered(xor_input_filter(0xFF), {0x00, 0x0F, 0xFF}), {0xFF, 0xF0, 0x00}},
        {"running key over zeros gives the key, then zeros", Filtered(yumemicrypt_input_filter(0x5A), Bytes(4, 0)),
         {0x5A, 0, 0, 0}},
        // key 0x10: p = 0x11 ^ 0x10 = 0x01, key 0x0F; p = 0x0F ^ 0x0F = 0, key 0x0F; p = 0xFF ^ 0x0F = 0xF0, key 0x1F
        {"running key follows the plain bytes", Filtered(yumemicrypt_input_filter(0x10), {0x11, 0x0F, 0xFF, 0x1F}),
         {0x01, 0x00, 0xF0, 0x00}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(InputFilters, EntryDataChainCutsOffThenUnmasks)
{
    const Bytes file = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryInputStream source(file);
    source.seekg(2);
    EntryDataChain chain(source, 0x12, 4);
    EXPECT_EQ(Drain(chain), (Bytes{3 ^ 0x12, 4 ^ 0x12, 5 ^ 0x12, 6 ^ 0x12}));
}

TEST(InputFilters, IndexChainDeciphersOnlyTheIndex)
{
    // Enciphering by hand: c = p ^ key, then key -= p.
    const Bytes plain = {0x95, 0x95, 0x34, 'A', 0};
    std::uint8_t key = 0x12;
    Bytes file;
    for (std::uint8_t p : plain) {
        file.push_back(static_cast<std::uint8_t>(p ^ key));
        // With key 0x12 the first 0x95 becomes 0x87 and the key 0x7D, as 0x12 - 0x95 wraps modulo
        // 256; the second 0x95 then becomes 0xE8.
        key = static_cast<std::uint8_t>(key - p);
    }
    file.insert(file.end(), {0xEE, 0xEE});  // data behind the index
    MemoryInputStream source(file);
    IndexChain chain(source, 0x12, static_cast<std::uint32_t>(plain.size()));
    EXPECT_EQ(Drain(chain), plain);
}

TEST(InputFilters, TheArchiveStreamStaysOpenAndUsableAfterTheChain)
{
    testing::TempDir dir;
    const auto path = dir.Write("a.dat", testing::TextBytes(10000));
    const Bytes whole = testing::ReadFile(path);
    std::ifstream file(path, std::ios::binary);
    // The second offset lies before the first, so the file must be able to go back after a chain
    // has read from it.
    for (std::uint32_t offset : {5000u, 10u}) {
        // seekg does not move a stream whose failbit is set, so flags left by draining the
        // previous chain must go first.
        file.clear();
        file.seekg(offset);
        EntryDataChain chain(file, 0, 4500);
        EXPECT_EQ(Drain(chain), Bytes(whole.begin() + offset, whole.begin() + offset + 4500));
    }
    EXPECT_TRUE(file.is_open());
    file.clear();
    file.seekg(0);
    char first = 0;
    EXPECT_TRUE(file.get(first));
    EXPECT_EQ(static_cast<std::uint8_t>(first), whole[0]);
}

}  // namespace
}  // namespace quillmere
