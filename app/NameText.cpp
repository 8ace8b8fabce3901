/*
 * Converts names between code page 932, UTF-8 and, on Windows, UTF-16, and makes text fit to show
 * on a terminal. ASCII text is copied as it is; the rest goes through UTF-16 on Windows and
 * through an iconv converter kept by each thread elsewhere. The functions that return false on
 * failure build their result in a local string first and assign the caller's only at the end. The
 * lenient Windows functions use the same helpers without the strict flag.
 */
#include "app/NameText.h"

#include "app/StoredName.h"

#include <string_view>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace quillmere {

namespace {

// An empty text counts as ASCII. The cast is needed because char may be signed, and a byte of 0x80
// or above would then compare as negative.
bool IsAscii(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

#if defined(_WIN32)
// Calls the system twice, first to measure and then to fill. The flags decide what invalid bytes
// do: MB_ERR_INVALID_CHARS makes the call fail, 0 lets replacement characters in.
bool ToWide(const std::string& text, UINT codePage, DWORD flags, std::wstring& out)
{
    // The system call fails on a length of zero, so without this an empty text would count as not
    // convertible.
    if (text.empty()) {
        out.clear();
        return true;
    }
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (wide <= 0) return false;
    std::wstring converted(static_cast<std::size_t>(wide), L'\0');
    if (MultiByteToWideChar(codePage, flags, text.data(), size, converted.data(), wide) != wide) return false;
    out = std::move(converted);
    return true;
}

// From UTF-16 into a code page; false when a character has no exact counterpart there.
bool FromWide(const std::wstring& wide, UINT codePage, std::string& out)
{
    if (wide.empty()) {
        out.clear();
        return true;
    }
    const int size = static_cast<int>(wide.size());
    // For UTF-8 the system accepts neither this flag nor a pointer to a lossy flag; the call would
    // fail with either.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    BOOL* lossyFlag = codePage == CP_UTF8 ? nullptr : &lossy;
    const int narrow = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, lossyFlag);
    // The measuring call already reports a character that had to be replaced, so the filling call
    // needs no flag.
    if (narrow <= 0 || lossy) return false;
    std::string converted(static_cast<std::size_t>(narrow), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), size, converted.data(), narrow, nullptr, nullptr) != narrow)
        return false;
    out = std::move(converted);
    return true;
}

// Through UTF-16, refusing anything that does not convert exactly.
bool Convert(const std::string& text, UINT from, UINT to, std::string& out)
{
    std::wstring utf16;
    return ToWide(text, from, MB_ERR_INVALID_CHARS, utf16) && FromWide(utf16, to, out);
}
#else
// A C library that knows no CP932 (musl, as in the WebAssembly build) still has
// Shift_JIS: code page 932 without the NEC and IBM extensions.
const char* ShiftJisForCp932(const char* charset)
{
    return std::string_view(charset) == "CP932" ? "SHIFT_JIS" : charset;
}

// One converter per direction and thread, opened once: opening one costs
// more than most conversions.
struct Converter {
    Converter(const char* to, const char* from) : cd(iconv_open(to, from))
    {
        // Only the CP932 side changes its name for this second try; if that fails too, Run returns
        // false each time.
        if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(ShiftJisForCp932(to), ShiftJisForCp932(from));
    }
    ~Converter()
    {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    bool Run(const std::string& text, std::string& out) const
    {
        if (cd == reinterpret_cast<iconv_t>(-1)) return false;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start after any failed conversion
        // Three bytes of room for each input byte is enough both ways: a one-byte half-width
        // katakana grows to three bytes in UTF-8, a double-byte character to three from two. The
        // input is copied because iconv wants a pointer to non-const text.
        std::string in = text, converted(text.size() * 3 + 4, '\0');
        char* inPtr = in.data();
        char* outPtr = converted.data();
        std::size_t inLeft = in.size(), outLeft = converted.size();
        const std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // An incomplete character at the end fails here as an invalid one does.
        if (result == static_cast<std::size_t>(-1) || inLeft != 0) return false;
        // Cuts off the unused room: 2 bytes in give a buffer of 10; if 3 are written, outLeft is 7
        // and 3 remain.
        converted.resize(converted.size() - outLeft);
        out = std::move(converted);
        return true;
    }
    iconv_t cd;
};
#endif

}  // namespace

bool Cp932ToUtf8(const std::string& text, std::string& out)
{
    // Plain ASCII is the same text in both.
    if (IsAscii(text)) {
        out = text;
        return true;
    }
#if defined(_WIN32)
    return Convert(text, 932, CP_UTF8, out);
#else
    // A converter holds state while it runs, so threads must not share one. It is opened at the
    // thread's first text that is not ASCII.
    thread_local Converter converter("UTF-8", "CP932");
    return converter.Run(text, out);
#endif
}

