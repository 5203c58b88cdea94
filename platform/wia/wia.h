// The Windows image-acquisition (WIA) service as a minidriver meets it: the minidriver
// interface IWiaMiniDrv that the service calls, and the service's log object IWiaLog
// (class CLSID_WiaLog, which every process can create) with its formatting helper.
//
// The log object writes its records into a process-wide sink that tests read.
#pragma once

#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/guid.h"
#include "com/unknown.h"
#include "win32/types.h"

// {A1E75357-881A-419E-83E2-BB16DB197C68}
DEFINE_GUID(CLSID_WiaLog, 0xA1E75357, 0x881A, 0x419E, 0x83, 0xE2, 0xBB, 0x16, 0xDB, 0x19, 0x7C, 0x68);
// {A00C10B6-82A1-452F-8B6C-86062AAD6890}
DEFINE_GUID(IID_IWiaLog, 0xA00C10B6, 0x82A1, 0x452F, 0x8B, 0x6C, 0x86, 0x06, 0x2A, 0xAD, 0x68, 0x90);
// {D8CDEE14-3C6C-11D2-9A35-00C04FA36145}
DEFINE_GUID(IID_IWiaMiniDrv, 0xD8CDEE14, 0x3C6C, 0x11D2, 0x9A, 0x35, 0x00, 0xC0, 0x4F, 0xA3, 0x61, 0x45);

// Record kinds of IWiaLog::Log.
#define WIALOG_TRACE 0x00000001
#define WIALOG_WARNING 0x00000002
#define WIALOG_ERROR 0x00000004

#define WIALOG_NO_RESOURCE_ID 0

class IWiaLog : public IUnknown {
public:
    // The module whose records follow.
    virtual HRESULT STDMETHODCALLTYPE InitializeLog(HINSTANCE instance) = 0;
    // The HRESULT of a failure just logged.
    virtual HRESULT STDMETHODCALLTYPE hResult(HRESULT hr) = 0;
    // One record; the text stays the caller's.
    virtual HRESULT STDMETHODCALLTYPE Log(LONG flags, LONG resourceId, LONG detail, BSTR text) = 0;
};

// The service's formatting helper: printf rules, the result a new BSTR that the caller
// frees with SysFreeString (null when it cannot be allocated).
BSTR wiasFormatArgs(LPCSTR format, ...) __attribute__((format(printf, 1, 2)));

// Records the service hands a minidriver; their contents belong to the parts of the
// service that fill them (item tree, properties, transfers).
class IWiaDrvItem;
typedef struct _MINIDRV_TRANSFER_CONTEXT MINIDRV_TRANSFER_CONTEXT, *PMINIDRV_TRANSFER_CONTEXT;
typedef struct _WIA_DEV_CAP_DRV WIA_DEV_CAP_DRV, *PWIA_DEV_CAP_DRV;
typedef struct _WIA_FORMAT_INFO WIA_FORMAT_INFO, *PWIA_FORMAT_INFO;
typedef struct tagPROPSPEC PROPSPEC;

// One event or command a minidriver offers (drvGetCapabilities). The texts belong to the
// driver's list.
struct _WIA_DEV_CAP_DRV {
    GUID* guid;
    ULONG ulFlags;
    LPOLESTR wszName;
    LPOLESTR wszDescription;
    LPOLESTR wszIcon;
};

// Flags of drvGetCapabilities and of the list's entries.
#define WIA_DEVICE_COMMANDS 0x00000001
#define WIA_DEVICE_EVENTS 0x00000002
#define WIA_NOTIFICATION_EVENT 0x00000001
#define WIA_ACTION_EVENT 0x00000002

// {A28BBADE-64B6-11D2-A231-00C04FA31809}
DEFINE_GUID(WIA_EVENT_DEVICE_CONNECTED, 0xA28BBADE, 0x64B6, 0x11D2, 0xA2, 0x31, 0x00, 0xC0, 0x4F, 0xA3, 0x18, 0x09);
// {143E4E83-6497-11D2-A231-00C04FA31809}
DEFINE_GUID(WIA_EVENT_DEVICE_DISCONNECTED, 0x143E4E83, 0x6497, 0x11D2, 0xA2, 0x31, 0x00, 0xC0, 0x4F, 0xA3, 0x18,
            0x09);
