/*
 * Sends SCSI requests through an ASPI DLL loaded at run time. The constructor resolves two entry
 * points, and OpenTransport goes on to the base class only if the manager reports itself ready.
 * ExecuteRequest then prepares the shared request block, submits it, waits on an event and turns
 * the block's status fields into m_errorKind and sense data. SendReset uses the same block but
 * waits through the base class without an event.
 */
#include "Aspi32.h"

#include <cstring>

#include "Trace.h"
#include "win32/clock.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/sync.h"

namespace vq {

namespace {
constexpr DWORD kResetTimeoutMs = 15000;

// GetProcAddress accepts an ordinal in place of a name pointer when the value fits in the low 16
// bits.
LPCSTR Ordinal(WORD n) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(n)); }

// Entry points come back as FARPROC; going through void* keeps the cast explicit.
template <class Fn>
Fn Entry(HMODULE module, LPCSTR name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
}  // namespace

CAspi32::CAspi32() { LoadAspiLibrary(); }

CAspi32::CAspi32(NoLibrary) {}

CAspi32::~CAspi32() {
    CloseTransport();
    FreeAspiLibrary();
}

// HATASPI.DLL is tried only when WNASPI32.DLL fails to load, not when its entry points are
// missing. Either both entry points end up set or the library is released and both are null.
void CAspi32::LoadAspiLibrary() {
    DWORD kind = kInterfaceAspiWnaspi;
    m_library = LoadLibraryA("WNASPI32.DLL");
    if (m_library) {
        m_getSupportInfo = Entry<PFN_GetASPI32SupportInfo>(m_library, Ordinal(1));
        m_sendCommand = Entry<PFN_SendASPI32Command>(m_library, Ordinal(2));
    } else {
        m_library = LoadLibraryA("HATASPI.DLL");
        if (!m_library) return;
        kind = kInterfaceAspiHataspi;
        m_getSupportInfo = Entry<PFN_GetASPI32SupportInfo>(m_library, "GetASPI32SupportInfo");
        m_sendCommand = Entry<PFN_SendASPI32Command>(m_library, "SendASPI32Command");
    }
    if (!m_getSupportInfo || !m_sendCommand) {
        FreeAspiLibrary();
        return;
    }
    const DWORD info = m_getSupportInfo();
    // The second byte is the manager's status and the lowest byte the adapter count: 0x0102 means
    // ready with two adapters. With another status the library stays loaded, but no adapters or
    // interface kind are recorded.
    if (HIBYTE(LOWORD(info)) == SS_COMP) {
        m_hostAdapters = LOBYTE(info);
        m_interfaceKind = kind;
    }
}

void CAspi32::FreeAspiLibrary() {
    if (m_library) FreeLibrary(m_library);
    m_library = nullptr;
    m_getSupportInfo = nullptr;
    m_sendCommand = nullptr;
}

BOOL CAspi32::OpenTransport(int requests, int slots) {
    // Asks the manager again instead of relying on the answer at load time. Without a library the
    // info is 0, which fails this test too.
    if (HIBYTE(LOWORD(GetSupportInfo())) != SS_COMP) {
        m_errorKind = kTransportNoAspi;
        return FALSE;
    }
    return CASPI::OpenTransport(requests, slots);
}

DWORD CAspi32::GetSupportInfo() { return m_getSupportInfo ? m_getSupportInfo() : 0; }

BOOL CAspi32::HasHostAdapter() { return m_hostAdapters > 0; }

void CAspi32::WaitMilliseconds(DWORD ms) { Sleep(ms); }

