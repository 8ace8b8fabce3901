// quillmere: lists, tests and extracts the files stored in the games' .dat
// archives, through the same detection, rows, sorting and extraction loop as
// the window.

#include "app/Create.h"
#include "app/CreateRequest.h"
#include "app/InputFiles.h"
#include "app/NameLists.h"
#include "app/Extraction.h"
#include "app/NameText.h"
#include "app/OutputFile.h"
#include "app/Reading.h"
#include "app/Selection.h"
#include "app/Shell.h"
#include "app/Wildcard.h"
#include "cli/ConsoleText.h"
#include "cli/ListOutput.h"
#include "cli/StatusLine.h"
#include "archive/Formats.h"
#include "codec/RsaBlock.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "app/WindowsPaths.h"

#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillmere::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kExitFailedEntries = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotOpen = 3;
// Every selected entry written (or sound), but some of them under keys
// nothing decided, which another candidate would give other bytes.
constexpr int kExitKeysInDoubt = 4;
constexpr int kExitCancelled = 130;

// True while the archive opens: nothing of a run exists yet to be finished or
// removed, so Ctrl+C then ends the tool at once rather than after the key checks.
std::atomic<bool> g_opening{false};
// True while a status line is on the terminal: a process ended at once ends its line.
std::atomic<bool> g_statusShown{false};

struct Options {
    std::string archive;
    std::string pbgzTable = "auto";
    std::string keys;  // a key table named by the user ("th12", or a game's id); empty: chosen from content
    bool rawNames = false;
    std::string format;
    std::string sort;
    bool descending = false;
    std::vector<std::string> patterns;
    bool ignoreCase = false;  // -i: patterns match ASCII letters in either case
    bool addNew = false;      // create --like --add-new: every file the original lacks, but editors' leftovers
    std::string folder = ".";
    bool quiet = false;
    bool verbose = false;  // -v: a line per entry on a terminal too, as logs and pipes get
    int jobs = 0;  // threads for extract and test; 0: one per core
    std::string game;         // a game id ("th08"): its format and keys
    // create
    std::string writeFormat;  // a format name ("PBG4")
    std::string like;         // the archive to repack like
    std::vector<std::string> paths;
    std::vector<std::string> nameLists;  // --names, for the formats that store only hashes of names
    std::vector<std::string> rsaModuli;  // --rsa-modulus, beside the known ones of TFPK archives
};

bool StandardOutputIsTerminal() { return IsTerminal(stdout); }

// Paths and other texts of the system are UTF-8: on Windows the arguments
// come through the wide interface and paths go back through it.
constexpr NameEncoding kSystemText = NameEncoding::Utf8;

// Names are shown and files created in UTF-8 unless --raw-names keeps them as
// stored (on Windows, which names files in UTF-16, that is the bytes read in
// the system's ANSI code page).
NameEncoding Encoding(const Options& options) { return options.rawNames ? NameEncoding::Stored : NameEncoding::Utf8; }

// Says a problem of the options, as a usage error: exit code 2.
int UsageError(const std::string& problem)
{
    std::cerr << "quillmere: " << Printable(problem, kSystemText) << "\n";
    return kExitUsage;
}

ReadingOptions Reading(const Options& options)
{
    ReadingOptions reading;
    reading.game = options.game;
    reading.keys = options.keys;
    reading.pbgzTable = options.pbgzTable;
    reading.nameLists = options.nameLists;
    reading.rsaModuli = options.rsaModuli;
    return reading;
}

// Opens the archive as File > Open does, with the keys and names the options
// give. Reports a failure and answers its exit code; 0 when the archive is open.
// Auto decides from content; where content cannot, no question is asked
// here and the Touhou Eiyashou table stays (the key report says so).
int OpenArchive(ShellState& shell, const Options& options)
{
    g_opening = true;
    struct Opened {
        ~Opened() { g_opening = false; }
    } opened;
    std::string problem;
    switch (OpenForReading(shell, options.archive, Reading(options), problem)) {
    case OpenOutcome::Opened: return 0;
    case OpenOutcome::BadOption: return UsageError(problem);
    case OpenOutcome::CannotOpen: break;
    }
    std::cerr << "failed to open archive. " << Printable(options.archive, kSystemText) << ": " << Printable(problem, kSystemText) << "\n";
    return kExitCannotOpen;
}

// Keys that may be wrong without any entry failing, or that the user chose
// against what the content says, get a warning before entries are decoded.
void WarnAboutKeys(const CurrentArchive& archive)
{
    for (const std::string& line : KeyWarnings(archive)) std::cerr << "quillmere: " << line << "\n";
}

// The entries a run finished soundly whose bytes depend on keys nothing
// settled (see PBGArchive::KeyChoiceMattersAt): asked once the run is over.
struct KeysInDoubt {
    std::vector<std::size_t> finished;  // rows

    void EntryDone(std::size_t row, EntryOutcome outcome)
    {
        if (outcome == EntryOutcome::Written) finished.push_back(row);
    }
    std::size_t Count(const ShellState& shell) const
    {
        if (!shell.archive.keys().InDoubt()) return 0;
        std::size_t count = 0;
        for (const std::size_t row : finished) count += shell.archive.get()->KeyChoiceMattersAt(shell.rows.EntryIndex(row));
        return count;
    }
};

