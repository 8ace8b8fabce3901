/*
 * Serves an archive's bytes through a window of up to 128 KiB over a file that does no buffering
 * itself. start_ and the get area together say which file offsets are held, and the file stands
 * right behind them. Reads drain the window before touching the file; seeks move inside it or
 * empty it at the new offset.
 */
#include "formats/FileInputBuffer.h"

#include <cstring>
#include <filesystem>

namespace quillmere {

FileInputBuffer::FileInputBuffer() { file_.pubsetbuf(nullptr, 0); }

bool FileInputBuffer::Open(const char* path)
{
    if (!buffer_) buffer_.reset(new char[kSize]);  // only an archive actually opened holds one
    start_ = 0;
    setg(buffer_.get(), buffer_.get(), buffer_.get());
    // Through a path made from UTF-8, so that Windows opens any name, whatever its code page.
    return file_.open(std::filesystem::u8path(path), std::ios::in | std::ios::binary) != nullptr;
}

// Called only once the bytes in hand are used up (xsgetn below as well).
FileInputBuffer::int_type FileInputBuffer::underflow()
{
    if (!file_.is_open()) return traits_type::eof();
    // Taken before setg, since it is computed from the old window's pointers. A read that gives
    // nothing leaves an empty window at this offset.
    const std::int64_t at = FileAt();
    const std::streamsize got = file_.sgetn(buffer_.get(), static_cast<std::streamsize>(kSize));
    start_ = at;
    setg(buffer_.get(), buffer_.get(), buffer_.get() + (got > 0 ? got : 0));
    return got > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

std::streamsize FileInputBuffer::xsgetn(char* data, std::streamsize size)
{
    std::streamsize done = 0;
    while (done < size) {
        std::streamsize held = egptr() - gptr();
        if (held == 0 && size - done >= static_cast<std::streamsize>(kSize) && file_.is_open()) {
            // Large enough to skip the buffer.
            const std::int64_t at = FileAt();
            const std::streamsize got = file_.sgetn(data + done, size - done);
            // These bytes never enter the window, so an empty one is placed behind them to keep
            // FileAt true: 200000 bytes read from offset 131072 put start_ at 331072.
            start_ = at + (got > 0 ? got : 0);
            setg(buffer_.get(), buffer_.get(), buffer_.get());
            return done + (got > 0 ? got : 0);
        }
        if (held == 0) {
            if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
            held = egptr() - gptr();
        }
        const std::streamsize n = held < size - done ? held : size - done;
        std::memcpy(data + done, gptr(), static_cast<std::size_t>(n));
        // n never exceeds kSize, so it fits the int that gbump takes.
        gbump(static_cast<int>(n));
        done += n;
    }
    return done;
}

FileInputBuffer::pos_type FileInputBuffer::seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which)
{
    if (!(which & std::ios_base::in) || !file_.is_open()) return pos_type(off_type(-1));
    // The reader's position counts only consumed bytes; the file itself is ahead by those still
    // unread.
    if (dir == std::ios_base::cur) return MoveTo(start_ + (gptr() - eback()) + offset);
    if (dir == std::ios_base::beg) return MoveTo(offset);
    // From the end: the file says where that is.
    const pos_type at = file_.pubseekoff(offset, std::ios_base::end, std::ios_base::in);
    if (at == pos_type(off_type(-1))) return at;
    start_ = static_cast<std::int64_t>(off_type(at));
    setg(buffer_.get(), buffer_.get(), buffer_.get());
    return at;
}

FileInputBuffer::pos_type FileInputBuffer::seekpos(pos_type position, std::ios_base::openmode which)
{
    return seekoff(off_type(position), std::ios_base::beg, which);
}

FileInputBuffer::pos_type FileInputBuffer::MoveTo(std::int64_t target)
{
    if (target < 0) return pos_type(off_type(-1));
    // The end counts as inside: with 500 bytes held from offset 1000, targets 1000 to 1500 need no
    // file seek, and at 1500 the next read simply refills.
    if (target >= start_ && target <= FileAt()) {
        setg(eback(), eback() + (target - start_), egptr());
        return pos_type(off_type(target));
    }
    if (file_.pubseekpos(pos_type(off_type(target)), std::ios_base::in) == pos_type(off_type(-1))) return pos_type(off_type(-1));
    start_ = target;
    setg(buffer_.get(), buffer_.get(), buffer_.get());
    return pos_type(off_type(target));
}

}  // namespace quillmere
