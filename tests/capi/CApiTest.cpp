// The C interface, through the shared library as a program links it.

#include "quillmere/quillmere.h"

#include "formats/pbg4/Pbg4Writer.h"
#include "tests/support/Sha256.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

// unique_ptr skips its deleter for a null pointer, so a handle that failed to open is not passed
// to qm_close.
struct Closer {
    void operator()(qm_archive* archive) const { qm_close(archive); }
};
using Archive = std::unique_ptr<qm_archive, Closer>;

// A failed open is recorded as a test failure but does not stop the test: the holder that comes
// back is then empty. Tests that go on to use the handle in ways that would crash on null put
// ASSERT_TRUE after this call.
Archive Open(const std::string& path, const qm_open_options* options = nullptr)
{
    qm_archive* archive = nullptr;
    const qm_status status = qm_open(path.c_str(), options, &archive);
    EXPECT_EQ(status, QM_OK) << path << ": " << qm_last_error();
    return Archive(archive);
}

qm_entry Info(qm_archive* archive, std::size_t index)
{
    qm_entry entry = {};
    // The library checks this field to learn which layout the caller was built with, so it has to
    // be set before the call. A value too small for the struct is refused with QM_ERROR_ARGUMENT.
    entry.size = sizeof entry;
    EXPECT_EQ(qm_entry_info(archive, index, &entry), QM_OK) << qm_last_error();
    return entry;
}

// The callback for qm_read: user is the Bytes to extend, and pieces arrive in order, so appending
// rebuilds the entry. Returning 0 asks for more; another value stops the read, which then answers
// QM_ERROR_CANCELLED.
int Append(void* user, const void* bytes, std::size_t count)
{
    auto& to = *static_cast<Bytes*>(user);
    to.insert(to.end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count);
    return 0;
}

Bytes Read(qm_archive* archive, std::size_t index)
{
    Bytes bytes;
    EXPECT_EQ(qm_read(archive, index, &Append, &bytes), QM_OK) << qm_last_error();
    return bytes;
}

