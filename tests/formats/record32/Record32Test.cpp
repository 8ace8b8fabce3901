/*
 * Checks the reader of archives whose table is a run of 32-byte records ended by a zero record,
 * and the rule for the names in those records. Tests either write a sound archive with
 * WriteRecord32 or lay one out by hand with Table, open it from memory and compare what extraction
 * or enumeration gives. The file does not say which of two XOR keys masks its data, so opening
 * tries them on the run-length entries; several tests therefore check how the key is reported as
 * well as the bytes. Offsets written by hand count from the start of the file.
 */
#include "formats/record32/MimaArchive_Base.h"

#include "archive/PBGArchive.h"
#include "codec/RunLength.h"
#include "tests/formats/AllocationProbe.h"
#include "tests/formats/Rejections.h"
#include "formats/record32/Record32Writer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace quillmere {
namespace {

using namespace testing;

// The same value as the key reported as th02's. The reader falls back on it when no entry proves a
// key, so data masked with it here decodes even in archives whose run-length entries are
// deliberately broken.
constexpr std::uint8_t kDataKey = 0x12;

// The rule is a base of one to eight characters and, after at most one dot, an extension of one to
// three. The cases bound the characters at 0x20 and 0x7F: a space and 0x7F pass, 0x1F and 0x80
// fail.
TEST(ShortName, AcceptsOnlyEightThreeNames)
{
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"A", true},           {"readme", true},         {"ABCDEFGH.TXT", true}, {"A.B", true},
        {"MY FILE.~1", true},  {"a-b_c!{}.#$%", true},   {"\x7F", true},
        {"ABCDEFGHI.TXT", false}, {"ABCDEFGHI", false},  {"A.TEXT", false},      {"A.", false},
        {".TXT", false},       {"", false},              {"A.B.C", false},       {"A+B.TXT", false},
        {"A,B", false},        {"A;B", false},           {"A=B", false},         {"A[B]", false},
        {"\x93\x8c.TXT", false}, {"A.\x80", false},      {"A\x1F", false},       {"A\tB", false},
    };
    for (const auto& c : cases) {
        // The field starts zeroed, so a shorter name gets its terminator from the bytes memcpy
        // leaves alone. The 13 characters of ABCDEFGHI.TXT fill the field completely and leave
        // none; the cap on the copied length keeps a longer case from overrunning the array.
        char field[kShortNameField] = {};
        std::memcpy(field, c.name, std::min<std::size_t>(std::strlen(c.name), kShortNameField));
        EXPECT_EQ(IsShortName(field), c.accepted) << '"' << c.name << '"';
    }
}

TEST(ShortName, NeverReadsPastTheThirteenthByte)
{
    // A full field without a terminator: "ABCDEFGH.TXTX" is 13 bytes; the rule stops at the fourth extension character.
    const char unterminated[kShortNameField] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '.', 'T', 'X', 'T', 'X'};
    EXPECT_FALSE(IsShortName(unterminated));
    // Twelve characters with the terminator in the thirteenth byte is the longest name the rule
    // accepts.
    const char thirteen[kShortNameField] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '.', 'T', 'X', 'T', '\0'};
    EXPECT_TRUE(IsShortName(thirteen));
}

// Round trips of awkward files, progress texts and the known-answer archive are in AllFormatsTest.cpp.
TEST(Record32, RoundTripsStoredAndRunLengthEntries)
{
    // A run is coded as the byte twice and a count of further repeats. The count is one byte, so
    // one code covers at most 2 + 255 = 257 bytes: 258 'c' is the first length that does not fit,
    // and two 'a' give the smallest run, with count 0.
    const std::vector<StoredFile> files = {
        {"EMPTY.TXT", {}},
        {"ONE.BIN", {0x42}},
        {"NOISE.BIN", NoiseBytes(3000)},                           // stored: equal sizes
        {"ZEROS.DAT", Bytes(70000, 0)},                            // runs far longer than one count
        {"runs", Concat({Bytes(300, 'a'), {'b'}, Bytes(2, 'a'), Bytes(258, 'c')})},
        {"TEXT.TXT", TextBytes(20000)},
    };
    auto archive = OpenBytes<MimaArchive_Base>(WriteRecord32(files));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    // Fatal, because the loop below uses positions in files to index all.
    ASSERT_EQ(all.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        EXPECT_EQ(all[i].name, f.name);
        EXPECT_EQ(all[i].extraction.bytes, f.data) << f.name;
        EXPECT_TRUE(all[i].extraction.result) << f.name;
        EXPECT_EQ(all[i].extraction.log.Joined(), f.name + " extracting...finished.\r\n");
        EXPECT_EQ(all[i].originalSize, f.data.size());
        // Only the sizes are compared here, against a separate encoding of the same data. The
        // contents are already covered by the extracted bytes.
        EXPECT_EQ(all[i].compressedSize, EncodeMaskedEntry(f.data, kDataKey).size());
    }
    EXPECT_NE(all[3].compressedSize, all[3].originalSize);  // the run-length path was taken
    EXPECT_EQ(all[2].compressedSize, all[2].originalSize);
}

