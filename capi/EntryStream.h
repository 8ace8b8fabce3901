#pragma once

// An entry's bytes for the C interface: pushed to a caller's callback in
// pieces, or pulled as a stream a thread of its own decodes into a bounded
// buffer. Neither ever holds the whole entry.

#include "archive/PBGArchive.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillmere {

enum class ReadResult {
    Read,     // every byte given, the entry sound
    Stopped,  // write asked to stop
    Failed,   // the entry did not decode soundly; problem says why
};

// What a reader's failure text means, in words a caller can show.
std::string DescribeFailure(const char* readerText);

// Decodes entry index of archive and gives its bytes to write in pieces;
// write answers 0 to go on.
ReadResult ReadEntry(PBGArchive& archive, std::size_t index, int (*write)(void* user, const void* bytes, std::size_t count),
                     void* user, std::string& problem);

class EntryStream {
public:
    // Decodes entry index through reader (own, when given, is that reader,
    // kept alive here); closed runs when the stream is done with reader.
    EntryStream(std::unique_ptr<PBGArchive> own, PBGArchive& reader, std::size_t index, std::function<void()> closed);
    ~EntryStream();
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    // Up to count bytes, waiting for the decoder; 0 at the end, or on a
    // failure (problem then says why).
    std::size_t Read(void* buffer, std::size_t count, std::string& problem);

private:
    // Called on the decoding thread with each piece; false once the stream is closing.
    bool Put(const char* bytes, std::size_t count);

    static constexpr std::size_t kHeld = 1 << 20;  // bytes decoded ahead of the reader, at most

    std::unique_ptr<PBGArchive> own_;
    std::function<void()> closed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<char> ring_ = std::vector<char>(kHeld);
    std::size_t start_ = 0, held_ = 0;
    bool finished_ = false, closing_ = false;
    std::string problem_;
    std::thread decoder_;
};

}  // namespace quillmere
