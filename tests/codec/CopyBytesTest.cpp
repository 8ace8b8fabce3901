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
    // An input in areas, and one handed over a byte at a time.
    for (const std::size_t piece : {0u, 1u << 20}) {
        testing::PieceBuffer buffer(bytes, piece);
        std::istream in(&buffer);
        FullDisk disk(3000);
        std::ostream out(&disk);
        EXPECT_LT(CopyBytes(in, out, bytes.size()), bytes.size()) << piece;
        EXPECT_TRUE(out.bad());
        EXPECT_FALSE(in.fail());
        EXPECT_EQ(disk.taken, Bytes(bytes.begin(), bytes.begin() + 3000));
        // An output that failed once takes nothing more, though it might now.
        disk.taken.clear();
        EXPECT_FALSE(WriteBytes(out, bytes.data(), 10));
        EXPECT_TRUE(disk.taken.empty());
    }
}

TEST(CopyBytes, AnInputThatHasFailedGivesNothing)
{
    // A seek past the end fails: nothing is copied from where the input was.
    const Bytes bytes = testing::NoiseBytes(100, 5);
    MemoryInputStream in(bytes);
    in.seekg(1000);
    VectorOutputStream out;
    EXPECT_EQ(CopyBytes(in, out, 100), 0u);
    EXPECT_TRUE(out.bytes().empty());
    EXPECT_TRUE(in.fail());
}

}  // namespace
}  // namespace quillmere
