#include "codec/RunLength.h"

#include "codec/PeekBuffer.h"
#include "codec/MemoryStream.h"
#include "codec/StreamWrite.h"

#include <algorithm>
#include <cstring>
#include <streambuf>

namespace quillmere {

namespace {

// Bytes gather here and go to the output in large writes; once the output
// refuses bytes nothing more is tried.
class GatheredOutput {
public:
    explicit GatheredOutput(std::ostream& out) : out_(out), open_(out.good()) {}
    ~GatheredOutput() { Flush(); }

    bool open() const { return open_; }

    void Put(char byte) { Put(&byte, 1); }
    void Put(const char* data, std::size_t n)
    {
        while (n > 0 && open_) {
            if (used_ == sizeof buffer_) Flush();
            const std::size_t part = std::min(n, sizeof buffer_ - used_);
            std::memcpy(buffer_ + used_, data, part);
            used_ += part;
            data += part;
            n -= part;
        }
    }
    void Put(char byte, std::uint64_t n)
    {
        while (n > 0 && open_) {
            if (used_ == sizeof buffer_) Flush();
            const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof buffer_ - used_));
            std::memset(buffer_ + used_, static_cast<unsigned char>(byte), run);
            used_ += run;
            n -= run;
        }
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

// The encoded bytes are taken from the pieces the input holds; the input's
// position is moved past those used.
RunLengthResult RunLengthExpand(std::istream& in, std::ostream& out, std::uint64_t limit)
{
    InputPieces input(in);
    GatheredOutput output(out);
    RunLengthResult result;
    // Expansion goes one byte past the limit, to tell exactly limit bytes from more.
    const std::uint64_t stop = limit == UINT64_MAX ? limit : limit + 1;
    int previous = -1;      // the encoded byte a following equal one pairs with; none before the first
    bool count = false;     // the next encoded byte is a pair's repeat count

    // Takes one encoded byte; false once the expansion has passed the limit
    // or the output refuses bytes (a full disk, a Cancel).
    const auto take = [&](unsigned char byte) {
        const char value = static_cast<char>(byte);
        if (count) {
            count = false;
            const std::uint64_t room = result.produced < limit ? limit - result.produced : 0;
            output.Put(static_cast<char>(previous), std::min<std::uint64_t>(byte, room));
            result.produced = std::min(result.produced + byte, stop);
        } else {
            if (result.produced < limit) output.Put(value);
            ++result.produced;
            count = byte == previous;
            previous = byte;
        }
        return output.open() && result.produced < stop;
    };

    for (;;) {
        const Piece piece = input.Peek();
        if (piece.size == 0) break;
        const unsigned char* const next = piece.data;
        const unsigned char* const end = next + piece.size;
        const unsigned char* at = next;
        bool going = true;
        while (at < end && going) {
            if (count || previous < 0) {
                going = take(*at++);
                continue;
            }
            // Bytes as they are, up to and including the first that equals the one before it.
            const unsigned char* pair = at;
            for (int before = previous; pair < end && *pair != before; ++pair) before = *pair;
            const bool paired = pair < end;
            auto n = static_cast<std::uint64_t>(pair - at) + (paired ? 1 : 0);
            if (n > stop - result.produced) n = stop - result.produced;  // the stop comes first
            const std::uint64_t room = result.produced < limit ? limit - result.produced : 0;
            output.Put(reinterpret_cast<const char*>(at), static_cast<std::size_t>(std::min(n, room)));
            result.produced += n;
            at += n;
            previous = at[-1];
            count = paired && at == pair + 1;
            going = output.open() && result.produced < stop;
        }
        input.Consume(static_cast<std::size_t>(at - next));
        if (!going) return result;
    }
    result.countMissing = count;
    return result;
}

bool RunLengthEncode(std::istream& in, std::uint64_t size, std::ostream& out)
{
    constexpr std::uint64_t kMaxCount = 255;
    GatheredOutput output(out);
    // The run being gathered, which may go on in the next piece.
    std::uint8_t byte = 0;
    std::uint64_t run = 0;
    const auto emit = [&] {
        if (run == 1) {
            // The byte before it in the output belongs to a different run, so no count follows.
            output.Put(static_cast<char>(byte));
            return;
        }
        // The first pair covers up to 257 bytes; after its count, each further
        // copy of the byte pairs with the one before and covers up to 256.
        std::uint64_t count = std::min(run - 2, kMaxCount);
        const char pair[3] = {static_cast<char>(byte), static_cast<char>(byte), static_cast<char>(count)};
        output.Put(pair, 3);
        run -= 2 + count;
        while (run > 0) {
            count = std::min(run - 1, kMaxCount);
            const char further[2] = {static_cast<char>(byte), static_cast<char>(count)};
            output.Put(further, 2);
            run -= 1 + count;
        }
    };
    const std::uint64_t taken = ForEachPiece(in, size, [&](const std::uint8_t* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (run > 0 && data[i] == byte) {
                ++run;
                continue;
            }
            if (run > 0) emit();
            byte = data[i];
            run = 1;
        }
        return output.open();
    });
    if (run > 0) emit();
    output.Flush();
    return taken == size && output.open();
}

std::vector<std::uint8_t> RunLengthEncode(const std::uint8_t* data, std::size_t size)
{
    MemoryInputStream in(data, size);
    VectorOutputStream out;
    RunLengthEncode(in, size, out);
    return std::move(out.bytes());
}

}  // namespace quillmere
