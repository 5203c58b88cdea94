// The frame of the device library that every SC_* export stands on: the scanner object
// behind a handle, the two process mutexes, the 16-bit status derived from the transport
// and the last sense, and the process-wide settings the setter exports store.
//
// How an export that talks to the scanner is written:
//
//     VQ_EXPORT DWORD WINAPI SC_Something(HANDLE handle, ...) {
//         vq::CScanFunc* scanner = vq::ScannerFromHandle(handle);
//         if (!scanner) return vq::kStatusNullHandle;     // no lock taken
//         vq::CommandLockGuard lock;
//         if (scanner->Operation(...)) return vq::kStatusSuccess;
//         return vq::MapScannerStatus(scanner);
//     }
//
// Both locks are recursive (a thread holding one may take it again, so an export may call
// another export), are waited for without time-out, and are no-ops before SC_Initialize
// created them and after SC_Terminate closed them.
#pragma once

#include "ScanFunc.h"
#include "win32/types.h"

namespace vq {

// Statuses the frame itself gives.
constexpr WORD kStatusSuccess = 0;
constexpr WORD kStatusEndOfMedium = 8;
constexpr WORD kStatusNotReadyAfterRetries = 14;
constexpr WORD kStatusNoObject = 265;
constexpr WORD kStatusNullHandle = 267;
constexpr WORD kStatusNotReady = 309;

// The scanner object a handle stands for (the handle is the object); null for null.
CScanFunc* ScannerFromHandle(HANDLE handle);
inline HANDLE HandleOfScanner(CScanFunc* scanner) { return static_cast<HANDLE>(scanner); }

// The status of a failed operation from its transport error kind and the last sense data
// (18 bytes, which the mapping may rewrite: ASCQ 0x33 of a medium error becomes 0x35).
// `family` is the scanner record's wFamily. Never 0: a failure is not a success.
WORD MapStatus(DWORD errorKind, BYTE* sense, WORD family);
// The same for a scanner object after one of its operations answered failure: 267 for a
// null object or one without a transport; the family comes from its scanner record.
WORD MapScannerStatus(CScanFunc* scanner);

// The command lock: held for every exchange with the scanner.
void LockCommand();
void UnlockCommand();
// The session lock: held while the reader thread of a scan is stopped and freed.
void LockSession();
void UnlockSession();
// Whether SC_Initialize created the locks (and SC_Terminate has not closed them).
bool CommandLockExists();
bool SessionLockExists();

class CommandLockGuard {
public:
    CommandLockGuard() { LockCommand(); }
    ~CommandLockGuard() { UnlockCommand(); }
    CommandLockGuard(const CommandLockGuard&) = delete;
    CommandLockGuard& operator=(const CommandLockGuard&) = delete;
};

class SessionLockGuard {
public:
    SessionLockGuard() { LockSession(); }
    ~SessionLockGuard() { UnlockSession(); }
    SessionLockGuard(const SessionLockGuard&) = delete;
    SessionLockGuard& operator=(const SessionLockGuard&) = delete;
};

// Settings the setter exports store; plain values, used by the driver's calling thread.
struct FrameSettings {
    DWORD readPixelType = 0;       // SC_SetReadPixelType (2 and 3: colour)
    DWORD colorXferOrder = 1;      // SC_SetColorXferOrder
    DWORD objPosTimeout = 0;       // SC_UpdateObjPosTimeout, read by SC_ObjectPosition
    WORD wasteReadMode = 0;        // SC_SetWasteReadMode
    DWORD jpegType = 0;            // SC_SetJpegType
    DWORD eachSide = 0;            // SC_SetEachSide
    WORD imageInfoMode = 0;        // the mode word SC_Escape function 15 stores
};
FrameSettings& Settings();

// The standard INQUIRY data SC_Initialize read (96 bytes).
constexpr size_t kInitialInquirySize = 96;
const BYTE* InitialInquiry();

// The scanner record the frame follows: the working record of the library.
const SCANNER_TABLE* FrameRecord();

// The scanner object SC_Initialize creates: the ASPI object, the still-image object, or
// the WIA escape object of a 32-bit process on 64-bit Windows.
enum class ScannerClass { Aspi, StillImage, Wia };
ScannerClass ChooseScannerClass(const DEVICE_DESCRIPTION& description, bool wow64);
// IsWow64Process of the current process (false when the answer cannot be had).
bool RunningAsWow64();
// A new scanner object of the class, or null when it cannot be created.
CScanFunc* CreateScannerObject(ScannerClass kind);

// The sense pair SC_GetLastError mode 1 saves.
void ResetSavedLastError();

// Back to the values at load: settings, saved last-error pair, inquiry (tests only).
void ResetFrameState();

}  // namespace vq
