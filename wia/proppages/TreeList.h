// A report-style list view shown as groups that unfold one at a time: each group's first
// row is its head; clicking a head opens it (closing the group open before).
#pragma once

#include <string>
#include <vector>

#include "ui/ui.h"

namespace proppages {

constexpr int kTreeListGroups = 17;
constexpr int kTreeListRows = 33;
constexpr UINT kTreeListImages = 303;

class CTreeList {
public:
    // Display states of a group.
    enum State { kShownSingle = 0, kSingle = 1, kOpen = 2, kClosed = 3 };
    struct Row {
        std::string name, value;
        int group = 0, row = 0;
    };

    CTreeList() = default;
    virtual ~CTreeList();

    bool Attach(HINSTANCE module, HWND dialog, int listViewId);
    void AddColumn(UINT stringId, int width);
    // False (nothing stored) for a group or row beyond the storage.
    bool AddRow(int group, UINT nameId, const std::string& value);
    void Refresh();

    int GroupCount() const { return groupsUsed_; }
    int OpenGroup() const { return openGroup_; }
    int RowCount(int group) const;
    const Row* RowAt(int group, int row) const;
    // The first row with this name in the group (nullptr when none).
    const Row* Find(int group, const std::string& name) const;
    HWND Window() const { return list_; }

private:
    struct Group {
        int count = 0;
        int state = kShownSingle;
        Row rows[kTreeListRows];
    };
    static LRESULT ListProc(HWND, UINT, WPARAM, LPARAM);
    void Click(int y);
    void Reset();

    HINSTANCE module_ = nullptr;
    HWND list_ = nullptr;
    WNDPROC listProc_ = nullptr;
    int groupsUsed_ = 0;
    int openGroup_ = -1;
    HIMAGELIST images_ = nullptr;
    Group groups_[kTreeListGroups];
    std::vector<std::pair<int, int>> shown_;  // (group, row) per list item
};

}  // namespace proppages
