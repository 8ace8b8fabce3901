// The interleaved XOR descrambler on arbitrary key sets and sizes, and the
// scrambler against it. Input: key, step, block length (2 bytes), limit
// (4 bytes), a signed difference between the size asked for and the bytes
// that follow, then the bytes.

#include "codec/ByteCursor.h"
#include "codec/DiscardStream.h"
#include "codec/InterleavedXor.h"
#include "codec/MemoryStream.h"

using namespace quillmere;

namespace {
constexpr std::size_t kParameters = 9;
// Above the largest block any format uses, so short and partial blocks both occur.
constexpr std::uint32_t kMaxBlock = 0x2000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kParameters) return 0;
    KeySet keys;
    keys.key = data[0];
    keys.step = data[1];
    keys.blockLength = static_cast<std::int32_t>(LoadU16(data + 2) % kMaxBlock + 1);
    keys.limit = static_cast<std::int32_t>(LoadU32(data + 4));
    const auto delta = static_cast<std::int8_t>(data[8]);
    const std::uint8_t* payload = data + kParameters;
    const std::size_t available = size - kParameters;
    const std::int64_t asked = static_cast<std::int64_t>(available) + delta;

    {
        MemoryInputStream in(payload, available);
        DiscardStream out;
        const bool ok = InterleavedXorDecrypt(in, out, static_cast<std::int32_t>(asked), keys);
        if (asked < 0) {
            if (ok || out.written() != 0) __builtin_trap();
        } else if (asked <= static_cast<std::int64_t>(available)) {
            if (!ok || out.written() != static_cast<std::uint64_t>(asked)) __builtin_trap();
        } else if (ok || out.written() > available) {
            __builtin_trap();
        }
    }

    const std::vector<std::uint8_t> scrambled = InterleavedXorEncrypt(payload, available, keys);
    MemoryInputStream in(scrambled);
    VectorOutputStream out;
    if (!InterleavedXorDecrypt(in, out, static_cast<std::int32_t>(available), keys)) __builtin_trap();
    if (out.bytes() != std::vector<std::uint8_t>(payload, payload + available)) __builtin_trap();
    return 0;
}
