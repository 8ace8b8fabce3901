#include "codec/StreamWrite.h"

#include "codec/MemoryStream.h"
#include "tests/support/PieceBuffer.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testing::Bytes;

// An output that takes `room` bytes and refuses the rest, as a full disk does.
class FullDisk : public std::streambuf {
public:
    explicit FullDisk(std::size_t room) : room_(room) {}
    Bytes taken;

protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override
    {
        const std::size_t n = std::min(room_ - taken.size(), static_cast<std::size_t>(size));
        taken.insert(taken.end(), data, data + n);
        return static_cast<std::streamsize>(n);
    }

private:
    std::size_t room_;
};

TEST(CopyBytes, CopiesWhatIsAskedWhateverPiecesTheInputComesIn)
{
    const Bytes bytes = testing::NoiseBytes(10000, 3);
    for (const std::size_t piece : {0u, 1u, 7u, 4096u, 1u << 20}) {
        testing::PieceBuffer buffer(bytes, piece);
        std::istream in(&buffer);
        VectorOutputStream out;
        EXPECT_EQ(CopyBytes(in, out, 6000), 6000u) << piece;
        EXPECT_TRUE(in.good()) << piece;
        EXPECT_EQ(in.get(), bytes[6000]) << piece;  // the input stands just after what was copied
        // Asking for more than is left copies the rest and leaves the end of data.
        EXPECT_EQ(CopyBytes(in, out, 100000), 10000u - 6001u) << piece;
        EXPECT_TRUE(in.eof() && in.fail() && !in.bad()) << piece;
        Bytes expected(bytes.begin(), bytes.begin() + 6000);
        expected.insert(expected.end(), bytes.begin() + 6001, bytes.end());
        EXPECT_EQ(out.bytes(), expected) << piece;
    }
}

TEST(CopyBytes, StopsAtAnOutputThatRefusesBytes)
{
    const Bytes bytes = testing::NoiseBytes(10000, 4);
    MemoryInputStream in(bytes);
    FullDisk disk(3000);
    std::ostream out(&disk);
    EXPECT_LT(CopyBytes(in, out, bytes.size()), bytes.size());
    EXPECT_TRUE(out.bad());
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(disk.taken, Bytes(bytes.begin(), bytes.begin() + 3000));
}

}  // namespace
}  // namespace quillmere
