#pragma once

// The state behind the main window and the two commands that change which
// archive is open. The Windows program keeps one ShellState; the command line
// uses the same commands to list and extract what the window would.

#include "app/ColumnTable.h"
#include "app/RowTable.h"
#include "app/Sorting.h"
#include "archive/Detection.h"

namespace quillmere {

struct ShellState {
    // Declared first so that it is destroyed last: rows point into the archive.
    CurrentArchive archive;
    RowTable rows;
    SortState sort;  // neither Open nor Close resets it
    MenuState menu;
};

// File > Open once a file has been chosen: releases the rows, then detects and
// opens path (the previous archive is gone whatever the outcome) and makes one
// row per stored file in index order. On success Close, Extract and the List
// menu are enabled; on failure the list is empty, nothing is current and the
// menu is left as it was. The caller shows "failed to open archive.". choice
// settles a "PBGZ" archive's key table; why, when given, receives what is
// known of a failure (see OpenArchiveFile).
bool OpenArchiveCommand(ShellState& shell, const char* path, const KeyTableChoice& choice,
                        const TypeDescriber& describeType = BuiltInTypeName, std::string* why = nullptr);

// The same over a stream of the given length, which stays open as long as
// the archive does (see OpenArchiveStream).
bool OpenArchiveStreamCommand(ShellState& shell, std::istream& in, std::uint64_t length, const KeyTableChoice& choice,
                              const TypeDescriber& describeType = BuiltInTypeName, std::string* why = nullptr);

// File > Close: rows first, then the archive; Close, Extract and List grayed.
void CloseArchiveCommand(ShellState& shell);

}  // namespace quillmere
