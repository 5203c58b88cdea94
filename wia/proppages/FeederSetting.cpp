/*
 * Switches duplex scanning through a WIA item's document-handling selection, and lets the user
 * choose between two power modes in a separate dialog. The duplex page is one static object that
 * needs SetRoot before its window opens; opening reads the properties into the check box, and
 * PSN_APPLY writes the choice back. Both steps ask SelectionItem which item to use. The power
 * dialog gets the Device Set page as its parameter and works on bit 0 of byte 21 in that page's
 * EEPROM image.
 */
#include "FeederSetting.h"

#include "DeviceSetPage.h"
#include "Dialogs.h"
#include "Session.h"

namespace proppages {

CCustomEx& TheFeederSetting() {
    static CCustomEx page;
    return page;
}

void CCustomEx::SetRoot(IWiaItem2* root) {
    root_ = root;
    access_.Clear();
    access_.AttachRoot(root);
}

// The child comes first, then the root if it has the property. The result may be null when there
// is no child, so callers test it.
IWiaItem2* CCustomEx::SelectionItem() {
    if (access_.Child() && access_.Holds(kDocumentHandlingSelect)) return access_.Child();
    if (root_ && access_.Holds(kDocumentHandlingSelect, root_)) return root_;
    return access_.Child();  // the reads then fail and keep their error text
}

void CCustomEx::Open(HWND page) {
    // The feeder is the child named "Feeder", else a child with the selection property;
    // without either the first child stands in.
    access_.SetFirstChild();
    access_.FindFeeder(kDocumentHandlingSelect);
    LONG capabilities = 0, select = 0;
    // Bit 0x4 is WIA's duplex flag, in the capabilities as in the selection. If the read fails the
    // box is disabled.
    const bool duplex = root_ && SUCCEEDED(access_.ReadLong(kDocumentHandlingCapabilities, &capabilities, root_)) &&
                        (capabilities & 0x4);
    EnableWindow(GetDlgItem(page, kEnableDuplex), duplex);
    IWiaItem2* item = SelectionItem();
    const bool checked = item && SUCCEEDED(access_.ReadLong(kDocumentHandlingSelect, &select, item)) && (select & 0x4);
    CheckDlgButton(page, kEnableDuplex, checked ? BST_CHECKED : BST_UNCHECKED);
}

void CCustomEx::Apply(HWND page) {
    // A disabled box means duplex is not on offer, so the selection is left alone.
    if (!IsWindowEnabled(GetDlgItem(page, kEnableDuplex))) return;
    IWiaItem2* item = SelectionItem();
    if (!item) return;
    LONG select = 0;
    // Without the current selection there is nothing to keep its other bits from.
    if (FAILED(access_.ReadLong(kDocumentHandlingSelect, &select, item))) return;
    // Duplex (0x4) and front only (0x20) exclude each other, so both are cleared before one is
    // set. With the box checked, 0x21 becomes 0x01 and then 0x05; unchecked, it ends as 0x21
    // again.
    select &= ~0x24;
    select |= IsDlgButtonChecked(page, kEnableDuplex) == BST_CHECKED ? 0x4 : 0x20;
    if (FAILED(access_.WriteLong(kDocumentHandlingSelect, select, item))) return;
    access_.WriteLong(kDocumentHandlingOption, 512, item);
}

INT_PTR CCustomEx::DialogProc(HWND h, UINT m, WPARAM, LPARAM lp) {
    CCustomEx& self = TheFeederSetting();
    switch (m) {
    case WM_INITDIALOG: self.Open(h); return TRUE;
    case WM_NOTIFY: {
        const auto* n = reinterpret_cast<const NMHDR*>(lp);
        if (n && n->code == PSN_APPLY) {
            self.Apply(h);
            // A dialog procedure's return value only says the message was handled; the sheet reads
            // the answer from DWLP_MSGRESULT.
            SetWindowLongPtrA(h, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

// --- Power-saving mode dialog --------------------------------------------------------------

namespace {

constexpr int kQuickStart = 1022;
constexpr int kLowPower = 3023;

// Sends a command only if the choice differs from the image and the scanner is free and online.
// The dialog closes with IDOK in every case, after a message if the change failed.
void PowerOk(HWND d, CDeviceSetPage* page) {
    BYTE* image = page->Image();
    const bool low = (image[21] & 0x01) != 0;
    const bool wantLow = IsDlgButtonChecked(d, kLowPower) == BST_CHECKED;
    Session& s = TheSession();
    bool online = false;
    if (TwainHoldsScanner()) {
        ShowAttention(d, 1405);
    } else if (wantLow == low) {
    } else if (!s.sti || !s.sti->GetStatus(&online) || !online) {
        ShowAttention(d, 1405);
    } else if (SetPowerMode(*s.sti, wantLow ? 7 : 6)) {
        // Changed only after the scanner accepted the mode, so the image does not claim a mode
        // that was refused. The other seven bits are kept.
        image[21] = BYTE(wantLow ? (image[21] | 0x01) : (image[21] & ~0x01));
    } else {
        ShowAttention(d, 1405);
    }
    EndDialog(d, IDOK);
}

}  // namespace

INT_PTR PowerModeProc(HWND d, UINT m, WPARAM wp, LPARAM lp) {
    auto* page = reinterpret_cast<CDeviceSetPage*>(GetWindowLongPtrA(d, GWLP_USERDATA));
    switch (m) {
    case WM_INITDIALOG:
        page = reinterpret_cast<CDeviceSetPage*>(lp);
        SetWindowLongPtrA(d, GWLP_USERDATA, lp);
        if (page) CheckRadioButton(d, kQuickStart, kLowPower, (page->Image()[21] & 0x01) ? kLowPower : kQuickStart);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK && page) PowerOk(d, page);
        if (LOWORD(wp) == IDCANCEL) EndDialog(d, IDCANCEL);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace proppages
