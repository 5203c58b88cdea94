// The still-image transport: each request goes through the device interface's Escape as
// a SCSI_ESCAPE_COMMAND. The manager is the system still-image manager (interface kinds
// 0 and 3) or an in-process command server created by class identifier (6, 9 to 12).
#pragma once

#include <string>

#include "Aspi32.h"
#include "ScsiEscape.h"
#include "com/guid.h"
#include "sti/sti.h"

namespace vq {

// Command servers by interface kind.
DEFINE_GUID(CLSID_CommandServer6, 0x77ABB6FB, 0xDD0F, 0x4F57, 0xB8, 0xFF, 0x02, 0x79, 0x45, 0xBC, 0xEF, 0x57);
DEFINE_GUID(IID_CommandServer6, 0x29A33603, 0x6990, 0x4B13, 0x8A, 0x21, 0xF5, 0xB8, 0xBC, 0xD8, 0x9A, 0x35);
DEFINE_GUID(CLSID_CommandServer9, 0x3F3DC080, 0x56FC, 0x46D1, 0x88, 0x55, 0x38, 0xA7, 0x33, 0x1C, 0xED, 0x3F);
DEFINE_GUID(IID_CommandServer9, 0xDC5F0338, 0x7C29, 0x4C4C, 0xB4, 0xA1, 0x02, 0x58, 0x9B, 0xF1, 0xC1, 0x17);
DEFINE_GUID(CLSID_CommandServer10, 0x167890CD, 0x6490, 0x4948, 0xB2, 0x01, 0xD4, 0xC9, 0x3F, 0x6A, 0x04, 0x45);
DEFINE_GUID(IID_CommandServer10, 0x8661C0D4, 0x3613, 0x4704, 0x8D, 0x95, 0x4C, 0x43, 0x57, 0xFD, 0x79, 0x46);
DEFINE_GUID(CLSID_LANSCANLINK, 0xEA8036D9, 0x63AF, 0x460F, 0x85, 0x8E, 0x1A, 0xEF, 0x86, 0xA9, 0xF7, 0xD5);
DEFINE_GUID(IID_ILANSCANLINKStiMgr, 0xD4D719DB, 0x740F, 0x48B0, 0x84, 0xF1, 0xA2, 0xEA, 0x45, 0x40, 0xEE, 0x9E);
DEFINE_GUID(CLSID_QZMGRJSONCOM, 0x9C51D839, 0xC7EE, 0x422C, 0xA7, 0x7F, 0xC8, 0xC2, 0x58, 0x64, 0x8A, 0x1B);
DEFINE_GUID(IID_IQZMGRJSONCOMStiMgr, 0x92F2C85C, 0xFA8A, 0x4361, 0xA0, 0xC0, 0x43, 0x52, 0x2A, 0xB7, 0xC9, 0x38);

constexpr DWORD kInterfaceSystemSti = 0;
constexpr DWORD kInterfaceAspi = 3;
constexpr DWORD kInterfaceCommandServer6 = 6;
constexpr DWORD kInterfaceWiaEscape = 8;
constexpr DWORD kInterfaceCommandServer9 = 9;
constexpr DWORD kInterfaceCommandServer10 = 10;
constexpr DWORD kInterfaceNetworkLink = 11;
constexpr DWORD kInterfaceJobLink = 12;

// The command server of an interface kind; false for the kinds served by the system manager.
bool CommandServerOfKind(DWORD kind, CLSID* clsid, IID* iid);

constexpr size_t kDeviceNameChars = 129;
// How long unlocking waits for the lock helper to end before it goes on without it.
constexpr DWORD kLockHelperWaitMs = 5000;
constexpr DWORD kLockRetries = 10;
constexpr DWORD kLockRetryWaitMs = 100;

// The request status low byte that the device side reports in SCSI_ESCAPE_STATUS.
constexpr BYTE kEscapeRequestDone = 1;

class CSti : public CAspi32 {
public:
    // `kind` selects the manager that CreateManager creates.
    explicit CSti(DWORD kind);
    ~CSti() override;

    BOOL OpenTransport(int requests, int slots) override;
    void CloseTransport() override;
    BOOL ExecuteRequest(const SRB_ExecSCSICmd* request, int index, DWORD length, BOOL* completed) override;
    BOOL SendReset() override;

