#pragma once

// Checks on decrypted file contents that tell a right key table from a wrong
// one where the tables scramble different stretches of a file. They know file
// types, not archives.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmere {

// A JPEG file starts with its start-of-image marker FF D8 and the 0xFF of the
// marker after it.
bool StartsLikeJpeg(const std::vector<std::uint8_t>& file);

enum class SampleLook { Sound, Noise, Unknown };

// How the PCM samples of a RIFF/WAVE file look within the bytes [from, to):
// neighbouring samples of one channel close together (Sound: recorded or
// synthesised sound is smooth), or as far apart as random bytes make them
// (Noise: scrambled bytes). Unknown when the file is not 8- or 16-bit PCM
// WAVE, when too few samples lie in the range, or when the samples are in
// between (a noisy sound).
SampleLook WaveSamplesLook(const std::vector<std::uint8_t>& file, std::size_t from, std::size_t to);

}  // namespace quillmere
