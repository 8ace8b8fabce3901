/*
 * Reads UTF-8 lists of names, one to a line, into a NameOptions, and words a NameReport as one
 * line of counts. ReadNameList checks the kind of file, then the encoding line by line, and
 * appends each name with its cp932 form, so several lists can be read into the same options.
 * NoNameLists gives options with only the converter set.
 */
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
    // Works from the right, so the positions still to come do not shift: 1234567 becomes 1234,567
    // and then 1,234,567.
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
    // Only a file: a folder, a device or a pipe would read as nothing, forever, or block.
    std::error_code status;
    const std::filesystem::path file = std::filesystem::u8path(path);
    const std::filesystem::file_type type = std::filesystem::status(file, status).type();
    // A missing file is let through so that opening it fails below and gives the system's reason.
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found) {
        error = "not a file";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before empty lines are skipped, so an error names the line as an editor shows
        // it.
        ++number;
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (number == 1 && (line.compare(0, 2, "\xFF\xFE") == 0 || line.compare(0, 2, "\xFE\xFF") == 0)) {
            error = "the list is UTF-16 text; save it as UTF-8";
            return false;
        }
        // The file is opened as binary, so a Windows line end leaves its '\r' here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.find('\0') != std::string::npos || !IsUtf8(line)) {
            error = "line " + std::to_string(number) + " is not UTF-8 text; save the list as UTF-8";
            return false;
        }
        ListedName listed{line, {}};
        // A name that cp932 cannot express is still listed, with an empty cp932 form.
        if (!Utf8ToCp932(line, listed.cp932)) listed.cp932.clear();
        // Names added before a later line fails stay in the list.
        names.listed.push_back(std::move(listed));
    }
    // getline stops alike at the end and at a read error; bad() tells the second.
    if (in.bad()) {
        error = "the file could not be read to its end";
        return false;
    }
    // A converter the caller has already set is kept.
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
