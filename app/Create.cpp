#include "app/Create.h"

#include "app/Extraction.h"
#include "app/InputFiles.h"
#include "app/OutputFile.h"
#include "app/OutputPath.h"
#include "codec/PeekBuffer.h"
#include "codec/StreamWrite.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <memory>
#include <set>
#include <system_error>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

// Whether the file at folder/relative is one never stored (the same file,
// whatever its name: a hard link too); says so in leftOut when it is.
bool IsSkipped(const fs::path& folder, const std::string& relative, const std::vector<NeverStored>& skip,
               std::vector<std::string>& leftOut)
{
    for (const NeverStored& other : skip) {
        if (!SameFile(folder / fs::u8path(relative), other.file)) continue;
        leftOut.push_back(relative + ": not stored, it is " + other.what);
        return true;
    }
    return false;
}

// Output components as one relative path, '/' between them.
std::string JoinedPath(const std::vector<std::string>& components)
{
    std::string path;
    for (const std::string& component : components) path += (path.empty() ? "" : "/") + component;
    return path;
}

// Why a name would come back from `extract` as another: code page 932 has
// no character of its own for one of its characters and stores it as one it
// reads back as something else (U+00A5 as '\', U+203E as '~', U+301C as
// U+FF5E); empty when every character comes back.
std::string StoredAsAnother(const std::string& relative)
{
    for (std::size_t i = 0; i < relative.size();) {
        const int lead = Utf8LeadLength(static_cast<unsigned char>(relative[i]));
        const std::size_t length = lead > 0 ? static_cast<std::size_t>(lead) : 1;
        const std::string character = relative.substr(i, length);
        i += length;
        std::string stored, back;
        if (length < 2 || !Utf8ToCp932(character, stored) || (Cp932ToUtf8(stored, back) && back == character)) continue;
        return "code page 932 has no character of its own for " + character + " and would store it as '" +
               PresentName(stored, NameEncoding::Utf8) + "', so extract would not give this name back";
    }
    return {};
}

// Why a stored name would not come back from `extract` at the path it was
// read from (a '\' inside a file name, which the archive reads as a
// separator; a component extract refuses); empty when it would.
std::string NotGivenBack(const std::string& relative, const std::string& stored, NameEncoding encoding)
{
    std::vector<std::string> components;
    const char* why = nullptr;
    if (!OutputComponents(stored, encoding, components, &why)) return why ? why : "extract would refuse the name";
    if (JoinedPath(components) != relative) return "in an archive '\\' separates folders, so extract would not give this name back as it is";
    return {};
}

// Adds the file at folder/relative under its stored name.
std::string AddInput(const fs::path& folder, const std::string& relative, NameEncoding encoding,
                     std::vector<CreateInput>& inputs, std::set<std::string>& names)
{
    CreateInput input;
    input.file = folder / fs::u8path(relative);
    if (encoding == NameEncoding::Utf8 && !IsUtf8(relative))
        return relative + ": the name is not UTF-8 (--raw-names stores names byte for byte)";
    if (!StoredNameOf(relative, encoding, input.stored))
        return relative + ": the name has characters code page 932 cannot hold";
    const std::string another = encoding == NameEncoding::Utf8 ? StoredAsAnother(relative) : std::string();
    if (!another.empty()) return relative + ": " + another;
    const std::string notBack = NotGivenBack(relative, input.stored, encoding);
    if (!notBack.empty()) return relative + ": " + notBack;
    const std::string unsized = SizeOf(input.file, input.size);
    if (!unsized.empty()) return relative + ": " + unsized;
    if (!names.insert(input.stored).second) return relative + ": named twice";
    inputs.push_back(std::move(input));
    return {};
}

// The path relative to folder, or empty when it lies outside. Taken as
// written: a link keeps its own name.
std::string RelativeInside(const fs::path& folder, const std::string& path)
{
    std::error_code error;
    const fs::path base = fs::absolute(folder, error).lexically_normal();
    const fs::path full = fs::absolute(fs::u8path(path).is_absolute() ? fs::u8path(path) : folder / fs::u8path(path), error).lexically_normal();
    if (error) return {};
    // Empty when it cannot be made relative (another drive): empty below too.
    const fs::path relative = full.lexically_relative(base);
    std::string text = relative.generic_u8string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();  // "data/" is the folder data
    if (text == ".." || text.rfind("../", 0) == 0) return {};
    return text;
}

