// The Detail dialog (model group 8) and the Offset dialog (groups 13 to 17, 19, 20): read
// start, offsets and magnifications kept in the EEPROM image, written back and committed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DeviceSetPage.h"
#include "Dialogs.h"
#include "Session.h"

namespace proppages {

// The bytes hold sign and magnitude, not two's complement. With sign 0x40 and mask 0x3F, 0x45
// gives -5; bits outside both, here 0x80, are ignored, and a sign bit with zero magnitude gives 0.
LONG DecodeSigned(BYTE b, BYTE sign, BYTE mask) {
    const LONG magnitude = b & mask;
    return (b & sign) ? -magnitude : magnitude;
}

// Limits the magnitude to the mask instead of letting it spill into the sign bit: -70 with sign
// 0x40 and mask 0x3F becomes 63 plus the sign, 0x7F, which reads back as -63. Bits outside sign
// and mask come out as zero.
BYTE EncodeSigned(LONG v, BYTE sign, BYTE mask) {
    const LONG magnitude = std::min<LONG>(v < 0 ? -v : v, mask);
    return BYTE((v < 0 ? sign : 0) | magnitude);
}

// Two signed values share a byte, the first in the low nibble and the second in the high one, each
// with three bits of magnitude under a sign bit. 0xA3 gives 3 and -2.
void DecodeNibbles(BYTE b, LONG* first, LONG* second) {
    *first = (b & 0x08) ? -LONG(b & 0x07) : LONG(b & 0x07);
    *second = (b & 0x80) ? -LONG((b >> 4) & 0x07) : LONG((b >> 4) & 0x07);
}

// Inverse of DecodeNibbles: 3 and -2 give 0xA3. Magnitudes above 7 are cut to 7, so callers check
// their narrower range beforehand.
BYTE EncodeNibbles(LONG first, LONG second) {
    const BYTE low = BYTE((first < 0 ? 0x08 : 0) | std::min<LONG>(first < 0 ? -first : first, 7));
    const BYTE high = BYTE((second < 0 ? 0x80 : 0) | (std::min<LONG>(second < 0 ? -second : second, 7) << 4));
    return BYTE(high | low);
}

namespace {

bool In(WORD g, std::initializer_list<WORD> groups) { return std::find(groups.begin(), groups.end(), g) != groups.end(); }

std::string Format(const char* format, double v) {
    char t[64];
    std::snprintf(t, sizeof t, format, v);
    return t;
}

// No device access, a failed status query and a device that reports itself offline all count as
// not online.
bool Online() {
    Session& s = TheSession();
    bool online = false;
    return s.sti && s.sti->GetStatus(&online) && online;
}

// Writes `length` image bytes from `start` with the short write text and commits them.
bool WriteAndCommit(WORD group, const BYTE* image, size_t length) {
    Session& s = TheSession();
    if (!s.sti) return false;
    std::vector<BYTE> payload(2 + length, 0);
    // The payload is a zero byte, a length byte and the image, so at most 255 image bytes can be
    // described.
    payload[1] = BYTE(length);
    std::memcpy(payload.data() + 2, image, length);
    // The commit text goes out only after the write text was accepted; a false result can
    // therefore mean that either step failed.
    return SendDiagnosticText(*s.sti, group, 2, payload) && SendDiagnosticText(*s.sti, group, 3);
}

// --- Detail dialog (group 8) ---------------------------------------------------------------

constexpr int kAdfSlider = 1063, kAdfEdit = 1064, kStartSlider = 1065, kStartLines = 1066, kFlatSlider = 1067;
constexpr int kStartMillimetres = 1069, kFlatEdit = 1070, kDarkTop = 1071, kDarkLeft = 1072, kRecommended = 3024;

// The image is a working copy of the first 96 bytes of the page's image. Edits stay in it until
// the device has accepted them.
struct Detail {
    CDeviceSetPage* page;
    BYTE image[96];
    bool flatbed;
};

// Ticks start at -tickLimit and advance by the given step: a limit of 60 with step 3 gives 41
// ticks, one of them at zero. The range travels as two 16-bit words, which the trackbar reads as
// signed.
void SetSlider(HWND d, int id, LONG low, LONG high, LONG every, LONG tickLimit) {
    SendDlgItemMessageA(d, id, TBM_SETRANGE, TRUE, MAKELPARAM(low, high));
    SendDlgItemMessageA(d, id, TBM_CLEARTICS, FALSE, 0);
    for (LONG t = -tickLimit; t <= tickLimit; t += every) SendDlgItemMessageA(d, id, TBM_SETTIC, 0, t);
}

LONG SliderPos(HWND d, int id) { return LONG(SendDlgItemMessageA(d, id, TBM_GETPOS, 0, 0)); }

// The factor 2.54 / 30 is the millimetres of one line at 300 lines per inch: 30 lines are shown as
// 2.5 mm.
void ShowReadStart(HWND d, LONG lines) {
    SetDlgItemTextA(d, kStartLines, std::to_string(lines).c_str());
    SetDlgItemTextA(d, kStartMillimetres, Format("%2.1f mm", lines * 2.54 / 30).c_str());
}

void OpenDetail(HWND d, Detail* x) {
    SetSlider(d, kAdfSlider, -63, 63, 3, 60);
    SetSlider(d, kStartSlider, -63, 63, 3, 60);
    SetSlider(d, kFlatSlider, -15, 15, 3, 12);
    for (int id : {1037, kFlatSlider, kFlatEdit, 3029, 3030, 3031, 1038, kDarkTop, kDarkLeft})
        EnableWindow(GetDlgItem(d, id), x->flatbed);
    const BYTE* b = x->image;
    // The stored unit is a tenth of a percent and the slider works in the same unit: 0x45 puts the
    // slider at -5 and shows -0.5.
    const LONG adf = DecodeSigned(b[10], 0x40, 0x3F);
    SetDlgItemTextA(d, kAdfEdit, Format("%2.1f", adf / 10.0).c_str());
    SendDlgItemMessageA(d, kAdfSlider, TBM_SETPOS, TRUE, adf);
    SetDlgItemTextA(d, kRecommended, Format("%2.1f%%", DecodeSigned(b[30], 0x40, 0x3F) / 10.0).c_str());
    // The slider shows the distance from the base value in byte 11, not the stored value. With
    // byte 3 at 0x0A (10) and byte 11 at 0x83 (-3) it stands at 13; DetailOk adds the base again
    // and gets back to 10.
    const LONG start = DecodeSigned(b[3], 0x80, 0x7F) - DecodeSigned(b[11], 0x80, 0x7F);
    SendDlgItemMessageA(d, kStartSlider, TBM_SETPOS, TRUE, start);
    ShowReadStart(d, start);
    if (x->flatbed) {
        const LONG flat = DecodeSigned(b[20], 0x40, 0x3F) - DecodeSigned(b[29], 0x40, 0x3F);
        SetDlgItemTextA(d, kFlatEdit, Format("%2.1f", flat / 10.0).c_str());
        SendDlgItemMessageA(d, kFlatSlider, TBM_SETPOS, TRUE, flat);
        CheckDlgButton(d, kDarkTop, (b[24] & 0x40) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(d, kDarkLeft, (b[24] & 0x80) ? BST_CHECKED : BST_UNCHECKED);
    }
}

// Checks that TWAIN is not holding the scanner, asks the user, then checks that the device is
// online, and only then changes the working copy. The new bytes are computed from the sliders and
// the untouched base bytes, so pressing the button again after a failed write does not add the
// offset twice.
void DetailOk(HWND d, Detail* x) {
    if (TwainHoldsScanner()) {
        ShowAttention(d, 1405);
        return;
    }
    if (ShowAttention(d, 1401, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
        EndDialog(d, IDCANCEL);
        return;
    }
    if (!Online()) {
        ShowAttention(d, 1405);
        return;
    }
    BYTE* b = x->image;
    b[10] = EncodeSigned(SliderPos(d, kAdfSlider), 0x40, 0x3F);
    b[3] = EncodeSigned(DecodeSigned(b[11], 0x80, 0x7F) + SliderPos(d, kStartSlider), 0x80, 0x7F);
    if (x->flatbed) {
        b[20] = EncodeSigned(DecodeSigned(b[29], 0x40, 0x3F) + SliderPos(d, kFlatSlider), 0x40, 0x0F);
        // Clears just the two dark-edge bits before setting them from the check boxes; the low six
        // bits of the byte keep their values.
        b[24] = BYTE(b[24] & ~0xC0);
        if (IsDlgButtonChecked(d, kDarkTop) == BST_CHECKED) b[24] |= 0x40;
        if (IsDlgButtonChecked(d, kDarkLeft) == BST_CHECKED) b[24] |= 0x80;
    }
    // The page's image is updated only when both write and commit succeeded, so it does not show
    // values the device refused.
    if (WriteAndCommit(8, b, 96))
        std::memcpy(x->page->Image(), b, 96);
    else
        ShowAttention(d, 1405);
}

// --- Offset dialog (groups 13 to 17, 19, 20) ----------------------------------------------

constexpr int kOffsetUnit = 3002, kMagnificationUnit = 3003, kMainEdit = 1030, kMainUpDown = 2003;
constexpr int kSubEdit = 1031, kSubUpDown = 1001, kThirdEdit = 1032, kThirdUpDown = 1002;
constexpr int kMagSlider = 1063, kMagEdit = 1064;

// Units: 1 flatbed, 2 ADF (front), 4 ADF back.
struct Offsets {
    CDeviceSetPage* page;
    WORD group;
    bool flatbed, simplex, thirdOffset;
    LONG main[3] = {}, sub[3] = {};  // by unit index: 0 flatbed, 1 front, 2 back
    LONG third[2] = {};              // front, back
    bool flatbedMagnification = false;
    double magnification[2] = {};  // 0 flatbed, 1 ADF, in percent
    int offsetUnit = 2, magnificationUnit = 2;
    CSpinEdit mainSpin, subSpin, thirdSpin;
};

// Anything but 1 and 4 maps to the front unit, including the 0 that SelectedData returns when
// nothing is selected.
int UnitIndex(int unit) { return unit == 1 ? 0 : unit == 4 ? 2 : 1; }

// The limits for the groups whose offsets are saved fit the three magnitude bits of a nibble.
// Group 17's wider range would not, but OffsetsOk never encodes its values.
void Range(WORD g, LONG* low, LONG* high) {
    if (g == 15) {
        *low = -2;
        *high = 3;
    } else if (g == 17) {
        *low = -127;
        *high = 127;
    } else {
        *low = -4;
        *high = 4;
    }
}

bool SmallLayout(WORD g) { return In(g, {13, 14, 16, 19, 20}); }

void LoadSpins(HWND, Offsets* x) {
    LONG low = 0, high = 0;
    Range(x->group, &low, &high);
    const int i = UnitIndex(x->offsetUnit);
    x->mainSpin.Configure(x->main[i], high, low, 1);
    x->subSpin.Configure(x->sub[i], high, low, 1);
}

// Writes to the slot named by offsetUnit, so it has to run before that field is changed.
void StoreSpins(Offsets* x) {
    const int i = UnitIndex(x->offsetUnit);
    x->main[i] = x->mainSpin.GetValue();
    x->sub[i] = x->subSpin.GetValue();
}

// In tenths of a percent, and equal to the magnitude masks 0x3F and 0x1F used for the stored
// bytes, so no slider position is cut when saved.
LONG MagnificationLimit(WORD g) { return g == 15 ? 63 : 31; }

void SetUpMagnification(HWND d, Offsets* x) {
    const LONG limit = MagnificationLimit(x->group);
    SetSlider(d, kMagSlider, -limit, limit, 3, limit - 1);
    const char* texts[3] = {"-3.1%", "3.1%", "(-3.1 -- 3.1%)"};
    const char* wide[3] = {"-6.3%", "6.3%", "(-6.3 -- 6.3%)"};
    const int labels[3] = {2522, 3026, 3027};
    for (int i = 0; i < 3; ++i) SetDlgItemTextA(d, labels[i], (x->group == 15 ? wide : texts)[i]);
    const double v = x->magnification[x->magnificationUnit == 1 ? 0 : 1];
    // Tenths are not exact in binary, so the product is rounded; plain truncation could land one
    // step too low.
    SendDlgItemMessageA(d, kMagSlider, TBM_SETPOS, TRUE, LPARAM(std::lround(v * 10)));
    SetDlgItemTextA(d, kMagEdit, Format("%2.1f", v).c_str());
}

int SelectedData(HWND d, int id) {
    const LRESULT i = SendDlgItemMessageA(d, id, CB_GETCURSEL, 0, 0);
    return i == CB_ERR ? 0 : int(SendDlgItemMessageA(d, id, CB_GETITEMDATA, WPARAM(i), 0));
}

// The unit code is kept as item data because an entry's position differs between models: the
// flatbed entry is missing on some.
void AddUnit(HWND d, int id, UINT text, int data) {
    const LRESULT i = SendDlgItemMessageA(d, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(text).c_str()));
    SendDlgItemMessageA(d, id, CB_SETITEMDATA, WPARAM(i), data);
}

void OpenOffsets(HWND d, Offsets* x) {
    const BYTE* b = x->page->Image();
    const WORD g = x->group;
    if (SmallLayout(g) || g == 15) {
        // Three consecutive bytes hold the offsets: front, back, then flatbed, at 53 to 55 in the
        // small layout and 220 to 222 for group 15.
        const int at = g == 15 ? 220 : 53;
        DecodeNibbles(b[at], &x->main[1], &x->sub[1]);
        DecodeNibbles(b[at + 1], &x->main[2], &x->sub[2]);
        // Byte 55 has two meanings. On models with a third offset and no flatbed it carries the
        // front and back third offsets, otherwise the flatbed pair; OffsetsOk must make the same
        // choice when it writes.
        if (SmallLayout(g) && x->thirdOffset && !x->flatbed)
            DecodeNibbles(b[55], &x->third[0], &x->third[1]);
        else
            DecodeNibbles(b[at + 2], &x->main[0], &x->sub[0]);
        // Five magnitude bits in the small layout, six for group 15. With mask 0x1F, 0x8F reads as
        // -15, that is -1.5 percent.
        const BYTE mask = g == 15 ? 0x3F : 0x1F;
        const int mag = g == 15 ? 218 : 56;
        x->magnification[1] = DecodeSigned(b[mag], 0x80, mask) / 10.0;
        x->flatbedMagnification = x->flatbed;
        if (x->flatbed) x->magnification[0] = DecodeSigned(b[mag + 1], 0x80, mask) / 10.0;
    }
    if (x->flatbed && !(x->thirdOffset && !x->flatbed)) AddUnit(d, kOffsetUnit, 1503, 1);
    if (x->simplex) {
        AddUnit(d, kOffsetUnit, 1500, 2);
    } else {
        AddUnit(d, kOffsetUnit, 1501, 2);
        AddUnit(d, kOffsetUnit, 1502, 4);
    }
    SendDlgItemMessageA(d, kOffsetUnit, CB_SETCURSEL, 0, 0);
    // Read back from the list instead of assumed, since the units offered depend on the model.
    // LoadSpins needs it to pick the right slot.
    x->offsetUnit = SelectedData(d, kOffsetUnit);
    LONG low = 0, high = 0;
    Range(g, &low, &high);
    x->mainSpin.Attach(d, kMainEdit, 0, high, low, 1, kMainUpDown);
    x->subSpin.Attach(d, kSubEdit, 0, high, low, 1, kSubUpDown);
    x->thirdSpin.Attach(d, kThirdEdit, 0, high, low, 1, kThirdUpDown);
    LoadSpins(d, x);

    // Group 17 has no magnification to edit: its controls are disabled and the set-up below is
    // skipped.
    if (g == 17) {
        for (int id : {1051, kMagnificationUnit, 2522, 3026, 3027, kMagSlider, kMagEdit, 1048})
            EnableWindow(GetDlgItem(d, id), FALSE);
        return;
    }
    if (x->flatbedMagnification) AddUnit(d, kMagnificationUnit, 1503, 1);
    AddUnit(d, kMagnificationUnit, 1500, 2);
    SendDlgItemMessageA(d, kMagnificationUnit, CB_SETCURSEL, 0, 0);
    x->magnificationUnit = SelectedData(d, kMagnificationUnit);
    SetUpMagnification(d, x);
}

// Stores the visible unit, validates, passes the same three checks as the Detail dialog and then
// writes. The dialog closes after success or when the user declines the confirmation; otherwise it
// stays open.
void OffsetsOk(HWND d, Offsets* x) {
    StoreSpins(x);
    LONG low = 0, high = 0;
    Range(x->group, &low, &high);
    // Covers all three units, also ones the list does not offer. A nibble can hold up to 7, so a
    // stored 5 in a group limited to 4 fails here; then the main and sub offsets of every unit go
    // to zero, the spins are refreshed and nothing is written.
    bool inRange = true;
    for (int i = 0; i < 3; ++i)
        for (LONG v : {x->main[i], x->sub[i]}) inRange = inRange && v >= low && v <= high;
    if (!inRange) {
        std::fill(std::begin(x->main), std::end(x->main), 0);
        std::fill(std::begin(x->sub), std::end(x->sub), 0);
        LoadSpins(d, x);
        return;
    }
    if (TwainHoldsScanner()) {
        ShowAttention(d, 1405);
        return;
    }
    if (ShowAttention(d, 1401, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
        EndDialog(d, IDCANCEL);
        return;
    }
    if (!Online()) {
        ShowAttention(d, 1405);
        return;
    }
    const WORD g = x->group;
    // Group 17 keeps no offsets in its image: nothing to write.
    if (g == 17) {
        EndDialog(d, IDOK);
        return;
    }
    // Edits go into a copy, so a failed write leaves the page's image as it was.
    BYTE image[kEepromImageSize];
    std::memcpy(image, x->page->Image(), sizeof image);
    size_t length = 0;
    if (SmallLayout(g)) {
        image[53] = EncodeNibbles(x->main[1], x->sub[1]);
        image[54] = EncodeNibbles(x->main[2], x->sub[2]);
        image[55] = x->thirdOffset && !x->flatbed ? EncodeNibbles(x->third[0], x->third[1])
                                                  : EncodeNibbles(x->main[0], x->sub[0]);
        // Back to tenths before encoding: -1.5 percent becomes -15 and is stored as 0x8F.
        image[56] = EncodeSigned(std::lround(x->magnification[1] * 10), 0x80, 0x1F);
        if (x->flatbed) image[57] = EncodeSigned(std::lround(x->magnification[0] * 10), 0x80, 0x1F);
        length = 64;
    } else {
        image[220] = EncodeNibbles(x->main[1], x->sub[1]);
        image[221] = EncodeNibbles(x->main[2], x->sub[2]);
        image[222] = EncodeNibbles(x->main[0], x->sub[0]);
        image[218] = EncodeSigned(std::lround(x->magnification[1] * 10), 0x80, 0x3F);
        if (x->flatbed) image[219] = EncodeSigned(std::lround(x->magnification[0] * 10), 0x80, 0x3F);
        // The largest length the payload's single length byte can express; it still covers bytes
        // 218 to 222.
        length = 255;
    }
    if (!WriteAndCommit(g, image, length)) {
        ShowAttention(d, 1405);
        return;
    }
    // Copies only the bytes that were sent; the rest of the page's image stays as it is.
    std::memcpy(x->page->Image(), image, length);
    EndDialog(d, IDOK);
}

// The slider position is the source of the value, which goes to the unit currently selected.
void MagnificationMoved(HWND d, Offsets* x) {
    const double v = SliderPos(d, kMagSlider) / 10.0;
    x->magnification[x->magnificationUnit == 1 ? 0 : 1] = v;
    SetDlgItemTextA(d, kMagEdit, Format("%2.1f", v).c_str());
}

}  // namespace

// The page arrives as the parameter of WM_INITDIALOG and the dialog state then lives in
// GWLP_USERDATA. Messages that come before that find a null pointer, hence the checks on x.
INT_PTR DetailDialogProc(HWND d, UINT m, WPARAM wp, LPARAM lp) {
    auto* x = reinterpret_cast<Detail*>(GetWindowLongPtrA(d, GWLP_USERDATA));
    switch (m) {
    case WM_INITDIALOG: {
        auto* page = reinterpret_cast<CDeviceSetPage*>(lp);
        if (!page) return TRUE;
        x = new Detail{page, {}, (page->Flags() & kFlatbed) != 0};
        std::memcpy(x->image, page->Image(), sizeof x->image);
        SetWindowLongPtrA(d, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(x));
        OpenDetail(d, x);
        return TRUE;
    }
    case WM_HSCROLL: {
        if (!x) return FALSE;
        // The message names the trackbar by window handle, so the control id is looked up to tell
        // the three sliders apart.
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lp));
        const LONG pos = SliderPos(d, id);
        if (id == kAdfSlider) SetDlgItemTextA(d, kAdfEdit, Format("%2.1f", pos / 10.0).c_str());
        if (id == kFlatSlider) SetDlgItemTextA(d, kFlatEdit, Format("%2.1f", pos / 10.0).c_str());
        if (id == kStartSlider) ShowReadStart(d, pos);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == 3 && x) DetailOk(d, x);
        if (LOWORD(wp) == IDCANCEL) EndDialog(d, IDCANCEL);
        return TRUE;
    case WM_DESTROY:
        delete x;
        // Cleared so that messages arriving after WM_DESTROY do not reach the deleted state.
        SetWindowLongPtrA(d, GWLP_USERDATA, 0);
        return FALSE;
    default: return FALSE;
    }
}

INT_PTR OffsetDialogProc(HWND d, UINT m, WPARAM wp, LPARAM lp) {
    auto* x = reinterpret_cast<Offsets*>(GetWindowLongPtrA(d, GWLP_USERDATA));
    switch (m) {
    case WM_INITDIALOG: {
        auto* page = reinterpret_cast<CDeviceSetPage*>(lp);
        if (!page) return TRUE;
        x = new Offsets;
        x->page = page;
        x->group = page->Group();
        x->flatbed = (page->Flags() & kFlatbed) != 0;
        x->simplex = (page->Flags() & kSimplex) != 0;
        x->thirdOffset = (page->Flags() & kThirdOffset) != 0;
        SetWindowLongPtrA(d, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(x));
        OpenOffsets(d, x);
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* n = reinterpret_cast<const NMHDR*>(lp);
        // A notification from any of the spin controls or their edit fields copies the shown
        // offsets to the current unit at once.
        if (x && n && In(WORD(n->idFrom), {1001, 1030, 1031, 1032, 2003})) StoreSpins(x);
        return TRUE;
    }
    case WM_HSCROLL:
        if (x && GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == kMagSlider) MagnificationMoved(d, x);
        return TRUE;
    case WM_COMMAND:
        if (!x) {
            if (LOWORD(wp) == IDCANCEL) EndDialog(d, IDCANCEL);
            return TRUE;
        }
        if (LOWORD(wp) == kOffsetUnit && HIWORD(wp) == CBN_SELCHANGE) {
            // The order matters: store under the old unit, switch, then load the new unit's
            // values. Switching first would put the old unit's offsets into the new unit's slot.
            StoreSpins(x);
            x->offsetUnit = SelectedData(d, kOffsetUnit);
            LoadSpins(d, x);
        } else if (LOWORD(wp) == kMagnificationUnit && HIWORD(wp) == CBN_SELCHANGE) {
            // Saves the slider under the old unit before the switch, for the same reason as with
            // the offsets.
            MagnificationMoved(d, x);
            x->magnificationUnit = SelectedData(d, kMagnificationUnit);
            SetUpMagnification(d, x);
        } else if (LOWORD(wp) == IDOK) {
            OffsetsOk(d, x);
        } else if (LOWORD(wp) == IDCANCEL) {
            EndDialog(d, IDCANCEL);
        }
        return TRUE;
    case WM_DESTROY:
        delete x;
        SetWindowLongPtrA(d, GWLP_USERDATA, 0);
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace proppages
