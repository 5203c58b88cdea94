/*
 * Turns an edit control and an optional up-down control into one bounded number field by replacing
 * their window procedures. Attach stores the object in each window's user data, where both
 * procedures look it up, and the destructor puts the windows back. Arrow keys are sent on as
 * button presses to the up-down control, so keys and mouse share one path: a first step at once,
 * then timer ticks that grow. New values pass through SetValue, which bounds them and writes the
 * text, and Notify reports the user's changes to the dialog.
 */
#include "SpinEdit.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>

namespace proppages {
namespace {

// Shared by every spin edit of the process, as only one control repeats at a time.
bool g_keyHeld = false;
int g_repeat = 0;
LONG g_multiplier = 1;

int Digits(LONG v) {
    long long a = v < 0 ? -static_cast<long long>(v) : v;
    int n = 1;
    while (a >= 10) {
        a /= 10;
        ++n;
    }
    return n;
}

CSpinEdit* Of(HWND h) { return reinterpret_cast<CSpinEdit*>(GetWindowLongPtrA(h, GWLP_USERDATA)); }

}  // namespace

CSpinEdit::~CSpinEdit() {
    // The window may be gone or belong to another object by now, so it is restored only while its
    // user data still points here.
    if (edit_ && IsWindow(edit_) && Of(edit_) == this) {
        SetWindowLongPtrA(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc_));
        SetWindowLongPtrA(edit_, GWLP_USERDATA, 0);
    }
    if (upDown_ && IsWindow(upDown_) && Of(upDown_) == this) {
        KillTimer(upDown_, kKeyboardRepeatTimer);
        KillTimer(upDown_, kMouseRepeatTimer);
        SetWindowLongPtrA(upDown_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(upDownProc_));
        SetWindowLongPtrA(upDown_, GWLP_USERDATA, 0);
    }
}

bool CSpinEdit::Attach(HWND dialog, int editId, LONG value, LONG maximum, LONG minimum, LONG step, int upDownId) {
    dialog_ = dialog;
    edit_ = GetDlgItem(dialog, editId);
    if (!edit_) return false;
    // The user data goes in before the procedure, because EditProc hands messages to the default
    // procedure while it finds no object.
    SetWindowLongPtrA(edit_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    editProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditProc)));
    if (upDownId) {
        upDown_ = GetDlgItem(dialog, upDownId);
        if (upDown_) {
            SetWindowLongPtrA(upDown_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            upDownProc_ = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(upDown_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(UpDownProc)));
        }
    }
    Configure(value, maximum, minimum, step);
    return true;
}

void CSpinEdit::Configure(LONG value, LONG maximum, LONG minimum, LONG step) {
    maximum_ = maximum;
    minimum_ = minimum;
    step_ = step > 0 ? step : 1;
    value_ = value;
    SetValue(value);
    // The limit leaves room for the longer bound with its minus sign: bounds of -500 and 100 need
    // 4 characters.
    const int width = std::max(Digits(maximum), Digits(minimum) + (minimum < 0 ? 1 : 0));
    SendMessageA(edit_, EM_LIMITTEXT, WPARAM(width), 0);
}

bool CSpinEdit::SetValue(LONG n) {
    const LONG old = value_;
    LONG v = n;
    // With a step above 1 the value moves from the old one in whole steps, and a request that is
    // no multiple of the step goes one step further in its direction. At step 5 and value 10,
    // asking for 11 gives 15 and asking for 9 gives 5.
    if (step_ > 1) {
        const long long diff = static_cast<long long>(n) - old;
        long long moved = old + (diff / step_) * step_;
        if (n % step_ != 0) moved += diff < 0 ? -step_ : step_;
        v = LONG(std::max<long long>(LONG(0x80000000), std::min<long long>(0x7FFFFFFF, moved)));
    }
    if (v > maximum_) v = maximum_;
    if (v < minimum_) v = minimum_;
    value_ = v;
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(v));
    if (edit_) CallWindowProcA(editProc_, edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    return n != old;
}