// A table of records, a zero record, then data; offsets point behind the table.
struct Table {
    std::vector<RecordIndexRecord> records;
    Bytes data;
    // Offsets are not adjusted: a record's dataOffset must already allow for the table. With n
    // records and the terminator, data starts at 32 * (n + 1), so at 64 for one record and 96 for
    // two.
    Bytes Build(bool terminate = true) const
    {
        Bytes out;
        for (const auto& r : records) {
            const Bytes b = EncodeRecord32(r);
            out.insert(out.end(), b.begin(), b.end());
        }
        // One record of zeros. Its zero signature is what ends the table; without it the reader
        // goes on to take the data for records.
        if (terminate) out.resize(out.size() + 32, 0);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

TEST(Record32, SizesDecideBetweenCopyAndExpansion)
{
    // The same masked bytes read as a plain copy (equal sizes) or as a run-length code.
    Bytes masked = {0x41, 0x41, 0x03, 0x42};
    for (auto& b : masked) b ^= kDataKey;
    Bytes twice = masked;
    twice.insert(twice.end(), masked.begin(), masked.end());
    // Both entries hold the same four masked bytes, the first copy at 96 and the second at 100.
    // Stored size 4 with original size 4 means a copy; 4 with 6 means expansion: 41 41, three more
    // 41, then 42.
    Table t{{{kRecordStored, 0, "COPY", 4, 4, 96}, {kRecordRunLength, 0, "RLE", 4, 6, 100}}, twice};
    auto archive = OpenBytes<MimaArchive_Base>(t.Build());
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].extraction.bytes, (Bytes{0x41, 0x41, 0x03, 0x42}));
    EXPECT_EQ(all[1].extraction.bytes, (Bytes{0x41, 0x41, 0x41, 0x41, 0x41, 0x42}));
}

// The key has to come out of the entries themselves: a key fits when an entry expands under it to
// exactly its original size. RUNS.BIN and ZEROS.BIN can be checked that way, hence the two entries
// in the expected text.
TEST(Record32, FindsTheDataKeyOfEitherGameFromItsRunLengthEntries)
{
    const std::vector<StoredFile> files = {
        {"TEXT.TXT", TextBytes(800)},  // stored as is: proves nothing
        {"RUNS.BIN", RunsBytes(5000)},
        {"ZEROS.BIN", Bytes(3000, 0)},
    };
    struct Case {
        std::uint8_t key;
        const char* keys;
    };
    const Case cases[] = {
        {kTh02DataKey, "th02 data key 0x12, verified on 2 entries"},
        {kTh01DataKey, "th01 data key 0x76, verified on 2 entries"},
    };
    for (const Case& c : cases) {
        auto archive = OpenBytes<MimaArchive_Base>(WriteRecord32(files, c.key));
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->Keys().Describe(), c.keys);
        const auto all = ExtractAll(*archive);
        ASSERT_EQ(all.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(all[i].extraction.bytes, files[i].data) << files[i].name;
    }
    // Nothing run-length coded: the second game's key, unverified.
    auto stored = OpenBytes<MimaArchive_Base>(WriteRecord32({files[0]}, kTh01DataKey));
    ASSERT_TRUE(stored);
    // The archive was written with the th01 key, yet th02's is reported: with nothing to check,
    // the reader names its fallback and says that it is unverified.
    EXPECT_EQ(stored->Keys().Describe(), "th02 data key 0x12, unverified: no compressed entry it can be checked on");

    // However large the only run-length entry (over 32 MiB here), it is expanded to check the key.
    const std::vector<StoredFile> large = {files[0], {"BGM.BIN", Bytes((32u << 20) + 0x1000, 0)}};
    auto bgm = OpenBytes<MimaArchive_Base>(WriteRecord32(large, kTh01DataKey));
    ASSERT_TRUE(bgm);
    EXPECT_EQ(bgm->Keys().Describe(), "th01 data key 0x76, verified on 1 entry");
    const auto all = ExtractAll(*bgm);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[1].extraction.bytes == large[1].data);
}

