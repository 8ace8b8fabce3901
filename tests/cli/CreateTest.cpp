// quillmere create: every format and key table written from a folder and read
// back by our readers, the known-answer archives repacked from their
// extracted files, the modding loop, the limits, and writes that fail.

#include "tests/cli/CliRun.h"
#include "tests/support/TestSupport.h"

#include "archive/Detection.h"
#include "archive/Formats.h"
#include "codec/Lzss.h"
#include "formats/tha1/KanakoArchive_Base.h"
#include "formats/pbg4/Pbg4Writer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A file to put in the folder: its path there (UTF-8, '/') and the name the archive must store (code page 932, '\').
struct FolderFile {
    // UTF-8 with '/' between folders, since Fill passes it through fs::u8path. The limits test
    // also puts bytes here that are not UTF-8, to see them refused.
    std::string path;
    // Compared with the names read back in the first test alone. Elsewhere the lists leave it
    // empty, because Fill uses just path and data.
    std::string stored;
    Bytes data;
};

// 3000 zero bytes followed by 3000 bytes of 0xFF: two long runs with one change of value at offset
// 3000, so a compressor meets matches far longer than ordinary text gives it.
Bytes Runs()
{
    Bytes runs(6000, 0x00);
    std::fill(runs.begin() + 3000, runs.end(), std::uint8_t{0xFF});
    return runs;
}

// The awkward files, as a format that keeps paths and code-page-932 names stores them.
std::vector<FolderFile> AwkwardFiles()
{
    // The order matters: the first test compares entry i of the archive with element i of this
    // list. The paths stand in ascending byte order, from "data/..." to the name that starts with
    // 0xE8, so a new file has to go in at its sorted place.
    return {
        {"data/sub/deep.txt", "data\\sub\\deep.txt", ToBytes("nested")},
        {"empty.txt", "empty.txt", {}},
        {"noise.bin", "noise.bin", NoiseBytes(5000, 3)},
        {"one.bin", "one.bin", {0x41}},
        {"runs.bin", "runs.bin", Runs()},
        {"text.txt", "text.txt", TextBytes(20000)},
        // U+8868 is 0x95 0x5C in code page 932: its second byte is a backslash.
        {"\xE8\xA1\xA8.txt", "\x95\x5C.txt", TextBytes(300, 2)},
    };
}

// The same for the record-index formats: 8.3 names, no folders.
std::vector<FolderFile> ShortNameFiles()
{
    // In ascending order like the list above, for the same comparison by index. The largest file
    // has 20000 bytes, well under the 65535 that the th04 format accepts according to the limits
    // test.
    return {
        {"EMPTY.TXT", "EMPTY.TXT", {}},
        {"NOISE.BIN", "NOISE.BIN", NoiseBytes(5000, 3)},
        {"ONE.BIN", "ONE.BIN", {0x41}},
        {"RUNS.BIN", "RUNS.BIN", Runs()},
        {"TEXT.TXT", "TEXT.TXT", TextBytes(20000)},
    };
}

// Adds to whatever the folder already holds, so tests call it again on the same folder to put new
// files beside old ones. Only path and data of each element are used.
void Fill(const fs::path& folder, const std::vector<FolderFile>& files)
{
    for (const FolderFile& file : files) {
        const fs::path path = folder / fs::u8path(file.path);
        // Makes the target folder itself as well as folders inside it. When they exist already the
        // call does nothing and reports no error, so repeated calls are fine.
        fs::create_directories(path.parent_path());
        WriteFile(path, file.data);
    }
}

// The archive opened by detection, with the key table named when given.
std::vector<ExtractedEntry> ReadBack(const fs::path& archive, const std::string& format, const std::string& keys)
{
    // Opening comes first and the key table second: the PBGZ choice is handed to the opening call,
    // while any table named in keys is applied to the archive once it is open. With empty keys the
    // archive stays on what detection chose.
    CurrentArchive current;
    KeyTableChoice choice;
    if (keys == "alternative") choice.table = PbgzTable::Alternative;
    if (!OpenArchiveFile(current, choice, archive.string().c_str())) {
        ADD_FAILURE() << archive << " does not open";
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded and an empty list returned. Callers that index the result must therefore check
        // its size with ASSERT_EQ first.
        return {};
    }
    EXPECT_EQ(current.formatName(), format);
    // The name must be one the open archive accepts; a refused name is a test failure, but the
    // entries are still extracted and returned.
    if (!keys.empty()) {
        EXPECT_TRUE(UseKeyTable(current, keys)) << keys;
    }
    return ExtractAll(*current.get());
}

