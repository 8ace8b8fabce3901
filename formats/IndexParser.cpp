/*
 * Takes decoded bytes as a stream buffer and passes them to a callback that reads one record at a
 * time. Both overflow and xsputn go through Take, which applies the length limit, and then Feed,
 * which parses. Feed keeps only unread bytes.
 */
#include "formats/IndexParser.h"

#include <utility>

namespace quillmere {

IndexParser::IndexParser(std::uint64_t wanted, std::size_t maxRecordSize, ReadRecord read, std::uint64_t most)
    : wanted_(wanted), maxRecordSize_(maxRecordSize), read_record_(std::move(read)), most_(most)
{
}

IndexParser::int_type IndexParser::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return Take(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize IndexParser::xsputn(const char* data, std::streamsize size)
{
    return static_cast<std::streamsize>(Take(data, static_cast<std::size_t>(size)));
}

std::size_t IndexParser::Take(const char* data, std::size_t size)
{
    if (most_ != UINT64_MAX) {
        // With most 10 and 8 bytes received, room is 3: the eleventh byte is let in so that
        // received_ shows the excess. After that the short count tells the writer to stop.
        const std::uint64_t room = received_ > most_ ? 0 : most_ - received_ + 1;
        if (size > room) size = static_cast<std::size_t>(room);
    }
    Feed(data, size);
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
        // The callback advances a copy, so an unfinished record is retried from its first byte
        // when more data arrives.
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
