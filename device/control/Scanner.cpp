/*
 * Turns scanner operations into SCSI command blocks and runs them through an ASPI transport. The
 * command methods fill in a CommandBlock and hand it to ExecuteCommand, which checks the buffers,
 * copies data out, traces, retries while the device is busy and copies the answer back; Read
 * fetches its data from the buffer itself. Target address, LUN and control byte are object state,
 * so they must be set before the commands that use them. Methods return 0 on failure, and the
 * reason is then found in the transport's error kind and sense buffer. FindScanners uses Inquiry
 * to probe the targets and changes the address as it goes.
 */
#include "Scanner.h"

#include <cstring>

#include "OpcodeNames.h"
#include "Trace.h"
#include "win32/clock.h"
#include "win32/strings.h"

namespace vq {

namespace {

// Location numbers of the command reports (category kLocCommandRetry).
enum : DWORD {
    kLocTestUnitReadyFailed = 501,
    kLocInquiryFailed = 502,
};

constexpr BYTE kOpTestUnitReady = 0x00;
constexpr BYTE kOpRequestSense = 0x03;
constexpr BYTE kOpReadStatusByte = 0x08;
constexpr BYTE kOpInquiry = 0x12;
constexpr BYTE kOpReserveUnit = 0x16;
constexpr BYTE kOpReleaseUnit = 0x17;
constexpr BYTE kOpScan = 0x1B;
constexpr BYTE kOpReceiveDiagnostic = 0x1C;
constexpr BYTE kOpSendDiagnostic = 0x1D;
constexpr BYTE kOpSetWindow = 0x24;
constexpr BYTE kOpRead = 0x28;
constexpr BYTE kOpSend = 0x2A;
constexpr BYTE kOpObjectPosition = 0x31;
constexpr BYTE kOpDataBufferStatus = 0x34;
// The codes from here on lie in the range that SCSI leaves to device vendors, so their layouts
// hold for these scanners only.
constexpr BYTE kOpHardwareStatus = 0xC2;
constexpr BYTE kOpHardwareStatus2 = 0xC3;
constexpr BYTE kOpHardwareStatus3 = 0xC4;
constexpr BYTE kOpScannerControl = 0xF1;
constexpr BYTE kOpCertifyControl = 0xF2;
constexpr BYTE kOpButtonStatus = 0xF3;

// The largest value of a three-byte length field. Read and SetWindowDirect refuse more, because
// the field would drop the upper bits and disagree with the request's own length.
constexpr DWORD kMaxTransferLength24 = 0xFFFFFF;

// Two error kinds count as busy. The retry loop and the failure reports both rely on this test, so
// they agree on what busy means.
bool IsBusy(DWORD kind) { return kind == kTransportBusy || kind == 7; }

// The location value of a failed TEST UNIT READY or INQUIRY: 0 when the device answered
// (CHECK CONDITION) or stayed busy to the deadline, the error kind otherwise.
DWORD FailureValue(DWORD kind) { return kind == kTransportCheckCondition || IsBusy(kind) ? 0 : kind; }

}  // namespace

// Works a word at a time and then on the rest: with a count of 10 the words at 0 and 4 go first,
// then bytes 8 and 9. The memcpy calls allow unaligned pointers. dst may equal src, as in Read,
// but the two must not overlap partly.
void InvertBytes(BYTE* dst, const BYTE* src, size_t count) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t w;
        std::memcpy(&w, src + i, 4);
        w = ~w;
        std::memcpy(dst + i, &w, 4);
    }
    for (; i < count; ++i) dst[i] = static_cast<BYTE>(~src[i]);
}

CScanner::CScanner() { InstallOpcodeNames(); }

CScanner::~CScanner() = default;

// Creates nothing and reports failure; as long as m_transport is empty, ExecuteCommand returns 0
// too.
BOOL CScanner::CreateTransport(DWORD) { return 0; }

// The pointer leads into the transport's own buffer, so it must not be kept beyond the transport's
// life. GetLastSense makes a copy.
const BYTE* CScanner::LastSense() const { return m_transport ? m_transport->SenseBuffer() : nullptr; }

void CScanner::WaitMs(DWORD ms) {
    if (m_transport) m_transport->WaitMilliseconds(ms);
    else Sleep(ms);
}

// Records a failure for a command that was never sent, so that a caller who asks for the error
// kind does not get the one left by an earlier command.
BOOL CScanner::FailUnsent() {
    if (m_transport) m_transport->SetErrorKind(kTransportFailed);
    return 0;
}

