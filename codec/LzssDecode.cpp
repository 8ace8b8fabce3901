#include "codec/Lzss.h"
#include "codec/PeekBuffer.h"
#include "codec/StreamWrite.h"

#include <cstring>
#include <memory>

namespace quillmere {
namespace {

std::uint64_t FromBigEndian(std::uint64_t word)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return word;
#else
    return __builtin_bswap64(word);
#endif
}

// The token bits, most significant first, taken from the pieces the input
// holds. Whole bytes are loaded ahead while a piece holds at least eight
// more; Finish gives back every loaded byte no bit was taken from, so the
// input ends up just after the last byte used, as if bytes had been fetched
// one at a time when their first bit was wanted. Past the end of the data
// bits read as zero (the input then holds the eof|fail or the bad state).
class TokenBits {
public:
    explicit TokenBits(std::istream& in) : input_(in) { Attach(); }

    // The reader's state in plain values, for a loop that keeps them in
    // registers: it loads whole bytes while at least eight remain in the piece.
    struct Fast {
        std::uint64_t bits;
        unsigned count;
        const unsigned char* next;
        const unsigned char* end;

        // At least 56 bits in hand: the buffer keeps no more than 63.
        void Load()
        {
            std::uint64_t word;
            std::memcpy(&word, next, 8);
            const unsigned bytes = (63 - count) >> 3;
            bits |= FromBigEndian(word) >> count;
            next += bytes;
            count += 8 * bytes;
            bits &= ~std::uint64_t{0} << (64 - count);  // only whole bytes are taken
        }
    };
    Fast fast() const { return {bits_, count_, next_, end_}; }
    void Take(const Fast& fast)
    {
        bits_ = fast.bits;
        count_ = fast.count;
        next_ = fast.next;
    }

    // n from 1 to 32.
    std::uint32_t Read(unsigned n)
    {
        while (count_ < n) {
            bits_ |= std::uint64_t{NextByte()} << (56 - count_);
            count_ += 8;
        }
        const auto value = static_cast<std::uint32_t>(bits_ >> (64 - n));
        bits_ <<= n;
        count_ -= n;
        return value;
    }

    // Moves the input's position to where the bytes loaded so far end.
    void Sync()
    {
        input_.Consume(static_cast<std::size_t>(next_ - start_));
        start_ = next_;
    }

    // The bytes loaded but not begun go back to the input. They were all
    // loaded ahead from the piece in hand: a byte fetched one at a time is
    // fetched only when its bits are wanted, and leaves less than a byte over.
    void Finish()
    {
        unsigned unused = count_ / 8;
        const unsigned missing = unused < zeros_ ? unused : zeros_;
        unused -= missing;  // zero bytes read past the end of data go first
        Sync();
        if (unused > 0) input_.GiveBack(unused);
    }

private:
    void Attach()
    {
        const Piece piece = input_.Peek();
        start_ = next_ = piece.data;
        end_ = piece.data + piece.size;
    }

    std::uint8_t NextByte()
    {
        if (next_ < end_) return *next_++;
        Sync();
        Attach();
        if (next_ < end_) return *next_++;
        ++zeros_;
        return 0;
    }

    InputPieces input_;
    const unsigned char* start_ = nullptr;  // where the input's position stands in the piece
    const unsigned char* next_ = nullptr;   // the next byte of the piece not yet loaded
    const unsigned char* end_ = nullptr;
    std::uint64_t bits_ = 0;  // the high count_ bits are still unread, the rest are zero
    unsigned count_ = 0;
    unsigned zeros_ = 0;  // zero bytes loaded past the end of data
};

// Decoded bytes gather in a window that keeps the last 8 KiB (the whole
// dictionary) before the new ones; copies read backwards from the write
// point, so nothing wraps. Each 64 KiB decoded go to the output in one sputn,
// at most `room` bytes in all; after a failed write nothing more is tried.
class Window {
public:
    static constexpr std::size_t kHistory = kLzssDictionarySize;
    static constexpr std::size_t kChunk = 1 << 16;
    static constexpr std::size_t kSlack = 32;  // a short copy may write up to 32 bytes

    Window(std::ostream& out, std::uint64_t room)
        : out_(out), room_(room), open_(out.good()), bytes_(new std::uint8_t[kHistory + kChunk + kSlack])
    {
        std::memset(bytes_.get(), 0, kHistory);  // the dictionary starts zeroed
        write_ = bytes_.get() + kHistory;
    }

    std::uint8_t* write_;  // where the next decoded byte goes

    // Where the window is full and wants a Flush.
    std::uint8_t* end() const { return bytes_.get() + kHistory + kChunk; }
    bool full() const { return write_ >= end(); }
    // False once the output has refused bytes.
    bool open() const { return open_; }