// "aa" and 102 "b" are coded a a 0 b b 100. The two keys differ by 0x64
// (100), so under the other key the counts read 100 and 0: the entry expands
// to its 104 bytes under either key, to different bytes.
Bytes ExpandsToItsSizeUnderEitherKey()
{
    Bytes file = {'a', 'a'};
    file.insert(file.end(), 102, 'b');
    return file;
}

TEST(Record32, KeysThatBothExpandTheEntriesToTheirSizesButToOtherBytesAreUndecided)
{
    const Bytes twoWays = ExpandsToItsSizeUnderEitherKey();
    // The whole test rests on this exact code. If the encoder chose other counts, the two keys
    // might no longer both reach 104 bytes, and the cases below would test something else.
    ASSERT_EQ(RunLengthEncode(twoWays), (Bytes{'a', 'a', 0, 'b', 'b', 100}));
    for (const std::uint8_t key : {kTh02DataKey, kTh01DataKey}) {
        auto archive = OpenBytes<MimaArchive_Base>(WriteRecord32({{"BGM.DAT", twoWays}}, key));
        ASSERT_TRUE(archive);
        // The text is the same whichever key wrote the archive, since the reader has no ground for
        // preferring one and names the fallback first.
        EXPECT_EQ(archive->Keys().Describe(),
                  "th02 data key 0x12, undecided: the th01 data key 0x76 also decodes every entry checked, to other bytes");
        EXPECT_FALSE(archive->Keys().Trustworthy());
    }
    // An entry only one key expands to its size separates them.
    for (const std::uint8_t key : {kTh02DataKey, kTh01DataKey}) {
        // RUNS.BIN settles the key, and BGM.DAT, which fits either, still counts among the entries
        // verified, so the report says 2.
        auto archive = OpenBytes<MimaArchive_Base>(WriteRecord32({{"BGM.DAT", twoWays}, {"RUNS.BIN", RunsBytes(5000)}}, key));
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->Keys().Describe(), key == kTh02DataKey ? "th02 data key 0x12, verified on 2 entries"
                                                                  : "th01 data key 0x76, verified on 2 entries");
        EXPECT_EQ(ExtractAll(*archive)[0].extraction.bytes, twoWays);
    }
}

// Position 1 holds the empty file in both cases. It has no byte to unmask, so no choice of key can
// change it, while a stored file of a single byte already depends on the key.
TEST(Record32, EveryEntryButAnEmptyOneDependsOnADataKeyLeftOpen)
{
    // Noise is stored as it is: nothing to check a key on. The undecided
    // case: both keys expand the run-length entry, to other bytes.
    const std::vector<std::vector<StoredFile>> cases = {
        {{"A.BIN", NoiseBytes(3000, 1)}, {"EMPTY.TXT", {}}, {"B.BIN", NoiseBytes(1, 2)}},
        {{"BGM.DAT", ExpandsToItsSizeUnderEitherKey()}, {"EMPTY.TXT", {}}, {"B.BIN", NoiseBytes(100, 3)}},
    };
    for (const auto& files : cases) {
        auto archive = OpenBytes<MimaArchive_Base>(WriteRecord32(files, kTh01DataKey));
        ASSERT_TRUE(archive);
        // This is the precondition of the checks that follow: the question of which entries the
        // key matters to only arises while the key is open.
        ASSERT_FALSE(archive->Keys().Trustworthy()) << files[0].name;
        EXPECT_TRUE(archive->KeyChoiceMattersAt(0)) << files[0].name;
        EXPECT_FALSE(archive->KeyChoiceMattersAt(1)) << files[0].name;
        EXPECT_TRUE(archive->KeyChoiceMattersAt(2)) << files[0].name;
        // Choosing a key by hand closes the question, so even an entry that differs between the
        // keys is no longer reported as depending on the choice.
        archive->UseDataKey(MimaArchive_Base::kTh01);
        EXPECT_FALSE(archive->KeyChoiceMattersAt(0)) << files[0].name;
    }
    // Once RUNS.BIN has proved the key, the stored noise beside it is settled too, although it
    // could prove nothing itself.
    auto verified = OpenBytes<MimaArchive_Base>(WriteRecord32({{"RUNS.BIN", RunsBytes(5000)}, {"A.BIN", NoiseBytes(300)}}));
    ASSERT_TRUE(verified);
    EXPECT_FALSE(verified->KeyChoiceMattersAt(1));
}

