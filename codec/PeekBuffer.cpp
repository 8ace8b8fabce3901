#include "codec/PeekBuffer.h"

#include <algorithm>

namespace quillmere {

// Shows a foreign buffer's bytes through a block of its own. A refill takes
// only what the buffer holds already, so everything taken can be handed back
// with sungetc. From a buffer that holds none, the next byte is shown
// without taking it, and taken only once it has been consumed.
class InputPieces::BlockReader : public PeekBuffer {
public:
    explicit BlockReader(std::streambuf& source) : source_(source) { setg(block_, block_, block_); }

    // The source stands just after the bytes consumed.
    void ReturnUnused()
    {
        if (taken_) {
            for (std::ptrdiff_t n = egptr() - gptr(); n > 0; --n)
                if (traits_type::eq_int_type(source_.sungetc(), traits_type::eof())) break;
        } else {
            TakeShownByte();
        }
        setg(block_, block_, block_);
        taken_ = true;
    }

protected:
    int_type underflow() override
    {
        TakeShownByte();
        const int_type next = source_.sgetc();
        if (traits_type::eq_int_type(next, traits_type::eof())) return traits_type::eof();
        const std::streamsize held = source_.in_avail();
        if (held <= 0) {
            block_[0] = traits_type::to_char_type(next);
            setg(block_, block_, block_ + 1);
            taken_ = false;
            return next;
        }
        const std::streamsize got = source_.sgetn(block_, std::min<std::streamsize>(held, sizeof block_));
        setg(block_, block_, block_ + std::max<std::streamsize>(got, 0));
        return got > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }

private:
    void TakeShownByte()
    {
        if (!taken_ && gptr() == egptr() && egptr() != eback()) source_.sbumpc();
        taken_ = true;
    }

    std::streambuf& source_;
    char block_[1 << 12];
    bool taken_ = true;  // the bytes shown were taken from the source
};

InputPieces::InputPieces(std::istream& in) : in_(in), buffer_(nullptr)
{
    std::streambuf* const buffer = in.good() ? in.rdbuf() : nullptr;
    if (!buffer) {
        EndOfData();
        return;
    }
    buffer_ = dynamic_cast<PeekBuffer*>(buffer);
    if (!buffer_) {
        foreign_ = std::make_unique<BlockReader>(*buffer);
        buffer_ = foreign_.get();
    }
}

InputPieces::~InputPieces()
{
    if (!foreign_) return;
    try {
        foreign_->ReturnUnused();
    } catch (...) {
        // A buffer that throws while taking bytes back keeps them.
    }
}

Piece InputPieces::Peek()
{
    if (!buffer_) return {};
    Piece piece;
    try {
        piece = buffer_->Peek();
    } catch (...) {
        buffer_ = nullptr;
        in_.setstate(std::ios::badbit);  // rethrows when the caller asked for exceptions
        return {};
    }
    if (piece.size == 0) EndOfData();
    return piece;
}

void InputPieces::EndOfData()
{
    buffer_ = nullptr;
    in_.setstate(std::ios::eofbit | std::ios::failbit);
}

}  // namespace quillmere
