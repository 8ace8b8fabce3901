#include "codec/Lzss.h"

#include "codec/MemoryStream.h"
#include "codec/StreamWrite.h"

#include <algorithm>
#include <cstring>
#include <memory>

// How the encoder parses
// ----------------------
// A literal costs 9 bits and a copy 18, whatever its length or distance, and
// any prefix of a copy is a copy too. So all the parse needs at a position is
// the longest copy known there, and the cheapest parse over those lengths is
// found exactly by pricing the input from its end backwards,
//
//     bits[i] = min(9 + bits[i + 1], 18 + bits[i + longest[i]]),
//
// then walking forwards along the choices made. Only the longest copy needs
// pricing: a copy of L at i leaves one of L - 1 at i + 1, which is always
// known there, so bits[] never grows from one position to the next (but for
// the rare position where that copy would start at dictionary position 0).
// The parse takes a literal, or a copy shorter than it could, wherever that
// lets the next copy start earlier or reach further; a copy of 3 beats three
// literals by only 9 bits.
//
// Positions are searched only where the answer can change the parse: where
// the copy carried over from an earlier search (shortened by the bytes since)
// falls below 3 bytes, and where a copy just found ends, which is where the
// next token starts if the parse takes that copy whole. Elsewhere the carried
// copy stands for the longest.
//
// Copies come from two hash chains over the window: one keyed by the first
// 8 bytes, which holds every candidate for a long copy and few others, and one
// keyed by the first 3, walked only when the long chain found nothing of 8
// bytes. A search first looks down the short chain for a candidate that
// shares 3 bytes; in data that hardly repeats there is none, and the search
// ends there. A candidate is compared in full only when it matches at the byte
// that decides whether it can beat the best so far, and a walk stops at a copy
// of 18; so runs and short repeats cost a few steps per search. Until the
// decoder has filled its dictionary, the zeros it starts with are a source too.
//
// The input is priced in blocks; the last stretch of each block waits for the
// next one, so that where a block ends does not cut the parse short.
//
// The input is read in large pieces into a window that holds a dictionary's
// length behind the block being priced and the block ahead; tokens go out
// after each block. A file is never held whole.