// {A0922FF9-C3B4-411C-9E29-03A66993D2BE}
DEFINE_GUID(WIA_EVENT_POWER_SUSPEND, 0xA0922FF9, 0xC3B4, 0x411C, 0x9E, 0x29, 0x03, 0xA6, 0x69, 0x93, 0xD2, 0xBE);
// {618F153E-F686-4350-9634-4115A304830C}
DEFINE_GUID(WIA_EVENT_POWER_RESUME, 0x618F153E, 0xF686, 0x4350, 0x96, 0x34, 0x41, 0x15, 0xA3, 0x04, 0x83, 0x0C);
// {A6C5A715-8C6E-11D2-977A-0000F87A926F}
DEFINE_GUID(WIA_EVENT_SCAN_IMAGE, 0xA6C5A715, 0x8C6E, 0x11D2, 0x97, 0x7A, 0x00, 0x00, 0xF8, 0x7A, 0x92, 0x6F);
// {9B26B7B2-ACAD-11D2-A093-00C04F72DC3C}
DEFINE_GUID(WIA_CMD_SYNCHRONIZE, 0x9B26B7B2, 0xACAD, 0x11D2, 0xA0, 0x93, 0x00, 0xC0, 0x4F, 0x72, 0xDC, 0x3C);

class IWiaMiniDrv : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE drvInitializeWia(BYTE* wiasContext, LONG flags, BSTR deviceId,
                                                       BSTR rootFullItemName, IUnknown* stiDevice,
                                                       IUnknown* outer, IWiaDrvItem** rootItem,
                                                       IUnknown** inner, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvAcquireItemData(BYTE* wiasContext, LONG flags,
                                                         PMINIDRV_TRANSFER_CONTEXT transfer, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvInitItemProperties(BYTE* wiasContext, LONG flags, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvValidateItemProperties(BYTE* wiasContext, LONG flags, ULONG count,
                                                                const PROPSPEC* specs, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvWriteItemProperties(BYTE* wiasContext, LONG flags,
                                                             PMINIDRV_TRANSFER_CONTEXT transfer,
                                                             LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvReadItemProperties(BYTE* wiasContext, LONG flags, ULONG count,
                                                            const PROPSPEC* specs, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvLockWiaDevice(BYTE* wiasContext, LONG flags, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvUnLockWiaDevice(BYTE* wiasContext, LONG flags, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvAnalyzeItem(BYTE* wiasContext, LONG flags, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvGetDeviceErrorStr(LONG flags, LONG devErrVal, LPOLESTR* text,
                                                           LONG* devErr) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvDeviceCommand(BYTE* wiasContext, LONG flags, const GUID* command,
                                                       IWiaDrvItem** item, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvGetCapabilities(BYTE* wiasContext, LONG flags, LONG* count,
                                                         WIA_DEV_CAP_DRV** capabilities, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvDeleteItem(BYTE* wiasContext, LONG flags, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvFreeDrvItemContext(LONG flags, BYTE* itemContext, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvGetWiaFormatInfo(BYTE* wiasContext, LONG flags, LONG* count,
                                                          WIA_FORMAT_INFO** formats, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvNotifyPnpEvent(const GUID* eventId, BSTR deviceId, ULONG reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvUnInitializeWia(BYTE* wiasContext) = 0;
};

namespace plat {

struct WiaLogRecord {
    enum class Kind { Initialize, HResult, Text };
    Kind kind = Kind::Text;
    HINSTANCE instance = nullptr;  // Initialize
    HRESULT hr = S_OK;             // HResult
    LONG flags = 0;                // Text: WIALOG_TRACE, WIALOG_WARNING or WIALOG_ERROR
    LONG resourceId = 0;
    LONG detail = 0;
    std::string text;              // UTF-8
};

// Everything the log objects of this process received, oldest first.
std::vector<WiaLogRecord> wia_log_records();
void wia_log_clear();

}  // namespace plat
