#include "formats/pbgz/ContentChecks.h"

#include "codec/ByteCursor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quillmere {

bool StartsLikeJpeg(const std::vector<std::uint8_t>& file)
{
    return file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF;
}

ContentLook JpegLook(const std::vector<std::uint8_t>& file, std::size_t, std::size_t)
{
    return StartsLikeJpeg(file) ? ContentLook::Genuine : ContentLook::Garbled;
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

ContentLook WaveSamplesLook(const std::vector<std::uint8_t>& file, std::size_t from, std::size_t to)
{
    PcmLayout pcm;
    if (!ReadPcmLayout(file, pcm)) return ContentLook::Unknown;
    const std::size_t frame = std::size_t{pcm.channels} * pcm.bytesPerSample;
    // Whole frames inside both the data chunk and the range.
    const std::size_t end = std::min(to, pcm.dataEnd);
    const std::size_t skipped = from > pcm.dataStart ? from - pcm.dataStart : 0;
    const std::size_t first = pcm.dataStart + (skipped / frame + (skipped % frame != 0)) * frame;
    if (end <= first) return ContentLook::Unknown;  // also a range that ends before the data or starts past it
    const std::size_t frames = (end - first) / frame;
    constexpr std::size_t kFewestPairs = 64;
    if (frames < kFewestPairs + 1) return ContentLook::Unknown;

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
    if (score < 0.5) return ContentLook::Genuine;
    if (score > 0.75) return ContentLook::Garbled;
    return ContentLook::Unknown;
}

namespace {

// Code page 932: a lead byte, then a trail byte, make one double-byte character.
bool IsLeadByte(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrailByte(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
// ASCII printable, tab, line ends and half-width katakana stand alone.
bool IsTextByte(std::uint8_t b)
{
    return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r' || (b >= 0xA1 && b <= 0xDF);
}

}  // namespace

ContentLook TextLook(const std::vector<std::uint8_t>& file, std::size_t from, std::size_t to)
{
    to = std::min(to, file.size());
    // Fewer bytes than this could pass for text by chance when scrambled.
    constexpr std::size_t kFewestBytes = 256;
    if (from >= to || to - from < kFewestBytes) return ContentLook::Unknown;
    // Bytes that text in the code page never holds: control bytes, stray
    // bytes and lead bytes without their trail byte. In random bytes (and in
    // text or zeros XORed with a running key) they are about one in six,
    // control bytes alone one in nine; in text none, in a script that holds
    // text (a .msg) a few where its binary fields lie.
    std::size_t stray = 0;
    for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t b = file[i];
        if (IsTextByte(b)) continue;
        if (IsLeadByte(b) && i + 1 < to && IsTrailByte(file[i + 1])) {
            ++i;
            continue;
        }
        // A character cut by the end of the range is no fault of the text.
        if (IsLeadByte(b) && i + 1 == to) break;
        ++stray;
    }
    const std::size_t n = to - from;
    // At most 5%, a quarter of the rate of random bytes: over the 256 bytes
    // read at least, that is over five standard deviations below it.
    if (stray * 20 <= n) return ContentLook::Genuine;
    if (stray * 100 >= n * 8) return ContentLook::Garbled;  // 8% or more
    return ContentLook::Unknown;
}

}  // namespace quillmere
