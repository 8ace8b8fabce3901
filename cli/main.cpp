// quillmere: lists, tests and extracts the files stored in the games' .dat
// archives, through the same detection, rows, sorting and extraction loop as
// the window.

#include "app/Extraction.h"
#include "app/NameText.h"
#include "app/OutputFile.h"
#include "app/Selection.h"
#include "app/Shell.h"
#include "app/Wildcard.h"
#include "cli/ListOutput.h"

#include <CLI/CLI.hpp>

#include <algorithm>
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
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace quillmere::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kExitFailedEntries = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotOpen = 3;
constexpr int kExitCancelled = 130;

struct Options {
    std::string archive;
    std::string pbgzTable = "auto";
    std::string keys;  // a key table named by the user ("th12"); empty: chosen from content
    bool rawNames = false;
    std::string format;
    std::string sort;
    bool descending = false;
    std::vector<std::string> patterns;
    std::string folder = ".";
    bool quiet = false;
};

bool StandardOutputIsTerminal()
{
#if defined(_WIN32)
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

// How paths and other texts of the system reach the terminal: UTF-8 on POSIX
// systems, the ANSI code page on Windows.
NameEncoding SystemText()
{
#if defined(_WIN32)
    return NameEncoding::Stored;
#else
    return NameEncoding::Utf8;
#endif
}

// Names go to the terminal and the file system in UTF-8 on POSIX systems;
// Windows takes them as the ANSI bytes they are.
NameEncoding Encoding(const Options& options)
{
#if defined(_WIN32)
    (void)options;
    return NameEncoding::Stored;
#else
    return options.rawNames ? NameEncoding::Stored : NameEncoding::Utf8;
#endif
}

// Opens the archive as File > Open does, with the keys the options name.
// Reports a failure and answers its exit code; 0 when the archive is open.
int OpenArchive(ShellState& shell, const Options& options)
{
    const auto fail = [&](const std::string& reason) {
        std::cerr << "failed to open archive. " << Printable(options.archive, SystemText()) << ": "
                  << Printable(reason, SystemText()) << "\n";
        return kExitCannotOpen;
    };
    // Looked at before anything opens it: opening a named pipe waits for a writer.
    std::error_code error;
    const fs::file_status status = fs::status(options.archive, error);
    if (!fs::exists(status)) return fail(error ? error.message() : "no such file");
    if (fs::is_directory(status)) return fail("is a folder");
    if (!fs::is_regular_file(status)) return fail("not a regular file");
    if (!std::ifstream(options.archive, std::ios::binary)) return fail(std::strerror(errno));
    // Auto decides from content; where content cannot, no question is asked
    // here and the Touhou Eiyashou table stays (the key report says so).
    KeyTableChoice choice;
    if (options.pbgzTable == "eiyashou") choice.table = PbgzTable::Eiyashou;
    if (options.pbgzTable == "alternative") choice.table = PbgzTable::Alternative;
    std::string why;
    try {
        if (!OpenArchiveCommand(shell, options.archive.c_str(), choice, BuiltInTypeName, &why))
            return fail(why.empty() ? "not a supported archive" : why);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
    if (!options.keys.empty() && !UseKeyTable(shell.archive, options.keys)) {
        std::string names;
        for (const std::string& name : KeyTableNames(shell.archive)) names += (names.empty() ? "" : ", ") + name;
        std::cerr << "quillmere: --keys " << options.keys << " names no key table of " << shell.archive.formatName()
                  << " archives" << (names.empty() ? std::string(" (they have none to choose)") : " (" + names + ")") << "\n";
        return kExitUsage;
    }
    return 0;
}

// Keys that may be wrong without any entry failing, or that the user chose
// against what the content says, get a warning before entries are decoded.
void WarnAboutKeys(const CurrentArchive& archive)
{
    const KeyReport& keys = archive.keys();
    if (keys.Trustworthy() && keys.contentSays.empty()) return;
    std::cerr << "quillmere: warning: keys: " << keys.Describe() << "\n";
    if (keys.basis != KeyReport::Basis::Undecided) return;
    // PBGZ archives have an option of their own for it.
    const bool pbgz = std::string(archive.formatName()) == "PBGZ";
    std::string names;
    for (const std::string& name : KeyTableNames(archive))
        names += (names.empty() ? "" : " or ") + std::string(pbgz ? "--pbgz-table " : "--keys ") + name;
    if (!names.empty()) std::cerr << "quillmere: give " << names << " to choose the table\n";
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
    // JSON is UTF-8 on every platform, so names are converted for it even where the console takes ANSI bytes.
    const NameEncoding encoding = format == ListFormat::Json && !options.rawNames ? NameEncoding::Utf8 : Encoding(options);
    PrintRows(std::cout, shell.rows, format, encoding, {shell.archive.formatName(), shell.archive.keys().Describe()});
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
              << "\nkeys: " << shell.archive.keys().Describe() << "\n";
    return 0;
}

// The status log on standard error: every text as it comes, "\r\n" as a plain
// line end. Quiet, an entry's texts are kept until it is known to have failed.
struct Progress {
    bool quiet = false;
    NameEncoding encoding = NameEncoding::Stored;
    std::string pending;       // quiet: the texts of the entry under way
    bool lineOpen = false;     // something is on the current line

    static bool Callback(const char* text, void* user)
    {
        static_cast<Progress*>(user)->Add(text);
        return !CancelRequested;
    }
    void Add(const std::string& stored)
    {
        const std::string text = PresentName(stored, encoding);
        if (quiet)
            pending += text;
        else
            Write(text);
    }
    void Write(std::string text)
    {
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) {
            std::cerr << Printable(text.substr(0, at), encoding) << "\n";
            text.erase(0, at + 2);
            lineOpen = false;
        }
        std::cerr << Printable(text, encoding);
        lineOpen = lineOpen || !text.empty();
        std::cerr << std::flush;
    }
    // Quiet, only a failed entry's texts are printed (a cancelled one is no failure).
    void EntryDone(EntryOutcome outcome)
    {
        if (quiet && outcome == EntryOutcome::Failed) Write(pending);
        pending.clear();
    }
    // An entry left unfinished (by Cancel) ends its line.
    void End()
    {
        pending.clear();
        if (lineOpen) std::cerr << "\n" << std::flush;
        lineOpen = false;
    }
};

// For `test`: every text of the entry under way; a failed entry prints its
// name and the reader's failure text as one line.
struct TestLog {
    NameEncoding encoding = NameEncoding::Stored;
    std::vector<std::string> texts;

    static bool Callback(const char* text, void* user)
    {
        static_cast<TestLog*>(user)->texts.emplace_back(text);
        return !CancelRequested;
    }
    void EntryDone(const std::string& stored, EntryOutcome outcome)
    {
        if (outcome == EntryOutcome::Failed) {
            // The name and " extracting..." come first; the failure text, if any, after them.
            std::string reason;
            for (std::size_t i = 2; i < texts.size(); ++i) reason += texts[i];
            for (std::size_t at; (at = reason.find("\r\n")) != std::string::npos;) reason.replace(at, 2, " ");
            while (!reason.empty() && reason.back() == ' ') reason.pop_back();
            std::cout << Printable(PresentName(stored, encoding), encoding) << ": "
                      << Printable(reason.empty() ? "failed" : reason, encoding)
                      << "\n";
        }
        texts.clear();
    }
};

// Ctrl+C acts as Cancel: the entry under way stops within a few MiB and no
// other starts. A second Ctrl+C, like a termination or a closed output pipe,
// ends the process at once, leaving no temporary file behind.
#if defined(_WIN32)
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event == CTRL_C_EVENT && !CancelRequested) {
        CancelRequested = true;
        return TRUE;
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
        return;
    }
    RemoveTemporaryFiles();
    _exit(128 + signal);
}

void HandleInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;  // a Ctrl+C does not make a write to the terminal fail
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) sigaction(signal, &action, nullptr);
    // A file larger than the process may write fails that entry (EFBIG) rather than ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
}
#endif

// The destination, made if it is missing: one error for all entries when it cannot be used.
bool UsableFolder(const std::string& folder)
{
    std::error_code made, looked;
    fs::create_directories(folder, made);
    const fs::file_status status = fs::status(folder, looked);
    std::string reason;
    if (!fs::exists(status))
        reason = made ? made.message() : looked ? looked.message() : "it cannot be made";
    else if (!fs::is_directory(status))
        reason = "not a folder";
#if !defined(_WIN32)
    else if (access(folder.c_str(), W_OK | X_OK) != 0)
        reason = std::strerror(errno);
#endif
    if (reason.empty()) return true;
    std::cerr << "quillmere: cannot extract into " << Printable(folder, SystemText()) << ": " << reason << "\n";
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
    std::vector<bool> matched(options.patterns.size(), false);
    for (std::size_t row = 0; row < shell.rows.size(); ++row) {
        // Each name is converted once, whatever the number of patterns.
        const std::string name = PresentName(SlashedName(shell.rows.StoredName(row)), encoding);
        for (std::size_t p = 0; p < options.patterns.size(); ++p) {
            if (!WildcardMatch(options.patterns[p], name, patternText)) continue;
            selection.Select(row);
            matched[p] = true;
        }
    }
    bool unmatched = false;
    for (std::size_t p = 0; p < options.patterns.size(); ++p) {
        if (matched[p]) continue;
        std::cerr << "quillmere: no stored file matches '" << Printable(options.patterns[p], SystemText()) << "'\n";
        unmatched = true;
    }
    return !unmatched;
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
    if (const int failed = Prepare(shell, selection, options)) return failed;
    const NameEncoding encoding = Encoding(options);
    if (!UsableFolder(options.folder)) return kExitUsage;
    Progress progress{options.quiet, encoding, {}, false};
    HandleInterrupts();
    ExtractionTarget target(options.folder, encoding);
    target.explainFailures = true;
    const ExtractionSummary summary = ExtractSelectedRows(
        shell.rows, [&](long after) { return selection.NextSelected(after); }, target, &Progress::Callback, &progress,
        [&](std::size_t, EntryOutcome outcome) { progress.EntryDone(outcome); });
    progress.End();
    if (CancelRequested) return kExitCancelled;
    return summary.failed > 0 ? kExitFailedEntries : 0;
}

