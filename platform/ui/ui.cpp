/*
 * Plays the window system in memory: a window handle is the address of a Window, and W() accepts
 * it only while S().windows lists it. SendMessageA logs a message and calls the window's
 * procedure, which is builtin_proc unless a registered class or SetWindowLongPtrA put in another;
 * builtin_proc branches on the class name and leaves the rest to DefWindowProcA. Dialogs are built
 * from templates, modal ones run by RunModal, which pumps GetMessageA until EndDialog or an idle
 * queue. Timers are kept here and turned into WM_TIMER when messages.cpp asks. One recursive lock
 * guards the state; hooks play the user.
 */
#include "ui/ui.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "ui/messages.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/resources.h"
#include "win32/threads.h"

namespace {

constexpr int kListRowHeight = 16;

// One structure serves all window classes; a window uses the fields of its own class and leaves
// the others at their defaults. create allocates it and DestroyWindow deletes it.
struct Window {
    std::string className;
    std::string text;
    int id = 0;
    HWND parent = nullptr;
    RECT rect{};  // in the parent's client coordinates
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    // What a dialog answers when its procedure returns TRUE; the procedure sets it through
    // DWLP_MSGRESULT, and it stays until set again.
    LONG_PTR msgResult = 0;
    DLGPROC dialogProc = nullptr;
    bool enabled = true;
    bool visible = true;
    std::vector<HWND> children;
    std::vector<plat::SentMessage> received;
    // Edit
    int limit = 30000;
    // List view
    DWORD extendedStyle = 0;
    HIMAGELIST imageList = nullptr;
    std::vector<std::pair<std::string, int>> columns;
    std::vector<plat::ListViewItem> items;
    SCROLLINFO scroll{};
    bool scrollShown = false;
    // Button
    int checked = BST_UNCHECKED;
    // Combo box
    std::vector<std::pair<std::string, LPARAM>> comboItems;
    int comboSelection = CB_ERR;
    // Trackbar
    LONG trackMin = 0, trackMax = 100, trackPos = 0, tickFrequency = 1;
    std::vector<LONG> tics;
    DWORD thread = 0;  // the thread that made the window: posted messages go to its queue
    // Modal dialog
    bool ended = false;
    INT_PTR endResult = 0;
};

// A timer is known by its window and id together. due is an absolute time on the platform clock,
// and SetTimer keeps elapse at 1 or more, so each firing moves due forward.
struct Timer {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    ULONGLONG due;
    TIMERPROC proc;
    DWORD thread;  // the window's thread, or the setting thread's for a window-less timer
};

struct Page {
    plat::PropSheetPageInfo info;
};

struct State {
    // Recursive because DestroyWindow sends WM_DESTROY and builtin_proc runs dialog procedures
    // with the lock held, and those may call back into this layer.
    std::recursive_mutex lock;
    std::set<Window*> windows;
    std::vector<Timer> timers;
    POINT cursor{};
    HWND focus = nullptr;
    std::function<int(const plat::MessageBoxRecord&)> hook;
    std::vector<plat::MessageBoxRecord> boxes;
    std::set<Page*> pages;
    std::function<void(HWND, UINT)> dialogHook;
    std::function<bool(const plat::SaveFileRecord&, std::string*)> saveHook;
    std::vector<plat::SaveFileRecord> saveRequests;
};

State& S() {
    static State s;
    return s;
}

// The handle is only looked up, not dereferenced, so null and destroyed handles give null. The
// pointer stays good only while the caller keeps the lock.
Window* W(HWND h) {
    auto* w = reinterpret_cast<Window*>(h);
    return S().windows.count(w) ? w : nullptr;
}

// max counts the terminating zero, which is not in the result: "hello" with max 4 stores "hel" and
// returns 3.
LRESULT copy_text(const std::string& text, WPARAM max, LPARAM buffer) {
    if (!buffer || max < 1) return 0;
    const size_t n = std::min<size_t>(text.size(), size_t(max) - 1);
    std::memcpy(reinterpret_cast<char*>(buffer), text.data(), n);
    reinterpret_cast<char*>(buffer)[n] = 0;
    return LRESULT(n);
}

LRESULT list_view_proc(Window* w, HWND h, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = w->extendedStyle;
        // A zero mask means all bits. With mask 0x01, old style 0x21 and new value 0, only bit
        // 0x01 changes and 0x20 is left.
        const DWORD mask = wp ? DWORD(wp) : 0xFFFFFFFFu;
        w->extendedStyle = (w->extendedStyle & ~mask) | (DWORD(lp) & mask);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return w->extendedStyle;
    case LVM_SETIMAGELIST: {
        HIMAGELIST old = w->imageList;
        w->imageList = reinterpret_cast<HIMAGELIST>(lp);
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETITEMCOUNT: return LRESULT(w->items.size());
    case LVM_DELETEALLITEMS: w->items.clear(); return TRUE;
    case LVM_INSERTCOLUMNA: {
        const auto* c = reinterpret_cast<const LVCOLUMNA*>(lp);
        if (!c) return -1;
        const size_t at = std::min<size_t>(size_t(wp), w->columns.size());
        w->columns.insert(w->columns.begin() + at, {c->pszText ? c->pszText : "", c->cx});
        // Rows get an empty cell at the same place so that their texts stay under their columns;
        // the inner min covers rows that end before that place.
        for (auto& item : w->items) item.texts.insert(item.texts.begin() + std::min(at, item.texts.size()), "");
        return LRESULT(at);
    }
    case LVM_INSERTITEMA: {
        const auto* it = reinterpret_cast<const LVITEMA*>(lp);
        if (!it || it->iItem < 0) return -1;
        const size_t at = std::min<size_t>(size_t(it->iItem), w->items.size());
        plat::ListViewItem item;
        item.texts.assign(std::max<size_t>(1, w->columns.size()), "");
        item.image = (it->mask & LVIF_IMAGE) ? it->iImage : 0;
        if ((it->mask & LVIF_TEXT) && it->pszText) item.texts[0] = it->pszText;
        w->items.insert(w->items.begin() + at, item);
        return LRESULT(at);
    }
    case LVM_SETITEMTEXTA: {
        const auto* it = reinterpret_cast<const LVITEMA*>(lp);
        if (!it || wp >= w->items.size() || it->iSubItem < 0) return FALSE;
        auto& texts = w->items[wp].texts;
        if (size_t(it->iSubItem) >= texts.size()) texts.resize(size_t(it->iSubItem) + 1);
        texts[size_t(it->iSubItem)] = it->pszText ? it->pszText : "";
        return TRUE;
    }
    case LVM_GETITEMTEXTA: {
        auto* it = reinterpret_cast<LVITEMA*>(lp);
        if (!it || wp >= w->items.size() || it->iSubItem < 0) return 0;
        const auto& texts = w->items[wp].texts;
        const std::string t = size_t(it->iSubItem) < texts.size() ? texts[size_t(it->iSubItem)] : "";
        return copy_text(t, WPARAM(it->cchTextMax), reinterpret_cast<LPARAM>(it->pszText));
    }
    // Rows are laid out from the top without regard to the scroll position: row 2 spans 32 to 48,
    // across the full width of the control.
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lp);
        if (!r || wp >= w->items.size()) return FALSE;
        *r = RECT{0, LONG(wp) * kListRowHeight, w->rect.right - w->rect.left, LONG(wp + 1) * kListRowHeight};
        return TRUE;
    }
    case LVM_GETCOUNTPERPAGE: return (w->rect.bottom - w->rect.top) / kListRowHeight;
    default: return DefWindowProcA(h, m, wp, lp);
    }
}

