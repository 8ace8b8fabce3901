#pragma once

// Input filters stacked over an archive's input stream, the two chains built
// from them, and the block copy that drains an entry's chain. Each filter
// takes at most one character from the stage below per character asked of
// it, so none reads ahead on its own.

#include "codec/PeekBuffer.h"

#include <boost/iostreams/char_traits.hpp>
#include <boost/iostreams/concepts.hpp>
#include <boost/iostreams/operations.hpp>

#include <algorithm>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace quillmere {

// Each filter answers get (one character) and read (as many as asked, each
// taken from the stage below as get would take it): a chain asks for whole
// blocks, so a byte costs no call of its own.

// Unmasks every byte with a fixed key.
class xor_input_filter : public boost::iostreams::multichar_input_filter {
public:
    explicit xor_input_filter(std::uint32_t key) : key_(key) {}

    template <class Source>
    int get(Source& src)
    {
        const int c = boost::iostreams::get(src);
        if (c == EOF || c == boost::iostreams::WOULD_BLOCK) return c;
        return static_cast<int>((static_cast<std::uint32_t>(c) ^ key_) & 0xFF);
    }

    template <class Source>
    std::streamsize read(Source& src, char* s, std::streamsize n)
    {
        const std::streamsize got = boost::iostreams::read(src, s, n);
        const auto key = static_cast<char>(key_ & 0xFF);
        for (std::streamsize i = 0; i < got; ++i) s[i] = static_cast<char>(s[i] ^ key);
        return got;
    }

private:
    std::uint32_t key_;
};

// Passes at most `limit` characters, then ends the stream without asking below.
class limit_input_filter : public boost::iostreams::multichar_input_filter {
public:
    explicit limit_input_filter(std::uint32_t limit) : limit_(limit) {}

    template <class Source>
    int get(Source& src)
    {
        if (count_ >= limit_) return EOF;
        ++count_;
        return boost::iostreams::get(src);
    }

    template <class Source>
    std::streamsize read(Source& src, char* s, std::streamsize n)
    {
        if (count_ >= limit_) return -1;
        if (static_cast<std::uint64_t>(n) > limit_ - count_) n = static_cast<std::streamsize>(limit_ - count_);
        const std::streamsize got = boost::iostreams::read(src, s, n);
        if (got > 0) count_ += static_cast<std::uint32_t>(got);
        return got;
    }

private:
    std::uint32_t limit_;
    std::uint32_t count_ = 0;
};

// The running-key cipher: each plain byte is subtracted from the key, so the
// stream can only be deciphered from its first byte onward.
class yumemicrypt_input_filter : public boost::iostreams::multichar_input_filter {
public:
    explicit yumemicrypt_input_filter(std::uint8_t key) : key_(key) {}

    template <class Source>
    int get(Source& src)
    {
        const int c = boost::iostreams::get(src);
        if (c == EOF || c == boost::iostreams::WOULD_BLOCK) return c;
        return Decipher(static_cast<std::uint8_t>(c));
    }

    template <class Source>
    std::streamsize read(Source& src, char* s, std::streamsize n)
    {
        const std::streamsize got = boost::iostreams::read(src, s, n);
        for (std::streamsize i = 0; i < got; ++i) s[i] = static_cast<char>(Decipher(static_cast<std::uint8_t>(s[i])));
        return got;
    }

private:
    std::uint8_t Decipher(std::uint8_t c)
    {
        const auto plain = static_cast<std::uint8_t>(c ^ key_);
        key_ = static_cast<std::uint8_t>(key_ - plain);
        return plain;
    }

    std::uint8_t key_;
};

// A filter over the limit filter over the archive's input stream, which the
// chain holds by reference and leaves open. Reading from the chain draws
// blocks through the stages in that order into a buffer of the chain's own,
// whose pieces the decoders read in place.
template <class Filter>
class FilterChain : public std::istream {
public:
    FilterChain(Filter filter, std::istream& archive, std::uint32_t limit)
        : std::istream(nullptr), buffer_(std::move(filter), archive, limit)
    {
        rdbuf(&buffer_);
    }

private:
    // The archive as the limit filter passes it on: the source the filter reads from.
    struct LimitedSource {
        using char_type = char;
        using category = boost::iostreams::source_tag;
        std::streamsize read(char* s, std::streamsize n) { return limit.read(archive, s, n); }
        limit_input_filter& limit;
        std::istream& archive;
    };

    class Buffer : public PeekBuffer {
    public:
        Buffer(Filter filter, std::istream& archive, std::uint32_t limit)
            : filter_(std::move(filter)), limit_(limit), archive_(archive), block_(BlockSize(limit))
        {
            setg(block_.data(), block_.data(), block_.data());
        }

    protected:
        int_type underflow() override
        {
            LimitedSource source{limit_, archive_};
            const std::streamsize got = filter_.read(source, block_.data(), static_cast<std::streamsize>(block_.size()));
            if (got <= 0) return traits_type::eof();
            setg(block_.data(), block_.data(), block_.data() + got);
            return traits_type::to_int_type(*gptr());
        }

    private:
        // No more than an entry or an index needs, and at least a block of the copy.
        static std::size_t BlockSize(std::uint32_t limit)
        {
            return std::clamp<std::size_t>(limit, 4096, std::size_t{1} << 16);
        }

        Filter filter_;
        limit_input_filter limit_;
        std::istream& archive_;
        std::vector<char> block_;
    };

    Buffer buffer_;
};

// An entry's stored bytes from the archive's current position: cut off after
// the stored size, then unmasked with the data key.
class EntryDataChain : public FilterChain<xor_input_filter> {
public:
    EntryDataChain(std::istream& archive, std::uint8_t dataKey, std::uint32_t storedSize)
        : FilterChain(xor_input_filter(dataKey), archive, storedSize)
    {
    }
};

// The index behind the file header: cut off after the index size, then deciphered.
class IndexChain : public FilterChain<yumemicrypt_input_filter> {
public:
    IndexChain(std::istream& archive, std::uint8_t indexKey, std::uint32_t indexSize)
        : FilterChain(yumemicrypt_input_filter(indexKey), archive, indexSize)
    {
    }
};

// Everything the chain delivers, into out, at most 4096 bytes per step,
// until the output refuses bytes; answers the number of bytes the output took.
std::uint64_t BlockCopy(std::istream& chain, std::ostream& out);

}  // namespace quillmere
