// The network link's COM face: the manager and device interfaces that stand in for the
// still-image manager and device, and the object that serves both with one session.
//
// The manager has the still-image manager's methods without RefreshDeviceBus, the device
// the still-image device's without RawReadCommand: a caller that holds them as the
// system's interfaces may call every method up to those places.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "NetworkScanFunc.h"
#include "com/guid.h"
#include "com/unknown.h"
#include "sti/sti.h"

namespace lanscan {

DEFINE_GUID(CLSID_LANSCANLINKStiObj, 0xEA8036D9, 0x63AF, 0x460F, 0x85, 0x8E, 0x1A, 0xEF, 0x86, 0xA9, 0xF7, 0xD5);
DEFINE_GUID(IID_ILANSCANLINKStiMgr, 0xD4D719DB, 0x740F, 0x48B0, 0x84, 0xF1, 0xA2, 0xEA, 0x45, 0x40, 0xEE, 0x9E);
DEFINE_GUID(IID_ILANSCANLINKStiDev, 0x21A48436, 0x7CFF, 0x4375, 0x98, 0xA3, 0xB2, 0x75, 0x04, 0xFB, 0xA9, 0x6A);
DEFINE_GUID(LIBID_LANSCANLINKSTILib, 0xB5FBB606, 0x7587, 0x437E, 0xA6, 0x48, 0x46, 0xD4, 0xE3, 0xD9, 0x80, 0x4C);

constexpr const char* kClassDescription = "LANSCANLINKStiObj Class";
constexpr const char* kProgId = "LANSCANLINKSti.LANSCANLINKStiObj.1";
constexpr const char* kVersionIndependentProgId = "LANSCANLINKSti.LANSCANLINKStiObj";
constexpr const char* kTypeLibHelp = "LANSCANLINKSti 1.0 Type Library";

// The pseudo device that stands for the network scanner.
constexpr const char16_t* kPseudoInternalName = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\9999";
constexpr const char16_t* kPseudoVendor = u"MELKORA";
constexpr const char16_t* kPseudoDescription = u"vq-5100QZ";
constexpr const char16_t* kPseudoPort = u"\\\\.\\Usbscan999";
constexpr const char16_t* kPseudoLocalName = u"vq-5100QZ Net";
constexpr DWORD kPseudoDeviceType = 0x00010001;
constexpr DWORD kPseudoCapabilities = 0x33;
constexpr DWORD kPseudoHardwareConfiguration = 4;

// Strings of a handed-out list: at most this many characters plus the terminator.
constexpr size_t kListStringChars = 128;

// Live objects and server locks of the module (DllCanUnloadNow).
std::atomic<long>& ModuleObjects();
std::atomic<long>& ModuleLocks();

}  // namespace lanscan

class ILANSCANLINKStiDev;

class ILANSCANLINKStiMgr : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE hinst, DWORD version) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceList(DWORD type, DWORD flags, DWORD* count, LPVOID* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPWSTR deviceName, LPVOID* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDevice(LPWSTR deviceName, DWORD mode, ILANSCANLINKStiDev** device,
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
                                                                 LPBYTE notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetupDeviceParameters(LPBYTE deviceRecord) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD messageType, LPCWSTR message) = 0;
};

class ILANSCANLINKStiDev : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE hinst, LPCWSTR deviceName, DWORD version, DWORD mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCapabilities(LPBYTE capabilities) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(LPBYTE status) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeviceReset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Diagnostic(LPBYTE buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE Escape(DWORD function, LPVOID inData, DWORD inSize, LPVOID outData,
                                             DWORD outSize, LPDWORD actual) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD error) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockDevice(DWORD timeout) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnLockDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD size, LPBYTE overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD size, LPBYTE overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID buffer, DWORD size, LPBYTE overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE Subscribe(LPBYTE subscription) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastNotificationData(LPBYTE notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnSubscribe() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastErrorInfo(LPBYTE errorInformation) = 0;
};

class CLANSCANLINKStiObj final : public ILANSCANLINKStiMgr, public ILANSCANLINKStiDev {
public:
    // Builds the object with one reference held by the caller (on the inner unknown when
    // aggregated); the session object is built with it.
    static HRESULT Create(IUnknown* outer, REFIID riid, void** object);

