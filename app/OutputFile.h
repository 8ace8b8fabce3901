#pragma once

// The one place that touches the platform's file system for extraction:
// creating the folders of an output path and the output file beneath the
// chosen folder. POSIX and Windows implementations live in OutputFile.cpp.
//
// An entry's bytes go to a temporary file beside the final one, which takes
// the final name only once it is complete and closed: a failed, cancelled or
// killed run never leaves a half-written file under an entry's name, and an
// existing file is replaced, never written through (a hard link planted at
// the name keeps its contents).

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quillmere {

class OutputFile {
public:
    OutputFile();
    ~OutputFile();  // discards an uncommitted file
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates every missing folder along components (all but the last,
    // outermost first) beneath folder, then a temporary file beside the last
    // component. On POSIX no symbolic link beneath folder is followed. False
    // when the file cannot be created; error() says why.
    bool Create(const std::string& folder, const std::vector<std::string>& components);

    // Asked every few MiB written: false makes every further write fail, so
    // that the decoding stops (Cancel in the middle of a long entry).
    void SetKeepGoing(std::function<bool()> keepGoing);
    // Whether writing stopped because keepGoing said so, or because the
    // system refused a write (a full disk: error() then says so).
    bool stopped() const;
    bool writeFailed() const;
    // The bytes the stream was given so far (for progress).
    std::uint64_t written() const;

    // Where the entry's bytes go; valid after a successful Create.
    std::ostream& stream() { return stream_; }

    // Flushes and closes the file and gives it its final name, replacing
    // what was there unless that is a link, a folder or anything but a plain
    // file. False when a write, the close or the rename failed (error() says
    // why); the temporary file is then gone.
    bool Commit();
    // Closes and removes the temporary file.
    void Discard();

    // Why the last Create or Commit failed, as the system says it.
    const std::string& error() const { return error_; }

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer_;
    std::ostream stream_;
    std::string error_;
};

// Whether a file name is one this code gives its temporary files
// (".quillmere-PROCESS-COUNTER.tmp"): one left behind by a killed process
// is no file of the user's.
bool IsTemporaryName(const std::string& name);

// Removes every temporary file still open in this process: for a signal
// handler ending the process (it calls only what such a handler may).
void RemoveTemporaryFiles();

}  // namespace quillmere
