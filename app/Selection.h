#pragma once

// Which rows are selected: one mark per row position (not per row object), as
// the list view keeps them. Sorting leaves the marks where they are.

#include <cstddef>
#include <vector>

namespace quillmere {

class Selection {
public:
    // Follows the list's item count; marks at positions beyond it are dropped.
    void SetItemCount(std::size_t count) { marks_.resize(count, false); }
    std::size_t ItemCount() const { return marks_.size(); }

    void Select(std::size_t position, bool selected = true)
    {
        if (position < marks_.size()) marks_[position] = selected;
    }
    bool IsSelected(std::size_t position) const { return position < marks_.size() && marks_[position]; }

    // List > Select All and List > Inverse selection.
    void SelectAll() { marks_.assign(marks_.size(), true); }
    void InvertSelection()
    {
        // The count is asked again on every pass, as the list view is.
        for (std::size_t i = 0; i < ItemCount(); ++i) marks_[i] = !marks_[i];
    }

    // The first selected position after `after` (-1: from the start); -1 when there is none.
    long NextSelected(long after) const
    {
        for (std::size_t i = after < 0 ? 0 : static_cast<std::size_t>(after) + 1; i < marks_.size(); ++i)
            if (marks_[i]) return static_cast<long>(i);
        return -1;
    }

private:
    std::vector<bool> marks_;
};

}  // namespace quillmere
