// CKVXScanAPI: the device-access object of one opened device, the only code of the driver
// that talks to the scanner. Every command goes through DeviceCommand, which builds the
// command of one of the build's kinds and sends it with the scanner-class pass-through
// or, for rows that say so, as USB command blocks on the scanner's bulk pipe. All traffic
// of a port is serialised by the device-API mutex "Global\P<port tail>".
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "DriverBuild.h"
#include "FakeScanAPI.h"
#include "ScanRecords.h"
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
// The driver error of a READ whose data is not there yet (sense key 3, 0x80/0x13).
constexpr DWORD kDriverErrorNoDataYet = 5039;

// ScanData phases.
constexpr LONG kScanFirstBlock = 0;
constexpr LONG kScanNextBlock = 1;
constexpr LONG kScanFinish = 3;

// The tone curve of the window: 256 entries by input level, from the row's highlight,
// shadow and gamma (times 10), the brightness and contrast settings and BWLevelMode.
void BuildToneTable(LONG highlight, LONG shadow, LONG gamma10, LONG brightness, LONG contrast, bool bwLevelMode,
                    BYTE* table);

// The single-model branch's tone curve: gamma 1.8 for colour, 1.0 otherwise, brightness
// added and contrast as a cosine; line art and grey negate the brightness and store the
// table reversed and inverted.
void BuildSingleModelToneTable(LONG brightness, LONG contrast, bool colour, BYTE* table);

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

    // The status poll's button poll: also reports the hopper (1 when status byte 14 bit 2
    // is clear).
    HRESULT FakeScanner_PollButtonAndHopper(LONG* event, LONG* hopper);
    // Document handling for the root item: the row's default selection (its duplex bit
    // from the "Duplex" setting on duplex-capable rows) and valid bits.
    HRESULT XFakeScanner_GetXRootPropertyInfo(LONG* selectDefault, LONG* selectValid);
    // Sends the profile of the profile-data library, when there is one, with SEND 0xA0.
    HRESULT FakeScanner_DownloadProfile();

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
    // Set by the acquisition thread, read by the status-poll thread.
    std::atomic<LONG> m_bAcquiring{0};
    BOOL m_bCancelRequested = FALSE;
    BOOL m_bButtonLatch = FALSE;
    BOOL m_bAnnounceFront = FALSE;  // USB: announce the next front READ
    BOOL m_bAnnounceBack = FALSE;   // USB: announce the next back READ
    LONG m_nCheckButton = 2;        // 2 until read
    LONG m_nReadBufSize = 2;        // cached with m_bReadBufSizeRead
    bool m_bReadBufSizeRead = false;
    LONG m_nSendToButtons = 0;
    // The settings of the last tone curve the single-model branch sent.
    LONG m_lToneDataType = -1;
    LONG m_lToneBrightness = 0;
    LONG m_lToneContrast = 0;

    // INQUIRY data: 96 standard bytes, then 100 bytes of page 0xF0.
    BYTE m_abInquiry[kInquirySize + kVpdF0Size] = {};

    // Read buffers of the two sides and one line of front bytes.
    SCAN_SIDE_BUFFER m_Front = {};
    SCAN_SIDE_BUFFER m_Back = {};
    BYTE* m_pLineBuffer = nullptr;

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
    DWORD LastErrorCell() const { return m_pdwLastError ? *m_pdwLastError : 0; }

    // Scan operations (ScanOperations.cpp, ScanWindow.cpp, ScanData.cpp).
    bool DuplexFeeder() const;
    // TEST UNIT READY until it answers 0, at most `tries` times, waiting `pause` ms after
    // each other answer (not after the last when pauseAfterLast is false); the last result.
    HRESULT TestUnitReadyRepeated(int tries, DWORD pause, bool pauseAfterLast);
    HRESULT PollButton(LONG* event, LONG* hopper);
    HRESULT SetUpSides();
    HRESULT SendWindowAndTone();
    HRESULT SendSingleModelTone(bool colour);
    void ReleaseSideBuffers();
    // One image READ of a side; the length without the end mark in *got. With `noDataOk` a
    // 5039 answer is no data (*noData set), not a failure.
    HRESULT ReadSide(bool back, BYTE* to, DWORD length, DWORD* got, bool* end, bool noDataOk, bool* noData);
    // A back READ of `length` bytes stored at the back cursor as far as the mapping has room;
    // data beyond it is read and dropped.
    HRESULT ReadBackIntoMapping(DWORD length, DWORD* got, bool* end, bool* noData);
    void Deliver(const SCAN_SIDE_BUFFER& side, const BYTE* from, DWORD bytes, BYTE* to) const;
    HRESULT SimplexRead(BYTE* buffer, LONG length, LONG* returned);
    HRESULT DuplexRead(BYTE* buffer, LONG length, LONG* returned);
    HRESULT BackDelivery(BYTE* buffer, LONG length, LONG* returned);
    HRESULT DuplexDrain();
    HRESULT SimplexDrain();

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