// Collects an entry through a stream, asking for at most piece bytes at a time. The end of the
// entry is a successful read that gives 0 bytes, so the loop needs no size beforehand.
Bytes ReadStream(qm_archive* archive, std::size_t index, std::size_t piece)
{
    qm_stream* stream = nullptr;
    EXPECT_EQ(qm_stream_open(archive, index, &stream), QM_OK) << qm_last_error();
    Bytes bytes;
    std::vector<char> buffer(piece);
    // Starts at 1 just to enter the loop; the first read overwrites it.
    for (std::size_t got = 1; got > 0;) {
        EXPECT_EQ(qm_stream_read(stream, buffer.data(), buffer.size(), &got), QM_OK) << qm_last_error();
        // Only the first got bytes of the buffer belong to this read; the rest may be left from
        // the one before.
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    qm_stream_close(stream);
    return bytes;
}

// Every case of a manifest: the archive's path and its entries by UTF-8 name.
std::vector<std::pair<std::string, nlohmann::json>> Cases(const std::string& set)
{
    const fs::path folder = fs::path(QUILLMERE_TEST_DATA) / set;
    std::ifstream in(folder / "manifest.json");
    const auto manifest = nlohmann::json::parse(in);
    std::vector<std::pair<std::string, nlohmann::json>> cases;
    // Items without "entries" are skipped. The file name defaults to the item's name plus ".dat",
    // so an item "pbg4" with no "file" stands for pbg4.dat in the same folder.
    for (const auto& [name, entry] : manifest.items())
        if (entry.contains("entries")) cases.push_back({(folder / entry.value("file", name + ".dat")).string(), entry.at("entries")});
    return cases;
}

// Names, sizes and bytes of every entry against the manifest, read in each
// of the three ways: to a callback, into a buffer, through a stream.
std::string Compare(qm_archive* archive, const nlohmann::json& expected)
{
    // Problems are gathered as text instead of asserted one by one, so that a caller comparing
    // with "" sees all of an archive's differences in a single failure.
    std::string problems;
    // The loop below looks at entries the archive has, so it would not notice one that is missing;
    // the count does.
    if (qm_entry_count(archive) != expected.size()) problems += std::to_string(qm_entry_count(archive)) + " entries\n";
    for (std::size_t i = 0; i < qm_entry_count(archive); ++i) {
        const qm_entry entry = Info(archive, i);
        if (!expected.contains(entry.name)) {
            problems += std::string("unexpected ") + entry.name + "\n";
            // With no expected values for this name, there is nothing further to check.
            continue;
        }
        const auto& want = expected.at(entry.name);
        const std::string sha = want.at("sha256");
        if (entry.original_size != want.at("size").get<std::uint64_t>()) problems += std::string(entry.name) + ": size\n";
        if (Sha256Hex(Read(archive, i)) != sha) problems += std::string(entry.name) + ": qm_read\n";
        // Pieces of 1000 bytes make a longer entry cross many read boundaries: 3000 bytes take
        // three full pieces and then the empty read that ends it.
        if (Sha256Hex(ReadStream(archive, i, 1000)) != sha) problems += std::string(entry.name) + ": qm_stream_read\n";
        Bytes buffer(entry.original_size);
        std::size_t written = 0;
        // The buffer is exactly the declared size, so success with written equal to that size
        // shows the declared and the decoded length agree. For an empty entry data() may be null,
        // and the call must still succeed with 0 written.
        if (qm_read_into(archive, i, buffer.data(), buffer.size(), &written) != QM_OK || written != buffer.size() ||
            Sha256Hex(buffer) != sha)
            problems += std::string(entry.name) + ": qm_read_into\n";
    }
    return problems;
}

TEST(CInterface, EveryKnownAnswerArchiveReadsByteExactFromAFileAndFromMemory)
{
    std::size_t archives = 0;
    for (const char* set : {"fixtures", "fixtures-family"}) {
        for (const auto& [path, expected] : Cases(set)) {
            SCOPED_TRACE(path);
            // Opened with no options, so format and keys have to be found from the archive alone.
            Archive archive = Open(path);
            ASSERT_TRUE(archive);
            EXPECT_EQ(Compare(archive.get(), expected), "");
            // Declared before the handle that reads it and still alive when that handle is closed
            // at the end of the round.
            const Bytes bytes = ReadFile(path);
            qm_archive* inMemory = nullptr;
            ASSERT_EQ(qm_open_memory(bytes.data(), bytes.size(), nullptr, &inMemory), QM_OK) << qm_last_error();
            EXPECT_STREQ(qm_format(inMemory), qm_format(archive.get()));
            EXPECT_EQ(Compare(inMemory, expected), "");
            qm_close(inMemory);
            ++archives;
        }
    }
    // Without this, manifests that listed no cases would let the test pass with nothing compared.
    EXPECT_GT(archives, 15u);
}

TEST(CInterface, OptionsNameListsAndKeysAsTheCommandLineDoes)
{
    const std::string family2 = std::string(QUILLMERE_TEST_DATA) + "/fixtures-family2/";
    const std::string list = family2 + "th175.names.txt";
    const char* lists[] = {list.c_str()};
    // Zeroed first, so that every field not set below counts as not given; size is then filled in,
    // since zero would be refused.
    qm_open_options options = {};
    options.size = sizeof options;
    options.name_lists = lists;
    options.name_list_count = 1;
    options.game = "th175";
    Archive archive = Open(family2 + "th175.cga", &options);
    ASSERT_TRUE(archive);
    EXPECT_STREQ(qm_format(archive.get()), "CGA");
    EXPECT_STREQ(qm_keys(archive.get()), "fixed");
    std::ifstream in(family2 + "manifest.json");
    EXPECT_EQ(Compare(archive.get(), nlohmann::json::parse(in).at("th175_cga").at("entries")), "");

    Archive pbgz = Open(FixturePath("pbgz-alternative.dat"));
    EXPECT_EQ(qm_keys_basis_of(pbgz.get()), QM_KEYS_VERIFIED);
    // Clears the list and the game of the first archive. A game left over would be checked against
    // this one too, and th175 reads another format than PBGZ.
    options = {};
    options.size = sizeof options;
    options.keys = "th09";
    Archive chosen = Open(FixturePath("pbgz-alternative.dat"), &options);
    // Naming a table changes the basis from verified to chosen, even for an archive whose keys the
    // library could verify by itself.
    EXPECT_EQ(qm_keys_basis_of(chosen.get()), QM_KEYS_CHOSEN);
    // rfind with position 0 tests for a prefix: the description has to begin with this text and
    // may go on after it.
    EXPECT_EQ(std::string(qm_keys(chosen.get())).rfind("alternative table (th09), chosen by the user", 0), 0u) << qm_keys(chosen.get());
}

// Each case opens with one thing wrong and expects a status and a fragment of the text from
// qm_last_error. The later checks do the same for calls on a handle that opened well.
TEST(CInterface, EveryFailureIsAStatusAndAText)
{
    TempDir dir;
    const std::string archive = FixturePath("pbg4.dat");
    qm_archive* none = nullptr;
    struct Case {
        const char* what;
        std::string path;
        qm_open_options options;
        qm_status status;
        std::string text;
    };
    // Builds zeroed options with a valid size and then lets the case change them. The order
    // matters for the last case, which replaces that size with 8.
    const auto with = [](auto set) {
        qm_open_options options = {};
        options.size = sizeof options;
        set(options);
        return options;
    };
    // Static, so the lambda that uses it needs no capture, and the pointer it puts into the
    // options stays valid while the table is run.
    static const char* const badModulus[] = {"1234"};
    const Case cases[] = {
        {"no file", (dir.path() / "none.dat").string(), with([](auto&) {}), QM_ERROR_OPEN, "No such file or directory"},
        {"a folder", dir.path().string(), with([](auto&) {}), QM_ERROR_OPEN, "is a folder"},
        {"no archive", dir.Write("text.dat", TextBytes(3000)), with([](auto&) {}), QM_ERROR_OPEN, "not a supported archive"},
        {"an unknown game", archive, with([](auto& o) { o.game = "th99"; }), QM_ERROR_ARGUMENT, "no game 'th99'"},
        {"another game's format", archive, with([](auto& o) { o.game = "th08"; }), QM_ERROR_ARGUMENT, "--game th08 reads PBGZ archives"},
        {"a table the format lacks", archive, with([](auto& o) { o.keys = "th13"; }), QM_ERROR_ARGUMENT, "--keys th13 names no key table"},
        {"a bad modulus", archive, with([](auto& o) {
             o.rsa_moduli = badModulus;
             o.rsa_modulus_count = 1;
         }),
         QM_ERROR_ARGUMENT, "--rsa-modulus 1234: not a 512-bit modulus"},
        {"options of an older, smaller layout", archive, with([](auto& o) { o.size = 8; }), QM_ERROR_ARGUMENT, "qm_open_options.size"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qm_open(c.path.c_str(), &c.options, &none), c.status) << c.what;
        // A failed open must leave the caller's pointer null, so that code which closes or tests
        // it afterwards does not meet a stray handle.
        EXPECT_EQ(none, nullptr) << c.what;
        EXPECT_NE(std::string(qm_last_error()).find(c.text), std::string::npos) << c.what << ": " << qm_last_error();
    }
    // A null path and a null place for the result are both argument errors, reported and not
    // dereferenced.
    EXPECT_EQ(qm_open(nullptr, nullptr, &none), QM_ERROR_ARGUMENT);
    EXPECT_EQ(qm_open(archive.c_str(), nullptr, nullptr), QM_ERROR_ARGUMENT);

    Archive opened = Open(archive);
    const std::size_t count = qm_entry_count(opened.get());
    qm_entry entry = {};
    entry.size = sizeof entry;
    // Indexes run from 0 to count - 1, so count itself is the first one out of range.
    EXPECT_EQ(qm_entry_info(opened.get(), count, &entry), QM_ERROR_ARGUMENT);
    EXPECT_NE(std::string(qm_last_error()).find("no entry"), std::string::npos);
    // Too small to hold the struct's fields, so the call must refuse to fill it in, although index
    // 0 is valid.
    entry.size = 4;
    EXPECT_EQ(qm_entry_info(opened.get(), 0, &entry), QM_ERROR_ARGUMENT);
    EXPECT_EQ(qm_read(opened.get(), 0, nullptr, nullptr), QM_ERROR_ARGUMENT);
    // A buffer too small for the entry is refused before anything is read.
    std::size_t largest = 0;
    // Looks for the largest entry, so that four bytes are too few for it and the read that gets
    // stopped has something to deliver.
    for (std::size_t i = 0; i < count; ++i)
        if (Info(opened.get(), i).original_size > Info(opened.get(), largest).original_size) largest = i;
    char small[4];
    // Starts at 1 so that the 0 expected below shows the failed call set it.
    std::size_t written = 1;
    EXPECT_EQ(qm_read_into(opened.get(), largest, small, sizeof small, &written), QM_ERROR_ARGUMENT);
    EXPECT_EQ(written, 0u);
    // A callback that stops the read.
    EXPECT_EQ(qm_read(opened.get(), largest, [](void*, const void*, std::size_t) { return 1; }, nullptr), QM_ERROR_CANCELLED);
    EXPECT_EQ(qm_last_error(), std::string("stopped by the caller"));
    // Success clears the text.
    Read(opened.get(), 0);
    EXPECT_STREQ(qm_last_error(), "");
}

TEST(CInterface, DamagedArchivesAndEntriesFailWithAReasonAndNeverCrash)
{
    // An entry whose stored bytes are damaged: its read fails, the others still read.
    const std::vector<StoredFile> files = {{"a.txt", TextBytes(20000, 1)}, {"b.txt", TextBytes(20000, 2)}};
    Bytes damaged = WritePbg4(files);
    // Changes every seventh byte from a quarter to half of the archive and leaves both ends alone.
    // For 8000 bytes that is 2000, 2007 and so on below 4000, 286 bytes in all. The XOR value is
    // not zero, so every byte touched really changes.
    for (std::size_t at = damaged.size() / 4; at < damaged.size() / 2; at += 7) damaged[at] ^= 0x5A;
    qm_archive* archive = nullptr;
    // Damage may also stop the archive from opening, which is allowed; the entries are then not
    // looked at.
    if (qm_open_memory(damaged.data(), damaged.size(), nullptr, &archive) == QM_OK) {
        std::size_t failed = 0;
        for (std::size_t i = 0; i < qm_entry_count(archive); ++i) {
            Bytes bytes;
            const qm_status status = qm_read(archive, i, &Append, &bytes);
            if (status == QM_OK) continue;
            EXPECT_EQ(status, QM_ERROR_ENTRY);
            EXPECT_NE(std::string(qm_last_error()), "");
            ++failed;
        }
        // An archive that opens in spite of the damage must not report every entry as good.
        EXPECT_GT(failed, 0u);
        qm_close(archive);
    }
    // Every writer's archive cut and flipped: each open and read answers a status.
    std::mt19937 random(29);
    // Counts the variants that still open, so the check at the end can tell whether the reading
    // half of the loop ran at all.
    std::size_t opened = 0;
    for (const FormatWriter& writer : AllWriters()) {
        const Bytes whole = writer.write(files);
        // The generator has a fixed seed, so each run meets the same 60 variants per writer. Even
        // rounds only change bytes; odd rounds cut the archive first and then change bytes in what
        // is left.
        for (int k = 0; k < 60; ++k) {
            Bytes bytes = whole;
            // The remainder is at most size - 1, so at least one byte goes. It can be 0, which is
            // why the next loop tests for an empty buffer before it divides by the size.
            if (k % 2) bytes.resize(random() % bytes.size());
            // The XOR value lies between 1 and 255, so each step changes its byte; a second hit on
            // the same byte can still undo the first.
            for (int f = 0; f < 3 && !bytes.empty(); ++f) bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
            archive = nullptr;
            const qm_status status = qm_open_memory(bytes.data(), bytes.size(), nullptr, &archive);
            // Bad bytes are a failure to open, not a wrong argument, and that holds for a buffer
            // cut down to nothing as well.
            EXPECT_TRUE(status == QM_OK || status == QM_ERROR_OPEN) << writer.format << ": " << status << " " << qm_last_error();
            if (status != QM_OK) {
                EXPECT_NE(std::string(qm_last_error()), "");
                continue;
            }
            ++opened;
            for (std::size_t i = 0; i < qm_entry_count(archive); ++i) {
                Bytes out;
                const qm_status read = qm_read(archive, i, &Append, &out);
                // Damage can also leave the keys in doubt, so QM_ERROR_KEYS is a proper answer
                // here beside success and a failed entry.
                EXPECT_TRUE(read == QM_OK || read == QM_ERROR_ENTRY || read == QM_ERROR_KEYS) << read;
            }
            qm_close(archive);
        }
    }
    // Guards against a run in which every variant was refused at the open and no damaged entry was
    // read.
    EXPECT_GT(opened, 0u);
}

TEST(CInterface, StreamsReadInPiecesAndCloseAtAnyPoint)
{
    TempDir dir;
    // 5 MiB is far more than the 10 bytes read before one of the early closes below, so most of
    // the entry is still to come when the stream goes. In pieces of 65536 bytes it takes at least
    // 80 reads.
    const Bytes big = NoiseBytes(5 << 20, 3);
    const std::string path = dir.Write("big.dat", WritePbg4({{"big.bin", big}, {"small.txt", TextBytes(100)}}));
    Archive archive = Open(path);
    EXPECT_EQ(ReadStream(archive.get(), 0, 65536), big);
    // Closed after a few bytes, and before any: the decoder stops and the handle stays usable.
    for (const std::size_t first : {0u, 10u}) {
        qm_stream* stream = nullptr;
        ASSERT_EQ(qm_stream_open(archive.get(), 0, &stream), QM_OK);
        char buffer[16];
        std::size_t got = 0;
        // With first at 0 no read is made at all: the stream is opened and closed straight away,
        // and got keeps its 0.
        if (first) {
            ASSERT_EQ(qm_stream_read(stream, buffer, first, &got), QM_OK);
        }
        EXPECT_EQ(got, first);
        qm_stream_close(stream);
    }
    // Reads the other entry through the same handle, to show that the two abandoned streams left
    // it usable.
    EXPECT_EQ(Read(archive.get(), 1), TextBytes(100));

    // From memory the stream reads through the handle's own reader: the handle waits for it.
    const Bytes bytes = ReadFile(path);
    qm_archive* inMemory = nullptr;
    ASSERT_EQ(qm_open_memory(bytes.data(), bytes.size(), nullptr, &inMemory), QM_OK);
    qm_stream* stream = nullptr;
    ASSERT_EQ(qm_stream_open(inMemory, 1, &stream), QM_OK);
    Bytes out;
    // Even another entry cannot be read while the stream is open. The call answers at once with an
    // error that says busy; it does not block until the stream is closed.
    EXPECT_EQ(qm_read(inMemory, 0, &Append, &out), QM_ERROR_ARGUMENT);
    EXPECT_NE(std::string(qm_last_error()).find("busy"), std::string::npos);
    qm_stream_close(stream);
    // Closing the stream frees the handle again.
    EXPECT_EQ(Read(inMemory, 1), TextBytes(100));
    // Closed while its stream reads (opened from a path or from memory): the
    // handle, whose index the stream reads, stays until the stream is closed.
    const auto closedUnderItsStream = [&](qm_archive* handle) {
        qm_stream* reading = nullptr;
        // ASSERT inside a lambda returns from the lambda alone, so a failure here does not end the
        // test around it.
        ASSERT_EQ(qm_stream_open(handle, 0, &reading), QM_OK);
        // The handle must not be used by the caller after this; the stream alone keeps what it
        // needs alive.
        qm_close(handle);
        // One byte longer than the entry, so there is still room when all of it has arrived. The
        // last call then asks for 1 byte and gets 0, which marks the end; with an exact buffer it
        // would have to ask for 0 bytes. A stream that ran too long would fill the spare byte and
        // fail the comparison.
        Bytes streamed(big.size() + 1);
        std::size_t total = 0;
        for (std::size_t got = 1; got > 0; total += got) {
            ASSERT_EQ(qm_stream_read(reading, streamed.data() + total, std::min<std::size_t>(4096, streamed.size() - total), &got), QM_OK);
        }
        streamed.resize(total);
        EXPECT_EQ(streamed, big);
        qm_stream_close(reading);
    };
    // Raw pointers, not Archive, because the lambda closes the handle itself and a holder would
    // close it a second time.
    qm_archive* fromPath = nullptr;
    ASSERT_EQ(qm_open(path.c_str(), nullptr, &fromPath), QM_OK);
    closedUnderItsStream(fromPath);
    // Gives up inMemory, so it has to come after everything else that uses it. The bytes it was
    // opened from live until the test ends.
    closedUnderItsStream(inMemory);
}

TEST(CInterface, HandlesOnSeveralThreadsReadIndependently)
{
    const std::string path = FixturePath("pbgz-eiyashou.dat");
    // One handle reads every entry on the main thread first; the threads compare with these bytes
    // and only read them, so they can share the vector without a lock.
    Archive first = Open(path);
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < qm_entry_count(first.get()); ++i) expected.push_back(Read(first.get(), i));
    std::vector<std::thread> threads;
    // One counter per thread. Different elements of a vector of int may be written at the same
    // time, which would not hold for a vector of bool.
    std::vector<int> mismatches(4, 0);
    for (std::size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread opens its own handle on the same path, so no handle is used by two
            // threads.
            qm_archive* archive = nullptr;
            if (qm_open(path.c_str(), nullptr, &archive) != QM_OK) {
                // A negative count tells a thread that could not open the archive from one that
                // read wrong bytes.
                mismatches[t] = -1;
                return;
            }
            for (int round = 0; round < 5; ++round)
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    Bytes bytes;
                    if (qm_read(archive, i, &Append, &bytes) != QM_OK || bytes != expected[i]) ++mismatches[t];
                }
            qm_close(archive);
        });
    // All threads must have ended before the counters are read.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// Maps each file below a folder to the hash of its bytes, with the path relative to the folder and
