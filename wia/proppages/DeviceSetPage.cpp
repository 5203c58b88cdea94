/*
 * Shows a scanner's wear counters and its lamp or power-saving time, and writes changes back. Open
 * lays out the controls for the group, reads the EEPROM image and decodes it into counters_; after
 * that, the clear buttons and the slider alter just the fields and members and mark the page
 * changed. Apply checks the input, asks the user, sends the time to the scanner, updates the
 * registry and lets WriteImage send the altered bytes. image_ holds the bytes last read and is
 * what WriteImage compares against, so a successful write is followed by a new read. Group and
 * model flags pick the byte layout, and reading and writing must agree on it.
 */
#include "DeviceSetPage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Dialogs.h"
#include "Session.h"
#include "shell/shell.h"

namespace proppages {
namespace {

bool In(WORD g, std::initializer_list<WORD> groups) { return std::find(groups.begin(), groups.end(), g) != groups.end(); }

DWORD Le16(const BYTE* p) { return DWORD(p[0]) | (DWORD(p[1]) << 8); }

// Keeps the low 16 bits; anything above is dropped.
void PutLe16(BYTE* p, DWORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

// Groups whose counters hold pad and pick, with the imprinter and the power-saving time.
bool NewLayout(WORD g) { return In(g, {13, 14, 16, 19, 20}); }
// The long family without group 13, which has a lamp time instead.
bool PowerSaving(WORD g) { return In(g, {14, 15, 16, 19, 20}); }
// The new layout plus group 15, which keeps a brake counter where the others keep a pad counter.
bool LongFamily(WORD g) { return In(g, {13, 14, 15, 16, 19, 20}); }

constexpr UINT kLampTimerKey = 2090;
// Each life value is kept under two registry keys, and both are written together.
constexpr UINT kPickKeys[2] = {2517, 2519};
constexpr UINT kPadKeys[2] = {2518, 2520};
constexpr UINT kBrakeKeys[2] = {4003, 4004};

void SetText(HWND page, int id, const std::string& text) { SetDlgItemTextA(page, id, text.c_str()); }
void SetNumber(HWND page, int id, DWORD v) { SetText(page, id, std::to_string(v)); }
void Show(HWND page, int id, bool show) { ShowWindow(GetDlgItem(page, id), show ? SW_SHOW : SW_HIDE); }
void Enable(HWND page, int id, bool enable) { EnableWindow(GetDlgItem(page, id), enable); }

}  // namespace

// Tells whether the scanner counts pad wear. ShowCounters, Command and WriteRegistry rely on it to
// choose the counter behind the kAblationCounter field, so a new group with a pad counter has to
// be added here too.
bool ShowsPadCounter(WORD group, DWORD flags) {
    return group == 8 || (flags & kPadCounter) || In(group, {13, 14, 16, 19, 20});
}

// Decodes the raw EEPROM bytes by group. Counters a group doesn't have, and groups not listed,
// keep the struct's initial values. WriteImage is the inverse for the counters that can be
// changed.
DeviceCounters CountersFromImage(WORD g, DWORD flags, const BYTE* b) {
    DeviceCounters c;
    const bool pad = (flags & kPadCounter) != 0;
    switch (g) {
    case 1:
    case 2:
    case 6:
    case 9:
        // The word counts units of 500 and the byte adds tens: word 3 and byte 7 give 3 * 500 + 70
        // = 1570.
        c.adfTotal = Le16(b + 46) * 500 + b[38] * 10u;
        if (g == 6 || g == 9) c.flatbedTotal = Le16(b + 44) * 500 + b[39] * 10u;
        if (pad) {
            c.pick = Le16(b + 60) * 500 + b[38] * 10u;
            c.pad = Le16(b + 124) * 500 + b[38] * 10u;
        } else {
            c.ablation = Le16(b + 60) * 500 + b[38] * 10u;
        }
        break;
    case 3:
        // Each 16-bit word is stored low byte first, but the high word comes first, hence the
        // order 104, 103, 106, 105.
        c.adfTotal = (DWORD(b[104]) << 24) | (DWORD(b[103]) << 16) | (DWORD(b[106]) << 8) | b[105];
        c.ablation = (DWORD(b[109]) << 16) | (DWORD(b[111]) << 8) | b[110];
        break;
    case 7:
    case 12:
        // The same positions as group 3, but plainly high byte first.
        c.adfTotal = (DWORD(b[103]) << 24) | (DWORD(b[104]) << 16) | (DWORD(b[105]) << 8) | b[106];
        c.ablation = (DWORD(b[109]) << 16) | (DWORD(b[110]) << 8) | b[111];
        break;
    case 8:
        // The low two bytes sit side by side while the highest byte of each counter is kept apart,
        // further up in the image.
        c.adfTotal = (DWORD(b[68]) << 16) | (DWORD(b[33]) << 8) | b[32];
        c.pick = (DWORD(b[87]) << 16) | (DWORD(b[63]) << 8) | b[62];
        c.pad = (DWORD(b[86]) << 16) | (DWORD(b[57]) << 8) | b[56];
        break;
    case 10:
        // An 18-bit value: the low two bits of the second word become bits 16 and 17. Words 1 and
        // 1 give 65537.
        c.adfTotal = Le16(b + 2) | ((Le16(b + 4) & 0x3) << 16);
        c.ablation = Le16(b + 0);
        break;
    case 13:
    case 14:
    case 16:
    case 19:
    case 20:
        // As in the older layout, with one more byte for the single units: word 3, byte 7 and byte
        // 294 of 4 give (150 + 7) * 10 + 4 = 1574. Pick and pad have no such remainder and move in
        // steps of 500.
        c.adfTotal = (Le16(b + 46) * 50 + b[38]) * 10 + b[294];
        c.flatbedTotal = (Le16(b + 44) * 50 + b[39]) * 10 + b[295];
        c.pick = Le16(b + 60) * 500;
        c.pad = Le16(b + 124) * 500;
        break;
    case 15:
        c.adfTotal = Le16(b + 46) * 500 + b[38] * 10u;
        c.flatbedTotal = Le16(b + 44) * 500 + b[39] * 10u;
        c.pick = Le16(b + 60) * 500;
        c.brake = Le16(b + 62) * 500;
        break;
    case 17:
        // Here the word is high byte first, unlike the other groups that use byte 46.
        c.flatbedTotal = (DWORD(b[46]) * 256 + b[47]) * 500 + b[39] * 10u;
        break;
    default: break;
    }
    return c;
}

// The order of the tests matters: group 8 comes before the flag, and the flag before the group
// lists, so group 13 with kPadCounter gets 100000 and not 45000. Zero means that the group has no
// pad life, and WriteRegistry then writes none.
DWORD PadLife(WORD g, DWORD flags) {
    if (g == 8) return 12000;
    if (flags & kPadCounter) return 100000;
    if (In(g, {13, 16, 20})) return 45000;
    if (In(g, {14, 19})) return 100000;
    return 0;
}

// Tested in the same order as PadLife, with group 15 added because it has a pick counter but no
// pad life by group.
DWORD PickLife(WORD g, DWORD flags) {
    if (g == 8) return 50000;
    if (flags & kPadCounter) return 200000;
    if (In(g, {13, 16, 20})) return 95000;
    if (In(g, {14, 19})) return 200000;
    if (g == 15) return 250000;
    return 0;
}

// False without a device object, when the status call fails, or when the device answers that it is
// offline.
bool CDeviceSetPage::Online() {
    Session& s = TheSession();
    bool online = false;
    return s.sti && s.sti->GetStatus(&online) && online;
}

// Keeps three things in step: the flag Apply tests first, the sheet's Apply button and the page's
// own reset button.
void CDeviceSetPage::MarkChanged(bool changed) {
    changed_ = changed;
    SendMessageA(GetParent(page_), changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(page_), 0);
    Enable(page_, kResetButton, changed);
}

void CDeviceSetPage::Open() {
    Session& s = TheSession();
    if (PageStartUp(page_, kDeviceSetPage) != kUsable) return;
    group_ = s.group;
    row_ = s.row;
    const PROPPAGE_MODEL* model = ModelRow(row_);
    // Without a model row no flag is set, and the group alone decides.
    flags_ = model ? model->flags : 0;
    const bool online = Online();
    if (online) {
        BYTE inquiry[kInquirySize] = {}, vpd[kVitalProductSize] = {};
        Inquiry(*s.sti, inquiry);
        InquiryVitalProduct(*s.sti, vpd);
        // Any of the top three bits of vital-product byte 92 means an imprinter. It must be known
        // before Arrange, which blanks the ink label without one.
        imprinter_ = (vpd[92] & 0xE0) != 0;
    } else {
        ShowAttention(page_, 1405);
        s.state = kDeviceUnusable;
    }
    // Runs for an offline scanner too, so that the page has the right controls; the return below
    // then keeps the rest from using a device that isn't there.
    Arrange();
    if (!online) return;

    ReadImage();
    ShowCounters();
    SetUpTimers();
    // Follows the filling of the fields, so that the page opens with nothing to apply.
    MarkChanged(false);
    inkClear_ = false;
    const WORD g = group_;
    Enable(page_, kAdfTotal, true);
    Enable(page_, kAblationCounter, true);
    // Groups 6 and 9 can clear their counters just when the model has the pad counter; group 8 and
    // the long family can regardless of the flag.
    const bool clear = g == 8 || (In(g, {6, 9}) && (flags_ & kPadCounter)) || LongFamily(g);
    Enable(page_, kClearAblation, clear);
    Enable(page_, kClearPick, clear);
    Enable(page_, kFourthCounter, false);
    Enable(page_, 3014, false);
    if (LongFamily(g)) {
        Enable(page_, kLampEdit, false);
        Enable(page_, kLampUpDown, false);
        // The slider counts steps of five minutes: 3 to 11 stands for 15 to 55 minutes.
        SendDlgItemMessageA(page_, kPowerSlider, TBM_SETRANGE, TRUE, MAKELPARAM(3, 11));
        if (imprinter_)
            for (int id : {kInkLabel, kInkValue, kInkUnit, kClearInk}) Enable(page_, id, true);
    } else if (g == 17) {
        Enable(page_, kLampEdit, false);
        Enable(page_, kLampUpDown, false);
        Enable(page_, kClearAblation, false);
    } else {
        // Changing the lamp time takes an administrator; groups 8 and 10 don't offer it at all.
        const bool lamp = s.administrator && g != 8 && g != 10;
        Enable(page_, kLampEdit, lamp);
        Enable(page_, kLampUpDown, lamp);
    }
    Enable(page_, kFlatbedTotal, In(g, {6, 9, 17}) || (LongFamily(g) && (flags_ & kFlatbed)));
}

// Sets visibility, enabling and labels from group_, flags_ and imprinter_, so Open must fill those
// first. The ink controls are turned off here, and Open turns them on again once it has found an
// imprinter on a long-family scanner.
void CDeviceSetPage::Arrange() {
    const WORD g = group_;
    // The lamp controls and the power-saving controls exclude each other: showing one set hides
    // the other.
    const auto lamp = [&](bool show) {
        for (int id : {kLampLabel, kLampEdit, kLampUpDown, kLampUnit}) Show(page_, id, show);
        for (int id : {kPowerSlider, kPowerValue, kPowerUnit}) Show(page_, id, !show);
    };
    if (g == 13) {
        lamp(true);
    } else if (In(g, {14, 15, 16, 19, 20})) {
        lamp(false);
        SetText(page_, kLampGroup, LoadText(2526));
        const bool more = g == 19 || g == 20;
        Show(page_, kPowerButton, more);
        if (more) Show(page_, kLogButton, true);
    } else {
        lamp(true);
        SetText(page_, kInkLabel, "");
    }
    if (LongFamily(g) && !imprinter_) SetText(page_, kInkLabel, "");
    for (int id : {kInkLabel, kInkValue, kClearInk}) Enable(page_, id, false);

    // Buttons.
    if (g == 8) {
        Enable(page_, kOffsetButton, true);
        Enable(page_, kPowerButton, true);
    } else if (In(g, {13, 14, 15, 16})) {
        Enable(page_, kOffsetButton, true);
        Enable(page_, kPowerButton, false);
    } else if (g == 17) {
        for (int id : {kAdfTotal, kPowerButton, kAblationCounter, kPickCounter, kInkValue, kFourthCounter})
            Enable(page_, id, false);
        Enable(page_, kFlatbedTotal, true);
        Enable(page_, kOffsetButton, true);
    } else if (g == 19 || g == 20) {
        for (int id : {kOffsetButton, kPowerButton, kLogButton}) Enable(page_, id, true);
        SetText(page_, kPowerButton, LoadText(2527));
        SetText(page_, kLogButton, LoadText(2528));
    } else {
        Enable(page_, kOffsetButton, false);
        Enable(page_, kPowerButton, false);
    }

    // Labels.
    const bool flatbed = (flags_ & kFlatbed) != 0;
    if (g == 8) {
        SetText(page_, kFlatbedLabel, "");
        SetText(page_, kAblationLabel, LoadText(2511));
        SetText(page_, kPickLabel, LoadText(2510));
        SetText(page_, kFourthLabel, "");
    } else if ((flags_ & kPadCounter) || NewLayout(g)) {
        SetText(page_, kAblationLabel, LoadText(2511));
        SetText(page_, kPickLabel, LoadText(2510));
        SetText(page_, kFourthLabel, "");
        if (!flatbed) SetText(page_, kFlatbedLabel, "");
    } else if (g == 6 || g == 9) {
        SetText(page_, kPickLabel, "");
    } else if (g == 15) {
        SetText(page_, kAblationLabel, LoadText(4005));
        SetText(page_, kPickLabel, LoadText(2510));
        if (!flatbed) SetText(page_, kFlatbedLabel, "");
    } else if (g == 17) {
        for (int id : {1041, kAblationLabel, kPickLabel, kFourthLabel}) SetText(page_, id, "");
    } else {
        SetText(page_, kPickLabel, "");
        SetText(page_, kFlatbedLabel, "");
    }
}

// Needs an open device, so callers check Online first. It replaces image_ and counters_ together,
// which drops changes not yet written.
void CDeviceSetPage::ReadImage() {
    Session& s = TheSession();
    ReadEepromImage(*s.sti, group_, image_, &imageLength_);
    counters_ = CountersFromImage(group_, flags_, image_);
    if (LongFamily(group_) && imprinter_) {
        std::memset(hardwareStatus_, 0, sizeof hardwareStatus_);
        // The ink level is byte 10 of the hardware status and not part of the EEPROM image; a
        // failed status call shows 0.
        ink_ = GetHardwareStatus(*s.sti, hardwareStatus_, sizeof hardwareStatus_) ? hardwareStatus_[10] : 0;
    }
}

// One field, kAblationCounter, serves three counters: brake for group 15, pad where the scanner
// has one, ablation otherwise.
void CDeviceSetPage::ShowCounters() {
    const WORD g = group_;
    SetNumber(page_, kAdfTotal, counters_.adfTotal);
    if (flags_ & kFlatbed) SetNumber(page_, kFlatbedTotal, counters_.flatbedTotal);
    if (ShowsPadCounter(g, flags_) || g == 15) {
        SetNumber(page_, kAblationCounter, g == 15 ? counters_.brake : counters_.pad);
        SetNumber(page_, kPickCounter, counters_.pick);
        SetNumber(page_, kInkValue, ink_);
    } else {
        SetNumber(page_, kAblationCounter, counters_.ablation);
    }
    // Group 17 shows its flatbed total whatever the model flags say, and has no ADF total to show.
    if (g == 17) {
        SetText(page_, kAdfTotal, "");
        SetNumber(page_, kFlatbedTotal, counters_.flatbedTotal);
    }
}

void CDeviceSetPage::SetUpTimers() {
    Session& s = TheSession();
    const WORD g = group_;
    if (g == 8) return;
    if (PowerSaving(g)) {
        BYTE reply[12] = {};
        const bool ok = ModeSense34(*s.sti, reply);
        DWORD n = 3;
        // Bit 7 marks a stored time and the low seven bits count steps of five minutes: 0x86 gives
        // 6 steps, 30 minutes. Without the mark it stays at 3.
        if (ok && (reply[6] & 0x80)) n = reply[6] & 0x7F;
        const bool tooLarge = n > 11;
        // Too small is raised to 3, so 0x82 shows 15 minutes. Too large becomes 0, so 0x8C (12
        // steps) shows 0 and turns the controls off, as a failed read does while showing 15. The
        // too-large test has to be taken before n changes.
        if (n < 3) n = 3;
        if (tooLarge) n = 0;
        powerMinutes_ = n * 5;
        SetNumber(page_, kPowerValue, powerMinutes_);
        SendDlgItemMessageA(page_, kPowerSlider, TBM_SETPOS, TRUE, LPARAM(n));
        if (!ok || tooLarge)
            for (int id : {kPowerSlider, kPowerValue, kPowerUnit}) Enable(page_, id, false);
        return;
    }
    BYTE value[18] = {};
    DWORD read = 0;
    // Stays at 60 unless the registry value reaches past byte 12 and that byte isn't zero.
    // WriteRegistry stores the lamp time in the same byte.
    lampTime_ = 60;
    if (s.reg && s.reg->ReadBinary(kLampTimerKey, LocalName(), value, sizeof value, &read) && read > 12 && value[12])
        lampTime_ = value[12];
    lamp_.Attach(page_, kLampEdit, LONG(lampTime_), 255, 1, 1, kLampUpDown);
}

// The clear buttons touch memory and fields only; nothing reaches the scanner before Apply. A
// counter already at its cleared value doesn't mark the page changed.
void CDeviceSetPage::Command(int id) {
    const WORD g = group_;
    switch (id) {
    case kClearAblation: {
        DWORD* counter = ShowsPadCounter(g, flags_) ? &counters_.pad : g == 15 ? &counters_.brake : &counters_.ablation;
        if (*counter != 0) {
            *counter = 0;
            SetText(page_, kAblationCounter, "0");
            MarkChanged(true);
        }
        break;
    }
    case kClearPick:
        if (counters_.pick != 0) {
            counters_.pick = 0;
            SetText(page_, kPickCounter, "0");
            MarkChanged(true);
        }
        break;
    case kClearInk:
        // A cleared ink level is 100, not 0. inkClear_ is what later makes WriteImage send the
        // reset, since the level has no place in the EEPROM image.
        if (ink_ != 100) {
            ink_ = 100;
            SetText(page_, kInkValue, "100");
            inkClear_ = true;
            MarkChanged(true);
        }
        break;
    case kPowerButton:
        if (g == 8) DialogBoxParamA(ResourceModule(), kPowerModeTemplate, page_, PowerModeProc, LPARAM(this));
        break;
    case kLogButton:
        if (g != 19 && g != 20) DialogBoxParamA(ResourceModule(), kLogTemplate, page_, LogDialogProc, 0);
        break;
    case kOffsetButton:
        // The dialogs get this page as their parameter, so it has to outlive them; being modal,
        // they return before Command does.
        if (g == 8)
            DialogBoxParamA(ResourceModule(), kDetailTemplate, page_, DetailDialogProc, LPARAM(this));
        else if (In(g, {13, 14, 15, 16, 17, 19, 20}))
            DialogBoxParamA(ResourceModule(), kOffsetTemplate, page_, OffsetDialogProc, LPARAM(this));
        break;
    default: break;
    }
}

// The sheet disables its Apply button once a page has answered PSNRET_NOERROR, so marking the page
// changed here would come too early. The one-millisecond timer lets WM_TIMER do it after the sheet
// has finished.
void CDeviceSetPage::KeepApplyAvailable() { SetTimer(page_, 1, 1, nullptr); }

// Bad input returns PSNRET_INVALID, which keeps the sheet open with the focus on the field. A
// cancelled question, an offline scanner or a busy one counts as handled, but the Apply button
// comes back. The steps run from cheap checks to device writes, with the EEPROM image last.
LONG_PTR CDeviceSetPage::Apply() {
    if (!changed_) return PSNRET_NOERROR;
    Session& s = TheSession();
    const WORD g = group_;
    // Fields.
    char text[64] = {};
    GetDlgItemTextA(page_, kAblationCounter, text, sizeof text);
    if (!text[0]) {
        SetFocus(GetDlgItem(page_, kAblationCounter));
        return PSNRET_INVALID;
    }
    // Matters for groups whose image holds an ablation count, such as 3 and 7: there WriteImage
    // stores the number typed.
    counters_.ablation = DWORD(std::strtoul(text, nullptr, 10));
    const bool lampField = !(g == 8 || In(g, {13, 14, 15, 16, 19, 20}));
    if (lampField) {
        BOOL ok = FALSE;
        const UINT v = GetDlgItemInt(page_, kLampEdit, &ok, FALSE);
        // The time travels as one byte, hence 255 as the upper limit; empty or non-numeric text
        // fails through ok.
        if (!ok || v < 1 || v > 255) {
            SetFocus(GetDlgItem(page_, kLampEdit));
            return PSNRET_INVALID;
        }
        lampTime_ = v;
    }
    if (ShowAttention(page_, 1401, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
        KeepApplyAvailable();
        return PSNRET_NOERROR;
    }
    if (!Online()) {
        ShowAttention(page_, 1405);
        KeepApplyAvailable();
        return PSNRET_NOERROR;
    }
    if (PowerSaving(g)) {
        // At least 15 minutes are sent, as steps of five with bit 7 as the mark: 30 gives 6 | 0x80
        // = 0x86, and a 0 from an unreadable time gives 0x83.
        if (!ModeSelect(*s.sti, 0x34, BYTE((std::max<DWORD>(powerMinutes_, 15) / 5) | 0x80))) return PSNRET_NOERROR;
    } else if (!(g == 8 || g == 10 || In(g, {13, 14, 15, 16, 19, 20}))) {
        if (!ModeSelect(*s.sti, 0x3D, BYTE(lampTime_))) return PSNRET_NOERROR;
    }
    // Has to run while counters_ still holds the cleared zeros that it tests for; ReadImage below
    // replaces them.
    WriteRegistry();
    if (TwainHoldsScanner()) {
        ShowAttention(page_, 1405);
        KeepApplyAvailable();
        return PSNRET_NOERROR;
    }
    // After a successful write the image is read again, so the fields show what the scanner now
    // holds and the next comparison starts from it. After a failure changed_ and inkClear_ stay
    // set, and the next Apply tries again.
    if (WriteImage(*s.sti)) {
        MarkChanged(false);
        ReadImage();
        ShowCounters();
        inkClear_ = false;
    }
    return PSNRET_NOERROR;
}

void CDeviceSetPage::WriteRegistry() {
    Session& s = TheSession();
    if (!s.reg) return;
    const WORD g = group_;
    const std::string name = LocalName();
    if (g != 8) {
        // Byte 12 carries the lamp time, where SetUpTimers looks for it; the other bytes are
        // fixed.
        const BYTE value[18] = {0x15, 0x10, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x3D, 0x06, BYTE(lampTime_), 0x00, 0x00, 0x00, 0x00, 0x00};
        s.reg->WriteBinary(kLampTimerKey, name, value, sizeof value, true);
    }
    const auto both = [&](const UINT keys[2], DWORD life, bool create) {
        for (int i = 0; i < 2; ++i) s.reg->WriteDword(keys[i], name, life, create);
    };
    const bool padShown = ShowsPadCounter(g, flags_);
    // The life is written when the counter stands at zero, and skipped when the group has none.
    // The false means that missing values aren't created; group 10 below is the one case that
    // passes true.
    if (padShown && counters_.pad == 0 && PadLife(g, flags_)) both(kPadKeys, PadLife(g, flags_), false);
    if ((padShown || g == 15) && counters_.pick == 0 && PickLife(g, flags_)) both(kPickKeys, PickLife(g, flags_), false);
    if (g == 15 && counters_.brake == 0) both(kBrakeKeys, 250000, false);
    if (g == 10 && counters_.ablation == 0) both(kPadKeys, 20000, true);
}

// Edits a copy of the image and sends just what differs from image_. True means that each needed
// step was accepted, even if there was nothing to send; a false from the device ends the work at
// that step.
bool CDeviceSetPage::WriteImage(CStiAccess& sti) {
    const WORD g = group_;
    BYTE copy[kEepromImageSize];
    std::memcpy(copy, image_, sizeof copy);
    const bool pad = (flags_ & kPadCounter) != 0 && g != 1;
    bool written = false;
    // Sends the diagnostic write of `kind` when the bytes differ from the image read.
    const auto send = [&](int kind, size_t start, size_t length, bool wide) {
        // Equal bytes count as success but leave written false, which the commit test below uses
        // for groups 3 and 8.
        if (std::memcmp(copy + start, image_ + start, length) == 0) return true;
        const size_t head = wide ? 4 : 2;
        std::vector<BYTE> payload(head + length, 0);
        if (wide) {
            payload[0] = BYTE(start >> 8);
            payload[1] = BYTE(start);
            payload[2] = BYTE(length >> 8);
            payload[3] = BYTE(length);
        } else {
            // The short head has one byte each for start and length, so both must stay below 256:
            // a start of 109 and a length of 3 give 0x6D 0x03.
            payload[0] = BYTE(start);
            payload[1] = BYTE(length);
        }
        std::memcpy(payload.data() + head, copy + start, length);
        if (!SendDiagnosticText(sti, g, kind, payload)) return false;
        written = true;
        return true;
    };
    bool ok = true;
    switch (g) {
    case 1:
    case 2:
    case 6:
    case 9:
        if (pad) {
            // The inverse of the factor 500 used in reading; the remainder is lost, so 1570 is
            // stored as 3.
            PutLe16(copy + 60, counters_.pick / 500);
            PutLe16(copy + 124, counters_.pad / 500);
            // The 127 bytes reach past the pad word at 124 and 125; without a pad counter, 62
            // bytes are enough to take in the word at 60.
            ok = send(2, 0, 127, false);
        } else {
            PutLe16(copy + 60, counters_.ablation / 500);
            ok = send(2, 0, 62, false);
        }
        break;
    case 3:
        // Must mirror the order in CountersFromImage: 0x010203 is stored as 01 03 02.
        copy[109] = BYTE(counters_.ablation >> 16);
        copy[110] = BYTE(counters_.ablation);
        copy[111] = BYTE(counters_.ablation >> 8);
        ok = send(2, 109, 3, false);
        break;
    case 7:
    case 12:
        copy[109] = BYTE(counters_.ablation >> 16);
        copy[110] = BYTE(counters_.ablation >> 8);
        copy[111] = BYTE(counters_.ablation);
        ok = send(2, 0, 113, false);
        break;
    case 8:
        // This group can only clear, not set: a counter that isn't zero leaves its bytes as read.
        // Clearing also wipes the bytes next to the counter itself.
        if (counters_.pad == 0) {
            std::memset(copy + 56, 0, 6);
            copy[86] = copy[88] = copy[90] = 0;
        }
        if (counters_.pick == 0) {
            std::memset(copy + 62, 0, 6);
            copy[87] = copy[89] = copy[91] = 0;
        }
        ok = send(2, 0, 92, false);
        break;
    case 10:
        // Written in the order it is read: low byte first.
        PutLe16(copy + 0, counters_.ablation);
        // Sent through a call of its own, and just when the first 128 bytes differ; the commit
        // below is skipped for this group.
        if (std::memcmp(copy, image_, 128) != 0) {
            ok = SendImage85(sti, copy);
            written = ok;
        }
        break;
    case 13:
    case 14:
    case 16:
    case 19:
    case 20:
        PutLe16(copy + 60, counters_.pick / 500);
        PutLe16(copy + 124, counters_.pad / 500);
        // The same coding as in Apply, kept in the image as well: 30 minutes give 0x86. Group 13
        // has no power-saving time, so its byte stays as read.
        if (g != 13) copy[64] = BYTE((powerMinutes_ / 5) | 0x80);
        ok = send(2, 0, 127, false);
        break;
    case 15: {
        PutLe16(copy + 60, counters_.pick / 500);
        PutLe16(copy + 62, counters_.brake / 500);
        // Byte 328 lies inside the 332 bytes compared and sent, so a new time alone is enough to
        // cause a write.
        copy[328] = BYTE((powerMinutes_ / 5) | 0x80);
        // The length field says 336; the image bytes 0 to 331 follow it.
        if (std::memcmp(copy, image_, 332) != 0) {
            std::vector<BYTE> payload(4 + 332, 0);
            // 0x0150 is 336: the four head bytes plus the 332 image bytes.
            payload[2] = 0x01;
            payload[3] = 0x50;
            std::memcpy(payload.data() + 4, copy, 332);
            ok = SendDiagnosticText(sti, g, 8, payload);
            written = ok;
        }
        break;
    }
    default: return false;
    }
    if (!ok) return false;
    // Groups 3 and 8 commit after something was sent, group 10 doesn't commit, and the others
    // commit even when the image was unchanged.
    const bool commit = g == 8 || g == 3 ? written : g != 10;
    if (commit && !SendDiagnosticText(sti, g, 3)) return false;
    // The ink reset takes both commands, 4 and then 5, and comes after the counters have been
    // written.
    if (LongFamily(g) && imprinter_ && inkClear_) {
        if (!SendDiagnosticText(sti, g, 4) || !SendDiagnosticText(sti, g, 5)) return false;
    }
    return true;
}

INT_PTR CDeviceSetPage::DialogProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<CDeviceSetPage*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    switch (m) {
    case WM_INITDIALOG: {
        const auto* page = reinterpret_cast<const PROPSHEETPAGEA*>(lp);
        self = page ? reinterpret_cast<CDeviceSetPage*>(page->lParam) : nullptr;
        SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self) {
            // Open and the methods it calls reach the controls through page_, so it is set first.
            self->page_ = h;
            self->Open();
        }
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* n = reinterpret_cast<const NMHDR*>(lp);
        if (!self || !n) return FALSE;
        if (n->code == PSN_APPLY) {
            // A dialog procedure can't return the notification's result directly: it goes into
            // DWLP_MSGRESULT, and TRUE tells the dialog to use it.
            SetWindowLongPtrA(h, DWLP_MSGRESULT, self->Apply());
            return TRUE;
        }
        switch (n->idFrom) {
        case 1000:
        case kAblationCounter:
        case kLampEdit:
        case kLampUpDown:
        case kPickCounter:
        case kInkValue:
        case kPowerValue:
        case kFourthCounter: self->MarkChanged(true); break;
        default: break;
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (self) self->Command(LOWORD(wp));
        return FALSE;
    case WM_HSCROLL:
        // Codes 0 to 7 are slider moves; 8 just ends a move and brings no new position. The handle
        // test keeps scroll messages from other controls out.
        if (self && LOWORD(wp) <= 7 && reinterpret_cast<HWND>(lp) == GetDlgItem(h, kPowerSlider)) {
            // Thumb moves carry their position; the other codes leave it in the slider.
            const WORD code = LOWORD(wp);
            const LONG position = code == 4 || code == 5 ? LONG(short(HIWORD(wp)))
                                                         : LONG(SendDlgItemMessageA(h, kPowerSlider, TBM_GETPOS, 0, 0));
            // Slider steps become minutes, so position 6 stores and shows 30.
            self->powerMinutes_ = DWORD(std::max<LONG>(position, 0)) * 5;
            SetNumber(h, kPowerValue, self->powerMinutes_);
            self->MarkChanged(true);
        }
        return FALSE;
    case WM_TIMER:
        if (self && wp == 1) {
            // The second half of KeepApplyAvailable; killing the timer makes it fire once.
            self->MarkChanged(true);
            KillTimer(h, 1);
        }
        return FALSE;
    case WM_PAINT:
        if (self && !self->painted_) {
            self->painted_ = true;
            PressCancelWhenForbidden(h, kDeviceSetPage);
        }
        return FALSE;
    case WM_DESTROY:
        TearDownSession();
        // As on the Device Info page, the object deletes itself, and the pointer is cleared first
        // so that later messages find null.
        SetWindowLongPtrA(h, GWLP_USERDATA, 0);
        delete self;
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace proppages
