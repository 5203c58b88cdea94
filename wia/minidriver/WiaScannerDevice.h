// CWIAScannerDevice: the object the WIA service creates for one scanner. It implements the
// still-image driver interface IStiUSD, the minidriver interface IWiaMiniDrv and a
// non-delegating unknown that makes it aggregatable; it owns the open scanner port and one
// device-access object through which every command reaches the scanner.
#pragma once

#include <atomic>
#include <mutex>

#include "KVXScanAPI.h"
#include "sti/sti.h"
#include "sti/usd.h"
#include "wia/wia_props.h"
#include "wia/wia_service.h"
#include "win32/sync.h"
#include "win32/types.h"

namespace wiadrv {

// The unknown of an aggregatable object that never delegates.
class INonDelegatingUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

// The device-specific context of the scan item (32 bytes): its size, then what SetItemSize
// writes and the acquisition reads.
struct MINIDRV_ITEM_CONTEXT {
    LONG lSize;
    LONG lHeaderSize;
    LONG lImageSize;
    LONG lBytesPerScanLine;     // delivered: DWORD-aligned for the bitmap formats
    LONG lBytesPerScanLineRaw;  // as the scanner sends it
    LONG lRawImageSize;
    LONG lReserved[2];
};
static_assert(sizeof(MINIDRV_ITEM_CONTEXT) == 32, "MINIDRV_ITEM_CONTEXT is 32 bytes");

// 1 while an acquisition of any device object of the process runs.
extern std::atomic<LONG> g_bAcquiring;

// Transfer helpers of the acquisition: lines moved to their aligned places with zero pads
// (the new length), and the context checks of a transfer.
LONG AlignInPlace(BYTE* buffer, LONG length, LONG alignedLine, LONG rawLine);
HRESULT ValidateDataTransferContext(PMINIDRV_TRANSFER_CONTEXT transfer, IWiaLog* log = nullptr);

// The 52 event GUIDs of the panel's buttons: an unused first entry, Send to 1 to 9, the
// event of panel function 10, then Send to 10 to 50.
constexpr int kButtonEventCount = 52;
const GUID& ButtonEventGuid(int index);
// The Send to N event (N = 1 to 50) and the event of panel function 10.
const GUID& SendToEventGuid(int n);
const GUID& PanelFunction10EventGuid();

constexpr UINT kRootItemNameString = 300;
constexpr UINT kScanItemNameString = 301;

class CWIAScannerDevice final : public IStiUSD, public IWiaMiniDrv, public INonDelegatingUnknown {
public:
    // One reference, held by the creator; counts in the module lock count.
    explicit CWIAScannerDevice(IUnknown* outer);
    HRESULT PrivateInitialize();

