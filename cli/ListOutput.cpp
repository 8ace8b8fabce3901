#include "cli/ListOutput.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace quillmere::cli {
namespace {

using Texts = std::array<std::string, kColumnCount>;

Texts Presented(const EntryRow& row, NameEncoding encoding)
{
    Texts texts;
    for (std::size_t column = 0; column < kColumnCount; ++column)
        texts[column] = PresentName(row.Text(static_cast<int>(column)), encoding);
    return texts;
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
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (length == 1 || i + length > text.size()) {
            ++width;
            ++i;
            continue;
        }
        std::uint32_t value = c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        width += IsWide(value) ? 2 : 1;
        i += length;
    }
    return width;
}

void PrintTable(std::ostream& out, const std::vector<Texts>& lines)
{
    std::array<std::size_t, kColumnCount> widths{};
    for (const Texts& line : lines)
        for (std::size_t column = 0; column < kColumnCount; ++column)
            widths[column] = std::max(widths[column], DisplayWidth(line[column]));
    for (const Texts& line : lines) {
        std::string text;
        for (std::size_t column = 0; column < kColumnCount; ++column) {
            const std::string padding(widths[column] - DisplayWidth(line[column]), ' ');
            const bool numeric = kColumns[column].sortKind == SortKind::Number;
            if (column > 0) text += "  ";
            text += numeric ? padding + line[column] : line[column] + (column + 1 < kColumnCount ? padding : "");
        }
        out << text << "\n";
    }
}

}  // namespace

std::string Printable(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xF];
    }
    return shown;
}

void PrintRows(std::ostream& out, const RowTable& rows, ListFormat format, NameEncoding encoding, const ArchiveFacts& facts)
{
    if (format == ListFormat::Json) {
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        for (const EntryRow& row : rows) {
            const Texts texts = Presented(row, encoding);
            entries.push_back({
                {"name", PresentName(row.entry->GetEntryName(), encoding)},
                {"file", texts[kNameColumn]},
                {"path", texts[kPathColumn]},
                {"type", texts[kTypeColumn]},
                {"size", row.entry->GetOriginalSize()},
                {"stored_size", row.entry->GetCompressedSize()},
                {"ratio", std::stol(row.ratio)},
            });
        }
        const nlohmann::ordered_json document = {{"format", facts.format}, {"keys", facts.keys}, {"entries", entries}};
        // Names kept byte for byte may not be UTF-8; JSON cannot carry them, so such bytes become U+FFFD.
        out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
        return;
    }

    std::vector<Texts> lines;
    Texts header;
    for (std::size_t column = 0; column < kColumnCount; ++column) header[column] = kColumns[column].title;
    lines.push_back(header);
    for (const EntryRow& row : rows) {
        Texts texts = Presented(row, encoding);
        for (std::string& text : texts) text = Printable(text);
        lines.push_back(texts);
    }
    if (format == ListFormat::Table) {
        PrintTable(out, lines);
        return;
    }
    for (const Texts& line : lines) {
        for (std::size_t column = 0; column < kColumnCount; ++column) out << (column ? "\t" : "") << line[column];
        out << "\n";
    }
}

}  // namespace quillmere::cli