    // IUnknown (delegating to the outer object when aggregated).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ILANSCANLINKStiMgr
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE hinst, DWORD version) override;
    HRESULT STDMETHODCALLTYPE GetDeviceList(DWORD type, DWORD flags, DWORD* count, LPVOID* buffer) override;
    HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPWSTR deviceName, LPVOID* buffer) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(LPWSTR deviceName, DWORD mode, ILANSCANLINKStiDev** device,
                                           LPUNKNOWN outer) override;
    HRESULT STDMETHODCALLTYPE GetDeviceValue(LPWSTR, LPWSTR, LPDWORD, LPBYTE, LPDWORD) override;
    HRESULT STDMETHODCALLTYPE SetDeviceValue(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD) override;
    HRESULT STDMETHODCALLTYPE GetSTILaunchInformation(LPWSTR, DWORD*, LPWSTR) override;
    HRESULT STDMETHODCALLTYPE RegisterLaunchApplication(LPWSTR, LPWSTR) override;
    HRESULT STDMETHODCALLTYPE UnregisterLaunchApplication(LPWSTR) override;
    HRESULT STDMETHODCALLTYPE EnableHwNotifications(LPCWSTR, BOOL) override;
    HRESULT STDMETHODCALLTYPE GetHwNotificationState(LPCWSTR, BOOL*) override;
    HRESULT STDMETHODCALLTYPE LaunchApplicationForDevice(LPWSTR, LPWSTR, LPBYTE) override;
    HRESULT STDMETHODCALLTYPE SetupDeviceParameters(LPBYTE) override;
    HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD, LPCWSTR) override;

    // ILANSCANLINKStiDev
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE hinst, LPCWSTR deviceName, DWORD version, DWORD mode) override;
    HRESULT STDMETHODCALLTYPE GetCapabilities(LPBYTE) override;
    HRESULT STDMETHODCALLTYPE GetStatus(LPBYTE status) override;
    HRESULT STDMETHODCALLTYPE DeviceReset() override;
    HRESULT STDMETHODCALLTYPE Diagnostic(LPBYTE) override;
    HRESULT STDMETHODCALLTYPE Escape(DWORD function, LPVOID inData, DWORD inSize, LPVOID outData, DWORD outSize,
                                     LPDWORD actual) override;
    HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD) override;
    HRESULT STDMETHODCALLTYPE LockDevice(DWORD) override;
    HRESULT STDMETHODCALLTYPE UnLockDevice() override;
    HRESULT STDMETHODCALLTYPE RawReadData(LPVOID, LPDWORD, LPBYTE) override;
    HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID, DWORD, LPBYTE) override;
    HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID, DWORD, LPBYTE) override;
    HRESULT STDMETHODCALLTYPE Subscribe(LPBYTE) override;
    HRESULT STDMETHODCALLTYPE GetLastNotificationData(LPBYTE) override;
    HRESULT STDMETHODCALLTYPE UnSubscribe() override;
    HRESULT STDMETHODCALLTYPE GetLastErrorInfo(LPBYTE) override;

    // The session object (tests reach the link's state through it).
    CNetworkScanFunc& Session() { return *m_session; }

private:
    explicit CLANSCANLINKStiObj(IUnknown* outer);
    ~CLANSCANLINKStiObj();
    CLANSCANLINKStiObj(const CLANSCANLINKStiObj&) = delete;
    CLANSCANLINKStiObj& operator=(const CLANSCANLINKStiObj&) = delete;

    // The object's own unknown: the reference count and the interface table.
    class Inner final : public IUnknown {
    public:
        explicit Inner(CLANSCANLINKStiObj* owner) : m_owner(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

    private:
        CLANSCANLINKStiObj* m_owner;
    };

    // Copies `text` (cut to the list's string width) into `slot` and returns it.
    static LPWSTR PutString(WCHAR* slot, LPCWSTR text);
    // Fills an entry with the pseudo device; its strings go to `strings` (5 slots).
    static void FillPseudoDevice(STI_DEVICE_INFORMATIONW& entry, WCHAR* strings);

    std::atomic<ULONG> m_refs{0};
    Inner m_inner;
    IUnknown* m_outer;  // the controlling unknown: the outer object, or m_inner
    std::unique_ptr<CNetworkScanFunc> m_session;
    IStillImageW* m_sti = nullptr;
    std::vector<std::unique_ptr<WCHAR[]>> m_strings;  // one block per handed-out list
    STI_DEVICE_INFORMATIONW* m_pseudo = nullptr;      // GetDeviceInfo's record (LocalAlloc)
    std::unique_ptr<WCHAR[]> m_pseudoStrings;
};