// "depends on the key table, which is undecided: --keys th02 or --keys th01 settles it", after a count.
std::string DependsOnKeys(const CurrentArchive& archive, std::size_t count)
{
    const KeyReport& keys = archive.keys();
    const char* state = !keys.unruled.empty() ? "not certain" : keys.basis == KeyReport::Basis::Undecided ? "undecided" : "unverified";
    return std::string(count == 1 ? "depends" : "depend") + " on the key table, which is " + state + ": " + KeyTableOptions(archive) +
           " settles it";
}

int List(const Options& options)
{
    ShellState shell;
    if (const int failed = OpenArchive(shell, options)) return failed;
    if (!options.sort.empty() || options.descending) {
        // The names of the five columns, in column order.
        static const std::string kSortNames[kColumnCount] = {"name", "path", "type", "size", "ratio"};
        const std::string sort = options.sort.empty() ? "name" : options.sort;
        const int column = static_cast<int>(std::find(kSortNames, kSortNames + kColumnCount, sort) - kSortNames);
        ColumnClick(shell.rows, shell.sort, column);
        if (options.descending) ColumnClick(shell.rows, shell.sort, column);  // as a second click does
    }
    ListFormat format = StandardOutputIsTerminal() ? ListFormat::Table : ListFormat::Tsv;
    if (options.format == "table") format = ListFormat::Table;
    if (options.format == "tsv") format = ListFormat::Tsv;
    if (options.format == "json") format = ListFormat::Json;
    const NameEncoding encoding = Encoding(options);
    PrintRows(std::cout, shell.rows, format, encoding, {shell.archive.formatName(), DescribeKeys(shell.archive)});
    return 0;
}

int Info(const Options& options)
{
    ShellState shell;
    if (const int failed = OpenArchive(shell, options)) return failed;
    std::uint64_t extracted = 0, stored = 0;
    for (std::size_t row = 0; row < shell.rows.size(); ++row) {
        extracted += shell.rows.OriginalSize(row);
        stored += shell.rows.CompressedSize(row);
    }
    std::cout << "format: " << shell.archive.formatName() << "\nentries: " << shell.rows.size()
              << "\nextracted size: " << extracted << "\nstored size: " << stored
              << "\nkeys: " << DescribeKeys(shell.archive) << "\n";
    NameReport names;
    if (shell.archive.get()->GetNameReport(names)) std::cout << "names: " << DescribeNames(names) << "\n";
    return 0;
}

// Names in messages: stored names as the terminal shows them.
std::string Shown(const std::string& stored, NameEncoding encoding)
{
    return Printable(PresentName(stored, encoding), encoding);
}

// What a terminal shows for a reader's failure: the window's text without its
// advice to restart, which means nothing here.
const char* TerminalText(EntryFailure failure)
{
    switch (failure) {
    case EntryFailure::ReadError: return "unexpected error occurred.";
    case EntryFailure::ReadErrorPbgz: return "unexpected error occurred!";
    case EntryFailure::Corrupted: return "data may be corrupted!";
    case EntryFailure::DecryptionFailed: return "failed to decrypt.";
    case EntryFailure::OutOfMemory: return " out of memory";
    }
    return "failed";
}

// The run's log on standard error, printed from what the run reports of each
// entry: "NAME extracting..." when its reader starts it, then "finished." or
// why it failed; nothing more for one that Cancel stopped. Quiet, only a
// failed entry, whole, once it has failed. Under a status line, lines are
// printed whole above it.
struct Progress {
    const RowTable& rows;
    bool quiet = false;
    NameEncoding encoding = NameEncoding::Stored;
    StatusLine* status = nullptr;
    bool lineOpen = false;  // something is on the current line
    std::string held{};     // the start of a line kept for a status line

    EntryObserver Observer()
    {
        return {[this](std::size_t row) { Started(row); }, [this](std::size_t row, const EntryReport& report) { Ended(row, report); }};
    }
    bool Held() const { return status && status->shown(); }
    static bool Callback(const char*, void*) { return !CancelRequested; }

    std::string StartText(std::size_t row) const { return Shown(rows.StoredName(row), encoding) + text::kExtracting; }
    void Started(std::size_t row)
    {
        if (!quiet) Write(StartText(row));
    }
    void Ended(std::size_t row, const EntryReport& report)
    {
        if (report.outcome == EntryOutcome::Written) {
            if (!quiet) Line("finished.");
            return;
        }
        if (report.outcome == EntryOutcome::Cancelled) {
            if (!quiet && lineOpen) Line("");
            return;
        }
        if (quiet && report.started) Write(StartText(row));
        switch (report.reason) {
        case FailureReason::Reader:
            Line(TerminalText(report.failure));
            break;
        case FailureReason::CannotCreate:
            Line(std::string(text::kFailedToCreate) + " " + Shown(rows.StoredName(row), encoding) + Shown(": " + report.detail, encoding));
            break;
        default:  // the reader failed without a text: its line would run on into the next entry's name
            if (lineOpen) Line("failed: the archive could not be read there.");
            break;
        }
    }
    void Write(const std::string& text)
    {
        if (Held())
            held += text;
        else
            std::cerr << text << std::flush;
        lineOpen = lineOpen || !text.empty();
    }
    void Line(const std::string& text)
    {
        if (Held())
            status->Print(std::cerr, held + text + "\n");
        else
            std::cerr << text << "\n" << std::flush;
        held.clear();
        lineOpen = false;
    }
    // An entry left unfinished (by Cancel) ends its line.
    void End()
    {
        if (lineOpen) Line("");
    }
};