TEST(Record32, AnEntryThatDoesNotExpandToExactlyItsSizeFails)
{
    // 41 41 03 42 expands to six bytes; 41 41 alone lacks its count byte.
    Bytes masked = {0x41, 0x41, 0x03, 0x42, 0x41, 0x41};
    for (auto& b : masked) b ^= kDataKey;
    struct Case {
        const char* what;
        std::uint32_t storedSize, originalSize;
        Bytes written;
        bool sound;
    };
    // Stored size picks how much of the shared bytes an entry reads. In the last case 41 41 03 42
    // gives six bytes and the final 41 41 two more, so the output does reach the declared 8; the
    // absent count byte alone makes it fail.
    const Case cases[] = {
        {"exactly its size", 4, 6, {0x41, 0x41, 0x41, 0x41, 0x41, 0x42}, true},
        {"one byte short of what it declares", 4, 7, {0x41, 0x41, 0x41, 0x41, 0x41, 0x42}, false},
        {"longer than it declares: cut at the declared size", 4, 5, Bytes(5, 0x41), false},
        {"a pair without its count byte", 6, 8, {0x41, 0x41, 0x41, 0x41, 0x41, 0x42, 0x41, 0x41}, false},
    };
    for (const Case& c : cases) {
        RecordIndexRecord record;
        record.signature = kRecordRunLength;
        record.name = "RLE.BIN";
        record.storedSize = c.storedSize;
        record.originalSize = c.originalSize;
        record.dataOffset = 64;
        Table t{{record}, masked};
        auto archive = OpenBytes<MimaArchive_Base>(t.Build());
        // A size that the code does not reach is no reason to refuse the archive. It shows only
        // when the entry is extracted.
        ASSERT_TRUE(archive) << c.what;
        const auto all = ExtractAll(*archive);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].extraction.result, c.sound) << c.what;
        // What was written before the failure stays in the output, so a failed entry can still
        // have bytes; the result and the log tell it from a good one.
        EXPECT_EQ(all[0].extraction.bytes, c.written) << c.what;
        const std::string ending = c.sound ? "finished.\r\n" : "unexpected error occured.\r\nplease restart.\r\n";
        EXPECT_EQ(all[0].extraction.log.Joined(), "RLE.BIN extracting..." + ending) << c.what;
    }
}

