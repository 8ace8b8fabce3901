#pragma once

// Checks on decrypted file contents that tell a right key table from a wrong
// one where the tables scramble different stretches of a file. They know file
// types, not archives.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmere {

// What a check makes of a file's bytes in the stretch where key tables
// disagree: Genuine, they look like what the file type holds; Garbled, they
// look nothing like it, as scrambled bytes do; Unknown, the check cannot tell.
// A check given only the file's head, at least its first `to` bytes, answers
// as it would on the whole file.
enum class ContentLook { Genuine, Garbled, Unknown };

// A JPEG file starts with its start-of-image marker FF D8 and the 0xFF of the
// marker after it.
bool StartsLikeJpeg(const std::vector<std::uint8_t>& file);
// The same as a look: the marker or not, wherever the tables disagree.
ContentLook JpegLook(const std::vector<std::uint8_t>& file, std::size_t from, std::size_t to);

// How the PCM samples of a RIFF/WAVE file look within the bytes [from, to):
// neighbouring samples of one channel close together (Genuine: recorded or
// synthesised sound is smooth), or as far apart as random bytes make them
// (Garbled: scrambled bytes). Unknown when the file is not 8- or 16-bit PCM
// WAVE, when too few samples lie in the range, or when the samples are in
// between (a noisy sound).
ContentLook WaveSamplesLook(const std::vector<std::uint8_t>& file, std::size_t from, std::size_t to);

// How the bytes [from, to) look as text in code page 932, the games' own:
// Genuine when nearly every byte is a printable character, a tab or a line
// end, or belongs to a valid double-byte character; Garbled when control
// bytes and invalid sequences are as frequent as in random bytes (or in
// binary data); Unknown in between, or with too few bytes to tell.
ContentLook TextLook(const std::vector<std::uint8_t>& file, std::size_t from, std::size_t to);

}  // namespace quillmere