// Each case writes a fresh folder, runs create on it, and reads the archive back through ReadBack.
// Names, order and bytes are then compared with the list that filled the folder, so a writer and a
// reader that disagree show up at the entry concerned.
TEST(Create, EveryFormatAndKeyTableWritesFilesOurReadersReadBackExactly)
{
    struct Case {
        const char* options;
        const char* format;
        const char* keys;  // to read back with; empty when the format has one set
        // How the format names its entries, which decides both the input list and the expected
        // names. Paths and Numbered use AwkwardFiles, ShortNames uses ShortNameFiles, and Numbered
        // expects names made from the entry's position.
        enum { Paths, ShortNames, Numbered } names;
    };
    // Some rows name the format and keys, others a game that implies them: --game th09 must give
    // the same as PBGZ with the alternative table, and --game th17 must give THA1 with the th14
    // table. The lower-case pbg4 shows that the case of a format's name does not matter.
    const Case cases[] = {
        {"--format PBG3", "PBG3", "", Case::Paths},
        {"--format pbg4", "PBG4", "", Case::Paths},
        {"--format PBGZ --keys eiyashou", "PBGZ", "eiyashou", Case::Paths},
        {"--format PBGZ --keys alternative", "PBGZ", "alternative", Case::Paths},
        {"--game th09", "PBGZ", "alternative", Case::Paths},
        {"--format THA1 --keys th095", "THA1", "th095", Case::Paths},
        {"--format THA1 --keys th12", "THA1", "th12", Case::Paths},
        {"--format THA1 --keys th13", "THA1", "th13", Case::Paths},
        {"--game th17", "THA1", "th14", Case::Paths},
        {"--format MT19937 --keys a", "MT19937", "", Case::Paths},
        {"--game th123", "MT19937", "", Case::Paths},
        {"--game th075", "FIXED108", "", Case::Paths},
        {"--format PBG1A", "PBG1A", "", Case::Numbered},
        {"--game th01", "RECORD32", "th01", Case::ShortNames},
        {"--format RECORD32 --keys th02", "RECORD32", "th02", Case::ShortNames},
        {"--game th04", "RECORD32X", "", Case::ShortNames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        TempDir dir;
        const std::vector<FolderFile> files = c.names == Case::ShortNames ? ShortNameFiles() : AwkwardFiles();
        Fill(dir.path() / "in", files);
        const fs::path archive = dir.path() / "out.dat";
        const CliRun run = Quillmere("create -q " + Quote(archive) + " " + c.options + " -C " + Quote(dir.path() / "in"));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // With -q a successful run prints nothing at all, so a stray warning fails the case too.
        EXPECT_EQ(run.output, "");
        const std::vector<ExtractedEntry> entries = ReadBack(archive, c.format, c.keys);
        // Fatal, because the loop below indexes entries by the positions of files.
        ASSERT_EQ(entries.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string name = files[i].stored;
            // A single digit is appended, which is right for up to ten files: the seven awkward
            // files become DATA0000 to DATA0006. The folder's own names are not expected back.
            if (c.names == Case::Numbered) name = "DATA000" + std::to_string(i);
            EXPECT_EQ(entries[i].name, name);
            EXPECT_TRUE(entries[i].extraction.result) << name;
            EXPECT_EQ(entries[i].extraction.bytes, files[i].data) << name;
        }
    }
}

TEST(Create, InfoNamesTheFormatAndKeysAGameUses)
{
    // Each line is text that info must print for an archive made with --game. Games that share a
    // format are told apart by their keys: th10 and th128 expect different key tables, and th105
    // expects variant B.
    const std::pair<const char*, const char*> games[] = {
        {"th02", "format: RECORD32"}, {"th03", "format: RECORD32X"}, {"th06", "format: PBG3"},
        {"th07", "format: PBG4"},     {"th08", "format: PBGZ"},      {"th10", "keys: th095 table"},
        {"th128", "keys: th12 table"}, {"th105", "keys: variant B"}, {"th075", "format: FIXED108"},
    };
    for (const auto& [game, line] : games) {
        TempDir dir;
        // Both names fit 8.3, so the same two files serve every format in the list. They hold
        // text, which compresses; noise would be stored as it is by THA1 and leave info nothing to
        // check the key table on.
        Fill(dir.path() / "in", {{"A.TXT", "", TextBytes(4000)}, {"B.TXT", "", TextBytes(900, 5)}});
        const fs::path archive = dir.path() / "out.dat";
        const CliRun run = Quillmere("create -q " + Quote(archive) + " --game " + game + " -C " + Quote(dir.path() / "in"));
        ASSERT_EQ(run.exitCode, 0) << game << "\n" << run.output;
        const CliRun info = Quillmere("info " + Quote(archive));
        EXPECT_NE(info.output.find(line), std::string::npos) << game << "\n" << info.output;
    }
}

// Every known-answer case: extract, repack like the original, and compare the two archives entry by entry.
TEST(Create, EveryKnownAnswerArchiveRepacksToTheSameNamesOrderAndBytes)
{
    // The second member is the PBGZ table to give by hand. Where it is empty, detection has to
    // find the format and keys alone, as for pbgz-auto-th08 and pbgz-auto-th09;
    // pbgz-undecidable-th09 needs its table named.
    const std::pair<const char*, const char*> cases[] = {
        {"pbg3", ""}, {"pbg4", ""}, {"pbgz-eiyashou", "eiyashou"}, {"pbgz-alternative", "alternative"}, {"tha1", ""},
        {"numbered", ""}, {"mt-variant-a", ""}, {"mt-variant-b", ""}, {"fixed-record", ""},
        {"record-index-headerless", ""}, {"record-index-encrypted", ""}, {"pbgz-auto-th08", ""}, {"pbgz-auto-th09", ""},
        {"pbgz-undecidable-th09", "alternative"}, {"record-th01", ""}, {"tha1-th12", ""}, {"tha1-th13", ""}, {"tha1-th14", ""},
    };
    for (const auto& [name, table] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string original = KnownAnswerArchive(name);
        // The same option goes to extract and to create, so the files are unpacked and packed
        // again with one table. It is empty when the case names no table.
        const std::string pbgz = *table ? std::string(" --pbgz-table ") + table : "";
        const fs::path files = dir.path() / "files", repacked = dir.path() / "repacked.dat";
        const CliRun extracted = Quillmere("extract -q" + pbgz + " " + Quote(original) + " -C " + Quote(files));
        ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
        const CliRun run = Quillmere("create -q" + pbgz + " " + Quote(repacked) + " --like " + Quote(original) + " -C " + Quote(files));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output, "");

        CurrentArchive before, after;
        KeyTableChoice choice;
        // The two archives are opened with the same choice, so a difference between them comes
        // from what is stored and not from how they were read.
        if (*table) choice.table = std::string(table) == "alternative" ? PbgzTable::Alternative : PbgzTable::Eiyashou;
        ASSERT_TRUE(OpenArchiveFile(before, choice, original.c_str()));
        ASSERT_TRUE(OpenArchiveFile(after, choice, repacked.string().c_str()));
        EXPECT_STREQ(after.formatName(), before.formatName());
        EXPECT_EQ(after.keys().table, before.keys().table);
        const auto want = ExtractAll(*before.get()), got = ExtractAll(*after.get());
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].name, want[i].name);
            EXPECT_TRUE(got[i].extraction.result) << want[i].name;
            EXPECT_EQ(got[i].extraction.bytes, want[i].extraction.bytes) << want[i].name;
        }
        // An empty string means no difference from the manifest. This check does not depend on
        // reading the original, so a mistake that changed both archives alike would still show
        // here.
        EXPECT_EQ(CompareWithManifest(*after.get(), name), "");
        // The record formats keep no compressed index that another encoder
        // would pack otherwise: there the repack is the original byte for
        // byte, its records' terminators and padding included.
        if (std::string(name).rfind("record", 0) == 0) {
            // The prefix test picks record-index-headerless, record-index-encrypted and
            // record-th01. The case fixed-record does not start with "record" and is compared
            // entry by entry only.
            EXPECT_EQ(ReadFile(repacked), ReadFile(original));
        }
    }
}

