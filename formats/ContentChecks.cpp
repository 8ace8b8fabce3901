#include "formats/ContentChecks.h"

#include "codec/ByteCursor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quillmere {

bool StartsLikeJpeg(const std::vector<std::uint8_t>& file)
{
    return file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF;
}

namespace {

struct PcmLayout {
    std::size_t dataStart = 0, dataEnd = 0;
    unsigned channels = 0, bytesPerSample = 0;
};

// Walks the RIFF chunks up to the "data" chunk; the "fmt " chunk before it
// must describe 8- or 16-bit PCM (plain, or the extensible form).
bool ReadPcmLayout(const std::vector<std::uint8_t>& file, PcmLayout& layout)
{
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    constexpr std::uint16_t kPcm = 1, kExtensible = 0xFFFE;
    bool haveFormat = false;
    std::size_t at = 12;
    while (file.size() - at >= 8) {
        const std::uint8_t* chunk = file.data() + at;
        const std::size_t size = LoadU32(chunk + 4);
        const std::size_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && file.size() - body >= 16) {
            const std::uint16_t tag = LoadU16(chunk + 8);
            layout.channels = LoadU16(chunk + 10);
            const unsigned bits = LoadU16(chunk + 22);
            if ((tag != kPcm && tag != kExtensible) || layout.channels == 0 || (bits != 8 && bits != 16)) return false;
            layout.bytesPerSample = bits / 8;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            layout.dataStart = body;
            layout.dataEnd = body + std::min(size, file.size() - body);
            return haveFormat;
        }
        if (size > file.size() - body) return false;
        at = body + size + (size & 1);
    }
    return false;
}

int Sample(const std::uint8_t* p, unsigned bytesPerSample)
{
    // 16-bit samples are signed; 8-bit ones unsigned around 128.
    return bytesPerSample == 2 ? static_cast<std::int16_t>(LoadU16(p)) : static_cast<int>(*p);
}

}  // namespace

SampleLook WaveSamplesLook(const std::vector<std::uint8_t>& file, std::size_t from, std::size_t to)
{
    PcmLayout pcm;
    if (!ReadPcmLayout(file, pcm)) return SampleLook::Unknown;
    const std::size_t frame = std::size_t{pcm.channels} * pcm.bytesPerSample;
    // Whole frames inside both the data chunk and the range.
    const std::size_t start = std::max(from, pcm.dataStart);
    const std::size_t first = pcm.dataStart + (start - pcm.dataStart + frame - 1) / frame * frame;
    const std::size_t end = std::min(to, pcm.dataEnd);
    if (end <= first) return SampleLook::Unknown;
    const std::size_t frames = (end - first) / frame;
    constexpr std::size_t kFewestPairs = 64;
    if (frames < kFewestPairs + 1) return SampleLook::Unknown;

    double total = 0;
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + 1 < frames; ++i) {
        for (unsigned c = 0; c < pcm.channels; ++c) {
            const std::uint8_t* p = file.data() + first + i * frame + c * pcm.bytesPerSample;
            total += std::abs(Sample(p + frame, pcm.bytesPerSample) - Sample(p, pcm.bytesPerSample));
            ++pairs;
        }
    }
    // Two independent uniform samples over a range of n values lie n/3 apart on average.
    const double random = (pcm.bytesPerSample == 2 ? 65536.0 : 256.0) / 3;
    const double score = total / static_cast<double>(pairs) / random;
    if (score < 0.5) return SampleLook::Sound;
    if (score > 0.75) return SampleLook::Noise;
    return SampleLook::Unknown;
}

}  // namespace quillmere
