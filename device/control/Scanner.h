// The command object of one opened scanner: every operation of the basic command set
// becomes one command block that goes through the object's transport. Operations answer
// 1 for success and 0 for failure; the transport's error kind and last sense say why.
#pragma once

#include <memory>

#include "Transport.h"
#include "aspi/aspi.h"
#include "win32/types.h"

struct DEVICE_DESCRIPTION;

namespace vq {

// Data buffers of the transport, as Connect allocates them.
constexpr int kCommandBuffer = 0;      // commands and status
constexpr int kFrontImageBuffer = 1;   // front side image data
constexpr int kBackImageBuffer = 2;    // back side image data
constexpr int kCallerBuffer = 3;       // points at the caller's destination
constexpr DWORD kCommandBufferSize = 0x8000;
constexpr DWORD kImageBufferSize = 0x160000;

constexpr DWORD kCommandTimeoutMs = 15000;
constexpr DWORD kLongCommandTimeoutMs = 30000;
constexpr DWORD kBusyWaitMs = 500;
constexpr DWORD kBusyBurstWaitMs = 30;
constexpr int kBusyBurstAttempts = 500;

// Sense bytes the command set reads.
constexpr size_t kSenseKeyByte = 2;
constexpr size_t kSenseAscByte = 12;
constexpr size_t kSenseAscqByte = 13;

// How a command answers a busy transport.
enum class BusyRetry {
    WaitThenRetry,  // wait 500 ms, then again until the deadline
    AtOnce,         // again at once until the deadline
    Never,          // one execution only
};

// One command block as the command procedure sends it.
struct CommandBlock {
    BYTE cdb[10] = {};
    BYTE cdbLength = 6;
    BYTE direction = SRB_DIR_OUT;  // SRB_DIR_IN, SRB_DIR_OUT or 0
    DWORD length = 0;              // data length
    const BYTE* dataOut = nullptr; // copied into data buffer 0 before the call
    BYTE* dataIn = nullptr;        // receives the answer out of data buffer 0 (not READ)
    bool clearDataIn = false;      // clear the caller's buffer before sending
    int buffer = kCommandBuffer;   // the data buffer the transport uses (READ names its own)
    DWORD timeoutMs = kCommandTimeoutMs;  // 0: keep the transport's time-out
    BusyRetry busy = BusyRetry::WaitThenRetry;
    bool busyBurst = false;        // READ and OBJECT POSITION: 500 quick attempts first
    bool operationsHeader = true;  // the request header goes into the operations trace
    DWORD tracedDataLength = 0xFFFFFFFF;  // bytes of the data sent that the traces show
    bool operationsData = false;   // the traced data also goes into the operations trace
    bool read = false;             // READ(10): the residue rule applies
    // Results.
    BOOL completed = FALSE;        // the device answered GOOD
    DWORD residue = 0;             // READ: the bytes the device did not deliver
};

// Records of the ASPI bus search.
struct SCANNER_MODEL {
    WORD wModelId;
    const char* pszVendor;
    WORD wVendorLength;
    const char* pszProduct;  // null ends the list
    WORD wProductLength;
};

#pragma pack(push, 1)
typedef struct SCANNER_ENTRY {
    WORD wModelId;  // 0xFFFF ends the array
    WORD wHostAdapter;
    WORD wTarget;
    WORD wReserved;
    BYTE Inquiry[16];   // INQUIRY bytes 0-15
    BYTE Product[16];   // INQUIRY bytes 16-31
    BYTE Revision[4];   // INQUIRY bytes 32-35
} SCANNER_ENTRY;
#pragma pack(pop)
static_assert(sizeof(SCANNER_ENTRY) == 44, "SCANNER_ENTRY is 44 bytes");
constexpr WORD kScannerEntryEnd = 0xFFFF;

class CScanner {
public:
    CScanner();

