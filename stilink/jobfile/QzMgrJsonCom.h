// The job link's COM face: the manager and device interfaces that stand in for the
// still-image manager and device, and the object that serves both, with its pseudo device
// and its command emulation.
//
// The manager has the still-image manager's methods without RefreshDeviceBus, the device
// the still-image device's without RawReadCommand: a caller that holds them as the
// system's interfaces may call every method up to those places.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "JobScanFunc.h"
#include "com/guid.h"
#include "com/unknown.h"
#include "sti/sti.h"

namespace qzmgr {

DEFINE_GUID(CLSID_QZMGRJSONCOMStiObj, 0x9C51D839, 0xC7EE, 0x422C, 0xA7, 0x7F, 0xC8, 0xC2, 0x58, 0x64, 0x8A, 0x1B);
DEFINE_GUID(IID_IQZMGRJSONCOMStiMgr, 0x92F2C85C, 0xFA8A, 0x4361, 0xA0, 0xC0, 0x43, 0x52, 0x2A, 0xB7, 0xC9, 0x38);
DEFINE_GUID(IID_IQZMGRJSONCOMStiDev, 0xB26B3AA5, 0xF6D2, 0x4BB1, 0x8E, 0xF4, 0xC3, 0x91, 0xED, 0x4E, 0xB2, 0xBC);
DEFINE_GUID(LIBID_QZMGRJSONCOMSTILib, 0xB997B339, 0x01C5, 0x4BD3, 0xA9, 0x90, 0x61, 0x0B, 0xDB, 0x34, 0x8F, 0xFF);

constexpr const char* kClassDescription = "QZMGRJSONCOMStiObj Class";
constexpr const char* kProjectName = "QZMGRJSONCOMSti";
constexpr const char* kProgId = "QZMGRJSONCOMSti.QZMGRJSONCOMStiObj.1";
constexpr const char* kVersionIndependentProgId = "QZMGRJSONCOMSti.QZMGRJSONCOMStiObj";
constexpr const char* kTypeLibHelp = "QZMGRJSONCOMSti 1.0 Type Library";

// The pseudo device that stands for the scan manager.
constexpr const char16_t* kPseudoInternalName = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\7777";
constexpr const char16_t* kPseudoVendor = u"MELKORA";
constexpr const char16_t* kPseudoDescription = u"QzMgrJson";
constexpr const char16_t* kPseudoPort = u"\\\\.\\Usbscan777";
constexpr const char16_t* kPseudoPropProvider = u"";
constexpr const char16_t* kPseudoLocalName = u"QzMgrJson";
constexpr DWORD kPseudoDeviceType = 0x00010001;
constexpr DWORD kPseudoCapabilities = 0x33;
constexpr DWORD kPseudoHardwareConfiguration = 4;

// The strings of a handed-out record: at most this many characters with the terminator.
constexpr size_t kStoreStringChars = 128;

// One record's room in a string store: a copy of the record and its five strings (vendor,
// device description, port, property provider, local name).
struct StoreRecord {
    STI_DEVICE_INFORMATIONW copy;
    WCHAR strings[5][kStoreStringChars];
};
static_assert(sizeof(StoreRecord) == sizeof(STI_DEVICE_INFORMATIONW) + 5 * kStoreStringChars * sizeof(WCHAR),
              "a store record is the record followed by its strings");

// Live objects and server locks of the module (DllCanUnloadNow).
std::atomic<long>& ModuleObjects();
std::atomic<long>& ModuleLocks();

// Test seam: the n-th allocation of a device list, record or string store from now fails
// (0: none fails).
void FailAllocationAfter(int n);

}  // namespace qzmgr

class IQZMGRJSONCOMStiDev;

