#include "app/OutputFile.h"

#include <cerrno>
#include <streambuf>

#if defined(_WIN32)
#include <direct.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmere {

#if defined(_WIN32)
using Handle = HANDLE;
const Handle kNoFile = INVALID_HANDLE_VALUE;
#else
using Handle = int;
const Handle kNoFile = -1;
#endif

namespace {

#if defined(_WIN32)

// Names reach the system as ANSI bytes, as the window passes them.
bool Widen(const std::string& text, std::wstring& wide)
{
    if (text.empty()) {
        wide.clear();
        return true;
    }
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length) == length;
}

Handle CreateBeneath(const std::string& folder, const std::vector<std::string>& components)
{
    std::wstring path;
    if (!Widen(folder, path)) return kNoFile;
    for (std::size_t i = 0; i < components.size(); ++i) {
        std::wstring component;
        if (!Widen(components[i], component)) return kNoFile;
        // A byte the stored name held inside a double-byte character may
        // widen to a separator where the system's code page is another one.
        if (component.find_first_of(L"\\/:") != std::wstring::npos) return kNoFile;
        if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
        path += component;
        if (i + 1 < components.size()) _wmkdir(path.c_str());  // an existing folder is fine; other failures show at the file
    }
    const Handle file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Names such as CON or COM1 open devices, not files.
    if (file != kNoFile && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return kNoFile;
    }
    return file;
}

bool WriteAll(Handle file, const char* data, std::size_t size)
{
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool CloseFile(Handle file) { return CloseHandle(file) != 0; }

#else

class FolderHandle {
public:
    explicit FolderHandle(int fd) : fd_(fd) {}
    ~FolderHandle()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

int OpenSubfolder(int parent, const char* name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Walks down from folder one component at a time with openat, so that a
// symbolic link planted anywhere beneath it is refused rather than followed.
Handle CreateBeneath(const std::string& folder, const std::vector<std::string>& components)
{
    if (components.empty()) return kNoFile;
    // A '/' kept inside a component (the second byte of a double-byte
    // character in a name that stayed in its stored bytes) would be a
    // separator to the system, and a link on the way would be followed.
    for (const std::string& component : components)
        if (component.find('/') != std::string::npos) return kNoFile;
    FolderHandle current(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) return kNoFile;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const char* name = components[i].c_str();
        int next = OpenSubfolder(current.get(), name);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(current.get(), name, 0777) != 0 && errno != EEXIST) return kNoFile;
            next = OpenSubfolder(current.get(), name);
        }
        if (next < 0) return kNoFile;
        current.reset(next);
    }
    // Opened without blocking and checked: a named pipe or a device planted
    // at the name would otherwise hold the run, or take the entry's bytes.
    const int file = ::openat(current.get(), components.back().c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (file < 0) return kNoFile;
    struct stat status;
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
        ::fcntl(file, F_SETFL, ::fcntl(file, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(file);
        return kNoFile;
    }
    return file;
}

bool WriteAll(Handle file, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(file, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool CloseFile(Handle file) { return ::close(file) == 0; }

#endif

}  // namespace

// Collects the entry's bytes in a large buffer and hands them to the system in big writes.
class OutputFile::Buffer : public std::streambuf {
public:
    explicit Buffer(Handle file) : file_(file), area_(kSize) { setp(area_.data(), area_.data() + area_.size()); }
    ~Buffer() override { Close(); }

    bool Close()
    {
        if (file_ == kNoFile) return ok_;
        ok_ = Drain() && ok_;
        ok_ = CloseFile(file_) && ok_;
        file_ = kNoFile;
        return ok_;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!Drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override
    {
        if (size < epptr() - pptr()) {
            traits_type::copy(pptr(), data, static_cast<std::size_t>(size));
            pbump(static_cast<int>(size));
            return size;
        }
        if (!Drain() || !Write(data, static_cast<std::size_t>(size))) return 0;
        return size;
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    static constexpr std::size_t kSize = 1 << 16;

    bool Write(const char* data, std::size_t size)
    {
        if (!ok_ || file_ == kNoFile) return false;
        ok_ = WriteAll(file_, data, size);
        return ok_;
    }
    bool Drain()
    {
        const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
        setp(area_.data(), area_.data() + area_.size());
        return pending == 0 ? ok_ : Write(area_.data(), pending);
    }

    Handle file_;
    std::vector<char> area_;
    bool ok_ = true;
};

OutputFile::OutputFile() : stream_(nullptr) {}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Create(const std::string& folder, const std::vector<std::string>& components)
{
    Close();
    const Handle file = CreateBeneath(folder, components);
    if (file == kNoFile) return false;
    buffer_ = std::make_unique<Buffer>(file);
    stream_.rdbuf(buffer_.get());  // also clears the stream's state
    return true;
}

bool OutputFile::Close()
{
    if (!buffer_) return true;
    const bool ok = buffer_->Close() && !stream_.bad();
    stream_.rdbuf(nullptr);
    buffer_.reset();
    return ok;
}

}  // namespace quillmere
