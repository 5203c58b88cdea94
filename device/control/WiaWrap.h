// The WIA escape transport: the scanner's WIA minidriver is reached through a still-image
// device whose Escape takes a 40-byte header with the command block (and the data to
// send) and answers a 26-byte status block (and the data read).
//
// Every call into the still-image manager and device runs on one worker thread that the
// transport owns; the calling thread posts each such call into a one-slot mailbox and
// waits until the worker has run it. The worker drives a still-image transport of its
// own (the device side), which it shares with this object, so a worker that is stuck in
// a device call when this object is destroyed finishes on memory that is still alive.
#pragma once

#include <memory>

#include "StiTransport.h"
#include "win32/sync.h"

namespace vq {

// Escape codes of the minidriver's Escape.
constexpr DWORD kWiaEscapeDataOut = 3;
constexpr DWORD kWiaEscapeDataIn = 4;
constexpr DWORD kWiaEscapeNoData = 5;
// Function of the header: command pass-through.
constexpr DWORD kWiaEscapeFunction = 0x80000002;

constexpr size_t kWiaHeaderSize = 40;
constexpr size_t kWiaStatusSize = 26;
constexpr size_t kWiaHeaderCdbOffset = 22;
constexpr size_t kWiaHeaderCdbSize = 16;
constexpr size_t kWiaStatusSenseOffset = 8;
// The process-wide escape areas: header or status block and the data behind it.
constexpr size_t kWiaEscapeAreaSize = 0x80400;
// Above this size a request still goes out, with a debugger note.
constexpr DWORD kWiaLargeTransfer = 0x80000;

// The device-not-ready answer of Escape, handed back unchanged.
constexpr HRESULT kWiaDeviceNotReady = static_cast<HRESULT>(0x80070015);

// How long the stop waits for the worker: 30 waits of 1000 ms for the thread to end, and
// at most as long for each request the stop and the destruction post.
constexpr DWORD kWiaStopWaits = 30;
constexpr DWORD kWiaStopWaitMs = 1000;
constexpr DWORD kWiaNoEventSleepMs = 100;

// Mailbox request types.
enum WiaRequest : DWORD {
    kWiaStart = 0,
    kWiaStop = 1,
    kWiaCreateManager = 2,
    kWiaCreateDevice = 3,
    kWiaCloseDevice = 4,
    kWiaReleaseManager = 5,
    kWiaLockDevice = 6,
    kWiaUnlockDevice = 7,
    kWiaReadDeviceList = 8,
    kWiaReadLastErrorInfo = 9,
    kWiaGetDeviceStatus = 10,
    kWiaSubscribe = 11,
    kWiaUnsubscribe = 12,
    kWiaWriteErrorLog = 13,
    kWiaGetLaunchInformation = 14,
    kWiaGetDeviceInfo = 15,
    kWiaEscapeCommandRequest = 16,
    kWiaEscapeVersion = 17,
    kWiaEscapeFunction5 = 18,
    kWiaEscapeFunction4 = 19,
    kWiaEscapeFunction6 = 20,
    kWiaEscapeFunction7 = 21,
    kWiaEscapeFunction8 = 22,
    kWiaEscapeFunction9 = 23,
};

struct WiaMailbox;

class CWiaWrap : public CSti {
public:
    explicit CWiaWrap(DWORD kind);
    ~CWiaWrap() override;

    // Starts the worker (events, thread, start handshake); false when an event or the
    // thread cannot be created, with nothing left behind.
    bool StartWorker();
    // Ends the worker: the stop request, then up to 30 s for the thread to end; closes
    // the thread handle and the events whether or not it ended.
    void StopWorker();
    bool HasWorker() const;