TEST(Record32, RecordChecks)
{
    using Why = MimaArchive_Base::Rejection;
    // Two records and the zero record take 96 bytes; 8 bytes of data follow:
    // file length 104. A.TXT holds the first 4 of them.
    const Bytes data(8, 0x55);
    // The first record stays valid, so whatever is rejected comes from the second one, r.
    auto one = [&](RecordIndexRecord r) { return Table{{{kRecordStored, 0, "A.TXT", 4, 4, 96}, r}, data}.Build(); };
    const Bytes base = one({kRecordStored, 0, "B", 4, 4, 100});
    // RejectionOf looks at the opening alone. The run-length record here passes although its data,
    // 55 repeated, does not expand to the 5 bytes declared.
    for (const auto& [what, bytes] : std::vector<std::pair<const char*, Bytes>>{
             {"data ending exactly at the end of the file", base},
             {"12-byte name and its terminator", one({kRecordStored, 0, "ABCDEFGH.TXT", 4, 4, 100})},
             {"spare byte is ignored", one({kRecordRunLength, 0xEE, "B", 4, 5, 100})},
         })
        EXPECT_EQ(RejectionOf<MimaArchive_Base>(bytes), Why::None) << what;

    const Bytes oneRecord = Table{{{kRecordStored, 0, "A", 1, 1, 0}}, {}}.Build(false);
    // Each row sets a file that keeps a rule beside one that just breaks it. Size 5 at offset 100
    // ends at 105 in a file of 104 bytes. With size 2^32 - 1 the end would wrap to 99 in 32-bit
    // arithmetic and seem to fit. Offset 104 is refused even for an entry of no bytes, while 103
    // passes.
    ExpectRejections<MimaArchive_Base>({
        {"data one byte past the end", base, one({kRecordStored, 0, "B", 5, 5, 100}), Why::DataSize},
        {"stored size 2^32 - 1", one({kRecordRunLength, 0, "B", 4, 5, 100}), one({kRecordRunLength, 0, "B", 0xFFFFFFFF, 5, 100}),
         Why::DataSize},
        {"data offset equal to the file length", one({kRecordStored, 0, "B", 0, 0, 103}), one({kRecordStored, 0, "B", 0, 0, 104}),
         Why::DataOffset},
        {"unknown signature", base, one({0x1234, 0, "B", 4, 4, 100}), Why::RecordSignature},
        {"bad name", one({kRecordStored, 0, "AB", 4, 4, 100}), one({kRecordStored, 0, "A+B", 4, 4, 100}), Why::Name},
        {"13-byte name without a terminator", one({kRecordStored, 0, "ABCDEFGH.TXT", 4, 4, 100}),
         one({kRecordStored, 0, "ABCDEFGH.TXTX", 4, 4, 100}), Why::Name},
        {"file ends inside the table", Table{{{kRecordStored, 0, "A", 1, 1, 0}}, {}}.Build(), oneRecord, Why::TableCut},
        {"file shorter than one record", Bytes(32, 0), Bytes(31, 0), Why::TableCut},
    });
}

TEST(Record32, EmptyTablesAndTheRecordBound)
{
    // 32 bytes starting with a zero signature: an empty list, which detection rejects.
    auto empty = OpenBytes<MimaArchive_Base>(Bytes(32, 0));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->EnumFirst());

    // 65535 records and no terminator: the 65536th record, garbage here, is never read.
    const Bytes record = EncodeRecord32({kRecordStored, 0, "A", 0, 0, 0});
    Bytes full;
    for (int i = 0; i < 65535; ++i) full.insert(full.end(), record.begin(), record.end());
    // These bytes would be a record with an unknown signature if they were read, and the archive
    // would be refused, so opening it proves that the reader stops at 65535.
    full.insert(full.end(), 32, 0xEE);
    auto archive = OpenBytes<MimaArchive_Base>(full);
    ASSERT_TRUE(archive);
    std::size_t n = 0;
    for (bool more = archive->EnumFirst(); more; more = archive->EnumNext()) ++n;
    EXPECT_EQ(n, 65535u);
}

TEST(Record32, HugeSizesAreRejectedBeforeAnyLargeBuffer)
{
    // No count to lie about: the sizes and offset are what a hostile table can inflate.
    Bytes file = EncodeRecord32({kRecordRunLength, 0, "A", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFF0});
    // The zeros after the record end the table at once, which leaves the record's own huge numbers
    // as the only thing to judge.
    file.resize(4096, 0);
    // Set up after the test's own file is built, so that only the opening is measured.
    AllocationProbe probe;
    EXPECT_FALSE(OpenBytes<MimaArchive_Base>(file));
    EXPECT_LT(probe.largest(), 1u << 20);
}

TEST(Record32, ATerminatorStoredComplementedDecodesTheSame)
{
    const RecordIndexRecord r{kRecordStored, 0, "NAME.TXT", 1, 1, 64};
    for (bool complemented : {false, true}) {
        Bytes file = EncodeRecord32(r, complemented);
        // Filling up to 64 bytes adds the zero record; the one data byte then lands at offset 64,
        // as the record says.
        file.resize(64, 0);
        file.push_back(0x33 ^ kDataKey);
        auto archive = OpenBytes<MimaArchive_Base>(file);
        ASSERT_TRUE(archive && archive->EnumFirst()) << complemented;
        EXPECT_STREQ(archive->GetEntryName(), "NAME.TXT");
    }
}

}  // namespace
}  // namespace quillmere
