#include "codec/PeekBuffer.h"

#include <algorithm>

namespace quillmere {

// Shows a foreign buffer's bytes through a block of its own. A refill takes
// only what the buffer holds already (or a single byte from one that holds
// none), so everything taken can be handed back with sungetc.
class InputPieces::BlockReader : public PeekBuffer {
public:
    explicit BlockReader(std::streambuf& source) : source_(source) { setg(block_, block_, block_); }

    // The bytes taken from the source and not consumed go back to it.
    void ReturnUnused()
    {
        for (std::ptrdiff_t n = egptr() - gptr(); n > 0; --n)
            if (traits_type::eq_int_type(source_.sungetc(), traits_type::eof())) break;
        setg(block_, block_, block_);
    }

protected:
    int_type underflow() override
    {
        if (traits_type::eq_int_type(source_.sgetc(), traits_type::eof())) return traits_type::eof();
        const std::streamsize held = source_.in_avail();
        const std::streamsize want = std::clamp<std::streamsize>(held, 1, sizeof block_);
        const std::streamsize got = source_.sgetn(block_, want);
        setg(block_, block_, block_ + std::max<std::streamsize>(got, 0));
        return got > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }

private:
    std::streambuf& source_;
    char block_[1 << 12];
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