BOOL CAspi32::WaitForCompletion() {
    SRB_ExecSCSICmd* block = GetRequestBlock();
    if (!block) return FALSE;
    // A request that finished before the wait began needs no wait.
    if (block->SRB_Status != SS_PENDING) return TRUE;
    if (!m_completionEvent) return CASPI::WaitForCompletion();
    const LONG remaining = GetRemainingTime();
    // An expired budget must become 0, since -1 cast to DWORD would be INFINITE and block forever.
    const DWORD r = WaitForSingleObject(m_completionEvent, remaining > 0 ? static_cast<DWORD>(remaining) : 0);
    if (r == WAIT_TIMEOUT) {
        m_errorKind = kTransportFailed;
        return FALSE;
    }
    ResetEvent(m_completionEvent);
    return TRUE;
}

// The return value and *completed differ: a check condition returns TRUE with *completed FALSE, so
// a caller must look at both. Only SS_COMP sets *completed to TRUE.
BOOL CAspi32::ExecuteRequest(const SRB_ExecSCSICmd* request, int index, DWORD length, BOOL* completed) {
    BOOL done = FALSE;
    if (completed) *completed = FALSE;
    SRB_ExecSCSICmd* block = GetRequestBlock();
    if (!block || !m_sendCommand || !DataFits(index, length)) {
        // With a block and an entry point present, the data length was what failed.
        m_errorKind = block && m_sendCommand ? kTransportFailed : kTransportNoAspi;
        return FALSE;
    }
    PrepareRequest(block, request, index, length);

    m_completionEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!m_completionEvent) {
        m_errorKind = kTransportNoMemory;
        return FALSE;
    }
    // Event notification makes the manager treat SRB_PostProc as an event handle, so both fields
    // must be set before the block is sent.
    block->SRB_Flags |= SRB_EVENT_NOTIFY;
    block->SRB_PostProc = m_completionEvent;
    m_sendCommand(block);

    StartTimeout(0);
    const BOOL waited = WaitForCompletion();
    CloseHandle(m_completionEvent);
    m_completionEvent = nullptr;
    // The block is reused, so it must not keep the closed handle.
    block->SRB_PostProc = nullptr;
    if (!waited) {
        m_errorKind = kTransportFailed;
        return FALSE;
    }

    TraceRequestStatus(*block);
    if (block->SRB_Status == SS_COMP) {
        m_errorKind = kTransportOk;
        done = TRUE;
        if (completed) *completed = done;
        return TRUE;
    }

    if (m_sense) std::memcpy(m_sense, block->SenseArea, kSenseSize);
    if (block->SRB_HaStat != HASTAT_OK) {
        m_errorKind = kTransportFailed;
        // An adapter error replaces sense byte 2 with the host status, after the copy so that it
        // is not overwritten.
        if (m_sense) m_sense[2] = block->SRB_HaStat;
        return FALSE;
    }
    switch (block->SRB_TargStat) {
    case STATUS_CHKCOND:
        // The sense data copied above is the device's own, so this case returns before
        // SetNoCheckConditionSense.
        m_errorKind = kTransportCheckCondition;
        return TRUE;
    case STATUS_BUSY:
        m_errorKind = kTransportBusy;
        break;
    case STATUS_RESCONF:
        m_errorKind = kTransportReservationConflict;
        break;
    default:
        m_errorKind = kTransportFailed;
        break;
    }
    SetNoCheckConditionSense(block->SRB_TargStat, block->SRB_Status);
    return FALSE;
}

BOOL CAspi32::SendReset() {
    SRB_ExecSCSICmd* block = GetRequestBlock();
    if (!block || !m_sendCommand) {
        m_errorKind = kTransportFailed;
        return FALSE;
    }
    // The rest of the block goes out as it stands, so the caller must have filled it in
    // beforehand.
    block->SRB_PostProc = nullptr;
    m_sendCommand(block);
    StartTimeout(kResetTimeoutMs);
    const BOOL waited = CASPI::WaitForCompletion();
    TraceRequestStatus(*block);
    if (waited && block->SRB_Status == SS_COMP) {
        m_errorKind = kTransportOk;
        return TRUE;
    }
    m_errorKind = kTransportFailed;
    return FALSE;
}

}  // namespace vq
