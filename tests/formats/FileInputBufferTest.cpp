/*
 * Compares what FileInputBuffer delivers with the bytes written to a temporary file, both through
 * direct sgetn calls and through a std::istream on top of it. A long run of random seeks and reads
 * keeps its own idea of the position, which stream and buffer must match at each step.
 */
#include "formats/FileInputBuffer.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <istream>
#include <random>

namespace quillmere {
namespace {

using testing::Bytes;

// Readers seek to every entry, forwards and backwards, near and far, and read
// in pieces of every size: whatever the order, each read gives the file's bytes.
TEST(FileInputBuffer, ReadsWhatTheFileHoldsWhereverItIsSentAndHoweverMuchIsAsked)
{
    testing::TempDir dir;
    // Longer than three buffers, so even the largest read, 2 * kSize + 3, can either fit in the
    // file or run past its end.
    const Bytes bytes = testing::NoiseBytes(3 * FileInputBuffer::kSize + 12345, 21);
    const std::string path = dir.Write("archive.dat", bytes);
    FileInputBuffer buffer;
    ASSERT_TRUE(buffer.Open(path.c_str()));
    std::istream in(&buffer);

    std::mt19937 random(7);
    const auto pick = [&](std::size_t below) { return std::uniform_int_distribution<std::size_t>(0, below - 1)(random); };
    const std::size_t sizes[] = {0, 1, 7, 4096, FileInputBuffer::kSize - 1, FileInputBuffer::kSize, 2 * FileInputBuffer::kSize + 3};
    std::size_t at = 0;
    for (int step = 0; step < 400; ++step) {
        switch (pick(4)) {
        case 0:  // anywhere
            // The + 1 lets the end of the file itself be picked, where a read must give nothing.
            at = pick(bytes.size() + 1);
            in.seekg(static_cast<std::streamoff>(at));
            break;
        case 1:  // a little way on or back, mostly among the bytes held
            at = std::min(bytes.size(), at + pick(300));
            at -= std::min(at, pick(300));
            in.seekg(static_cast<std::streamoff>(at));
            break;
        case 2:  // relative to the end
            at = bytes.size() - pick(1000);
            in.seekg(-static_cast<std::streamoff>(bytes.size() - at), std::ios::end);
            break;
        // Without a seek, the read carries on where the last one stopped.
        default:
            break;
        }
        ASSERT_EQ(in.tellg(), static_cast<std::streamoff>(at)) << step;
        const std::size_t want = sizes[pick(std::size(sizes))];
        Bytes got(want);
        const std::streamsize n = buffer.sgetn(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(want));
        const std::size_t expected = std::min(want, bytes.size() - at);
        ASSERT_EQ(static_cast<std::size_t>(n), expected) << step;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, bytes.begin() + static_cast<std::ptrdiff_t>(at))) << step;
        at += expected;
        // And one byte at a time through the stream.
        const int c = in.get();
        if (at == bytes.size()) {
            ASSERT_EQ(c, std::char_traits<char>::eof()) << step;
            // Reading at the end sets failbit, and tellg would return -1 in the next step if it
            // stayed set.
            in.clear();
        } else {
            // The byte must come back as 0 to 255: a sign-extended 0xFF would look like the end of
            // the file.
            ASSERT_EQ(c, bytes[at]) << step;
            ++at;
        }
    }
}

TEST(FileInputBuffer, RefusesWhatItCannotOpenAndSeeksBeforeTheStart)
{
    testing::TempDir dir;
    FileInputBuffer missing;
    EXPECT_FALSE(missing.Open((dir.path() / "missing.dat").string().c_str()));
    std::istream nothing(&missing);
    // A buffer whose Open failed can still sit under a stream and reads as empty.
    EXPECT_EQ(nothing.get(), std::char_traits<char>::eof());

    const std::string path = dir.Write("small.dat", {1, 2, 3});
    FileInputBuffer buffer;
    ASSERT_TRUE(buffer.Open(path.c_str()));
    std::istream in(&buffer);
    in.seekg(-1);
    EXPECT_TRUE(in.fail());
}

}  // namespace
}  // namespace quillmere
