#pragma once

// The rows of the list: one per stored file of the open archive, with the
// five texts it shows and the entry object used to extract it.

#include "app/ColumnTable.h"
#include "app/FileTypes.h"
#include "archive/PBGArchive.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere {

struct EntryRow {
    std::string name;   // "Name": the last component of the stored name
    std::string path;   // "Path": the folders as stored, with a trailing separator
    std::string type;   // "Type"
    std::string size;   // "Size": the extracted size as a signed decimal
    std::string ratio;  // "Comp. Ratio"
    boost::shared_ptr<PBGArchiveEntry> entry;

    const std::string& Text(int column) const;
};

using RowTable = std::vector<EntryRow>;

// number * numerator / denominator from the exact 64-bit product, rounded to
// the nearest integer with halves away from zero; -1 on a zero denominator
// or when the result does not fit in 32 bits.
std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator);

// The stored size as a whole percentage of the extracted size, both taken as
// signed 32-bit values; -1 for an empty entry.
std::int32_t CompressionRatio(std::uint32_t storedSize, std::uint32_t extractedSize);

// The row's five texts, computed once from its entry.
EntryRow MakeEntryRow(boost::shared_ptr<PBGArchiveEntry> entry, const TypeDescriber& describeType);

// Answers the list view's text request: copies the text of (row, column) into
// buffer, cut to fit size bytes with its terminating NUL. Nothing for a zero size.
void CopyRowText(const RowTable& rows, std::size_t row, int column, char* buffer, std::size_t size);

}  // namespace quillmere