int Test(const Options& options)
{
    ShellState shell;
    Selection selection;
    if (const int failed = Prepare(shell, selection, options)) return failed;
    const NameEncoding encoding = Encoding(options);

    TestLog log{encoding, {}};
    HandleInterrupts();
    const ExtractionSummary summary = TestSelectedRows(
        shell.rows, [&](long after) { return selection.NextSelected(after); }, &TestLog::Callback, &log,
        [&](std::size_t row, EntryOutcome outcome) { log.EntryDone(shell.rows.StoredName(row), outcome); });
    if (CancelRequested) {
        const int done = summary.finished + summary.failed;
        std::cout << "cancelled after " << done << (done == 1 ? " entry, " : " entries, ") << summary.failed << " failed\n";
        return kExitCancelled;
    }
    const int tested = summary.finished + summary.failed;
    std::cout << tested << (tested == 1 ? " entry" : " entries") << " tested, ";
    // Unverified keys decode every entry without a failure and may still give wrong bytes.
    const bool vouched = shell.archive.keys().Trustworthy() && shell.archive.keys().contentSays.empty();
    if (summary.failed > 0)
        std::cout << summary.failed << " failed\n";
    else if (vouched)
        std::cout << "all sound\n";
    else
        std::cout << "none failed, but the keys are not verified: their bytes cannot be vouched for\n";
    return summary.failed > 0 ? kExitFailedEntries : 0;
}

}  // namespace
}  // namespace quillmere::cli

int main(int argc, char** argv)
{
    using namespace quillmere::cli;
    CLI::App app{"Lists and extracts the files stored in game .dat archives."};
    app.set_version_flag("--version", std::string("quillmere ") + QUILLMERE_VERSION);
    app.require_subcommand(1);
    Options options;
    const auto tables = CLI::IsMember({"auto", "eiyashou", "alternative"});
    const auto keyTables = CLI::IsMember({"th095", "th12", "th13", "th14", "th01", "th02", "eiyashou", "alternative"});
    const auto addCommon = [&](CLI::App* command) {
        command->add_option("ARCHIVE", options.archive, "The archive file")->required();
        command->add_option("--pbgz-table", options.pbgzTable, "Key table of PBGZ archives: auto (default: from content), eiyashou or alternative")
            ->check(tables);
        command->add_option("--keys", options.keys,
                            "Use this key table instead of the one the content points to: th095, th12, th13 or th14 "
                            "(THA1), th01 or th02 (RECORD32), eiyashou or alternative (PBGZ)")
            ->check(keyTables);
    };

    // Patterns are the words after ARCHIVE that are no option, taken as
    // written: an option would read an argument in brackets ("[ab]*.txt]")
    // as a comma-separated list of values.
    const auto addPatterns = [](CLI::App* command) {
        command->allow_extras();
        command->footer("PATTERN...: wildcards (* ? [...]) on the stored name, separators written as /");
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
    extract->add_option("-C", options.folder, "Folder to extract into (default: the current folder)");
    extract->add_flag("--raw-names", options.rawNames, "Create files with names byte for byte");
    extract->add_flag("-q", options.quiet, "Print only failures");

    auto* test = app.add_subcommand("test", "Decode all stored files, or those matching a pattern, writing nothing");
    addCommon(test);
    addPatterns(test);
    test->add_flag("--raw-names", options.rawNames, "Show names byte for byte");

    auto* info = app.add_subcommand("info", "Show the format, the number of entries, the total sizes and the keys");
    addCommon(info);

    // A first word that is neither a command nor an option is named as such.
    const auto isCommand = [&](const std::string& word) {
        for (const CLI::App* command : app.get_subcommands({}))
            if (command->get_name() == word) return true;
        return false;
    };
    if (argc > 1 && argv[1][0] != '-' && !isCommand(argv[1])) {
        std::cerr << "quillmere: unknown command '" << Printable(argv[1], SystemText())
                  << "' (list, extract, test or info; --help tells more)\n";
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
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }
    try {
        int code = 0;
        if (*list)
            code = List(options);
        else if (*extract)
            code = Extract(options);
        else if (*test)
            code = Test(options);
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
        std::cerr << "failed to open archive. " << Printable(options.archive, SystemText()) << ": out of memory\n";
        return kExitCannotOpen;
    }
}
