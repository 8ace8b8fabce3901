// The record-by-record index reader under the readers: what it makes of a
// malformed record and of what the decoder gives after it.

#include "formats/IndexParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace quillmere {
namespace {

// A malformed record ends the index: the pieces after it, however they
// happen to parse, never make it whole again (the record that comes short
// after it must not clear the mark).
TEST(IndexParser, AMalformedRecordEndsTheIndexWhateverTheDecoderGivesAfterIt)
{
    // A record is two bytes, the first of them 'R'.
    int calls = 0;
    IndexParser parser(3, 4, [&](ByteCursor& record) {
        ++calls;
        if (record.remaining() > 0 && record.here()[0] != 'R') return IndexParser::Step::Bad;
        std::uint8_t bytes[2];
        return record.ReadBytes(bytes, 2) ? IndexParser::Step::Read : IndexParser::Step::More;
    });
    std::ostream out(&parser);
    for (const char* piece : {"RR", "X", "R", "RRRRR"}) out.write(piece, static_cast<std::streamsize>(std::strlen(piece)));
    EXPECT_TRUE(parser.Malformed());
    EXPECT_FALSE(parser.Complete());
    EXPECT_EQ(calls, 3) << "records were read after the malformed one";
}

}  // namespace
}  // namespace quillmere