    // Virtual operations in their order; the reserved ones answer the number they return.
    virtual BOOL CreateTransport(DWORD kind);
    virtual ~CScanner();
    virtual BOOL ReservedSlot2() { return 1; }
    virtual BOOL ReservedSlot3() { return 1; }
    virtual BOOL ReservedSlot4() { return 1; }
    virtual BOOL ReservedSlot5() { return 1; }
    virtual BOOL GetDataBufferStatus(BOOL wait, WORD length, BYTE* out);
    virtual BOOL ReservedSlot7() { return 1; }
    virtual BOOL Inquiry(BOOL evpd, BYTE page, BYTE length, BYTE* out);
    virtual BOOL ReservedSlot9() { return 1; }
    virtual BOOL ReservedSlot10() { return 1; }
    virtual BOOL ReservedSlot11() { return 1; }
    virtual BOOL ReservedSlot12() { return 1; }
    virtual BOOL ReservedSlot13() { return 1; }
    virtual BOOL ReservedSlot14() { return 1; }
    // action is OR-ed into CDB byte 1; a count above 24 bits keeps its low 24 bits;
    // timeout 0 means 30000 ms.
    virtual BOOL ObjectPosition(BYTE action, DWORD count, DWORD timeoutMs);
    // READ(10) into data buffer `buffer` (0 to 3); `out` (optional) receives the bytes
    // delivered, inverted when `invert` is set; `residue` the bytes not delivered.
    virtual BOOL Read(BYTE type, WORD qualifier, DWORD length, BYTE* out, int buffer, DWORD* residue, BOOL invert);
    virtual BOOL ReservedSlot17() { return 0; }
    virtual BOOL ReceiveDiagnosticResult(WORD length, BYTE* out);
    virtual BOOL ReleaseUnit(BOOL thirdParty, BYTE deviceId);
    virtual BOOL RequestSense(BYTE length, BYTE* out);
    virtual BOOL ReserveUnit(BOOL thirdParty, BYTE deviceId);
    // SCAN with `length` window ids.
    virtual BOOL Scan(BYTE length, DWORD unused1, DWORD unused2, const BYTE* windowIds);
    virtual BOOL SetWindowDirect(const BYTE* data, DWORD length);
    virtual BOOL Send(BYTE type, WORD qualifier, DWORD length, const BYTE* data);
    virtual BOOL SendDiagnostic(BOOL unitOffline, BOOL deviceOffline, BOOL selfTest, BOOL pf, WORD length,
                                const BYTE* data);
    // `ready` (optional) receives whether the device answered GOOD.
    virtual BOOL TestUnitReady(BOOL* ready);
    virtual BOOL GetHardwareStatus(WORD length, BYTE* out);
    virtual BOOL GetHardwareStatus2(WORD length, BYTE* out);
    virtual BOOL GetHardwareStatus3(WORD length, BYTE* out);
    virtual BOOL GetButtonStatus(WORD length, BYTE* out);
    virtual BOOL ReservedSlot31() { return 1; }
    virtual BOOL SetLun(BYTE lun);
    virtual BOOL SetControlByte(BYTE value);
    virtual BOOL GetLastSense(BYTE out[18]);
    virtual BOOL ReservedSlot35() { return 1; }
    // The ASPI bus search: writes at most `capacity` entries (the end record included)
    // and answers the number of scanners found.
    virtual DWORD FindScanners(const SCANNER_MODEL* models, SCANNER_ENTRY* out, DWORD capacity);
    virtual WORD OpenStillImage(WORD mode, const DEVICE_DESCRIPTION* description);
    virtual BOOL SetAddress(BYTE hostAdapter, BYTE target, BYTE lun);
    // SCANNER CONTROL: the function code is the low nibble of *function; `length` goes
    // to the transport as the data length, with no direction.
    virtual BOOL ScannerControl(DWORD length, const BYTE* function);
    virtual BOOL ScannerControl2(DWORD length, const BYTE* function, BYTE value);
    virtual BOOL ScannerControl3(DWORD length, const BYTE* function, BYTE value);
    virtual BOOL CertifyControl(DWORD length, const BYTE* function);
    virtual BOOL ReadStatusByte(BYTE* out);
    virtual BOOL EscapeOperation1(DWORD flag);
    virtual BOOL EscapeOperation2(DWORD a);
    virtual BOOL EscapeOperation3(BYTE out[8]);
    virtual BOOL HardwareCheck(WORD length, BYTE* out);
    virtual BOOL IsReserved();

    CASPI* Transport() const { return m_transport.get(); }
    // The last sense of this scanner (18 bytes), or null without a transport.
    const BYTE* LastSense() const;
    BYTE Lun() const { return m_lun; }
    BYTE HostAdapterId() const { return m_hostAdapter; }
    BYTE TargetId() const { return m_target; }

    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner&) = delete;

protected:
    // The command procedure every command follows.
    BOOL ExecuteCommand(CommandBlock& command);
    void SetTransport(std::unique_ptr<CASPI> transport) { m_transport = std::move(transport); }
    // Whether `length` bytes fit data buffer `index`; buffer 3 holds what the caller gave.
    bool FitsBuffer(int index, DWORD length) const;
    // Points data buffer 3 at a destination of `size` bytes (null: clears it).
    void PointCallerBuffer(BYTE* address, DWORD size);
    // A failure without a request sent: the transport says "failed or not sent".
    BOOL FailUnsent();
    // CDB byte 1 with the LUN in bits 7-5.
    BYTE LunBits() const { return static_cast<BYTE>(m_lun << 5); }
    void WaitMs(DWORD ms);

private:
    BOOL ExecuteWithRetry(CommandBlock& command, SRB_ExecSCSICmd* srb);
    void ApplyResidueRule(CommandBlock& command, BOOL* success);
    BOOL HardwareStatusCommand(BYTE opcode, WORD length, BYTE* out, bool clearFirst, bool operationsHeader);
    BOOL ControlCommand(BYTE opcode, DWORD length, const BYTE* function, int valueByte, BYTE value, bool once);

    DWORD m_reserved = 0;
    BYTE m_lun = 0;
    BYTE m_controlByte = 0;
    BYTE m_hostAdapter = 0;
    BYTE m_target = 0;
    std::unique_ptr<CASPI> m_transport;
    BYTE* m_callerBuffer = nullptr;
    DWORD m_callerBufferSize = 0;
};

// Bitwise inversion of image data, 32 bits at a time and then the remaining bytes.
void InvertBytes(BYTE* dst, const BYTE* src, size_t count);

// Big-endian helpers of the command set.
inline void PutBe16(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
}
inline void PutBe24(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v >> 16);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v);
}
inline void PutBe32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v >> 24);
    p[1] = static_cast<BYTE>(v >> 16);
    p[2] = static_cast<BYTE>(v >> 8);
    p[3] = static_cast<BYTE>(v);
}
inline DWORD GetBe16(const BYTE* p) { return (DWORD(p[0]) << 8) | p[1]; }
inline DWORD GetBe32(const BYTE* p) { return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3]; }

}  // namespace vq