// A repack takes the original's files; of the others only those named, or
// with --add-new all but what editors and file managers leave beside them.
TEST(Create, ARepackAddsOnlyTheNewFilesAskedFor)
{
    TempDir dir;
    const fs::path original = dir.path() / "original.dat", files = dir.path() / "files";
    Fill(files, {{"a.txt", "", ToBytes("a")}, {"b.txt", "", ToBytes("b")}});
    // The original is made while the folder holds just a.txt and b.txt. The files written after
    // this are therefore all unknown to it, and each one must be either added or reported as left
    // out.
    ASSERT_EQ(Quillmere("create -q " + Quote(original) + " --game th06 -C " + Quote(files)).exitCode, 0);
    // In ascending byte order, which is the order the messages are expected in: the loop below
    // walks this list to build the expected output. A new name must be put in at its sorted place.
    const std::vector<std::string> stray = {".DS_Store", ".a.txt.swp", "Thumbs.db", "a.txt~", "desktop.ini", "extra/DESKTOP.INI",
                                            "extra/x.txt", "new.txt"};
    for (const std::string& file : stray) Fill(files, {{file, "", ToBytes(file)}});
    const auto added = [](const std::string& name) { return "added after the original's entries: " + name + "\n"; };
    const auto leftOut = [](const std::string& file, bool) {
        // Decides which of the two messages is expected. The leftovers can be added by naming
        // them, while extra/x.txt and new.txt are also offered --add-new.
        const bool leftBehind = file != "extra/x.txt" && file != "new.txt";  // the others are editors' and systems' files
        return std::string(leftBehind ? "left out, an editor's or the system's file (give it as a PATH to add it): "
                                      : "left out, not in the original (give it as a PATH, or --add-new, to add it): ") +
               file + "\n";
    };
    struct Case {
        std::string arguments;
        std::vector<std::string> added;  // stored names, in the order they are added
    };
    // With no arguments nothing is added. Naming the folder extra brings extra/x.txt but not
    // extra/DESKTOP.INI, while naming that file itself brings it, as naming Thumbs.db does.
    const Case cases[] = {
        {"", {}},
        {"--add-new", {"extra\\x.txt", "new.txt"}},
        // A folder named brings its files but the leftovers; a file named comes whatever it is.
        {"extra Thumbs.db", {"Thumbs.db", "extra\\x.txt"}},
        {"extra/DESKTOP.INI", {"extra\\DESKTOP.INI"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The same path in every case, so from the second case on create replaces the archive that
        // the case before it left there.
        const fs::path repacked = dir.path() / "repacked.dat";
        const CliRun run = Quillmere("create " + Quote(repacked) + " --like " + Quote(original) + " -C " + Quote(files) + " " + c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::string expected;
        // The original's entries come first and in their own order; the added names follow,
        // whatever place sorting would give them. Thumbs.db thus comes after b.txt.
        std::vector<std::string> stored = {"a.txt", "b.txt"};
        for (const std::string& name : c.added) {
            expected += added(name);
            stored.push_back(name);
        }
        std::size_t left = 0;
        for (const std::string& file : stray) {
            std::string name = file;
            // The added names are stored names with '\', while stray holds paths with '/', so one
            // has to be converted before they are compared. The message for a file left out keeps
            // the '/' form.
            std::replace(name.begin(), name.end(), '/', '\\');
            if (std::find(c.added.begin(), c.added.end(), name) != c.added.end()) continue;
            expected += leftOut(file, c.arguments == "--add-new");
            ++left;
        }
        // The messages must open the output, additions before omissions and with nothing between
        // them. What follows them, such as progress and the summary, is not compared here.
        EXPECT_EQ(run.output.substr(0, expected.size()), expected);
        // With --add-new two of the eight files go in and the summary ends "; 2 files added; 6
        // files left out". With no additions that part is missing and it ends "; 8 files left
        // out". The count left out is 6 or more in each case, so its plural is fixed.
        const std::string summary = c.added.empty() ? "" : "; " + std::to_string(c.added.size()) + (c.added.size() == 1 ? " file" : " files") + " added";
        EXPECT_NE(run.output.find(summary + "; " + std::to_string(left) + " files left out\n"), std::string::npos) << run.output;
        std::vector<std::string> names;
        for (const ExtractedEntry& entry : ReadBack(repacked, "PBG3", "")) names.push_back(entry.name);
        EXPECT_EQ(names, stored);
    }
}

// What an editor leaves beside a file (an Emacs lock is a link to nothing)
// never stops a repack; a file whose name differs from another's only in
// case, one file on Windows, goes in only when named; new entries take the
// original's '/' between folders.
TEST(Create, ARepackLeavesOutLocksAndCaseTwinsAndKeepsTheOriginalsSeparator)
{
    TempDir dir;
    const fs::path original = dir.path() / "original.dat", files = dir.path() / "files";
    // Written by the library and not by create, because create stores '\' between folders. An
    // original with '/' in its names is needed to see that data/new.txt is added with '/' as well.
    WriteFile(original, WritePbg4({{"data/a.txt", ToBytes("a")}, {"b.txt", ToBytes("b")}}));
    // b.txt and B.TXT must be two files here, so the test relies on a file system that tells upper
    // and lower case apart.
    Fill(files, {{"data/a.txt", "", ToBytes("a")}, {"b.txt", "", ToBytes("b")}, {"data/new.txt", "", ToBytes("new")},
                 {"B.TXT", "", ToBytes("B")}, {"#b.txt#", "", ToBytes("autosave")}});
    // The link's target does not exist, so anything that follows the link finds no file. It has to
    // be recognised as a link before its contents are asked for.
    fs::create_symlink("user@host.4242:1700000000", files / ".#b.txt");
    struct Case {
        std::string paths;
        // stored is the full list of names in order, while said holds pieces of output that may
        // stand anywhere and in any order.
        std::vector<std::string> stored;
        std::vector<std::string> said;
    };
    // With --add-new the link, the autosave and B.TXT make the three files left out. In the second
    // case "." brings data/new.txt, but B.TXT comes in only because it is named too; it precedes
    // data/new.txt because added entries are in byte order.
    const Case cases[] = {
        {"--add-new",
         {"data/a.txt", "b.txt", "data/new.txt"},
         {".#b.txt: a link to nothing (or a loop of links), an editor's or the system's file; left out\n",
          "left out, an editor's or the system's file (give it as a PATH to add it): #b.txt#\n",
          "left out, its name differs from another's only in case (give it as a PATH to add it): B.TXT\n",
          "added after the original's entries: data/new.txt\n", "; 1 file added; 3 files left out\n"}},
        {". B.TXT", {"data/a.txt", "b.txt", "B.TXT", "data/new.txt"}, {"added after the original's entries: B.TXT\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths);
        const fs::path repacked = dir.path() / "repacked.dat";
        const CliRun run = Quillmere("create " + Quote(repacked) + " --like " + Quote(original) + " -C " + Quote(files) + " " + c.paths);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        for (const std::string& line : c.said) EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
        std::vector<std::string> names;
        for (const ExtractedEntry& entry : ReadBack(repacked, "PBG4", "")) names.push_back(entry.name);
        EXPECT_EQ(names, c.stored);
    }
    // A plain create stores the whole folder as it is, but for an editor's lock, which is no file.
    const CliRun plain = Quillmere("create " + Quote(dir.path() / "plain.dat") + " --format PBG4 -C " + Quote(files));
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_NE(plain.output.find(".#b.txt: a link to nothing (or a loop of links), an editor's or the system's file; left out\n"),
              std::string::npos) << plain.output;
    // The five are a.txt and new.txt under data, b.txt, B.TXT and #b.txt#. The autosave and the
    // case twin are stored here, since without an original there is nothing to hold them against.
    EXPECT_EQ(ReadBack(dir.path() / "plain.dat", "PBG4", "").size(), 5u);
}

TEST(Create, TheModdingLoopKeepsTheOrderAppendsNewFilesAndMayRewriteTheOriginal)
{
    TempDir dir;
    const fs::path game = dir.path() / "game.dat", files = dir.path() / "files";
    Fill(dir.path() / "src", {{"b.txt", "", TextBytes(3000)}, {"a/c.msg", "", TextBytes(500, 4)}, {"z.anm", "", NoiseBytes(900)}});
    // The PATH arguments set the order of the entries: z.anm, b.txt and then what folder a holds.
    // This differs from sorted order on purpose of the check below, which would otherwise not tell
    // a kept order from a sorted one.
    ASSERT_EQ(Quillmere("create -q " + Quote(game) + " --game th08 -C " + Quote(dir.path() / "src") + " z.anm b.txt a").exitCode, 0);
    // z.anm's bytes depend on the PBGZ table, which nothing decides: written, and said by exit code 4.
    ASSERT_EQ(Quillmere("extract -q " + Quote(game) + " -C " + Quote(files)).exitCode, 4);
    WriteFile(files / "b.txt", ToBytes("translated"));
    WriteFile(files / "new.txt", ToBytes("added"));

    // No file's content tells the PBGZ tables apart: a repack does not guess the keys its new entries get.
    const Bytes before = ReadFile(game);
    const CliRun refused = Quillmere("create " + Quote(game) + " --like " + Quote(game) + " -C " + Quote(files));
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("give --pbgz-table eiyashou or --pbgz-table alternative"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("which must be certain; nothing was written"), std::string::npos) << refused.output;
    EXPECT_EQ(ReadFile(game), before);

    // In place: the original is read while its replacement is written beside it.
    const CliRun run =
        Quillmere("create " + Quote(game) + " --like " + Quote(game) + " --pbgz-table eiyashou -C " + Quote(files) + " new.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("added after the original's entries: new.txt\n"), std::string::npos) << run.output;
    // b.txt was rewritten in the folder, so it must be packed again and appears in the progress
    // output.
    EXPECT_NE(run.output.find("b.txt adding...finished.\n"), std::string::npos) << run.output;
    // The two files that did not change keep the stored bytes they had.
    EXPECT_NE(run.output.find(" (PBGZ): 4 entries (2 unchanged, copied from the original), "), std::string::npos) << run.output;
    // No keys are named, so this reads the archive with what detection settles on. The names and
    // the two changed text files are compared; the bytes of z.anm, which depend on the table, are
    // not.
    const auto entries = ReadBack(game, "PBGZ", "");
    ASSERT_EQ(entries.size(), 4u);
    // b.txt keeps its second place although its contents changed, and new.txt goes last. The
    // folder separator is '\' as create stored it.
    const char* const order[] = {"z.anm", "b.txt", "a\\c.msg", "new.txt"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(entries[i].name, order[i]);
    EXPECT_EQ(entries[1].extraction.bytes, ToBytes("translated"));
    EXPECT_EQ(entries[3].extraction.bytes, ToBytes("added"));
    // Looks for leftovers of the temporary file that a run writes beside the target. rfind with
    // position 0 matches at the start of the name only, so npos means that the name does not begin
    // with the prefix.
    for (const auto& item : fs::directory_iterator(dir.path()))
        EXPECT_EQ(item.path().filename().string().rfind(".quillmere-", 0), std::string::npos) << item.path();
}

TEST(Create, ARepackCopiesOnlyStoredBytesThatDecodeToTheFileAndNeverThoseOfAnEmptyEntry)
{
    // A PBG4 original whose empty entry's stored range (up to the next
    // entry's data) holds 4 MiB that nothing decodes.
    TempDir dir;
    const fs::path original = dir.path() / "original.dat", files = dir.path() / "files", repacked = dir.path() / "new.dat";
    // Only the first and last entries have real compressed data. Their encoded sizes are not known
    // in advance, so every offset below is worked out from them.
    const Bytes first = LzssEncode(TextBytes(3000)), last = LzssEncode(ToBytes("last"));
    const Bytes junk = NoiseBytes(4 << 20);
    // Turns a count of data bytes into an offset in the file by adding the header's size. The
    // first entry has 0 bytes before it and so starts right after the header.
    const auto at = [&](std::size_t before) { return static_cast<std::uint32_t>(kPbg4HeaderSize + before); };
    // The sizes are the unpacked ones: 3000, 0 and 4 for "last". The middle entry starts where the
    // first one's data ends and the last starts after the junk, which leaves all 4194304 junk
    // bytes in the empty entry's range.
    const Bytes index = EncodePbg4IndexRecords({{"first.txt", at(0), 3000},
                                                {"empty.bin", at(first.size()), 0},
                                                {"last.txt", at(first.size() + junk.size()), 4}});
    const std::uint32_t indexOffset = at(first.size() + junk.size() + last.size());
    // The parts must be joined in the order the offsets assume: header, first, junk, last, index.
    // The header takes the index's size before compression, while the file holds the index
    // compressed.
    WriteFile(original, Concat({EncodePbg4Header(3, indexOffset, static_cast<std::uint32_t>(index.size())), first, junk, last,
                                LzssEncode(index)}));
    ASSERT_EQ(Quillmere("extract -q " + Quote(original) + " -C " + Quote(files)).exitCode, 0);

    const CliRun run = Quillmere("create " + Quote(repacked) + " --like " + Quote(original) + " -C " + Quote(files));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The two are first.txt and last.txt. The empty entry does not count as copied, although its
    // file in the folder matches it.
    EXPECT_NE(run.output.find("(PBG4): 3 entries (2 unchanged, copied from the original)"), std::string::npos) << run.output;
    // The junk alone is 4 MiB, so a size below 4096 shows that none of the empty entry's range was
    // carried over.
    EXPECT_LT(fs::file_size(repacked), 4096u);
    const auto entries = ReadBack(repacked, "PBG4", "");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].extraction.bytes, TextBytes(3000));
    // The empty entry is packed anew: its stored size is exactly what encoding no bytes gives.
    EXPECT_EQ(entries[1].compressedSize, LzssEncode(Bytes{}).size());
    EXPECT_EQ(entries[2].extraction.bytes, ToBytes("last"));
}

// The stored bytes of an archive's entry, as its range in the file says.
Bytes StoredBytesOf(const fs::path& archive, const std::string& name)
{
    // The archive is opened without naming keys, and the bytes are cut from the file without
    // decoding them. Two results are equal only when the archives hold the same stored bytes,
    // which comparing extracted contents could not show.
    CurrentArchive current;
    if (!OpenArchiveFile(current, KeyTableChoice{}, archive.string().c_str())) {
        ADD_FAILURE() << archive << " does not open";
        return {};
    }
    for (std::size_t i = 0; i < current.get()->GetEntryCount(); ++i) {
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
        if (name != current.get()->GetEntryNameAt(i)) continue;
        EXPECT_TRUE(current.get()->GetStoredRangeAt(i, offset, size)) << name;
        const Bytes file = ReadFile(archive);
        // The sum is made in 64 bits, so it cannot wrap for a large 32-bit size. A range that ends
        // past the file goes to the failure below, so no iterator is formed beyond the end of the
        // file.
        if (offset + size > file.size()) break;
        return Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset), file.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
    ADD_FAILURE() << archive << " has no " << name;
    return {};
}

// The most common edit, a file changed in place at its old size, must not go
// back to the original's bytes: only a file whose bytes are the entry's keeps
// its stored bytes. THA1 stores noise as it is (scrambled), PBG4 compresses.
TEST(Create, ARepackPacksAFileEditedInPlaceAtItsOldSizeWithItsNewBytes)
{
    struct Case {
        const char* options;
        const char* format;
        const char* keys;
        // Points to TextBytes or NoiseBytes. Default arguments do not apply through a function
        // pointer, so calls through it give both the size and the seed.
        Bytes (*contents)(std::size_t size, std::uint32_t seed);
    };
    const Case cases[] = {{"--format PBG4", "PBG4", "", TextBytes}, {"--format THA1 --keys th12", "THA1", "th12", NoiseBytes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        TempDir dir;
        const fs::path original = dir.path() / "original.dat", files = dir.path() / "files", repacked = dir.path() / "new.dat";
        const Bytes untouched = c.contents(700, 5);
        // Three files for three outcomes: edited.bin keeps its size and changes a byte,
        // resized.bin grows by one byte, and same.bin is left alone. Their names are in sorted
        // order, which the indexes 0, 1 and 2 below rely on.
        Fill(files, {{"edited.bin", "", c.contents(3000, 1)}, {"resized.bin", "", c.contents(2000, 3)}, {"same.bin", "", untouched}});
        ASSERT_EQ(Quillmere("create -q " + Quote(original) + " " + c.options + " -C " + Quote(files)).exitCode, 0);
        // The last byte only: the comparison must reach the end of the file.
        Bytes edited = c.contents(3000, 1);
        // XOR with a value other than 0 is certain to change the byte, whatever it was, and the
        // size stays 3000. A check that compared sizes, or stopped early, would wrongly take the
        // file for unchanged.
        edited.back() ^= 0x20;
        WriteFile(files / "edited.bin", edited);
        WriteFile(files / "resized.bin", c.contents(2001, 3));

        // An empty keys string adds no option. The THA1 case names its table because its entries
        // are noise, which gives nothing to check a table on.
        const std::string keys = *c.keys ? std::string(" --keys ") + c.keys : "";
        const CliRun run = Quillmere("create " + Quote(repacked) + " --like " + Quote(original) + keys + " -C " + Quote(files));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // Only same.bin may count as unchanged; the edited and the resized file have to be packed.
        EXPECT_NE(run.output.find(std::string(" (") + c.format + "): 3 entries (1 unchanged, copied from the original)"),
                  std::string::npos)
            << run.output;
        const auto entries = ReadBack(repacked, c.format, c.keys);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].extraction.bytes, edited);
        // Here the stored size equals the old one as well, so nothing but the bytes tells the
        // edited entry from the original's.
        if (c.contents == NoiseBytes) {
            EXPECT_EQ(entries[0].compressedSize, 3000u);  // stored as it is
        }
        EXPECT_EQ(entries[1].extraction.bytes, c.contents(2001, 3));
        EXPECT_EQ(entries[2].extraction.bytes, untouched);
        const Bytes kept = StoredBytesOf(original, "same.bin");
        // StoredBytesOf returns empty bytes on failure. Without this check, two failed look-ups
        // would compare equal on the next line.
        EXPECT_FALSE(kept.empty());
        EXPECT_EQ(StoredBytesOf(repacked, "same.bin"), kept);
    }
}

TEST(Create, ARepackOfAnOriginalWhoseKeysCannotBeCheckedTakesThemFromKeys)
{
    // Noise does not shrink, so THA1 stores it as it is and no entry can tell the tables apart.
    TempDir dir;
    // The archive is written and extracted with th13 named each time, so the files are known to be
    // right. What is tested is that a repack asks for the same certainty before it writes.
    const fs::path original = dir.path() / "original.dat", files = dir.path() / "files", repacked = dir.path() / "new.dat";
    Fill(dir.path() / "src", {{"a.bin", "", NoiseBytes(3000, 1)}, {"b.bin", "", NoiseBytes(2000, 2)}});
    ASSERT_EQ(Quillmere("create -q " + Quote(original) + " --format THA1 --keys th13 -C " + Quote(dir.path() / "src")).exitCode, 0);
    ASSERT_EQ(Quillmere("extract -q --keys th13 " + Quote(original) + " -C " + Quote(files)).exitCode, 0);
    // Text compresses, so once stored this entry can confirm the key table, which the two noise
    // entries cannot.
    Fill(files, {{"c.txt", "", TextBytes(5000)}});

    // c.txt is neither named nor asked for with --add-new, so the refusal comes from the
    // unverified keys and not from an entry about to be added.
    const CliRun refused = Quillmere("create -q " + Quote(repacked) + " --like " + Quote(original) + " -C " + Quote(files));
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("unverified"), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(repacked));

    const CliRun run =
        Quillmere("create -q " + Quote(repacked) + " --like " + Quote(original) + " --keys th13 -C " + Quote(files) + " --add-new");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto entries = ReadBack(repacked, "THA1", "th13");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].extraction.bytes, NoiseBytes(3000, 1));
    EXPECT_EQ(entries[2].name, "c.txt");
    EXPECT_EQ(entries[2].extraction.bytes, TextBytes(5000));
    const std::string info = Quillmere("info " + Quote(repacked)).output;
    // The one entry is c.txt. The two noise files are still stored as they are and confirm
    // nothing, so the count is 1 although the archive has 3 entries.
    EXPECT_NE(info.find("keys: th13 table (th13; trials of th13), verified on 1 entry"), std::string::npos) << info;
}

TEST(Create, ARepackOfAnOriginalThatTwoTablesReadAlikeWaitsForKeysOrGameToChooseOne)
{
    // Short text: no stored run reaches row 4's limit, where alone the th13 and th14 tables differ.
    TempDir dir;
    const fs::path original = dir.path() / "original.dat", files = dir.path() / "files", repacked = dir.path() / "new.dat";
    Fill(dir.path() / "src", {{"a.txt", "", TextBytes(3000, 1)}, {"b.txt", "", TextBytes(2000, 2)}});
    // The archive is written for th14, yet info reports the th13 table below: for these entries
    // both tables give the same bytes, so the content cannot say which one was used.
    ASSERT_EQ(Quillmere("create -q " + Quote(original) + " --game th14 -C " + Quote(dir.path() / "src")).exitCode, 0);
    const std::string tie = "th13 table, verified on 2 entries (the th14 table gives the same bytes)";
    EXPECT_NE(Quillmere("info " + Quote(original)).output.find("keys: th13 table (th13; trials of th13), verified on 2 entries (the th14 "
                                                                "table gives the same bytes)\n"),
              std::string::npos);
    // Either table the content left is the content's.
    const std::string th14Games = "(th14, th143, th15, th16, th165, th17, th18, th185, th19, th20; trials of th14, th15, th16, th17, "
                                  "th18, th19, th20)";
    EXPECT_NE(Quillmere("info --keys th14 " + Quote(original)).output.find("keys: th14 table " + th14Games + ", chosen by the user\n"),
              std::string::npos);
    ASSERT_EQ(Quillmere("extract -q " + Quote(original) + " -C " + Quote(files)).exitCode, 0);
    // A new file in row 4 whose stored bytes run past that limit: the two tables store it otherwise.
    std::string name = "new-.txt";
    // Inserts one letter after "new" that moves the name's index to 4. The difference is taken
    // modulo 8 by the & 7: if the index were 5, (4 - 5) & 7 is 7 and the letter is 'g'; if it were
    // 4 already, '`' itself goes in and changes nothing.
    name.insert(3, 1, static_cast<char>('`' + ((4 - KanakoArchive_Base::NameKeyIndex(name)) & 7)));  // '`' adds 0 modulo 8
    // Fatal, because the rest of the test depends on the new entry being in row 4. In another row
    // the two tables would store it alike and the choice would not show.
    ASSERT_EQ(KanakoArchive_Base::NameKeyIndex(name), 4u);
    // The text half lets the whole shrink, so the entry is stored compressed and can verify a
    // table. The noise half hardly shrinks, which keeps the stored bytes long enough to pass the
    // limit.
    Fill(files, {{name, "", Concat({TextBytes(40000, 3), NoiseBytes(40000, 4)})}});

    const CliRun refused = Quillmere("create -q " + Quote(repacked) + " --like " + Quote(original) + " -C " + Quote(files));
    EXPECT_EQ(refused.exitCode, 1);
    // The whole output is compared. The warning and both errors appear in spite of -q, and the
    // message names the two ways out, --keys and --game.
    EXPECT_EQ(refused.output, "quillmere: warning: keys: " + tie +
                                  "\nquillmere: the th13 table and the th14 table read every entry alike but write new entries "
                                  "otherwise: give --keys th13 or --keys th14, or --game, to choose one\n"
                                  "quillmere: a repack writes with the original's keys, which must be certain; nothing was written\n");
    EXPECT_FALSE(fs::exists(repacked));

    const std::string th14 = "th14 table " + th14Games, th13 = "th13 table (th13; trials of th13)";
    // A table may be chosen by its own name or by a game that uses it, and --keys takes a game's
    // name as well: th143 leads to the th14 table through either option.
    const std::pair<const char*, std::string> choices[] = {
        {"--keys th14", th14}, {"--keys th13", th13}, {"--game th143", th14}, {"--game th13", th13}, {"--keys th143", th14}};
    for (const auto& [option, table] : choices) {
        SCOPED_TRACE(option);
        const CliRun run =
            Quillmere("create -q " + Quote(repacked) + " --like " + Quote(original) + " " + option + " -C " + Quote(files) + " " + Quote(name));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output, "added after the original's entries: " + name + "\n");
        // The new entry tells the tables apart: the repack is verified with the one chosen alone.
        EXPECT_NE(Quillmere("info " + Quote(repacked)).output.find("keys: " + table + ", verified on 3 entries\n"),
                  std::string::npos);
        // The next case starts without an archive at this path, and the refused runs after the
        // loop can then check that none was made.
        fs::remove(repacked);
    }
    // A game of another format, or of keys the original does not use, chooses nothing.
    const std::pair<std::string, std::string> wrong[] = {
        {"--game th08", "quillmere: --game th08 writes PBGZ archives; " + original.string() + " is THA1\n"},
        {"--game th99", "quillmere: no game 'th99'"},
        {"--game th135", "quillmere: --game th135 writes TFPK archives; " + original.string() + " is THA1\n"},
    };
    for (const auto& [option, says] : wrong) {
        const CliRun run = Quillmere("create -q " + Quote(repacked) + " --like " + Quote(original) + " " + option + " -C " + Quote(files));
        // Exit code 2 marks a wrong option, unlike the 1 of the refusal above, where the options
        // were in order but the keys were not certain.
        EXPECT_EQ(run.exitCode, 2) << option;
        // The message must stand at the very start of the output. For th99 only its beginning is
        // given, so what follows may change without failing the test.
        EXPECT_EQ(run.output.rfind(says, 0), 0u) << run.output;
        EXPECT_FALSE(fs::exists(repacked));
    }
    const fs::path variantA = dir.path() / "a.dat";
    ASSERT_EQ(Quillmere("create -q " + Quote(variantA) + " --format MT19937 --keys a -C " + Quote(dir.path() / "src")).exitCode, 0);
    // Both archives are MT19937, so a comparison of formats alone would accept this game. The
    // variant found in the original has to be compared with the one the game uses.
    const CliRun run = Quillmere("create -q " + Quote(repacked) + " --like " + Quote(variantA) + " --game th105 -C " + Quote(files));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "quillmere: --game th105 writes the variant B (MT layer plus stepped XOR); " + variantA.string() +
                              " uses the variant A (MT layer alone)\n");
    // The game's keys are the ones the original carries: the repack goes on with them.
    const fs::path variantB = dir.path() / "b.dat";
    ASSERT_EQ(Quillmere("create -q " + Quote(variantB) + " --format MT19937 --keys b -C " + Quote(dir.path() / "src")).exitCode, 0);
    // files holds a.txt and b.txt with the same contents as src, so the repack finds every entry.
    // The extra file in it is not named and does not stop the run.
    const CliRun fits = Quillmere("create -q " + Quote(repacked) + " --like " + Quote(variantB) + " --game th105 -C " + Quote(files));
    EXPECT_EQ(fits.exitCode, 0) << fits.output;
    EXPECT_TRUE(fs::exists(repacked));
}