namespace quillmere {
namespace {

constexpr unsigned kMask = kLzssDictionarySize - 1;
// A source at input index s sits at dictionary position s + 1. Keeping the
// distance below the dictionary size means the decoder still holds the bytes.
constexpr std::size_t kMaxDistance = kLzssDictionarySize - 1;
constexpr std::uint32_t kLiteralBits = 1 + 8;
constexpr std::uint32_t kCopyBits = 1 + 13 + 4;
constexpr std::size_t kLongKey = 8;  // bytes hashed by the long chain
// Candidates looked at on each chain. Text needs the long chain deep: its
// common words fill it with candidates that share 8 bytes and no more.
constexpr unsigned kLongDepth = 64;
constexpr unsigned kShortDepth = 32;
// Positions priced at once, and how many at the end of a block wait for the
// next: choices made that far back no longer depend on where the block ends.
constexpr std::size_t kBlock = std::size_t{1} << 14;
constexpr std::size_t kCarried = 8 * kLzssMaxMatch;
constexpr std::size_t kRing = 32;  // a power of two above kLzssMaxMatch

// The longest copy known at one position (length 0 when there is none), and
// the length of the token the parse starts there (1 for a literal).
struct Match {
    std::uint8_t length = 0;
    std::uint8_t chosen = 0;
    std::uint16_t position = 0;  // dictionary position of the source, never 0
};

std::uint32_t Load3(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

std::uint64_t Load8(const std::uint8_t* p)
{
    return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 | std::uint64_t{p[3]} << 24 |
           std::uint64_t{p[4]} << 32 | std::uint64_t{p[5]} << 40 | std::uint64_t{p[6]} << 48 | std::uint64_t{p[7]} << 56;
}

// Hash chains over the last window of input. Positions are kept as 32 bits,
// offset by the dictionary size so that 0 means "none" and is always out of
// reach. (Past 4 GiB a stale entry could pass for a recent one; the distance
// check and the byte comparison keep any copy it yields a true one.)
class MatchFinder {
public:
    // size: of the whole input, which sizes the hash tables.
    explicit MatchFinder(std::size_t size) : size_(size)
    {
        // Enough buckets for the positions one window can hold, fewer for small inputs.
        const std::size_t positions = std::min<std::size_t>(size, kLzssDictionarySize);
        while (hashBits_ < 15 && (std::size_t{1} << hashBits_) < 2 * positions) ++hashBits_;
        shortHeads_.assign(std::size_t{1} << hashBits_, kNone);
        longHeads_.assign(std::size_t{1} << hashBits_, kNone);
    }

    // Adds position at, whose bytes are at here (with the window behind them
    // and kLzssMaxMatch ahead), to the chains (positions come in order, each
    // once); when asked to search, first replaces best with a longer copy
    // there, if one is found.
    void Step(std::size_t at, const std::uint8_t* here, bool search, Match& best)
    {
        const std::size_t limit = std::min<std::size_t>(kLzssMaxMatch, size_ - at);
        if (limit < kLzssMinMatch) return;
        const auto self = static_cast<std::uint32_t>(at + kLzssDictionarySize);
        std::uint32_t& shortHead = shortHeads_[ShortHash(here)];
        std::uint32_t* longHead = limit >= kLongKey ? &longHeads_[LongHash(here)] : nullptr;
        if (search && best.length < limit) {
            if (at < kZeroReach) ZeroRun(at, here, limit, best);
            // Every copy starts on the short chain. Where the data repeats
            // little, its entries are mostly other strings that hash alike:
            // with none sharing 3 bytes, there is nothing to find, on the
            // long chain either.
            std::uint32_t candidate = shortHead;
            unsigned depth = kShortDepth;
            for (; depth > 0 && InReach(self, candidate); --depth) {
                const std::uint8_t* source = here - (self - candidate);
                if (source[0] == here[0] && source[1] == here[1] && source[2] == here[2]) break;
                candidate = shortPrevious_[candidate & kMask];
            }
            if (depth > 0 && InReach(self, candidate)) {
                // Any copy of kLongKey bytes or more is on the long chain.
                if (longHead != nullptr) Walk(*longHead, longPrevious_, kLongDepth, at, here, limit, best);
                if (best.length < kLongKey && best.length < limit)
                    Walk(candidate, shortPrevious_, depth, at, here, limit, best);
            }
        }
        shortPrevious_[at & kMask] = shortHead;
        shortHead = self;
        if (longHead != nullptr) {
            longPrevious_[at & kMask] = *longHead;
            *longHead = self;
        }
    }

private:
    static constexpr std::uint32_t kNone = 0;
    // The dictionary starts zeroed and the decoder fills it from position 1,
    // so until the write position gets there, the far end of the window holds
    // zeros: a copy from the oldest position in reach, whole inside that
    // stretch, stands for a run of zeros near the start of the input.
    static constexpr std::size_t kZeroReach = kMaxDistance - kLzssMaxMatch;

    static bool InReach(std::uint32_t self, std::uint32_t candidate)
    {
        return self - candidate - 1 < kMaxDistance;  // false for none, too
    }

    void ZeroRun(std::size_t at, const std::uint8_t* here, std::size_t limit, Match& best) const
    {
        std::size_t length = 0;
        while (length < limit && here[length] == 0) ++length;
        if (length > best.length && length >= kLzssMinMatch) {
            best.length = static_cast<std::uint8_t>(length);
            best.position = static_cast<std::uint16_t>((at + kLzssDictionarySize - kMaxDistance + 1) & kMask);
        }
    }

    void Walk(std::uint32_t candidate, const std::uint32_t* previous, unsigned depth, std::size_t at,
              const std::uint8_t* current, std::size_t limit, Match& best) const
    {
        const auto self = static_cast<std::uint32_t>(at + kLzssDictionarySize);
        std::size_t bestLength = best.length;
        // A run of zeros found before may already reach the limit: nothing
        // can beat it, and the byte after it may lie past the input.
        if (bestLength >= limit) return;
        for (; depth > 0; --depth) {
            if (!InReach(self, candidate)) break;
            const std::uint32_t distance = self - candidate;
            const std::uint8_t* source = current - distance;
            // A candidate that cannot beat the best so far differs at the byte
            // after it, which is looked at first. Position 0 marks the end of
            // the stream, so no copy may start there.
            if (source[bestLength] == current[bestLength] && ((at - distance + 1) & kMask) != 0) {
                std::size_t length = 0;
                while (length < limit && source[length] == current[length]) ++length;
                if (length > bestLength) {
                    bestLength = length;
                    best.length = static_cast<std::uint8_t>(length);
                    best.position = static_cast<std::uint16_t>((at - distance + 1) & kMask);
                    if (length == limit) break;
                }
            }
            candidate = previous[candidate & kMask];
        }
    }

    std::size_t ShortHash(const std::uint8_t* p) const { return (Load3(p) * 2654435761u) >> (32 - hashBits_); }
    std::size_t LongHash(const std::uint8_t* p) const
    {
        return static_cast<std::size_t>((Load8(p) * 0x9E3779B97F4A7C15ull) >> (64 - hashBits_));
    }

    std::size_t size_;
    unsigned hashBits_ = 8;
    std::vector<std::uint32_t> shortHeads_, longHeads_;
    std::uint32_t shortPrevious_[kLzssDictionarySize] = {};
    std::uint32_t longPrevious_[kLzssDictionarySize] = {};
};

// Packs tokens most significant bit first, as the decoder reads them; the
// last byte is padded with zero bits. Room for a run of tokens is made ahead
// of it, so that each token is a shift and an occasional store.
class TokenWriter {
public:
    // Makes room for at most bits more bits.
    void Reserve(std::size_t bits) { bytes_.resize(written_ + (used_ + bits) / 8 + 8); }
    void Put(std::uint32_t value, unsigned n)
    {
        pending_ = pending_ << n | value;
        used_ += n;
        if (used_ >= 32) {
            used_ -= 32;
            const auto word = static_cast<std::uint32_t>(pending_ >> used_);
            for (int i = 0; i < 4; ++i) bytes_[written_++] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
        }
    }
    // Hands the whole bytes so far to out; false when it refuses them.
    bool Flush(std::ostream& out)
    {
        const bool written = WriteBytes(out, bytes_.data(), written_);
        written_ = 0;
        return written;
    }
    // Pads the last byte with zero bits and hands everything to out.
    bool Finish(std::ostream& out)
    {
        Reserve(used_ + 8);
        while (used_ >= 8) {
            used_ -= 8;
            bytes_[written_++] = static_cast<std::uint8_t>(pending_ >> used_);
        }
        if (used_ != 0) bytes_[written_++] = static_cast<std::uint8_t>(pending_ << (8 - used_));
        used_ = 0;
        return Flush(out);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t written_ = 0;
    std::uint64_t pending_ = 0;
    unsigned used_ = 0;  // bits in pending_ not yet stored
};

// The stretch of the input the encoder looks at, read in large pieces and
// moved down when the window behind the parse no longer needs the bytes at
// its start.
class InputWindow {
public:
    InputWindow(std::istream& in, std::size_t size) : in_(in), size_(size), bytes_(std::min(size, kCapacity)) {}

    // Makes positions [from, to) readable (from never goes back, to <= the
    // input's size); false when the input ends before to.
    bool Hold(std::size_t from, std::size_t to)
    {
        if (to <= end_) return true;
        if (to - start_ > bytes_.size()) {
            std::memmove(bytes_.data(), At(from), end_ - from);
            start_ = from;
        }
        const std::size_t room = std::min(bytes_.size() - (end_ - start_), size_ - end_);
        end_ += ReadBytes(in_, bytes_.data() + (end_ - start_), room);
        return end_ >= to;
    }
    const std::uint8_t* At(std::size_t position) const { return bytes_.data() + (position - start_); }

private:
    // The dictionary's length behind and a block ahead fit many times over.
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;

    std::istream& in_;
    std::size_t size_;
    std::vector<std::uint8_t> bytes_;
    std::size_t start_ = 0, end_ = 0;  // the positions bytes_ holds
};

}  // namespace

bool LzssEncode(std::istream& in, std::uint64_t total, std::ostream& out)
{
    const auto size = static_cast<std::size_t>(total);
    InputWindow input(in, size);
    const auto finder = std::make_unique<MatchFinder>(size);
    TokenWriter tokens;

    // What is known for the positions from base on.
    std::vector<Match> matches(std::min(kBlock, size));
    std::size_t base = 0, found = 0;
    // The copy reaching furthest so far ends at reach; its source for the
    // position p is dictionary position (reachSource + p) & kMask.
    std::size_t reach = 0, reachSource = 0;
    // Bit j set: search at base + found + j.
    std::uint32_t scheduled = 0;
    while (base < size) {
        const std::size_t count = std::min(kBlock, size - base);
        // Searching looks a window back and up to a copy's length ahead.
        const std::size_t ahead = std::min(size, base + count + kLzssMaxMatch);
        if (!input.Hold(base - std::min<std::size_t>(base, kLzssDictionarySize), ahead)) return false;
        for (; found < count; ++found, scheduled >>= 1) {
            const std::size_t at = base + found;
            Match m;
            if (reach >= at + kLzssMinMatch && ((reachSource + at) & kMask) != 0) {
                m.length = static_cast<std::uint8_t>(reach - at);
                m.position = static_cast<std::uint16_t>((reachSource + at) & kMask);
            }
            const std::uint8_t carried = m.length;
            finder->Step(at, input.At(at), carried == 0 || (scheduled & 1) != 0, m);
            if (m.length > carried) {
                reach = at + m.length;
                reachSource = m.position + kLzssDictionarySize - (at & kMask);
                scheduled |= std::uint32_t{1} << m.length;
            }
            matches[found] = m;
        }

        // The bits the rest of the block costs from each position; pricing a
        // position looks at most kLzssMaxMatch positions ahead.
        std::uint32_t bits[kRing] = {};
        for (std::size_t i = count; i-- > 0;) {
            Match& m = matches[i];
            const std::size_t length = std::min<std::size_t>(m.length, count - i);
            std::uint32_t best = bits[(i + 1) % kRing] + kLiteralBits;
            m.chosen = 1;
            if (length >= kLzssMinMatch && bits[(i + length) % kRing] + kCopyBits <= best) {
                best = bits[(i + length) % kRing] + kCopyBits;
                m.chosen = static_cast<std::uint8_t>(length);
            }
            bits[i % kRing] = best;
        }

        const std::size_t stop = base + count == size ? count : count - kCarried;
        tokens.Reserve(stop * kLiteralBits);
        const std::uint8_t* block = input.At(base);
        std::size_t i = 0;
        while (i < stop) {
            const Match& m = matches[i];
            if (m.chosen == 1) {
                tokens.Put(0x100u | block[i], 1 + 8);
            } else {
                tokens.Put(std::uint32_t{m.position} << 4 | (m.chosen - kLzssMinMatch), 1 + 13 + 4);
            }
            i += m.chosen;
        }
        if (!tokens.Flush(out)) return false;
        // The positions not yet written keep what was found for them.
        std::copy(matches.begin() + static_cast<std::ptrdiff_t>(i), matches.begin() + static_cast<std::ptrdiff_t>(count),
                  matches.begin());
        found = count - i;
        base += i;
    }
    tokens.Reserve(1 + 13);
    tokens.Put(0, 1 + 13);  // end marker
    return tokens.Finish(out);
}

std::vector<std::uint8_t> LzssEncode(const std::uint8_t* data, std::size_t size)
{
    MemoryInputStream in(data, size);
    VectorOutputStream out;
    LzssEncode(in, size, out);
    return std::move(out.bytes());
}

}  // namespace quillmere