class IQZMGRJSONCOMStiMgr : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE hinst, DWORD version) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceList(DWORD type, DWORD flags, DWORD* count, LPVOID* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPWSTR deviceName, LPVOID* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDevice(LPWSTR deviceName, DWORD mode, IQZMGRJSONCOMStiDev** device,
                                                   LPUNKNOWN outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceValue(LPWSTR deviceName, LPWSTR valueName, LPDWORD type,
                                                     LPBYTE data, LPDWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDeviceValue(LPWSTR deviceName, LPWSTR valueName, DWORD type, LPBYTE data,
                                                     DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSTILaunchInformation(LPWSTR deviceName, DWORD* eventCode,
                                                              LPWSTR eventName) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterLaunchApplication(LPWSTR appName, LPWSTR commandLine) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterLaunchApplication(LPWSTR appName) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnableHwNotifications(LPCWSTR deviceName, BOOL newState) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHwNotificationState(LPCWSTR deviceName, BOOL* currentState) = 0;
    virtual HRESULT STDMETHODCALLTYPE LaunchApplicationForDevice(LPWSTR deviceName, LPWSTR appName,
                                                                 LPSTINOTIFY notify) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetupDeviceParameters(PSTI_DEVICE_INFORMATIONW info) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD messageType, LPCWSTR message) = 0;
};

class IQZMGRJSONCOMStiDev : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE hinst, LPCWSTR deviceName, DWORD version, DWORD mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCapabilities(PSTI_DEV_CAPS caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(PSTI_DEVICE_STATUS status) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeviceReset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Diagnostic(LPSTI_DIAG buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE Escape(STI_RAW_CONTROL_CODE function, LPVOID inData, DWORD inSize,
                                             LPVOID outData, DWORD outSize, LPDWORD actual) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastDeviceError) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockDevice(DWORD timeout) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnLockDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE Subscribe(LPSTISUBSCRIBE subscribe) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastNotificationData(LPSTINOTIFY notify) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnSubscribe() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastErrorInfo(PSTI_ERROR_INFOW info) = 0;
};

class CQZMGRJSONCOMStiObj final : public IQZMGRJSONCOMStiMgr, public IQZMGRJSONCOMStiDev {
public:
    // Builds the object with one reference held by the caller (on the inner unknown when
    // aggregated); the command emulation is built with it.
    static HRESULT Create(IUnknown* outer, REFIID riid, void** object);

    // IUnknown (delegating to the outer object when aggregated).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IQZMGRJSONCOMStiMgr
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE hinst, DWORD version) override;
    HRESULT STDMETHODCALLTYPE GetDeviceList(DWORD type, DWORD flags, DWORD* count, LPVOID* buffer) override;
    HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPWSTR deviceName, LPVOID* buffer) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(LPWSTR deviceName, DWORD mode, IQZMGRJSONCOMStiDev** device,
                                           LPUNKNOWN outer) override;
    HRESULT STDMETHODCALLTYPE GetDeviceValue(LPWSTR, LPWSTR, LPDWORD, LPBYTE, LPDWORD) override;
    HRESULT STDMETHODCALLTYPE SetDeviceValue(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD) override;
    HRESULT STDMETHODCALLTYPE GetSTILaunchInformation(LPWSTR, DWORD*, LPWSTR) override;
    HRESULT STDMETHODCALLTYPE RegisterLaunchApplication(LPWSTR, LPWSTR) override;
    HRESULT STDMETHODCALLTYPE UnregisterLaunchApplication(LPWSTR) override;
    HRESULT STDMETHODCALLTYPE EnableHwNotifications(LPCWSTR, BOOL) override;
    HRESULT STDMETHODCALLTYPE GetHwNotificationState(LPCWSTR, BOOL*) override;
    HRESULT STDMETHODCALLTYPE LaunchApplicationForDevice(LPWSTR, LPWSTR, LPSTINOTIFY) override;
    HRESULT STDMETHODCALLTYPE SetupDeviceParameters(PSTI_DEVICE_INFORMATIONW) override;
    HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD, LPCWSTR) override;

    // IQZMGRJSONCOMStiDev
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE hinst, LPCWSTR deviceName, DWORD version, DWORD mode) override;
    HRESULT STDMETHODCALLTYPE GetCapabilities(PSTI_DEV_CAPS) override;
    HRESULT STDMETHODCALLTYPE GetStatus(PSTI_DEVICE_STATUS status) override;
    HRESULT STDMETHODCALLTYPE DeviceReset() override;
    HRESULT STDMETHODCALLTYPE Diagnostic(LPSTI_DIAG) override;
    HRESULT STDMETHODCALLTYPE Escape(STI_RAW_CONTROL_CODE function, LPVOID inData, DWORD inSize, LPVOID outData,
                                     DWORD outSize, LPDWORD actual) override;
    HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD) override;
    HRESULT STDMETHODCALLTYPE LockDevice(DWORD) override;
    HRESULT STDMETHODCALLTYPE UnLockDevice() override;
    HRESULT STDMETHODCALLTYPE RawReadData(LPVOID, LPDWORD, LPOVERLAPPED) override;
    HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID, DWORD, LPOVERLAPPED) override;
    HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) override;
    HRESULT STDMETHODCALLTYPE Subscribe(LPSTISUBSCRIBE) override;
    HRESULT STDMETHODCALLTYPE GetLastNotificationData(LPSTINOTIFY) override;
    HRESULT STDMETHODCALLTYPE UnSubscribe() override;
    HRESULT STDMETHODCALLTYPE GetLastErrorInfo(PSTI_ERROR_INFOW) override;

    // The command emulation (tests reach the job settings through it).
    CJobScanFunc& ScanFunc() { return *m_scanFunc; }

private:
    explicit CQZMGRJSONCOMStiObj(IUnknown* outer);
    ~CQZMGRJSONCOMStiObj();
    CQZMGRJSONCOMStiObj(const CQZMGRJSONCOMStiObj&) = delete;
    CQZMGRJSONCOMStiObj& operator=(const CQZMGRJSONCOMStiObj&) = delete;

    // The object's own unknown: the reference count and the interface table.
    class Inner final : public IUnknown {
    public:
        explicit Inner(CQZMGRJSONCOMStiObj* owner) : m_owner(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

    private:
        CQZMGRJSONCOMStiObj* m_owner;
    };

    // A zero-filled store of `count` records, kept until the object dies; null when it
    // cannot be allocated.
    qzmgr::StoreRecord* NewStore(DWORD count);

    // Interlocked: the class is registered for every threading model.
    std::atomic<ULONG> m_refs{0};
    Inner m_inner;
    IUnknown* m_outer;  // the controlling unknown: the outer object, or m_inner
    IStillImageW* m_sti = nullptr;
    // Every store handed out: the strings of every list and record stay valid while the
    // object lives, whatever the caller does with an older list.
    std::vector<std::unique_ptr<qzmgr::StoreRecord[]>> m_stores;
    std::unique_ptr<CJobScanFunc> m_scanFunc;
};
