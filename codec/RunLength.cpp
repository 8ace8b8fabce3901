#include "codec/RunLength.h"

#include "codec/StreamWrite.h"

#include <algorithm>
#include <cstring>
#include <streambuf>

namespace quillmere {

namespace {

// Expanded bytes gather here and go to the output in large writes; once the
// output refuses bytes nothing more is tried.
class ExpansionOutput {
public:
    explicit ExpansionOutput(std::ostream& out) : out_(out), open_(out.good()) {}
    ~ExpansionOutput() { Flush(); }

    // n copies of byte; false once the output has refused bytes.
    bool Put(char byte, std::uint64_t n)
    {
        while (n > 0 && open_) {
            if (used_ == sizeof buffer_) Flush();
            const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof buffer_ - used_));
            std::memset(buffer_ + used_, static_cast<unsigned char>(byte), run);
            used_ += run;
            n -= run;
        }
        return open_;
    }
    void Flush()
    {
        if (open_ && used_ > 0) open_ = WriteBytes(out_, buffer_, used_);
        used_ = 0;
    }

private:
    std::ostream& out_;
    bool open_;
    std::size_t used_ = 0;
    char buffer_[1 << 16];
};

}  // namespace

RunLengthResult RunLengthExpand(std::istream& in, std::ostream& out, std::uint64_t limit)
{
    using Traits = std::streambuf::traits_type;
    std::streambuf& src = *in.rdbuf();
    ExpansionOutput output(out);
    RunLengthResult result;
    // Expansion goes one byte past the limit, to tell exactly limit bytes from more.
    const std::uint64_t stop = limit == UINT64_MAX ? limit : limit + 1;
    // Writes n copies of byte, up to the limit; false once the expansion has
    // passed it or the output refuses bytes (a full disk, a Cancel).
    auto put = [&](char byte, std::uint64_t n) {
        const std::uint64_t room = result.produced < limit ? limit - result.produced : 0;
        const bool open = output.Put(byte, std::min(n, room));
        result.produced = std::min(result.produced + n, stop);
        return open && result.produced < stop;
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
