#pragma once

// The one place that touches the platform's file system for extraction:
// creating the folders of an output path and the output file beneath the
// chosen folder. POSIX and Windows implementations live in OutputFile.cpp.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quillmere {

class OutputFile {
public:
    OutputFile();
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates every missing folder along components (all but the last,
    // outermost first) beneath folder, then creates the last component as a
    // file for writing, truncating an existing one. On POSIX no symbolic link
    // beneath folder is followed, neither a folder nor the file itself; such
    // a path fails like any file that cannot be created. False when the file
    // cannot be created.
    bool Create(const std::string& folder, const std::vector<std::string>& components);

    // Where the entry's bytes go; valid after a successful Create.
    std::ostream& stream() { return stream_; }

    // Flushes and closes; false when a write or the close failed.
    bool Close();

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer_;
    std::ostream stream_;
};

}  // namespace quillmere
