#include "formats/IndexParser.h"

#include <utility>

namespace quillmere {

IndexParser::IndexParser(std::uint64_t wanted, std::size_t maxRecordSize, ReadRecord read)
    : wanted_(wanted), maxRecordSize_(maxRecordSize), read_record_(std::move(read))
{
}

IndexParser::int_type IndexParser::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    Feed(&byte, 1);
    return c;
}

std::streamsize IndexParser::xsputn(const char* data, std::streamsize size)
{
    Feed(data, static_cast<std::size_t>(size));
    return size;
}

void IndexParser::Feed(const char* data, std::size_t size)
{
    received_ += size;
    // Bytes past the last wanted record are counted, never kept.
    if (bad_ || read_ == wanted_) return;
    pending_.insert(pending_.end(), data, data + size);
    ByteCursor cursor(pending_);
    while (read_ < wanted_) {
        ByteCursor attempt = cursor;
        const Step step = read_record_(attempt);
        if (step == Step::Bad) {
            bad_ = true;
            break;
        }
        if (step == Step::More) {
            bad_ = cursor.remaining() > maxRecordSize_;
            break;
        }
        cursor = attempt;
        ++read_;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(cursor.position()));
    if (bad_ || read_ == wanted_) std::vector<std::uint8_t>().swap(pending_);
}

}  // namespace quillmere
