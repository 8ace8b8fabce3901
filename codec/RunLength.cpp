#include "codec/RunLength.h"

#include <algorithm>
#include <streambuf>

namespace quillmere {

void RunLengthExpand(std::istream& in, std::ostream& out)
{
    using Traits = std::streambuf::traits_type;
    std::streambuf& src = *in.rdbuf();
    std::streambuf& dst = *out.rdbuf();

    int previous = src.sbumpc();
    if (previous == Traits::eof()) return;
    dst.sputc(Traits::to_char_type(previous));
    for (;;) {
        const int c = src.sbumpc();
        if (c == Traits::eof()) return;
        const char byte = Traits::to_char_type(c);
        dst.sputc(byte);
        if (c == previous) {
            const int count = src.sbumpc();
            if (count == Traits::eof()) return;
            for (int i = 0; i < count; ++i) dst.sputc(byte);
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
