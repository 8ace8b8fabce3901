#include "app/CreateRequest.h"

#include "app/InputFiles.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace quillmere {

namespace fs = std::filesystem;

std::string KeyTableOptions(const CurrentArchive& archive)
{
    // PBGZ archives have an option of their own for it.
    const bool pbgz = std::string(archive.formatName()) == "PBGZ";
    const std::vector<std::size_t>& passed = archive.keys().passed;
    const std::vector<std::string> names = KeyTableNames(archive);
    std::string options;
    for (std::size_t t = 0; t < names.size(); ++t)
        if (passed.empty() || std::find(passed.begin(), passed.end(), t) != passed.end())
            options += (options.empty() ? "" : " or ") + std::string(pbgz ? "--pbgz-table " : "--keys ") + names[t];
    return options;
}

std::vector<std::string> KeyWarnings(const CurrentArchive& archive)
{
    const KeyReport& keys = archive.keys();
    // A table taken from the archive's file name is the usual one for that
    // name, but nothing in the archive confirmed it: a renamed file gets the
    // other game's table without an entry failing.
    const bool byName = keys.basis == KeyReport::Basis::Named;
    if (keys.Trustworthy() && keys.contentSays.empty() && !byName && keys.unruled.empty()) return {};
    std::vector<std::string> lines = {"warning: keys: " + keys.Describe()};
    if (keys.basis != KeyReport::Basis::Undecided && !byName && keys.unruled.empty()) return lines;
    const std::string options = KeyTableOptions(archive);
    if (!options.empty()) lines.push_back("give " + options + " to choose the table");
    return lines;
}

namespace {

// The decisions of one request, each adding what it finds to the messages.
class Preparation {
public:
    Preparation(const CreateRequest& request, PreparedCreate& prepared) : request_(request), prepared_(prepared) {}

    void Run();

private:
    std::string Show(const std::string& text, NameEncoding encoding = NameEncoding::Utf8) const
    {
        return request_.show ? request_.show(text, encoding) : text;
    }
    // A stored name as it is shown.
    std::string Name(const std::string& stored) const { return Show(PresentName(stored, request_.encoding), request_.encoding); }
    void Say(bool problem, std::string text) { prepared_.messages.push_back({problem, std::move(text)}); }
    bool Fail(CreateVerdict verdict, std::string text)
    {
        Say(true, std::move(text));
        prepared_.verdict = verdict;
        return false;
    }
    const GameFormat* ReadableGame(const std::string& id);
    bool OpenOriginal();
    bool UseGameKeys();
    bool KeysCertainForWriting();
    bool TfpkKeyIsPublic(const std::string& format, const std::string& gameOrKeys);
    bool ChooseFormat();
    bool Repack(const fs::path& folder, std::vector<NeverStored>& skip, std::vector<std::string>& leftOut);

