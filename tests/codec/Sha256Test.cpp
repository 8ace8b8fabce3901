/*
 * Checks the SHA-256 code against known digests, and checks that DigestStream, fed through
 * ordinary stream writes of uneven size, ends with the same digest as a single Update over all the
 * bytes.
 */
#include "codec/Sha256.h"

#include "tests/support/Sha256.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testing;

TEST(Sha256, KnownAnswersAroundTheBlockEnds)
{
    // A million bytes is exactly 15625 blocks of 64, so there the padding fills a block of its
    // own.
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the block, padding takes a second one.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(Sha256Hex(ToBytes(text)), digest) << text.size();
}

TEST(Sha256, AStreamFedInPiecesOfEverySizeGivesTheDigestOfTheWhole)
{
    const Bytes bytes = NoiseBytes(20000, 4);
    DigestStream stream;
    std::size_t at = 0;
    // The sizes run 1, 1, 5002, 1, 4, 5005 and so on, with the last write cut to the 4959 bytes
    // left. Piece 0 falls in the single-byte case, so no write is empty and the loop always
    // advances.
    for (std::size_t piece = 0; at < bytes.size(); ++piece) {
        // Single bytes, small writes, and writes larger than the stream's own buffer.
        const std::size_t n = std::min(bytes.size() - at, piece % 3 == 0 ? 1 : piece % 3 == 1 ? piece : 5000 + piece);
        // put and write reach the stream's buffer by different routes, one character or a whole
        // block, and both must keep the order of the bytes.
        if (n == 1)
            stream.put(static_cast<char>(bytes[at]));
        else
            stream.write(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::streamsize>(n));
        at += n;
    }
    Sha256 whole;
    whole.Update(bytes.data(), bytes.size());
    EXPECT_EQ(stream.Finish(), whole.Finish());
    EXPECT_TRUE(stream.good());
}

}  // namespace
}  // namespace quillmere