// '/' as separator, so the result can be compared with a manifest's names on any platform. Empty
// folders do not appear. The iterator throws if the folder is absent, so the caller has to be sure
// it exists.
std::map<std::string, std::string> FilesIn(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file()) files[fs::relative(item.path(), folder).generic_u8string()] = Sha256Hex(ReadFile(item.path()));
    return files;
}

TEST(CInterface, ExtractAndTestEveryKnownAnswerArchive)
{
    for (const char* set : {"fixtures", "fixtures-family"}) {
        for (const auto& [path, expected] : Cases(set)) {
            SCOPED_TRACE(path);
            Archive archive = Open(path);
            ASSERT_TRUE(archive);
            // One thread, and then 0, the value that a zeroed selection carries. Both must give
            // the same files and the same counts.
            for (const unsigned threads : {1u, 0u}) {
                // A new folder for each round, so files left by the first cannot make the second
                // pass.
                TempDir dir;
                qm_selection selection = {};
                selection.size = sizeof selection;
                selection.threads = threads;
                qm_summary summary = {};
                summary.size = sizeof summary;
                ASSERT_EQ(qm_extract(archive.get(), (dir.path() / "out").u8string().c_str(), &selection, nullptr, nullptr, &summary), QM_OK)
                    << qm_last_error();
                EXPECT_EQ(summary.done, expected.size());
                // Comparing whole maps catches a missing file and an extra one as well as wrong
                // bytes.
                std::map<std::string, std::string> want;
                for (const auto& [name, entry] : expected.items()) want[name] = entry.at("sha256");
                EXPECT_EQ(FilesIn(dir.path() / "out"), want);
                // Clears the counts of the extraction so they cannot pass for those of the test
                // run. This also clears size, which has to be set again.
                summary = {};
                summary.size = sizeof summary;
                EXPECT_EQ(qm_test(archive.get(), &selection, nullptr, nullptr, &summary), QM_OK) << qm_last_error();
                EXPECT_EQ(summary.done, expected.size());
                EXPECT_EQ(summary.failed, 0u);
            }
        }
    }
}