// A length of 0 passes with whatever index, since no bytes move. The caller's buffer is checked
// against the size kept here, the others against the transport's sizes.
bool CScanner::FitsBuffer(int index, DWORD length) const {
    if (!m_transport) return false;
    if (length == 0) return true;
    if (index == kCallerBuffer) return m_callerBuffer && length <= m_callerBufferSize;
    if (index < 0 || index > kCallerBuffer) return false;
    return m_transport->BufferAddress(index) && length <= m_transport->BufferSize(index);
}

// A null address forces the size to 0, so later reads into this buffer are refused. Only the
// pointer is stored: the memory must stay valid until another call replaces it.
void CScanner::PointCallerBuffer(BYTE* address, DWORD size) {
    m_callerBuffer = address;
    m_callerBufferSize = address ? size : 0;
    if (m_transport) m_transport->SetBufferAddress(kCallerBuffer, address);
}

BOOL CScanner::ExecuteCommand(CommandBlock& c) {
    // Reset ahead of the first return, because TestUnitReady reads completed even when nothing was
    // sent.
    c.completed = FALSE;
    c.residue = 0;
    CASPI* t = m_transport.get();
    if (!t) return 0;
    // Nothing that does not fit its buffer is sent: data out and data in both go through
    // data buffer 0 (READ through the buffer it names), and the caller's side of each copy
    // is as long as the request.
    const bool dataOut = c.direction == SRB_DIR_OUT && c.length > 0;
    // A command with data to send but a null source is refused here as well.
    if (!FitsBuffer(c.buffer, c.length) || (dataOut && (!c.dataOut || !FitsBuffer(kCommandBuffer, c.length))) ||
        (c.dataIn && !FitsBuffer(kCommandBuffer, c.length)))
        return FailUnsent();
    // From here to ReleaseRequestBlock there is no return, so the block is given back on success
    // and failure alike. A new early exit would have to release it first.
    SRB_ExecSCSICmd* srb = t->GetRequestBlock();
    if (!srb) return FailUnsent();

    std::memset(srb, 0, sizeof(*srb));
    srb->SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb->SRB_HaId = m_hostAdapter;
    srb->SRB_Target = m_target;
    srb->SRB_Lun = m_lun;
    srb->SRB_Flags = c.direction;
    srb->SRB_BufLen = c.length;
    srb->SRB_SenseLen = ASPI_SENSE_LEN;
    srb->SRB_CDBLen = c.cdbLength;
    std::memcpy(srb->CDBByte, c.cdb, c.cdbLength <= sizeof(c.cdb) ? c.cdbLength : sizeof(c.cdb));

    BYTE* commandBuffer = t->BufferAddress(kCommandBuffer);
    // The data must be in the command buffer before the traces below, which read it from there.
    if (dataOut) std::memcpy(commandBuffer, c.dataOut, c.length);
    if (c.clearDataIn && c.dataIn && c.length) std::memset(c.dataIn, 0, c.length);

    FileTrace().TraceRequest(*srb);
    EventTrace().TraceRequest(*srb);
    // Limits the traced part of the data sent: with 100 bytes to send and a limit of 16, 16 are
    // traced. For commands that send no data it is 0.
    const DWORD traced = dataOut ? (c.length < c.tracedDataLength ? c.length : c.tracedDataLength) : 0;
    if (traced) {
        FileTrace().TraceDataSent(commandBuffer, traced);
        EventTrace().TraceDataSent(commandBuffer, traced);
    }
    // Without operationsHeader neither the request, its data nor its result reaches the operations
    // trace; the file and event traces get the request regardless.
    if (c.operationsHeader) {
        OperationsTrace().TraceRequest(*srb);
        if (c.operationsData && traced) OperationsTrace().TraceDataSent(commandBuffer, traced);
    }

    // A timeoutMs of 0 leaves the transport's present timeout in force.
    if (c.timeoutMs) t->SetTimeout(c.timeoutMs);
    t->StartTimeout(0);
    BOOL success = ExecuteWithRetry(c, srb);
    // Only a READ that ended in CHECK CONDITION gets a second look: a short block is signalled
    // that way and can still count as success.
    if (!success && c.read && c.completed == FALSE && t->ErrorKind() == kTransportCheckCondition)
        ApplyResidueRule(c, &success);

    // The answer goes to the caller whatever the outcome; callers look at it only after
    // success.
    if (c.dataIn && c.length && commandBuffer) std::memcpy(c.dataIn, commandBuffer, c.length);

    if (c.direction == SRB_DIR_IN && c.length) {
        const BYTE* received = c.buffer == kCallerBuffer ? m_callerBuffer : t->BufferAddress(c.buffer);
        // Cannot go below zero, since the residue rule caps the residue at the length. After a
        // failure the residue is 0 and the whole buffer is traced.
        const DWORD n = c.length - c.residue;
        if (received && n) {
            FileTrace().TraceDataReceived(received, n);
            EventTrace().TraceDataReceived(received, n);
        }
    }
    EventTrace().Report(success != 0);
    if (c.operationsHeader) OperationsTrace().Report();
    t->ReleaseRequestBlock();
    return success;
}

