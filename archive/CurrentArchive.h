#pragma once

#include "archive/PBGArchive.h"
#include "formats/KeyVerification.h"

#include <memory>

namespace quillmere {

// The one holder of the open archive. Replacing or emptying it destroys the
// archive it held; entry objects must be released before that.
class CurrentArchive {
public:
    PBGArchive* get() const { return archive_.get(); }
    bool empty() const { return !archive_; }

    // Holds archive (or nothing); the previous archive is destroyed unless it is the same object.
    void Set(PBGArchive* archive)
    {
        if (archive != archive_.get()) archive_.reset(archive);
        format_ = nullptr;
        keys_ = {};
    }
    void Reset() { Set(nullptr); }

    // The short name of the format that opened the held archive ("PBG4"), or null.
    const char* formatName() const { return format_; }
    void setFormatName(const char* name) { format_ = name; }

    // The keys the held archive uses and how they were chosen.
    const KeyReport& keys() const { return keys_; }
    void setKeys(KeyReport keys) { keys_ = std::move(keys); }

private:
    std::unique_ptr<PBGArchive> archive_;
    const char* format_ = nullptr;
    KeyReport keys_;
};

}  // namespace quillmere
