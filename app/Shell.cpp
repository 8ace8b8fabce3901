/*
 * Keeps the rows, the archive and the menu in step: both ways of opening drop the rows before the
 * archive is replaced, and fill them again only once the new one is open.
 */
#include "app/Shell.h"

namespace quillmere {

bool OpenArchiveCommand(ShellState& shell, const char* path, const KeyTableChoice& choice, const TypeDescriber& describeType,
                        std::string* why)
{
    shell.rows.clear();
    if (!OpenArchiveFile(shell.archive, choice, path, why)) return false;
    shell.rows.Assign(*shell.archive.get(), describeType);
    shell.menu.SetArchiveOpen(true);
    return true;
}

bool OpenArchiveStreamCommand(ShellState& shell, std::istream& in, std::uint64_t length, const KeyTableChoice& choice,
                              const TypeDescriber& describeType, std::string* why)
{
    shell.rows.clear();
    if (!OpenArchiveStream(shell.archive, choice, in, length, why)) return false;
    shell.rows.Assign(*shell.archive.get(), describeType);
    shell.menu.SetArchiveOpen(true);
    return true;
}

void CloseArchiveCommand(ShellState& shell)
{
    // The rows hold a bare pointer to the archive, so they let go of it before Reset.
    shell.rows.clear();
    shell.archive.Reset();
    shell.menu.SetArchiveOpen(false);
}

}  // namespace quillmere