// Repeats the request only while the device is busy. An answer ends the loop at once, CHECK
// CONDITION included, and so does an error of another kind.
BOOL CScanner::ExecuteWithRetry(CommandBlock& c, SRB_ExecSCSICmd* srb) {
    CASPI* t = m_transport.get();
    int burst = 0;
    for (;;) {
        BOOL completed = FALSE;
        const BOOL answered = t->ExecuteRequest(srb, c.buffer, c.length, &completed);
        if (answered) {
            c.completed = completed;
            return completed ? 1 : 0;  // CHECK CONDITION: failure (READ: the residue rule)
        }
        if (!IsBusy(t->ErrorKind()) || c.busy == BusyRetry::Never) return 0;
        // The short burst waits come first and do not look at the deadline; after
        // kBusyBurstAttempts of them the loop goes over to the waits limited by it.
        if (c.busyBurst && burst < kBusyBurstAttempts) {
            ++burst;
            t->WaitMilliseconds(kBusyBurstWaitMs);
        } else {
            if (t->GetRemainingTime() <= 0) return 0;
            // Even "at once" yields a millisecond: a device that stays busy then reaches
            // the deadline on any clock instead of being polled in a tight loop.
            t->WaitMilliseconds(c.busy == BusyRetry::WaitThenRetry ? kBusyWaitMs : 1);
            // Checked again after the wait, so that a wait which used up the time is not followed
            // by another attempt.
            if (t->GetRemainingTime() <= 0) return 0;
        }
        // The deadline stays where the first execution put it.
        const LONG remaining = t->GetRemainingTime();
        // Each attempt gets only what is left: of 5000 ms with 1200 spent, 3800. The minimum of 1
        // matters after a burst wait, which may have passed the deadline.
        t->SetTimeout(remaining > 0 ? static_cast<DWORD>(remaining) : 1);
        t->StartTimeout(0);
    }
}

// Decides whether a READ with CHECK CONDITION was merely short. A nonzero sense key stays a
// failure. With key 0 and no additional codes, the information field gives the bytes not
// delivered: for a request of 0x8000, a value of 0x1000 means success with 0x7000 bytes.
void CScanner::ApplyResidueRule(CommandBlock& c, BOOL* success) {
    BYTE* sense = m_transport->SenseBuffer();
    if (!sense) return;
    if ((sense[kSenseKeyByte] & 0x0F) != 0) return;
    if ((sense[0] != 0x00 && sense[0] != 0xF0) || sense[kSenseAscByte] != 0 || sense[kSenseAscqByte] != 0) {
        // Key 0 would read as no error although the other bytes do not fit a short read, so it
        // becomes 3, medium error, with the upper four bits kept: 0x20 turns into 0x23. The change
        // is made in the transport's buffer, so LastSense shows it.
        sense[kSenseKeyByte] = static_cast<BYTE>((sense[kSenseKeyByte] & 0xF0) | 3);
        return;
    }
    // A residue beyond the request would have the copy run past both buffers: the device
    // then delivered nothing.
    const DWORD information = GetBe32(sense + 3);
    c.residue = information < c.length ? information : c.length;
    *success = 1;
}

BOOL CScanner::GetDataBufferStatus(BOOL wait, WORD length, BYTE* out) {
    CommandBlock c;
    c.cdbLength = 10;
    c.cdb[0] = kOpDataBufferStatus;
    // The wait flag takes bit 0 beside the LUN bits.
    c.cdb[1] = static_cast<BYTE>(LunBits() | (wait ? 1 : 0));
    PutBe16(&c.cdb[7], length);
    c.cdb[9] = m_controlByte;
    c.direction = SRB_DIR_IN;
    c.length = length;
    c.dataIn = out;
    c.clearDataIn = true;
    return ExecuteCommand(c);
}

