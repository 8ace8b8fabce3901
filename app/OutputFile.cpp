#include "app/OutputFile.h"

#include "app/NameText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <streambuf>

#if defined(_WIN32)
#include "app/WindowsPaths.h"

#include <windows.h>
#include <cwchar>
#include <wctype.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmere {

#if defined(_WIN32)
using Handle = HANDLE;
const Handle kNoFile = INVALID_HANDLE_VALUE;
using PathChar = wchar_t;
#else
using Handle = int;
const Handle kNoFile = -1;
using PathChar = char;
#endif

namespace {

// The temporary files being written, for RemoveTemporaryFiles: fixed slots a
// signal handler can walk without taking a lock. A slot is claimed, filled in,
// and only then marked ready. Every member starts with zero, so the slots are
// zeroed memory the program never touches before it uses one (no start-up
// code writes the whole table).
struct TemporarySlot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> ready{false};
#if defined(_WIN32)
    PathChar path[4096] = {};
#else
    // The folder the file was made in, as the descriptor its Place holds open
    // until the slot is given back, and the file's name there: a folder on
    // the way swapped for a link since then leads the removal nowhere else.
    int folder = 0;
    char name[64] = {};
#endif
};
TemporarySlot g_temporaries[128];  // room for every thread of an extraction

// Set by RemoveTemporaryFiles: no temporary file may be made from then on.
std::atomic<bool> g_closing{false};
// Threads between deciding to make a temporary file and its being either in
// the list or gone again. The clean-up waits for them: with extraction on
// several threads, another thread may be making a file while it runs.
std::atomic<int> g_making{0};

// Held while a temporary file is made; open() is false once the clean-up has begun.
class MakingTemporary {
public:
    MakingTemporary() { ++g_making; }
    ~MakingTemporary() { --g_making; }
    MakingTemporary(const MakingTemporary&) = delete;
    MakingTemporary& operator=(const MakingTemporary&) = delete;
    bool open() const { return !g_closing; }
};

// A free slot, claimed; null when all are taken.
TemporarySlot* Claim()
{
    for (TemporarySlot& slot : g_temporaries) {
        bool expected = false;
        if (slot.claimed.compare_exchange_strong(expected, true)) return &slot;
    }
    return nullptr;
}

#if defined(_WIN32)
TemporarySlot* Register(const std::basic_string<PathChar>& path)
{
    if (path.size() >= std::size(g_temporaries[0].path)) return nullptr;
    TemporarySlot* slot = Claim();
    if (!slot) return nullptr;
    std::copy(path.begin(), path.end(), slot->path);
    slot->path[path.size()] = 0;
    slot->ready = true;
    return slot;
}
#else
TemporarySlot* Register(int folder, const std::string& name)
{
    if (name.size() >= std::size(g_temporaries[0].name)) return nullptr;
    TemporarySlot* slot = Claim();
    if (!slot) return nullptr;
    slot->folder = folder;
    std::copy(name.begin(), name.end(), slot->name);
    slot->name[name.size()] = 0;
    slot->ready = true;
    return slot;
}
#endif

void Unregister(TemporarySlot* slot)
{
    if (!slot) return;
    slot->ready = false;
    slot->claimed = false;
}

constexpr char kTemporaryPrefix[] = ".quillmere-", kTemporarySuffix[] = ".tmp";

// A name for a temporary file in the output folder, new for every try.
std::basic_string<PathChar> TemporaryName()
{
    static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    const std::string name = kTemporaryPrefix + std::to_string(process) + "-" + std::to_string(counter++) + kTemporarySuffix;
    return std::basic_string<PathChar>(name.begin(), name.end());
}

#if defined(_WIN32)

// CON, NUL, COM1 and their like name devices in every folder, extension or
// not; the digits of COM and LPT include the superscripts 1, 2 and 3.
bool IsDeviceName(std::wstring name)
{
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && name.back() == L' ') name.pop_back();
    for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* device : kDevices)
        if (name == device) return true;
    return name.size() == 4 && (name.compare(0, 3, L"COM") == 0 || name.compare(0, 3, L"LPT") == 0) &&
           std::wcschr(L"0123456789\u00B9\u00B2\u00B3", name[3]) != nullptr;
}

