#include "WiaWrap.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>

#include "Trace.h"
#include "win32/clock.h"
#include "win32/debug.h"
#include "win32/handles.h"
#include "win32/threads.h"

namespace vq {

namespace {

// Location numbers of this transport's reports (category kLocTransportCall).
enum : DWORD {
    kLocWiaNoDevice = 401,
    kLocWiaTooLarge = 402,
    kLocWiaWorkerStart = 403,
    kLocWiaWorkerGivenUp = 404,
};

constexpr BYTE kOpSendDiagnostic = 0x1D;

// The escape areas are process-wide and reused by every command; the command lock lets
// one command at a time use them, and this lock keeps two transports of one process
// (which the command lock does not order) from sharing them at once.
BYTE g_escapeIn[kWiaEscapeAreaSize];
BYTE g_escapeOut[kWiaEscapeAreaSize];
std::mutex g_escapeAreas;

void PutLe16(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void PutLe32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

// What the transport and its worker share: the events, the request slot and its result
// words, and the device side the worker drives. It outlives whichever of the two lets go
// last, so a worker given up by a destroyed transport still finds it.
struct WiaMailbox {
    ~WiaMailbox() { CloseEvents(); }
    void CloseEvents() {
        if (requestEvent) CloseHandle(requestEvent);
        if (completionEvent) CloseHandle(completionEvent);
        requestEvent = completionEvent = nullptr;
    }

    HANDLE requestEvent = nullptr;
    HANDLE completionEvent = nullptr;
    std::atomic<LONG> running{0};
    std::atomic<DWORD> threadId{0};

    // Set when the transport gave the worker up; from then on the worker touches neither
    // the transport nor the request block it was given. Guarded by `guard`.
    std::mutex guard;
    bool abandoned = false;
    CWiaWrap* owner = nullptr;

    // The request slot.
    DWORD type = kWiaStart;
    DWORD kind = 0;
    DWORD timeoutMs = 0;
    DWORD severity = 0;
    DWORD value1 = 0;
    DWORD value2 = 0;
    LPCWSTR name = nullptr;
    LPCWSTR text = nullptr;
    PSTI_ERROR_INFOW errorInfo = nullptr;
    PSTI_DEVICE_STATUS status = nullptr;
    LPSTISUBSCRIBE subscribe = nullptr;
    LPWSTR launchName = nullptr;
    DWORD* eventCode = nullptr;
    LPWSTR eventName = nullptr;
    SRB_ExecSCSICmd* block = nullptr;
    DWORD* versionOut = nullptr;
    BYTE* answer8 = nullptr;

    // Result words.
    HRESULT resultA = S_OK;
    HRESULT resultB = S_OK;
    STI_DEVICE_INFORMATIONW* resultC = nullptr;
    HRESULT resultCStatus = E_FAIL;

    std::unique_ptr<CSti> side;
};

namespace {

bool IsAbandoned(WiaMailbox& mb) {
    std::lock_guard<std::mutex> g(mb.guard);
    return mb.abandoned;
}

// Worker: waits for the next request; without an event there is none to wait for.
bool WaitRequest(WiaMailbox& mb) {
    if (!mb.requestEvent) {
        Sleep(kWiaNoEventSleepMs);
        mb.type = kWiaStart;
        return false;
    }
    return WaitForSingleObject(mb.requestEvent, INFINITE) == WAIT_OBJECT_0;
}

void SignalCompletion(WiaMailbox& mb) {
    if (!mb.completionEvent) {
        Sleep(kWiaNoEventSleepMs);
        return;
    }
    SetEvent(mb.completionEvent);
}

// Worker: runs the request in the slot and stores its result word; false for the stop.
bool DispatchRequest(WiaMailbox& mb) {
    CSti& side = *mb.side;
    switch (mb.type) {
    case kWiaStart: mb.resultA = S_OK; break;
    case kWiaStop: mb.resultA = S_OK; return false;
    case kWiaCreateManager: mb.resultA = side.CreateManager(mb.kind); break;
    case kWiaCreateDevice:
        // The worker's own open: lock at once, without a second trip through the mailbox.
        mb.resultA = side.CreateDevice(mb.name);
        if (SUCCEEDED(mb.resultA)) side.LockDevice(2000);
        break;
    case kWiaCloseDevice: mb.resultA = side.CloseDevice(); break;
    case kWiaReleaseManager: mb.resultA = side.ReleaseManager(); break;
    case kWiaLockDevice: mb.resultA = side.LockDevice(mb.timeoutMs); break;
    case kWiaUnlockDevice: mb.resultA = side.UnlockDevice(); break;
    case kWiaReadDeviceList: mb.resultA = side.ReadDeviceList(); break;
    case kWiaReadLastErrorInfo: mb.resultB = side.ReadLastErrorInfo(mb.errorInfo); break;
    case kWiaGetDeviceStatus: mb.resultB = side.GetDeviceStatus(mb.status); break;
    case kWiaSubscribe: mb.resultB = side.Subscribe(mb.subscribe); break;
    case kWiaUnsubscribe: mb.resultB = side.Unsubscribe(); break;
    case kWiaWriteErrorLog: mb.resultB = side.WriteErrorLog(mb.severity, mb.text); break;
    case kWiaGetLaunchInformation:
        mb.resultB = side.GetLaunchInformation(mb.launchName, mb.eventCode, mb.eventName);
        break;
    case kWiaGetDeviceInfo: mb.resultC = side.GetDeviceInfo(mb.name, &mb.resultCStatus); break;
    case kWiaEscapeCommandRequest: {
        CWiaWrap* owner = nullptr;
        {
            std::lock_guard<std::mutex> g(mb.guard);
            owner = mb.abandoned ? nullptr : mb.owner;
        }
        mb.resultB = owner ? owner->WiaEscapeCommand(mb.block) : E_FAIL;
        break;
    }
    case kWiaEscapeVersion: mb.resultB = side.EscapeVersion(mb.versionOut); break;
    case kWiaEscapeFunction5: mb.resultB = side.EscapeFunction5(mb.value1); break;
    case kWiaEscapeFunction4: mb.resultB = side.EscapeFunction4(mb.value1, mb.value2); break;
    case kWiaEscapeFunction6: mb.resultB = side.EscapeFunction6(mb.value1); break;
    case kWiaEscapeFunction7: mb.resultB = side.EscapeFunction7(mb.value1); break;
    case kWiaEscapeFunction8: mb.resultB = side.EscapeFunction8(mb.value1); break;
    case kWiaEscapeFunction9: mb.resultB = side.EscapeFunction9(mb.answer8); break;
    default: mb.resultA = mb.resultB = E_INVALIDARG; break;
    }
    return true;
}

DWORD WINAPI WorkerMain(LPVOID parameter) {
    std::shared_ptr<WiaMailbox> mb;
    {
        auto* handed = static_cast<std::shared_ptr<WiaMailbox>*>(parameter);
        mb = *handed;
        delete handed;
    }
    mb->running = 1;
    while (mb->running) {
        if (!WaitRequest(*mb)) continue;
        if (IsAbandoned(*mb)) break;
        const bool goOn = DispatchRequest(*mb);
        {
            // A transport that gave up waiting is gone: nobody waits for this answer.
            std::lock_guard<std::mutex> g(mb->guard);
            if (mb->abandoned) break;
        }
        SignalCompletion(*mb);
        if (!goOn) {
            mb->running = 0;
            break;
        }
    }
    // The last one to let go of the mailbox closes the device side (on this thread when
    // the transport gave the worker up) and the events.
    return 0;
}

}  // namespace

DWORD WiaEscapeCodeOf(const SRB_ExecSCSICmd& block) {
    const BYTE direction = block.SRB_Flags & (SRB_DIR_IN | SRB_DIR_OUT);
    if (direction == SRB_DIR_IN) return kWiaEscapeDataIn;
    if (direction == SRB_DIR_OUT) {
        // Only SEND DIAGNOSTIC goes as data out when it has no data.
        return block.SRB_BufLen == 0 && block.CDBByte[0] != kOpSendDiagnostic ? kWiaEscapeNoData : kWiaEscapeDataOut;
    }
    return kWiaEscapeNoData;
}

DWORD BuildWiaEscapeHeader(const SRB_ExecSCSICmd& block, DWORD code, BYTE* in) {
    const DWORD dataOut = code == kWiaEscapeDataOut ? block.SRB_BufLen : 0;
    if (!in || dataOut > kWiaEscapeAreaSize - kWiaHeaderSize || (dataOut && !block.SRB_BufPointer)) return 0;
    const DWORD inSize = static_cast<DWORD>(kWiaHeaderSize) + dataOut;
    const size_t cdbLength = block.SRB_CDBLen < kWiaHeaderCdbSize ? block.SRB_CDBLen : kWiaHeaderCdbSize;
    std::memset(in, 0, kWiaHeaderSize);
    PutLe32(in + 0, inSize);
    PutLe32(in + 4, kWiaEscapeFunction);
    PutLe16(in + 8, static_cast<DWORD>(cdbLength));
    PutLe32(in + 10, block.SRB_BufLen);
    std::memcpy(in + kWiaHeaderCdbOffset, block.CDBByte, cdbLength);
    if (dataOut) std::memcpy(in + kWiaHeaderSize, block.SRB_BufPointer, dataOut);
    return inSize;
}

CWiaWrap::CWiaWrap(DWORD kind) : CSti(kind), m_mailbox(std::make_shared<WiaMailbox>()) {
    m_mailbox->owner = this;
    m_mailbox->side = std::make_unique<CSti>(kind);
    InitializeCriticalSection(&m_lock);
}

CWiaWrap::~CWiaWrap() {
    FreeBuffer(-1);
    if (HasWorker()) {
        // Bounded: a worker stuck in a device call must not keep the destruction waiting.
        PostRequest(kWiaCloseDevice, kWiaStopWaits * kWiaStopWaitMs);
        PostRequest(kWiaReleaseManager, kWiaStopWaits * kWiaStopWaitMs);
    }
    StopWorker();
    DeleteCriticalSection(&m_lock);
    // The device side goes with the mailbox: here, or on a given-up worker once it is done.
    m_mailbox.reset();
}

CSti& CWiaWrap::DeviceSide() const { return *m_mailbox->side; }

DWORD CWiaWrap::WorkerThreadId() const { return m_thread ? m_mailbox->threadId.load() : 0; }

bool CWiaWrap::HasWorker() const {
    return m_thread && m_mailbox->requestEvent && m_mailbox->completionEvent && !IsAbandoned(*m_mailbox);
}

bool CWiaWrap::OnWorker() const { return m_thread && GetCurrentThreadId() == m_mailbox->threadId.load(); }

bool CWiaWrap::StartWorker() {
    if (m_thread) return true;
    WiaMailbox& mb = *m_mailbox;
    mb.requestEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    mb.completionEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!mb.requestEvent || !mb.completionEvent) {
        LocationReport(kLocTransportCall, kLocWiaWorkerStart, GetLastError());
        mb.CloseEvents();
        return false;
    }
    auto* handed = new std::shared_ptr<WiaMailbox>(m_mailbox);
    DWORD threadId = 0;
    m_thread = CreateThread(nullptr, 0, WorkerMain, handed, 0, &threadId);
    if (!m_thread) {
        LocationReport(kLocTransportCall, kLocWiaWorkerStart, GetLastError());
        delete handed;
        mb.CloseEvents();
        return false;
    }
    mb.threadId = threadId;
    // The start handshake: the worker is in its loop once it has answered.
    return PostRequest(kWiaStart);
}

void CWiaWrap::AbandonWorker() {
    WiaMailbox& mb = *m_mailbox;
    {
        std::lock_guard<std::mutex> g(mb.guard);
        if (mb.abandoned) return;
        mb.abandoned = true;
        mb.owner = nullptr;
    }
    mb.running = 0;
    LocationReport(kLocTransportCall, kLocWiaWorkerGivenUp, mb.type);
    // A worker that waits for a request wakes, sees it was given up and ends.
    if (mb.requestEvent) SetEvent(mb.requestEvent);
}

void CWiaWrap::StopWorker() {
    WiaMailbox& mb = *m_mailbox;
    if (!m_thread || !mb.requestEvent || !mb.completionEvent) {
        if (m_thread) CloseHandle(m_thread);
        m_thread = nullptr;
        mb.CloseEvents();
        return;
    }
    const bool posted = PostRequest(kWiaStop, kWiaStopWaits * kWiaStopWaitMs);
    mb.running = 0;
    bool ended = false;
    if (posted) {
        for (DWORD i = 0; i < kWiaStopWaits; ++i) {
            DWORD exitCode = 0;
            if (!GetExitCodeThread(m_thread, &exitCode)) break;
            if (exitCode != STILL_ACTIVE) {
                ended = true;
                break;
            }
            WaitForSingleObject(m_thread, kWiaStopWaitMs);
        }
    }
    if (!ended) AbandonWorker();
    CloseHandle(m_thread);
    m_thread = nullptr;
    // A worker that is still running may still wait on the events; the mailbox closes
    // them when it lets go.
    if (ended) mb.CloseEvents();
}

void CWiaWrap::SignalRequest() {
    if (!m_mailbox->requestEvent) {
        Sleep(kWiaNoEventSleepMs);
        return;
    }
    SetEvent(m_mailbox->requestEvent);
}

bool CWiaWrap::WaitCompletion(DWORD limitMs) {
    if (!m_mailbox->completionEvent) {
        Sleep(kWiaNoEventSleepMs);
        return false;
    }
    return WaitForSingleObject(m_mailbox->completionEvent, limitMs) == WAIT_OBJECT_0;
}

bool CWiaWrap::PostRequest(DWORD type, DWORD limitMs) {
    // Callers have stored the arguments under the mailbox lock when they need any; the
    // lock is recursive, so taking it here again is harmless.
    if (!HasWorker() || OnWorker()) return false;
    if (limitMs == INFINITE) {
        EnterCriticalSection(&m_lock);
    } else {
        const DWORD start = GetTickCount();
        while (!TryEnterCriticalSection(&m_lock)) {
            if (GetTickCount() - start >= limitMs) {
                AbandonWorker();
                return false;
            }
            Sleep(10);
        }
    }
    m_mailbox->type = type;
    SignalRequest();
    const bool done = WaitCompletion(limitMs);
    if (!done && limitMs != INFINITE) AbandonWorker();
    LeaveCriticalSection(&m_lock);
    return done;
}

HRESULT CWiaWrap::PostForA(DWORD type) { return PostRequest(type) ? m_mailbox->resultA : E_FAIL; }
HRESULT CWiaWrap::PostForB(DWORD type) { return PostRequest(type) ? m_mailbox->resultB : E_FAIL; }

// Each posting operation stores its arguments and reads its result word under the
// mailbox lock, so no other poster changes the slot in between.
namespace {
class MailboxHold {
public:
    explicit MailboxHold(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
    ~MailboxHold() { LeaveCriticalSection(cs_); }
    MailboxHold(const MailboxHold&) = delete;
    MailboxHold& operator=(const MailboxHold&) = delete;

private:
    CRITICAL_SECTION* cs_;
};
}  // namespace

HRESULT CWiaWrap::CreateManager(DWORD kind) {
    MailboxHold hold(&m_lock);
    m_mailbox->kind = kind;
    return PostForA(kWiaCreateManager);
}

HRESULT CWiaWrap::CreateDevice(LPCWSTR name) {
    MailboxHold hold(&m_lock);
    m_mailbox->name = name;
    return PostForA(kWiaCreateDevice);
}

HRESULT CWiaWrap::CloseDevice() {
    MailboxHold hold(&m_lock);
    return PostForA(kWiaCloseDevice);
}

HRESULT CWiaWrap::ReleaseManager() {
    MailboxHold hold(&m_lock);
    return PostForA(kWiaReleaseManager);
}

HRESULT CWiaWrap::LockDevice(DWORD timeoutMs) {
    MailboxHold hold(&m_lock);
    m_mailbox->timeoutMs = timeoutMs;
    return PostForA(kWiaLockDevice);
}

HRESULT CWiaWrap::UnlockDevice() {
    MailboxHold hold(&m_lock);
    return PostForA(kWiaUnlockDevice);
}

HRESULT CWiaWrap::ReadDeviceList() {
    MailboxHold hold(&m_lock);
    return PostForA(kWiaReadDeviceList);
}

HRESULT CWiaWrap::ReadLastErrorInfo(PSTI_ERROR_INFOW info) {
    MailboxHold hold(&m_lock);
    m_mailbox->errorInfo = info;
    return PostForB(kWiaReadLastErrorInfo);
}

HRESULT CWiaWrap::GetDeviceStatus(PSTI_DEVICE_STATUS status) {
    MailboxHold hold(&m_lock);
    m_mailbox->status = status;
    return PostForB(kWiaGetDeviceStatus);
}

HRESULT CWiaWrap::Subscribe(LPSTISUBSCRIBE subscribe) {
    MailboxHold hold(&m_lock);
    m_mailbox->subscribe = subscribe;
    return PostForB(kWiaSubscribe);
}

HRESULT CWiaWrap::Unsubscribe() {
    MailboxHold hold(&m_lock);
    return PostForB(kWiaUnsubscribe);
}

HRESULT CWiaWrap::WriteErrorLog(DWORD severity, LPCWSTR text) {
    MailboxHold hold(&m_lock);
    m_mailbox->severity = severity;
    m_mailbox->text = text;
    return PostForB(kWiaWriteErrorLog);
}

HRESULT CWiaWrap::GetLaunchInformation(LPWSTR name, DWORD* eventCode, LPWSTR eventName) {
    MailboxHold hold(&m_lock);
    m_mailbox->launchName = name;
    m_mailbox->eventCode = eventCode;
    m_mailbox->eventName = eventName;
    return PostForB(kWiaGetLaunchInformation);
}

STI_DEVICE_INFORMATIONW* CWiaWrap::GetDeviceInfo(LPCWSTR name, HRESULT* result) {
    MailboxHold hold(&m_lock);
    m_mailbox->name = name;
    m_mailbox->resultC = nullptr;
    m_mailbox->resultCStatus = E_FAIL;
    const bool done = PostRequest(kWiaGetDeviceInfo);
    if (result) *result = done ? m_mailbox->resultCStatus : E_FAIL;
    return done ? m_mailbox->resultC : nullptr;
}

HRESULT CWiaWrap::SendEscapeRequest(SRB_ExecSCSICmd* block) {
    MailboxHold hold(&m_lock);
    m_mailbox->block = block;
    if (!PostRequest(kWiaEscapeCommandRequest)) {
        m_errorKind = kTransportFailed;
        return E_FAIL;
    }
    return m_mailbox->resultB;
}

HRESULT CWiaWrap::EscapeVersion(DWORD* out) {
    MailboxHold hold(&m_lock);
    m_mailbox->versionOut = out;
    return PostForB(kWiaEscapeVersion);
}

HRESULT CWiaWrap::EscapeFunction5(DWORD flag) {
    MailboxHold hold(&m_lock);
    m_mailbox->value1 = flag;
    return PostForB(kWiaEscapeFunction5);
}

HRESULT CWiaWrap::EscapeFunction4(DWORD a, DWORD b) {
    MailboxHold hold(&m_lock);
    m_mailbox->value1 = a;
    m_mailbox->value2 = b;
    return PostForB(kWiaEscapeFunction4);
}

HRESULT CWiaWrap::EscapeFunction6(DWORD a) {
    MailboxHold hold(&m_lock);
    m_mailbox->value1 = a;
    return PostForB(kWiaEscapeFunction6);
}

HRESULT CWiaWrap::EscapeFunction7(DWORD flag) {
    MailboxHold hold(&m_lock);
    m_mailbox->value1 = flag;
    return PostForB(kWiaEscapeFunction7);
}

HRESULT CWiaWrap::EscapeFunction8(DWORD a) {
    MailboxHold hold(&m_lock);
    m_mailbox->value1 = a;
    return PostForB(kWiaEscapeFunction8);
}

HRESULT CWiaWrap::EscapeFunction9(BYTE out[8]) {
    MailboxHold hold(&m_lock);
    m_mailbox->answer8 = out;
    return PostForB(kWiaEscapeFunction9);
}

HRESULT CWiaWrap::RawRead(LPVOID buffer, LPDWORD bytes) { return DeviceSide().RawRead(buffer, bytes); }
HRESULT CWiaWrap::RawWrite(LPVOID buffer, DWORD bytes) { return DeviceSide().RawWrite(buffer, bytes); }
HRESULT CWiaWrap::EscapeFunction3(DWORD value) { return DeviceSide().EscapeFunction3(value); }
STI_DEVICE_INFORMATIONW* CWiaWrap::GetDeviceEntry(DWORD index) { return DeviceSide().GetDeviceEntry(index); }
STI_DEVICE_INFORMATIONW* CWiaWrap::GetCurrentDeviceEntry() { return DeviceSide().GetCurrentDeviceEntry(); }
DWORD CWiaWrap::GetDeviceCount() { return DeviceSide().GetDeviceCount(); }
void CWiaWrap::SetDeviceList(STI_DEVICE_INFORMATIONW* list, DWORD index, DWORD count) {
    DeviceSide().SetDeviceList(list, index, count);
}
BOOL CWiaWrap::IsLaunchingDevice() { return DeviceSide().IsLaunchingDevice(); }
int CWiaWrap::FindDeviceByLocalName(LPCSTR name) { return DeviceSide().FindDeviceByLocalName(name); }
BOOL CWiaWrap::IsWindowsXp() { return DeviceSide().IsWindowsXp(); }

HRESULT CWiaWrap::WiaEscapeCommand(SRB_ExecSCSICmd* block) {
    const std::shared_ptr<WiaMailbox> mb = m_mailbox;
    IStiDevice* device = mb->side->Device();
    if (!device || !block) {
        LocationReport(kLocTransportCall, kLocWiaNoDevice, 0);
        m_errorKind = kTransportFailed;
        return E_FAIL;
    }
    const DWORD code = WiaEscapeCodeOf(*block);
    const DWORD length = block->SRB_BufLen;
    const ULONGLONG inSize = kWiaHeaderSize + (code == kWiaEscapeDataOut ? ULONGLONG(length) : 0);
    const ULONGLONG outSize = kWiaStatusSize + (code == kWiaEscapeDataIn ? ULONGLONG(length) : 0);
    if (inSize > kWiaLargeTransfer) OutputDebugStringA("Too large xfer data(in)\n");
    if (outSize > kWiaLargeTransfer) OutputDebugStringA("Too large xfer data(out)\n");
    // What does not fit the escape areas is refused rather than written past them.
    const bool noData = code != kWiaEscapeNoData && length && !block->SRB_BufPointer;
    if (inSize > kWiaEscapeAreaSize || outSize > kWiaEscapeAreaSize || noData) {
        LocationReport(kLocTransportCall, kLocWiaTooLarge, length);
        m_errorKind = kTransportFailed;
        return E_INVALIDARG;
    }

    std::lock_guard<std::mutex> areas(g_escapeAreas);
    BuildWiaEscapeHeader(*block, code, g_escapeIn);
    std::memset(g_escapeOut, 0, kWiaStatusSize);
    // Held across the call: a transport destroyed meanwhile releases its reference only.
    device->AddRef();
    DWORD returned = 0;
    const HRESULT hr = device->Escape(code, g_escapeIn, static_cast<DWORD>(inSize), g_escapeOut,
                                      static_cast<DWORD>(outSize), &returned);
    {
        std::lock_guard<std::mutex> g(mb->guard);
        if (!mb->abandoned && SUCCEEDED(hr)) {
            if (code == kWiaEscapeDataIn) {
                DWORD got = returned > kWiaStatusSize ? returned - static_cast<DWORD>(kWiaStatusSize) : 0;
                if (got > length) got = length;
                std::memcpy(block->SRB_BufPointer, g_escapeOut + kWiaStatusSize, got);
            }
            block->SRB_Status = g_escapeOut[0];
            std::memcpy(block->SenseArea, g_escapeOut + kWiaStatusSenseOffset, 8);
            block->SenseArea[12] = g_escapeOut[kWiaStatusSenseOffset + 12];
            block->SenseArea[13] = g_escapeOut[kWiaStatusSenseOffset + 13];
        }
    }
    device->Release();
    return hr;
}

}  // namespace vq