BOOL CScanner::Inquiry(BOOL evpd, BYTE page, BYTE length, BYTE* out) {
    CommandBlock c;
    c.cdb[0] = kOpInquiry;
    c.cdb[1] = static_cast<BYTE>(LunBits() | (evpd ? 1 : 0));
    c.cdb[2] = page;
    c.cdb[4] = length;
    c.cdb[5] = m_controlByte;
    c.direction = SRB_DIR_IN;
    c.length = length;
    c.dataIn = out;
    c.operationsHeader = false;
    const BOOL ok = ExecuteCommand(c);
    // Commands refused before sending are reported too, with the kind set by FailUnsent. Without a
    // transport there is no error kind to report.
    if (!ok && m_transport) LocationReport(kLocCommandRetry, kLocInquiryFailed, FailureValue(m_transport->ErrorKind()));
    return ok;
}

// The action is merged into byte 1 unmasked, so it must not reach into the LUN bits. The count
// keeps its low 24 bits: 0x1000001 is sent as 1. A timeout of 0 selects the long default.
BOOL CScanner::ObjectPosition(BYTE action, DWORD count, DWORD timeoutMs) {
    CommandBlock c;
    c.cdbLength = 10;
    c.cdb[0] = kOpObjectPosition;
    c.cdb[1] = static_cast<BYTE>(LunBits() | action);
    PutBe24(&c.cdb[2], count & 0xFFFFFF);
    c.timeoutMs = timeoutMs ? timeoutMs : kLongCommandTimeoutMs;
    c.busyBurst = true;
    return ExecuteCommand(c);
}

// Reads into the named buffer and then, if out is given, copies from there. For the caller's
// buffer out is ignored, as the data already lie in place. The residue is cleared before the
// checks, so a refused or failed call leaves it 0.
BOOL CScanner::Read(BYTE type, WORD qualifier, DWORD length, BYTE* out, int buffer, DWORD* residue, BOOL invert) {
    if (residue) *residue = 0;
    if (length > kMaxTransferLength24 || buffer < 0 || buffer > kCallerBuffer) return FailUnsent();
    CommandBlock c;
    c.cdbLength = 10;
    c.cdb[0] = kOpRead;
    c.cdb[2] = type;
    PutBe16(&c.cdb[4], qualifier);
    PutBe24(&c.cdb[6], length);
    c.direction = SRB_DIR_IN;
    c.length = length;
    c.buffer = buffer;
    c.timeoutMs = kLongCommandTimeoutMs;
    c.busyBurst = true;
    c.operationsHeader = type != 0;
    c.read = true;
    if (!ExecuteCommand(c)) return 0;
    if (residue) *residue = c.residue;

    // Only bytes that arrived are copied or inverted; with a length of 0x8000 and a residue of
    // 0x1000, the last 0x1000 bytes of out stay untouched.
    const DWORD n = length - c.residue;
    BYTE* data = buffer == kCallerBuffer ? m_callerBuffer : m_transport->BufferAddress(buffer);
    if (!data || n == 0) return 1;
    if (out && buffer != kCallerBuffer) {
        if (invert) InvertBytes(out, data, n);
        else std::memcpy(out, data, n);
    } else if (invert) {
        // Without a separate destination the inversion happens in the buffer itself, so it must
        // run just once for each block read.
        InvertBytes(data, data, n);
    }
    return 1;
}

BOOL CScanner::ReceiveDiagnosticResult(WORD length, BYTE* out) {
    CommandBlock c;
    c.cdb[0] = kOpReceiveDiagnostic;
    c.cdb[1] = LunBits();
    PutBe16(&c.cdb[3], length);
    c.cdb[5] = m_controlByte;
    c.direction = SRB_DIR_IN;
    c.length = length;
    c.dataIn = out;
    c.timeoutMs = kLongCommandTimeoutMs;
    c.operationsHeader = false;
    return ExecuteCommand(c);
}