    // Added operations, in their slot order.
    virtual HRESULT CreateManager(DWORD kind);
    virtual HRESULT CreateDevice(LPCWSTR name);
    virtual HRESULT CloseDevice();
    virtual HRESULT ReleaseManager();
    virtual HRESULT LockDevice(DWORD timeoutMs);
    virtual HRESULT UnlockDevice();
    virtual HRESULT ReadDeviceList();
    virtual HRESULT RawRead(LPVOID buffer, LPDWORD bytes);
    virtual HRESULT RawWrite(LPVOID buffer, DWORD bytes);
    virtual HRESULT ReadLastErrorInfo(PSTI_ERROR_INFOW info);
    virtual HRESULT GetDeviceStatus(PSTI_DEVICE_STATUS status);
    virtual HRESULT Subscribe(LPSTISUBSCRIBE subscribe);
    virtual HRESULT Unsubscribe();
    virtual HRESULT WriteErrorLog(DWORD severity, LPCWSTR text);
    virtual HRESULT GetLaunchInformation(LPWSTR name, DWORD* eventCode, LPWSTR eventName);
    // The manager's entry of a device, copied into a block of this transport's own
    // (freed with LocalFree); null when the manager does not know the name.
    virtual STI_DEVICE_INFORMATIONW* GetDeviceInfo(LPCWSTR name, HRESULT* result);
    virtual HRESULT SendEscapeRequest(SRB_ExecSCSICmd* block);
    virtual HRESULT EscapeVersion(DWORD* out);
    virtual HRESULT EscapeFunction3(DWORD value);
    virtual HRESULT EscapeFunction5(DWORD flag);
    virtual HRESULT EscapeFunction4(DWORD a, DWORD b);
    virtual HRESULT EscapeFunction6(DWORD a);
    virtual HRESULT EscapeFunction7(DWORD flag);
    virtual HRESULT EscapeFunction8(DWORD a);
    virtual HRESULT EscapeFunction9(BYTE out[8]);
    virtual STI_DEVICE_INFORMATIONW* GetDeviceEntry(DWORD index);
    virtual STI_DEVICE_INFORMATIONW* GetCurrentDeviceEntry();
    virtual DWORD GetDeviceCount();
    // Takes over a list (a LocalAlloc block), freeing the one held before.
    virtual void SetDeviceList(STI_DEVICE_INFORMATIONW* list, DWORD index, DWORD count);
    virtual BOOL IsLaunchingDevice();
    // Index of the first entry whose local name equals `name` (case-insensitive, 128
    // characters), or -1.
    virtual int FindDeviceByLocalName(LPCSTR name);
    virtual BOOL IsWindowsXp();

    DWORD ManagerKind() const { return m_kind; }
    IStillImageW* Manager() const { return m_manager; }
    IStiDevice* Device() const { return m_device; }
    const WCHAR* DeviceName() const { return m_deviceName; }
    bool IsLocked() const { return m_locked; }
    HANDLE DeviceEvent() const { return m_event; }
    HANDLE HelperProcess() const { return m_helper; }
    // "Global\VQ_" and the device name with its last backslash turned into '-'.
    static std::u16string DeviceEventName(const WCHAR* deviceName);

private:
    HRESULT SendPrivate(SCSI_ESCAPE_PRIVATE* record, DWORD size, LPVOID out, DWORD outSize);
    void StartLockHelper();
    void ReportReadStatistics(const SRB_ExecSCSICmd& block, bool beforeSend);

    DWORD m_kind;
    IStillImageW* m_manager = nullptr;
    IStiDevice* m_device = nullptr;
    STI_DEVICE_INFORMATIONW* m_list = nullptr;
    DWORD m_count = 0;
    DWORD m_index = 0;
    WCHAR m_deviceName[kDeviceNameChars + 1] = {};
    bool m_locked = false;
    HANDLE m_event = nullptr;
    HANDLE m_helper = nullptr;
    // Read statistics of page reads (READ(10) of data type 0).
    bool m_lastWasPageRead = false;
    DWORD m_pageReadBytes = 0;
};

}  // namespace vq