bool CSpinEdit::Refresh() {
    char text[32] = {};
    if (edit_) CallWindowProcA(editProc_, edit_, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    const LONG old = value_;
    SetValue(LONG(std::strtol(text, nullptr, 10)));
    // Compares the stored values, as SetValue's own answer is about the request: with a maximum of
    // 100, typing 150 over 100 changes nothing.
    return value_ != old;
}

void CSpinEdit::Notify() {
    NMHDR header{edit_, UINT_PTR(GetDlgCtrlID(edit_)), 0};
    SendMessageA(dialog_, WM_NOTIFY, WPARAM(header.idFrom), reinterpret_cast<LPARAM>(&header));
}

void CSpinEdit::Tick() {
    // From a multiplier of 1 at the press, tick 10 raises it to 5, tick 20 to 10, tick 29 to 50
    // and tick 39 to 100, about four seconds in at 100 ms a tick.
    if (++g_repeat == 20) {
        g_repeat = 1;
        g_multiplier *= 2;
    } else if (g_repeat == 10) {
        g_multiplier *= 5;
    }
    const LONG old = value_;
    SetValue(value_ + g_multiplier * direction_);
    if (value_ != old) Notify();
}

LRESULT CSpinEdit::EditProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    CSpinEdit* self = Of(h);
    if (!self) return DefWindowProcA(h, m, wp, lp);
    switch (m) {
    case WM_KILLFOCUS:
        if (self->Refresh()) self->Notify();
        break;
    case WM_KEYDOWN:
        if (wp == VK_UP || wp == VK_DOWN) {
            // WM_KEYDOWN repeats while a key is down; only the first one starts the timer, and the
            // rest are swallowed.
            if (!g_keyHeld && self->upDown_) {
                g_keyHeld = true;
                self->direction_ = wp == VK_UP ? 1 : -1;
                RECT r{};
                GetClientRect(self->upDown_, &r);
                const int y = wp == VK_UP ? 0 : r.bottom - 1;
                // The timer id in wParam marks the press as the keyboard's, and y picks the half:
                // 0 is up, the last pixel row is down.
                SendMessageA(self->upDown_, WM_LBUTTONDOWN, kKeyboardRepeatTimer, MAKELPARAM(0, y));
            }
            return 0;
        }
        break;
    case WM_KEYUP:
        if (wp == VK_UP || wp == VK_DOWN) {
            g_keyHeld = false;
            self->direction_ = 0;
            if (self->upDown_) SendMessageA(self->upDown_, WM_LBUTTONUP, kKeyboardRepeatTimer, 0);
            return 0;
        }
        break;
    case WM_CHAR:
        if (wp == '-' || (wp >= '0' && wp <= '9')) self->Notify();
        break;
    default: break;
    }
    return CallWindowProcA(self->editProc_, h, m, wp, lp);
}

LRESULT CSpinEdit::UpDownProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    CSpinEdit* self = Of(h);
    if (!self) return DefWindowProcA(h, m, wp, lp);
    RECT r{};
    GetClientRect(h, &r);
    const int half = (r.bottom - r.top) / 2;
    switch (m) {
    case WM_LBUTTONDOWN: {
        if (self->Refresh()) self->Notify();
        self->direction_ = GET_Y_LPARAM(lp) < half ? 1 : -1;
        const LONG old = self->value_;
        self->SetValue(self->value_ + self->direction_);
        g_multiplier = 1;
        g_repeat = 0;
        SetTimer(h, wp == kKeyboardRepeatTimer ? kKeyboardRepeatTimer : kMouseRepeatTimer, 100, nullptr);
        if (self->value_ != old) self->Notify();
        break;
    }
    case WM_LBUTTONUP:
        KillTimer(h, wp == kKeyboardRepeatTimer ? kKeyboardRepeatTimer : kMouseRepeatTimer);
        if (wp != kKeyboardRepeatTimer) self->direction_ = 0;
        break;
    case WM_TIMER:
        // The mouse timer keeps running when the cursor leaves the pressed half, so stepping
        // pauses there and resumes when it comes back.
        if (wp == kMouseRepeatTimer) {
            POINT p{};
            GetCursorPos(&p);
            ScreenToClient(h, &p);
            const bool inside = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
            const int under = p.y < half ? 1 : -1;
            if (inside && under == self->direction_) self->Tick();
        } else if (wp == kKeyboardRepeatTimer && self->direction_ != 0) {
            self->Tick();
        }
        break;
    default: break;
    }
    return CallWindowProcA(self->upDownProc_, h, m, wp, lp);
}

}  // namespace proppages