// An output that compares what is written with the bytes of a file, taken
// from the file's buffer as the comparison goes, and refuses the first byte
// that differs (or is one too many), which ends a decoding early.
class CompareBuffer : public UnbufferedOutput {
public:
    explicit CompareBuffer(std::istream& file) : file_(file) {}
    // Whether everything written was the file, and all of it.
    bool Matched()
    {
        using Traits = std::char_traits<char>;
        return !differs_ && file_.good() && Traits::eq_int_type(file_.rdbuf()->sgetc(), Traits::eof());
    }

protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override
    {
        const auto count = static_cast<std::uint64_t>(size);
        const auto same = [&data](const std::uint8_t* bytes, std::size_t n) {
            if (std::memcmp(data, bytes, n) != 0) return false;
            data += n;
            return true;
        };
        differs_ = differs_ || ForEachPiece(file_, count, same) != count;
        return differs_ ? 0 : size;
    }

private:
    std::istream& file_;
    bool differs_ = false;
};

// The input files are read through a buffer of this size.
constexpr std::size_t kInputBuffer = 1 << 18;

// An input file read in place through a buffer of ours, which tells how far
// into the file reading has gone every few MiB: a long input's progress.
// Going back (an encoder that tries twice) and on again tells again.
class WatchedInput : public PeekBuffer {
public:
    static constexpr std::uint64_t kTellEvery = 4u << 20;

    WatchedInput(std::streambuf& file, char* area, std::function<void(std::uint64_t)> tell)
        : file_(file), area_(area), tell_(std::move(tell))
    {
        setg(area_, area_, area_);
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        start_ += static_cast<std::uint64_t>(egptr() - eback());
        const std::streamsize got = file_.sgetn(area_, static_cast<std::streamsize>(kInputBuffer));
        setg(area_, area_, area_ + (got > 0 ? got : 0));
        const std::uint64_t at = start_ + static_cast<std::uint64_t>(egptr() - eback());
        if (tell_ && at >= nextTell_) {
            nextTell_ = at + kTellEvery;
            tell_(at);
        }
        return got > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        const off_type here = static_cast<off_type>(start_) + (gptr() - eback());
        if (dir == std::ios_base::cur && offset == 0) return pos_type(here);
        if (dir == std::ios_base::cur) return seekpos(pos_type(here + offset), which);
        return MoveTo(file_.pubseekoff(offset, dir, std::ios_base::in));
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        return MoveTo(file_.pubseekpos(position, std::ios_base::in));
    }

private:
    pos_type MoveTo(pos_type at)
    {
        setg(area_, area_, area_);
        if (at == pos_type(off_type(-1))) return at;
        start_ = static_cast<std::uint64_t>(off_type(at));
        nextTell_ = start_ + kTellEvery;
        return at;
    }

    std::streambuf& file_;  // unbuffered: every read is one of ours
    char* area_;            // kInputBuffer bytes
    std::function<void(std::uint64_t)> tell_;
    std::uint64_t start_ = 0;  // the file offset of the first byte held
    std::uint64_t nextTell_ = kTellEvery;
};

}  // namespace

StoredBytesReuse::StoredBytesReuse(PBGArchive& original, const std::string& path) : original_(original)
{
    file_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    file_.open(fs::u8path(path), std::ios::binary);
}

bool StoredBytesReuse::Find(std::size_t index, std::istream& file, std::uint64_t size)
{
    // An empty entry is written empty whatever its stored bytes, which are
    // never decoded: nothing shows they are what they claim, so it is
    // written afresh.
    if (size == 0) return false;
    if (!file_ || index >= original_.GetEntryCount() || original_.GetOriginalSizeAt(index) != size ||
        !original_.GetStoredRangeAt(index, offset_, size_))
        return false;
    {
        CompareBuffer compare(file);
        std::ostream out(&compare);
        const std::unique_ptr<PBGArchiveEntry> entry(original_.GetEntryAt(index));
        if (!entry->Extract(out, nullptr, nullptr) || !compare.Matched()) return false;
    }
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset_));
    return file_.good();
}