LRESULT combo_proc(Window* w, HWND h, UINT m, WPARAM wp, LPARAM lp) {
    auto& items = w->comboItems;
    // wp is unsigned, so the usual -1 for no selection becomes a huge index and fails the test;
    // CB_SETCURSEL then clears the selection and returns CB_ERR.
    const bool valid = wp < items.size();
    switch (m) {
    case CB_ADDSTRING:
        items.emplace_back(lp ? reinterpret_cast<const char*>(lp) : "", 0);
        return LRESULT(items.size() - 1);
    case CB_GETCOUNT: return LRESULT(items.size());
    case CB_RESETCONTENT:
        items.clear();
        w->comboSelection = CB_ERR;
        return TRUE;
    case CB_GETCURSEL: return w->comboSelection;
    case CB_SETCURSEL:
        w->comboSelection = valid ? int(wp) : CB_ERR;
        return w->comboSelection;
    case CB_GETITEMDATA: return valid ? items[wp].second : CB_ERR;
    case CB_SETITEMDATA:
        if (!valid) return CB_ERR;
        items[wp].second = lp;
        return TRUE;
    case CB_GETLBTEXTLEN: return valid ? LRESULT(items[wp].first.size()) : CB_ERR;
    case CB_GETLBTEXT:
        if (!valid || !lp) return CB_ERR;
        std::memcpy(reinterpret_cast<char*>(lp), items[wp].first.c_str(), items[wp].first.size() + 1);
        return LRESULT(items[wp].first.size());
    default: return DefWindowProcA(h, m, wp, lp);
    }
}