TEST(CInterface, ExtractSelectsReportsAndStopsAsAskedAndWritesOnlyInsideItsFolder)
{
    TempDir dir;
    // The stored order gives the indexes used below: 0 for the big file, 1 and 2 for names that
    // differ in case, 3 for a name that climbs out of the destination.
    const std::vector<StoredFile> files = {{"big.bin", NoiseBytes(12 << 20, 1)}, {"a.txt", TextBytes(100, 2)}, {"B.TXT", TextBytes(50, 3)},
                                           {"..\\outside.txt", TextBytes(10, 4)}};
    Archive archive = Open(dir.Write("a.dat", WritePbg4(files)));
    // Two levels down, so that a file escaping from out would land in inner, where the test can
    // look for it and clear it away.
    const fs::path out = dir.path() / "inner" / "out";

    // Patterns, in their own case or in either; one that matches nothing writes nothing.
    const char* txt[] = {"*.txt"};
    qm_selection selection = {};
    selection.size = sizeof selection;
    selection.patterns = txt;
    selection.pattern_count = 1;
    qm_summary summary = {};
    summary.size = sizeof summary;
    // "*.txt" with case respected matches a.txt and ..\outside.txt but not B.TXT. One is written
    // and the other is refused, so the call reports QM_ERROR_ENTRY although done is 1.
    EXPECT_EQ(qm_extract(archive.get(), out.u8string().c_str(), &selection, nullptr, nullptr, &summary), QM_ERROR_ENTRY);
    EXPECT_EQ(summary.done, 1u);
    EXPECT_EQ(FilesIn(out).size(), 1u);
    selection.ignore_case = 1;
    EXPECT_EQ(qm_extract(archive.get(), out.u8string().c_str(), &selection, nullptr, nullptr, &summary), QM_ERROR_ENTRY);
    // Ignoring case adds B.TXT to the match: two are written and the refused one stays refused.
    EXPECT_EQ(summary.done, 2u);
    EXPECT_EQ(summary.failed, 1u) << "../outside.txt";
    EXPECT_FALSE(fs::exists(dir.path() / "inner" / "outside.txt"));
    const char* none[] = {"nothing*"};
    selection.patterns = none;
    // Removes what the earlier calls wrote, so that the absence of out afterwards says something
    // about this call.
    fs::remove_all(dir.path() / "inner");
    // A pattern without a match is treated as a wrong argument, and it is found before the
    // destination folder is made.
    EXPECT_EQ(qm_extract(archive.get(), out.u8string().c_str(), &selection, nullptr, nullptr, nullptr), QM_ERROR_ARGUMENT);
    EXPECT_EQ(qm_last_error(), std::string("no stored file matches 'nothing*'"));
    EXPECT_FALSE(fs::exists(out));

    // Progress: what started, how far, how it ended; the failure says why.
    struct Told {
        std::vector<std::string> lines;
        bool stopInside = false;
    } told;
    // A lambda without captures converts to the C function pointer; its state comes through user
    // instead.
    const qm_progress_fn record = [](void* user, size_t index, qm_outcome outcome, uint64_t done, const char* text) {
        auto& t = *static_cast<Told*>(user);
        // Reports from inside an entry are not logged, because their number depends on how the
        // bytes arrive. They serve as the moment to cancel: 1 stops the run, 0 lets it go on.
        if (outcome == QM_ENTRY_RUNNING && done > 0) return t.stopInside ? 1 : 0;
        t.lines.push_back(std::to_string(index) + " " + std::to_string(outcome) + " " + std::to_string(done) + " " + text);
        return 0;
    };
    // Drops the patterns as well, which selects every entry again.
    selection = {};
    selection.size = sizeof selection;
    // With a single thread the entries run one after another, so the expected lines have a fixed
    // order.
    selection.threads = 1;
    EXPECT_EQ(qm_extract(archive.get(), out.u8string().c_str(), &selection, record, &told, nullptr), QM_ERROR_ENTRY);
    // Each line is index, outcome, bytes and text. The outcome is 0 at the start, 1 for a finished
    // entry and 2 for a failed one; 12582912 is 12 << 20. The refused entry gives a single line,
    // with the reason in place of its name.
    EXPECT_EQ(told.lines, (std::vector<std::string>{"0 0 0 big.bin", "0 1 12582912 big.bin", "1 0 0 a.txt", "1 1 100 a.txt",
                                                    "2 0 0 B.TXT", "2 1 50 B.TXT", "3 2 0 would leave the destination folder"}))
        << ::testing::PrintToString(told.lines);

    // A callback that cancels inside the long entry: it stops there, no other starts, no file is left.
    fs::remove_all(dir.path() / "inner");
    told = {};
    told.stopInside = true;
    // big.bin comes first and is long enough to report from the inside, so the cancel falls within
    // it: one entry cancelled, none done.
    EXPECT_EQ(qm_extract(archive.get(), out.u8string().c_str(), &selection, record, &told, &summary), QM_ERROR_CANCELLED);
    EXPECT_EQ(summary.cancelled, 1u);
    EXPECT_EQ(summary.done, 0u);
    // Listing the folder needs it to exist, so this also shows that a cancelled run leaves the
    // destination itself in place, just without files.
    EXPECT_TRUE(FilesIn(out).empty());
    // stopInside is still set, so a test run is cancelled in the same way as an extraction.
    EXPECT_EQ(qm_test(archive.get(), &selection, record, &told, &summary), QM_ERROR_CANCELLED);
}


