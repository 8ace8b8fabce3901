/*
 * Converts through iconv with a descriptor opened and closed on each call, so calls share no
 * state.
 */
#include "cli/Names.h"

#if !defined(_WIN32)
#include <iconv.h>
#endif

namespace quillmere::cli {

std::string DisplayName(const std::string& stored, bool raw)
{
#if defined(_WIN32)
    (void)raw;
    return stored;
#else
    if (raw) return stored;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return stored;
    // One byte grows to at most three: a half-width katakana byte takes three in UTF-8, a two-byte
    // character no more.
    std::string in = stored, out(stored.size() * 3 + 1, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) return stored;
    // Cuts the unused zero bytes off the end.
    out.resize(out.size() - outLeft);
    return out;
#endif
}

}  // namespace quillmere::cli
