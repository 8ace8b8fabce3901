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
// must describe 8- or 16-bit PCM (plain, or the extensible form). Every step
// goes through the cursor, so no size a file declares reaches past its end.
bool ReadPcmLayout(const std::vector<std::uint8_t>& file, PcmLayout& layout)
{
    ByteCursor riff(file);
    std::uint8_t id[4];
    if (!riff.ReadBytes(id, 4) || std::memcmp(id, "RIFF", 4) != 0 || !riff.Skip(4) || !riff.ReadBytes(id, 4) ||
        std::memcmp(id, "WAVE", 4) != 0)
        return false;
    constexpr std::uint16_t kPcm = 1, kExtensible = 0xFFFE;
    bool haveFormat = false;
    std::uint32_t size = 0;
    while (riff.ReadBytes(id, 4) && riff.ReadU32(size)) {
        if (std::memcmp(id, "data", 4) == 0) {
            // Data cut short by the end of the file still holds samples.
            layout.dataStart = riff.position();
            layout.dataEnd = layout.dataStart + std::min<std::size_t>(size, riff.remaining());
            return haveFormat;
        }
        if (std::memcmp(id, "fmt ", 4) == 0 && size >= 16) {
            ByteCursor format(riff.here(), std::min<std::size_t>(size, riff.remaining()));
            std::uint16_t tag = 0, channels = 0, bits = 0;
            if (!format.ReadU16(tag) || !format.ReadU16(channels) || !format.Skip(10) || !format.ReadU16(bits)) return false;
            if ((tag != kPcm && tag != kExtensible) || channels == 0 || (bits != 8 && bits != 16)) return false;
            layout.channels = channels;
            layout.bytesPerSample = bits / 8u;
            haveFormat = true;
        }
        // A chunk of odd size is followed by a pad byte, which the end of the file may lack.
        if (!riff.Skip(size) || !riff.Skip(size & 1)) return false;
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
    const std::size_t end = std::min(to, pcm.dataEnd);
    const std::size_t skipped = from > pcm.dataStart ? from - pcm.dataStart : 0;
    if (end <= pcm.dataStart || skipped >= end - pcm.dataStart) return SampleLook::Unknown;
    const std::size_t first = pcm.dataStart + (skipped / frame + (skipped % frame != 0)) * frame;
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
