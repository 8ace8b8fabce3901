#include "app/Shell.h"

namespace quillmere {

bool OpenArchiveCommand(ShellState& shell, const char* path, const KeyTableChoice& choice, const TypeDescriber& describeType,
                        std::string* why)
{
    shell.selection.SetItemCount(0);
    shell.rows.clear();
    if (!OpenArchiveFile(shell.archive, choice, path, why)) return false;

    PBGArchive& archive = *shell.archive.get();
    do {
        boost::shared_ptr<PBGArchiveEntry> entry(archive.GetEntry());
        shell.rows.push_back(MakeEntryRow(std::move(entry), describeType));
    } while (archive.EnumNext());

    shell.selection.SetItemCount(shell.rows.size());
    shell.menu.SetArchiveOpen(true);
    return true;
}

void CloseArchiveCommand(ShellState& shell)
{
    shell.selection.SetItemCount(0);
    shell.rows.clear();
    shell.archive.Reset();
    shell.menu.SetArchiveOpen(false);
}

}  // namespace quillmere
