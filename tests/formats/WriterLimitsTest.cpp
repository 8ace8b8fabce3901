// The limits each format's writer checks before anything is written, and
// the planned sizes it holds files to as it reads them.

#include "codec/MemoryStream.h"
#include "archive/Formats.h"
#include "tests/support/FailingOutput.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quillmere {
namespace {

std::vector<PlannedEntry> Entries(std::size_t count, const std::string& name = "A.TXT", std::uint64_t size = 1)
{
    std::vector<PlannedEntry> entries;
    for (std::size_t i = 0; i < count; ++i) entries.push_back({i == 0 ? name : "F" + std::to_string(i) + ".TXT", size});
    return entries;
}

std::string Check(const char* format, const std::vector<PlannedEntry>& entries)
{
    return FindFormat(format)->makeWriter(0)->CheckLimits(entries);
}

TEST(WriterLimits, EachFormatSaysWhatItCannotHoldNamingTheFile)
{
    struct Case {
        const char* format;
        std::vector<PlannedEntry> entries;
        const char* says;  // empty: it fits
    };
    const std::uint64_t kOver4GiB = std::uint64_t{1} << 32;
    const Case cases[] = {
        {"PBG4", {}, "zero files: an archive needs at least one"},
        {"PBG4", Entries(1, "big.bin", kOver4GiB), "big.bin: 4294967296 bytes; this format holds files of at most 4294967295 bytes"},
        {"PBG4", Entries(1, "big.bin", kOver4GiB - 1), ""},
        {"PBGZ", Entries(1, "big.bin", kOver4GiB - 4), "big.bin: 4294967292 bytes"},  // its entries carry four more bytes
        {"THA1", Entries(1, std::string(255, 'n')), ""},
        {"THA1", Entries(1, std::string(256, 'n')), "a name of 256 bytes; this format holds at most 255"},
        {"PBG3", Entries(1, std::string("a\0b", 3)), "a name cannot hold a zero byte"},
        {"PBG4", Entries(1, ""), "a file without a name"},  // an entry no extraction could write
        {"MT19937", Entries(65535), ""},
        {"MT19937", Entries(65536), "65536 files: this format holds at most 65535"},
        {"FIXED108", Entries(65536), "65536 files: this format holds at most 65535"},
        {"FIXED108", Entries(1, std::string(100, 'n')), ""},
        {"RECORD32X", Entries(2046), ""},
        {"RECORD32X", Entries(2047), "2047 files: this format holds at most 2046"},
        {"RECORD32X", Entries(1, "A.TXT", 65536), "A.TXT: 65536 bytes; this format holds files of at most 65535 bytes"},
        {"RECORD32", Entries(1, "LONGNAME1.TXT"), "LONGNAME1.TXT: this format stores 8.3 names without folders"},
        {"RECORD32", Entries(1, "A.TEXT"), "this format stores 8.3 names"},
        {"RECORD32", Entries(1, "DIR\\A.TXT"), "this format stores 8.3 names"},
        {"RECORD32", Entries(1, "A+B.TXT"), "this format stores 8.3 names"},
        {"RECORD32", Entries(1, "A B.TXT"), "this format stores 8.3 names"},
        {"RECORD32", Entries(1, "A:B"), "this format stores 8.3 names"},
        {"RECORD32", Entries(1, "A?B.TXT"), "this format stores 8.3 names"},
        {"RECORD32", Entries(1, "readme.txt"), ""},
        {"MT19937", {{"A", kOver4GiB / 2}, {"B", kOver4GiB / 2}},
         "these files: they add up to 4294967296 bytes, and with the room kept"},
        // The files alone fit; their records do not.
        {"FIXED108", {{"A", kOver4GiB - 1}}, "these files: they add up to 4294967295 bytes, and with the room kept"},
        {"PBG4", {{"A", kOver4GiB / 2}, {"B", kOver4GiB / 2}}, ""},  // compressed, it may well fit
        {"PBG1A", Entries(1, std::string(1000, 'n')), ""},  // names are not stored
    };
    for (const Case& c : cases) {
        const std::string said = Check(c.format, c.entries);
        if (*c.says == '\0')
            EXPECT_EQ(said, "") << c.format;
        else
            EXPECT_NE(said.find(c.says), std::string::npos) << c.format << ": " << said;
    }
}

TEST(WriterLimits, AFileThatEndsBeforeItsPlannedSizeIsAnErrorNamingIt)
{
    // Text compresses and noise does not, which THA1 and the record-index
    // formats find out only after a first try: then they read the file again.
    for (const FormatRow& format : Formats()) {
        for (const Bytes& file : {testing::TextBytes(30000), testing::NoiseBytes(30000)}) {
            SCOPED_TRACE(format.name);
            const std::unique_ptr<ArchiveWriter> writer = format.makeWriter(0);
            std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
            writer->Begin(out, {{"A.TXT", file.size() + 1}});
            MemoryInputStream data(file);
            try {
                writer->Add(data);
                ADD_FAILURE() << "no error";
            } catch (const EntryReadError& error) {
                EXPECT_STREQ(error.what(), "A.TXT: ended before its planned size");
            }
        }
    }
}

// A full disk ends the entry being written: its file is not read on to the
// end for bytes the archive can no longer take.
TEST(WriterLimits, AnArchiveThatRefusesBytesEndsTheEntryBeingWritten)
{
    const Bytes file = testing::NoiseBytes(4 << 20, 9);
    for (const FormatRow& format : Formats()) {
        SCOPED_TRACE(format.name);
        const std::unique_ptr<ArchiveWriter> writer = format.makeWriter(0);
        if (!writer->CheckLimits({{"A.TXT", file.size()}}).empty()) continue;  // its entries are smaller
        testing::FailingOutput out(20000, testing::FailingOutput::Failure::Refuse);
        writer->Begin(out, {{"A.TXT", file.size()}});
        MemoryInputStream data(file);
        writer->Add(data);
        EXPECT_TRUE(out.bad());
        data.clear();
        EXPECT_LE(data.tellg(), std::streamoff{2} << 20);
    }
}

TEST(WriterLimits, EveryGameNamesAWritableFormatAndOneOfItsKeyTables)
{
    for (const GameFormat& game : GameFormats()) {
        const FormatRow* format = FindFormat(game.format);
        // The games of the formats we do not read yet are known, without keys.
        if (!format) {
            EXPECT_EQ(std::string(game.format), "TFPK") << game.game;
            EXPECT_EQ(game.keys, nullptr) << game.game;
            continue;
        }
        EXPECT_EQ(game.keys != nullptr, !format->keyTables.empty()) << game.game;
        if (game.keys) {
            EXPECT_GE(FindKeyTable(*format, game.keys), 0) << game.game;
        }
    }
    EXPECT_EQ(FindGame("TH08"), FindGame("th08"));
    EXPECT_EQ(FindGame("th99"), nullptr);
}

}  // namespace
}  // namespace quillmere