BOOL CScanner::ReleaseUnit(BOOL thirdParty, BYTE deviceId) {
    CommandBlock c;
    c.cdb[0] = kOpReleaseUnit;
    // The device id fills bits 1 to 3: third party with id 5 gives 0x10 | 0x0A = 0x1A, plus the
    // LUN bits.
    c.cdb[1] = static_cast<BYTE>(LunBits() | (thirdParty ? 0x10 : 0) | ((deviceId & 7) << 1));
    const BOOL ok = ExecuteCommand(c);
    // A failed release leaves the flag set, so the unit still counts as reserved.
    if (ok) m_reserved = 0;
    return ok;
}

// Asks the device itself, whereas GetLastSense copies what the transport already holds.
BOOL CScanner::RequestSense(BYTE length, BYTE* out) {
    CommandBlock c;
    c.cdb[0] = kOpRequestSense;
    c.cdb[1] = LunBits();
    c.cdb[4] = length;
    c.cdb[5] = m_controlByte;
    c.direction = SRB_DIR_IN;
    c.length = length;
    c.dataIn = out;
    return ExecuteCommand(c);
}

BOOL CScanner::ReserveUnit(BOOL thirdParty, BYTE deviceId) {
    CommandBlock c;
    c.cdb[0] = kOpReserveUnit;
    c.cdb[1] = static_cast<BYTE>(LunBits() | (thirdParty ? 0x10 : 0) | ((deviceId & 7) << 1));
    // A busy device is asked again after 1 ms instead of kBusyWaitMs, until the deadline.
    c.busy = BusyRetry::AtOnce;
    const BOOL ok = ExecuteCommand(c);
    if (ok) m_reserved = 1;
    return ok;
}

// The length is the number of window ids, one byte each. The two unnamed parameters are ignored.
BOOL CScanner::Scan(BYTE length, DWORD, DWORD, const BYTE* windowIds) {
    CommandBlock c;
    c.cdb[0] = kOpScan;
    c.cdb[1] = LunBits();
    c.cdb[4] = length;
    c.length = length;
    c.dataOut = windowIds;
    c.busy = BusyRetry::AtOnce;
    return ExecuteCommand(c);
}

BOOL CScanner::SetWindowDirect(const BYTE* data, DWORD length) {
    // This checks the length field alone; ExecuteCommand still refuses data that exceed the
    // command buffer.
    if (length > kMaxTransferLength24) return FailUnsent();
    CommandBlock c;
    c.cdbLength = 10;
    c.cdb[0] = kOpSetWindow;
    c.cdb[1] = LunBits();
    PutBe24(&c.cdb[6], length);
    c.length = length;
    c.dataOut = data;
    c.busy = BusyRetry::AtOnce;
    return ExecuteCommand(c);
}

BOOL CScanner::Send(BYTE type, WORD qualifier, DWORD length, const BYTE* data) {
    if (length > 0xFFFF) return FailUnsent();  // the transfer length has 16 bits here
    CommandBlock c;
    c.cdbLength = 10;
    c.cdb[0] = kOpSend;
    c.cdb[1] = LunBits();
    c.cdb[2] = type;
    PutBe16(&c.cdb[4], qualifier);
    // With the limit above, the first of the three length bytes is 0: 0x1234 is written as 00 12
    // 34.
    PutBe24(&c.cdb[6], length);
    c.length = length;
    c.dataOut = data;
    c.busy = BusyRetry::AtOnce;
    return ExecuteCommand(c);
}

BOOL CScanner::SendDiagnostic(BOOL unitOffline, BOOL deviceOffline, BOOL selfTest, BOOL pf, WORD length,
                              const BYTE* data) {
    CommandBlock c;
    c.cdb[0] = kOpSendDiagnostic;
    // The flags share byte 1 with the LUN bits; pf and selfTest together give 0x14.
    c.cdb[1] = static_cast<BYTE>(LunBits() | (pf ? 0x10 : 0) | (selfTest ? 0x04 : 0) | (deviceOffline ? 0x02 : 0) |
                                 (unitOffline ? 0x01 : 0));
    PutBe16(&c.cdb[3], length);
    c.cdb[5] = m_controlByte;
    c.length = length;
    c.dataOut = data;
    c.timeoutMs = kLongCommandTimeoutMs;
    c.operationsHeader = false;
    return ExecuteCommand(c);
}

BOOL CScanner::TestUnitReady(BOOL* ready) {
    if (ready) *ready = FALSE;
    CommandBlock c;
    c.cdb[0] = kOpTestUnitReady;
    c.cdb[1] = LunBits();
    c.operationsHeader = false;
    const BOOL ok = ExecuteCommand(c);
    // Follows the completion flag and not the cause of a failure: FALSE also covers a busy device
    // and a command that was never sent.
    if (ready) *ready = c.completed;
    if (!ok && m_transport)
        LocationReport(kLocCommandRetry, kLocTestUnitReadyFailed, FailureValue(m_transport->ErrorKind()));
    return ok;
}