    // IUnknown of IStiUSD and IWiaMiniDrv: to the controlling unknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IStiUSD.
    HRESULT STDMETHODCALLTYPE Initialize(PSTIDEVICECONTROL control, DWORD stiVersion, HKEY parametersKey) override;
    HRESULT STDMETHODCALLTYPE GetCapabilities(PSTI_USD_CAPS caps) override;
    HRESULT STDMETHODCALLTYPE GetStatus(PSTI_DEVICE_STATUS status) override;
    HRESULT STDMETHODCALLTYPE DeviceReset() override;
    HRESULT STDMETHODCALLTYPE Diagnostic(LPSTI_DIAG buffer) override;
    HRESULT STDMETHODCALLTYPE Escape(STI_RAW_CONTROL_CODE code, LPVOID inData, DWORD inSize, LPVOID outData,
                                     DWORD outSize, LPDWORD actual) override;
    HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastDeviceError) override;
    HRESULT STDMETHODCALLTYPE LockDevice() override;
    HRESULT STDMETHODCALLTYPE UnLockDevice() override;
    HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE event) override;
    HRESULT STDMETHODCALLTYPE GetNotificationData(LPSTINOTIFY buffer) override;
    HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO* info) override;

    // IWiaMiniDrv.
    HRESULT STDMETHODCALLTYPE drvInitializeWia(BYTE* wiasContext, LONG flags, BSTR deviceId, BSTR rootFullItemName,
                                               IUnknown* stiDevice, IUnknown* outer, IWiaDrvItem** rootItem,
                                               IUnknown** inner, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvAcquireItemData(BYTE* wiasContext, LONG flags, PMINIDRV_TRANSFER_CONTEXT transfer,
                                                 LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvInitItemProperties(BYTE* wiasContext, LONG flags, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvValidateItemProperties(BYTE* wiasContext, LONG flags, ULONG count,
                                                        const PROPSPEC* specs, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvWriteItemProperties(BYTE* wiasContext, LONG flags,
                                                     PMINIDRV_TRANSFER_CONTEXT transfer, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvReadItemProperties(BYTE* wiasContext, LONG flags, ULONG count,
                                                    const PROPSPEC* specs, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvLockWiaDevice(BYTE* wiasContext, LONG flags, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvUnLockWiaDevice(BYTE* wiasContext, LONG flags, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvAnalyzeItem(BYTE* wiasContext, LONG flags, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvGetDeviceErrorStr(LONG flags, LONG devErrVal, LPOLESTR* text,
                                                   LONG* devErr) override;
    HRESULT STDMETHODCALLTYPE drvDeviceCommand(BYTE* wiasContext, LONG flags, const GUID* command,
                                               IWiaDrvItem** item, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvGetCapabilities(BYTE* wiasContext, LONG flags, LONG* count,
                                                 WIA_DEV_CAP_DRV** capabilities, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvDeleteItem(BYTE* wiasContext, LONG flags, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvFreeDrvItemContext(LONG flags, BYTE* itemContext, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvGetWiaFormatInfo(BYTE* wiasContext, LONG flags, LONG* count,
                                                  WIA_FORMAT_INFO** formats, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvNotifyPnpEvent(const GUID* eventId, BSTR deviceId, ULONG reserved) override;
    HRESULT STDMETHODCALLTYPE drvUnInitializeWia(BYTE* wiasContext) override;

    // INonDelegatingUnknown.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // The non-delegating unknown as an IUnknown, what an aggregating outer object holds.
    IUnknown* InnerUnknown() { return &m_innerUnknown; }

    LONG m_nModelIndex = 0;
    LONG m_bAcquireActive = 0;
    HANDLE m_hDeviceMutex = nullptr;
    LONG m_cRef = 1;
    BOOL m_bInitialized = FALSE;
    IUnknown* m_punkOuter = nullptr;  // not counted
    IStiDeviceControl* m_pIStiDevControl = nullptr;
    DWORD m_dwLastOperationError = 0;
    DWORD m_dwLockTimeout = 15000;
    char* m_pszPortName = nullptr;
    HANDLE m_DefaultDeviceDataHandle = nullptr;
    CRITICAL_SECTION m_csNotify;
    HANDLE m_hSignalEvent = nullptr;  // not owned
    HANDLE m_hShutdownEvent = nullptr;
    HANDLE m_hEventThread = nullptr;
    // The pending event: written by the status-poll thread, taken by the service's
    // notification thread; m_eventLock guards it.
    GUID m_guidLastEvent = GUID_NULL;
    std::mutex m_eventLock;
    std::atomic<LONG> m_lPollSuspend{0};
    IWiaLog* m_pIWiaLog = nullptr;
    LONG m_nPanelMode = 0;
    // Read by the status-poll and release threads while application threads change them.
    std::atomic<LONG> m_bDeviceLocked{0};
    std::atomic<LONG> m_bShuttingDown{0};
    CKVXScanAPI* m_pScanAPI = nullptr;

    // Item tree. The still-image device is the service's: it is kept without a reference.
    IStiDevice* m_pStiDevice = nullptr;
    BSTR m_bstrDeviceID = nullptr;
    BSTR m_bstrRootFullItemName = nullptr;
    IWiaDrvItem* m_pIDrvItemRoot = nullptr;  // one reference
    BOOL m_bADFAttached = FALSE;
    BOOL m_bADFEnabled = FALSE;

    // Property tables: five parallel arrays (new[]) with one row per property. Names point
    // to constant texts; default values own what they hold, except the scan item's VT_CLSID
    // values, which point into m_pInitialFormats.
    LONG m_NumRootItemPropeties = 0;
    LPOLESTR* m_pszRootItemDefaults = nullptr;
    PROPID* m_piRootItemDefaults = nullptr;
    PROPVARIANT* m_pvRootItemDefaults = nullptr;
    PROPSPEC* m_psRootItemDefaults = nullptr;
    WIA_PROPERTY_INFO* m_wpiRootItemDefaults = nullptr;
    LONG m_NumItemPropeties = 0;
    LPOLESTR* m_pszItemDefaults = nullptr;
    PROPID* m_piItemDefaults = nullptr;
    PROPVARIANT* m_pvItemDefaults = nullptr;
    PROPSPEC* m_psItemDefaults = nullptr;
    WIA_PROPERTY_INFO* m_wpiItemDefaults = nullptr;

    // Supported-value lists (new[]), each built once.
    LONG m_NumSupportedFormats = 0;
    WIA_FORMAT_INFO* m_pSupportedFormats = nullptr;
    LONG m_NumSupportedDataTypes = 0;
    LONG* m_pSupportedDataTypes = nullptr;
    LONG m_NumSupportedIntents = 0;
    LONG* m_pSupportedIntents = nullptr;
    LONG m_NumSupportedTYMED = 0;
    LONG* m_pSupportedTYMED = nullptr;
    LONG m_NumSupportedCompressions = 0;
    LONG* m_pSupportedCompressions = nullptr;
    LONG m_NumSupportedPreviewModes = 0;
    LONG* m_pSupportedPreviewModes = nullptr;
    LONG m_NumInitialFormats = 0;
    GUID* m_pInitialFormats = nullptr;
    LONG m_NumSupportedResolutions = 0;
    LONG* m_pSupportedResolutions = nullptr;

    // The capability list (events and commands).
    LONG m_NumSupportedCommands = 0;
    LONG m_NumSupportedEvents = 0;
    LONG m_NumCapabilities = 0;
    WIA_DEV_CAP_DRV* m_pCapabilities = nullptr;

    // Status poll and events.
    bool IsTwainUsingScanner();
    bool SetSendToEvent(PSTI_DEVICE_STATUS status, LONG code);
    // A string of the module's table in a new 255-character block from CoTaskMemAlloc.
    HRESULT GetOLESTRResourceString(UINT id, LPOLESTR* text, BOOL flag);
    void SetPendingEvent(const GUID& event);
    GUID PendingEvent();

    HRESULT BuildItemTree();
    HRESULT DeleteItemTree();
    HRESULT BuildRootItemProperties();
    HRESULT DeleteRootItemProperties();
    HRESULT DeleteTopItemProperties();
    HRESULT BuildCapabilities();
    HRESULT BuildSupportedFormats();
    HRESULT BuildSupportedDataTypes();
    HRESULT BuildSupportedIntents();
    HRESULT BuildSupportedTYMED();
    HRESULT BuildSupportedCompressions();
    HRESULT BuildSupportedPreviewModes();
    HRESULT BuildInitialFormats();
    HRESULT BuildSupportedResolutions();
    HRESULT DeleteSupportedFormatsArrayContents();
    HRESULT DeleteSupportedDataTypesArrayContents();
    HRESULT DeleteSupportedIntentsArrayContents();
    HRESULT DeleteSupportedTYMEDArrayContents();
    HRESULT DeleteSupportedCompressionsArrayContents();
    HRESULT DeleteSupportedPreviewModesArrayContents();
    HRESULT DeleteInitialFormatsArrayContents();
    HRESULT DeleteSupportedResolutionsArrayContents();
    // A string of the module's table as a new BSTR (at most 254 characters).
    HRESULT GetBSTRResourceString(UINT id, BSTR* text, BOOL flag);

    // Scan-item table, validation and acquisition.
    LONG m_lTransferBufferSize = 65535;
    HRESULT BuildTopItemProperties();
    HRESULT CheckADFStatus(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context);
    HRESULT CheckPreview(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context);
    HRESULT CheckIntent(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context);
    HRESULT CheckDataType(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context);
    HRESULT CheckPreferredFormat(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context);
    HRESULT UpdateValidDepth(BYTE* wiasContext, LONG dataType, LONG* depth);
    HRESULT UpdateValidPages(BYTE* wiasContext);
    HRESULT SetItemSize(BYTE* wiasContext);
    HRESULT ScanItem(MINIDRV_ITEM_CONTEXT* item, PMINIDRV_TRANSFER_CONTEXT transfer, LONG* devErrVal);
    HRESULT ScanItemCB(MINIDRV_ITEM_CONTEXT* item, PMINIDRV_TRANSFER_CONTEXT transfer, LONG* devErrVal);
    HRESULT SendBitmapHeader(PMINIDRV_TRANSFER_CONTEXT transfer);
    void VerticalFlip(MINIDRV_ITEM_CONTEXT* item, PMINIDRV_TRANSFER_CONTEXT transfer);
    void SwapBuffer24(BYTE* buffer, LONG length);
    bool IsPreviewScan(BYTE* wiasContext);
    LONG GetPageCount(BYTE* wiasContext);

private:
    ~CWIAScannerDevice();

    // The IUnknown face of the non-delegating unknown.
    class Inner final : public IUnknown {
    public:
        explicit Inner(CWIAScannerDevice* owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
            return owner_->NonDelegatingQueryInterface(riid, object);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner_->NonDelegatingAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner_->NonDelegatingRelease(); }

    private:
        CWIAScannerDevice* owner_;
    };

    static DWORD WINAPI EventThread(LPVOID self);
    // The profile download rule of [Panel] Mode at a successful button poll.
    void PanelModeDownload(LONG hopper);

    // Release of the capability list, in its own trace scope.
    void DeleteCapabilitiesArrayContents();
    // The arrays of the root table (the lists stay).
    void FreeRootTable();

    Inner m_innerUnknown{this};
};

}  // namespace wiadrv
