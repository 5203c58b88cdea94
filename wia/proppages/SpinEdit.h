// A bounded numeric field: an edit control and an up-down control, subclassed, with
// keyboard and mouse auto-repeat that speeds up while held.
#pragma once

#include "ui/ui.h"

namespace proppages {

constexpr UINT_PTR kKeyboardRepeatTimer = 4096;
constexpr UINT_PTR kMouseRepeatTimer = 256;

class CSpinEdit {
public:
    CSpinEdit() = default;
    virtual ~CSpinEdit();

    bool Attach(HWND dialog, int editId, LONG value, LONG maximum, LONG minimum, LONG step, int upDownId);
    void Configure(LONG value, LONG maximum, LONG minimum, LONG step);
    // True when n differs from the value before.
    bool SetValue(LONG n);
    LONG GetValue() const { return value_; }
    // Reads the edit's text as a number and sets it; true when the value changed.
    bool Refresh();

private:
    static LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT UpDownProc(HWND, UINT, WPARAM, LPARAM);
    void Notify();
    void Tick();

    HWND dialog_ = nullptr;
    HWND edit_ = nullptr;
    WNDPROC editProc_ = nullptr;
    HWND upDown_ = nullptr;
    WNDPROC upDownProc_ = nullptr;
    LONG value_ = 0, maximum_ = 0, minimum_ = 0, step_ = 1;
    int direction_ = 0;
};

}  // namespace proppages