    // Posting operations: each runs the operation of the same name on the worker.
    HRESULT CreateManager(DWORD kind) override;
    HRESULT CreateDevice(LPCWSTR name) override;
    HRESULT CloseDevice() override;
    HRESULT ReleaseManager() override;
    HRESULT LockDevice(DWORD timeoutMs) override;
    HRESULT UnlockDevice() override;
    HRESULT ReadDeviceList() override;
    HRESULT ReadLastErrorInfo(PSTI_ERROR_INFOW info) override;
    HRESULT GetDeviceStatus(PSTI_DEVICE_STATUS status) override;
    HRESULT Subscribe(LPSTISUBSCRIBE subscribe) override;
    HRESULT Unsubscribe() override;
    HRESULT WriteErrorLog(DWORD severity, LPCWSTR text) override;
    HRESULT GetLaunchInformation(LPWSTR name, DWORD* eventCode, LPWSTR eventName) override;
    STI_DEVICE_INFORMATIONW* GetDeviceInfo(LPCWSTR name, HRESULT* result) override;
    // Request 16: the command goes out as a WIA escape.
    HRESULT SendEscapeRequest(SRB_ExecSCSICmd* block) override;
    HRESULT EscapeVersion(DWORD* out) override;
    HRESULT EscapeFunction5(DWORD flag) override;
    HRESULT EscapeFunction4(DWORD a, DWORD b) override;
    HRESULT EscapeFunction6(DWORD a) override;
    HRESULT EscapeFunction7(DWORD flag) override;
    HRESULT EscapeFunction8(DWORD a) override;
    HRESULT EscapeFunction9(BYTE out[8]) override;

    // Operations that run on the calling thread, on the device side's state.
    HRESULT RawRead(LPVOID buffer, LPDWORD bytes) override;
    HRESULT RawWrite(LPVOID buffer, DWORD bytes) override;
    HRESULT EscapeFunction3(DWORD value) override;
    STI_DEVICE_INFORMATIONW* GetDeviceEntry(DWORD index) override;
    STI_DEVICE_INFORMATIONW* GetCurrentDeviceEntry() override;
    DWORD GetDeviceCount() override;
    void SetDeviceList(STI_DEVICE_INFORMATIONW* list, DWORD index, DWORD count) override;
    BOOL IsLaunchingDevice() override;
    int FindDeviceByLocalName(LPCSTR name) override;
    BOOL IsWindowsXp() override;

    // Appended operations.
    // Sends one request block as a WIA escape (runs on the worker): the Escape HRESULT;
    // E_FAIL with error kind 6 without a device or a block; E_INVALIDARG with error kind
    // 6, sending nothing, when the request does not fit the escape areas.
    virtual HRESULT WiaEscapeCommand(SRB_ExecSCSICmd* block);

    // The device side the worker drives (its device, name, lock state and list).
    CSti& DeviceSide() const;
    IStiDevice* Device() const { return DeviceSide().Device(); }
    IStillImageW* Manager() const { return DeviceSide().Manager(); }
    const WCHAR* DeviceName() const { return DeviceSide().DeviceName(); }
    bool IsLocked() const { return DeviceSide().IsLocked(); }
    // The worker thread's id (0 without a worker); tests check which thread calls out.
    DWORD WorkerThreadId() const;

private:
    // Stores the request in the mailbox, signals the worker and waits for its
    // completion; answers false without a worker. `limitMs` bounds both the wait for the
    // mailbox and the wait for completion (INFINITE: no bound); a post that runs out
    // gives the worker up.
    bool PostRequest(DWORD type, DWORD limitMs = INFINITE);
    // Posts and answers the worker's first or second result word (E_FAIL when not done).
    HRESULT PostForA(DWORD type);
    HRESULT PostForB(DWORD type);
    void SignalRequest();
    bool WaitCompletion(DWORD limitMs);
    // Gives up a worker that did not answer: it no longer touches this object.
    void AbandonWorker();
    bool OnWorker() const;

    std::shared_ptr<WiaMailbox> m_mailbox;
    HANDLE m_thread = nullptr;
    CRITICAL_SECTION m_lock;
};

// Wraps `block` as the escape header and data in `in` (kWiaEscapeAreaSize bytes): the
// header's total input length, function, CDB length, data length and CDB; for code 3 the
// data behind it. Answers the input size (tests build expected headers with it).
DWORD BuildWiaEscapeHeader(const SRB_ExecSCSICmd& block, DWORD code, BYTE* in);
// The escape code of a request block: 4 data in, 3 data out (also SEND DIAGNOSTIC
// without data), else 5.
DWORD WiaEscapeCodeOf(const SRB_ExecSCSICmd& block);

}  // namespace vq