// What a run tells of the bytes of the entries under way (every few MiB, from
// the threads that run them), kept per row so that a status line counts each
// entry's bytes once: partly while it runs, whole when it ends.
struct RowBytes {
    StatusLine& status;
    std::vector<std::uint64_t> told;  // per row; each touched only by the thread running its entry

    RowBytes(StatusLine& line, std::size_t rows) : status(line), told(line.shown() ? rows : 0) {}
    void Progressed(std::size_t row, std::uint64_t done)
    {
        status.Moved(static_cast<std::int64_t>(done - told[row]));
        told[row] = done;
    }
    void Ended(std::size_t row, std::uint64_t size, EntryOutcome outcome)
    {
        if (told.empty()) return;
        status.Done(size, told[row],
                    outcome == EntryOutcome::Written  ? StatusLine::Ending::Whole
                    : outcome == EntryOutcome::Failed ? StatusLine::Ending::Failed
                                                      : StatusLine::Ending::Cancelled);
        told[row] = 0;
    }
};

// The selected rows' count and the bytes they hold.
std::pair<std::size_t, std::uint64_t> SelectedTotals(const RowTable& rows, const Selection& selection)
{
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    for (long row = selection.NextSelected(-1); row >= 0 && static_cast<std::size_t>(row) < rows.size();
         row = selection.NextSelected(row)) {
        ++count;
        bytes += rows.OriginalSize(static_cast<std::size_t>(row));
    }
    return {count, bytes};
}

// The entries of a run that failed, for its summary: "; 1 failed: movie.bin"
// (the first few named).
struct FailedNames {
    static constexpr std::size_t kNamed = 3;
    std::size_t count = 0;
    std::vector<std::string> names;

    void Add(std::string name)
    {
        if (++count <= kNamed) names.push_back(std::move(name));
    }
    std::string Text() const
    {
        if (count == 0) return {};
        std::string text = "; " + std::to_string(count) + " failed: ";
        for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
        if (count > names.size()) text += " and " + std::to_string(count - names.size()) + " more";
        return text;
    }
};

// "240 files, 392 MB": a count of files and their bytes.
std::string FilesAndBytes(std::size_t files, std::uint64_t bytes)
{
    return std::to_string(files) + (files == 1 ? " file, " : " files, ") + HumanBytes(bytes);
}

// For `test`: a failed entry's name and why, as one line on standard output;
// verbose, a sound one's too ("NAME: ok").
struct TestLog {
    const RowTable& rows;
    NameEncoding encoding = NameEncoding::Stored;
    StatusLine& status;
    bool verbose = false;

    EntryObserver Observer()
    {
        return {nullptr, [this](std::size_t row, const EntryReport& report) { Ended(row, report); }};
    }
    static bool Callback(const char*, void*) { return !CancelRequested; }

    void Ended(std::size_t row, const EntryReport& report) const
    {
        if (report.outcome == EntryOutcome::Written && verbose)
            status.Print(std::cout, Shown(rows.StoredName(row), encoding) + ": ok\n");
        if (report.outcome != EntryOutcome::Failed) return;
        std::string reason = "failed";
        if (report.reason == FailureReason::Reader) reason = TerminalText(report.failure);
        if (report.reason == FailureReason::Exception || report.reason == FailureReason::CannotCreate) reason = report.detail;
        status.Print(std::cout, Shown(rows.StoredName(row), encoding) + ": " + Printable(reason, encoding) + "\n");
    }
};

// Ctrl+C acts as Cancel: the entry under way stops within a few MiB and no
// other starts (none, when it comes before the run). While the archive opens,
// or at a second Ctrl+C, a termination or a closed output pipe, the process
// ends at once, leaving no temporary file behind.
#if defined(_WIN32)
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event == CTRL_C_EVENT && !CancelRequested) {
        CancelRequested = true;
        if (!g_opening) return TRUE;
    }
    RemoveTemporaryFiles();
    ExitProcess(kExitCancelled);
}

void HandleInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }
#else
extern "C" void OnSignal(int signal)
{
    if (signal == SIGINT && !CancelRequested) {
        CancelRequested = true;
        if (!g_opening) return;
    }
    RemoveTemporaryFiles();
    if (g_statusShown) (void)!write(STDERR_FILENO, "\n", 1);
    _exit(128 + signal);
}

void HandleInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;  // a Ctrl+C does not make a write to the terminal fail
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) {
        // A signal ignored when the tool starts stays ignored, as a shell's
        // background job or nohup asked (Ctrl+C at the terminal is not for it).
        struct sigaction inherited = {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    // A file larger than the process may write fails that entry (EFBIG) rather than ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
}
#endif

// The destination, made if it is missing: one error for all entries when it cannot be used.
bool UsableFolder(const std::string& folder)
{
#if defined(_WIN32)
    // The folders are made in the \\?\ form, which takes them at any length.
    const std::string reason = MakeFolders(folder);
#else
    std::error_code made, looked;
    fs::create_directories(fs::u8path(folder), made);
    const fs::file_status status = fs::status(fs::u8path(folder), looked);
    std::string reason;
    if (!fs::exists(status))
        reason = made ? made.message() : looked ? looked.message() : "it cannot be made";
    else if (!fs::is_directory(status))
        reason = "not a folder";
    else if (access(folder.c_str(), W_OK | X_OK) != 0)
        reason = std::strerror(errno);
#endif
    if (reason.empty()) return true;
    std::cerr << "quillmere: cannot extract into " << Printable(folder, kSystemText) << ": " << reason << "\n";
    return false;
}

// Selects the rows whose stored names match a pattern, or all of them
// without patterns; false (after saying which) when a pattern matches nothing.
bool SelectRows(const ShellState& shell, Selection& selection, const Options& options, NameEncoding encoding)
{
    selection.SetItemCount(shell.rows.size());
    if (options.patterns.empty()) {
        selection.SelectAll();
        return true;
    }
    const TextEncoding patternText = encoding == NameEncoding::Utf8 ? TextEncoding::Utf8 : TextEncoding::Cp932;
    // Windows users never think of case, and its file names have none.
#if defined(_WIN32)
    const LetterCase letters = LetterCase::Ignored;
#else
    const LetterCase letters = options.ignoreCase ? LetterCase::Ignored : LetterCase::Matched;
#endif
    std::vector<bool> matched(options.patterns.size(), false);
    for (std::size_t row = 0; row < shell.rows.size(); ++row) {
        // Each name is converted once, whatever the number of patterns.
        const std::string name = PresentName(SlashedName(shell.rows.StoredName(row)), encoding);
        for (std::size_t p = 0; p < options.patterns.size(); ++p) {
            if (!WildcardMatch(options.patterns[p], name, patternText, letters)) continue;
            selection.Select(row);
            matched[p] = true;
        }
    }
    bool unmatched = false;
    for (std::size_t p = 0; p < options.patterns.size(); ++p) {
        if (matched[p]) continue;
        // Names shown with the archive's '\\' between folders are written with '/' in a pattern.
        const bool backslash = options.patterns[p].find('\\') != std::string::npos;
        std::cerr << "quillmere: no stored file matches '" << Printable(options.patterns[p], kSystemText) << "'"
                  << (backslash ? " (write '/' between folders: in a pattern '\\' takes the next character as it is)" : "")
                  << "\n";
        unmatched = true;
    }
    return !unmatched;
}

// -j: entries extracted (or tested) side by side; 0 is one thread per core.
// A thread holds up to three files open (its own handle on the archive, the
// folder and the file it writes): no more threads than the process may open
// files for, keeping some for everything else, so that a low limit means
// fewer threads rather than entries failing for want of a file.
unsigned Threads(const Options& options)
{
    unsigned threads = options.jobs == 0 ? ThreadsForAllCores() : static_cast<unsigned>(options.jobs);
#if !defined(_WIN32)
    constexpr rlim_t kPerThread = 3, kKept = 16;
    struct rlimit files = {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        const rlim_t most = files.rlim_cur > kKept + kPerThread ? (files.rlim_cur - kKept) / kPerThread : 1;
        if (threads > most) threads = static_cast<unsigned>(most);
    }
#endif
    return threads;
}

// What extract and test do first: open, select the rows the patterns name,
// warn about keys that cannot be vouched for. Its exit code, 0 to go on.
int Prepare(ShellState& shell, Selection& selection, const Options& options)
{
    if (const int failed = OpenArchive(shell, options)) return failed;
    if (!SelectRows(shell, selection, options, Encoding(options))) return kExitUsage;
    WarnAboutKeys(shell.archive);
    return 0;
}

int Extract(const Options& options)
{
    ShellState shell;
    Selection selection;
    HandleInterrupts();  // from here on, a Ctrl+C before the run stops it before its first entry
    if (const int failed = Prepare(shell, selection, options)) return failed;
    const NameEncoding encoding = Encoding(options);
    if (!UsableFolder(options.folder)) return kExitUsage;
    // On a terminal: a status line and the failures, or with -v every entry's line; a summary at the end.
    const bool terminal = !options.quiet && StandardErrorIsTerminal();
    const auto [total, totalBytes] = SelectedTotals(shell.rows, selection);
    StatusLine status(std::cerr, "files", total, totalBytes, terminal && !options.verbose);
    g_statusShown = status.shown();
    Progress progress{shell.rows, options.quiet || status.shown(), encoding, &status};
    RowBytes bytes(status, shell.rows.size());
    KeysInDoubt doubt;
    FailedNames failed;
    std::uint64_t written = 0;
    ExtractionTarget target(options.folder, encoding);
    target.explainFailures = true;
    EntryObserver observer = progress.Observer();
    observer.ended = [&, log = observer.ended](std::size_t row, const EntryReport& report) {
        log(row, report);
        doubt.EntryDone(row, report.outcome);
        bytes.Ended(row, shell.rows.OriginalSize(row), report.outcome);
        if (report.outcome == EntryOutcome::Written) written += shell.rows.OriginalSize(row);
        // As a pattern takes it back: '/' between folders.
        if (report.outcome == EntryOutcome::Failed) failed.Add(Shown(SlashedName(shell.rows.StoredName(row)), encoding));
    };
    if (status.shown()) observer.progressed = [&](std::size_t row, std::uint64_t done) { bytes.Progressed(row, done); };
    const ExtractionSummary summary =
        ExtractSelectedRowsOnThreads(shell.rows, [&](long after) { return selection.NextSelected(after); }, target,
                                     Threads(options), &Progress::Callback, nullptr, observer);
    status.Stop();
    g_statusShown = false;
    progress.End();
    // "240 files, 392 MB written in 0.46 s; 1 failed: movie.bin"
    const std::string done = FilesAndBytes(static_cast<std::size_t>(summary.finished), written) + " written in " +
                             HumanSeconds(status.Elapsed()) + failed.Text();
    if (CancelRequested) {
        if (terminal) std::cerr << "cancelled after " << done << "\n";
        return kExitCancelled;
    }
    const std::size_t inDoubt = doubt.Count(shell);
    if (inDoubt > 0)
        std::cerr << "quillmere: " << inDoubt << (inDoubt == 1 ? " entry " : " entries ")
                  << DependsOnKeys(shell.archive, inDoubt) << "\n";
    if (terminal) std::cerr << done << "\n";
    if (summary.failed > 0) return kExitFailedEntries;
    return inDoubt > 0 ? kExitKeysInDoubt : 0;
}

int Test(const Options& options)
{
    ShellState shell;
    Selection selection;
    HandleInterrupts();
    if (const int failed = Prepare(shell, selection, options)) return failed;
    const NameEncoding encoding = Encoding(options);

    const auto [total, totalBytes] = SelectedTotals(shell.rows, selection);
    StatusLine status(std::cerr, "entries", total, totalBytes, StandardErrorIsTerminal() && !options.verbose && !options.quiet);
    g_statusShown = status.shown();
    TestLog log{shell.rows, encoding, status, options.verbose};
    RowBytes bytes(status, shell.rows.size());
    KeysInDoubt doubt;
    std::uint64_t decoded = 0;
    EntryObserver observer = log.Observer();
    observer.ended = [&, print = observer.ended](std::size_t row, const EntryReport& report) {
        print(row, report);
        doubt.EntryDone(row, report.outcome);
        bytes.Ended(row, shell.rows.OriginalSize(row), report.outcome);
        if (report.outcome == EntryOutcome::Written) decoded += shell.rows.OriginalSize(row);
    };
    if (status.shown()) observer.progressed = [&](std::size_t row, std::uint64_t done) { bytes.Progressed(row, done); };
    const ExtractionSummary summary =
        TestSelectedRowsOnThreads(shell.rows, [&](long after) { return selection.NextSelected(after); }, Threads(options),
                                  &TestLog::Callback, nullptr, observer);
    status.Stop();
    g_statusShown = false;
    if (CancelRequested) {
        const int done = summary.finished + summary.failed;
        std::cout << "cancelled after " << done << (done == 1 ? " entry, " : " entries, ") << summary.failed << " failed\n";
        return kExitCancelled;
    }
    const KeyReport& keys = shell.archive.keys();
    const std::size_t inDoubt = doubt.Count(shell);
    const int exitCode = summary.failed > 0 ? kExitFailedEntries : inDoubt > 0 ? kExitKeysInDoubt : 0;
    if (options.quiet) return exitCode;
    const int tested = summary.finished + summary.failed;
    std::cout << tested << (tested == 1 ? " entry" : " entries") << " tested, ";
    // Unsettled keys decode every entry without a failure and may still give
    // wrong bytes, to the entries the candidate tables treat differently.
    const bool vouched = (keys.Trustworthy() || keys.Unsettled()) && keys.contentSays.empty() && keys.unruled.empty();
    if (summary.failed > 0)
        std::cout << summary.failed << " failed";
    else if (inDoubt > 0)
        std::cout << "none failed";
    else if (vouched)
        std::cout << "all sound";
    else
        std::cout << "none failed, but the keys are not verified: their bytes cannot be vouched for";
    if (inDoubt > 0) std::cout << "; " << inDoubt << " " << DependsOnKeys(shell.archive, inDoubt);
    // A verdict people read also says how much was decoded in how long.
    if (StandardOutputIsTerminal()) std::cout << "; " << HumanBytes(decoded) << " in " << HumanSeconds(status.Elapsed());
    std::cout << "\n";
    return exitCode;
}



// "a, b or c".
std::string OrList(const std::vector<std::string>& words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

// The key tables of every format that has some, as the help names them:
// "th02 or th01 (RECORD32), eiyashou or alternative (PBGZ), ..."; with
// reading, only those a user names when reading an archive.
std::string KeyTablesHelp(bool reading)
{
    std::vector<std::string> parts;
    for (const FormatRow& format : Formats()) {
        if (format.keyTables.empty() || (reading && !format.useKeyTable)) continue;
        std::vector<std::string> names;
        for (const KeyTableRow& table : format.keyTables) names.emplace_back(table.name);
        parts.push_back(OrList(names) + " (" + format.name + ")");
    }
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// The key tables a user may name when reading, of any format, and the ids
// of the games that use them, which stand for them.
std::vector<std::string> ReadableKeyTables()
{
    std::vector<std::string> names;
    for (const FormatRow& format : Formats())
        if (format.useKeyTable)
            for (const KeyTableRow& table : format.keyTables) names.emplace_back(table.name);
    for (const GameFormat& game : GameFormats()) {
        const FormatRow* format = FindFormat(game.format);
        if (game.keys && format && format->useKeyTable && std::find(names.begin(), names.end(), game.game) == names.end())
            names.push_back(game.game);
    }
    return names;
}

std::vector<std::string> FormatNames()
{
    std::vector<std::string> names;
    for (const FormatRow& format : Formats()) names.emplace_back(format.name);
    return names;
}

std::string ByteCount(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

int Create(const Options& options)
{
    const NameEncoding encoding = Encoding(options);
    CreateRequest request;
    request.archive = options.archive;
    request.folder = options.folder;
    request.game = options.game;
    request.format = options.writeFormat;
    request.keys = options.keys;
    request.like = options.like;
    request.likeReading = Reading(options);
    request.paths = options.paths;
    request.addNew = options.addNew;
    request.encoding = encoding;
    request.show = [](const std::string& text, NameEncoding shown) { return Printable(text, shown); };
    request.opening = [](bool opening) { g_opening = opening; };
    PreparedCreate prepared;
    PrepareCreate(request, prepared);
    for (const CreateMessage& message : prepared.messages)
        std::cerr << (message.problem ? "quillmere: " : "") << message.text << "\n";
    switch (prepared.verdict) {
    case CreateVerdict::Ready: break;
    case CreateVerdict::Usage: return kExitUsage;
    case CreateVerdict::CannotOpen: return kExitCannotOpen;
    case CreateVerdict::Keys:
    case CreateVerdict::Inputs: return kExitFailedEntries;
    }
    const std::vector<CreateInput>& inputs = prepared.inputs;
    const FormatRow* format = prepared.format;
    const std::size_t added = prepared.added, notAdded = prepared.notAdded;

    // On a terminal: a status line rather than a line per file (but with -v), and the time in the summary.
    const bool terminal = !options.quiet && StandardErrorIsTerminal();
    std::uint64_t totalBytes = 0;
    for (const CreateInput& input : inputs) totalBytes += input.size;
    StatusLine status(std::cerr, "files", inputs.size(), totalBytes, terminal && !options.verbose);
    g_statusShown = status.shown();
    const bool lines = !options.quiet && !status.shown();
    std::uint64_t told = 0;  // read of the input under way
    CreateRun run;
    bool lineOpen = false;
    run.starting = [&](const CreateInput& input) {
        if (!lines) return;
        std::cerr << Shown(input.stored, encoding) << " adding..." << std::flush;
        lineOpen = true;
    };
    run.stored = [&](const CreateInput& input, std::uint64_t) {
        status.Done(input.size, told);
        told = 0;
        if (!lines) return;
        std::cerr << "finished.\n" << std::flush;
        lineOpen = false;
    };
    if (status.shown())
        run.reading = [&](const CreateInput&, std::uint64_t done) {
            status.Moved(static_cast<std::int64_t>(done - told));
            told = done;
        };
    HandleInterrupts();
    CreateSummary summary;
    std::string error;
    const CreateResult result = WritePrepared(request, prepared, run, summary, error);
    status.Stop();
    g_statusShown = false;
    if (result == CreateResult::Cancelled) {
        std::cerr << (lineOpen ? "\n" : "") << "cancelled; nothing was written\n";
        return kExitCancelled;
    }
    if (result == CreateResult::Failed) {
        if (lineOpen) std::cerr << "\n";
        std::cerr << "quillmere: " << CannotCreateText(request, error) << "\n";
        return kExitFailedEntries;
    }
    if (!options.quiet)
        std::cerr << "created " << Printable(options.archive, kSystemText) << " (" << format->name << ")"
                  << (terminal ? " in " + HumanSeconds(status.Elapsed()) : "") << ": "
                  << summary.entries << (summary.entries == 1 ? " entry" : " entries")
                  << (summary.reused ? " (" + std::to_string(summary.reused) + " unchanged, copied from the original)" : "")
                  << ", " << (terminal ? HumanBytes(summary.inputBytes) : ByteCount(summary.inputBytes)) << " in, "
                  << (terminal ? HumanBytes(summary.archiveBytes) : ByteCount(summary.archiveBytes)) << " archive"
                  << (added ? "; " + std::to_string(added) + (added == 1 ? " file" : " files") + " added" : "")
                  << (notAdded ? "; " + std::to_string(notAdded) + (notAdded == 1 ? " file" : " files") + " left out" : "")
                  << "\n";
    return 0;
}

// The whole tool; argv holds UTF-8 on Windows.
int Run(int argc, char** argv)
{
#if defined(__GLIBC__)
    // Memory freed after an entry is kept for the next rather than given back
    // to the system each time: with several threads, every giving back stops
    // the other processors to flush their address caches. Blocks below 4 MiB
    // (the archive's read buffer that every format tried at opening makes
    // anew, the decoders' windows) come from that memory too, rather than
    // from fresh mappings whose pages are each faulted in and cleared.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
    UseUnicodeConsole();
    CLI::App app{"Lists, extracts and creates the files stored in game .dat archives."};
    // A word beginning with '/' is a path on every system, never an option.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("quillmere ") + QUILLMERE_VERSION);
    app.require_subcommand(1);
    Options options;
    const auto tables = CLI::IsMember({"auto", "eiyashou", "alternative", "th08tr"}, CLI::ignore_case);
    const auto keyTables = CLI::IsMember(ReadableKeyTables(), CLI::ignore_case);
    // An empty value would read as the option not given, or name nothing.
    const CLI::Validator given([](std::string& value) { return value.empty() ? std::string("an empty value names nothing") : std::string(); },
                               "");
    const auto addCommon = [&](CLI::App* command) {
        command->add_option("ARCHIVE", options.archive, "The archive file")->required();
        command->add_option("--pbgz-table", options.pbgzTable,
                            "Key table of PBGZ archives: auto (default: from content), eiyashou (th08), alternative (th09) "
                            "or th08tr (the th08 trial)")
            ->transform(tables);
        command->add_option("--keys", options.keys,
                            "Use this key table instead of the one the content points to: " + KeyTablesHelp(true) +
                                "; a game's id names its table")
            ->transform(keyTables);
        command->add_option("--names", options.nameLists,
                            "A list of stored names (UTF-8, one path per line, '/' between folders) for the archives "
                            "that store only hashes of them; may be given more than once")
            ->allow_extra_args(false)
            ->check(given);
        command->add_option("--rsa-modulus", options.rsaModuli,
                            "A public RSA modulus (128 hex digits) to try on TFPK archives besides the known ones; may be given "
                            "more than once")
            ->allow_extra_args(false);
        command->add_option("--game", options.game,
                            "The archive is this game's (th08, th08tr, th14, ...): refused when it is not of that game's "
                            "format, and read with that game's key table")
            ->check(given);
    };

    // Patterns are the words after ARCHIVE that are no option, taken as
    // written: an option would read an argument in brackets ("[ab]*.txt]")
    // as a comma-separated list of values.
    const auto addPatterns = [&](CLI::App* command) {
        command->allow_extras();
        command->add_flag("-i,--ignore-case", options.ignoreCase,
                          "Patterns match the letters A-Z in either case (always so on Windows)");
        command->footer("PATTERN...: wildcards (* ? [...]) on the stored name, separators written as /; letters in their "
                        "own case (A-Z in either case on Windows, or with -i)");
    };

    auto* list = app.add_subcommand("list", "List the stored files, one row each");
    addCommon(list);
    list->add_option("--sort", options.sort, "Sort as a click on a column does: name, path, type, size or ratio")
        ->check(CLI::IsMember({"name", "path", "type", "size", "ratio"}));
    list->add_flag("--descending", options.descending, "Sort as a second click does (by name without --sort)");
    list->add_option("--format", options.format, "table (default on a terminal), tsv (default otherwise) or json")
        ->check(CLI::IsMember({"table", "tsv", "json"}));
    list->add_flag("--raw-names", options.rawNames, "Show names byte for byte");

    auto* extract = app.add_subcommand("extract", "Extract all stored files, or those matching a pattern");
    addCommon(extract);
    addPatterns(extract);
    extract->add_option("-C", options.folder, "Folder to extract into (default: the current folder)")
        ->check(given);
    extract->add_flag("--raw-names", options.rawNames, "Create files with names byte for byte");
    auto* quietExtract = extract->add_flag("-q", options.quiet, "Print only failures");
    extract->add_flag("-v", options.verbose, "On a terminal too, a line per file rather than a status line")->excludes(quietExtract);
    const CLI::Validator threadCount(
        [](std::string& value) -> std::string {
            const bool number = !value.empty() && value.size() <= 9 && value.find_first_not_of("0123456789") == std::string::npos;
            return number ? "" : "'" + value + "' is no number of threads (0 or more)";
        },
        "");
    const auto addJobs = [&](CLI::App* command) {
        command
            ->add_option("-j", options.jobs,
                         "Work on N entries at a time, reporting each one as it ends (default 0: one per core, "
                         "at most 64; 1: one after another, in order)")
            ->type_name("N")
            ->check(threadCount);
    };
    addJobs(extract);

    auto* test = app.add_subcommand("test", "Decode all stored files, or those matching a pattern, writing nothing");
    addCommon(test);
    addPatterns(test);
    test->add_flag("--raw-names", options.rawNames, "Show names byte for byte");
    auto* quietTest = test->add_flag("-q", options.quiet, "Print only failures (no status line, no verdict: the exit code tells)");
    test->add_flag("-v", options.verbose, "A line for every entry (NAME: ok), and no status line on a terminal")->excludes(quietTest);
    addJobs(test);

    auto* create = app.add_subcommand("create", "Create an archive from files, or repack one like an original");
    create->add_option("ARCHIVE", options.archive, "The archive to write")->required();
    auto* game = create->add_option("--game", options.game,
                                    "Write the format and keys of this game (th06, th08, th14, ...). With --like: the "
                                    "game's table where the original's content cannot tell")
        ->check(given);
    auto* format = create->add_option("--format", options.writeFormat,
                                      "Write this format: " + OrList(FormatNames()))
        ->check(given);
    auto* createKeys = create->add_option(
        "--keys", options.keys,
        "With --format: the key table, " + KeyTablesHelp(false) +
            ". With --like: the original's table where its content cannot tell");
    auto* like = create->add_option("--like", options.like,
                                    "Repack: format, keys, order and names of this archive, bytes from the folder")
        ->check(given);
    create->add_option("--pbgz-table", options.pbgzTable, "With --like: the key table of a PBGZ original, as for extract")
        ->transform(tables)
        ->needs(like)
        ->excludes(game);
    game->excludes(format)->excludes(createKeys);
    format->excludes(like);
    create->add_option("--names", options.nameLists, "With --like: name lists for an original that stores only hashes of its names, as for extract")
        ->allow_extra_args(false)
        ->needs(like)
        ->check(given);
    create->add_option("--rsa-modulus", options.rsaModuli, "With --like: a public RSA modulus for a TFPK original, as for extract")
        ->allow_extra_args(false)
        ->needs(like);
    create->add_flag("--add-new", options.addNew,
                     "With --like: add every file of the folder the original lacks, but editors' backups and system files "
                     "(*~, .*.swp, Thumbs.db, desktop.ini, .DS_Store); without it only those named as PATH are added")
        ->needs(like);
    create->add_option("-C", options.folder, "Folder the files are read from and named relative to (default: the current folder)")
        ->check(given);
    create->add_flag("--raw-names", options.rawNames, "Store file names byte for byte rather than converted to code page 932");
    auto* quietCreate = create->add_flag("-q", options.quiet, "Print only failures");
    create->add_flag("-v", options.verbose, "On a terminal too, a line per file rather than a status line")->excludes(quietCreate);
    create->allow_extras();
    create->footer("PATH...: files and folders to store, relative to -C (default: all of it); with --like, the new files to add");

    auto* info = app.add_subcommand("info", "Show the format, the number of entries, the total sizes and the keys");
    addCommon(info);

    // A first word that is neither a command nor an option is named as such.
    const auto isCommand = [&](const std::string& word) {
        for (const CLI::App* command : app.get_subcommands({}))
            if (command->get_name() == word) return true;
        return false;
    };
    if (argc > 1 && argv[1][0] != '-' && !isCommand(argv[1])) {
        std::cerr << "quillmere: unknown command '" << Printable(argv[1], kSystemText)
                  << "' (list, extract, test, info or create; --help tells more)\n";
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
        for (CLI::App* command : {extract, test}) {
            if (!*command) continue;
            options.patterns = command->remaining();
            for (const std::string& word : options.patterns)
                if (word.size() > 1 && word[0] == '-') throw CLI::ExtrasError({word});
        }
        if (*create) {
            options.paths = create->remaining();
            for (const std::string& word : options.paths)
                if (word.size() > 1 && word[0] == '-') throw CLI::ExtrasError({word});
            if (options.game.empty() && options.writeFormat.empty() && options.like.empty())
                throw CLI::ValidationError("create", "one of --game, --format or --like is needed");
            if (options.archive.empty()) throw CLI::ValidationError("create", "ARCHIVE is an empty name");
        }
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }
    // Moduli are checked before anything is opened.
    for (const std::string& hex : options.rsaModuli) {
        RsaBlock modulus;
        std::string problem;
        if (!ParseRsaModulus(hex, modulus, problem)) return UsageError(problem);
    }
    try {
        int code = 0;
        if (*list)
            code = List(options);
        else if (*extract)
            code = Extract(options);
        else if (*test)
            code = Test(options);
        else if (*create)
            code = Create(options);
        else
            code = Info(options);
        // Output nobody could take (a full disk, a closed pipe whose signal is ignored) is no success.
        if (!std::cout.flush()) {
            std::cerr << "quillmere: the output could not be written\n";
            return code == 0 ? kExitFailedEntries : code;
        }
        return code;
    } catch (const std::bad_alloc&) {
        // Opening and listing an archive take memory in proportion to its index: a clean refusal, never an abort.
        std::cerr << "failed to open archive. " << Printable(options.archive, kSystemText) << ": out of memory\n";
        return kExitCannotOpen;
    } catch (const std::exception& e) {
        // A file-system error nothing nearer expected (a name the system cannot convert, for one): said, never an abort.
        std::cerr << "quillmere: " << Printable(e.what(), kSystemText) << "\n";
        return kExitFailedEntries;
    }
}

}  // namespace
}  // namespace quillmere::cli

#if defined(_WIN32)
// The arguments as Windows holds them, in UTF-16, made UTF-8: the ANSI ones
// would have lost every character the system's code page lacks.
int wmain(int argc, wchar_t** wideArguments)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(quillmere::WideToUtf8(wideArguments[i]));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return quillmere::cli::Run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return quillmere::cli::Run(argc, argv); }
#endif