TEST(Create, AnOriginalsEntryMissingFromTheFolderIsAnErrorListingEveryOneAndWritesNothing)
{
    TempDir dir;
    const fs::path original = dir.path() / "original.dat", files = dir.path() / "files", target = dir.path() / "new.dat";
    Fill(dir.path() / "src", {{"a.txt", "", ToBytes("a")}, {"b.txt", "", ToBytes("b")}, {"c.txt", "", ToBytes("c")}});
    ASSERT_EQ(Quillmere("create -q " + Quote(original) + " --format PBG4 -C " + Quote(dir.path() / "src")).exitCode, 0);
    // Only the middle one of three files is present, so the run has to look past the first missing
    // file to find the second.
    Fill(files, {{"b.txt", "", ToBytes("b")}});
    // An archive already at the target shows that a failed run leaves the old file whole, and not
    // just that it makes no new one.
    WriteFile(target, ToBytes("an older archive"));
    const CliRun run = Quillmere("create " + Quote(target) + " --like " + Quote(original) + " -C " + Quote(files));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("lacks 2 files of"), std::string::npos) << run.output;
    // The missing files are listed one to a line in the original's order, with nothing between
    // them since b.txt is there.
    EXPECT_NE(run.output.find("  a.txt\n  c.txt\n"), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile(target), ToBytes("an older archive"));
}

