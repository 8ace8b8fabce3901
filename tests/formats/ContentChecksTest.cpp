#include "formats/ContentChecks.h"

#include "codec/ByteCursor.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testing;

TEST(ContentChecks, AJpegStartsWithItsStartOfImageMarker)
{
    EXPECT_TRUE(StartsLikeJpeg({0xFF, 0xD8, 0xFF, 0xE0}));
    EXPECT_TRUE(StartsLikeJpeg({0xFF, 0xD8, 0xFF}));
    EXPECT_FALSE(StartsLikeJpeg({0xFF, 0xD8}));
    EXPECT_FALSE(StartsLikeJpeg({0xFF, 0xD8, 0x00, 0xE0}));
    EXPECT_FALSE(StartsLikeJpeg({0x89, 'P', 'N', 'G'}));
    EXPECT_FALSE(StartsLikeJpeg({}));
}

// The header of WaveBytes followed by noise instead of a tone.
Bytes NoisyWave(std::size_t size, unsigned channels = 1, unsigned bits = 16)
{
    Bytes wave = WaveBytes(size, 1, channels, bits);
    const Bytes noise = NoiseBytes(size, 9);
    std::copy(noise.begin() + 44, noise.end(), wave.begin() + 44);
    return wave;
}

TEST(ContentChecks, WaveSamplesTellSoundFromScrambledBytes)
{
    struct Case {
        const char* what;
        Bytes file;
        std::size_t from, to;
        SampleLook look;
    };
    Bytes notRiff = WaveBytes(4000);
    notRiff[0] = 'X';
    Bytes float32 = WaveBytes(4000);
    float32[34] = 32;  // bits per sample
    Bytes compressed = WaveBytes(4000);
    compressed[20] = 2;  // ADPCM
    Bytes halfScrambled = WaveBytes(4000);
    const Bytes noise = NoiseBytes(2000, 3);
    std::copy(noise.begin(), noise.end(), halfScrambled.begin() + 1000);
    const Bytes whole = WaveBytes(4000);
    const Bytes cut(whole.begin(), whole.begin() + 30);
    const Case cases[] = {
        {"a 16-bit mono tone", WaveBytes(4000), 0, 4000, SampleLook::Sound},
        {"an 8-bit stereo tone", WaveBytes(4000, 2, 2, 8), 0, 4000, SampleLook::Sound},
        {"a 16-bit stereo tone from an odd byte on", WaveBytes(4000, 3, 2, 16), 1001, 3000, SampleLook::Sound},
        {"16-bit noise", NoisyWave(4000), 0, 4000, SampleLook::Noise},
        {"8-bit stereo noise", NoisyWave(4000, 2, 8), 0, 4000, SampleLook::Noise},
        {"scrambled bytes inside the range", halfScrambled, 1000, 3000, SampleLook::Noise},
        {"... and only outside it", halfScrambled, 3000, 4000, SampleLook::Sound},
        {"not RIFF", notRiff, 0, 4000, SampleLook::Unknown},
        {"32-bit samples", float32, 0, 4000, SampleLook::Unknown},
        {"not PCM", compressed, 0, 4000, SampleLook::Unknown},
        {"too few samples in the range", WaveBytes(4000), 1000, 1100, SampleLook::Unknown},
        {"a range before the data", WaveBytes(4000), 0, 40, SampleLook::Unknown},
        {"cut inside the header", cut, 0, 30, SampleLook::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(WaveSamplesLook(c.file, c.from, c.to), c.look) << c.what;
}

TEST(ContentChecks, ChunksBeforeTheDataAreWalked)
{
    // A LIST chunk of odd length (padded) between "fmt " and "data".
    const Bytes plain = WaveBytes(4000);
    const Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    Bytes wave(plain.begin(), plain.begin() + 36);
    wave.reserve(plain.size() + list.size());
    wave.insert(wave.end(), list.begin(), list.end());
    wave.insert(wave.end(), plain.begin() + 36, plain.end());
    EXPECT_EQ(WaveSamplesLook(wave, 0, wave.size()), SampleLook::Sound);
    // A chunk that claims more than the file holds ends the walk.
    wave[43] = 0x7F;
    EXPECT_EQ(WaveSamplesLook(wave, 0, wave.size()), SampleLook::Unknown);
}

}  // namespace
}  // namespace quillmere