// qm_create with the options given as (name, value) pairs, and its summary.
struct Created {
    qm_status status;
    std::string error;
    qm_create_summary summary;
    std::string notes;
};

// Runs qm_create and brings back its status, texts and summary together, so a test can check all
// of them after other calls have been made.
Created Create(const fs::path& archive, const fs::path& folder, const qm_create_options& options, qm_progress_fn progress = nullptr,
               void* user = nullptr)
{
    Created created = {};
    created.summary.size = sizeof created.summary;
    created.status = qm_create(archive.u8string().c_str(), folder.u8string().c_str(), &options, progress, user, &created.summary);
    // Read straight after the call, because the next successful call clears the text.
    created.error = qm_last_error();
    // The pointer is null when there are no notes; building a string from null is undefined
    // behaviour, so that case becomes an empty one.
    created.notes = created.summary.notes ? created.summary.notes : "";
    return created;
}

qm_create_options CreateOptions()
{
    qm_create_options options = {};
    options.size = sizeof options;
    return options;
}

// Writes files by UTF-8 name, with '/' between folders, and makes the folders they need. u8path
// matters on Windows, where a plain narrow string would be read in the system's code page.
void Fill(const fs::path& folder, const std::map<std::string, Bytes>& files)
{
    for (const auto& [name, bytes] : files) {
        fs::create_directories((folder / fs::u8path(name)).parent_path());
        WriteFile(folder / fs::u8path(name), bytes);
    }
}

// Every entry of an archive by its UTF-8 name, in stored order.
std::vector<std::pair<std::string, Bytes>> Entries(const fs::path& path, const qm_open_options* options = nullptr)
{
    std::vector<std::pair<std::string, Bytes>> entries;
    Archive archive = Open(path.u8string(), options);
    // Open has recorded the failure by now; an empty list makes the caller's comparison fail too,
    // instead of crashing on a null handle.
    if (!archive) return entries;
    for (std::size_t i = 0; i < qm_entry_count(archive.get()); ++i) entries.push_back({Info(archive.get(), i).name, Read(archive.get(), i)});
    return entries;
}