    // Writes out what was decoded since the last flush and keeps the dictionary.
    void Flush()
    {
        std::uint8_t* const start = bytes_.get() + kHistory;
        std::size_t size = static_cast<std::size_t>(write_ - start);
        if (size > room_) size = static_cast<std::size_t>(room_);
        room_ -= size;
        if (open_) open_ = WriteBytes(out_, start, size);
        std::memmove(bytes_.get(), write_ - kHistory, kHistory);
        write_ = start;
    }

private:
    std::ostream& out_;
    std::uint64_t room_;
    bool open_;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace

// Tokens are decoded in a loop that keeps everything in registers while no
// token can reach the end of the input area, of the window or the stop; one
// at a time near any of them.
LzssResult LzssDecode(std::istream& in, std::ostream& out, std::uint64_t limit)
{
    constexpr unsigned kMask = kLzssDictionarySize - 1;
    Window window(out, limit);
    TokenBits bits(in);
    LzssResult result;
    // Decoding goes one byte past the limit, to tell a stream of exactly limit bytes from a longer one.
    const std::uint64_t stop = limit == UINT64_MAX ? limit : limit + 1;
    unsigned position = 1;  // the dictionary position of the next byte (low 13 bits); the first lands at 1

    // Writes one copy from `source`: a source at the write position itself is
    // the byte written a whole dictionary ago.
    const auto copy = [&position](std::uint8_t* write, unsigned source, unsigned length) {
        const unsigned distance = (position - source) & kMask;
        const unsigned back = distance == 0 ? kLzssDictionarySize : distance;
        const std::uint8_t* from = write - back;
        if (back >= 32) {
            // Far enough behind that 32 bytes can be moved at once; what lies
            // past the copy's end is overwritten later.
            std::memcpy(write, from, 16);
            std::memcpy(write + 16, from + 16, 16);
        } else {
            // Byte by byte: a copy may read what it has just written.
            for (unsigned i = 0; i < length; ++i) write[i] = from[i];
        }
        position += length;
    };

    // An output that refuses bytes (a full disk, or a Cancel) ends the decoding.
    while (result.produced < stop && !result.ended) {
        if (window.full()) {
            window.Flush();
            bits.Sync();
            if (!window.open()) break;
        }
        {
            TokenBits::Fast fast = bits.fast();
            std::uint8_t* write = window.write_;
            std::uint8_t* const first = write;
            // Every token starting before `last` fits in the window and ends before the stop.
            std::uint8_t* last = window.end();
            if (stop - result.produced < static_cast<std::uint64_t>(last - write) + kLzssMaxMatch)
                last = stop - result.produced > kLzssMaxMatch ? write + (stop - result.produced - kLzssMaxMatch) : write;
            // One token of at most 18 bits; false at the end marker.
            const auto token = [&]() {
                if (static_cast<std::int64_t>(fast.bits) < 0) {  // literal
                    *write++ = static_cast<std::uint8_t>(fast.bits >> 55);
                    fast.bits <<= 9;
                    fast.count -= 9;
                    ++position;
                    return true;
                }
                const auto source = static_cast<unsigned>(fast.bits >> 50) & kMask;
                if (source == 0) {  // end marker
                    fast.bits <<= 14;
                    fast.count -= 14;
                    return false;
                }
                const unsigned length = (static_cast<unsigned>(fast.bits >> 46) & 15) + kLzssMinMatch;
                fast.bits <<= 18;
                fast.count -= 18;
                copy(write, source, length);
                write += length;
                return true;
            };
            // A load leaves at least 56 bits: three tokens' worth.
            while (last - write > 2 * static_cast<std::ptrdiff_t>(kLzssMaxMatch) && fast.end - fast.next >= 8) {
                fast.Load();
                if (!token() || !token() || !token()) {
                    result.ended = true;
                    break;
                }
            }
            bits.Take(fast);
            window.write_ = write;
            result.produced += static_cast<std::uint64_t>(write - first);
            if (result.ended || result.produced >= stop || window.full()) continue;
        }
        // One token near an end.
        if (bits.Read(1)) {
            *window.write_++ = static_cast<std::uint8_t>(bits.Read(8));
            ++position;
            ++result.produced;
            continue;
        }
        const unsigned source = bits.Read(13);
        if (source == 0) {  // end marker
            result.ended = true;
            break;
        }
        unsigned length = bits.Read(4) + kLzssMinMatch;
        if (length > stop - result.produced) length = static_cast<unsigned>(stop - result.produced);
        copy(window.write_, source, length);
        window.write_ += length;
        result.produced += length;
    }
    bits.Finish();
    window.Flush();
    return result;
}

}  // namespace quillmere
