// The transport line through which every command block reaches the scanner: the base
// class CASPI with the request block, data buffers, sense buffer and time-out, and the
// error kind each request leaves. CAspi32 (Aspi32.h) talks to an ASPI library, CSti
// (StiTransport.h) to a still-image device or a command server that imitates one.
#pragma once

#include <vector>

#include "aspi/aspi.h"
#include "win32/types.h"

namespace vq {

// What a transport leaves after each request; the exports derive their status from it.
enum TransportErrorKind : DWORD {
    kTransportOk = 0,
    kTransportNoAspi = 1,
    kTransportNoMemory = 2,
    kTransportCheckCondition = 3,
    kTransportBusy = 4,
    kTransportReservationConflict = 5,
    kTransportFailed = 6,
};

// Sense conventions beyond the standard keys (byte 2 of the sense data): a request that
// failed without CHECK CONDITION carries 0x80 and, in the ASC/ASCQ word, the target
// status (high byte) and the request status (low byte).
constexpr BYTE kSenseNoCheckCondition = 0x80;

constexpr DWORD kSenseSize = 18;
constexpr DWORD kDefaultTimeoutMs = 13000;

// Bytes of a request block that a template carries: everything up to the sense area's end.
constexpr size_t kRequestTemplateBytes = offsetof(SRB_ExecSCSICmd, SRB_Rsvd3);

// The not-ready flag: set when a still-image request is answered "device not ready";
// SC_ReadImage then fails with 14 for the rest of the scan. A new session clears it.
void SetDeviceNotReady();
bool IsDeviceNotReady();
void ClearDeviceNotReady();

struct DataBufferSlot {
    BYTE* address = nullptr;
    DWORD size = 0;
    HGLOBAL handle = nullptr;  // set when the transport allocated the buffer
};

class CASPI {
public:
    CASPI();

    // Virtual operations in their slot order.
    virtual BOOL AllocateRequestArrays(int requests, int slots);
    virtual ~CASPI();
    virtual BOOL OpenTransport(int requests, int slots);
    virtual void CloseTransport();
    virtual DWORD GetSupportInfo();
    virtual DWORD ReservedSlot5() { return 0; }
    // Executes the current request block with data buffer `index` and `length` bytes.
    // 1: the device answered (completed set for GOOD, clear for CHECK CONDITION);
    // 0: the request failed, the error kind says why.
    virtual BOOL ExecuteRequest(const SRB_ExecSCSICmd* request, int index, DWORD length, BOOL* completed);
    virtual DWORD ReservedSlot7() { return 1; }
    virtual BOOL SendReset();
    virtual BOOL HasHostAdapter();
    virtual DWORD GetInterfaceKind();
    virtual BOOL AllocateBuffer(int index, DWORD size);
    virtual void FreeBuffer(int index);  // -1: all
    virtual void SetBufferAddress(int index, BYTE* address);
    virtual SRB_ExecSCSICmd* GetRequestBlock();
    virtual void ReleaseRequestBlock();
    virtual void SetTimeout(DWORD ms);
    virtual void StartTimeout(DWORD ms);
    virtual LONG GetRemainingTime();
    virtual void WaitMilliseconds(DWORD ms);
    virtual BOOL IsTimedOut();
    virtual BOOL WaitForCompletion();
    virtual void SetUserWord(WORD value);
    virtual WORD GetUserWord();

    DWORD ErrorKind() const { return m_errorKind; }
    void SetErrorKind(DWORD kind) { m_errorKind = kind; }
    // The last sense of the scanner handle (18 bytes), or null before the transport opened.
    BYTE* SenseBuffer() { return m_sense; }
    DWORD SenseSize() const { return m_senseSize; }
    BYTE* BufferAddress(int index) const;
    DWORD BufferSize(int index) const;
    DWORD TimeoutLength() const { return m_timeoutMs; }

    CASPI(const CASPI&) = delete;
    CASPI& operator=(const CASPI&) = delete;

protected:
    BOOL AllocateSense();
    BOOL AllocateRequestBlock();
    bool ValidIndex(int index) const { return index >= 0 && static_cast<size_t>(index) < m_slots.size(); }
    // Whether `length` bytes fit the data buffer: a buffer the transport allocated has a
    // size to check; one set by address (slot 3) is the caller's.
    bool DataFits(int index, DWORD length) const;
    // Copies a template and fills the fields every execution sets.
    void PrepareRequest(SRB_ExecSCSICmd* block, const SRB_ExecSCSICmd* request, int index, DWORD length);
    // The failure without CHECK CONDITION: sense key 0x80 and (target << 8) | status.
    void SetNoCheckConditionSense(BYTE targetStatus, BYTE requestStatus);
    // Hands the status to the command traces.
    static void TraceRequestStatus(const SRB_ExecSCSICmd& block);

    DWORD m_interfaceKind = 0;
    std::vector<SRB_ExecSCSICmd*> m_requests;
    size_t m_current = 0;
    std::vector<DataBufferSlot> m_slots;
    HGLOBAL m_senseHandle = nullptr;
    BYTE* m_sense = nullptr;
    DWORD m_senseSize = 0;
    DWORD m_timeoutStart = 0;
    DWORD m_timeoutMs = 0;
    DWORD m_errorKind = kTransportOk;
    WORD m_userWord = 0;
};

}  // namespace vq
