/*
 * Builds an archive of a plain header, one LZSS stream per file and a compressed index at the end.
 * WritePbg4 collects a record for each file while the body grows, then encodes the index, whose
 * decoded size goes into the header, and finally compresses it.
 */
#include "tests/support/Pbg4Writer.h"

#include "codec/ByteCursor.h"
#include "codec/Lzss.h"

namespace quillmere::testing {

std::vector<std::uint8_t> EncodePbg4Header(std::uint32_t count, std::uint32_t indexOffset, std::uint32_t indexSize)
{
    std::vector<std::uint8_t> header = {'P', 'B', 'G', '4'};
    AppendU32(header, count);
    AppendU32(header, indexOffset);
    AppendU32(header, indexSize);
    return header;
}

// Names vary in length and end at the first zero, so a name must not contain one. A record takes
// the name's length plus 13 bytes: 14 for a one-letter name.
std::vector<std::uint8_t> EncodePbg4IndexRecords(const std::vector<Pbg4Record>& records)
{
    std::vector<std::uint8_t> index;
    for (const auto& r : records) {
        index.insert(index.end(), r.name.begin(), r.name.end());
        index.push_back(0);
        AppendU32(index, r.dataOffset);
        AppendU32(index, r.originalSize);
        AppendU32(index, 0);
    }
    return index;
}

std::vector<std::uint8_t> WritePbg4(const std::vector<StoredFile>& files)
{
    std::vector<std::uint8_t> body;
    std::vector<Pbg4Record> records;
    for (const auto& file : files) {
        // The body has not yet received this file, so its size gives the start of the stream about
        // to be added. The first file is at 16; after a 30-byte stream the second is at 46.
        records.push_back({file.name, kPbg4HeaderSize + static_cast<std::uint32_t>(body.size()),
                           static_cast<std::uint32_t>(file.data.size())});
        const auto stream = LzssEncode(file.data);
        body.insert(body.end(), stream.begin(), stream.end());
    }
    const auto index = EncodePbg4IndexRecords(records);
    // The index size given here is the decoded one, taken before compression. The index offset is
    // the end of the body.
    auto archive = EncodePbg4Header(static_cast<std::uint32_t>(files.size()),
                                    kPbg4HeaderSize + static_cast<std::uint32_t>(body.size()),
                                    static_cast<std::uint32_t>(index.size()));
    archive.insert(archive.end(), body.begin(), body.end());
    const auto packed = LzssEncode(index);
    archive.insert(archive.end(), packed.begin(), packed.end());
    return archive;
}

}  // namespace quillmere::testing
