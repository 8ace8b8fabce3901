#include "codec/PeekBuffer.h"

#include "codec/MemoryStream.h"
#include "codec/StreamWrite.h"
#include "tests/support/PieceBuffer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace quillmere {
namespace {

using testing::Bytes;

// The hot path costs no copy: bytes held in memory reach the caller where they lie.
TEST(InputPieces, OurBuffersAreReadInPlace)
{
    const Bytes bytes = testing::NoiseBytes(300000, 1);
    MemoryInputStream in(bytes);
    std::vector<const std::uint8_t*> pieces;
    EXPECT_EQ(ForEachPiece(in, bytes.size(), [&](const std::uint8_t* data, std::size_t) {
                  pieces.push_back(data);
                  return true;
              }),
              bytes.size());
    EXPECT_EQ(pieces, std::vector<const std::uint8_t*>{bytes.data()});
}

// A caller's own stream is read through a block of ours; what was taken from
// it and not used goes back, whatever areas it keeps.
TEST(InputPieces, AForeignBufferGetsBackWhatWasNotUsed)
{
    const Bytes bytes = testing::NoiseBytes(10000, 2);
    for (const std::size_t piece : {0u, 1u, 7u, 4096u, 1u << 20}) {
        for (const std::size_t used : {0u, 1u, 6u, 5000u}) {
            testing::PieceBuffer buffer(bytes, piece);
            std::istream in(&buffer);
            std::size_t consumed = 0;
            {
                InputPieces input(in);
                while (consumed < used) {
                    const Piece got = input.Peek();
                    ASSERT_GT(got.size, 0u);
                    ASSERT_EQ(got.data[0], bytes[consumed]);
                    const std::size_t n = std::min(got.size, used - consumed);
                    input.Consume(n);
                    consumed += n;
                }
                input.Peek();  // taken, not used
            }
            EXPECT_EQ(in.get(), bytes[used]) << piece << " " << used;
        }
    }
    // A string stream holding far more than a block.
    std::istringstream text(std::string(200000, 'a') + "b");
    {
        InputPieces input(text);
        for (std::size_t left = 200000; left > 0;) {
            const Piece got = input.Peek();
            ASSERT_GT(got.size, 0u);
            const std::size_t n = std::min(got.size, left);
            input.Consume(n);
            left -= n;
        }
        input.Peek();
    }
    EXPECT_EQ(text.get(), 'b');
}

TEST(InputPieces, GivesBackNoFurtherThanTheBytesHeld)
{
    const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryInputStream in(bytes);
    InputPieces input(in);
    input.Peek();
    input.Consume(5);
    EXPECT_FALSE(input.GiveBack(6));
    EXPECT_TRUE(input.GiveBack(2));
    EXPECT_EQ(input.Peek().data[0], 4);
    input.Consume(5);
    EXPECT_EQ(input.Peek().size, 0u);
    EXPECT_TRUE(in.eof() && in.fail() && !in.bad());
    EXPECT_FALSE(input.GiveBack(1));  // the data has ended
}

}  // namespace
}  // namespace quillmere
