// The scan operations of the device-access layer that bring the device up, describe it to
// the item tree, poll its buttons and move paper. Each one that touches the device holds
// the device-API mutex for its whole command sequence.
#include <cstring>

#include "CommandKinds.h"
#include "DriverSettings.h"
#include "KVXScanAPI.h"
#include "com/com.h"
#include "wia/wia_service.h"
#include "win32/clock.h"
#include "win32/filemap.h"
#include "win32/handles.h"

namespace wiadrv {

namespace {

// The checks below read up to byte 15 of the status, so the size cannot shrink below 16.
constexpr DWORD kHardwareStatusSize = 16;
constexpr DWORD kPollPause = 50;
constexpr DWORD kOnlinePause = 100;
constexpr DWORD kDiagnosticPause = 500;
constexpr DWORD kSingleModelDiagnosticPause = 1000;

// Driver errors of a failed feed and the WIA errors they become.
HRESULT PaperError(DWORD driverError, HRESULT hr) {
    switch (driverError) {
    case 5000:
    case 5014:
        return WIA_ERROR_PAPER_EMPTY;
    case 5011:
    case 5013:
        return WIA_ERROR_PAPER_PROBLEM;
    case 5012:
        return WIA_ERROR_PAPER_JAM;
    default:
        // An unlisted driver error keeps the command's own result, so the caller still sees the
        // failure.
        return hr;
    }
}

// The button code of a hardware status: 100 the scan button, 1001-1010 panel functions,
// 2010-2050 send-to numbers, 0 none.
LONG ButtonCode(const BYTE* status) {
    // The scan button is tested first and wins when a panel function is flagged in the same
    // status.
    if (status[4] & 0x01) return 100;
    const ButtonSet buttons = ThisBuild().buttons;
    if (buttons == ButtonSet::ScanButtonOnly || !(status[4] & 0x04)) return 0;
    // The low four bits select the function, and 0 means that byte 15 holds a send-to number. With
    // bit 0x04 set in byte 4, function 3 gives 1003; function 0 with 25 in byte 15 gives 2025,
    // while 9 or 51 there gives 0. Functions 11 to 15 also give 0.
    const BYTE function = status[5] & 0x0F;
    if (function == 0) {
        if (buttons == ButtonSet::NoSendToNumbers) return 0;
        return status[15] >= 10 && status[15] <= 50 ? 2000 + status[15] : 0;
    }
    if (function <= 10) return 1000 + function;
    return 0;
}

// Holds the device-API mutex for one operation.
class DeviceApiLock {
public:
    // Taking the mutex can fail, and a constructor has no return value, so each user must check
    // result() before sending a command. The destructor releases the mutex only if it was
    // obtained, which makes early returns after the check possible.
    explicit DeviceApiLock(CKVXScanAPI* api) : api_(api), hr_(api->LockDeviceApi()) {}
    ~DeviceApiLock() {
        if (SUCCEEDED(hr_)) api_->UnlockDeviceApi();
    }
    HRESULT result() const { return hr_; }
    DeviceApiLock(const DeviceApiLock&) = delete;
    DeviceApiLock& operator=(const DeviceApiLock&) = delete;

private:
    CKVXScanAPI* api_;
    HRESULT hr_;
};

}  // namespace

// The single-model branch's one model scans both sides from the feeder: the duplex bit decides.
bool CKVXScanAPI::DuplexFeeder() const {
    if (ThisBuild().singleModel) return (m_lDocumentHandling & kHandlingDuplex) != 0;
    // Elsewhere the duplex bit may remain set while the bed is selected, so it counts only
    // together with the feeder.
    return m_bFeederSelected && (m_lDocumentHandling & kHandlingDuplex);
}

// Sends no lock of its own: callers hold the device-API mutex. Only S_OK ends the loop early, and
// the result of the last try is returned. Three tries at 100 ms take 300 ms of pauses when
// pauseAfterLast is set and 200 ms when it is not.
HRESULT CKVXScanAPI::TestUnitReadyRepeated(int tries, DWORD pause, bool pauseAfterLast) {
    HRESULT hr = S_OK;
    for (int i = 0; i < tries; ++i) {
        hr = DeviceCommand(BuildKind(kind::kTestUnitReady), nullptr, 0, nullptr, 0, nullptr);
        if (hr == S_OK) break;
        if (pause && (pauseAfterLast || i + 1 < tries)) Sleep(pause);
    }
    return hr;
}

// Puts every setting back to the model's defaults, drops the side buffers and then identifies the
// scanner. The settings are reset before the mutex is taken, so they hold defaults even when the
// device does not answer.
HRESULT CKVXScanAPI::FakeScanner_InitializeDevice() {
    const SCANNER_MODEL_INFO& row = Model();
    m_lBWLevelMode = ReadBWLevelMode();
    m_bWindowSent = FALSE;
    m_bBackSidePending = FALSE;
    // A model with only a feeder starts with the feeder selected, and its scan area below is the
    // feeder's sheet size instead of the bed's.
    m_bFeederSelected = row.SheetFedOnly;
    m_lDocumentHandling = row.DocumentHandlingSelectDefault;
    m_lXResolution = row.XResolutionDefault;
    m_lYResolution = row.YResolutionDefault;
    m_lXPosition = 0;
    m_lYPosition = 0;
    m_lWidth = row.SheetFedOnly ? row.SheetFeedWidth : row.BedWidth;
    m_lHeight = row.SheetFedOnly ? row.SheetFeedHeight : row.BedHeight;
    m_lDataType = row.DataTypeDefault;
    m_lIntensity = row.IntensityDefault;
    m_bThreshold = static_cast<BYTE>(row.ThresholdDefault);
    m_lContrast = row.ContrastDefault;
    m_lBrightness = row.BrightnessDefault;
    m_bTone = 0;
    m_bHalftone = 0;
    m_bButtonLatch = FALSE;
    ReleaseSideBuffers();

    DeviceApiLock lock(this);
    if (FAILED(lock.result())) return lock.result();
    HRESULT hr = TestUnitReadyRepeated(3, kPollPause, false);
    if (hr >= 0) {
        hr = DeviceCommand(BuildKind(kind::kInquiry), m_abInquiry, kInquirySize, nullptr, 0, nullptr);
        // The second answer is stored directly behind the first in m_abInquiry.
        // FakeScanner_ResetOptionPages relies on this layout when it looks at byte kInquirySize +
        // 32.
        if (SUCCEEDED(hr)) hr = DeviceCommand(BuildKind(kind::kInquiryF0), m_abInquiry + kInquirySize, kVpdF0Size, nullptr, 0, nullptr);
    }
    // This command is sent whatever happened before, and its result is dropped: the caller gets
    // the result of the readiness test or the inquiries.
    DeviceCommand(BuildKind(kind::kTestUnitReady), nullptr, 0, nullptr, 0, nullptr);
    return hr;
}

// Repeats both inquiries and then fills the structure from the model table. The structure is
// filled even if an inquiry failed, so the returned code must be checked. The mutex is held only
// for the two commands.
HRESULT CKVXScanAPI::FakeScanner_GetRootPropertyInfo(SCANNER_ROOT_INFO* info) {
    if (!info) return E_INVALIDARG;
    HRESULT hr = S_OK;
    {
        DeviceApiLock lock(this);
        if (FAILED(lock.result())) return lock.result();
        hr = DeviceCommand(BuildKind(kind::kInquiry), m_abInquiry, kInquirySize, nullptr, 0, nullptr);
        if (SUCCEEDED(hr)) hr = DeviceCommand(BuildKind(kind::kInquiryF0), m_abInquiry + kInquirySize, kVpdF0Size, nullptr, 0, nullptr);
    }
    const SCANNER_MODEL_INFO& row = Model();
    std::memset(info, 0, sizeof(*info));
    info->BedWidth = row.BedWidth;
    info->BedHeight = row.BedHeight;
    info->OpticalXResolution = row.OpticalXResolution;
    info->OpticalYResolution = row.OpticalYResolution;
    info->MaxScanTime = kMaxScanTime;
    info->SheetFeedWidth = row.SheetFeedWidth;
    info->SheetFeedHeight = row.SheetFeedHeight;
    info->DocumentHandlingCapabilities = row.DocumentHandlingCapabilities;
    info->DocumentHandlingStatus = row.DocumentHandlingStatus;
    info->MaxPages = row.MaxPageCapacity;
    info->SheetFeederRegistration = 1;
    info->HorizontalBedRegistration = 0;
    info->VerticalBedRegistration = 0;
    // The low five bits of the first inquiry byte are the SCSI peripheral device type, and 6 is a
    // scanner; the upper three bits are masked off. For any other type the name comes from the
    // model table, if it has one.
    if ((m_abInquiry[0] & 0x1F) == 6) {
        // A scanner names its firmware: the product revision.
        for (int i = 0; i < 4; ++i) info->FirmwareVersion[i] = static_cast<WCHAR>(m_abInquiry[32 + i]);
    } else if (row.FirmwareVersion) {
        // The copy stops one character short of the array, and the memset above supplies the
        // terminating zero.
        for (int i = 0; i < kFirmwareVersionChars - 1 && row.FirmwareVersion[i]; ++i)
            info->FirmwareVersion[i] = row.FirmwareVersion[i];
    }
    return hr;
}

// Answers from the model table alone, without the mutex or a command, so it works while the device
// is busy or offline.
HRESULT CKVXScanAPI::FakeScanner_GetTopPropertyInfo(SCANNER_TOP_INFO* info) {
    if (!info) return E_INVALIDARG;
    const SCANNER_MODEL_INFO& row = Model();
    info->bUseResolutionList = 0;
    info->Contrast = {-128, 127, row.ContrastDefault, 1};
    info->Brightness = {-128, 127, row.BrightnessDefault, 1};
    info->Threshold = {1, 255, row.ThresholdDefault, 1};
    info->XResolution = {row.MinResolution, row.MaxResolution, row.XResolutionDefault, 1};
    info->YResolution = {row.MinResolution, row.MaxResolution, row.YResolutionDefault, 1};
    info->MinimumBufferSize = row.MinimumBufferSize;
    info->MaxLampWarmUpTime = row.LampWarmUpTime;
    return S_OK;
}

HRESULT CKVXScanAPI::FakeScanner_GetBedWidthAndHeight(LONG* width, LONG* height) {
    if (!width || !height) return E_INVALIDARG;
    const SCANNER_MODEL_INFO& row = Model();
    *width = m_bFeederSelected ? row.SheetFeedWidth : row.BedWidth;
    *height = m_bFeederSelected ? row.SheetFeedHeight : row.BedHeight;
    return S_OK;
}

HRESULT CKVXScanAPI::XFakeScanner_GetXRootPropertyInfo(LONG* selectDefault, LONG* selectValid) {
    if (!selectDefault || !selectValid) return E_INVALIDARG;
    const SCANNER_MODEL_INFO& row = Model();
    *selectDefault = row.DocumentHandlingSelectDefault;
    *selectValid = row.DocumentHandlingSelectValid;
    // Only models with duplex capability consult the stored setting, and for them it overrides the
    // model's default in both directions. Other models keep the default unchanged.
    if (row.DocumentHandlingCapabilities & kHandlingDuplex) {
        if (ReadDuplexSetting())
            *selectDefault |= kHandlingDuplex;
        else
            *selectDefault &= ~kHandlingDuplex;
    }
    return S_OK;
}

// Reports a button press and, if asked, the hopper state. The status is read under the mutex, and
// the mutex is released before the bytes are evaluated.
HRESULT CKVXScanAPI::PollButton(LONG* event, LONG* hopper) {
    if (!event) return E_INVALIDARG;
    // The value 2 makes the setting be read here, so once it is 0 or 1 later polls use the kept
    // value. Anything but 1 reports no button without touching the device.
    if (m_nCheckButton == 2) m_nCheckButton = ReadCheckButton();
    if (m_nCheckButton != 1) {
        *event = 0;
        return S_OK;
    }
    // During an acquisition the device is left alone and neither output is written, so callers
    // should give both a value before the call.
    if (m_bAcquiring) return S_OK;
    BYTE status[kHardwareStatusSize] = {};
    {
        DeviceApiLock lock(this);
        if (FAILED(lock.result())) return lock.result();
        HRESULT hr = TestUnitReadyRepeated(3, kPollPause, false);
        if (hr != S_OK) return hr;
        hr = DeviceCommand(BuildKind(kind::kHardwareStatus), status, sizeof(status), nullptr, 0, nullptr);
        if (FAILED(hr)) return hr;
    }
    // The hopper value is 0 when bit 0x04 is set and 1 when it is clear.
    if (hopper) *hopper = (status[14] & 0x04) ? 0 : 1;
    const LONG code = ButtonCode(status);
    // One press is reported once: the latch holds until the device reports no button.
    if (m_bButtonLatch) {
        *event = 0;
        if (code == 0) m_bButtonLatch = FALSE;
    } else {
        *event = code;
        // Successive codes 100, 100, 0, 100 are reported as 100, 0, 0, 100. A change from one
        // button straight to another is not reported either, because only a code of 0 opens the
        // latch.
        if (code != 0) m_bButtonLatch = TRUE;
    }
    return S_OK;
}

HRESULT CKVXScanAPI::FakeScanner_GetButtonEvent(LONG* event) { return PollButton(event, nullptr); }

HRESULT CKVXScanAPI::FakeScanner_PollButtonAndHopper(LONG* event, LONG* hopper) {
    if (!hopper) return E_INVALIDARG;
    return PollButton(event, hopper);
}

HRESULT CKVXScanAPI::FakeScanner_CheckOnline() {
    if (m_bAcquiring) return S_OK;
    DeviceApiLock lock(this);
    if (FAILED(lock.result())) return lock.result();
    return TestUnitReadyRepeated(3, kOnlinePause, true);
}

// Checks that the unit is ready, reserves it, sends one test command, waits and releases it, all
// under one hold of the mutex. During an acquisition it reports success without sending anything.
HRESULT CKVXScanAPI::FakeScanner_RunDiagnostic() {
    if (m_bAcquiring) return S_OK;
    DeviceApiLock lock(this);
    if (FAILED(lock.result())) return lock.result();
    if (ThisBuild().singleModel) {
        HRESULT hr = TestUnitReadyRepeated(3, kOnlinePause, false);
        if (FAILED(hr)) return hr;
        hr = DeviceCommand(BuildKind(kind::kReserveUnit), nullptr, 0, nullptr, 0, nullptr);
        if (hr != S_OK) return hr;
        BYTE status[kHardwareStatusSize] = {};
        hr = DeviceCommand(BuildKind(kind::kHardwareStatus), status, sizeof(status), nullptr, 0, nullptr);
        Sleep(kSingleModelDiagnosticPause);
        // The release follows every successful reserve, also when the status command failed, so
        // the unit does not stay reserved. Its own result is dropped in favour of the status
        // command's.
        DeviceCommand(BuildKind(kind::kReleaseUnit), nullptr, 0, nullptr, 0, nullptr);
        return hr;
    }
    HRESULT hr = TestUnitReadyRepeated(3, 0, false);
    if (FAILED(hr)) return hr;
    hr = DeviceCommand(BuildKind(kind::kReserveUnit), nullptr, 0, nullptr, 0, nullptr);
    // Without a reservation there is nothing to release, so the function leaves here.
    if (hr != S_OK) return hr;
    hr = DeviceCommand(BuildKind(kind::kTestUnitReady), nullptr, 0, nullptr, 0, nullptr);
    Sleep(kDiagnosticPause);
    DeviceCommand(BuildKind(kind::kReleaseUnit), nullptr, 0, nullptr, 0, nullptr);
    return hr;
}

HRESULT CKVXScanAPI::FakeScanner_CheckHopper() {
    // A waiting back page comes from memory and needs no paper, so an empty hopper must not stop
    // it.
    if (FakeScanner_IsBackSidePending()) return S_OK;
    DeviceApiLock lock(this);
    if (FAILED(lock.result())) return lock.result();
    BYTE status[kHardwareStatusSize] = {};
    const HRESULT hr = DeviceCommand(BuildKind(kind::kHardwareStatus), status, sizeof(status), nullptr, 0, nullptr);
    if (SUCCEEDED(hr) && (status[3] & 0x80)) return WIA_ERROR_PAPER_EMPTY;
    return hr;
}

HRESULT CKVXScanAPI::ADFStatus() {
    if (FakeScanner_IsBackSidePending()) return S_OK;
    DeviceApiLock lock(this);
    if (FAILED(lock.result())) return lock.result();
    BYTE status[kHardwareStatusSize] = {};
    const HRESULT hr = DeviceCommand(BuildKind(kind::kHardwareStatus), status, sizeof(status), nullptr, 0, nullptr);
    // Same status block as the hopper check but another bit of byte 3. A failed command is
    // returned as it is, since the bytes then say nothing.
    if (SUCCEEDED(hr) && (status[3] & 0x20)) return WIA_ERROR_PAPER_PROBLEM;
    return hr;
}

HRESULT CKVXScanAPI::ADFFeedPage() {
    // The back of a duplex page is served from the mapping: no paper moves for it.
    if (FakeScanner_IsBackSidePending()) return S_OK;
    DeviceApiLock lock(this);
    if (FAILED(lock.result())) return lock.result();
    HRESULT hr = DeviceCommand(BuildKind(kind::kLoadPaper), nullptr, 0, nullptr, 0, nullptr);
    if (FAILED(hr)) {
        // The driver error has to be read before another command can replace it, which is why this
        // happens while the mutex is still held.
        hr = PaperError(LastErrorCell(), hr);
        m_bWindowSent = FALSE;
        m_bBackSidePending = FALSE;
    }
    return hr;
}

// Sends each option page a single byte, mostly zero. The results of the commands are ignored, so a
// page the scanner refuses does not stop the others; only a failure to take the mutex is reported.
HRESULT CKVXScanAPI::FakeScanner_ResetOptionPages() {
    {
        DeviceApiLock lock(this);
        if (FAILED(lock.result())) return lock.result();
        const SCANNER_MODEL_INFO& row = Model();
        BYTE zero = 0;
        auto page = [&](int k) { DeviceCommand(k, nullptr, 0, &zero, 1, nullptr); };
        if (ThisBuild().singleModel) {
            BYTE one = 1;
            auto on = [&](int k) { DeviceCommand(k, nullptr, 0, &one, 1, nullptr); };
            // The endorser pages are sent only if the stored inquiry data has this bit set, so an
            // inquiry must have filled m_abInquiry beforehand.
            if (m_abInquiry[kInquirySize + 32] & 0x08) {
                page(single_kind::kEndorserClear);
                page(single_kind::kEndorserSet);
            }
            for (int k : {single_kind::kPage33, single_kind::kPage37, single_kind::kPage39, single_kind::kPage38,
                          single_kind::kPage3C, single_kind::kPage3A, single_kind::kPage3E})
                page(k);
            // These four pages receive a one where the pages above receive a zero.
            for (int k : {single_kind::kPage35, single_kind::kPage32, single_kind::kPage2E, single_kind::kPage2F}) on(k);
            m_bBackSidePending = FALSE;
            return S_OK;
        }
        if (m_abInquiry[kInquirySize + 32] & 0x08) page(BuildKind(kind::kEndorser));
        // Flags in the model table decide whether pages 33, 3A, 37 and 32 are sent; pages 39, 38
        // and 3C go to every model of this branch.
        if (row.ResetPage33) page(BuildKind(kind::kPage33));
        page(BuildKind(kind::kPage39));
        page(BuildKind(kind::kPage38));
        page(BuildKind(kind::kPage3C));
        if (row.ResetPage3A) page(BuildKind(kind::kPage3A));
        if (row.ResetPage37) page(BuildKind(kind::kPage37));
        if (row.ResetPage32) page(BuildKind(kind::kPage32));
    }
    m_bBackSidePending = FALSE;
    return S_OK;
}

void CKVXScanAPI::ReleaseSideBuffers() {
    // The two sides are released differently: the front is task memory, the back a view of a file
    // mapping. The view is unmapped by its base address, not by the moving cursor, before the
    // mapping handle is closed. Resetting both structures makes a second call harmless. The
    // pending-back flag is left to the callers, which have to clear it.
    if (m_Front.buffer) CoTaskMemFree(m_Front.buffer);
    if (m_Back.buffer) UnmapViewOfFile(m_Back.buffer);
    if (m_Back.mapping) CloseHandle(m_Back.mapping);
    delete[] m_pLineBuffer;
    m_pLineBuffer = nullptr;
    m_Front = SCAN_SIDE_BUFFER{};
    m_Back = SCAN_SIDE_BUFFER{};
}

HRESULT CKVXScanAPI::FakeScanner_DisableDevice() {
    ReleaseSideBuffers();
    m_bWindowSent = FALSE;
    // The back page went with its mapping.
    m_bBackSidePending = FALSE;
    return S_OK;
}

HRESULT CKVXScanAPI::FakeScanner_EnableDevice() {
    DeviceApiLock lock(this);
    if (FAILED(lock.result())) return lock.result();
    // With a back page waiting, the sheet has already been read, so the readiness test is skipped
    // here and the window is not sent again below. The side set-up runs in both cases.
    const bool backPending = FakeScanner_IsBackSidePending();
    if (!backPending) {
        const HRESULT hr = TestUnitReadyRepeated(3, kOnlinePause, true);
        if (hr < 0) return hr;
    }
    HRESULT hr = SetUpSides();
    if (FAILED(hr)) return hr;
    if (backPending) return S_OK;
    // The window goes out under the same hold of the mutex as the readiness test, so no other
    // holder's commands come between them.
    return SendWindowAndTone();
}

}  // namespace wiadrv
