// The Device Set page: the page counters and the wear-part counters kept in the scanner's
// EEPROM image, their clearing, the lamp timer or the power-saving time, and the buttons to
// the settings dialogs. The EEPROM image read here is the one the dialogs change.
#pragma once

#include <vector>

#include "PageCommands.h"
#include "SpinEdit.h"

namespace proppages {

// Controls of dialog 1027.
constexpr int kAdfTotal = 1028;
constexpr int kFlatbedTotal = 3020;
constexpr int kAblationCounter = 1029;
constexpr int kAblationLabel = 1042;
constexpr int kPickCounter = 3018;
constexpr int kPickLabel = 3021;
constexpr int kInkValue = 3024;
constexpr int kInkLabel = 3023;
constexpr int kInkUnit = 3054;
constexpr int kClearAblation = 3009;
constexpr int kClearPick = 3010;
constexpr int kClearInk = 3012;
constexpr int kLampGroup = 1050;
constexpr int kLampEdit = 1032;
constexpr int kLampUpDown = 3004;
constexpr int kLampLabel = 1051;
constexpr int kLampUnit = 1052;
constexpr int kPowerSlider = 202;
constexpr int kPowerValue = 3025;
constexpr int kPowerUnit = 1053;
constexpr int kPowerButton = 3019;
constexpr int kOffsetButton = 4017;
constexpr int kLogButton = 4016;
constexpr int kResetButton = 3005;
constexpr int kFlatbedLabel = 3022;
constexpr int kFourthLabel = 3026;
constexpr int kFourthCounter = 3027;

// Templates of the dialogs the page opens.
constexpr UINT kPowerModeTemplate = 110;
constexpr UINT kLogTemplate = 152;
constexpr UINT kDetailTemplate = 154;
constexpr UINT kOffsetTemplate = 205;

// The counters of the EEPROM image.
struct DeviceCounters {
    DWORD adfTotal = 0;
    DWORD flatbedTotal = 0;
    DWORD ablation = 0;
    DWORD pick = 0;
    DWORD pad = 0;
    DWORD brake = 0;
};

// The counters as the group's layout keeps them (`flags`: the model row's flags).
DeviceCounters CountersFromImage(WORD group, DWORD flags, const BYTE image[kEepromImageSize]);

// The model's view of the counters: which one 1029 shows.
bool ShowsPadCounter(WORD group, DWORD flags);

class CDeviceSetPage {
public:
    CDeviceSetPage() = default;
    virtual ~CDeviceSetPage() = default;
    CDeviceSetPage(const CDeviceSetPage&) = delete;
    CDeviceSetPage& operator=(const CDeviceSetPage&) = delete;

    static INT_PTR DialogProc(HWND, UINT, WPARAM, LPARAM);

    // The image the dialogs work on, and its length for the group.
    BYTE* Image() { return image_; }
    DWORD ImageLength() const { return imageLength_; }
    WORD Group() const { return group_; }
    DWORD Flags() const { return flags_; }
    bool Imprinter() const { return imprinter_; }
    const DeviceCounters& Counters() const { return counters_; }
    DWORD RemainingInk() const { return ink_; }
    DWORD LampTime() const { return lampTime_; }
    DWORD PowerMinutes() const { return powerMinutes_; }
    bool Changed() const { return changed_; }
    HWND Window() const { return page_; }

private:
    void Open();
    void Arrange();
    void ReadImage();
    void ShowCounters();
    void SetUpTimers();
    void MarkChanged(bool changed);
    void Command(int id);
    // PSN_APPLY; answers the notification's result.
    LONG_PTR Apply();
    bool WriteImage(CStiAccess& sti);
    void WriteRegistry();
    void KeepApplyAvailable();
    bool Online();

    HWND page_ = nullptr;
    WORD group_ = 0;
    int row_ = -1;
    DWORD flags_ = 0;
    bool imprinter_ = false;
    BYTE image_[kEepromImageSize] = {};
    DWORD imageLength_ = 0;
    DeviceCounters counters_;
    DWORD ink_ = 0;
    bool inkClear_ = false;
    bool changed_ = false;
    DWORD lampTime_ = 60;
    DWORD powerMinutes_ = 15;
    BYTE hardwareStatus_[12] = {};
    CSpinEdit lamp_;
    bool painted_ = false;
};

// The maintenance life (in pages) written when a counter is cleared; 0 when none is.
DWORD PadLife(WORD group, DWORD flags);
DWORD PickLife(WORD group, DWORD flags);

}  // namespace proppages
