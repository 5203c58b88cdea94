// The frame: the two process mutexes, the process-wide settings, the scanner object of a
// handle, and the lifecycle exports SC_Initialize and SC_Terminate.
#include "Frame.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "DeviceDescription.h"
#include "capabilities/ScannerRecord.h"
#include "ScanSession.h"
#include "Trace.h"
#include "Transport.h"
#include "VQ415T.h"
#include "com/com.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/sync.h"

namespace vq {

namespace {

// Location numbers of SC_Initialize's reports (category kLocExportStep).
enum : DWORD {
    kLocNoScannerObject = 101,
    kLocConnect = 102,
    kLocOpenStillImage = 103,
    kLocSetAddress = 104,
    kLocReset = 105,
    kLocInquiry = 106,
    kLocTestUnitReady = 107,
    kLocCommandLockExists = 108,
    kLocCommandLockFailed = 109,
    kLocSessionLockFailed = 110,
};

constexpr int kInitialReadyAttempts = 10;
constexpr DWORD kInitialReadyWaitMs = 500;
constexpr WORD kOperationsLevelAtOpen = 3;

HANDLE g_commandLock = nullptr;
HANDLE g_sessionLock = nullptr;
// Pairs one CoInitialize with one CoUninitialize, however often SC_Initialize runs in between.
bool g_comStarted = false;
FrameSettings g_settings;
BYTE g_inquiry[kInitialInquirySize] = {};

// Take and Give each test the handle for themselves, so a mutex must not be created or closed
// between a Take and its matching Give.
void Take(HANDLE lock) {
    if (lock) WaitForSingleObject(lock, INFINITE);
}
void Give(HANDLE lock) {
    if (lock) ReleaseMutex(lock);
}

// Compares case-sensitively and never past the end of the name field. Longer names match too: the
// prefix "RT-2240" with 7 accepts "RT-2240X".
bool ModelBegins(const DEVICE_DESCRIPTION& d, const char* prefix, size_t n) {
    return std::strncmp(d.ModelName, prefix, std::min(n, sizeof(d.ModelName))) == 0;
}

void SetStatus(WORD* status, WORD value) {
    if (status) *status = value;
}

// Ends a failed SC_Initialize after the scanner object exists.
HANDLE FailInitialize(CScanFunc* scanner, DWORD location, WORD* status, WORD value) {
    // Callers work out `value` from the scanner in the argument list, while the object still
    // exists. The delete therefore has to stay in here, after that.
    SetStatus(status, value);
    LocationReport(kLocExportStep, location, value);
    delete scanner;
    return nullptr;
}

// Locks that already exist are kept, so a further SC_Initialize shares them with the earlier one.
// A failed creation is only reported, and the library then runs without that lock.
void CreateLocks() {
    if (g_commandLock) {
        LocationReport(kLocExportStep, kLocCommandLockExists, 0);
    } else {
        g_commandLock = CreateMutexA(nullptr, FALSE, nullptr);
        if (!g_commandLock) LocationReport(kLocExportStep, kLocCommandLockFailed, GetLastError());
    }
    if (!g_sessionLock) {
        g_sessionLock = CreateMutexA(nullptr, FALSE, nullptr);
        if (!g_sessionLock) LocationReport(kLocExportStep, kLocSessionLockFailed, GetLastError());
    }
}

// The handles go back to null so that later Take and Give calls do nothing and the next
// CreateLocks makes new mutexes.
void CloseLocks() {
    if (g_sessionLock) CloseHandle(g_sessionLock);
    g_sessionLock = nullptr;
    if (g_commandLock) CloseHandle(g_commandLock);
    g_commandLock = nullptr;
}

}  // namespace

// A plain cast without a check: the handle must be null or one that SC_Initialize returned and
// SC_Terminate has not yet deleted.
CScanFunc* ScannerFromHandle(HANDLE handle) { return static_cast<CScanFunc*>(handle); }

void LockCommand() { Take(g_commandLock); }
void UnlockCommand() { Give(g_commandLock); }
void LockSession() { Take(g_sessionLock); }
void UnlockSession() { Give(g_sessionLock); }
bool CommandLockExists() { return g_commandLock != nullptr; }
bool SessionLockExists() { return g_sessionLock != nullptr; }

FrameSettings& Settings() { return g_settings; }
const BYTE* InitialInquiry() { return g_inquiry; }

const SCANNER_TABLE* FrameRecord() { return g_pScannerTable ? g_pScannerTable : &WorkingScannerEntry().Table; }

// A failed query counts as a native process, which leads ChooseScannerClass to the still-image
// object rather than the WIA one.
bool RunningAsWow64() {
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64)) return false;
    return wow64 != FALSE;
}

// The tests run from general to particular and the first match wins. Without UseStillImage the
// model name does not matter. In a 32-bit process on 64-bit Windows without the command server,
// "RT-2245" gives StillImage, while "vq-5100QZ" does so only when network attached and otherwise
// falls through to Wia.
ScannerClass ChooseScannerClass(const DEVICE_DESCRIPTION& d, bool wow64) {
    if (!d.UseStillImage) return ScannerClass::Aspi;
    if (!wow64 || d.UseCommandServer) return ScannerClass::StillImage;
    if (ModelBegins(d, "RT-2240", 7) || ModelBegins(d, "RT-2245", 7) || ModelBegins(d, "RT-2250", 7) ||
        ModelBegins(d, "vq-380H", 7))
        return ScannerClass::StillImage;
    if (d.NetworkAttached && ModelBegins(d, "vq-5100QZ", 9)) return ScannerClass::StillImage;
    if (ModelBegins(d, "QZMgrJson", 9)) return ScannerClass::StillImage;
    return ScannerClass::Wia;
}

