#pragma once

// The built command line on a pseudo-terminal, as from an interactive shell:
// standard input, output and error are the terminal. The test reads every
// byte the tool wrote, untranslated, and can replay them as a screen.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillmere::testing {

// Whether the process is blocked writing to a terminal that holds all it can
// take (Linux tells where a process sleeps); true where that cannot be told.
inline bool BlockedWritingTerminal(pid_t pid)
{
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    return !(wchan >> where) || where.find("tty_write") != std::string::npos || where == "wait_woken";
}

struct OnTerminal {
    pid_t pid = -1;
    int terminal = -1;  // the test's side

    // With full, the tool's writes block until the test reads: the test puts
    // on the terminal all it takes (NUL bytes, which ReadAll leaves out) while
    // the tool starts, until the tool is seen waiting to write.
    explicit OnTerminal(const std::vector<std::string>& arguments, bool full = false, unsigned short columns = 100)
    {
        struct termios modes = {};
        cfmakeraw(&modes);  // the bytes as the tool wrote them: no "\r" added before "\n"
        modes.c_lflag |= ISIG;
        struct winsize size = {};
        size.ws_row = 24;
        size.ws_col = columns;
        int tool = -1;
        if (openpty(&terminal, &tool, nullptr, &modes, &size) != 0) return;
        fcntl(terminal, F_SETFD, FD_CLOEXEC);
        fcntl(tool, F_SETFD, FD_CLOEXEC);
        // Filled through a handle of the test's own, whose writes do not wait,
        // before the tool starts and until it is seen waiting: the terminal
        // passes what it holds to the other side bit by bit, so that, filled
        // once, it may take more a moment later.
        const int filling = full ? open(ptsname(terminal), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
        const auto fill = [filling] {
            const char filler[256] = {};
            for (int round = 0; filling >= 0 && round < 5; ++round) {
                while (write(filling, filler, sizeof filler) > 0) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        fill();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) posix_spawn_file_actions_adddup2(&actions, tool, stream);
        std::vector<char*> argv = {const_cast<char*>(QUILLMERE_CLI)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, QUILLMERE_CLI, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(tool);
        for (int round = 0; filling >= 0 && pid > 0 && round < 3000 && !BlockedWritingTerminal(pid); ++round) fill();
        if (filling >= 0) close(filling);
    }
    ~OnTerminal()
    {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (terminal >= 0) close(terminal);
    }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;

    // Everything the tool writes until it closes the terminal (it ended), for
    // at most `seconds`; NUL bytes (the filler) left out.
    std::string ReadAll(double seconds = 20)
    {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            struct pollfd ready = {terminal, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n <= 0) break;  // EIO: no process holds the terminal any more
            text.append(buffer, static_cast<std::size_t>(n));
        }
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
        return text;
    }
    // The exit code once the tool has ended, waiting at most `seconds`; -1 if it did not end.
    int WaitFor(double seconds = 20)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
};

// The code that erases from the cursor to the end of the screen.
constexpr const char* kEraseToEnd = "\x1b[J";

// What a terminal shows once the bytes are written: "\r" goes back to the
// start of the line, "\n" to the start of the next, kEraseToEnd clears the
// rest of the line (there is never one below), other bytes overwrite what
// stands there. Spaces at the
// ends of lines are left out.
inline std::string Screen(const std::string& written)
{
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t at = 0; at < written.size(); ++at) {
        const char c = written[at];
        if (written.compare(at, 3, kEraseToEnd) == 0) {
            if (lines.back().size() > column) lines.back().resize(column);
            at += 2;
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    std::string screen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t end = lines[i].find_last_not_of(' ');
        screen += (end == std::string::npos ? std::string() : lines[i].substr(0, end + 1)) + (i + 1 < lines.size() ? "\n" : "");
    }
    return screen;
}

// The texts a line redrawn in place showed in turn: what stands between two
// "\r" with no line end, erasing and spaces at its end left out (a line made
// blank is none).
inline std::vector<std::string> LineStates(const std::string& written)
{
    std::vector<std::string> states;
    for (std::size_t at = 0; at < written.size();) {
        const std::size_t next = written.find('\r', at + 1);
        if (written[at] == '\r') {
            std::string piece = written.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            for (std::size_t erase; (erase = piece.find(kEraseToEnd)) != std::string::npos;) piece.erase(erase, 3);
            const std::size_t end = piece.find_last_not_of(' ');
            if (piece.find('\n') == std::string::npos && end != std::string::npos) states.push_back(piece.substr(0, end + 1));
        }
        if (next == std::string::npos) break;
        at = next;
    }
    return states;
}

}  // namespace quillmere::testing