struct CloseFolder {
    void operator()(HANDLE folder) const { CloseHandle(folder); }
};
using HeldFolder = std::unique_ptr<void, CloseFolder>;

// Where a file is being made: the folders on the way (held open, so that none
// of them can be renamed, removed or replaced by another until the file is in
// place), its final name and its temporary one (whole paths in SystemPath form).
struct Place {
    std::vector<HeldFolder> folders;
    std::wstring final, temporary;
    TemporarySlot* slot = nullptr;  // the temporary file's place in the clean-up's list
};

// Why the folder held open (found at path) is not one to write into: a link
// or a file. Empty for a plain folder. Wine shows its host's links only in
// the attributes a path gives, without a tag.
std::string RefusedFolder(HANDLE folder, const std::wstring& path)
{
    FILE_ATTRIBUTE_TAG_INFO held{};
    if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &held, sizeof held)) return SystemMessage(GetLastError());
    const bool tagged = held.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    const DWORD attributes = tagged ? held.FileAttributes : GetFileAttributesW(SystemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return SystemMessage(GetLastError());
    if (IsLink(attributes, tagged ? held.ReparseTag : 0)) return "a link is in the way";
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "a file is in the way";
    return {};
}

// Opens the folder at path and keeps it in place.folders. Delete access is
// shared with nobody: while held, the folder stays where it is. The chosen
// folder is taken as named, a link too; a folder beneath it is opened as
// itself and must be a plain folder.
bool HoldFolder(const std::wstring& path, bool chosen, Place& place, std::string& error)
{
    const HANDLE folder =
        CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | (chosen ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        error = SystemMessage(GetLastError());
        return false;
    }
    place.folders.emplace_back(folder);
    if (!chosen) error = RefusedFolder(folder, path);
    return chosen || error.empty();
}

// Only a plain, writable file is replaced; a folder or a link at the name stays.
bool CanReplace(const Place& place, std::string& error)
{
    const DWORD attributes = GetFileAttributesW(place.final.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        error = SystemMessage(code);  // a name too long, for one
        return false;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        error = "a folder or a link is in the way";
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        error = "the file is read-only";
        return false;
    }
    return true;
}

// Walks down from folder, making what is missing and holding every folder on
// the way, so that no link beneath folder is followed.
Handle CreateBeneath(const std::string& folder, const std::vector<std::string>& components, Place& place, std::string& error)
{
    std::wstring path;
    error = "an invalid name";
    // The folder and the components are UTF-8 (see OutputComponents). Every
    // component is looked at before anything is made.
    std::vector<std::wstring> names(components.size());
    if (components.empty() || !Utf8ToWide(folder.empty() ? "." : folder, path)) return kNoFile;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (!Utf8ToWide(components[i], names[i])) return kNoFile;
        // A byte the stored name held inside a double-byte character may
        // widen to a separator where the system's code page is another one.
        if (names[i].find_first_of(L"\\/:") != std::wstring::npos) return kNoFile;
        // Windows' file systems take names of 255 characters at most.
        if (names[i].size() > 255) {
            error = "the file name is too long";
            return kNoFile;
        }
        if (IsDeviceName(names[i])) {
            error = "a device name";
            return kNoFile;
        }
    }
    if (!FullPath(path)) {
        error = SystemMessage(GetLastError());
        return kNoFile;
    }
    if (!HoldFolder(path, true, place, error)) return kNoFile;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        if (path.back() != L'\\') path += L'\\';
        path += names[i];
        // A folder that is there is fine, whatever the system said of making
        // it; what is there is looked at once it is held.
        if (!CreateDirectoryW(SystemPath(path).c_str(), nullptr)) {
            const DWORD code = GetLastError();
            if (code != ERROR_ALREADY_EXISTS && GetFileAttributesW(SystemPath(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
                error = SystemMessage(code);
                return kNoFile;
            }
        }
        if (!HoldFolder(path, false, place, error)) return kNoFile;
    }
    if (path.back() != L'\\') path += L'\\';
    place.final = SystemPath(path + names.back());
    if (!CanReplace(place, error)) return kNoFile;
    for (int attempt = 0; attempt < 100; ++attempt) {
        place.temporary = SystemPath(path + TemporaryName());
        // Known to the clean-up before it exists: a signal in between removes nothing, or the file.
        place.slot = Register(place.temporary);
        const Handle file = CreateFileW(place.temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != kNoFile) return file;
        const DWORD code = GetLastError();
        Unregister(place.slot);
        place.slot = nullptr;
        if (code != ERROR_FILE_EXISTS) {
            error = SystemMessage(code);
            return kNoFile;
        }
    }
    error = SystemMessage(GetLastError());
    return kNoFile;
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

std::string LastError() { return SystemMessage(GetLastError()); }
bool CloseFile(Handle file) { return CloseHandle(file) != 0; }

std::int64_t SeekFile(Handle file, std::int64_t offset, int whence)
{
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    const DWORD method = whence == SEEK_SET ? FILE_BEGIN : whence == SEEK_CUR ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(file, distance, &position, method)) return -1;
    return position.QuadPart;
}