LRESULT trackbar_proc(Window* w, HWND h, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case TBM_GETPOS: return w->trackPos;
    case TBM_GETRANGEMIN: return w->trackMin;
    case TBM_GETRANGEMAX: return w->trackMax;
    case TBM_SETRANGE:
        // The ends are signed 16-bit halves of lp; without the cast to short, 0xFF9C would read as
        // 65436 and not as -100.
        w->trackMin = LONG(short(LOWORD(lp)));
        w->trackMax = LONG(short(HIWORD(lp)));
        w->trackPos = std::min(std::max(w->trackPos, w->trackMin), w->trackMax);
        return 0;
    case TBM_SETPOS: w->trackPos = std::min(std::max(LONG(lp), w->trackMin), w->trackMax); return 0;
    case TBM_SETTIC:
        if (LONG(lp) < w->trackMin || LONG(lp) > w->trackMax) return FALSE;
        w->tics.push_back(LONG(lp));
        return TRUE;
    case TBM_CLEARTICS: w->tics.clear(); return 0;
    // The two end tics count as well although they are not stored: 3 set tics give 5, none give 2.
    case TBM_GETNUMTICS: return LRESULT(w->tics.size() + 2);
    case TBM_SETTICFREQ: w->tickFrequency = LONG(wp); return 0;
    default: return DefWindowProcA(h, m, wp, lp);
    }
}

LRESULT builtin_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    if (!w) return 0;
    if (w->className == WC_LISTVIEWA) return list_view_proc(w, h, m, wp, lp);
    if (w->className == WC_COMBOBOXA) return combo_proc(w, h, m, wp, lp);
    if (w->className == TRACKBAR_CLASSA) return trackbar_proc(w, h, m, wp, lp);
    if (w->className == WC_BUTTONA) {
        if (m == BM_GETCHECK) return w->checked;
        if (m == BM_SETCHECK) {
            w->checked = int(wp);
            return 0;
        }
    }
    if (w->className == WC_EDITA) {
        // Zero restores the default limit. The limit is applied to typed characters alone;
        // WM_SETTEXT can store a longer text.
        if (m == EM_LIMITTEXT) {
            w->limit = wp ? int(wp) : 30000;
            return 0;
        }
        if (m == EM_GETLIMITTEXT) return w->limit;
        if (m == WM_CHAR) {
            // 8 is backspace; other codes below 0x20 are dropped, and so are characters typed once
            // the text has reached the limit.
            if (wp == 8) {
                if (!w->text.empty()) w->text.pop_back();
            } else if (int(w->text.size()) < w->limit && wp >= 0x20) {
                w->text.push_back(char(wp));
            }
            return 0;
        }
    }
    if (w->className == WC_DIALOG && w->dialogProc) {
        // TRUE from the dialog procedure means handled, and the sender gets msgResult, not that
        // TRUE; FALSE lets the default handling go on.
        if (w->dialogProc(h, m, wp, lp)) return w->msgResult;
    }
    return DefWindowProcA(h, m, wp, lp);
}

// The caller holds the lock, and no message is sent, so the caller can finish setting up before
// the window hears of anything. A parent that is not a live window is remembered but does not list
// the child.
HWND create(const std::string& cls, const std::string& text, int x, int y, int cx, int cy, HWND parent, int id) {
    auto* w = new Window;
    w->className = cls;
    w->text = text;
    w->id = id;
    w->parent = parent;
    w->rect = RECT{x, y, x + cx, y + cy};
    w->proc = builtin_proc;
    w->thread = GetCurrentThreadId();
    S().windows.insert(w);
    if (Window* p = W(parent)) p->children.push_back(reinterpret_cast<HWND>(w));
    return reinterpret_cast<HWND>(w);
}

// Adds up the offsets along the parent chain: a child at (10, 20) in a dialog at (100, 50) starts
// at (110, 70). There are no frames or title bars, so a client area begins at its window's own
// corner.
POINT origin(HWND h) {
    POINT p{0, 0};
    for (Window* w = W(h); w; w = W(w->parent)) {
        p.x += w->rect.left;
        p.y += w->rect.top;
    }
    return p;
}

}  // namespace

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR text, DWORD, int x, int y, int cx, int cy, HWND parent,
                     HMENU idOrMenu, HINSTANCE, LPVOID) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND h = create(className, text ? text : "", x, y, cx, cy, parent, int(reinterpret_cast<INT_PTR>(idOrMenu)));
    // A registered class's procedure has to be in place before WM_CREATE so that it receives that
    // message. A name that is not registered still makes a window, with builtin_proc. WM_CREATE
    // carries no creation record (lParam is 0) and its answer is not looked at.
    if (WNDPROC classProc = plat::ui_class_procedure(className)) {
        W(h)->proc = classProc;
        plat::ui_class_window_created(h, className, parent);
    }
    SendMessageA(h, WM_CREATE, 0, 0);
    return h;
}

