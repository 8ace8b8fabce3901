#pragma once

// Running the built command line from a test.

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace quillmere::testing {

struct CliRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// A shell command line, its standard error joined to its output.
inline CliRun RunCommand(const std::string& commandLine)
{
    CliRun run;
    const std::string command = commandLine + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) run.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline CliRun Quillmere(const std::string& arguments) { return RunCommand(std::string("'") + QUILLMERE_CLI + "' " + arguments); }

// The tool in a process that may write files of at most kib KiB: a write past
// that fails as on a full disk.
inline CliRun QuillmereWithFileLimit(unsigned kib, const std::string& arguments)
{
    return RunCommand("sh -c \"ulimit -f " + std::to_string(kib) + "; exec '" + QUILLMERE_CLI + "' " + arguments + "\"");
}

inline std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace quillmere::testing