bool Rename(const Place& place, std::string& error)
{
    if (!CanReplace(place, error)) return false;
    if (MoveFileExW(place.temporary.c_str(), place.final.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    error = SystemMessage(GetLastError());
    return false;
}

void Remove(const Place& place) { DeleteFileW(place.temporary.c_str()); }

#else

class FolderHandle {
public:
    explicit FolderHandle(int fd = -1) : fd_(fd) {}
    ~FolderHandle() { reset(); }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    FolderHandle(FolderHandle&& other) noexcept : fd_(other.release()) {}
    FolderHandle& operator=(FolderHandle&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

int OpenSubfolder(int parent, const char* name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Where a file is being made: its folder (held open, so that nothing
// swapped in above it afterwards matters), its final name and its temporary one.
struct Place {
    FolderHandle folder;
    std::string final, temporary;
    TemporarySlot* slot = nullptr;  // the temporary file's place in the clean-up's list
};

// Only a plain file we may write to is replaced: a link, a named pipe, a
// device or a folder at the name stays as it is, and so does a read-only file.
bool CanReplace(const Place& place, std::string& error)
{
    struct stat status;
    if (::fstatat(place.folder.get(), place.final.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        error = std::strerror(errno);  // a name too long, for one
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? "a folder is in the way" : "a link or a special file is in the way";
        return false;
    }
    // Read-only for everybody stays read-only, also for a superuser the system would let write.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        error = "the file is read-only";
        return false;
    }
    if (::faccessat(place.folder.get(), place.final.c_str(), W_OK, AT_EACCESS) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// Walks down from folder one component at a time with openat, so that a
// symbolic link planted anywhere beneath it is refused rather than followed.
Handle CreateBeneath(const std::string& folder, const std::vector<std::string>& components, Place& place, std::string& error)
{
    error = "an invalid name";
    if (components.empty()) return kNoFile;
    // A '/' kept inside a component (the second byte of a double-byte
    // character in a name that stayed in its stored bytes) would be a
    // separator to the system, and a link on the way would be followed.
    for (const std::string& component : components)
        if (component.find('/') != std::string::npos) return kNoFile;
    const std::string base = folder.empty() ? "." : folder;
    place.folder.reset(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; i + 1 < components.size() && place.folder.get() >= 0; ++i) {
        const char* name = components[i].c_str();
        int next = OpenSubfolder(place.folder.get(), name);
        if (next < 0 && errno == ENOENT) {
            // A folder that cannot be made fails the file: it never lands in the folder above.
            if (::mkdirat(place.folder.get(), name, 0777) != 0 && errno != EEXIST) {
                error = std::strerror(errno);
                return kNoFile;
            }
            next = OpenSubfolder(place.folder.get(), name);
        }
        if (next < 0) {
            // A link where a folder is wanted is refused, not followed: say so rather than "Not a directory".
            const int failure = errno;
            struct stat status;
            const bool link = ::fstatat(place.folder.get(), name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
            error = link ? "a link is in the way" : std::strerror(failure);
            return kNoFile;
        }
        place.folder.reset(next);
    }
    if (place.folder.get() < 0) {
        error = std::strerror(errno);
        return kNoFile;
    }
    place.final = components.back();
    // What is already at the name is looked at now, so that a name that cannot
    // be had fails before anything is decoded (and again when it is replaced).
    if (!CanReplace(place, error)) return kNoFile;
    for (int attempt = 0; attempt < 100; ++attempt) {
        place.temporary = TemporaryName();
        // Known to the clean-up before it exists: a signal in between removes nothing, or the file.
        place.slot = Register(place.folder.get(), place.temporary);
        const int file = ::openat(place.folder.get(), place.temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file >= 0) return file;
        const int failure = errno;
        Unregister(place.slot);
        place.slot = nullptr;
        if (failure != EEXIST) {
            error = std::strerror(failure);
            return kNoFile;
        }
    }
    error = std::strerror(EEXIST);
    return kNoFile;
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

std::string LastError() { return std::strerror(errno); }
bool CloseFile(Handle file) { return ::close(file) == 0; }

std::int64_t SeekFile(Handle file, std::int64_t offset, int whence)
{
    return static_cast<std::int64_t>(::lseek(file, static_cast<off_t>(offset), whence));
}

bool Rename(const Place& place, std::string& error)
{
    if (!CanReplace(place, error)) return false;
    if (::renameat(place.folder.get(), place.temporary.c_str(), place.folder.get(), place.final.c_str()) == 0) return true;
    error = std::strerror(errno);
    return false;
}

void Remove(const Place& place) { ::unlinkat(place.folder.get(), place.temporary.c_str(), 0); }

#endif

}  // namespace

bool IsTemporaryName(const std::string& name)
{
    const std::size_t prefix = std::strlen(kTemporaryPrefix), suffix = std::strlen(kTemporarySuffix);
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kTemporaryPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0)
        return false;
    const std::string middle = name.substr(prefix, name.size() - prefix - suffix);  // process-counter
    const std::size_t dash = middle.find('-');
    const auto digits = [](const std::string& text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

void RemoveTemporaryFiles()
{
    g_closing = true;
    // Files being made on other threads are then in the list or gone. The wait
    // is bounded: the thread this runs on may itself be making one, and its
    // file, not yet made or in the list, goes with the rest.
    for (long spins = 0; g_making > 0 && spins < 50000000; ++spins) {
    }
    for (TemporarySlot& slot : g_temporaries) {
        if (!slot.ready) continue;
#if defined(_WIN32)
        DeleteFileW(slot.path);
#else
        ::unlinkat(slot.folder, slot.name, 0);
#endif
    }
}

// Collects the entry's bytes in a large buffer and hands them to the system
// in big writes; asks whether to go on every few MiB.
class OutputFile::Buffer : public std::streambuf {
public:
    // The area is not cleared: 64 KiB of zeros per file show in runs of small files.
    Buffer(Handle file, Place place) : file_(file), place_(std::move(place)), area_(new char[kSize])
    {
        setp(area_.get(), area_.get() + kSize);
        slot_ = place_.slot;
    }
    ~Buffer() override { Discard(); }

    void SetKeepGoing(std::function<bool()> keepGoing) { keepGoing_ = std::move(keepGoing); }
    bool stopped() const { return stopped_; }
    bool writeFailed() const { return !ok_ && !stopped_; }
    const std::string& writeError() const { return writeError_; }
    std::uint64_t given() const { return written_ + static_cast<std::uint64_t>(pptr() - pbase()); }

    // Once only: the OutputFile lets the buffer go after it.
    bool Commit(std::string& error)
    {
        // The entry is whole: its last bytes ask nobody whether to go on.
        keepGoing_ = nullptr;
        bool ok = Drain() && ok_;
        if (!ok) error = stopped_ ? "cancelled" : writeError_;
        if (!CloseFile(file_) && ok) {
            ok = false;
            error = LastError();
        }
        file_ = kNoFile;
        if (ok && !Rename(place_, error)) ok = false;
        if (!ok) Remove(place_);
        Unregister(slot_);
        slot_ = nullptr;
        return ok;
    }
    void Discard()
    {
        if (file_ == kNoFile) return;
        CloseFile(file_);
        file_ = kNoFile;
        Remove(place_);
        Unregister(slot_);
        slot_ = nullptr;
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
    // Moving within the file (an archive writer goes back to fill in its index).
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::out) || file_ == kNoFile || !Drain()) return pos_type(off_type(-1));
        const int whence = dir == std::ios_base::beg ? SEEK_SET : dir == std::ios_base::cur ? SEEK_CUR : SEEK_END;
        const std::int64_t at = SeekFile(file_, offset, whence);
        return at < 0 ? pos_type(off_type(-1)) : pos_type(static_cast<off_type>(at));
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override
    {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }

private:
    static constexpr std::size_t kSize = 1 << 16;
    static constexpr std::uint64_t kCheckEvery = 4u << 20;

    bool Write(const char* data, std::size_t size)
    {
        if (!ok_ || file_ == kNoFile) return false;
        ok_ = WriteAll(file_, data, size);
        if (!ok_) writeError_ = LastError();
        written_ += size;
        if (ok_ && keepGoing_ && written_ >= nextCheck_) {
            nextCheck_ = written_ + kCheckEvery;
            if (!keepGoing_()) ok_ = false, stopped_ = true;
        }
        return ok_;
    }
    bool Drain()
    {
        const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
        setp(area_.get(), area_.get() + kSize);
        return pending == 0 ? ok_ : Write(area_.get(), pending);
    }

    Handle file_;
    Place place_;
    std::unique_ptr<char[]> area_;
    TemporarySlot* slot_ = nullptr;
    std::function<bool()> keepGoing_;
    std::uint64_t written_ = 0, nextCheck_ = kCheckEvery;
    bool ok_ = true, stopped_ = false;
    std::string writeError_;
};

OutputFile::OutputFile() : stream_(nullptr) {}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& folder, const std::vector<std::string>& components)
{
    Discard();
    const MakingTemporary making;
    if (!making.open()) {
        error_ = "cancelled";
        return false;
    }
    Place place;
    const Handle file = CreateBeneath(folder, components, place, error_);
    if (file == kNoFile) return false;
    if (!making.open()) {
        // The clean-up began while the file was made; it waits for it to go.
        CloseFile(file);
        Remove(place);
        Unregister(place.slot);
        error_ = "cancelled";
        return false;
    }
    buffer_ = std::make_unique<Buffer>(file, std::move(place));
    stream_.rdbuf(buffer_.get());  // also clears the stream's state
    return true;
}

void OutputFile::SetKeepGoing(std::function<bool()> keepGoing)
{
    if (buffer_) buffer_->SetKeepGoing(std::move(keepGoing));
}

bool OutputFile::stopped() const { return buffer_ && buffer_->stopped(); }

bool OutputFile::writeFailed() const { return buffer_ && buffer_->writeFailed(); }

std::uint64_t OutputFile::written() const { return buffer_ ? buffer_->given() : 0; }

bool OutputFile::Commit()
{
    if (!buffer_) return false;
    const bool ok = buffer_->Commit(error_) && !stream_.bad();
    stream_.rdbuf(nullptr);
    buffer_.reset();
    return ok;
}

void OutputFile::Discard()
{
    if (buffer_ && buffer_->writeFailed()) error_ = buffer_->writeError();
    stream_.rdbuf(nullptr);
    buffer_.reset();
}

}  // namespace quillmere