// Shared body of the status queries, which differ in opcode, in clearing out beforehand and in
// appearing in the operations trace.
BOOL CScanner::HardwareStatusCommand(BYTE opcode, WORD length, BYTE* out, bool clearFirst, bool operationsHeader) {
    CommandBlock c;
    c.cdbLength = 10;
    c.cdb[0] = opcode;
    PutBe16(&c.cdb[7], length);
    c.direction = SRB_DIR_IN;
    c.length = length;
    c.dataIn = out;
    c.clearDataIn = clearFirst;
    c.operationsHeader = operationsHeader;
    return ExecuteCommand(c);
}

BOOL CScanner::GetHardwareStatus(WORD length, BYTE* out) {
    return HardwareStatusCommand(kOpHardwareStatus, length, out, true, false);
}
BOOL CScanner::GetHardwareStatus2(WORD length, BYTE* out) {
    return HardwareStatusCommand(kOpHardwareStatus2, length, out, true, false);
}
BOOL CScanner::GetHardwareStatus3(WORD length, BYTE* out) {
    return HardwareStatusCommand(kOpHardwareStatus3, length, out, true, false);
}
BOOL CScanner::GetButtonStatus(WORD length, BYTE* out) {
    return HardwareStatusCommand(kOpButtonStatus, length, out, true, false);
}
// Sends the same opcode as GetHardwareStatus, but is recorded in the operations trace and does not
// clear out first.
BOOL CScanner::HardwareCheck(WORD length, BYTE* out) {
    return HardwareStatusCommand(kOpHardwareStatus, length, out, false, true);
}

BOOL CScanner::SetLun(BYTE lun) {
    m_lun = lun;
    return 1;
}

// Sends nothing. The value takes effect in later commands that copy it into their last byte, such
// as Inquiry; Read and Send do not.
BOOL CScanner::SetControlByte(BYTE value) {
    m_controlByte = value;
    return 1;
}

// Returns 0 only for a null out. Without sense data out is zeroed and the result is still 1, so
// success does not prove that there was any.
BOOL CScanner::GetLastSense(BYTE out[18]) {
    const BYTE* sense = LastSense();
    if (!out) return 0;
    if (sense) std::memcpy(out, sense, kSenseSize);
    else std::memset(out, 0, kSenseSize);
    return 1;
}

// Probes each adapter and target with INQUIRY and lists the models that match. The capacity
// includes the end record: 8 entries hold at most 7 scanners. The object stays addressed to the
// last target probed, so SetAddress must follow before a scanner is used.
DWORD CScanner::FindScanners(const SCANNER_MODEL* models, SCANNER_ENTRY* out, DWORD capacity) {
    if (!out || capacity == 0) return 0;
    // The end record is written first, so the list is valid even if no adapter or scanner is
    // found.
    std::memset(&out[0], 0, sizeof(SCANNER_ENTRY));
    out[0].wModelId = kScannerEntryEnd;
    out[0].wHostAdapter = out[0].wTarget = out[0].wReserved = 0x00FF;
    const DWORD info = m_transport ? m_transport->GetSupportInfo() : 0;
    // The low byte holds the adapter count, the next one the status: 0x0102 means SS_COMP with two
    // adapters. With another status no adapter is probed.
    const DWORD adapters = HIBYTE(LOWORD(info)) == SS_COMP ? LOBYTE(info) : 0;

    DWORD found = 0;
    for (DWORD ha = 0; ha < adapters; ++ha) {
        // Id 7 is left out, being by convention the host adapter's own.
        for (BYTE target = 0; target <= 6; ++target) {
            SetAddress(static_cast<BYTE>(ha), target, 0);
            BYTE inquiry[36] = {};
            const BOOL answered = Inquiry(FALSE, 0, sizeof(inquiry), inquiry);
            WaitMs(100);
            // Only a target that answered can be matched: a failed INQUIRY leaves the
            // previous target's answer in the data buffer.
            if (!answered || !models) continue;
            // The table ends at a null product name. The loop goes on after a match, so a target
            // that fits several rows gets an entry for each.
            for (const SCANNER_MODEL* m = models; m->pszProduct; ++m) {
                if (m->wModelId >= 4096) continue;
                // Keeps the comparisons inside the 36-byte answer: the vendor starts at 8 and
                // leaves 28 bytes, the product at 16 and leaves 20.
                const size_t vendorLength = m->wVendorLength < 28 ? m->wVendorLength : 28;
                const size_t productLength = m->wProductLength < 20 ? m->wProductLength : 20;
                if (!m->pszVendor ||
                    _strnicmp(reinterpret_cast<const char*>(inquiry + 8), m->pszVendor, vendorLength) != 0 ||
                    _strnicmp(reinterpret_cast<const char*>(inquiry + 16), m->pszProduct, productLength) != 0)
                    continue;
                if (found + 1 >= capacity) break;  // the end record must still fit
                SCANNER_ENTRY& e = out[found++];
                e.wModelId = m->wModelId;
                e.wHostAdapter = static_cast<WORD>(ha);
                e.wTarget = target;
                e.wReserved = 0;
                // Copied at fixed width; no terminating zero is added.
                std::memcpy(e.Inquiry, inquiry, 16);
                std::memcpy(e.Product, inquiry + 16, 16);
                std::memcpy(e.Revision, inquiry + 32, 4);
            }
        }
    }
    // Only the model id marks the end; with nothing found it is the preset record.
    out[found].wModelId = kScannerEntryEnd;
    return found;
}

