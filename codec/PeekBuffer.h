#pragma once

// Input stream buffers whose bytes the decoders read in place, and the view
// of any input stream the decoders and copies work through.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>

namespace quillmere {

// A stretch of bytes held by an input buffer, from its current position on.
struct Piece {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// An input stream buffer that shows the bytes it holds: a reader looks at
// them in place with Peek and moves past those it used with Consume, instead
// of paying a call per byte. A piece stays valid until the next Peek,
// Consume or GiveBack or any other use of the buffer; writing to an output
// meanwhile is fine. Every input buffer of ours is one; each keeps an area of
// bytes whenever it is not at the end of its data.
class PeekBuffer : public std::streambuf {
public:
    // The bytes held from the current position on, refilled first when none
    // are; empty at the end of the data. Throws what a refill throws.
    Piece Peek()
    {
        if (gptr() == egptr()) underflow();  // at the end of the data the area stays empty
        return {reinterpret_cast<const std::uint8_t*>(gptr()), static_cast<std::size_t>(egptr() - gptr())};
    }
    // Moves the position past n bytes of the last Peek (n at most its size).
    void Consume(std::size_t n) { setg(eback(), gptr() + n, egptr()); }
    // Moves the position back by n bytes of those held; false, and nothing
    // moves, when fewer than n bytes held lie before it.
    bool GiveBack(std::size_t n)
    {
        if (static_cast<std::size_t>(gptr() - eback()) < n) return false;
        setg(eback(), gptr() - n, egptr());
        return true;
    }
};

// The bytes of an input stream in the pieces its buffer holds. One of ours is
// read in place. Any other buffer is read through a block of our own with
// sgetn, never more at once than it holds already, so that on destruction
// the bytes taken but not consumed go back to it (sungetc) and the stream
// stands just after the last byte consumed.
// End of data, or a stream that had already failed, leaves the stream in the
// eof|fail state that a read would have left; an exception from the buffer
// puts it into its bad state (rethrown when the caller asked for exceptions)
// and also ends the data.
class InputPieces {
public:
    explicit InputPieces(std::istream& in);
    ~InputPieces();
    InputPieces(const InputPieces&) = delete;
    InputPieces& operator=(const InputPieces&) = delete;

    // The bytes in hand; empty once the data has ended.
    Piece Peek();
    void Consume(std::size_t n)
    {
        if (buffer_) buffer_->Consume(n);
    }
    // See PeekBuffer::GiveBack; false once the data has ended.
    bool GiveBack(std::size_t n) { return buffer_ && buffer_->GiveBack(n); }

private:
    class BlockReader;
    void EndOfData();

    std::istream& in_;
    std::unique_ptr<BlockReader> foreign_;  // for a buffer that is not one of ours
    PeekBuffer* buffer_;                     // null once the data has ended
};

}  // namespace quillmere
