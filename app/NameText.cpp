#include "app/NameText.h"

#include "app/StoredName.h"

#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace quillmere {

namespace {

bool IsAscii(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

#if defined(_WIN32)
// Through UTF-16, refusing anything that does not convert exactly.
bool Convert(const std::string& text, UINT from, UINT to, std::string& out)
{
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wide <= 0) return false;
    std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), size, utf16.data(), wide);
    BOOL lossy = FALSE;
    const DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int narrow = WideCharToMultiByte(to, flags, utf16.data(), wide, nullptr, 0, nullptr, to == CP_UTF8 ? nullptr : &lossy);
    if (narrow <= 0 || lossy) return false;
    std::string converted(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(to, flags, utf16.data(), wide, converted.data(), narrow, nullptr, nullptr);
    out = std::move(converted);
    return true;
}
#else
// One converter per direction and thread, opened once: opening one costs
// more than most conversions.
struct Converter {
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    bool Run(const std::string& text, std::string& out) const
    {
        if (cd == reinterpret_cast<iconv_t>(-1)) return false;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start after any failed conversion
        std::string in = text, converted(text.size() * 3 + 4, '\0');
        char* inPtr = in.data();
        char* outPtr = converted.data();
        std::size_t inLeft = in.size(), outLeft = converted.size();
        const std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (result == static_cast<std::size_t>(-1) || inLeft != 0) return false;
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
    // Windows programs hand names to the system as ANSI bytes; this serves callers that ask for UTF-8.
    return Convert(text, 932, CP_UTF8, out);
#else
    thread_local Converter converter("UTF-8", "CP932");
    return converter.Run(text, out);
#endif
}

bool Utf8ToCp932(const std::string& text, std::string& out)
{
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

std::string PresentName(const std::string& stored, NameEncoding encoding)
{
    std::string converted;
    if (encoding == NameEncoding::Utf8 && Cp932ToUtf8(stored, converted)) return converted;
    return stored;
}

std::string SlashedName(const std::string& stored)
{
    std::vector<char> text(stored.begin(), stored.end());
    text.push_back('\0');
    for (char* p = text.data(); *p; p = NextChar(p))
        if (*p == '\\') *p = '/';
    return std::string(text.data(), stored.size());
}

}  // namespace quillmere