bool StoredNameOf(const std::string& relative, NameEncoding encoding, std::string& stored)
{
    std::string name = relative;
    if (encoding == NameEncoding::Utf8 && !Utf8ToCp932(relative, name)) return false;
#if defined(_WIN32)
    // Windows gives names in UTF-16: the bytes of a name kept as it is are
    // those of the system's ANSI code page, as extract reads them back.
    if (encoding == NameEncoding::Stored && !Utf8ToAnsi(relative, name)) return false;
#endif
    // In code page 932 a '/' is never the second byte of a character.
    std::replace(name.begin(), name.end(), '/', '\\');
    stored = std::move(name);
    return true;
}

namespace {

// The files one path names, relative to folder: a file as it is, a folder
// with every file beneath it (in byte order of their relative paths).
// Returns what is wrong, naming the path, or an empty text. With unusable,
// what beneath a folder is no plain file is told there, as FilesBeneath does.
std::string FilesNamedBy(const fs::path& folder, const std::string& path, std::vector<std::string>& files, bool& isFolder,
                         std::vector<UnusableFile>* unusable = nullptr)
{
    const std::string relative = RelativeInside(folder, path);
    if (relative.empty()) return path + ": not inside the folder the names are taken from";
    const fs::path full = folder / fs::u8path(relative);
    std::string why;
    const InputKind kind = KindOf(full, why);
    if (kind == InputKind::Missing)
        return path + ": " + why + " (looked for in " + folder.generic_u8string() + ", which paths are taken in)";
    isFolder = kind == InputKind::Folder;
    if (kind == InputKind::File) {
        files.push_back(relative);
        return {};
    }
    if (!isFolder) return path + ": not a plain file";
    std::vector<std::string> beneath;
    std::vector<UnusableFile> wrong;
    const std::string problem = FilesBeneath(full, beneath, unusable ? &wrong : nullptr);
    if (!problem.empty()) return problem;
    const std::string prefix = relative == "." ? "" : relative + "/";
    for (const std::string& file : beneath) files.push_back(prefix + file);
    for (UnusableFile& file : wrong) unusable->push_back({prefix + file.relative, std::move(file.why)});
    return {};
}

// What to do with a file beneath a folder that cannot be stored: an
// editor's leftover (Emacs's lock is a link to nothing), or one nobody asked
// for, is left out with a line in leftOut; one asked for stops the run (its
// text returned).
std::string WeighUnusable(const UnusableFile& file, bool asked, std::vector<std::string>& leftOut)
{
    if (IsLeftBehindFile(file.relative)) {
        leftOut.push_back(file.relative + ": " + file.why + ", an editor's or the system's file; left out");
        return {};
    }
    if (asked) return file.relative + ": " + file.why;
    leftOut.push_back(file.relative + ": " + file.why + "; left out");
    return {};
}

// The text with A-Z made a-z: names that differ only so are one file on
// Windows and macOS.
std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Whether an archive's names use '/' between folders (and none '\').
bool SlashesBetweenFolders(PBGArchive& archive)
{
    bool slash = false;
    for (std::size_t i = 0; i < archive.GetEntryCount(); ++i) {
        const std::string name = archive.GetEntryNameAt(i);
        if (SlashedName(name) != name) return false;  // a '\' between folders ('/' is never part of a character)
        slash = slash || name.find('/') != std::string::npos;
    }
    return slash;
}

bool SameAsciiText(const std::string& a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

bool IsLeftBehindFile(const std::string& relative)
{
    const std::size_t slash = relative.rfind('/');
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    const bool swap = name.size() > 5 && name[0] == '.' && name.compare(name.size() - 4, 4, ".swp") == 0;
    // Emacs: ".#name", its lock (a link to nothing), and "#name#", its auto-save.
    const bool emacs = name.rfind(".#", 0) == 0 || (name.size() > 2 && name.front() == '#' && name.back() == '#');
    return (!name.empty() && name.back() == '~') || swap || emacs || SameAsciiText(name, "Thumbs.db") ||
           SameAsciiText(name, "desktop.ini") || name == ".DS_Store";
}

std::string GatherInputs(const fs::path& folder, const std::vector<std::string>& paths, NameEncoding encoding,
                         const std::vector<NeverStored>& skip, std::vector<CreateInput>& inputs,
                         std::vector<std::string>& leftOut)
{
    std::set<std::string> names;
    for (const std::string& path : paths) {
        std::vector<std::string> files;
        std::vector<UnusableFile> unusable;
        bool isFolder = false;
        std::string wrong = FilesNamedBy(folder, path, files, isFolder, &unusable);
        for (std::size_t i = 0; wrong.empty() && i < unusable.size(); ++i) wrong = WeighUnusable(unusable[i], true, leftOut);
        if (!wrong.empty()) return wrong;
        for (const std::string& file : files) {
            if (IsSkipped(folder, file, skip, leftOut)) continue;
            const std::string problem = AddInput(folder, file, encoding, inputs, names);
            if (!problem.empty()) return problem;
        }
    }
    return {};
}

std::string PlanRepack(PBGArchive& original, const fs::path& folder, NameEncoding encoding,
                       const std::vector<NeverStored>& skip, const RepackAdditions& additions, RepackPlan& plan)
{
    // Files the user named: each given as a file, and those beneath each
    // folder given but for the ones editors and file managers leave behind.
    // What cannot be stored (no plain file) stops the run where it was asked
    // for; an editor's leftover (Emacs locks are links to nothing) and what
    // nobody asked for are left out, each told.
    std::set<std::string> named, namedFiles;
    std::vector<std::string> unusableLeftOut;
    for (const std::string& path : additions.paths) {
        std::vector<std::string> files;
        std::vector<UnusableFile> unusable;
        bool isFolder = false;
        std::string wrong = FilesNamedBy(folder, path, files, isFolder, &unusable);
        for (std::size_t i = 0; wrong.empty() && i < unusable.size(); ++i)
            wrong = WeighUnusable(unusable[i], true, unusableLeftOut);
        if (!wrong.empty()) return wrong;
        for (const std::string& file : files) {
            if (!isFolder) namedFiles.insert(file);
            if (!isFolder || !IsLeftBehindFile(file)) named.insert(file);
        }
    }
    std::set<std::string> known;
    for (std::size_t i = 0; i < original.GetEntryCount(); ++i) {
        CreateInput input;
        input.stored = original.GetEntryNameAt(i);
        std::vector<std::string> components;
        std::string relative;
        if (OutputComponents(input.stored, encoding, components)) {
            relative = JoinedPath(components);
            input.file = folder / fs::u8path(relative);
        }
        if (relative.empty() || !IsFileBeneath(folder, components)) {
            plan.missing.push_back(input.stored);
            continue;
        }
        known.insert(relative);
        input.original = static_cast<long>(i);
        const std::string unsized = SizeOf(input.file, input.size);
        if (!unsized.empty()) return PresentName(input.stored, encoding) + ": " + unsized;
        plan.inputs.push_back(std::move(input));
    }
    std::vector<std::string> files;
    std::vector<UnusableFile> unusable;
    std::string problem = FilesBeneath(folder, files, &unusable);
    for (std::size_t i = 0; problem.empty() && i < unusable.size(); ++i)
        problem = WeighUnusable(unusable[i], additions.addNew, unusableLeftOut);
    if (!problem.empty()) return problem;
    // A folder named and the whole folder both find what lies in the first.
    std::sort(unusableLeftOut.begin(), unusableLeftOut.end());
    unusableLeftOut.erase(std::unique(unusableLeftOut.begin(), unusableLeftOut.end()), unusableLeftOut.end());
    plan.unusable = std::move(unusableLeftOut);
    std::set<std::string> names, lowered;
    for (const CreateInput& input : plan.inputs) names.insert(input.stored);
    for (const std::string& file : known) lowered.insert(AsciiLower(file));
    // New entries take the original's separator between folders.
    const bool slashes = SlashesBetweenFolders(original);
    for (const std::string& file : files) {
        if (known.count(file) || IsSkipped(folder, file, skip, plan.leftOut)) continue;
        // README.TXT beside the original's readme.txt: one file where the game runs.
        const bool caseVariant = lowered.count(AsciiLower(file)) > 0;
        const bool asked = named.count(file) || (additions.addNew && !IsLeftBehindFile(file));
        if (!namedFiles.count(file) && (caseVariant || !asked)) {
            (caseVariant ? plan.caseVariants : plan.notAdded).push_back(file);
            continue;
        }
        const std::string added = AddInput(folder, file, encoding, plan.inputs, names);
        if (!added.empty()) return added;
        CreateInput& input = plan.inputs.back();
        if (slashes) {
            names.erase(input.stored);
            input.stored = SlashedName(input.stored);
            names.insert(input.stored);
        }
        lowered.insert(AsciiLower(file));
        plan.added.push_back(input.stored);
    }
    return {};
}

PlannedEntry PlanEntry(const CreateInput& input)
{
    PlannedEntry entry{input.stored, input.size, {}, input.original};
    if (!StoredToUtf8(SlashedName(input.stored), entry.utf8)) entry.utf8.clear();
    return entry;
}

CreateResult WriteArchiveFile(const std::string& path, ArchiveWriter& writer, const std::vector<CreateInput>& inputs,
                              const CreateRun& run, CreateSummary& summary, std::string& error)
{
    using Traits = std::char_traits<char>;
    summary = {};
    std::vector<PlannedEntry> planned;
    for (const CreateInput& input : inputs) planned.push_back(PlanEntry(input));

    const fs::path target = fs::u8path(path);
    const std::string folder = target.has_parent_path() ? target.parent_path().u8string() : std::string(".");
    OutputFile out;
    if (!out.Create(folder, {target.filename().u8string()})) {
        error = out.error();
        return CreateResult::Failed;
    }
    const std::atomic<bool>& cancel = run.cancel ? *run.cancel : CancelRequested;
    out.SetKeepGoing([&cancel] { return !cancel.load(); });
    const auto failed = [&](const std::string& why) {
        out.Discard();
        error = why;
        return CreateResult::Failed;
    };
    const auto writeFailure = [&] {
        const bool cancelled = out.stopped();
        out.Discard();
        if (cancelled) return CreateResult::Cancelled;
        error = out.error().empty() ? std::string("the write failed") : out.error();
        return CreateResult::Failed;
    };
    try {
        writer.Begin(out.stream(), planned);
        StoredBytesReuse* const reuse = writer.CanReuseStored() ? run.reuse : nullptr;
        std::vector<char> buffer(kInputBuffer);
        for (const CreateInput& input : inputs) {
            if (cancel) {
                out.Discard();
                return CreateResult::Cancelled;
            }
            if (run.starting) run.starting(input);
            std::ifstream opened;
            opened.rdbuf()->pubsetbuf(nullptr, 0);
            opened.open(OpenablePath(input.file), std::ios::binary);
            if (!opened) return failed("cannot read " + input.file.u8string() + ": " + std::strerror(errno));
            std::function<void(std::uint64_t)> tell;
            if (run.reading) tell = [&run, &input](std::uint64_t done) { run.reading(input, done); };
            WatchedInput watched(*opened.rdbuf(), buffer.data(), std::move(tell));
            std::istream file(&watched);
            bool reused = false;
            std::uint64_t stored = 0;
            try {
                reused = reuse && input.original >= 0 && reuse->Find(static_cast<std::size_t>(input.original), file, input.size);
                if (reused) {
                    stored = writer.AddStored(reuse->stored(), reuse->storedSize());
                } else {
                    file.clear();
                    file.seekg(0);
                    stored = writer.Add(file);
                    // Exactly the planned bytes: a file that grew since has more.
                    if (out.stream() && !Traits::eq_int_type(file.rdbuf()->sgetc(), Traits::eof()))
                        throw EntryReadError(input.stored);
                }
            } catch (const EntryReadError& problem) {
                if (!out.stream()) return writeFailure();
                if (reused) return failed(PresentName(problem.what(), NameEncoding::Utf8));
                const std::string why = file.bad() ? std::strerror(errno) : "it changed size while it was read";
                return failed("cannot read " + input.file.u8string() + ": " + why);
            }
            if (!out.stream()) return writeFailure();
            summary.reused += reused ? 1 : 0;
            summary.entries += 1;
            summary.inputBytes += input.size;
            if (run.stored) run.stored(input, stored);
        }
        writer.Finish();
        if (!out.stream()) return writeFailure();
    } catch (const std::bad_alloc&) {
        return failed("out of memory");
    } catch (const std::exception& problem) {
        return failed(problem.what());
    }
    if (cancel) {
        out.Discard();
        return CreateResult::Cancelled;
    }
    if (run.beforeRename) run.beforeRename();
    if (!out.Commit()) {
        error = out.error();
        return CreateResult::Failed;
    }
    std::error_code sizeError;
    summary.archiveBytes = fs::file_size(target, sizeError);
    return CreateResult::Written;
}

}  // namespace quillmere
