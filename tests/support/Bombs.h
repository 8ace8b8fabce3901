#pragma once

// Index bombs: small archives whose LZSS-compressed index expands to eight
// times its size, every record an empty entry. For the tests of memory and
// of the command line's behaviour when memory runs out.

#include "formats/ArchiveWriter.h"

#include <cstddef>

namespace quillmere::testing {

// An LZSS stream of about `size` bytes that decodes to one record over and
// over, eight times as long: the record as literals, then copies of 18 bytes
// taken one record back (a copy may read what it writes). `records` receives
// the number of whole records it decodes to, `decodedLength` its length.
std::vector<std::uint8_t> RepeatingStream(const std::vector<std::uint8_t>& record, std::size_t size, std::size_t& records,
                                          std::size_t& decodedLength);

// Archives of about `size` bytes whose index declares as many empty entries as it can hold.
std::vector<std::uint8_t> Pbg4Bomb(std::size_t size);
std::vector<std::uint8_t> PbgzBomb(std::size_t size);
std::vector<std::uint8_t> Tha1Bomb(std::size_t size);

}  // namespace quillmere::testing
