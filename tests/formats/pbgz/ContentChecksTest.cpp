#include "formats/pbgz/ContentChecks.h"

#include "codec/ByteCursor.h"
#include "codec/InterleavedXor.h"
#include "formats/pbgz/KaguyaArchive_Base.h"
#include "formats/pbgz/PbgzWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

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

// A check's verdict on a file's bytes [from, to).
struct LookCase {
    const char* what;
    Bytes file;
    std::size_t from, to;
    ContentLook look;
};

TEST(ContentChecks, WaveSamplesTellSoundFromScrambledBytes)
{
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
    const LookCase cases[] = {
        {"a 16-bit mono tone", WaveBytes(4000), 0, 4000, ContentLook::Genuine},
        {"an 8-bit stereo tone", WaveBytes(4000, 2, 2, 8), 0, 4000, ContentLook::Genuine},
        {"a 16-bit stereo tone from an odd byte on", WaveBytes(4000, 3, 2, 16), 1001, 3000, ContentLook::Genuine},
        {"16-bit noise", NoisyWave(4000), 0, 4000, ContentLook::Garbled},
        {"8-bit stereo noise", NoisyWave(4000, 2, 8), 0, 4000, ContentLook::Garbled},
        {"scrambled bytes inside the range", halfScrambled, 1000, 3000, ContentLook::Garbled},
        {"... and only outside it", halfScrambled, 3000, 4000, ContentLook::Genuine},
        {"not RIFF", notRiff, 0, 4000, ContentLook::Unknown},
        {"32-bit samples", float32, 0, 4000, ContentLook::Unknown},
        {"not PCM", compressed, 0, 4000, ContentLook::Unknown},
        {"too few samples in the range", WaveBytes(4000), 1000, 1100, ContentLook::Unknown},
        {"a range before the data", WaveBytes(4000), 0, 40, ContentLook::Unknown},
        {"cut inside the header", cut, 0, 30, ContentLook::Unknown},
    };
    for (const LookCase& c : cases) EXPECT_EQ(WaveSamplesLook(c.file, c.from, c.to), c.look) << c.what;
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
    EXPECT_EQ(WaveSamplesLook(wave, 0, wave.size()), ContentLook::Genuine);
    // A chunk that claims more than the file holds ends the walk.
    wave[43] = 0x7F;
    EXPECT_EQ(WaveSamplesLook(wave, 0, wave.size()), ContentLook::Unknown);
}

