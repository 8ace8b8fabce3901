#include "cli/StatusLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace quillmere::cli {
namespace {

// How often the line is drawn again.
constexpr std::chrono::milliseconds kRedrawEvery{250};
// Before this much time the rate says little: none is shown.
constexpr double kRateAfter = 0.5;

// The terminal's width in columns (80 when it does not say).
std::size_t Columns()
{
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return static_cast<std::size_t>(std::max(1, info.srWindow.Right - info.srWindow.Left + 1));
#else
    struct winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

// "0:42", "1:02:03".
std::string ClockTime(double seconds)
{
    const auto whole = static_cast<std::uint64_t>(std::min(seconds, 360000.0 - 1) + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%u:%02u:%02u", unsigned(whole / 3600), unsigned(whole / 60 % 60), unsigned(whole % 60));
    else
        std::snprintf(text, sizeof text, "%u:%02u", unsigned(whole / 60), unsigned(whole % 60));
    return text;
}

}  // namespace

bool IsTerminal(std::FILE* stream)
{
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

bool StandardErrorIsTerminal() { return IsTerminal(stderr); }

std::string HumanBytes(std::uint64_t bytes)
{
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // Rounded as shown: 999.7 kB shows as 1.0 MB, never as 1000 kB.
    while (value >= 999.5 && unit + 1 < std::size(kUnits)) value /= 1000, ++unit;
    char text[32];
    if (value < 9.95)
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
    return text;
}

std::string HumanSeconds(double seconds)
{
    char text[32];
    if (seconds < 9.995)
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    else if (seconds < 59.95)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "%u min %02u s", unsigned(seconds + 0.5) / 60, unsigned(seconds + 0.5) % 60);
    else
        std::snprintf(text, sizeof text, "%u h %02u min", unsigned(seconds / 3600), unsigned(seconds / 60) % 60);
    return text;
}

namespace {

// Whether the terminal takes ANSI codes: every terminal of Linux and macOS
// but a "dumb" one; a Windows console only once it was asked to.
bool TakesAnsiCodes()
{
#if defined(_WIN32)
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
    const char* term = std::getenv("TERM");
    return !(term && std::string(term) == "dumb");
#endif
}

}  // namespace

StatusLine::StatusLine(std::ostream& terminal, const char* unit, std::size_t total, std::uint64_t totalBytes, bool shown)
    : terminal_(terminal), unit_(unit), total_(total), totalBytes_(totalBytes), shown_(shown), ansi_(shown && TakesAnsiCodes())
{
    if (!shown_) return;
    {
        const std::lock_guard<std::mutex> lock(lock_);
        Draw();
    }
    try {
        redraw_ = std::thread([this] { Redraw(); });
    } catch (const std::exception&) {
        // No thread to be had: the line moves only when something is printed.
    }
}

StatusLine::~StatusLine() { Stop(); }

double StatusLine::Elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void StatusLine::Print(std::ostream& out, const std::string& text)
{
    if (!shown_) {
        out << text << std::flush;
        return;
    }
    const std::lock_guard<std::mutex> lock(lock_);
    Clear();
    out << text << std::flush;
    Draw();
}

void StatusLine::Stop()
{
    if (!shown_) return;
    {
        const std::lock_guard<std::mutex> lock(lock_);
        if (stopping_) return;
        Draw();  // its last state, however soon after the last redraw the run ended
        stopping_ = true;
    }
    wake_.notify_all();
    if (redraw_.joinable()) redraw_.join();
    const std::lock_guard<std::mutex> lock(lock_);
    Clear();
}

// "120/240 files, 2 failed, 200 MB of 392 MB, 850 MB/s, 0:01 left", as many
// of its parts as fit in room columns (the first cut when alone it does not).
std::string StatusLine::Text(std::size_t room) const
{
    const std::int64_t partial = std::max<std::int64_t>(partial_.load(), 0);
    const std::uint64_t bytes = std::min(done_.load() + static_cast<std::uint64_t>(partial), totalBytes_);
    // How far the run has got: the bytes done and those of the items that failed.
    const std::uint64_t reached = std::min(bytes + passed_.load(), totalBytes_);
    std::vector<std::string> parts = {std::to_string(count_.load()) + "/" + std::to_string(total_) + " " + unit_};
    if (const std::size_t failed = failed_.load()) parts.push_back(std::to_string(failed) + " failed");
    parts.push_back(HumanBytes(reached) + " of " + HumanBytes(totalBytes_));
    const double elapsed = Elapsed();
    if (elapsed >= kRateAfter && bytes > 0) {
        const double rate = static_cast<double>(bytes) / elapsed;
        parts.push_back(HumanBytes(static_cast<std::uint64_t>(rate)) + "/s");
        parts.push_back(ClockTime(static_cast<double>(totalBytes_ - reached) / rate) + " left");
    }
    std::string text = parts.front().substr(0, room);
    for (std::size_t i = 1; i < parts.size() && text.size() + 2 + parts[i].size() <= room; ++i) text += ", " + parts[i];
    return text;
}

// The line is plain ASCII: its length is the columns it takes. Three columns
// are kept free: the cursor after the line never wraps to a new one, nor does
// the "^C" a terminal echoes there.
void StatusLine::Draw()
{
    if (stopping_) return;
    const std::size_t columns = std::max<std::size_t>(Columns(), 4);
    const std::string text = Text(columns - 3);
    // On a terminal that takes ANSI codes the cursor waits at the start of
    // the line: where a narrowed terminal wraps an older, longer line onto
    // more rows, erasing from there to the end of the screen takes them all.
    if (ansi_)
        terminal_ << "\r" << text << "\x1b[J\r" << std::flush;
    else
        terminal_ << "\r" << text << Spaces(text.size(), columns) << std::flush;
    drawn_ = std::max<std::size_t>(text.size(), 1);
}

void StatusLine::Clear()
{
    if (drawn_ == 0) return;
    if (ansi_)
        terminal_ << "\r\x1b[J\r" << std::flush;
    else
        terminal_ << "\r" << Spaces(0, std::max<std::size_t>(Columns(), 4)) << "\r" << std::flush;
    drawn_ = 0;
}

// Spaces from column `at` over what a longer line drawn earlier and an
// echoed "^C" left, up to the terminal's last column but one (one in the
// last would wrap): for a console that may take no ANSI codes.
std::string StatusLine::Spaces(std::size_t at, std::size_t columns) const
{
    const std::size_t end = std::max(at, std::min(drawn_ + 2, columns - 1));
    return std::string(end - at, ' ');
}

void StatusLine::Redraw()
{
    std::unique_lock<std::mutex> lock(lock_);
    while (!wake_.wait_for(lock, kRedrawEvery, [this] { return stopping_; })) Draw();
}

}  // namespace quillmere::cli
