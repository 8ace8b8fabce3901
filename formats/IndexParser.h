#pragma once

// Reads a decoded index record by record as the decoder produces it, so that
// the decoded index is never held whole: only the bytes of one unfinished
// record wait for the next piece. The index of a small archive can expand to
// many times its size.

#include "codec/ByteCursor.h"

#include <cstdint>
#include <functional>
#include <streambuf>
#include <vector>

namespace quillmere {

class IndexParser : public std::streambuf {
public:
    // Reading one record from the bytes at hand: it was read (and kept), it
    // needs more bytes than there are, or it is malformed.
    enum class Step { Read, More, Bad };
    using ReadRecord = std::function<Step(ByteCursor& index)>;

    // A record may not span more than maxRecordSize bytes: a longer one is
    // malformed. An index whose header gives its length (`most`) takes one
    // byte past it and no more: longer, it is damaged whatever follows, and
    // the decoder stops there instead of running on to the end of the file.
    IndexParser(std::uint64_t wanted, std::size_t maxRecordSize, ReadRecord read, std::uint64_t most = UINT64_MAX);

    // Every wanted record was read, and none was malformed.
    bool Complete() const { return !bad_ && read_ == wanted_; }
    bool Malformed() const { return bad_; }
    // The length of the decoded index, all of it, whether read or not; most + 1
    // for one longer than most.
    std::uint64_t received() const { return received_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;

private:
    std::size_t Take(const char* data, std::size_t size);
    void Feed(const char* data, std::size_t size);

    std::uint64_t wanted_;
    std::size_t maxRecordSize_;
    ReadRecord read_record_;
    std::uint64_t most_;
    std::vector<std::uint8_t> pending_;
    std::uint64_t read_ = 0;
    std::uint64_t received_ = 0;
    bool bad_ = false;
};

}  // namespace quillmere
