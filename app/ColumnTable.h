#pragma once

// The list's five columns, the command identifiers of the menu and shortcut
// keys, and which commands the menu currently offers. Nothing here needs a
// window system; the Windows program draws its menu and list view from it.

#include <cstddef>

namespace quillmere {

enum class SortKind { Text, Number };

struct Column {
    const char* title;
    int width;  // pixels
    SortKind sortKind;
};

constexpr std::size_t kColumnCount = 5;
constexpr Column kColumns[kColumnCount] = {
    {"Name", 100, SortKind::Text},
    {"Path", 150, SortKind::Text},
    {"Type", 100, SortKind::Text},
    {"Size", 100, SortKind::Number},
    {"Comp. Ratio", 80, SortKind::Number},
};
enum ColumnIndex : int { kNameColumn = 0, kPathColumn, kTypeColumn, kSizeColumn, kRatioColumn };

enum CommandId : int {
    kCommandOpen = 1001,
    kCommandClose = 1002,
    kCommandExtract = 1003,
    kCommandQuit = 1004,
    kCommandSelectAll = 1101,
    kCommandInverseSelection = 1102,
};

// Close, Extract and the "&List" menu are grayed until an archive is open.
// A grayed item cannot be chosen, neither from the menu nor by its shortcut.
// The List menu's own items stay enabled, so Ctrl+A works even while the
// menu itself is grayed (on an empty list).
struct MenuState {
    bool closeEnabled = false;
    bool extractEnabled = false;
    bool listMenuEnabled = false;

    void SetArchiveOpen(bool open) { closeEnabled = extractEnabled = listMenuEnabled = open; }

    // Whether a command arriving from a shortcut key is carried out.
    bool IsCommandEnabled(int command) const
    {
        switch (command) {
        case kCommandClose: return closeEnabled;
        case kCommandExtract: return extractEnabled;
        case kCommandOpen:
        case kCommandQuit:
        case kCommandSelectAll:
        case kCommandInverseSelection: return true;
        default: return false;
        }
    }
    // Whether a command can be picked from the menu bar: its item and its drop-down must both be enabled.
    bool IsMenuItemAvailable(int command) const
    {
        const bool inListMenu = command == kCommandSelectAll || command == kCommandInverseSelection;
        return IsCommandEnabled(command) && (!inListMenu || listMenuEnabled);
    }
};

}  // namespace quillmere
