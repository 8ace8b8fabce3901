#pragma once

// The line a run keeps updated in place on a terminal: entries done of all,
// bytes done of all, the rate and the time left. It is redrawn a few times a
// second from a thread of its own; whatever else is printed meanwhile goes
// above it (the line is cleared, the text printed, the line drawn again).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace quillmere::cli {

// Whether standard error is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);
bool StandardErrorIsTerminal();

// Sizes, rates and times as people read them: "512 bytes", "1.5 MB", "392 MB";
// "0.46 s", "42.1 s", "3 min 05 s".
std::string HumanBytes(std::uint64_t bytes);
std::string HumanSeconds(double seconds);

class StatusLine {
public:
    // What the run counts ("files", "entries"), how many of them and how many
    // bytes they hold in all. The clock starts here; shown false draws nothing.
    StatusLine(std::ostream& terminal, const char* unit, std::size_t total, std::uint64_t totalBytes, bool shown);
    ~StatusLine();  // Stop()
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    bool shown() const { return shown_; }

    // Bytes of the items under way grew (or, an input read again, shrank) by delta.
    void Moved(std::int64_t delta) { partial_ += delta; }
    // How an item ended: written (or found sound), failed, or stopped by Cancel.
    enum class Ending { Whole, Failed, Cancelled };
    // An item is over: those of its bytes told by Moved count no longer, and
    // a whole one's bytes count done. A failed one is passed: its bytes no
    // longer lie ahead, but they count in no rate. One stopped by Cancel keeps
    // the bytes it got through and is no item done.
    void Done(std::uint64_t bytes, std::uint64_t moved, Ending ending = Ending::Whole)
    {
        partial_ -= static_cast<std::int64_t>(moved);
        if (ending == Ending::Cancelled) {
            done_ += moved;
            return;
        }
        if (ending == Ending::Failed) {
            passed_ += bytes;
            ++failed_;
        } else {
            done_ += bytes;
        }
        ++count_;
    }

    // Prints text (whole lines) to out above the line. From any thread.
    void Print(std::ostream& out, const std::string& text);
    // Stops redrawing and clears the line (once the run is over, before its summary).
    void Stop();
    // Seconds since the clock started.
    double Elapsed() const;

private:
    std::string Text(std::size_t room) const;
    void Draw();   // with lock_ held
    void Clear();  // with lock_ held
    std::string Spaces(std::size_t at, std::size_t columns) const;  // with lock_ held
    void Redraw();

    std::ostream& terminal_;
    const char* unit_;
    const std::size_t total_;
    const std::uint64_t totalBytes_;
    const bool shown_;
    const bool ansi_;  // the terminal takes ANSI codes
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

    std::atomic<std::size_t> count_{0};   // items over, failed ones too
    std::atomic<std::size_t> failed_{0};
    std::atomic<std::uint64_t> done_{0};    // bytes written or decoded
    std::atomic<std::uint64_t> passed_{0};  // bytes of the items that failed
    std::atomic<std::int64_t> partial_{0};

    std::mutex lock_;  // the terminal's line, and the fields below
    std::condition_variable wake_;
    bool stopping_ = false;
    std::size_t drawn_ = 0;  // columns the line takes now
    std::thread redraw_;
};

}  // namespace quillmere::cli
