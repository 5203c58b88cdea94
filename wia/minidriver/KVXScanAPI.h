// CKVXScanAPI: the device-access object of one opened device, the only code of the driver
// that talks to the scanner. Every command goes through DeviceCommand, which builds the
// command of one of the build's kinds and sends it with the scanner-class pass-through
// or, for rows that say so, as USB command blocks on the scanner's bulk pipe. All traffic
// of a port is serialised by the device-API mutex "Global\P<port tail>".
#pragma once

#include <functional>
#include <string>

#include "DriverBuild.h"
#include "FakeScanAPI.h"
#include "sti/scanner_class.h"
#include "sti/sti.h"
#include "win32/types.h"

namespace wiadrv {

// A command that ended without success and without sense data, on rows that do not count
// that as success.
constexpr HRESULT kNoSenseFailure = 0x00041B59;
// The transferred length of a READ that reached the end of the page carries this bit.
constexpr DWORD kEndOfPageMark = 0x80000000u;

constexpr DWORD kInquirySize = 96;
constexpr DWORD kVpdF0Size = 100;
constexpr DWORD kErrorLogMappingSize = 52;

class CKVXScanAPI : public CFakeScanAPI {
public:
    // Builds the object for the device object's port (from IStiUSD::Initialize). With a
    // port handle it owns the device-API mutex and writes its errors to *lastError; without
    // one every device operation answers 0x80070015. E_OUTOFMEMORY when it cannot be made.
    static HRESULT Create(const char* portName, HANDLE port, DWORD reserved, DWORD* lastError, CKVXScanAPI** api);

    // Slots 0-24.
    HRESULT FakeScanner_InitializeDevice() override;
    HRESULT FakeScanner_GetRootPropertyInfo(SCANNER_ROOT_INFO* info) override;
    HRESULT FakeScanner_GetTopPropertyInfo(SCANNER_TOP_INFO* info) override;
    HRESULT FakeScanner_GetBedWidthAndHeight(LONG* width, LONG* height) override;
    HRESULT FakeScanner_GetButtonEvent(LONG* event) override;
    void FakeScanner_SetEventHandle(HANDLE event) override;
    HRESULT UnnamedOperation6() override;
    HRESULT FakeScanner_ScanData(LONG phase, BYTE* buffer, LONG length, LONG* returned) override;
    HRESULT FakeScanner_SetDataType(LONG dataType) override;
    HRESULT FakeScanner_SetXYResolution(LONG xResolution, LONG yResolution) override;
    HRESULT FakeScanner_SetSelectionArea(LONG x, LONG y, LONG width, LONG height) override;
    HRESULT FakeScanner_SetContrast(LONG contrast) override;
    HRESULT FakeScanner_SetIntensity(LONG intensity) override;
    HRESULT FakeScanner_ResetDevice() override;
    HRESULT UnnamedOperation14() override;
    HRESULT FakeScanner_DisableDevice() override;
    HRESULT FakeScanner_EnableDevice() override;
    HRESULT FakeScanner_CheckOnline() override;
    HRESULT FakeScanner_RunDiagnostic() override;
    HRESULT FakeScanner_IsFeederAbsent() override;
    HRESULT FakeScanner_CheckHopper() override;
    HRESULT UnnamedOperation21() override;
    HRESULT ADFFeedPage() override;
    HRESULT ADFUnFeedPage() override;
    HRESULT ADFStatus() override;

    // Slots 25-30.
    virtual ~CKVXScanAPI();
    virtual void FakeScanner_SetAcquiring(LONG acquiring);
    virtual BOOL FakeScanner_IsBackSidePending();
    // Escape function 2: the escape code picks the pass-through kind; the command runs
    // under the device-API mutex.
    virtual HRESULT FakeScanner_PassThrough(DWORD escapeCode, BYTE* request, DWORD requestSize, BYTE* output,
                                            DWORD outputSize, DWORD* returned);
    virtual HRESULT FakeScanner_ResetOptionPages();
    // One command of `kind`. buffer/length serve the data-in kinds (and the pass-through
    // request block), data/dataLength the data-out kinds and the kinds' parameters (and the
    // pass-through output); outLength gets the transferred length of the READ and
    // pass-through kinds. Takes no lock: callers hold the device-API mutex.
    virtual HRESULT DeviceCommand(int kind, BYTE* buffer, DWORD length, BYTE* data, DWORD dataLength,
                                  DWORD* outLength);

    // The device-API mutex: S_OK once held (also when abandoned by another holder).
    HRESULT LockDeviceApi();
    HRESULT UnlockDeviceApi();