// The locks, the COM flag and the device description copy are left alone.
void ResetFrameState() {
    g_settings = FrameSettings();
    std::memset(g_inquiry, 0, sizeof(g_inquiry));
    ResetSavedLastError();
}

}  // namespace vq

using namespace vq;

// Takes no command lock itself, since the locks are made only at the end. A failing step after the
// object is created deletes it and returns null, so the caller gets either a handle to a device
// that passed the steps or nothing to release.
VQ_EXPORT HANDLE WINAPI SC_Initialize(DWORD haId, DWORD targetId, DWORD lun, const DEVICE_DESCRIPTION* description,
                                      DWORD resetAfterOpen, WORD* status) {
    try {
        OperationsTrace().SetLevel(kOperationsLevelAtOpen);
        if (!description) {
            SetStatus(status, kStatusNullHandle);
            return nullptr;
        }
        DEVICE_DESCRIPTION& copy = DeviceDescriptionCopy();
        // COM is started before the scanner object is created and connected, so that it is
        // available to those steps.
        if (description->UseCommandServer && !g_comStarted) {
            CoInitialize(nullptr);
            g_comStarted = true;
        }
        // The steps below work from this copy and not from the caller's structure.
        std::memcpy(&copy, description, sizeof(DEVICE_DESCRIPTION));
        SetStatus(status, kStatusSuccess);
        // A new device starts without the not-ready mark of an earlier session.
        ClearDeviceNotReady();

        CScanFunc* scanner = CreateScannerObject(ChooseScannerClass(copy, RunningAsWow64()));
        if (!scanner) {
            SetStatus(status, kStatusNoObject);
            LocationReport(kLocExportStep, kLocNoScannerObject, kStatusNoObject);
            return nullptr;
        }
        // Connect answers 0 for success, unlike the steps after it, which answer 1.
        if (scanner->Connect(&copy) != 0)
            return FailInitialize(scanner, kLocConnect, status, MapScannerStatus(scanner));

        if (copy.UseStillImage) {
            // Any answer other than 1 is itself the status to report, so it is passed on without
            // MapScannerStatus.
            const WORD opened = scanner->OpenStillImage(0, &copy);
            if (opened != 1) return FailInitialize(scanner, kLocOpenStillImage, status, opened);
        } else if (scanner->SetAddress(static_cast<BYTE>(haId), static_cast<BYTE>(targetId),
                                       static_cast<BYTE>(lun)) != 1) {
            return FailInitialize(scanner, kLocSetAddress, status, MapScannerStatus(scanner));
        }

        if (resetAfterOpen && scanner->ResetDevice() != 1)
            return FailInitialize(scanner, kLocReset, status, MapScannerStatus(scanner));

        // The result is not looked at, so a device that refuses this text can still be opened.
        if (ModelBegins(copy, "vq-380H", 7)) {
            static const BYTE kOpenText[] = "START OPENDS    ";
            scanner->SendDiagnostic(0, 0, 0, 0, static_cast<WORD>(kDiagnosticTextSize), kOpenText);
        }

        // Fills the buffer that InitialInquiry hands out, which is overwritten by each later
        // SC_Initialize that gets this far.
        if (scanner->Inquiry(0, 0, static_cast<BYTE>(kInitialInquirySize), g_inquiry) != 1)
            return FailInitialize(scanner, kLocInquiry, status, MapScannerStatus(scanner));

        BOOL result = 0;
        // Ten failed attempts with 500 ms after each make about five seconds of waiting, the last
        // attempt included. An answer of 1 stops the polling early, and only a 0 from the last
        // attempt fails the open.
        for (int attempt = 0; attempt < kInitialReadyAttempts; ++attempt) {
            result = scanner->TestUnitReady(nullptr);
            if (result == 0) SetStatus(status, MapScannerStatus(scanner));
            if (result == 1) break;
            if (CASPI* t = scanner->Transport()) t->WaitMilliseconds(kInitialReadyWaitMs);
        }
        if (result == 0) {
            // The status of the last failed attempt stays as stored.
            LocationReport(kLocExportStep, kLocTestUnitReady, status ? *status : 0);
            delete scanner;
            return nullptr;
        }

        CreateLocks();
        return HandleOfScanner(scanner);
    } catch (...) {
        // An exception must not leave the export, so it becomes a status and a null handle.
        SetStatus(status, kStatusNoObject);
        return nullptr;
    }
}

VQ_EXPORT DWORD WINAPI SC_Terminate(HANDLE handle) {
    try {
        // A scan still running ends first: its reader thread uses the locks and the scanner.
        StopScanReader();
        // The order matters: the locks may go only after the reader has stopped, and the scanner
        // is deleted before COM is shut down, in case it still holds COM objects. A null handle is
        // harmless to the delete, and the locks are closed all the same.
        CloseLocks();
        delete ScannerFromHandle(handle);
        if (g_comStarted) {
            CoUninitialize();
            g_comStarted = false;
        }
    } catch (...) {
    }
    return 0;
}

// The answer is fixed at 1 and 1 and needs no open device. Either pointer may be null when that
// half is not wanted.
VQ_EXPORT DWORD WINAPI SC_CheckDLLVersion(WORD* major, WORD* minor) {
    if (major) *major = 1;
    if (minor) *minor = 1;
    return 0;
}
