// What the codecs and encoders do when their output fails: an output that
// stops taking bytes ends the work (never a loop asking it again), and
// running out of memory in an in-memory output reaches the caller instead of
// passing for a complete result.

#include "codec/DiscardStream.h"
#include "codec/EncoderStreams.h"
#include "codec/InputFilters.h"
#include "codec/InterleavedXor.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"
#include "codec/RunLength.h"
#include "tests/support/FailingOutput.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace quillmere {
namespace {

using namespace testing;

const Bytes kData = TextBytes(100000, 3);
const KeySet kKeys = {0x1B, 0x37, 0x400, 0x7FFFFFFF};

// Each codec writing into out: decoding kData's encoded form, or encoding kData.
const std::vector<std::pair<const char*, std::function<void(std::ostream&)>>> kCodecs = {
    {"LzssEncode", [](std::ostream& out) {
         MemoryInputStream in(kData);
         LzssEncode(in, kData.size(), out);
     }},
    {"RunLengthEncode", [](std::ostream& out) {
         MemoryInputStream in(kData);
         RunLengthEncode(in, kData.size(), out);
     }},
    {"ScramblingOutput", [](std::ostream& out) {
         ScramblingOutput scrambling(out, {0x1B, 0x37, 0x40, 0x2800});
         std::ostream scrambled(&scrambling);
         WriteBytes(scrambled, kData.data(), kData.size());
         scrambling.Finish();
     }},
    {"MaskingOutput", [](std::ostream& out) {
         MaskingOutput masking(out, 0x5A);
         std::ostream masked(&masking);
         WriteBytes(masked, kData.data(), kData.size());
     }},
    {"LzssDecode", [](std::ostream& out) {
         const Bytes encoded = LzssEncode(kData);  // the stream reads it in place
         MemoryInputStream in(encoded);
         LzssDecode(in, out);
     }},
    {"InterleavedXorDecrypt", [](std::ostream& out) {
         const Bytes scrambled = InterleavedXorEncrypt(kData, kKeys);
         MemoryInputStream in(scrambled);
         InterleavedXorDecrypt(in, out, static_cast<std::int32_t>(kData.size()), kKeys);
     }},
    {"BlockCopy", [](std::ostream& out) {
         std::istringstream archive(std::string(kData.begin(), kData.end()));
         EntryDataChain chain(archive, 0, static_cast<std::uint32_t>(kData.size()));
         BlockCopy(chain, out);
     }},
};

TEST(OutputFailure, AnOutputThatStopsTakingBytesEndsTheWork)
{
    for (const auto& [name, decode] : kCodecs) {
        FailingOutput out(10000, FailingOutput::Failure::Refuse);
        decode(out);  // returns: a retry loop would never end
        EXPECT_TRUE(out.bad()) << name;
    }
}

// Cancel stops a stored entry's copy: the block copy answers what the output
// took and reads no further than its buffers hold.
TEST(OutputFailure, TheBlockCopyStopsReadingWhenTheOutputRefuses)
{
    const Bytes data = NoiseBytes(4u << 20, 5);
    std::istringstream archive(std::string(data.begin(), data.end()));
    EntryDataChain chain(archive, 0, static_cast<std::uint32_t>(data.size()));
    FailingOutput out(10000, FailingOutput::Failure::Refuse);
    EXPECT_LE(BlockCopy(chain, out), 10000u);
    EXPECT_LT(archive.tellg(), static_cast<std::streamoff>(1u << 20));
}

// The run-length writer stores an entry as it is when its sink refuses bytes
// past the entry's size: the masked stream must fail with its output.
TEST(OutputFailure, AMaskedStreamFailsWhenItsOutputRefuses)
{
    FailingOutput out(10000, FailingOutput::Failure::Refuse);
    MaskingOutput masking(out, 0x5A);
    std::ostream masked(&masking);
    EXPECT_FALSE(WriteBytes(masked, kData.data(), kData.size()));
    EXPECT_TRUE(masked.bad());
}

TEST(OutputFailure, ADiscardStreamToldToStopTakesNothingMore)
{
    // Told no once, at its first check after 4 MiB: nothing more is taken,
    // straight into its buffer either, even once the check would say yes again.
    int asked = 0;
    DiscardStream out;
    out.SetKeepGoing([&] { return ++asked > 1; });
    const std::string piece(1u << 20, 'x');
    for (int i = 0; i < 12; ++i) out.rdbuf()->sputn(piece.data(), static_cast<std::streamsize>(piece.size()));
    EXPECT_EQ(out.written(), 4u << 20);
    EXPECT_EQ(asked, 1);
}

TEST(OutputFailure, RunningOutOfMemoryReachesTheCaller)
{
    for (const auto& [name, decode] : kCodecs) {
        FailingOutput out(10000, FailingOutput::Failure::OutOfMemory);
        EXPECT_THROW(decode(out), std::bad_alloc) << name;
    }
}

}  // namespace
}  // namespace quillmere