TEST(Create, WhatAFormatCannotHoldIsAnErrorNamingTheFileBeforeAnythingIsWritten)
{
    struct Case {
        const char* options;
        FolderFile file;
        const char* says;
        // The file is first written by Fill with its data and then set to this size, so the test
        // needs neither the memory nor the time to write it.
        std::uint64_t sparse = 0;  // when not 0, the file is a hole of this size
    };
    // The sizes of names count folders and separators: "d/", 248 letters and ".txt" make 254 and
    // fit, while 250 letters make 256 and pass the limit of 255. Messages show the name as it
    // would be stored, so DIR/A.TXT appears with '\'.
    const Case cases[] = {
        {"--game th02", {"long-name.txt", "", {1}}, "long-name.txt: this format stores 8.3 names without folders"},
        {"--game th02", {"DIR/A.TXT", "", {1}}, "DIR\\A.TXT: this format stores 8.3 names without folders"},
        {"--game th04", {"BIG.BIN", "", NoiseBytes(70000)}, "BIG.BIN: 70000 bytes; this format holds files of at most 65535 bytes"},
        {"--game th075", {std::string(101, 'n'), "", {1}}, ": a name of 101 bytes; this format holds at most 100"},
        {"--game th07", {"d/" + std::string(248, 'n') + ".txt", "", {1}}, ": a name of 254 bytes"},  // fits
        {"--game th07", {"d/" + std::string(250, 'n') + ".txt", "", {1}}, ": a name of 256 bytes; this format holds at most 255"},
        {"--game th14", {"\xF0\x9F\x98\x80.txt", "", {1}}, ".txt: the name has characters code page 932 cannot hold"},
        {"--game th14", {"bad\xFF.txt", "", {1}}, ".txt: the name is not UTF-8 (--raw-names stores names byte for byte)"},
        {"--game th14", {"cut\xC3(.txt", "", {1}}, "(.txt: the name is not UTF-8"},  // a lead byte with no continuation
        // Names extract would not give back as they are.
        {"--game th14", {"a\\b.txt", "", {1}}, "a\\b.txt: in an archive '\\' separates folders"},
        {"--game th14", {"..\\..\\evil.txt", "", {1}}, "evil.txt: would leave the destination folder"},
        {"--game th14", {"C:x.txt", "", {1}}, "C:x.txt: would leave the destination folder"},
        {"--game th14", {"...", "", {1}}, "...: would leave the destination folder"},
        // Characters code page 932 stores as others, which extract gives back instead.
        {"--game th14", {"\xC2\xA5.txt", "", {1}},
         "\xC2\xA5.txt: code page 932 has no character of its own for \xC2\xA5 and would store it as '\\', so extract "
         "would not give this name back"},
        {"--game th14", {"a/\xE2\x80\xBE.txt", "", {1}},
         "a/\xE2\x80\xBE.txt: code page 932 has no character of its own for \xE2\x80\xBE and would store it as '~'"},
        {"--game th14", {"\xE6\x9D\xB1\xE3\x80\x9C.txt", "", {1}},
         "code page 932 has no character of its own for \xE3\x80\x9C and would store it as '\xEF\xBD\x9E'"},
        // Refused from the sizes alone: the hole is never read.
        {"--game th075", {"BIG.BIN", "", {}},
         "quillmere: FIXED108 cannot hold these files: they add up to 4294967295 bytes, and with the room kept for each "
         "one's name and record (128 bytes and the name's length) they pass 4294967295 bytes, the most its "
         "offsets reach; nothing was written\n",
         0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        TempDir dir;
        Fill(dir.path() / "in", {c.file});
        // 0xFFFFFFFF bytes are just what the offsets can reach, so the file alone would fit. The
        // room kept for BIG.BIN, 128 bytes plus 7 for its name, takes the total to 4294967430 and
        // over the limit.
        if (c.sparse) fs::resize_file(dir.path() / "in" / c.file.path, c.sparse);
        const fs::path archive = dir.path() / "out.dat";
        const CliRun run = Quillmere("create -q " + Quote(archive) + " " + c.options + " -C " + Quote(dir.path() / "in"));
        // The text of the one case that fits serves as its marker and is not searched for in the
        // output. If that text is edited in the table, it has to be edited here too.
        const bool fits = std::string(c.says) == ": a name of 254 bytes";
        EXPECT_EQ(run.exitCode, fits ? 0 : 1) << run.output;
        if (fits) continue;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("nothing was written"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(archive));
        // Just the folder "in" may remain, so a temporary file left behind fails the case as well
        // as an archive would.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

TEST(Create, TheArchiveAndTheOriginalAreNeverStoredUnderAnyNameAndEachNameLeftOutIsSaid)
{
    TempDir dir;
    const fs::path in = dir.path() / "in", archive = in / "out.dat", original = dir.path() / "original.dat";
    Fill(in, {{"a.txt", "", ToBytes("kept")}});
    // The archive is written into the folder it is made from. This first run leaves out.dat there,
    // so the next run meets its own target among the files to store.
    ASSERT_EQ(Quillmere("create -q " + Quote(archive) + " --game th07 -C " + Quote(in)).exitCode, 0);
    // A hard link is the same file under another name, so comparing paths would not find it. The
    // file's identity has to be compared.
    fs::create_hard_link(archive, in / "copy.dat");
    const CliRun run = Quillmere("create " + Quote(archive) + " --game th07 -C " + Quote(in));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("copy.dat: not stored, it is the archive being written\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("out.dat: not stored, it is the archive being written\n"), std::string::npos) << run.output;
    EXPECT_EQ(ReadBack(archive, "PBG4", "").size(), 1u);

    fs::remove(in / "copy.dat");
    // The archive is moved out of the folder to become the original, and the hard link below puts
    // it back in under a name the repack does not know. The target out.dat is then absent again.
    fs::rename(archive, original);
    fs::create_hard_link(original, in / "old.dat");
    const CliRun repack = Quillmere("create " + Quote(archive) + " --like " + Quote(original) + " -C " + Quote(in));
    ASSERT_EQ(repack.exitCode, 0) << repack.output;
    EXPECT_NE(repack.output.find("old.dat: not stored, it is the original\n"), std::string::npos) << repack.output;
    EXPECT_EQ(repack.output.find("added after"), std::string::npos) << repack.output;
}

TEST(Create, ALinkToAFolderInsideTheFolderIsNotFollowedWithLikeEither)
{
    TempDir dir;
    const fs::path in = dir.path() / "in", original = dir.path() / "original.dat", archive = dir.path() / "new.dat";
    Fill(dir.path() / "src", {{"a.txt", "", ToBytes("a")}, {"sub/up/secret", "", ToBytes("mine")}});
    ASSERT_EQ(Quillmere("create -q " + Quote(original) + " --game th07 -C " + Quote(dir.path() / "src")).exitCode, 0);
    Fill(in, {{"a.txt", "", ToBytes("a")}});
    Fill(dir.path() / "outside", {{"secret", "", ToBytes("not in the folder")}});
    fs::create_directories(in / "sub");
    // Following this link, in/sub/up/secret exists and has contents. A look-up by path alone would
    // find it and store a file from outside the folder.
    fs::create_directory_symlink(dir.path() / "outside", in / "sub" / "up");

    const CliRun plain = Quillmere("create -q " + Quote(archive) + " --game th07 -C " + Quote(in));
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    // The one entry is a.txt; the walk through the folder does not enter the link.
    EXPECT_EQ(ReadBack(archive, "PBG4", "").size(), 1u);
    fs::remove(archive);

    const CliRun repack = Quillmere("create -q " + Quote(archive) + " --like " + Quote(original) + " -C " + Quote(in));
    EXPECT_EQ(repack.exitCode, 1) << repack.output;
    EXPECT_NE(repack.output.find("lacks 1 file of"), std::string::npos) << repack.output;
    // The file counts as missing and is listed as such, by its stored name, instead of being read
    // through the link.
    EXPECT_NE(repack.output.find("  sub\\up\\secret\n"), std::string::npos) << repack.output;
    EXPECT_FALSE(fs::exists(archive));
}

TEST(Create, UsageErrors)
{
    TempDir dir;
    Fill(dir.path() / "in", {{"a.txt", "", {1}}});
    const std::string target = Quote(dir.path() / "out.dat") + " -C " + Quote(dir.path() / "in");
    // All of these end with exit code 2. The row with --like a.txt and both other options shows an
    // order: the options are checked against each other before the original is opened, as a.txt is
    // no archive and gives code 3 further down.
    const std::pair<std::string, const char*> cases[] = {
        {"create " + target, "one of --game, --format or --like is needed"},
        {"create " + target + " --game th99", "no game 'th99'"},
        {"create " + target + " --format ZIP", "no format 'ZIP'"},
        {"create " + target + " --format THA1 --keys th01", "--keys th01 names no key table of THA1 archives (th095, th12, th13, th14)"},
        {"create " + target + " --game th08 --format PBG4", "excludes"},
        {"create " + target + " --like " + Quote(dir.path() / "in" / "a.txt") + " --game th08 --pbgz-table eiyashou", "excludes"},
        {"create " + target + " --game th06 --add-new", "--add-new requires --like"},
        {"create " + Quote(dir.path() / "out.dat") + " --game th06 -C " + Quote(dir.path() / "none"), "no such folder"},
        {"create " + target + " --like " + Quote(std::string(QUILLMERE_SAMPLES) + "/mt19937.dat") + " --keys b",
         "--keys b: MT19937 archives carry their keys in the file, so no table is chosen for reading them"},
    };
    for (const auto& [arguments, says] : cases) {
        const CliRun run = Quillmere(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(says), std::string::npos) << arguments << "\n" << run.output;
    }
    // The options are in order here and only the file is not there, so the exit code is 1 and not
    // 2.
    const CliRun missing = Quillmere("create " + target + " --game th06 nothing.txt");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("nothing.txt: No such file or directory (looked for in "), std::string::npos) << missing.output;
    // The first path leaves the folder and comes back to in/a.txt, while the second really lies
    // outside. The error is expected for the second.
    const CliRun outside = Quillmere("create " + target + " --game th06 ../in/a.txt /etc/hostname");
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_NE(outside.output.find("/etc/hostname: not inside the folder"), std::string::npos) << outside.output;
    const CliRun unopenable = Quillmere("create " + target + " --like " + Quote(dir.path() / "in" / "a.txt"));
    EXPECT_EQ(unopenable.exitCode, 3) << unopenable.output;
    // One check for all the runs above, since they share this target: if any of them had written
    // an archive, it would still be there.
    EXPECT_FALSE(fs::exists(dir.path() / "out.dat"));
    // A folder with nothing to store makes no archive of no entries.
    fs::create_directories(dir.path() / "empty");
    const CliRun empty = Quillmere("create " + Quote(dir.path() / "out.dat") + " --game th06 -C " + Quote(dir.path() / "empty"));
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.output, "quillmere: no files to store; nothing was written\n");
    EXPECT_FALSE(fs::exists(dir.path() / "out.dat"));
}

TEST(Create, AWriteThatFailsHalfWayLeavesNeitherArchiveNorTemporaryFile)
{
    // The process may write files of 64 KiB at most, as on a full disk.
    TempDir dir;
    // Noise does not shrink, so 200000 bytes stay far above the limit of 65536 bytes and the write
    // fails in the middle of this entry's data and not at the start.
    Fill(dir.path() / "in", {{"big.bin", "", NoiseBytes(200000)}, {"small.txt", "", ToBytes("fits")}});
    const fs::path archive = dir.path() / "out.dat";
    WriteFile(archive, ToBytes("the previous archive"));
    const CliRun run = QuillmereWithFileLimit(64, "create -q " + Quote(archive) + " --game th07 -C " + Quote(dir.path() / "in"));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("File too large; nothing was written"), std::string::npos) << run.output;
    // The new archive must not take the old one's place before it is complete, so a failure part
    // of the way leaves the old bytes untouched.
    EXPECT_EQ(ReadFile(archive), ToBytes("the previous archive"));
    // The two are the folder "in" and the previous archive; a third entry would be the unfinished
    // temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace quillmere