// A chunk as stored: its id, the size it declares and the bytes that follow
// it (its pad byte included, when it has one).
Bytes Chunk(const char* id, std::uint32_t size, const Bytes& body)
{
    Bytes chunk(id, id + 4);
    AppendU32(chunk, size);
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

Bytes Riff(const std::vector<Bytes>& chunks)
{
    Bytes file = ToBytes("RIFF");
    std::size_t size = 4;
    for (const Bytes& chunk : chunks) size += chunk.size();
    AppendU32(file, static_cast<std::uint32_t>(size));
    const Bytes wave = ToBytes("WAVE");
    file.insert(file.end(), wave.begin(), wave.end());
    for (const Bytes& chunk : chunks) file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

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
    longFormat.push_back(0);
    struct Case {
        const char* what;
        Bytes file;
        ContentLook look;
        std::size_t from = 0, to = SIZE_MAX;
    };
    const Case cases[] = {
        {"an odd last chunk without its pad byte", Riff({format16, Chunk("LIST", 1999, odd)}), ContentLook::Unknown},
        {"an odd format chunk without its pad byte", Riff({Chunk("junk", 1999, padded), Chunk("fmt ", 17, longFormat)}),
         ContentLook::Unknown},
        {"the pad byte ends the file", Riff({format16, Chunk("LIST", 1999, padded)}), ContentLook::Unknown},
        {"a chunk header cut short", Riff({format16, Chunk("LIST", 1999, padded), ToBytes("da")}), ContentLook::Unknown},
        {"a chunk of 4 GiB", Riff({format16, Chunk("LIST", 0xFFFFFFFF, tone16), Chunk("data", 2000, tone16)}),
         ContentLook::Unknown},
        {"a format chunk cut inside its fields", Riff({Chunk("junk", 1999, padded), Chunk("fmt ", 16, Part(wave16, 20, 30))}),
         ContentLook::Unknown},
        {"a data chunk longer than the file", Riff({format16, Chunk("data", 0xFFFFFFF0, tone16)}), ContentLook::Genuine},
        {"a data chunk before any format chunk", Riff({Chunk("data", 2000, tone16), format16}), ContentLook::Unknown},
        {"an odd data chunk without its pad byte", Riff({format8, Chunk("data", 1999, Part(tone8, 0, 1999))}), ContentLook::Genuine},
        {"a range past the end", Riff({format16, Chunk("data", 2000, tone16)}), ContentLook::Unknown, SIZE_MAX - 1, SIZE_MAX},
        {"a range that ends before it starts", Riff({format16, Chunk("data", 2000, tone16)}), ContentLook::Unknown, 1000, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WaveSamplesLook(c.file, c.from, c.to), c.look) << c.what;
        if (c.from != 0) continue;
        // Opening an archive looks at the samples of its WAVE files: a file no
        // check can read leaves the table undecided (the Touhou Eiyashou table
        // is used), one that sounds like sound decides it.
        for (const PbgzKeys table : {PbgzKeys::Eiyashou, PbgzKeys::Alternative}) {
            MemoryFile archive(WritePbgz({{"bgm.wav", c.file}}, table));
            ASSERT_TRUE(archive.Detect()) << c.what;
            EXPECT_EQ(archive.current.keys().basis,
                      c.look == ContentLook::Genuine ? KeyReport::Basis::Verified : KeyReport::Basis::Undecided)
                << c.what;
            const auto all = ExtractAll(*archive.current.get());
            ASSERT_EQ(all.size(), 1u) << c.what;
            if (c.look == ContentLook::Genuine || table == PbgzKeys::Eiyashou) {
                EXPECT_EQ(all[0].extraction.bytes, c.file) << c.what;
            }
        }
    }
}

// The bytes as a PBGZ writer stores them under the row of a text type: what
// the wrong key table leaves, or makes of them, in the stretch where the tables differ.
Bytes ScrambledText(const Bytes& text, char type)
{
    for (const auto& row : KaguyaArchive_Base::kAlternativeTable)
        if (row.type == type) return InterleavedXorEncrypt(text, row.keys);
    return {};
}

TEST(ContentChecks, TextInTheGamesCodePageTellsFromScrambledBytes)
{
    const Bytes ascii = TextBytes(4000, 3), japanese = Cp932TextBytes(4000, 4);
    // Stray bytes among text: a few are a script's binary fields; more, and
    // it is no text, yet still too few for scrambled bytes.
    Bytes fields = ascii, stray = ascii;
    for (std::size_t i = 0; i < fields.size(); i += 25) fields[i] = 0x01;
    for (std::size_t i = 0; i < stray.size(); i += 15) stray[i] = 0x01;
    // Exactly the most stray bytes text may hold, and a character the range
    // cuts after its lead byte, which is none.
    Bytes cutCharacter = ascii;
    for (std::size_t i = 0; i < cutCharacter.size(); i += 20) cutCharacter[i] = 0x01;
    cutCharacter.back() = 0x82;
    cutCharacter.push_back(0xA0);
    Bytes tabbed = ascii;
    for (std::size_t i = 0; i < tabbed.size(); i += 9) tabbed[i] = '\t';
    const LookCase cases[] = {
        {"ASCII text with CR LF", ascii, 0, 4000, ContentLook::Genuine},
        {"Shift-JIS text", japanese, 0, 4000, ContentLook::Genuine},
        {"Shift-JIS text from the middle of a character", japanese, 1, 3001, ContentLook::Genuine},
        {"text with tabs", tabbed, 0, 4000, ContentLook::Genuine},
        {"noise", NoiseBytes(4000, 5), 0, 4000, ContentLook::Garbled},
        {"ASCII text scrambled by the .msg row", ScrambledText(ascii, 'M'), 0, 4000, ContentLook::Garbled},
        {"Shift-JIS text scrambled by the .msg row", ScrambledText(japanese, 'M'), 0, 4000, ContentLook::Garbled},
        {"Shift-JIS text scrambled by the .txt row", ScrambledText(japanese, 'T'), 0, 4000, ContentLook::Garbled},
        {"binary: zeros", Bytes(4000, 0), 0, 4000, ContentLook::Garbled},
        {"binary: pixels", PixelBytes(4000, 6), 0, 4000, ContentLook::Garbled},
        {"one control byte in 25", fields, 0, 4000, ContentLook::Genuine},
        {"one control byte in 15", stray, 0, 4000, ContentLook::Unknown},
        {"one control byte in 20 and a character cut by the range", cutCharacter, 0, 4000, ContentLook::Genuine},
        {"scrambled bytes only outside the range", Concat({NoiseBytes(1000, 7), ascii}), 1000, 5000, ContentLook::Genuine},
        {"text only outside the range", Concat({ascii, NoiseBytes(1000, 7)}), 4000, 5000, ContentLook::Garbled},
        {"too few bytes in the range", ascii, 100, 355, ContentLook::Unknown},
        {"too few bytes left in the file", ascii, 3800, 5000, ContentLook::Unknown},
        {"a range past the end", ascii, SIZE_MAX - 1, SIZE_MAX, ContentLook::Unknown},
        {"a range that ends before it starts", ascii, 3000, 100, ContentLook::Unknown},
    };
    for (const LookCase& c : cases) EXPECT_EQ(TextLook(c.file, c.from, c.to), c.look) << c.what;
}

}  // namespace
}  // namespace quillmere