// WM_DESTROY goes out first, while the window and its children still answer. The handle leaves
// S().windows only after the timers, focus and class record that refer to it are gone, and
// messages still queued for it are dropped last.
BOOL DestroyWindow(HWND h) {
    std::unique_lock<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    if (!w) return FALSE;
    SendMessageA(h, WM_DESTROY, 0, 0);
    // Works on a copy because each child removes itself from the parent's list as it goes.
    for (HWND c : std::vector<HWND>(w->children)) DestroyWindow(c);
    if (Window* p = W(w->parent)) p->children.erase(std::remove(p->children.begin(), p->children.end(), h), p->children.end());
    auto& t = S().timers;
    t.erase(std::remove_if(t.begin(), t.end(), [h](const Timer& x) { return x.window == h; }), t.end());
    if (S().focus == h) S().focus = nullptr;
    plat::ui_class_window_destroyed(h);
    S().windows.erase(w);
    delete w;
    plat::ui_messages_forget(h);
    return TRUE;
}

BOOL IsWindow(HWND h) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    return W(h) != nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(dialog);
    if (!w) return nullptr;
    // Direct children only, and the first with the id wins. W(c) cannot be null here, since
    // DestroyWindow takes a child off its parent's list before the child's handle goes.
    for (HWND c : w->children)
        if (W(c)->id == id) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND h) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    return w ? w->id : 0;
}

HWND GetParent(HWND h) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    return w ? w->parent : nullptr;
}

// The procedure runs on the calling thread, whichever thread made the window, and after this
// function's own hold on the lock has ended. The message is logged before it is handled, which
// keeps the order right when the handler sends more.
LRESULT SendMessageA(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        Window* w = W(h);
        if (!w) return 0;
        w->received.push_back({m, wp, lp});
        proc = w->proc;
    }
    return proc ? proc(h, m, wp, lp) : 0;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND h, UINT m, WPARAM wp, LPARAM lp) {
    return proc ? proc(h, m, wp, lp) : 0;
}

LRESULT DefWindowProcA(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    if (!w) return 0;
    switch (m) {
    case WM_SETTEXT: w->text = lp ? reinterpret_cast<const char*>(lp) : ""; return TRUE;
    case WM_GETTEXT: return copy_text(w->text, wp, lp);
    case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
    default: return 0;
    }
}

// The old value is returned so that a caller replacing GWLP_WNDPROC can keep the previous
// procedure for CallWindowProcA.
LONG_PTR SetWindowLongPtrA(HWND h, int index, LONG_PTR value) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    if (!w) return 0;
    LONG_PTR old = 0;
    if (index == GWLP_WNDPROC) {
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
    } else if (index == GWLP_USERDATA) {
        old = w->userData;
        w->userData = value;
    } else if (index == DWLP_MSGRESULT && w->className == WC_DIALOG) {
        old = w->msgResult;
        w->msgResult = value;
    }
    return old;
}

LONG_PTR GetWindowLongPtrA(HWND h, int index) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    if (!w) return 0;
    if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(w->proc);
    if (index == GWLP_USERDATA) return w->userData;
    if (index == DWLP_MSGRESULT) return w->msgResult;
    return 0;
}

BOOL SetWindowTextA(HWND h, LPCSTR text) {
    return IsWindow(h) && SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND h, LPSTR buffer, int bufferMax) {
    if (!buffer || bufferMax < 1) return 0;
    buffer[0] = 0;
    return int(SendMessageA(h, WM_GETTEXT, WPARAM(bufferMax), reinterpret_cast<LPARAM>(buffer)));
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) { return SetWindowTextA(GetDlgItem(dialog, id), text); }

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferMax) {
    return UINT(GetWindowTextA(GetDlgItem(dialog, id), buffer, bufferMax));
}

BOOL EnableWindow(HWND h, BOOL enable) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    if (!w) return FALSE;
    const bool wasDisabled = !w->enabled;
    w->enabled = enable != FALSE;
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND h) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    return w && w->enabled;
}

BOOL ShowWindow(HWND h, int command) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    if (!w) return FALSE;
    const bool was = w->visible;
    w->visible = command != SW_HIDE;
    return was;
}

BOOL MoveWindow(HWND h, int x, int y, int cx, int cy, BOOL) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    if (!w) return FALSE;
    w->rect = RECT{x, y, x + cx, y + cy};
    return TRUE;
}