TEST(CInterface, CreateWritesWhatAGameOrAFormatNamesAndReadsBackByteExact)
{
    TempDir dir;
    const fs::path src = dir.path() / "src";
    // Covers a name outside ASCII in a subfolder, an empty file, and bytes that hardly compress
    // beside text that does.
    const std::map<std::string, Bytes> files = {{"b.txt", TextBytes(3000, 1)},
                                                {"data/\xE6\x9D\xB1\xE6\x96\xB9.txt", TextBytes(700, 2)},
                                                {"empty.txt", {}},
                                                {"noise.bin", NoiseBytes(5000, 3)}};
    Fill(src, files);
    struct Case {
        const char* game;
        const char* format;
        const char* keys;
        const char* written;
    };
    // A game alone settles the format, a format alone is enough, and a format may be joined by a
    // key table. The last column is what the finished archive must report when opened.
    const Case cases[] = {{"th08", nullptr, nullptr, "PBGZ"}, {"th13", nullptr, nullptr, "THA1"}, {nullptr, "PBG4", nullptr, "PBG4"},
                          {nullptr, "THA1", "th14", "THA1"}, {"th105", nullptr, nullptr, "MT19937"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        qm_create_options options = CreateOptions();
        options.game = c.game;
        options.format = c.format;
        options.keys = c.keys;
        // The archive written inside the folder is never stored, and an old one there is replaced.
        const fs::path archive = src / "out.dat";
        // This old file lies in the folder being packed, so it would be picked up as input if the
        // output were not left out.
        WriteFile(archive, ToBytes("an old archive"));
        const Created created = Create(archive, src, options);
        ASSERT_EQ(created.status, QM_OK) << created.error;
        EXPECT_EQ(created.summary.entries, files.size());
        // 3000 + 700 + 0 + 5000; the 14 bytes of the old archive are not counted.
        EXPECT_EQ(created.summary.input_bytes, 8700u);
        EXPECT_EQ(created.summary.archive_bytes, fs::file_size(archive));
        EXPECT_EQ(created.notes, "out.dat: not stored, it is the archive being written");
        // The archive is read back with the game and keys it was written with. The format is not
        // passed on, so detection has to find it.
        qm_open_options reading = {};
        reading.size = sizeof reading;
        reading.game = c.game;
        reading.keys = c.keys;
        Archive opened = Open(archive.u8string(), &reading);
        ASSERT_TRUE(opened);
        EXPECT_STREQ(qm_format(opened.get()), c.written);
        // A map, so that the comparison is by name and does not depend on the order in which the
        // writer stored the files.
        std::map<std::string, Bytes> back;
        for (const auto& [name, bytes] : Entries(archive, &reading)) back[name] = bytes;
        EXPECT_EQ(back, files);
        opened.reset();  // Windows removes no file that is open
        fs::remove(archive);
    }
}

TEST(CInterface, CreateRepacksAKnownAnswerArchiveWithAFileChangedAndOneAdded)
{
    TempDir dir;
    const fs::path original = dir.path() / "original.dat", files = dir.path() / "files", repacked = dir.path() / "new.dat";
    fs::copy_file(FixturePath("pbg4.dat"), original);
    std::vector<std::string> order;
    {
        Archive archive = Open(original.u8string());
        ASSERT_TRUE(archive);
        // A null selection means every entry, so the folder afterwards holds a file for each one.
        ASSERT_EQ(qm_extract(archive.get(), files.u8string().c_str(), nullptr, nullptr, nullptr, nullptr), QM_OK) << qm_last_error();
        // Notes the names in stored order, which the repack is expected to keep.
        for (std::size_t i = 0; i < qm_entry_count(archive.get()); ++i) order.push_back(Info(archive.get(), i).name);
    }
    // The test changes the second entry and needs unchanged ones on both sides of it.
    ASSERT_GE(order.size(), 3u);
    const Bytes changed = TextBytes(4321, 9), added = TextBytes(999, 8);
    WriteFile(files / fs::u8path(order[1]), changed);
    // Two files the original does not have. The first lies under the path named below and is to be
    // added; the second is not named and must be left out.
    Fill(files, {{"new/added.txt", added}, {"stray.txt", TextBytes(10, 7)}});

    const char* paths[] = {"new"};
    qm_create_options options = CreateOptions();
    // Kept in a variable because the options hold only a pointer to its text; a temporary would be
    // gone before qm_create reads it.
    const std::string like = original.u8string();
    options.like = like.c_str();
    options.paths = paths;
    options.path_count = 1;
    const Created created = Create(repacked, files, options);
    ASSERT_EQ(created.status, QM_OK) << created.error;
    EXPECT_EQ(created.summary.entries, order.size() + 1);
    EXPECT_EQ(created.summary.added, 1u);
    EXPECT_EQ(created.summary.left_out, 1u);
    EXPECT_GE(created.summary.reused, 1u);
    // The note spells the new name with a backslash, while the name read back at the end of the
    // test has '/'.
    EXPECT_EQ(created.notes, "added after the original's entries: new\\added.txt\n"
                             "left out, not in the original (give it as a PATH, or --add-new, to add it): stray.txt");

    // The original's order, its bytes but for the file changed, the file added last.
    std::ifstream in(fs::path(QUILLMERE_TEST_DATA) / "fixtures" / "manifest.json");
    const auto expected = nlohmann::json::parse(in).at("pbg4").at("entries");
    const auto entries = Entries(repacked);
    ASSERT_EQ(entries.size(), order.size() + 1);
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(entries[i].first, order[i]);
        // The changed entry is compared with its new bytes; all others must still have the hashes
        // of the original's manifest, whether their stored bytes were copied or packed again.
        if (i == 1)
            EXPECT_EQ(entries[i].second, changed);
        else
            EXPECT_EQ(Sha256Hex(entries[i].second), expected.at(order[i]).at("sha256").get<std::string>());
    }
    EXPECT_EQ(entries.back().first, "new/added.txt");
    EXPECT_EQ(entries.back().second, added);
}

