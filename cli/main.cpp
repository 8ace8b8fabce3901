// quillmere: lists and extracts the files stored in the games' .dat archives.

#include "app/StoredName.h"
#include "archive/Detection.h"
#include "cli/Names.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace quillmere::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kExitFailedEntries = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotOpen = 3;

struct Options {
    std::string archive;
    std::string pbgzTable = "eiyashou";
    bool rawNames = false;
    std::string format = "table";
    std::vector<std::string> patterns;
    std::string folder = ".";
    bool quiet = false;
};

// Opens the archive through the detection order; reports and answers false on failure.
bool OpenArchive(CurrentArchive& current, const Options& options)
{
    std::ifstream probe(options.archive, std::ios::binary);
    if (!probe) {
        std::cerr << "failed to open archive. " << options.archive << ": " << std::strerror(errno) << "\n";
        return false;
    }
    std::error_code error;
    if (fs::is_directory(options.archive, error)) {
        std::cerr << "failed to open archive. " << options.archive << ": is a folder\n";
        return false;
    }
    const bool alternative = options.pbgzTable == "alternative";
    if (!OpenArchiveFile(current, [alternative] { return !alternative; }, options.archive.c_str())) {
        std::cerr << "failed to open archive. " << options.archive << ": not a supported archive\n";
        return false;
    }
    return true;
}

struct Row {
    std::string stored;
    std::uint32_t size = 0, storedSize = 0;
};

std::vector<Row> Rows(PBGArchive& archive)
{
    std::vector<Row> rows;
    for (bool more = archive.EnumFirst(); more; more = archive.EnumNext())
        rows.push_back({archive.GetEntryName(), archive.GetOriginalSize(), archive.GetCompressedSize()});
    return rows;
}

// The stored size as a whole percentage of the extracted size, rounded half
// away from zero; -1 when there is nothing to divide by or it overflows.
int Ratio(std::uint32_t storedSize, std::uint32_t size)
{
    const auto stored = static_cast<std::int64_t>(static_cast<std::int32_t>(storedSize));
    const auto extracted = static_cast<std::int64_t>(static_cast<std::int32_t>(size));
    if (extracted == 0) return -1;
    const std::int64_t product = stored * 100;
    const std::int64_t magnitude = ((product < 0 ? -product : product) + (extracted < 0 ? -extracted : extracted) / 2) /
                                   (extracted < 0 ? -extracted : extracted);
    const std::int64_t result = (product < 0) != (extracted < 0) ? -magnitude : magnitude;
    if (result > INT32_MAX || result < INT32_MIN) return -1;
    return static_cast<int>(result);
}

std::string Part(const std::string& stored, void (*operation)(char*))
{
    std::vector<char> text(stored.begin(), stored.end());
    text.push_back('\0');
    operation(text.data());
    return text.data();
}

int List(const Options& options)
{
    CurrentArchive current;
    if (!OpenArchive(current, options)) return kExitCannotOpen;
    const char* separator = options.format == "tsv" ? "\t" : "  ";
    if (options.format == "tsv") std::cout << "Name\tPath\tSize\tComp. Ratio\n";
    for (const Row& row : Rows(*current.get())) {
        std::cout << DisplayName(Part(row.stored, FileNamePart), options.rawNames) << separator
                  << DisplayName(Part(row.stored, DirectoryPart), options.rawNames) << separator
                  << static_cast<std::int32_t>(row.size) << separator << Ratio(row.storedSize, row.size) << "\n";
    }
    return 0;
}

int Info(const Options& options)
{
    CurrentArchive current;
    if (!OpenArchive(current, options)) return kExitCannotOpen;
    std::uint64_t extracted = 0, stored = 0;
    const auto rows = Rows(*current.get());
    for (const Row& row : rows) {
        extracted += row.size;
        stored += row.storedSize;
    }
    std::cout << "format: " << current.formatName() << "\nentries: " << rows.size()
              << "\nextracted size: " << extracted << "\nstored size: " << stored << "\n";
    return 0;
}

