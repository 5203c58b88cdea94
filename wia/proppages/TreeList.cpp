/*
 * Shows stored rows of names and values in a list view, grouped so that at most one group is
 * unfolded. Attach empties the store and takes over the list's window procedure, so it must come
 * before AddColumn and AddRow, which also need its module handle. AddRow only stores; Refresh
 * rebuilds the list and records in shown_ which row each item stands for. A click uses that record
 * to find the group, changes its state and refreshes again.
 */
#include "TreeList.h"

#include <algorithm>

#include "win32/resources.h"

namespace proppages {

CTreeList::~CTreeList() {
    if (list_ && IsWindow(list_) && GetWindowLongPtrA(list_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this)) {
        SetWindowLongPtrA(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listProc_));
        SetWindowLongPtrA(list_, GWLP_USERDATA, 0);
    }
    if (images_) ImageList_Destroy(images_);
}

void CTreeList::Reset() {
    for (auto& g : groups_) g = Group();
    groupsUsed_ = 0;
    openGroup_ = -1;
    shown_.clear();
}

bool CTreeList::Attach(HINSTANCE module, HWND dialog, int listViewId) {
    Reset();
    module_ = module;
    list_ = GetDlgItem(dialog, listViewId);
    if (!list_) return false;
    SetWindowLongPtrA(list_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    listProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc)));
    SendMessageA(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    if (images_) ImageList_Destroy(images_);
    images_ = ImageList_LoadImageA(module, kTreeListImages, 16, 0, 0xFFFFFFFFu, 0, 0);
    SendMessageA(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
    ShowScrollBar(list_, SB_VERT, TRUE);
    return true;
}

void CTreeList::AddColumn(UINT stringId, int width) {
    char text[128] = {};
    LoadStringA(module_, stringId, text, sizeof text);
    LVCOLUMNA c{};
    c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    c.cx = width;
    c.pszText = text;
    // Inserting at index 0 pushes the earlier columns to the right, so the rightmost column must
    // be added first.
    SendMessageA(list_, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&c));
}

bool CTreeList::AddRow(int group, UINT nameId, const std::string& value) {
    if (group < 0 || group >= kTreeListGroups) return false;
    Group& g = groups_[group];
    if (g.count >= kTreeListRows) return false;
    char name[129] = {};
    LoadStringA(module_, nameId, name, sizeof name);
    Row& r = g.rows[g.count];
    r.name = name;
    r.value = value;
    r.group = group;
    r.row = g.count;
    ++g.count;
    g.state = g.count == 1 ? kSingle : (g.state == kOpen ? kOpen : kClosed);
    // This is the highest group used plus one, so groups may stay empty: a row in group 3 alone
    // gives 4, and Refresh skips 0 to 2.
    groupsUsed_ = std::max(groupsUsed_, group + 1);
    return true;
}

int CTreeList::RowCount(int group) const {
    return group >= 0 && group < kTreeListGroups ? groups_[group].count : 0;
}

const CTreeList::Row* CTreeList::RowAt(int group, int row) const {
    if (group < 0 || group >= kTreeListGroups || row < 0 || row >= groups_[group].count) return nullptr;
    return &groups_[group].rows[row];
}

const CTreeList::Row* CTreeList::Find(int group, const std::string& name) const {
    // The stored names were loaded from the string table, so the name passed in must be the text
    // in that same language.
    for (int i = 0; i < RowCount(group); ++i)
        if (groups_[group].rows[i].name == name) return &groups_[group].rows[i];
    return nullptr;
}

void CTreeList::Refresh() {
    if (!list_) return;
    SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0);
    shown_.clear();
    const auto insert = [&](const Row& r, int image) {
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = int(shown_.size());
        item.pszText = const_cast<char*>(r.name.c_str());
        item.iImage = image;
        const int at = int(SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        LVITEMA sub{};
        sub.iSubItem = 1;
        sub.pszText = const_cast<char*>(r.value.c_str());
        SendMessageA(list_, LVM_SETITEMTEXTA, WPARAM(at), reinterpret_cast<LPARAM>(&sub));
        // Relies on each item landing at the end; a list view that sorts would put shown_ out of
        // step with its items.
        shown_.push_back({r.group, r.row});
    };
    for (int gi = 0; gi < groupsUsed_; ++gi) {
        const Group& g = groups_[gi];
        if (g.count == 0) continue;
        if (g.count == 1) {
            insert(g.rows[0], 0);
        } else if (g.state == kOpen) {
            insert(g.rows[0], 7);
            // An open group of four rows gets the images 7, 11, 11 and 9: head, two middle rows,
            // last row.
            for (int i = 1; i < g.count; ++i) insert(g.rows[i], i == g.count - 1 ? 9 : 11);
        } else {
            insert(g.rows[0], 1);
        }
    }
    const int items = int(shown_.size());
    const int perPage = int(SendMessageA(list_, LVM_GETCOUNTPERPAGE, 0, 0));
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    // With 30 items and 10 to a page the range ends at 20 and the page is 5. When all items fit,
    // the range is 0 and the bar stays visible but disabled.
    si.nMax = std::max(0, items - perPage);
    si.nPage = UINT(si.nMax / 4);
    si.nPos = 0;
    SetScrollInfo(list_, SB_VERT, &si, TRUE);
}

void CTreeList::Click(int y) {
    RECT first{};
    if (!SendMessageA(list_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first))) return;
    const int height = first.bottom - first.top;
    if (height <= 0 || y < first.top) return;
    // Item 0 moves up as the list scrolls, so measuring from its top finds the right item: top
    // -34, height 17 and y 20 give 54 / 17 = 3.
    const size_t index = size_t((y - first.top) / height);
    if (index >= shown_.size()) return;
    const int group = shown_[index].first;
    if (shown_[index].second != 0 || groups_[group].count < 2) return;
    if (openGroup_ >= 0 && openGroup_ != group) groups_[openGroup_].state = kClosed;
    if (groups_[group].state == kOpen) {
        groups_[group].state = kClosed;
        openGroup_ = -1;
    } else {
        groups_[group].state = kOpen;
        openGroup_ = group;
    }
    Refresh();
}

LRESULT CTreeList::ListProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<CTreeList*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    if (!self) return DefWindowProcA(h, m, wp, lp);
    // The click is handled here first, so the list view's own handling meets the rebuilt items.
    if (m == WM_LBUTTONDOWN) self->Click(GET_Y_LPARAM(lp));
    return CallWindowProcA(self->listProc_, h, m, wp, lp);
}

}  // namespace proppages