TEST(CInterface, CreateFailsWithAStatusAndTheCommandLinesTextAndWritesNothing)
{
    TempDir dir;
    const fs::path src = dir.path() / "src", archive = dir.path() / "out.dat";
    Fill(src, {{"a.bin", NoiseBytes(3000, 1)}, {"b.bin", NoiseBytes(2000, 2)}});
    // Noise is stored as it is: nothing in a THA1 archive of it tells the key tables apart.
    const fs::path uncertain = dir.path() / "uncertain.dat";
    qm_create_options tha1 = CreateOptions();
    tha1.format = "THA1";
    tha1.keys = "th13";
    // Stops the test if the archive cannot be made, since several cases below use it as their
    // original.
    ASSERT_EQ(Create(uncertain, src, tha1).status, QM_OK);
    // The lambdas in the table take pointers into these strings, so they have to outlive the loop
    // that runs the cases.
    const std::string uncertainPath = uncertain.u8string(), missingPath = (dir.path() / "none.dat").u8string();

    struct Case {
        const char* what;
        // std::function, because some of these lambdas capture the paths above and a plain
        // function pointer could not hold them.
        std::function<void(qm_create_options&)> set;
        fs::path folder;
        qm_status status;
        std::string text;
    };
    const Case cases[] = {
        {"no such format", [](auto& o) { o.format = "PBG9"; }, src, QM_ERROR_ARGUMENT, "no format 'PBG9' ("},
        {"neither game, format nor original", [](auto&) {}, src, QM_ERROR_ARGUMENT, "one of --game, --format or --like is needed"},
        {"a game and a format", [](auto& o) { o.game = "th08"; o.format = "PBG4"; }, src, QM_ERROR_ARGUMENT, "--game excludes --format"},
        {"a TFPK game whose key is private", [](auto& o) { o.game = "th145"; }, src, QM_ERROR_ARGUMENT, "TFPK archives of th145 cannot be written"},
        {"no folder", [](auto& o) { o.format = "PBG4"; }, dir.path() / "none", QM_ERROR_ARGUMENT, "no such folder"},
        {"a path outside the folder",
         [](auto& o) {
             // Static because the options keep the pointer after this lambda has returned; a local
             // array would be gone by the time qm_create reads it.
             static const char* const outside[] = {"../elsewhere"};
             o.format = "PBG4";
             o.paths = outside;
             o.path_count = 1;
         },
         src, QM_ERROR_ARGUMENT, "../elsewhere: not inside the folder"},
#if !defined(_WIN32)  // paths on Windows are UTF-8 in every case
        // Texts are UTF-8 whatever the names: bytes that are no UTF-8 come back as \xNN.
        {"a name kept as stored that is no UTF-8",
         [](auto& o) {
             static const char* const raw[] = {"bad\xFF.bin"};
             o.format = "PBG4";
             o.raw_names = 1;
             o.paths = raw;
             o.path_count = 1;
         },
         src, QM_ERROR_ARGUMENT, "bad\\xFF.bin: "},
#endif
        {"no original", [&](auto& o) { o.like = missingPath.c_str(); }, src, QM_ERROR_OPEN, "failed to open archive. "},
        {"an original's keys not certain", [&](auto& o) { o.like = uncertainPath.c_str(); }, src, QM_ERROR_KEYS,
         "a repack writes with the original's keys, which must be certain; nothing was written"},
        {"a file of the original missing", [&](auto& o) {
             // Naming the table gets past the check for certain keys that the case before fails
             // on, so this one reaches the check for missing files.
             o.like = uncertainPath.c_str();
             o.keys = "th13";
         },
         dir.path() / "partial", QM_ERROR_ARGUMENT, "lacks 1 file of " + uncertainPath + "; nothing was written:\n  b.bin"},
    };
    // The table stores just the path of this folder, so it can be filled here, before the loop. It
    // holds a.bin but not b.bin, which gives the one missing file.
    Fill(dir.path() / "partial", {{"a.bin", NoiseBytes(3000, 1)}});
    for (const Case& c : cases) {
        qm_create_options options = CreateOptions();
        c.set(options);
        const Created created = Create(archive, c.folder, options);
        EXPECT_EQ(created.status, c.status) << c.what;
        EXPECT_NE(created.error.find(c.text), std::string::npos) << c.what << ": " << created.error;
        // No case may leave an output behind. As all cases share the path, a file written by one
        // would show up at once.
        EXPECT_FALSE(fs::exists(archive)) << c.what;
    }
    EXPECT_EQ(qm_create(nullptr, src.u8string().c_str(), nullptr, nullptr, nullptr, nullptr), QM_ERROR_ARGUMENT);
    qm_create_options small = CreateOptions();
    // Smaller than the real struct, so the library must refuse it without reading the fields
    // beyond.
    small.size = 8;
    EXPECT_EQ(Create(archive, src, small).status, QM_ERROR_ARGUMENT);
    // With the original's table named, the same repack goes through.
    qm_create_options keys = CreateOptions();
    keys.like = uncertainPath.c_str();
    keys.keys = "th13";
    const Created repacked = Create(archive, src, keys);
    EXPECT_EQ(repacked.status, QM_OK) << repacked.error;
    // Both files are the same as in the original, so the stored bytes of both are copied.
    EXPECT_EQ(repacked.summary.reused, 2u);
}

TEST(CInterface, CreateTellsEachFileInOrderAndACancelLeavesNothing)
{
    TempDir dir;
    const fs::path src = dir.path() / "src", archive = dir.path() / "out.dat";
    // Named so that alphabetical order puts the long file in the middle: one file is complete
    // before the cancel below and one has not been started.
    Fill(src, {{"a.txt", TextBytes(100, 1)}, {"big.bin", NoiseBytes(12 << 20, 2)}, {"c.txt", TextBytes(50, 3)}});
    struct Told {
        std::vector<std::string> lines;
        int running = 0;
        bool stopInside = false;
    } told;
    const qm_progress_fn record = [](void* user, size_t index, qm_outcome outcome, uint64_t done, const char* text) {
        auto& t = *static_cast<Told*>(user);
        if (outcome == QM_ENTRY_RUNNING && done > 0) {
            // Counted but not logged, as the number of these reports is not fixed.
            ++t.running;
            return t.stopInside ? 1 : 0;
        }
        t.lines.push_back(std::to_string(index) + " " + std::to_string(outcome) + " " + std::to_string(done) + " " + text);
        return 0;
    };
    qm_create_options options = CreateOptions();
    options.format = "PBG4";
    const Created created = Create(archive, src, options, record, &told);
    ASSERT_EQ(created.status, QM_OK) << created.error;
    EXPECT_EQ(told.lines, (std::vector<std::string>{"0 0 0 a.txt", "0 1 100 a.txt", "1 0 0 big.bin", "1 1 12582912 big.bin",
                                                    "2 0 0 c.txt", "2 1 50 c.txt"}))
        << ::testing::PrintToString(told.lines);
    // More than one report from inside the 12 MiB file, so a caller can show progress and has a
    // chance to cancel before the end.
    EXPECT_GT(told.running, 1) << "bytes inside the long file";

    // Cancelled inside the long file: nothing is written, not even a temporary file, and an archive there stays as it was.
    const Bytes before = ReadFile(archive);
    told = {};
    told.stopInside = true;
    const Created cancelled = Create(archive, src, options, record, &told);
    EXPECT_EQ(cancelled.status, QM_ERROR_CANCELLED);
    // Start and end of a.txt and the start of big.bin. A line for c.txt would mean the run went on
    // after the cancel.
    EXPECT_EQ(told.lines.size(), 3u) << ::testing::PrintToString(told.lines);
    EXPECT_EQ(ReadFile(archive), before);
    std::size_t items = 0;
    // Adds 1 for each item that is neither the source folder nor the archive, so any temporary
    // file left beside them makes the sum non-zero.
    for (const auto& item : fs::directory_iterator(dir.path())) items += item.path() != src && item.path() != archive;
    EXPECT_EQ(items, 0u);
}

