/*
 * Unpacks a zlib stream held in memory: InflateZlib checks the two header bytes, has Inflater
 * decode the blocks, then compares the trailer with a checksum of the output. Bits is the single
 * read position shared by the block methods and Huffman::Decode, so each step must consume exactly
 * its own bits before the next one reads. Fixed and Dynamic differ in where the code lengths come
 * from, and both hand their two tables to Codes. The output vector doubles as the history that
 * matches copy from. After an error it keeps the bytes decoded so far.
 */
#include "codec/Inflate.h"

#include <algorithm>
#include <iterator>

namespace quillmere {
namespace {

constexpr int kMaxBits = 15;

// Reads bits from the least significant end of each byte, as DEFLATE packs them.
class Bits {
public:
    Bits(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Bytes are taken only when too few bits are held, so fewer than 8 bits stay behind after a
    // successful read. With the largest count used here, 13, at most 20 bits are held and the
    // 32-bit buffer cannot overflow. A count of 0 succeeds with value 0, which the length and
    // distance codes without extra bits rely on. A failed read has used up all input.
    bool Read(int count, std::uint32_t& value)
    {
        while (held_ < count) {
            if (at_ == size_) return false;
            buffer_ |= std::uint32_t{data_[at_++]} << held_;
            held_ += 8;
        }
        value = buffer_ & ((std::uint32_t{1} << count) - 1);
        buffer_ >>= count;
        held_ -= count;
        return true;
    }
    // What is held is just the unread rest of the last byte taken, so dropping it leaves at_ on
    // the next whole byte. The byte-wise members below are meaningful only after this call.
    void AlignToByte()
    {
        buffer_ = 0;
        held_ = 0;
    }
    std::size_t position() const { return at_; }
    const std::uint8_t* here() const { return data_ + at_; }
    std::size_t remaining() const { return size_ - at_; }
    void Skip(std::size_t n) { at_ += n; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::uint32_t buffer_ = 0;
    int held_ = 0;
};

// A canonical Huffman code as counts per length and symbols in code order.
struct Huffman {
    // Indexed by code length; count[0] holds the symbols that have no code.
    int count[kMaxBits + 1] = {};
    std::uint16_t symbol[320] = {};

    // False for lengths that oversubscribe the code; an incomplete code is
    // allowed only when it has a single code (as for one distance).
    bool Build(const std::uint8_t* lengths, int n)
    {
        std::fill(std::begin(count), std::end(count), 0);
        for (int s = 0; s < n; ++s) ++count[lengths[s]];
        if (count[0] == n) return true;  // no codes: decoding with it fails
        // Counts the codes still free at each length: it doubles with every added bit and drops by
        // the codes used. Lengths 1, 2, 2 give 2-1=1, then 2-2=0, a complete code.
        int left = 1;
        for (int len = 1; len <= kMaxBits; ++len) {
            left <<= 1;
            left -= count[len];
            if (left < 0) return false;
        }
        // offsets[len] is where the symbols of that length start, so symbols end up sorted by
        // length, then by value. Lengths 2, 1, 2 for symbols 0, 1, 2 give the order 1, 0, 2.
        int offsets[kMaxBits + 1] = {};
        for (int len = 1; len < kMaxBits; ++len) offsets[len + 1] = offsets[len] + count[len];
        for (int s = 0; s < n; ++s)
            if (lengths[s] != 0) symbol[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
        return left == 0 || n - count[0] == 1;
    }

    // The next symbol, or -1 when the bits run out or match no code.
    int Decode(Bits& bits) const
    {
        // first is the lowest code of the current length and index the place of its symbol. With
        // the lengths 2, 1, 2 above, the bits 1, 1 miss at length 1, leaving index 1, first 2 and
        // code 2; the second bit makes code 3, which is below 2+2, so symbol[1+1] yields 2.
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            std::uint32_t bit;
            if (!bits.Read(1, bit)) return -1;
            code |= static_cast<int>(bit);
            const int n = count[len];
            if (code - n < first) return symbol[index + (code - first)];
            index += n;
            first += n;
            first <<= 1;
            code <<= 1;
        }
        return -1;
    }
};

// Indexed by symbol - 257: symbol 265 has base 11 and one extra bit, so it stands for length 11 or
// 12.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                             193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class Inflater {
public:
    Inflater(Bits& bits, std::size_t limit, std::vector<std::uint8_t>& out) : bits_(bits), limit_(limit), out_(out) {}

    InflateResult Run()
    {
        // The final-block flag is tested only after its block has been decoded, so the last
        // block's data is still processed.
        for (std::uint32_t last = 0; last == 0;) {
            std::uint32_t type;
            if (!bits_.Read(1, last) || !bits_.Read(2, type)) return InflateResult::Truncated;
            InflateResult result;
            switch (type) {
            case 0: result = Stored(); break;
            case 1: result = Fixed(); break;
            case 2: result = Dynamic(); break;
            default: return InflateResult::BadBlock;
            }
            if (result != InflateResult::Ok) return result;
        }
        return InflateResult::Ok;
    }

private:
    InflateResult Stored()
    {
        bits_.AlignToByte();
        if (bits_.remaining() < 4) return InflateResult::Truncated;
        const std::uint8_t* p = bits_.here();
        // Both fields are little-endian: length 5 is stored as 05 00 and its complement as FA FF.
        const std::uint32_t length = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8, complement = std::uint32_t{p[2]} | std::uint32_t{p[3]} << 8;
        if ((length ^ 0xFFFFu) != complement) return InflateResult::BadBlock;
        bits_.Skip(4);
        if (bits_.remaining() < length) return InflateResult::Truncated;
        if (length > limit_ - out_.size()) return InflateResult::TooLong;
        out_.insert(out_.end(), bits_.here(), bits_.here() + length);
        bits_.Skip(length);
        return InflateResult::Ok;
    }

    InflateResult Fixed()
    {
        std::uint8_t lengths[288 + 30];
        for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        for (int s = 0; s < 30; ++s) lengths[288 + s] = 5;
        Huffman literals, distances;
        // Build's results can be ignored here. The 30 five-bit distance codes leave two of 32
        // unused, so Build answers false, but only after filling the table; the unused codes then
        // fail in Decode.
        literals.Build(lengths, 288);
        distances.Build(lengths + 288, 30);
        return Codes(literals, distances);
    }

    InflateResult Dynamic()
    {
        static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::uint32_t nlen, ndist, ncode;
        if (!bits_.Read(5, nlen) || !bits_.Read(5, ndist) || !bits_.Read(4, ncode)) return InflateResult::Truncated;
        nlen += 257;
        ndist += 1;
        ncode += 4;
        if (nlen > 286 || ndist > 30) return InflateResult::BadCodes;
        // Serves twice: first for the 19 lengths of the length code, where those not sent must
        // stay zero, then for the literal and distance lengths. The second use overwrites the
        // first completely, as at least 258 entries are filled.
        std::uint8_t lengths[320] = {};
        for (std::uint32_t i = 0; i < ncode; ++i) {
            std::uint32_t len;
            if (!bits_.Read(3, len)) return InflateResult::Truncated;
            lengths[kOrder[i]] = static_cast<std::uint8_t>(len);
        }
        Huffman lengthCode;
        if (!lengthCode.Build(lengths, 19)) return InflateResult::BadCodes;
        // Literal and distance lengths form one sequence, so a repeat may run across the boundary
        // at nlen.
        for (std::uint32_t i = 0; i < nlen + ndist;) {
            const int symbol = lengthCode.Decode(bits_);
            // A Decode that ran out of bits leaves nothing remaining, which tells truncation from
            // a pattern that matches no code.
            if (symbol < 0) return bits_.remaining() == 0 ? InflateResult::Truncated : InflateResult::BadCodes;
            if (symbol < 16) {
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t value = 0;
            std::uint32_t repeat;
            if (symbol == 16) {
                if (i == 0) return InflateResult::BadCodes;
                value = lengths[i - 1];
                if (!bits_.Read(2, repeat)) return InflateResult::Truncated;
                repeat += 3;
            } else if (symbol == 17) {
                if (!bits_.Read(3, repeat)) return InflateResult::Truncated;
                repeat += 3;
            } else {
                if (!bits_.Read(7, repeat)) return InflateResult::Truncated;
                repeat += 11;
            }
            // Checked before writing, since a repeat can reach 138 entries and would otherwise run
            // past the announced lengths.
            if (i + repeat > nlen + ndist) return InflateResult::BadCodes;
            while (repeat-- > 0) lengths[i++] = value;
        }
        if (lengths[256] == 0) return InflateResult::BadCodes;  // no end of block
        Huffman literals, distances;
        if (!literals.Build(lengths, static_cast<int>(nlen)) || !distances.Build(lengths + nlen, static_cast<int>(ndist)))
            return InflateResult::BadCodes;
        return Codes(literals, distances);
    }

    InflateResult Codes(const Huffman& literals, const Huffman& distances)
    {
        for (;;) {
            const int symbol = literals.Decode(bits_);
            if (symbol < 0) return bits_.remaining() == 0 ? InflateResult::Truncated : InflateResult::BadCodes;
            if (symbol < 256) {
                if (out_.size() >= limit_) return InflateResult::TooLong;
                out_.push_back(static_cast<std::uint8_t>(symbol));
                continue;
            }
            if (symbol == 256) return InflateResult::Ok;
            const int l = symbol - 257;
            // The fixed code also has symbols 286 and 287, which have no entry in the length
            // tables.
            if (l >= 29) return InflateResult::BadCodes;
            std::uint32_t extra;
            if (!bits_.Read(kLengthExtra[l], extra)) return InflateResult::Truncated;
            const std::size_t length = kLengthBase[l] + extra;
            const int d = distances.Decode(bits_);
            if (d < 0) return bits_.remaining() == 0 ? InflateResult::Truncated : InflateResult::BadCodes;
            if (d >= 30) return InflateResult::BadCodes;
            if (!bits_.Read(kDistanceExtra[d], extra)) return InflateResult::Truncated;
            const std::size_t distance = kDistanceBase[d] + extra;
            if (distance > out_.size()) return InflateResult::BadDistance;
            // The subtraction cannot wrap: out_ starts empty and each append is checked against
            // limit_ first.
            if (length > limit_ - out_.size()) return InflateResult::TooLong;
            const std::size_t from = out_.size() - distance;
            // Copies byte by byte because a match may overlap its own output: distance 1 with
            // length 5 repeats the last byte five times. Indexing stays valid when push_back
            // reallocates.
            for (std::size_t k = 0; k < length; ++k) out_.push_back(out_[from + k]);
        }
    }

    Bits& bits_;
    std::size_t limit_;
    std::vector<std::uint8_t>& out_;
};

}  // namespace

std::uint32_t Adler32(const std::uint8_t* data, std::size_t size)
{
    // Reducing at each step keeps both sums below 65521, so each fits its 16-bit half. No bytes
    // give 1; a single byte of value 1 gives 0x00020002.
    std::uint32_t a = 1, b = 0;
    for (std::size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return b << 16 | a;
}

InflateResult InflateZlib(const std::uint8_t* data, std::size_t size, std::size_t limit, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (size < 2) return InflateResult::Truncated;
    const unsigned cmf = data[0], flg = data[1];
    // The two bytes read as a big-endian number must be a multiple of 31: 78 9C is 30876, or 31
    // times 996.
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf << 8 | flg) % 31 != 0 || (flg & 0x20) != 0) return InflateResult::BadHeader;
    Bits bits(data + 2, size - 2);
    const InflateResult result = Inflater(bits, limit, out).Run();
    if (result != InflateResult::Ok) return result;
    // The last block may end inside a byte, while the trailer starts on a whole one. Unlike the
    // stored lengths, it is big-endian. Input after it is ignored.
    bits.AlignToByte();
    if (bits.remaining() < 4) return InflateResult::Truncated;
    const std::uint8_t* p = bits.here();
    const std::uint32_t stored = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    return stored == Adler32(out.data(), out.size()) ? InflateResult::Ok : InflateResult::BadChecksum;
}

}  // namespace quillmere
