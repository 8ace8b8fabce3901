#include "codec/MtXor.h"
#include "codec/SteppedXor.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testing::Bytes;

TEST(SteppedXor, KeyGrowsByTheStepAndTheStepByTheIncrement)
{
    Bytes zeros(9, 0);
    SteppedXor(zeros.data(), zeros.size(), {0xC5, 0x83, 0x53});
    // 0xC5, 0xC5+0x83, then +0xD6, +0x29, +0x7C, ... all modulo 256
    EXPECT_EQ(zeros, (Bytes{0xC5, 0x48, 0x1E, 0x47, 0xC3, 0x92, 0xB4, 0x29, 0xF1}));
}

TEST(SteppedXor, IsItsOwnInverse)
{
    const Bytes plain = testing::NoiseBytes(1000);
    Bytes b = plain;
    SteppedXor(b.data(), b.size(), {0x64, 0x64, 0x4D});
    EXPECT_NE(b, plain);
    SteppedXor(b.data(), b.size(), {0x64, 0x64, 0x4D});
    EXPECT_EQ(b, plain);
}

TEST(MtXor, UsesTheLowByteOfEachOutputFromTheFirst)
{
    // The first outputs of MT19937 seeded with 5489: 0xD091BB5C, 0x22AEB4F6.
    Bytes b = {0, 0xFF};
    MtXor(b.data(), b.size(), 5489);
    EXPECT_EQ(b, (Bytes{0x5C, 0xF6 ^ 0xFF}));
}

}  // namespace
}  // namespace quillmere