    // Power-management link: the error-log mapping made at construction (or later by
    // IStiUSD::LockDevice when that failed), and the request DeviceCommand makes when the
    // hardware status asks for it.
    bool HasErrorLogMapping() const { return m_hErrorLogMapping != nullptr; }
    void CreateErrorLogMapping();
    bool FakeScanner_RequestErrorLog(const char* productName, HANDLE mapping);
    // Tests stand in for the request with their own answer.
    std::function<bool(const char* productName, HANDLE mapping)> errorLogRequestForTests;

    void SetModelIndex(LONG index) { m_nModelIndex = index; }
    LONG ModelIndex() const { return m_nModelIndex; }
    const SCANNER_MODEL_INFO& Model() const { return ModelRow(m_nModelIndex); }
    const char* ProductId() const { return m_szProductId; }
    const std::string& PortName() const { return m_strPortName; }

    // Scan settings (the item-property writer stores brightness and threshold directly).
    LONG m_lXResolution = 0;
    LONG m_lYResolution = 0;
    LONG m_lXPosition = 0;
    LONG m_lYPosition = 0;
    LONG m_lWidth = 0;
    LONG m_lHeight = 0;
    LONG m_lDataType = 0;  // 0 line art, 2 grey, 3 colour
    LONG m_lIntensity = 0;
    LONG m_lContrast = 0;
    LONG m_lBrightness = 0;
    BYTE m_bThreshold = 0;
    BYTE m_bHalftone = 0;
    BYTE m_bTone = 0;
    LONG m_lBWLevelMode = 0;

    // State flags.
    BOOL m_bFeederSelected = FALSE;
    LONG m_lDocumentHandling = 0;  // bit 4 = duplex
    BOOL m_bBackSidePending = FALSE;
    BOOL m_bWindowSent = FALSE;
    LONG m_bAcquiring = 0;
    BOOL m_bCancelRequested = FALSE;
    BOOL m_bButtonLatch = FALSE;
    BOOL m_bAnnounceFront = FALSE;  // USB: announce the next front READ
    BOOL m_bAnnounceBack = FALSE;   // USB: announce the next back READ
    LONG m_nCheckButton = 2;        // 2 until read
    LONG m_nReadBufSize = 2;        // cached with m_bReadBufSizeRead
    bool m_bReadBufSizeRead = false;
    LONG m_nSendToButtons = 0;

    // INQUIRY data: 96 standard bytes, then 100 bytes of page 0xF0.
    BYTE m_abInquiry[kInquirySize + kVpdF0Size] = {};

private:
    CKVXScanAPI() = default;
    void Construct(const char* portName, HANDLE port, DWORD* lastError);

    // One command record sent as the row says; *transferred receives the data bytes moved.
    // false when the scanner stayed busy past the USB transport's deadline.
    bool Send(SCSISCAN_CMD& cmd, BYTE* data, DWORD* transferred);
    void SendIoctl(SCSISCAN_CMD& cmd, BYTE* data, DWORD* transferred);
    bool UsbExchange(SCSISCAN_CMD& cmd, BYTE* data, DWORD* transferred);
    // One pass of the exchange: the read announcement where due, then the command.
    void UsbOnce(SCSISCAN_CMD& cmd, BYTE* data, DWORD* transferred, ULONGLONG deadline, bool* timedOut);
    // Command block, data phase and status of one command; the SCSI status, 0xFF when the
    // exchange broke off before a valid status block.
    BYTE UsbSingle(SCSISCAN_CMD& cmd, BYTE* data, DWORD* transferred, ULONGLONG deadline, bool* timedOut);
    void UsbRequestSense(SCSISCAN_CMD& cmd, ULONGLONG deadline, bool* timedOut);
    bool UsbWrite(const BYTE* bytes, DWORD length);
    bool UsbRead(BYTE* data, DWORD length, DWORD* read);
    bool UsbReadStatus(BYTE* status);
    DWORD ReadBufSize();
    void SetLastErrorCell(DWORD value) {
        if (m_pdwLastError) *m_pdwLastError = value;
    }

    std::string m_strPortName;
    HANDLE m_hPort = nullptr;
    HANDLE m_hDeviceMutex = nullptr;
    DWORD* m_pdwLastError = nullptr;
    LONG m_nModelIndex = 0;
    char m_szProductId[17] = {};
    HANDLE m_hErrorLogMapping = nullptr;
};

// The part of a port name after its last backslash.
std::string PortTail(const std::string& portName);

}  // namespace wiadrv
