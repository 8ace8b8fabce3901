#include "cli/ConsoleText.h"

#if defined(_WIN32)
#include "app/NameText.h"

#include <algorithm>
#include <iostream>
#include <streambuf>
#include <string>

#include <windows.h>
#endif

namespace quillmere::cli {

#if defined(_WIN32)
namespace {

// Collects UTF-8 text and writes it to the console as UTF-16 on every flush.
// A character cut by the end of the area waits for its other bytes.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) { setp(area_, area_ + sizeof area_); }

protected:
    int_type overflow(int_type c) override
    {
        if (!Flush(false)) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override { return Flush(true) ? 0 : -1; }

private:
    // Writes the whole characters held; with all, also the bytes of a cut
    // one (shown as a replacement character), which no later byte completes.
    bool Flush(bool all)
    {
        const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
        std::size_t whole = held;
        if (!all) whole = WholeCharacters(pbase(), held);
        const std::wstring wide = Utf8ToWide(std::string(pbase(), whole));
        bool ok = true;
        for (std::size_t done = 0; ok && done < wide.size();) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            ok = WriteConsoleW(console_, wide.data() + done, chunk, &written, nullptr) && written > 0;
            done += written;
        }
        // The bytes of a character not yet whole move to the front.
        const std::size_t left = held - whole;
        std::char_traits<char>::move(area_, pbase() + whole, left);
        setp(area_, area_ + sizeof area_);
        pbump(static_cast<int>(left));
        return ok;
    }
    // How many of the size bytes at text end with a whole UTF-8 character.
    static std::size_t WholeCharacters(const char* text, std::size_t size)
    {
        // Back over at most three continuation bytes to the last lead byte.
        std::size_t start = size;
        for (std::size_t back = 0; back < 4 && start > 0; ++back) {
            const auto byte = static_cast<unsigned char>(text[start - 1]);
            if ((byte & 0xC0) != 0x80) {
                const auto length = static_cast<std::size_t>(Utf8LeadLength(byte));
                return size - (start - 1) >= length ? size : start - 1;
            }
            --start;
        }
        return size;  // no lead byte within reach: nothing waits for more
    }

    HANDLE console_;
    char area_[4096];
};

// A console, as opposed to a pipe, a file or the null device.
bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &mode);
}

}  // namespace

void UseUnicodeConsole()
{
    // The buffers live as long as the process: the streams are flushed once more at its very end.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (IsConsole(output)) {
        std::cout.flush();
        std::cout.rdbuf(new ConsoleBuffer(output));
    }
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (IsConsole(error)) {
        std::cerr.flush();
        std::cerr.rdbuf(new ConsoleBuffer(error));
    }
}
#else
void UseUnicodeConsole() {}
#endif

}  // namespace quillmere::cli
