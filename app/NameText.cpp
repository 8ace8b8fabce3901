#include "app/NameText.h"

#include "app/StoredName.h"

#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace quillmere {

bool Cp932ToUtf8(const std::string& text, std::string& out)
{
    // Plain ASCII is the same text in both.
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        out = text;
        return true;
    }
#if defined(_WIN32)
    // Windows programs hand names to the system as ANSI bytes; this serves callers that ask for UTF-8.
    if (text.empty()) {
        out.clear();
        return true;
    }
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wide <= 0) return false;
    std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text.data(), size, utf16.data(), wide);
    const int narrow = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) return false;
    std::string converted(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, converted.data(), narrow, nullptr, nullptr);
    out = std::move(converted);
    return true;
#else
    // One converter per thread, opened once: opening one costs more than most conversions.
    struct Converter {
        iconv_t cd = iconv_open("UTF-8", "CP932");
        ~Converter()
        {
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        }
    };
    thread_local Converter converter;
    if (converter.cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(converter.cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start after any failed conversion
    std::string in = text, converted(text.size() * 3 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = converted.data();
    std::size_t inLeft = in.size(), outLeft = converted.size();
    const std::size_t result = iconv(converter.cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) return false;
    converted.resize(converted.size() - outLeft);
    out = std::move(converted);
    return true;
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