BOOL IsWindowVisible(HWND h) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    return w && w->visible;
}

BOOL GetWindowRect(HWND h, LPRECT rect) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    if (!w || !rect) return FALSE;
    const POINT o = origin(h);
    *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND h, LPRECT rect) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    if (!w || !rect) return FALSE;
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL ScreenToClient(HWND h, LPPOINT point) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    if (!W(h) || !point) return FALSE;
    const POINT o = origin(h);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    if (!point) return FALSE;
    *point = S().cursor;
    return TRUE;
}

// The focus is changed before either message goes out, so GetFocus inside a handler already gives
// the new window. Setting the same window again sends nothing, and a handle that is not a window
// leaves no focus.
HWND SetFocus(HWND h) {
    HWND old;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        old = S().focus;
        if (old == h) return old;
        S().focus = W(h) ? h : nullptr;
    }
    if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    if (h && IsWindow(h)) SendMessageA(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    return S().focus;
}

// Setting a timer again with the same window and id replaces it and starts its period anew. An
// elapse of 0 is raised to 1. The thread stored decides whose GetMessageA delivers the timer.
UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    if (h && !W(h)) return 0;
    auto& timers = S().timers;
    const ULONGLONG due = plat::clock_now_ms() + std::max<UINT>(elapse, 1);
    const DWORD thread = h ? W(h)->thread : GetCurrentThreadId();
    const Timer timer{h, id, std::max<UINT>(elapse, 1), due, proc, thread};
    bool replaced = false;
    for (auto& t : timers)
        if (t.window == h && t.id == id) {
            t = timer;
            replaced = true;
        }
    if (!replaced) timers.push_back(timer);
    plat::ui_messages_wake();  // a GetMessage of that thread may be waiting idle
    return id ? id : 1;
}

// A timer puts nothing in a queue: its WM_TIMER is made when GetMessageA or PeekMessageA asks for
// it, so removing the entry is enough to stop it.
BOOL KillTimer(HWND h, UINT_PTR id) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    auto& t = S().timers;
    const size_t before = t.size();
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.window == h && x.id == id; }), t.end());
    return t.size() != before;
}

int SetScrollInfo(HWND h, int bar, const SCROLLINFO* info, BOOL) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    if (!w || !info || bar != SB_VERT) return 0;
    if (info->fMask & SIF_RANGE) {
        w->scroll.nMin = info->nMin;
        w->scroll.nMax = info->nMax;
    }
    if (info->fMask & SIF_PAGE) w->scroll.nPage = info->nPage;
    if (info->fMask & SIF_POS) w->scroll.nPos = info->nPos;
    w->scroll.fMask |= info->fMask;
    return w->scroll.nPos;
}

BOOL GetScrollInfo(HWND h, int bar, LPSCROLLINFO info) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    if (!w || !info || bar != SB_VERT) return FALSE;
    const UINT mask = info->fMask;
    *info = w->scroll;
    info->fMask = mask;
    return TRUE;
}

BOOL ShowScrollBar(HWND h, int, BOOL show) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    if (!w) return FALSE;
    w->scrollShown = show != FALSE;
    return TRUE;
}

// The box is logged first, then a copy of the hook is called without the lock, so that it may use
// the window layer itself. With no hook the answer is IDOK, whatever buttons the type asks for.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    plat::MessageBoxRecord r{owner, text ? text : "", caption ? caption : "", type};
    std::function<int(const plat::MessageBoxRecord&)> hook;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        S().boxes.push_back(r);
        hook = S().hook;
    }
    return hook ? hook(r) : IDOK;
}

HWND CreateDialogParamA(HINSTANCE instance, UINT templateId, HWND parent, DLGPROC proc, LPARAM param) {
    HMODULE module = instance ? instance : GetModuleHandleA(nullptr);
    const auto* table = reinterpret_cast<const DLGTEMPLATE_ENTRY*>(
        module ? GetProcAddress(module, PLATFORM_DIALOG_TABLE_NAME) : nullptr);
    const DLGTEMPLATE_ENTRY* t = nullptr;
    // The table ends at the entry with a null caption, so each template needs one. A module
    // without the table leaves t null and ends as a missing template.
    for (; table && table->caption; ++table)
        if (table->id == templateId) {
            t = table;
            break;
        }
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return CreateDialogIndirectParamA(instance, t, parent, proc, param);
}

