// The device exports with a logic of their own: the ready test with its retries, the
// hardware check, and the paper-jam check.
#include <cstring>

#include "Frame.h"
#include "Transport.h"
#include "VQ415T.h"

namespace vq {

namespace {

constexpr int kReadyAttempts = 10;
constexpr DWORD kReadyWaitMs = 10;
constexpr WORD kHardwareCheckLength = 10;
// With 100 ms between polls, the waits of SC_CheckPaperJam add up to at most 60 seconds; the time
// of the commands comes on top.
constexpr int kMotorPolls = 600;
constexpr DWORD kMotorPollWaitMs = 100;

void Wait(CScanFunc& scanner, DWORD ms) {
    if (CASPI* t = scanner.Transport()) t->WaitMilliseconds(ms);
}

// Leaves a sense code for a condition found in returned status data, where the command itself
// succeeded. Without a transport or sense buffer nothing is written.
void SetSense(CScanFunc& scanner, BYTE key, BYTE asc, BYTE ascq) {
    CASPI* t = scanner.Transport();
    if (!t || !t->SenseBuffer()) return;
    BYTE* sense = t->SenseBuffer();
    sense[kSenseKeyByte] = key;
    sense[kSenseAscByte] = asc;
    sense[kSenseAscqByte] = ascq;
}

}  // namespace

}  // namespace vq

using namespace vq;

VQ_EXPORT DWORD WINAPI SC_TestUnitReady(HANDLE handle) {
    CScanFunc* scanner = ScannerFromHandle(handle);
    if (!scanner) return kStatusNullHandle;
    try {
        CommandLockGuard lock;
        WORD status = kStatusSuccess;
        BOOL result = 0;
        for (int attempt = 0; attempt < kReadyAttempts; ++attempt) {
            BOOL ready = 0;
            result = scanner->TestUnitReady(&ready);
            // A failed command is repeated without a wait. If the tenth attempt fails too, the
            // mapped status is dropped for kStatusNotReadyAfterRetries.
            if (result == 0) status = MapScannerStatus(scanner);
            else if (!ready) Wait(*scanner, kReadyWaitMs);
            if (result == 1) break;
        }
        return result == 0 ? kStatusNotReadyAfterRetries : status;
    } catch (...) {
        return kStatusNullHandle;
    }
}

VQ_EXPORT DWORD WINAPI SC_HardwareCheck(HANDLE handle, DWORD check) {
    CScanFunc* scanner = ScannerFromHandle(handle);
    if (!scanner) return kStatusNullHandle;
    try {
        CommandLockGuard lock;
        BYTE status[kHardwareCheckLength] = {};
        if (!scanner->HardwareCheck(kHardwareCheckLength, status)) return MapScannerStatus(scanner);
        // The caller's check value picks the bit: with byte 3 at 0xA0, check 0 answers 273 and
        // check 1 answers 272. Other values only require that the command succeeds.
        if (check == 0 && (status[3] & 0x80)) {
            SetSense(*scanner, 0x03, 0x80, 0x03);  // hopper empty
            return 273;
        }
        if (check == 1 && (status[3] & 0x20)) {
            SetSense(*scanner, 0x03, 0x80, 0x02);
            return 272;
        }
        return kStatusSuccess;
    } catch (...) {
        return kStatusNullHandle;
    }
}

VQ_EXPORT DWORD WINAPI SC_CheckPaperJam(HANDLE handle) {
    CScanFunc* scanner = ScannerFromHandle(handle);
    if (!scanner) return kStatusNullHandle;
    try {
        CommandLockGuard lock;
        // Padded with two spaces to exactly kDiagnosticTextSize (16) characters; the terminating
        // zero is not sent.
        static const BYTE kMotorText[] = "GET MOTOR INFO  ";
        WORD status = kStatusSuccess;
        for (int poll = 0; poll < kMotorPolls; ++poll) {
            BYTE motor[2] = {};
            if (!scanner->SendDiagnostic(0, 0, 0, 0, static_cast<WORD>(kDiagnosticTextSize), kMotorText) ||
                !scanner->ReceiveDiagnosticResult(sizeof(motor), motor)) {
                status = MapScannerStatus(scanner);
                break;
            }
            // Both bytes zero end the polling early. When the polls run out instead, status is
            // still success and the function goes on.
            if (motor[0] == 0 && motor[1] == 0) break;
            Wait(*scanner, kMotorPollWaitMs);
        }
        // Runs even after a failed poll. Its own failure replaces the poll's status, while its
        // success leaves that status to be returned.
        if (!scanner->ObjectPosition(0, 0, 0)) status = MapScannerStatus(scanner);
        return status;
    } catch (...) {
        return kStatusNullHandle;
    }
}
