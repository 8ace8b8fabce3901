// What the codecs do when their output fails: an output that stops taking
// bytes ends the work (never a loop asking it again), and running out of
// memory in an in-memory output reaches the caller instead of passing for a
// complete result.

#include "codec/DiscardStream.h"
#include "codec/InputFilters.h"
#include "codec/InterleavedXor.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <sstream>

namespace quillmere {
namespace {

using namespace testing;

// Takes `room` bytes, then refuses (a full disk) or throws std::bad_alloc (memory exhausted).
class FailingOutput : public std::ostream {
public:
    enum class Failure { Refuse, OutOfMemory };
    FailingOutput(std::size_t room, Failure how) : std::ostream(nullptr), buffer_(room, how) { rdbuf(&buffer_); }

private:
    struct Buffer : std::streambuf {
        std::size_t room;
        Failure failure;
        Buffer(std::size_t r, Failure f) : room(r), failure(f) {}

    protected:
        std::streamsize xsputn(const char*, std::streamsize n) override
        {
            const auto taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room));
            room -= static_cast<std::size_t>(taken);
            if (taken < n && failure == Failure::OutOfMemory) throw std::bad_alloc();
            return taken;
        }
        int_type overflow(int_type c) override
        {
            char byte = traits_type::to_char_type(c);
            return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
        }
    };
    Buffer buffer_;
};

const Bytes kData = TextBytes(100000, 3);
const KeySet kKeys = {0x1B, 0x37, 0x400, 0x7FFFFFFF};

// Each codec decoding kData's encoded form into out.
const std::vector<std::pair<const char*, std::function<void(std::ostream&)>>> kCodecs = {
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
         FilterChain chain;
         BuildEntryDataChain(chain, archive, 0, static_cast<std::uint32_t>(kData.size()));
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