// All controls exist before WM_INITDIALOG, so the procedure can find them with GetDlgItem while it
// handles it. The procedure's answer to that message is not used.
HWND CreateDialogIndirectParamA(HINSTANCE, const DLGTEMPLATE_ENTRY* t, HWND parent, DLGPROC proc, LPARAM param) {
    if (!t) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const UINT templateId = t->id;
    HWND dialog;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        dialog = create(WC_DIALOG, t->caption, 0, 0, 400, 400, parent, int(templateId));
        W(dialog)->dialogProc = proc;
        for (int i = 0; i < t->controlCount; ++i) {
            const DLGCONTROL_ENTRY& c = t->controls[i];
            HWND h = create(c.className, c.text ? c.text : "", c.x, c.y, c.cx, c.cy, dialog, c.id);
            W(h)->visible = c.visible != FALSE;
        }
    }
    SendMessageA(dialog, WM_INITDIALOG, 0, param);
    return dialog;
}

HIMAGELIST ImageList_LoadImageA(HINSTANCE, UINT bitmapId, int, int, COLORREF, UINT, UINT) {
    // The list is only an identity here; the images are the template's concern.
    return reinterpret_cast<HIMAGELIST>(new UINT(bitmapId));
}

// The handle is the UINT that ImageList_LoadImageA allocated, so each list may be destroyed once.
// A list view merely keeps the handle: DestroyWindow does not free it.
BOOL ImageList_Destroy(HIMAGELIST list) {
    delete reinterpret_cast<UINT*>(list);
    return list != nullptr;
}

HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* page) {
    if (!page) return nullptr;
    std::lock_guard<std::recursive_mutex> g(S().lock);
    auto* p = new Page{{page->hInstance, page->templateId, page->pfnDlgProc, page->lParam, page->pfnRelease, false}};
    S().pages.insert(p);
    return reinterpret_cast<HPROPSHEETPAGE>(p);
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    auto* p = reinterpret_cast<Page*>(page);
    // The page leaves the set first, so a second call with the handle is refused. The release
    // callback runs only for a page never passed to ui_create_page, and it runs with the lock
    // held.
    if (!S().pages.erase(p)) return FALSE;
    if (!p->info.created && p->info.release) p->info.release(p->info.param);
    delete p;
    return TRUE;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT m, WPARAM wp, LPARAM lp) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageA(item, m, wp, lp) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessageA(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) { return UINT(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0)); }

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    std::vector<HWND> children;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        Window* w = W(dialog);
        if (!w) return FALSE;
        children = w->children;
    }
    // Works on a copy without the lock while the messages go out. Each child in the id range gets
    // BM_SETCHECK, whatever its class: for 10 to 12 with checkId 11, only 11 ends checked, and a
    // checkId outside the range clears them all.
    for (HWND c : children) {
        const int id = GetDlgCtrlID(c);
        if (id >= firstId && id <= lastId) SendMessageA(c, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    const std::string text = isSigned ? std::to_string(int(value)) : std::to_string(value);
    return SetDlgItemTextA(dialog, id, text.c_str());
}

// Blanks around the number are skipped and everything else must be digits, with one leading minus
// when isSigned is set: " 12 " gives 12, while "12a", "-" and an empty text fail. A failure
// returns 0, which translated alone tells apart from a real 0.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    char text[64] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    const char* p = text;
    while (*p == ' ') ++p;
    bool negative = false;
    if (isSigned && *p == '-') {
        negative = true;
        ++p;
    }
    bool digits = false;
    unsigned long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        v = v * 10 + unsigned(*p - '0');
        // Stops v long before it could overflow; its value is by then beyond all the limits, so
        // the check below fails.
        if (v > 0xFFFFFFFFull) break;
    }
    while (*p == ' ') ++p;
    const bool ok = digits && *p == 0 && (isSigned ? v <= (negative ? 0x80000000ull : 0x7FFFFFFFull) : v <= 0xFFFFFFFFull);
    if (translated) *translated = ok;
    if (!ok) return 0;
    // A signed result comes back in a UINT: -5 becomes 0xFFFFFFFB, and -2147483648, the lowest
    // value accepted, becomes 0x80000000.
    return negative ? UINT(-static_cast<long long>(v)) : UINT(v);
}

// Painting is not put off or merged: each call sends one WM_PAINT and returns after it has been
// handled, and the rectangle plays no part.
BOOL InvalidateRect(HWND h, const RECT*, BOOL) {
    if (!IsWindow(h)) return FALSE;
    SendMessageA(h, WM_PAINT, 0, 0);
    return TRUE;
}

