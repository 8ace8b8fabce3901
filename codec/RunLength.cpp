#include "codec/RunLength.h"

#include <algorithm>
#include <streambuf>

namespace quillmere {

RunLengthResult RunLengthExpand(std::istream& in, std::ostream& out, std::uint64_t limit)
{
    using Traits = std::streambuf::traits_type;
    std::streambuf& src = *in.rdbuf();
    std::streambuf& dst = *out.rdbuf();
    RunLengthResult result;
    // Expansion goes one byte past the limit, to tell exactly limit bytes from more.
    const std::uint64_t stop = limit == UINT64_MAX ? limit : limit + 1;
    // Writes n copies of byte, up to the limit; false once the expansion has passed it.
    auto put = [&](char byte, std::uint64_t n) {
        const std::uint64_t room = result.produced < limit ? limit - result.produced : 0;
        for (std::uint64_t i = 0, written = std::min(n, room); i < written; ++i) dst.sputc(byte);
        result.produced = std::min(result.produced + n, stop);
        return result.produced < stop;
    };

    int previous = src.sbumpc();
    if (previous == Traits::eof()) return result;
    if (!put(Traits::to_char_type(previous), 1)) return result;
    for (;;) {
        const int c = src.sbumpc();
        if (c == Traits::eof()) return result;
        const char byte = Traits::to_char_type(c);
        if (!put(byte, 1)) return result;
        if (c == previous) {
            const int count = src.sbumpc();
            if (count == Traits::eof()) {
                result.countMissing = true;
                return result;
            }
            if (!put(byte, static_cast<std::uint64_t>(count))) return result;
        }
        previous = c;
    }
}

std::vector<std::uint8_t> RunLengthEncode(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kMaxCount = 255;
    std::vector<std::uint8_t> out;
    out.reserve(size + size / 64 + 2);
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t byte = data[i];
        std::size_t run = 1;
        while (i + run < size && data[i + run] == byte) ++run;
        i += run;
        if (run == 1) {
            // The byte before it in the output belongs to a different run, so no count follows.
            out.push_back(byte);
            continue;
        }
        // The first pair covers up to 257 bytes; after its count, each further
        // copy of the byte pairs with the one before and covers up to 256.
        std::size_t count = std::min(run - 2, kMaxCount);
        out.insert(out.end(), {byte, byte, static_cast<std::uint8_t>(count)});
        run -= 2 + count;
        while (run > 0) {
            count = std::min(run - 1, kMaxCount);
            out.insert(out.end(), {byte, static_cast<std::uint8_t>(count)});
            run -= 1 + count;
        }
    }
    return out;
}

}  // namespace quillmere
