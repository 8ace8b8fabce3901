// quillmere: lists and extracts the files stored in the games' .dat archives,
// through the same detection, rows, sorting and extraction loop as the window.

#include "app/Extraction.h"
#include "app/NameText.h"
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
#else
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

// Opens the archive as File > Open does; reports and answers false on failure.
bool OpenArchive(ShellState& shell, const Options& options)
{
    const auto fail = [&](const std::string& reason) {
        std::cerr << "failed to open archive. " << options.archive << ": " << reason << "\n";
        return false;
    };
    std::error_code error;
    if (fs::is_directory(options.archive, error)) return fail("is a folder");
    if (!std::ifstream(options.archive, std::ios::binary)) return fail(std::strerror(errno));
    // Auto decides from content; where content cannot, no question is asked
    // here and the Touhou Eiyashou table stays (the key report says so).
    KeyTableChoice choice;
    if (options.pbgzTable == "eiyashou") choice.table = PbgzTable::Eiyashou;
    if (options.pbgzTable == "alternative") choice.table = PbgzTable::Alternative;
    if (!OpenArchiveCommand(shell, options.archive.c_str(), choice)) return fail("not a supported archive");
    return true;
}

int List(const Options& options)
{
    ShellState shell;
    if (!OpenArchive(shell, options)) return kExitCannotOpen;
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
    PrintRows(std::cout, shell.rows, format, encoding, shell.archive.formatName());
    return 0;
}

int Info(const Options& options)
{
    ShellState shell;
    if (!OpenArchive(shell, options)) return kExitCannotOpen;
    std::uint64_t extracted = 0, stored = 0;
    for (const EntryRow& row : shell.rows) {
        extracted += row.entry->GetOriginalSize();
        stored += row.entry->GetCompressedSize();
    }
    std::cout << "format: " << shell.archive.formatName() << "\nentries: " << shell.rows.size()
              << "\nextracted size: " << extracted << "\nstored size: " << stored << "\n";
    return 0;
}

// The status log on standard error: every text as it comes, "\r\n" as a plain
// line end. Quiet, only the lines that do not end in "finished." are printed.
struct Progress {
    bool quiet = false;
    NameEncoding encoding = NameEncoding::Stored;
    std::string line;

    static bool Callback(const char* text, void* user)
    {
        static_cast<Progress*>(user)->Add(text);
        return !CancelRequested;
    }
    void Add(const std::string& stored)
    {
        std::string text = PresentName(stored, encoding);
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) {
            Emit(text.substr(0, at), true);
            text.erase(0, at + 2);
        }
        Emit(text, false);
    }
    void Emit(const std::string& part, bool lineEnd)
    {
        if (!quiet) {
            std::cerr << Printable(part) << (lineEnd ? "\n" : "") << std::flush;
            line = lineEnd ? std::string() : line + part;
            return;
        }
        line += part;
        if (!lineEnd) return;
        const std::string finished = "finished.";
        const bool succeeded = line.size() >= finished.size() && line.compare(line.size() - finished.size(), finished.size(), finished) == 0;
        if (!succeeded) std::cerr << Printable(line) << "\n" << std::flush;
        line.clear();
    }
    // An entry left unfinished (by Cancel) ends its line.
    void End()
    {
        if (!line.empty()) std::cerr << (quiet ? Printable(line) : std::string()) << "\n" << std::flush;
        line.clear();
    }
};

extern "C" void OnInterrupt(int) { CancelRequested = true; }

int Extract(const Options& options)
{
    ShellState shell;
    if (!OpenArchive(shell, options)) return kExitCannotOpen;
    const NameEncoding encoding = Encoding(options);

    if (options.patterns.empty()) shell.selection.SelectAll();
    const TextEncoding patternText = encoding == NameEncoding::Utf8 ? TextEncoding::Utf8 : TextEncoding::Cp932;
    bool unmatched = false;
    for (const std::string& pattern : options.patterns) {
        bool any = false;
        for (std::size_t i = 0; i < shell.rows.size(); ++i) {
            const std::string name = PresentName(SlashedName(shell.rows[i].entry->GetEntryName()), encoding);
            if (!WildcardMatch(pattern, name, patternText)) continue;
            shell.selection.Select(i);
            any = true;
        }
        if (!any) {
            std::cerr << "quillmere: no stored file matches '" << pattern << "'\n";
            unmatched = true;
        }
    }
    if (unmatched) return kExitUsage;

    std::error_code ignored;
    fs::create_directories(options.folder, ignored);  // a folder that cannot be made fails every entry below
    Progress progress{options.quiet, encoding, {}};
    std::signal(SIGINT, OnInterrupt);
    const Selection& selection = shell.selection;
    const ExtractionSummary summary =
        ExtractSelectedRows(shell.rows, [&](long after) { return selection.NextSelected(after); },
                            {options.folder, encoding}, &Progress::Callback, &progress);
    progress.End();
    if (CancelRequested) return kExitCancelled;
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
    const auto addCommon = [&](CLI::App* command) {
        command->add_option("ARCHIVE", options.archive, "The archive file")->required();
        command->add_option("--pbgz-table", options.pbgzTable, "Key table of PBGZ archives: auto (default: from content), eiyashou or alternative")
            ->check(tables);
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
    extract->add_option("PATTERN", options.patterns, "Wildcards (* ? [...]) on the stored name, separators written as /");
    extract->add_option("-C", options.folder, "Folder to extract into (default: the current folder)");
    extract->add_flag("--raw-names", options.rawNames, "Create files with names byte for byte");
    extract->add_flag("-q", options.quiet, "Print only failures");

    auto* info = app.add_subcommand("info", "Show the format, the number of entries and the total sizes");
    addCommon(info);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }
    if (*list) return List(options);
    if (*extract) return Extract(options);
    return Info(options);
}
