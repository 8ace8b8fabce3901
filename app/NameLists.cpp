#include "app/NameLists.h"

#include "app/NameText.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace quillmere {
namespace {

// 3000 as "3,000".
std::string Grouped(std::size_t n)
{
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

}  // namespace

NameOptions NoNameLists()
{
    NameOptions names;
    names.utf8ToCp932 = Utf8ToCp932;
    return names;
}

bool ReadNameList(const std::string& path, NameOptions& names, std::string& error)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    bool first = true;
    for (std::string line; std::getline(in, line); first = false) {
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        ListedName listed{line, {}};
        if (!Utf8ToCp932(line, listed.cp932)) listed.cp932.clear();
        names.listed.push_back(std::move(listed));
    }
    if (in.bad()) {
        error = "the file could not be read to its end";
        return false;
    }
    if (!names.utf8ToCp932) names.utf8ToCp932 = Utf8ToCp932;
    return true;
}

std::string DescribeNames(const NameReport& report)
{
    std::string text = Grouped(report.stored) + " stored, ";
    if (report.storedWithoutFolder > 0) text += Grouped(report.storedWithoutFolder) + " stored under unknown folders, ";
    text += Grouped(report.listed) + " from a list, " + Grouped(report.found) + " found in the archive, " + Grouped(report.unknown) +
            " unknown";
    if (report.folders > 0) text += "; folders: " + Grouped(report.foldersNamed) + " of " + Grouped(report.folders) + " named";
    return text;
}

}  // namespace quillmere
