#include "cli/ListOutput.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace quillmere::cli {
namespace {

using Texts = std::array<std::string, kColumnCount>;

// A row's texts as the command shows them: names in the chosen encoding, the
// size as the unsigned number it is.
Texts Presented(const RowTable& rows, std::size_t row, NameEncoding encoding)
{
    const char* stored = rows.StoredName(row);
    Texts texts;
    texts[kNameColumn] = PresentName(FileNameText(stored), encoding);
    texts[kPathColumn] = PresentName(DirectoryText(stored), encoding);
    texts[kTypeColumn] = PresentName(rows.Text(row, kTypeColumn), encoding);
    texts[kSizeColumn] = std::to_string(rows.OriginalSize(row));
    texts[kRatioColumn] = rows.Text(row, kRatioColumn);
    return texts;
}

Texts Header()
{
    Texts header;
    for (std::size_t column = 0; column < kColumnCount; ++column) header[column] = kColumns[column].title;
    return header;
}

bool IsWide(std::uint32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6);
}

// Terminal columns taken by a UTF-8 text; East Asian wide characters take two.
// Bytes that are not UTF-8 count one each.
std::size_t DisplayWidth(const std::string& text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto length = static_cast<std::size_t>(Utf8LeadLength(c));
        if (length <= 1 || i + length > text.size()) {
            ++width;
            ++i;
            continue;
        }
        std::uint32_t value = c & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        width += IsWide(value) ? 2u : 1u;
        i += length;
    }
    return width;
}

// Columns are padded to their widest text, but never beyond this: a longer
// text is shown whole on its own row without widening every other row.
constexpr std::size_t kWidestPadding = 40;

std::string TableLine(const Texts& line, const std::array<std::size_t, kColumnCount>& widths)
{
    std::string text;
    for (std::size_t column = 0; column < kColumnCount; ++column) {
        const std::size_t width = DisplayWidth(line[column]);
        const std::string padding(widths[column] > width ? widths[column] - width : 0, ' ');
        const bool numeric = kColumns[column].sortKind == SortKind::Number;
        if (column > 0) text += "  ";
        text += numeric ? padding + line[column] : line[column] + (column + 1 < kColumnCount ? padding : "");
    }
    return text;
}

// A row's texts as the table shows them to people: the ratio as a
// percentage, and none for an empty entry, which has nothing to compress
// (tsv and json keep the window's number, -1 for it).
Texts TableTexts(const RowTable& rows, std::size_t row, NameEncoding encoding)
{
    Texts line = Presented(rows, row, encoding);
    line[kRatioColumn] = rows.OriginalSize(row) == 0 ? "-" : line[kRatioColumn] + "%";
    for (std::string& text : line) text = Printable(text, encoding);
    return line;
}

// Two passes over the rows, one for the widths and one to print: the rows'
// texts are never all held at once.
void PrintTable(std::ostream& out, const RowTable& rows, NameEncoding encoding)
{
    std::array<std::size_t, kColumnCount> widths{};
    const auto widen = [&](const Texts& line) {
        for (std::size_t column = 0; column < kColumnCount; ++column)
            widths[column] = std::max(widths[column], std::min(DisplayWidth(line[column]), kWidestPadding));
    };
    widen(Header());
    for (std::size_t row = 0; row < rows.size(); ++row) widen(TableTexts(rows, row, encoding));
    out << TableLine(Header(), widths) << "\n";
    for (std::size_t row = 0; row < rows.size() && out; ++row) out << TableLine(TableTexts(rows, row, encoding), widths) << "\n";
}

// Names kept byte for byte may not be UTF-8; JSON cannot carry them, so such bytes become U+FFFD.
std::string JsonString(const std::string& text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One object, written entry by entry.
void PrintJson(std::ostream& out, const RowTable& rows, NameEncoding encoding, const ArchiveFacts& facts)
{
    out << "{\n  \"format\": " << JsonString(facts.format) << ",\n  \"keys\": " << JsonString(facts.keys)
        << ",\n  \"entries\": [";
    for (std::size_t row = 0; row < rows.size() && out; ++row) {
        const Texts texts = Presented(rows, row, encoding);
        out << (row ? ",\n" : "\n") << "    {\"name\": " << JsonString(PresentName(rows.StoredName(row), encoding))
            << ", \"file\": " << JsonString(texts[kNameColumn]) << ", \"path\": " << JsonString(texts[kPathColumn])
            << ", \"type\": " << JsonString(texts[kTypeColumn]) << ", \"size\": " << rows.OriginalSize(row)
            << ", \"stored_size\": " << rows.CompressedSize(row) << ", \"ratio\": " << texts[kRatioColumn] << "}";
    }
    out << (rows.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace


void PrintRows(std::ostream& out, const RowTable& rows, ListFormat format, NameEncoding encoding, const ArchiveFacts& facts)
{
    switch (format) {
    case ListFormat::Json:
        PrintJson(out, rows, encoding, facts);
        return;
    case ListFormat::Table:
        PrintTable(out, rows, encoding);
        return;
    case ListFormat::Tsv:
        break;
    }
    const auto print = [&](const Texts& line) {
        for (std::size_t column = 0; column < kColumnCount; ++column)
            out << (column ? "\t" : "") << Printable(line[column], encoding);
        out << "\n";
    };
    print(Header());
    for (std::size_t row = 0; row < rows.size() && out; ++row) print(Presented(rows, row, encoding));
}

}  // namespace quillmere::cli
