#pragma once

// The built command line as a process of its own, for tests that signal it
// or hold its standard error.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLMERE_THREAD_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QUILLMERE_THREAD_SANITIZED 1
#endif

namespace quillmere::testing {

// The tool started with its standard output and error on a pipe that the
// test reads (or does not).
struct Spawned {
    pid_t pid = -1;
    int errors = -1;             // the read end of the pipe
    bool endedBySignal = false;  // rather than by its own exit
    std::size_t filled = 0;      // bytes put in the pipe before the tool started

    // With fullPipe the pipe is filled before the tool starts: its first
    // write blocks until the test reads.
    explicit Spawned(const std::vector<std::string>& arguments, bool fullPipe = false)
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        if (fullPipe) {
            const int flags = fcntl(fds[1], F_GETFL);
            fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
            const char filler[4096] = {};
            for (std::size_t piece : {sizeof filler, std::size_t{1}})  // to the last byte
                for (ssize_t n; (n = write(fds[1], filler, piece)) > 0;) filled += static_cast<std::size_t>(n);
            fcntl(fds[1], F_SETFL, flags);  // the tool shares the flags: its writes block
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv = {const_cast<char*>(QUILLMERE_CLI)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The tool starts with SIGPIPE's default action, as from a shell, even
        // when this test runs under a parent that ignores it (what else the
        // parent ignores, the tool inherits: a test relies on that).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&pid, QUILLMERE_CLI, &actions, &attributes, argv.data(), environ) != 0) pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        errors = fds[0];
    }
    ~Spawned()
    {
        if (errors >= 0) close(errors);
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Sends signals to the process held still, so that it cannot finish its
    // work between the test's looking and the signal's arriving.
    void Signal(std::initializer_list<int> signals)
    {
        kill(pid, SIGSTOP);
        for (const int signal : signals) kill(pid, signal);
        kill(pid, SIGCONT);
    }
    // The exit status once the process has ended, waiting at most `seconds`; -1 if it did not end.
    int WaitFor(double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                endedBySignal = WIFSIGNALED(status);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string ReadAll()
    {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(errors, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        return text.substr(std::min(filled, text.size()));
    }
};

inline std::vector<std::string> TemporaryFiles(const std::filesystem::path& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    using Walk = std::filesystem::recursive_directory_iterator;
    for (auto it = Walk(folder, error); !error && it != Walk(); ++it)
        if (it->path().filename().string().rfind(".quillmere-", 0) == 0) found.push_back(it->path().string());
    return found;
}

// Whether the process is blocked writing into a full pipe (Linux tells where
// a process sleeps); true where that cannot be told. "0" is a process that
// is running, not one asleep anywhere: on a busy machine the tool may not
// have reached its first write yet.
inline bool BlockedWritingPipe(pid_t pid)
{
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    return !(wchan >> where) || where.find("pipe_write") != std::string::npos;
}

}  // namespace quillmere::testing