namespace {

// Runs a dialog made by CreateDialog*Param: the message loop, the user's part, Esc.
INT_PTR RunModal(HWND dialog, UINT templateId) {
    if (!dialog) return -1;
    std::function<void(HWND, UINT)> hook;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        hook = S().dialogHook;
    }
    // A dialog whose window is gone counts as ended, so neither the loop nor the cancel command
    // runs on for a destroyed handle.
    const auto ended = [dialog] {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        Window* w = W(dialog);
        return !w || w->ended;
    };
    // The thread's queue until EndDialog or until nothing more comes (there is no input).
    const auto runLoop = [&ended] {
        MSG m{};
        while (!ended() && GetMessageA(&m, nullptr, 0, 0) > 0) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    };
    // What the dialog posted for itself is handled before the user acts.
    runLoop();
    if (hook && !ended()) {
        hook(dialog, templateId);
        runLoop();
    }
    if (!ended()) SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    // Stands when the dialog did not call EndDialog even for the cancel command, since
    // ui_dialog_ended then leaves result alone. The result must be read before DestroyWindow frees
    // the window.
    INT_PTR result = IDCANCEL;
    plat::ui_dialog_ended(dialog, &result);
    DestroyWindow(dialog);
    return result;
}

}  // namespace

INT_PTR DialogBoxParamA(HINSTANCE instance, UINT templateId, HWND parent, DLGPROC proc, LPARAM param) {
    return RunModal(CreateDialogParamA(instance, templateId, parent, proc, param), templateId);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DLGTEMPLATE_ENTRY* t, HWND parent, DLGPROC proc,
                                LPARAM param) {
    return RunModal(CreateDialogIndirectParamA(instance, t, parent, proc, param), t ? t->id : 0);
}

// Only marks the dialog; the window lives on until RunModal sees the flag and destroys it, so the
// procedure that called this may go on using its controls. A dialog made with CreateDialogParamA
// stays until DestroyWindow is called.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(dialog);
    if (!w || w->className != WC_DIALOG) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->ended = true;
    w->endResult = result;
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, LPSIZE size) {
    if (!dc || !size || length < 0 || (length && !text)) return FALSE;
    // A fixed cell of 7 by 16 for each character, whatever the context or font: 5 characters
    // measure 35 by 16.
    size->cx = 7 * length;
    size->cy = 16;
    return TRUE;
}

BOOL GetSaveFileNameA(LPOPENFILENAMEA r) {
    if (!r || !r->lpstrFile || r->nMaxFile == 0) return FALSE;
    plat::SaveFileRecord record{r->hwndOwner, {}, r->lpstrDefExt ? r->lpstrDefExt : "", r->lpstrFile, r->nMaxFile,
                                r->Flags};
    // The filter is a run of zero-terminated strings closed by an empty one: "Bitmap\0*.bmp\0\0"
    // yields "Bitmap" and "*.bmp".
    for (const char* f = r->lpstrFilter; f && *f; f += std::strlen(f) + 1) record.filter.push_back(f);
    std::function<bool(const plat::SaveFileRecord&, std::string*)> hook;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        S().saveRequests.push_back(record);
        hook = S().saveHook;
    }
    std::string path;
    if (!hook || !hook(record, &path)) return FALSE;
    if (path.size() + 1 > r->nMaxFile) return FALSE;
    std::memcpy(r->lpstrFile, path.c_str(), path.size() + 1);
    // For C:\out\a.bmp the name starts at 7 and the extension at 9.
    const size_t slash = path.find_last_of('\\');
    r->nFileOffset = WORD(slash == std::string::npos ? 0 : slash + 1);
    // A dot before the file name belongs to a folder: C:\v1.2\scan has its name at 8 and its last
    // dot at 5, so the extension offset is 12, the path's length.
    const size_t dot = path.find_last_of('.');
    r->nFileExtension = WORD(dot == std::string::npos || dot < r->nFileOffset ? path.size() : dot + 1);
    return TRUE;
}

namespace plat {

void ui_set_dialog_hook(std::function<void(HWND, UINT)> hook) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().dialogHook = std::move(hook);
}

bool ui_dialog_ended(HWND dialog, INT_PTR* result) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(dialog);
    if (!w || !w->ended) return false;
    if (result) *result = w->endResult;
    return true;
}

void ui_set_save_file_hook(std::function<bool(const SaveFileRecord&, std::string*)> hook) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().saveHook = std::move(hook);
}

std::vector<SaveFileRecord> ui_save_file_requests() {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    return S().saveRequests;
}

std::vector<std::pair<std::string, LPARAM>> ui_combo_items(HWND h) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    return w ? w->comboItems : std::vector<std::pair<std::string, LPARAM>>();
}

std::vector<LONG> ui_trackbar_tics(HWND h) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    return w ? w->tics : std::vector<LONG>();
}