// The path under the output folder for a stored name, or false when the name
// would lead outside it: an absolute name, a drive or stream colon, a ".." component.
bool OutputPath(const std::string& stored, bool raw, fs::path& path)
{
    std::vector<char> text(stored.begin(), stored.end());
    text.push_back('\0');
    path.clear();
    std::string component;
    auto flush = [&]() -> bool {
        if (component == "..") return false;
        if (!component.empty()) path /= DisplayName(component, raw);
        component.clear();
        return true;
    };
    for (const char* p = text.data(); *p; p = NextChar(p)) {
        const char* next = NextChar(p);
        if (*p == ':') return false;
        if (*p == '/' || *p == '\\') {
            if (p == text.data() || !flush()) return false;
            continue;
        }
        component.append(p, next);
    }
    return flush() && !path.empty();
}

// Progress texts go to standard error as they come, "\r\n" as a plain line end.
struct Progress {
    bool quiet = false;
    std::string line;

    static bool Callback(const char* text, void* user)
    {
        static_cast<Progress*>(user)->Add(text);
        return true;
    }
    void Add(const std::string& text)
    {
        line += text;
        if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) return;
        line.resize(line.size() - 2);
        const std::string finished = "finished.";
        const bool succeeded = line.size() >= finished.size() &&
                               line.compare(line.size() - finished.size(), finished.size(), finished) == 0;
        if (!quiet || !succeeded) std::cerr << line << std::endl;
        line.clear();
    }
};

int Extract(const Options& options)
{
    CurrentArchive current;
    if (!OpenArchive(current, options)) return kExitCannotOpen;
    Progress progress{options.quiet, {}};
    bool allFinished = true;
    PBGArchive& archive = *current.get();
    for (bool more = archive.EnumFirst(); more; more = archive.EnumNext()) {
        const std::string stored = archive.GetEntryName();
        fs::path relative;
        bool finished = false;
        if (OutputPath(stored, options.rawNames, relative)) {
            const fs::path target = fs::path(options.folder) / relative;
            std::error_code ignored;
            fs::create_directories(target.parent_path(), ignored);
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            if (out) {
                finished = archive.Extract(out, &Progress::Callback, &progress);
                out.close();
                if (!out) finished = false;
            } else {
                progress.Add("failed to create" + stored + "\r\n");
            }
        } else {
            progress.Add("failed to create" + stored + "\r\n");
        }
        allFinished = allFinished && finished;
    }
    return allFinished ? 0 : kExitFailedEntries;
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
    const auto tables = CLI::IsMember({"eiyashou", "alternative"});

    auto* list = app.add_subcommand("list", "List the stored files, one row each");
    list->add_option("ARCHIVE", options.archive, "The archive file")->required();
    list->add_option("--format", options.format, "table, tsv or json")->check(CLI::IsMember({"table", "tsv"}));
    list->add_flag("--raw-names", options.rawNames, "Show names byte for byte");
    list->add_option("--pbgz-table", options.pbgzTable, "Key table of PBGZ archives")->check(tables);

    auto* extract = app.add_subcommand("extract", "Extract stored files");
    extract->add_option("ARCHIVE", options.archive, "The archive file")->required();
    extract->add_option("-C", options.folder, "Folder to extract into (default: the current folder)");
    extract->add_option("--pbgz-table", options.pbgzTable, "Key table of PBGZ archives")->check(tables);
    extract->add_flag("--raw-names", options.rawNames, "Create files with names byte for byte");
    extract->add_flag("-q", options.quiet, "Print only failures");

    auto* info = app.add_subcommand("info", "Show the format, the number of entries and the total sizes");
    info->add_option("ARCHIVE", options.archive, "The archive file")->required();
    info->add_option("--pbgz-table", options.pbgzTable, "Key table of PBGZ archives")->check(tables);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }
    if (*list) return List(options);
    if (*extract) return Extract(options);
    return Info(options);
}