    const CreateRequest& request_;
    PreparedCreate& prepared_;
};

// The row of the game named, or null (said: an unknown id, with the ids there
// are, or a game whose archives we do not read yet).
const GameFormat* Preparation::ReadableGame(const std::string& id)
{
    std::string problem;
    const GameFormat* game = FindReadableGame(id, problem);
    if (!game) Fail(CreateVerdict::Usage, Show(problem));
    return game;
}

bool Preparation::OpenOriginal()
{
    ReadingOptions reading = request_.likeReading;
    reading.game.clear();  // the game's keys for the original are weighed below, as a writer's
    if (request_.opening) request_.opening(true);
    std::string problem;
    const OpenOutcome outcome = OpenForReading(prepared_.original, request_.like, reading, problem);
    if (request_.opening) request_.opening(false);
    switch (outcome) {
    case OpenOutcome::Opened: return true;
    case OpenOutcome::BadOption: return Fail(CreateVerdict::Usage, Show(problem));
    case OpenOutcome::CannotOpen: break;
    }
    Say(false, "failed to open archive. " + Show(request_.like) + ": " + Show(problem));
    prepared_.verdict = CreateVerdict::CannotOpen;
    return false;
}

// The game given with an original must write the original's format, and its
// keys become the user's choice for the original.
bool Preparation::UseGameKeys()
{
    CurrentArchive& original = prepared_.original.archive;
    const GameFormat* game = ReadableGame(request_.game);
    if (!game) return false;
    const FormatRow* format = FindFormat(game->format);
    if (std::string(game->format) != original.formatName())
        return Fail(CreateVerdict::Usage, "--game " + game->game + " writes " + game->format + " archives; " + Show(request_.like) +
                                              " is " + original.formatName());
    std::string problem;
    if (!GameFits(original, *game, request_.like, problem)) return Fail(CreateVerdict::Usage, Show(problem));
    if (!game->keys || UseKeyTable(original, game->keys)) return true;
    // Keys no user names (MT19937's index variants) are read from the original: the game's must be those.
    const int keys = FindKeyTable(*format, game->keys);
    if (keys == FindKeyTable(*format, original.keys().table)) return true;
    return Fail(CreateVerdict::Usage, "--game " + game->game + " writes the " +
                                          format->keyTables[static_cast<std::size_t>(keys)].reported + "; " + Show(request_.like) +
                                          " uses the " + original.keys().table);
}

// New and changed entries of a repack are written with the original's keys:
// a guess would make them unreadable to the game, and so would one of tables
// that merely read the original alike. Says why when they are not certain.
bool Preparation::KeysCertainForWriting()
{
    const CurrentArchive& original = prepared_.original.archive;
    const KeyReport& keys = original.keys();
    if (keys.SettledForWriting()) return true;
    if (!keys.unruled.empty()) {
        Say(true, "warning: keys: " + keys.Describe());
        Say(true, "give " + KeyTableOptions(original) + ", or --game, to choose the table");
    } else if (keys.Trustworthy()) {
        const bool many = keys.passed.size() > 2;  // the table in use and two or more that read alike
        Say(true, "warning: keys: " + keys.Describe());
        Say(true, "the " + keys.table + (many ? ", the " : " and the ") + keys.sameAs +
                      " read every entry alike but write new entries otherwise: give " + KeyTableOptions(original) +
                      ", or --game, to choose one");
    } else if (const std::string options = KeyTableOptions(original);
               keys.basis != KeyReport::Basis::Undecided && !options.empty()) {  // undecided ones were given with the warning
        Say(true, "give " + options + ", or --game, to choose the table");
    }
    return Fail(CreateVerdict::Keys, "a repack writes with the original's keys, which must be certain; nothing was written");
}

// TFPK archives are signed with a private RSA key: only th135's is public,
// so only its archives (version 0) can be written, and repacks of originals
// whose tables are in the clear, which need no key. False (said) for the
// others: a game id, or an original's key report ("th155 modulus").
bool Preparation::TfpkKeyIsPublic(const std::string& format, const std::string& gameOrKeys)
{
    if (format != "TFPK" || gameOrKeys == "th135" || gameOrKeys == "th135 modulus" || gameOrKeys == "none (tables in the clear)")
        return true;
    const bool game = FindGame(gameOrKeys) != nullptr;
    return Fail(CreateVerdict::Usage,
                (game ? "TFPK archives of " + Show(gameOrKeys) + " cannot be written"
                      : "this TFPK archive (keys: " + Show(gameOrKeys) + ") cannot be repacked") +
                    ": Quillmere writes only tables signed with th135's private RSA key, the one that is public "
                    "(no private key of th145/th155 is public), or in the clear like an original's");
}

// The format and key table a new archive is written with: the game's, or the ones named.
bool Preparation::ChooseFormat()
{
    std::string keys = request_.keys;
    const FormatRow*& format = prepared_.format;
    if (!request_.game.empty()) {
        const GameFormat* game = ReadableGame(request_.game);
        if (!game) return false;
        format = FindFormat(game->format);
        if (!TfpkKeyIsPublic(game->format, game->game)) return false;
        keys = game->keys ? game->keys : "";
    } else {
        format = FindFormat(request_.format);
        if (!format) {
            std::string names;
            for (const FormatRow& row : Formats()) names += (names.empty() ? "" : ", ") + std::string(row.name);
            return Fail(CreateVerdict::Usage, "no format '" + Show(request_.format) + "' (" + names + ")");
        }
    }
    prepared_.table = 0;  // the format's first table when none is named
    if (keys.empty()) return true;
    const int found = FindKeyTable(*format, keys);
    if (found < 0) {
        std::vector<std::string> names;
        for (const KeyTableRow& row : format->keyTables) names.emplace_back(row.name);
        return Fail(CreateVerdict::Usage, Show(NoSuchKeyTable(keys, format->name, names)));
    }
    prepared_.table = static_cast<std::size_t>(found);
    return true;
}

bool Preparation::Repack(const fs::path& folder, std::vector<NeverStored>& skip, std::vector<std::string>& leftOut)
{
    if (!OpenOriginal()) return false;
    CurrentArchive& original = prepared_.original.archive;
    if (!request_.game.empty() && !UseGameKeys()) {
        prepared_.verdict = CreateVerdict::Usage;
        return false;
    }
    for (std::string& line : KeyWarnings(original)) Say(true, std::move(line));
    if (!KeysCertainForWriting()) return false;
    // The game was weighed against the original above: its keys, or the tables in the clear, are what is written.
    if (!TfpkKeyIsPublic(original.formatName(), original.keys().table)) return false;
    prepared_.format = FindFormat(original.formatName());
    const FormatRow* format = prepared_.format;
    const int found = format && !format->keyTables.empty() ? FindKeyTable(*format, original.keys().table) : 0;
    if (!format || found < 0) return Fail(CreateVerdict::Keys, "cannot tell the keys of " + Show(request_.like));
    prepared_.table = static_cast<std::size_t>(found);
    skip.push_back({fs::u8path(request_.like), "the original"});
    RepackPlan plan;
    const std::string problem =
        PlanRepack(*original.get(), folder, request_.encoding, skip, RepackAdditions{request_.paths, request_.addNew}, plan);
    if (!problem.empty()) return Fail(CreateVerdict::Inputs, Show(problem) + "; nothing was written");
    if (!plan.missing.empty()) {
        std::string text = Show(request_.folder) + " lacks " + std::to_string(plan.missing.size()) +
                           (plan.missing.size() == 1 ? " file" : " files") + " of " + Show(request_.like) + "; nothing was written:";
        for (const std::string& name : plan.missing) text += "\n  " + Name(name);
        return Fail(CreateVerdict::Inputs, text);
    }
    for (const std::string& name : plan.added) Say(false, "added after the original's entries: " + Name(name));
    // With addNew only editors' and file managers' leftovers stay out.
    for (const std::string& file : plan.notAdded) {
        const bool leftBehind = IsLeftBehindFile(file);
        Say(false, std::string(leftBehind        ? "left out, an editor's or the system's file (give it as a PATH to add it): "
                               : request_.addNew ? "left out: "
                                                 : "left out, not in the original (give it as a PATH, or --add-new, to add it): ") +
                       Show(file));
    }
    for (const std::string& line : plan.unusable) Say(false, Show(line));
    for (const std::string& file : plan.caseVariants)
        Say(false, "left out, its name differs from another's only in case (give it as a PATH to add it): " + Show(file));
    prepared_.added = plan.added.size();
    prepared_.notAdded = plan.notAdded.size() + plan.unusable.size() + plan.caseVariants.size();
    prepared_.inputs = std::move(plan.inputs);
    leftOut = std::move(plan.leftOut);
    return true;
}

void Preparation::Run()
{
    prepared_.verdict = CreateVerdict::Ready;
    // The command line's parser refuses these combinations before a request is made.
    const char* combination = request_.archive.empty()                                           ? "no archive to write is named"
                              : !request_.game.empty() && !request_.format.empty()               ? "--game excludes --format"
                              : !request_.game.empty() && !request_.keys.empty() ? "--game excludes --keys"
                              : !request_.format.empty() && !request_.like.empty()               ? "--format excludes --like"
                              : request_.game.empty() && request_.format.empty() && request_.like.empty()
                                  ? "one of --game, --format or --like is needed"
                                  : nullptr;
    if (combination) {
        Fail(CreateVerdict::Usage, combination);
        return;
    }
    std::string why;
    const InputKind kind = KindOf(fs::u8path(request_.folder), why);
    if (kind != InputKind::Folder) {
        Fail(CreateVerdict::Usage, "cannot read files from " + Show(request_.folder) + ": " +
                                       (kind == InputKind::Missing ? "no such folder" : "not a folder"));
        return;
    }
    const fs::path folder = fs::u8path(request_.folder);
    std::vector<NeverStored> skip = {{fs::u8path(request_.archive), "the archive being written"}};
    std::vector<std::string> leftOut;
    if (!request_.like.empty()) {
        if (!Repack(folder, skip, leftOut)) return;
    } else {
        if (!ChooseFormat()) return;
        const std::vector<std::string> paths = request_.paths.empty() ? std::vector<std::string>{"."} : request_.paths;
        const std::string problem = GatherInputs(folder, paths, request_.encoding, skip, prepared_.inputs, leftOut);
        if (!problem.empty()) {
            Fail(CreateVerdict::Inputs, Show(problem) + "; nothing was written");
            return;
        }
    }
    for (const std::string& line : leftOut) Say(false, Show(line));
    if (prepared_.inputs.empty()) {
        Fail(CreateVerdict::Inputs, "no files to store; nothing was written");
        return;
    }

    const FormatRow& format = *prepared_.format;
    prepared_.writer = format.makeWriter(prepared_.table);
    if (!request_.like.empty() && format.likeOriginal) format.likeOriginal(*prepared_.original.archive.get(), *prepared_.writer);
    std::vector<PlannedEntry> planned;
    for (const CreateInput& input : prepared_.inputs) planned.push_back(PlanEntry(input));
    const std::string limit = prepared_.writer->CheckLimits(planned);
    if (!limit.empty())
        Fail(CreateVerdict::Inputs, std::string(format.name) + " cannot hold " +
                                        Show(PresentName(limit, request_.encoding), request_.encoding) + "; nothing was written");
}

}  // namespace

void PrepareCreate(const CreateRequest& request, PreparedCreate& prepared)
{
    Preparation(request, prepared).Run();
}

CreateResult WritePrepared(const CreateRequest& request, PreparedCreate& prepared, CreateRun run, CreateSummary& summary,
                           std::string& error)
{
    std::unique_ptr<StoredBytesReuse> reuse;
    if (!request.like.empty()) reuse = std::make_unique<StoredBytesReuse>(*prepared.original.archive.get(), request.like);
    run.reuse = reuse.get();
    run.beforeRename = [&] {
        reuse.reset();
        CloseArchiveCommand(prepared.original);
    };
    return WriteArchiveFile(request.archive, *prepared.writer, prepared.inputs, run, summary, error);
}

std::string CannotCreateText(const CreateRequest& request, const std::string& error)
{
    const auto show = [&](const std::string& text) { return request.show ? request.show(text, NameEncoding::Utf8) : text; };
    return "cannot create " + show(request.archive) + ": " + show(error) + "; nothing was written";
}

}  // namespace quillmere