// Arrays of texts: a null one with a count, or a null text in one, is an
// error, never read as none given (every entry, the whole folder).
TEST(CInterface, NullTextsInArraysAreRefusedAndSummariesStartAtZero)
{
    TempDir dir;
    Archive archive = Open(FixturePath("pbg4.dat"));
    const char* const withNull[] = {"*.txt", nullptr};
    qm_selection selection = {};
    selection.size = sizeof selection;
    selection.patterns = withNull;
    selection.pattern_count = 2;
    qm_summary summary = {};
    summary.size = sizeof summary;
    // Filled with a value no run here would give, so the zero sum below shows that the call
    // cleared all four fields even though it was refused.
    summary.done = summary.failed = summary.cancelled = summary.keys_in_doubt = 77;
    EXPECT_EQ(qm_extract(archive.get(), (dir.path() / "out").u8string().c_str(), &selection, nullptr, nullptr, &summary),
              QM_ERROR_ARGUMENT);
    // The text names the array and the index, and the valid pattern before the null does not let
    // the call start.
    EXPECT_EQ(qm_last_error(), std::string("qm_selection.patterns[1] is null"));
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
    EXPECT_EQ(summary.done + summary.failed + summary.cancelled + summary.keys_in_doubt, 0u);
    // pattern_count is still 2, so this is a count without an array, not a request for every
    // entry.
    selection.patterns = nullptr;
    EXPECT_EQ(qm_test(archive.get(), &selection, nullptr, nullptr, nullptr), QM_ERROR_ARGUMENT);
    EXPECT_EQ(qm_last_error(), std::string("qm_selection.patterns is null, with a count of 2"));

    qm_open_options options = {};
    options.size = sizeof options;
    // A count of 1 while name_lists stays null.
    options.name_list_count = 1;
    qm_archive* none = nullptr;
    EXPECT_EQ(qm_open(FixturePath("pbg4.dat").c_str(), &options, &none), QM_ERROR_ARGUMENT);
    EXPECT_EQ(none, nullptr);

    Fill(dir.path() / "src", {{"a.bin", NoiseBytes(100, 1)}});
    qm_create_options create = CreateOptions();
    create.format = "PBG4";
    // Points at the second element of the array above, which makes a list of one text that is
    // null.
    create.paths = withNull + 1;
    create.path_count = 1;
    EXPECT_EQ(Create(dir.path() / "new.dat", dir.path() / "src", create).status, QM_ERROR_ARGUMENT);
    EXPECT_FALSE(fs::exists(dir.path() / "new.dat"));
}

// Entries whose bytes depend on keys nothing settled (a hiss in a .wav whose
// rows th08's and th09's tables treat differently, in an archive whose name
// says nothing): every run on several threads counts them alike and fails
// none, and a stream says so at its end.
TEST(CInterface, KeysInDoubtAreCountedAfterTheRunOnEveryThreadAndByStreams)
{
    TempDir dir;
    Bytes noise = NoiseBytes(300000, 7);
    // Four bytes, lowest first, as WAV headers need them: 22050 is 0x5622 and becomes 22 56 00 00
    // in hex.
    auto le32 = [](std::uint32_t v) { return Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; };
    Bytes wav = ToBytes("RIFF");
    // Builds a 44-byte header and then the noise. The first size is 36 plus the data, 300036 here,
    // as it leaves out the 8 bytes before it. One channel of 16-bit samples at 22050 per second
    // gives the 44100 bytes per second.
    for (const Bytes& part : {le32(36 + static_cast<std::uint32_t>(noise.size())), ToBytes("WAVEfmt "), le32(16),
                              Bytes{1, 0, 1, 0}, le32(22050), le32(44100), Bytes{2, 0, 16, 0}, ToBytes("data"),
                              le32(static_cast<std::uint32_t>(noise.size())), noise})
        wav.insert(wav.end(), part.begin(), part.end());
    std::map<std::string, Bytes> files;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) files[name] = wav;
    Fill(dir.path() / "src", files);
    qm_create_options options = CreateOptions();
    // Written with th09's table, but opened below without naming a game, so the reader has to work
    // out the table by itself.
    options.game = "th09";
    const fs::path path = dir.path() / "voices.dat";
    ASSERT_EQ(Create(path, dir.path() / "src", options).status, QM_OK);
    Archive archive = Open(path.u8string());
    // Everything after this depends on the keys being unsettled, so the test ends here if they are
    // not.
    ASSERT_EQ(qm_keys_basis_of(archive.get()), QM_KEYS_UNSETTLED) << qm_keys(archive.get());
    qm_selection selection = {};
    selection.size = sizeof selection;
    selection.threads = 2;
    // Repeated because the order in which two threads take the entries can differ from run to run;
    // the counts must not.
    for (int run = 0; run < 20; ++run) {
        qm_summary summary = {};
        summary.size = sizeof summary;
        // The run answers QM_ERROR_KEYS with no entry failed: the bytes were decoded, but nothing
        // shows that the table was the right one. All four files are alike, so all four are
        // counted.
        EXPECT_EQ(qm_test(archive.get(), &selection, nullptr, nullptr, &summary), QM_ERROR_KEYS) << qm_last_error();
        EXPECT_EQ(summary.failed, 0u);
        EXPECT_EQ(summary.keys_in_doubt, 4u);
    }
    qm_stream* stream = nullptr;
    ASSERT_EQ(qm_stream_open(archive.get(), 0, &stream), QM_OK);
    std::vector<char> buffer(1 << 16);
    qm_status status = QM_OK;
    // Ends on the first status other than QM_OK or on an empty read. If the stream closed with a
    // plain 0 bytes and QM_OK, status would stay QM_OK and the check below would fail.
    for (std::size_t got = 1; got > 0 && status == QM_OK;) status = qm_stream_read(stream, buffer.data(), buffer.size(), &got);
    EXPECT_EQ(status, QM_ERROR_KEYS);
    qm_stream_close(stream);
}

}  // namespace
}  // namespace quillmere::testing