// Runs the timers of all threads, earliest due first, on the calling thread. Missed periods are
// made up for: with period 10, due 10 and the clock at 35 the timer fires three times and is next
// due at 40.
int ui_run_due_timers() {
    int fired = 0;
    for (;;) {
        Timer t{};
        {
            std::lock_guard<std::recursive_mutex> g(S().lock);
            const ULONGLONG now = clock_now_ms();
            auto it = std::min_element(S().timers.begin(), S().timers.end(),
                                       [](const Timer& a, const Timer& b) { return a.due < b.due; });
            if (it == S().timers.end() || it->due > now) return fired;
            // Moved on before the call and under the lock, so a procedure that sets or kills this
            // timer has the last word. The call itself uses a copy with the lock released.
            it->due += it->elapse;
            t = *it;
        }
        ++fired;
        if (t.proc)
            t.proc(t.window, WM_TIMER, t.id, DWORD(clock_now_ms()));
        else
            SendMessageA(t.window, WM_TIMER, t.id, 0);
    }
}

bool ui_next_timer_due(ULONGLONG* due, DWORD thread, HWND window) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    const Timer* first = nullptr;
    for (const auto& t : S().timers)
        if ((!thread || t.thread == thread) && (!window || t.window == window) && (!first || t.due < first->due))
            first = &t;
    if (!first) return false;
    if (due) *due = first->due;
    return true;
}

// The earliest due match wins. Missed periods are not made up for, unlike in ui_run_due_timers:
// with period 10, due 10 and the clock at 35 one message is given and the next is due at 45.
// Without remove the due time stays, so the same timer is found again.
bool ui_take_due_timer(DWORD thread, HWND window, UINT first, UINT last, bool remove, MSG* msg) {
    if (first || last)
        if (WM_TIMER < first || WM_TIMER > last) return false;
    std::lock_guard<std::recursive_mutex> g(S().lock);
    const ULONGLONG now = clock_now_ms();
    Timer* next = nullptr;
    for (auto& t : S().timers)
        if (t.thread == thread && (!window || t.window == window) && t.due <= now && (!next || t.due < next->due))
            next = &t;
    if (!next) return false;
    // Periods missed while the thread was busy give one WM_TIMER, as on the real system.
    if (remove) next->due = now + next->elapse;
    *msg = MSG{next->window, WM_TIMER, next->id, reinterpret_cast<LPARAM>(next->proc), DWORD(now), POINT{0, 0}};
    return true;
}

bool ui_timer_running(HWND h, UINT_PTR id) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    for (const auto& t : S().timers)
        if (t.window == h && t.id == id) return true;
    return false;
}

void ui_set_cursor_pos(POINT screen) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().cursor = screen;
}

void ui_set_message_box_hook(std::function<int(const MessageBoxRecord&)> hook) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().hook = std::move(hook);
}

std::vector<MessageBoxRecord> ui_message_boxes() {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    return S().boxes;
}

void ui_clear_message_boxes() {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().boxes.clear();
}

bool ui_page_info(HPROPSHEETPAGE page, PropSheetPageInfo* info) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    auto* p = reinterpret_cast<Page*>(page);
    if (!S().pages.count(p) || !info) return false;
    *info = p->info;
    return true;
}

HWND ui_create_page(HPROPSHEETPAGE page, HWND sheet) {
    PropSheetPageInfo info{};
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        auto* p = reinterpret_cast<Page*>(page);
        if (!S().pages.count(p)) return nullptr;
        // Set before the dialog is made, and kept even if that fails; from then on
        // DestroyPropertySheetPage does not call the release callback.
        p->info.created = true;
        info = p->info;
    }
    // WM_INITDIALOG gets the address of this record. It outlives the call, but the next page made
    // on the same thread overwrites it, so a procedure that needs the values later must copy them.
    static thread_local PROPSHEETPAGEA record;
    record = PROPSHEETPAGEA{sizeof(PROPSHEETPAGEA), 0, info.instance, info.templateId, info.proc, info.param,
                            info.release};
    return CreateDialogParamA(info.instance, info.templateId, sheet, info.proc, reinterpret_cast<LPARAM>(&record));
}

std::vector<SentMessage> ui_messages_sent_to(HWND h) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    return w ? w->received : std::vector<SentMessage>();
}

std::vector<ListViewItem> ui_list_items(HWND h) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    return w ? w->items : std::vector<ListViewItem>();
}

std::vector<std::pair<std::string, int>> ui_list_columns(HWND h) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    return w ? w->columns : std::vector<std::pair<std::string, int>>();
}

DWORD ui_window_thread(HWND h) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Window* w = W(h);
    return w ? w->thread : 0;
}

}  // namespace plat
