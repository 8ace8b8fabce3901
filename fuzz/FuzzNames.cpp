// Stored names from the wild: the name operations, the output path rules and
// the wildcard matcher on arbitrary bytes. The input is a pattern, a zero
// byte, and a name.

#include "app/OutputPath.h"
#include "app/StoredName.h"
#include "app/Wildcard.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace quillmere;

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

// The operations edit a NUL-terminated buffer in place, so each gets its own writable copy. The
// result is read back up to its first zero byte.
std::string Apply(void (*operation)(char*), const std::string& name)
{
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    operation(text.data());
    return text.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string pattern = input.substr(0, zero);
    // The name ends at a second zero byte, if there is one: "a*\0b.txt\0zz" gives pattern "a*" and
    // name "b.txt". Without a zero byte the whole input is the pattern.
    const std::string name = zero == std::string::npos ? std::string() : std::string(input.c_str() + zero + 1);

    const std::string directory = Apply(DirectoryPart, name);
    Check(name.compare(0, directory.size(), directory) == 0);
    const std::string fileName = Apply(FileNamePart, name);
    // The length comparison comes first because the unsigned subtraction after it would wrap for a
    // longer result.
    Check(name.size() >= fileName.size() && name.compare(name.size() - fileName.size(), fileName.size(), fileName) == 0);
    Check(Apply(ToBackslashes, name).size() == name.size());

    std::vector<std::string> components;
    if (OutputComponents(name, NameEncoding::Stored, components)) {
        Check(!components.empty());
        for (const std::string& component : components) {
            Check(!component.empty());
            Check(component.find_first_not_of(". ") != std::string::npos || component == ".");
            Check(component != ".");
            // Stepping by character matters: in code page 932 a second byte can equal a backslash,
            // as in 0x95 0x5C.
            for (const char* p = component.c_str(); *p; p = NextChar(p)) Check(*p != '/' && *p != '\\' && *p != ':');
        }
    }

    // Any answer is accepted here; only a crash or hang would show.
    WildcardMatch(pattern, name, TextEncoding::Utf8);
    WildcardMatch(pattern, name, TextEncoding::Cp932);
    return 0;
}
