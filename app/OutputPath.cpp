#include "app/OutputPath.h"

#include "app/StoredName.h"

#include <cstring>

namespace quillmere {
namespace {

bool OnlyDotsAndSpaces(const std::string& component)
{
    return component.find_first_not_of(". ") == std::string::npos;
}

}  // namespace

bool OutputComponents(const std::string& stored, NameEncoding encoding, std::vector<std::string>& components, const char** why)
{
    components.clear();
    const char* unused = nullptr;
    const char*& reason = why ? *why : unused;
    reason = kLeavesTheFolder;
    const std::string text = stored.c_str();  // a stored name ends at its first NUL
    if (text.empty()) {
        reason = "an empty name";
        return false;
    }

    std::vector<std::string> raw(1);
    for (const char* p = text.c_str(); *p;) {
        const char* next = NextChar(p);
        if (*p == ':') return false;
        if (*p == '/' || *p == '\\') {
            if (p == text.c_str()) return false;
            raw.emplace_back();
        } else {
            raw.back().append(p, next);
        }
        p = next;
    }
    if (raw.back().empty()) {
        reason = "no file name after the last separator";
        return false;
    }

    for (const std::string& component : raw) {
        if (component.empty() || component == ".") continue;
        if (OnlyDotsAndSpaces(component)) {
            components.clear();
            return false;
        }
        components.push_back(component);
    }
    if (components.empty() || raw.back() == ".") {
        components.clear();
        reason = "no file name after the last separator";
        return false;
    }

    // Converted as a whole name, so that every component of a name falls back to its bytes together.
    std::string converted;
    if (encoding == NameEncoding::Utf8 && Cp932ToUtf8(text, converted))
        for (std::string& component : components) Cp932ToUtf8(std::string(component), component);
    return true;
}

}  // namespace quillmere
