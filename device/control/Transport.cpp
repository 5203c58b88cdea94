/*
 * Keeps the memory and timing a scanner command needs: a sense buffer, a table of request blocks
 * and a table of data buffers. OpenTransport sets up the sense buffer, the tables and the current
 * request block, AllocateBuffer then fills data slots, and CloseTransport gives it all back.
 * Allocation failures leave their reason in m_errorKind beside the FALSE result. No device is
 * reached from here: ExecuteRequest and SendReset simply fail until a derived transport overrides
 * them.
 */
#include "Transport.h"

#include <atomic>
#include <cstring>
#include <new>

#include "Trace.h"
#include "win32/clock.h"
#include "win32/memory.h"

namespace vq {

namespace {
// Shared by all transports of the process; atomic, so threads may set and read it without a lock.
std::atomic<bool> g_notReady{false};
}

void SetDeviceNotReady() { g_notReady = true; }
bool IsDeviceNotReady() { return g_notReady.load(); }
void ClearDeviceNotReady() { g_notReady = false; }

CASPI::CASPI() = default;

// Virtual dispatch in a destructor stops at this class, so a derived transport must release its
// own resources in its own destructor.
CASPI::~CASPI() { CloseTransport(); }

BOOL CASPI::AllocateRequestArrays(int requests, int slots) {
    if (requests <= 0 || slots < 0) {
        m_errorKind = kTransportNoMemory;
        return FALSE;
    }
    // The slots hold the only handles to allocated buffers, so these are freed before assign
    // overwrites them.
    FreeBuffer(-1);
    for (auto* block : m_requests) delete block;
    try {
        m_requests.assign(static_cast<size_t>(requests), nullptr);
        m_slots.assign(static_cast<size_t>(slots), DataBufferSlot());
    } catch (const std::bad_alloc&) {
        m_errorKind = kTransportNoMemory;
        return FALSE;
    }
    m_current = 0;
    return TRUE;
}

BOOL CASPI::AllocateSense() {
    // Reopening keeps the existing buffer, and with it the last sense data.
    if (m_sense) return TRUE;
    m_senseHandle = GlobalAlloc(GHND, kSenseSize);
    m_sense = m_senseHandle ? static_cast<BYTE*>(GlobalLock(m_senseHandle)) : nullptr;
    if (!m_sense) {
        if (m_senseHandle) GlobalFree(m_senseHandle);
        m_senseHandle = nullptr;
        m_errorKind = kTransportNoMemory;
        return FALSE;
    }
    m_senseSize = kSenseSize;
    return TRUE;
}

BOOL CASPI::AllocateRequestBlock() {
    if (m_requests.empty()) {
        m_errorKind = kTransportNoMemory;
        return FALSE;
    }
    // Blocks are created on demand, and only for the current entry; the other entries stay null.
    if (!m_requests[m_current]) {
        // Zero-filled, as wide as the block on this build (at least the 102 bytes of its 32-bit form).
        m_requests[m_current] = new (std::nothrow) SRB_ExecSCSICmd();
        if (!m_requests[m_current]) {
            m_errorKind = kTransportNoMemory;
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CASPI::OpenTransport(int requests, int slots) {
    if (!AllocateSense()) return FALSE;
    // The arrays come first because AllocateRequestBlock stores into m_requests[m_current]. After
    // a failure, what was already allocated stays until CloseTransport.
    if (!AllocateRequestArrays(requests, slots)) return FALSE;
    return AllocateRequestBlock();
}

void CASPI::CloseTransport() {
    FreeBuffer(-1);
    m_slots.clear();
    for (auto* block : m_requests) delete block;
    m_requests.clear();
    m_current = 0;
    if (m_senseHandle) {
        GlobalUnlock(m_senseHandle);
        GlobalFree(m_senseHandle);
    }
    m_senseHandle = nullptr;
    m_sense = nullptr;
    m_senseSize = 0;
}

DWORD CASPI::GetSupportInfo() { return 0; }

BOOL CASPI::ExecuteRequest(const SRB_ExecSCSICmd*, int, DWORD, BOOL* completed) {
    if (completed) *completed = FALSE;
    m_errorKind = kTransportFailed;
    return FALSE;
}

BOOL CASPI::SendReset() {
    m_errorKind = kTransportFailed;
    return FALSE;
}

BOOL CASPI::HasHostAdapter() { return FALSE; }

DWORD CASPI::GetInterfaceKind() { return m_interfaceKind; }

BOOL CASPI::AllocateBuffer(int index, DWORD size) {
    if (!ValidIndex(index)) {
        m_errorKind = kTransportNoMemory;
        return FALSE;
    }
    // The old buffer goes first, so a failed allocation leaves the slot empty rather than with its
    // former contents.
    FreeBuffer(index);
    // A movable block of zero bytes cannot be locked, so size 0 takes one byte; the slot still
    // records 0, and DataFits then refuses any data.
    HGLOBAL h = GlobalAlloc(GHND, size ? size : 1);
    BYTE* p = h ? static_cast<BYTE*>(GlobalLock(h)) : nullptr;
    if (!p) {
        if (h) GlobalFree(h);
        m_errorKind = kTransportNoMemory;
        return FALSE;
    }
    m_slots[index] = DataBufferSlot{p, size, h};
    return TRUE;
}

void CASPI::FreeBuffer(int index) {
    if (index == -1) {
        for (size_t i = 0; i < m_slots.size(); ++i) FreeBuffer(static_cast<int>(i));
        return;
    }
    if (!ValidIndex(index)) return;
    DataBufferSlot& slot = m_slots[index];
    // An address set by the caller has no handle: it is forgotten, not freed.
    if (slot.handle) {
        GlobalUnlock(slot.handle);
        GlobalFree(slot.handle);
    }
    slot = DataBufferSlot();
}

void CASPI::SetBufferAddress(int index, BYTE* address) {
    if (!ValidIndex(index)) return;
    // Only the address changes; the handle stays, so FreeBuffer still releases memory allocated
    // for this slot.
    m_slots[index].address = address;
}

SRB_ExecSCSICmd* CASPI::GetRequestBlock() {
    return m_current < m_requests.size() ? m_requests[m_current] : nullptr;
}

void CASPI::ReleaseRequestBlock() {}

void CASPI::SetTimeout(DWORD ms) { m_timeoutMs = ms; }

void CASPI::StartTimeout(DWORD ms) {
    // Zero reuses the length set before, or 13000 ms when there is none.
    if (ms) m_timeoutMs = ms;
    else if (m_timeoutMs == 0) m_timeoutMs = kDefaultTimeoutMs;
    m_timeoutStart = GetTickCount();
}

LONG CASPI::GetRemainingTime() {
    // Unsigned wrap-around keeps this right when the tick count overflows: length 13000, start
    // 0xFFFFFF00 and now 0x100 means 512 ms have passed and 12488 remain. The signed result turns
    // negative once time is up.
    return static_cast<LONG>(m_timeoutMs + m_timeoutStart - GetTickCount());
}

void CASPI::WaitMilliseconds(DWORD ms) {
    // Polls the tick count in short sleeps, so the virtual clock moves the poll on too.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) Sleep(1);
}

BOOL CASPI::IsTimedOut() { return GetRemainingTime() <= 0; }

BOOL CASPI::WaitForCompletion() {
    SRB_ExecSCSICmd* block = GetRequestBlock();
    // Relies on StartTimeout having been called. TRUE means only that the status is no longer
    // pending, so an error status counts as completion too.
    while (block && block->SRB_Status == SS_PENDING) {
        if (IsTimedOut()) {
            m_errorKind = kTransportFailed;
            return FALSE;
        }
        Sleep(1);
    }
    return block != nullptr;
}

void CASPI::SetUserWord(WORD value) { m_userWord = value; }
WORD CASPI::GetUserWord() { return m_userWord; }

BYTE* CASPI::BufferAddress(int index) const { return ValidIndex(index) ? m_slots[index].address : nullptr; }
DWORD CASPI::BufferSize(int index) const { return ValidIndex(index) ? m_slots[index].size : 0; }

bool CASPI::DataFits(int index, DWORD length) const {
    // A command without data passes even with an invalid index.
    if (length == 0) return true;
    if (!ValidIndex(index) || !m_slots[index].address) return false;
    return !m_slots[index].handle || length <= m_slots[index].size;
}

void CASPI::PrepareRequest(SRB_ExecSCSICmd* block, const SRB_ExecSCSICmd* request, int index, DWORD length) {
    // The copy precedes the assignments so that the template's own length, command and pointer do
    // not survive. Passing the block itself as the template skips the copy.
    if (request && request != block) std::memcpy(block, request, kRequestTemplateBytes);
    block->SRB_BufLen = length;
    block->SRB_Cmd = SC_EXEC_SCSI_CMD;
    block->SRB_SenseLen = ASPI_SENSE_LEN;
    block->SRB_BufPointer = BufferAddress(index);
}

void CASPI::SetNoCheckConditionSense(BYTE targetStatus, BYTE requestStatus) {
    if (!m_sense) return;
    // Byte 13 is the high half when bytes 12 and 13 are read as a little-endian word: target 0x08
    // with request 0x04 reads 0x0804. The other sense bytes keep their earlier values.
    m_sense[2] = kSenseNoCheckCondition;
    m_sense[12] = requestStatus;
    m_sense[13] = targetStatus;
}

void CASPI::TraceRequestStatus(const SRB_ExecSCSICmd& block) {
    FileTrace().TraceStatus(block.SRB_Status, block);
    EventTrace().TraceStatus(block.SRB_Status, block);
    OperationsTrace().TraceStatus(block.SRB_Status, block);
}

}  // namespace vq