WORD CScanner::OpenStillImage(WORD, const DEVICE_DESCRIPTION*) { return 0; }

BOOL CScanner::SetAddress(BYTE hostAdapter, BYTE target, BYTE lun) {
    m_hostAdapter = hostAdapter;
    m_target = target;
    m_lun = lun;
    return 1;
}

// Only the low four bits of *function are sent, and a null pointer sends 0. The length goes into
// the request, not into the command bytes. With once set, a busy device ends the call after a
// single attempt.
BOOL CScanner::ControlCommand(BYTE opcode, DWORD length, const BYTE* function, int valueByte, BYTE value, bool once) {
    CommandBlock c;
    c.cdbLength = 10;
    c.cdb[0] = opcode;
    c.cdb[1] = static_cast<BYTE>(LunBits() | (function ? (*function & 0x0F) : 0));
    // 0 means that there is no value to send; it cannot be a position, since byte 0 holds the
    // opcode.
    if (valueByte) c.cdb[valueByte] = value;
    c.direction = 0;
    c.length = length;
    if (once) {
        c.timeoutMs = 0;
        c.busy = BusyRetry::Never;
    }
    return ExecuteCommand(c);
}

BOOL CScanner::ScannerControl(DWORD length, const BYTE* function) {
    return ControlCommand(kOpScannerControl, length, function, 0, 0, false);
}
// Unlike ScannerControl it carries a value, in byte 5, and does not retry. ScannerControl3 puts
// the value in byte 2.
BOOL CScanner::ScannerControl2(DWORD length, const BYTE* function, BYTE value) {
    return ControlCommand(kOpScannerControl, length, function, 5, value, true);
}
BOOL CScanner::ScannerControl3(DWORD length, const BYTE* function, BYTE value) {
    return ControlCommand(kOpScannerControl, length, function, 2, value, true);
}
BOOL CScanner::CertifyControl(DWORD length, const BYTE* function) {
    return ControlCommand(kOpCertifyControl, length, function, 0, 0, true);
}

BOOL CScanner::ReadStatusByte(BYTE* out) {
    CommandBlock c;
    c.cdb[0] = kOpReadStatusByte;
    c.cdb[1] = LunBits();
    // Must agree with c.length below: this byte tells the device how much to send, the other tells
    // the transport how much to take.
    c.cdb[4] = 1;
    c.cdb[5] = m_controlByte;
    c.direction = SRB_DIR_IN;
    c.length = 1;
    c.dataIn = out;
    return ExecuteCommand(c);
}

BOOL CScanner::EscapeOperation1(DWORD) { return 1; }
BOOL CScanner::EscapeOperation2(DWORD) { return 1; }
// Reports success without writing to its argument, so the caller must not expect a value there.
BOOL CScanner::EscapeOperation3(BYTE*) { return 1; }

// Answers from the flag that ReserveUnit and ReleaseUnit keep, without asking the device.
BOOL CScanner::IsReserved() { return m_reserved ? 1 : 0; }

}  // namespace vq
