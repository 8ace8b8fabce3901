/*
 * Checks what a file's bytes alone tell about it: whether it starts like a JPEG, and whether a
 * range of a WAVE file's samples looks like sound, like noise, or cannot be judged. The inputs are
 * built in memory, either from a generated tone that is then patched, spliced or cut, or chunk by
 * chunk so that declared sizes can disagree with the stored bytes. The last test also packs its
 * files into PBGZ archives under both key tables, where the same look at the samples has to decide
 * which table is reported.
 */
#include "formats/ContentChecks.h"

#include "codec/ByteCursor.h"
#include "formats/PbgzWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillmere {
namespace {

using namespace testing;

TEST(ContentChecks, AJpegStartsWithItsStartOfImageMarker)
{
    EXPECT_TRUE(StartsLikeJpeg({0xFF, 0xD8, 0xFF, 0xE0}));
    // Three bytes are enough and all three are needed: the 0xFF that opens the next marker is what
    // the two-byte case and the 0x00 case lack.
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
    // The first 44 bytes stay: 12 of RIFF header, 24 of format chunk and 8 of data chunk header. A
    // size below 44 would put both iterators past the end.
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
    // The noise covers bytes 1000 to 2999, so the same file reads as noise in the range 1000 to
    // 3000 and as sound from 3000 on.
    std::copy(noise.begin(), noise.end(), halfScrambled.begin() + 1000);
    const Bytes whole = WaveBytes(4000);
    const Bytes cut(whole.begin(), whole.begin() + 30);
    // A 16-bit stereo frame takes 4 bytes, and byte 1001 is 957 bytes into the data, one past a
    // frame start, so the samples must be realigned before they read as sound. The range 1000 to
    // 1100 holds only 50 samples, and 0 to 40 ends before the data at 44.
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
    // The list goes in at 36, between the format chunk and the data chunk's header. The RIFF size
    // at offset 4 is left 12 bytes short of the new length, and the tone must be found all the
    // same.
    wave.insert(wave.end(), list.begin(), list.end());
    wave.insert(wave.end(), plain.begin() + 36, plain.end());
    EXPECT_EQ(WaveSamplesLook(wave, 0, wave.size()), SampleLook::Sound);
    // A chunk that claims more than the file holds ends the walk.
    wave[43] = 0x7F;
    // Byte 43 is the top byte of the LIST chunk's size, which becomes 0x7F000003, so the data
    // chunk behind it is no longer reached.
    EXPECT_EQ(WaveSamplesLook(wave, 0, wave.size()), SampleLook::Unknown);
}

// A chunk as stored: its id, the size it declares and the bytes that follow
// it (its pad byte included, when it has one).
Bytes Chunk(const char* id, std::uint32_t size, const Bytes& body)
{
    Bytes chunk(id, id + 4);
    // The size is written as given and never compared with the body, which lets a case declare
    // more than it stores or leave out the pad byte.
    AppendU32(chunk, size);
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

Bytes Riff(const std::vector<Bytes>& chunks)
{
    Bytes file = ToBytes("RIFF");
    // Starts at 4 for the "WAVE" that follows the size field; chunks are then counted as stored,
    // whatever size they declare.
    std::size_t size = 4;
    for (const Bytes& chunk : chunks) size += chunk.size();
    AppendU32(file, static_cast<std::uint32_t>(size));
    const Bytes wave = ToBytes("WAVE");
    file.insert(file.end(), wave.begin(), wave.end());
    for (const Bytes& chunk : chunks) file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

// The end is computed from the first byte because to may equal the size, where bytes[to] would
// index past the last element. from must be below the size.
Bytes Part(const Bytes& bytes, std::size_t from, std::size_t to) { return Bytes(&bytes[from], &bytes[0] + to); }

TEST(ContentChecks, CutAndOddChunkLayoutsAreWalkedWithinTheFile)
{
    // The format chunk's 16 bytes and a tone's samples, 16-bit mono and 8-bit mono.
    const Bytes wave16 = WaveBytes(2044), wave8 = WaveBytes(2044, 1, 1, 8);
    const Bytes format16 = Chunk("fmt ", 16, Part(wave16, 20, 36)), format8 = Chunk("fmt ", 16, Part(wave8, 20, 36));
    const Bytes tone16 = Part(wave16, 44, 2044), tone8 = Part(wave8, 44, 2044);
    const Bytes odd = Part(tone16, 0, 1999), padded = [&] {
        Bytes p = odd;
        p.push_back(0);
        return p;
    }();
    Bytes longFormat = Part(wave16, 20, 36);
    // With this byte the format chunk is 17 long. Stored last and without a pad byte, its padded
    // end lies one byte past the end of the file.
    longFormat.push_back(0);
    struct Case {
        const char* what;
        Bytes file;
        SampleLook look;
        std::size_t from = 0, to = SIZE_MAX;
    };
    // Rounding the LIST size 0xFFFFFFFF up to even gives 0 in 32 bits, which would resume the walk
    // inside the tone; the valid data chunk behind it must stay out of reach. An oversized data
    // chunk is different: it is judged on the samples the file does hold.
    const Case cases[] = {
        {"an odd last chunk without its pad byte", Riff({format16, Chunk("LIST", 1999, odd)}), SampleLook::Unknown},
        {"an odd format chunk without its pad byte", Riff({Chunk("junk", 1999, padded), Chunk("fmt ", 17, longFormat)}),
         SampleLook::Unknown},
        {"the pad byte ends the file", Riff({format16, Chunk("LIST", 1999, padded)}), SampleLook::Unknown},
        {"a chunk header cut short", Riff({format16, Chunk("LIST", 1999, padded), ToBytes("da")}), SampleLook::Unknown},
        {"a chunk of 4 GiB", Riff({format16, Chunk("LIST", 0xFFFFFFFF, tone16), Chunk("data", 2000, tone16)}),
         SampleLook::Unknown},
        {"a format chunk cut inside its fields", Riff({Chunk("junk", 1999, padded), Chunk("fmt ", 16, Part(wave16, 20, 30))}),
         SampleLook::Unknown},
        {"a data chunk longer than the file", Riff({format16, Chunk("data", 0xFFFFFFF0, tone16)}), SampleLook::Sound},
        {"an odd data chunk without its pad byte", Riff({format8, Chunk("data", 1999, Part(tone8, 0, 1999))}), SampleLook::Sound},
        {"a range past the end", Riff({format16, Chunk("data", 2000, tone16)}), SampleLook::Unknown, SIZE_MAX - 1, SIZE_MAX},
        {"a range that ends before it starts", Riff({format16, Chunk("data", 2000, tone16)}), SampleLook::Unknown, 1000, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WaveSamplesLook(c.file, c.from, c.to), c.look) << c.what;
        // Opening an archive takes no range, so the verdict of a case that sets its own start
        // cannot be expected of it.
        if (c.from != 0) continue;
        // Opening an archive looks at the samples of its WAVE files: a file no
        // check can read leaves the table undecided (the Touhou Eiyashou table
        // is used), one that sounds like sound decides it.
        for (const PbgzKeys table : {PbgzKeys::Eiyashou, PbgzKeys::Alternative}) {
            MemoryFile archive(WritePbgz({{"bgm.wav", c.file}}, table));
            ASSERT_TRUE(archive.Detect()) << c.what;
            EXPECT_EQ(archive.current.keys().basis,
                      c.look == SampleLook::Sound ? KeyReport::Basis::Verified : KeyReport::Basis::Undecided)
                << c.what;
            const auto all = ExtractAll(*archive.current.get());
            ASSERT_EQ(all.size(), 1u) << c.what;
            // An undecided archive is read with the Eiyashou table, so one written with the
            // alternative table gives its bytes back only if sound settled the choice. That one
            // combination is not compared.
            if (c.look == SampleLook::Sound || table == PbgzKeys::Eiyashou) {
                EXPECT_EQ(all[0].extraction.bytes, c.file) << c.what;
            }
        }
    }
}

}  // namespace
}  // namespace quillmere
