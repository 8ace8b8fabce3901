#pragma once

#include "codec/PeekBuffer.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <streambuf>

namespace quillmere {

// An archive file as an input stream buffer. It reads in large pieces, a
// request of its own size or more goes straight from the file, and a seek
// to a position among the bytes it holds costs no read: the readers seek to
// every entry, mostly to where the one before ended.
class FileInputBuffer : public PeekBuffer {
public:
    static constexpr std::size_t kSize = std::size_t{1} << 17;

    FileInputBuffer();
    FileInputBuffer(const FileInputBuffer&) = delete;
    FileInputBuffer& operator=(const FileInputBuffer&) = delete;

    // Opens path (UTF-8 on Windows; any bytes elsewhere) for binary reading;
    // false when it cannot be opened.
    bool Open(const char* path);
    bool is_open() const { return file_.is_open(); }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* data, std::streamsize size) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    // Where the file stands: just after the bytes held.
    std::int64_t FileAt() const { return start_ + (egptr() - eback()); }
    pos_type MoveTo(std::int64_t target);

    std::filebuf file_;  // unbuffered: every read is one of ours
    std::unique_ptr<char[]> buffer_;  // not cleared: every byte is read before it is looked at
    std::int64_t start_ = 0;  // the file offset of the first byte held
};

}  // namespace quillmere