bool Utf8ToCp932(const std::string& text, std::string& out)
{
    // This also lets ASCII names through where no converter can be opened.
    if (IsAscii(text)) {
        out = text;
        return true;
    }
#if defined(_WIN32)
    return Convert(text, CP_UTF8, 932, out);
#else
    thread_local Converter converter("CP932", "UTF-8");
    return converter.Run(text, out);
#endif
}

bool StoredToUtf8(const std::string& stored, std::string& out)
{
    if (Cp932ToUtf8(stored, out)) return true;
#if defined(_WIN32)
    // What the system made of these bytes when it was handed them as they are.
    return Convert(stored, CP_ACP, CP_UTF8, out);
#else
    return false;
#endif
}

std::string PresentName(const std::string& stored, NameEncoding encoding)
{
    std::string converted;
    if (encoding == NameEncoding::Utf8 && StoredToUtf8(stored, converted)) return converted;
    return stored;
}

#if defined(_WIN32)
bool Utf8ToWide(const std::string& utf8, std::wstring& out) { return ToWide(utf8, CP_UTF8, MB_ERR_INVALID_CHARS, out); }

std::wstring Utf8ToWide(const std::string& utf8)
{
    std::wstring wide;
    ToWide(utf8, CP_UTF8, 0, wide);
    return wide;
}

std::string WideToUtf8(const std::wstring& wide)
{
    std::string utf8;
    FromWide(wide, CP_UTF8, utf8);
    return utf8;
}

bool AnsiToUtf8(const std::string& text, std::string& out) { return Convert(text, CP_ACP, CP_UTF8, out); }
bool Utf8ToAnsi(const std::string& text, std::string& out) { return Convert(text, CP_UTF8, CP_ACP, out); }

std::wstring StoredToWide(const std::string& stored)
{
    std::string utf8;
    // Text from StoredToUtf8 is already valid, so the lenient conversion has nothing to replace.
    // The ANSI reading below is reached only when every strict one failed.
    if (StoredToUtf8(stored, utf8)) return Utf8ToWide(utf8);
    std::wstring wide;
    ToWide(stored, CP_ACP, 0, wide);
    return wide;
}
#endif

bool IsUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto length = static_cast<std::size_t>(Utf8LeadLength(c));
        // A character cut off by the end of the text fails: E3 81 alone asks for 3 bytes and has
        // 2.
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

std::string SlashedName(const std::string& stored)
{
    std::vector<char> text(stored.begin(), stored.end());
    text.push_back('\0');
    // In code page 932 a backslash byte can also be the second half of a character, as in 95 5C,
    // hence NextChar rather than a step of one byte. The walk ends at the first NUL; whatever
    // follows it is returned unchanged.
    for (char* p = text.data(); *p; p = NextChar(p))
        if (*p == '\\') *p = '/';
    return std::string(text.data(), stored.size());
}

namespace {

// The length of the UTF-8 character at text[i], or 0 when the bytes there are no such character.
std::size_t Utf8Length(const std::string& text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    const auto length = static_cast<std::size_t>(Utf8LeadLength(c));
    if (length == 0 || i + length > text.size()) return 0;
    // Keeps the lead byte's value bits: E3 81 82 starts with 3, then becomes 0xC1 and 0x3042.
    std::uint32_t value = c & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3Fu);
    }
    // Indexed by length, the smallest value that needs so many bytes. C0 AF decodes to 0x2F, below
    // 0x80, and is refused as overlong.
    static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string Printable(const std::string& text, NameEncoding encoding)
{
    static const char kHex[] = "0123456789ABCDEF";
    auto escape = [&](std::string& shown, unsigned char byte) {
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xF];
    };
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            escape(shown, byte);
            ++i;
            continue;
        }
        // Double-byte characters in stored bytes survive the control test above, since their
        // second bytes start at 0x40 and skip 0x7F.
        if (byte < 0x80 || encoding != NameEncoding::Utf8) {
            shown += text[i++];
            continue;
        }
        const std::size_t length = Utf8Length(text, i);
        // C1 controls (U+0080 to U+009F, C2 80 to C2 9F) steer terminals as C0 ones do.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (length == 0 || c1) {
            // After a malformed lead only that byte is escaped and the next is looked at afresh:
            // E3 41 becomes \xE3A. A C1 control has both bytes escaped.
            const std::size_t count = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < count; ++k) escape(shown, static_cast<unsigned char>(text[i + k]));
            i += count;
            continue;
        }
        shown.append(text, i, length);
        i += length;
    }
    return shown;
}

}  // namespace quillmere
