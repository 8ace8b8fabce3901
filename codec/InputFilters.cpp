#include "codec/InputFilters.h"

#include "codec/StreamWrite.h"

namespace quillmere {

std::uint64_t BlockCopy(std::istream& chain, std::ostream& out)
{
    constexpr std::size_t kBlockSize = 4096;
    InputPieces input(chain);
    std::uint64_t copied = 0;
    // Straight from the chain's buffer; an output that stops taking bytes
    // (Cancel, a full disk) ends the copy, and nothing more is read.
    for (Piece piece; (piece = input.Peek()).size > 0; copied += piece.size) {
        piece.size = std::min(piece.size, kBlockSize);
        if (!WriteBytes(out, piece.data, piece.size)) break;
        input.Consume(piece.size);
    }
    return copied;
}

}  // namespace quillmere
