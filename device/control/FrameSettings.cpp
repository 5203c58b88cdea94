// The setter and getter exports (no lock, no scanner traffic) and the last-error exports,
// which work on the sense data the scanner's transport keeps from its last request.
#include <cstring>

#include "Frame.h"
#include "ReadSettings.h"
#include "Transport.h"
#include "VQ415T.h"

namespace vq {

namespace {

struct SavedSense {
    BYTE key = 0;
    WORD ascAscq = 0;
};
SavedSense g_saved;

// The sense data of a handle's transport, or null before it opened.
BYTE* SenseOf(HANDLE handle) {
    CScanFunc* scanner = ScannerFromHandle(handle);
    CASPI* transport = scanner ? scanner->Transport() : nullptr;
    return transport ? transport->SenseBuffer() : nullptr;
}

WORD AscAscq(const BYTE* sense) {
    return static_cast<WORD>(sense[kSenseAscByte] | (sense[kSenseAscqByte] << 8));
}

void SetSense(BYTE* sense, BYTE key, WORD ascAscq) {
    sense[kSenseKeyByte] = key;
    sense[kSenseAscByte] = static_cast<BYTE>(ascAscq);
    sense[kSenseAscqByte] = static_cast<BYTE>(ascAscq >> 8);
}

// Sense-key bytes that carry more than a key: the ASPI host-adapter statuses and the
// failure without CHECK CONDITION.
bool ReportedWhole(BYTE key) { return (key >= 0x11 && key <= 0x14) || key == kSenseNoCheckCondition; }

}  // namespace

void ResetSavedLastError() { g_saved = SavedSense(); }

}  // namespace vq

using namespace vq;

VQ_EXPORT DWORD WINAPI SC_SetReadPixelType(HANDLE, DWORD value) {
    Settings().readPixelType = value;
    return 0;
}

VQ_EXPORT DWORD WINAPI SC_SetColorXferOrder(DWORD order) {
    Settings().colorXferOrder = order;
    return 1;
}

VQ_EXPORT DWORD WINAPI SC_GetColorXferOrder() { return Settings().colorXferOrder; }

VQ_EXPORT DWORD WINAPI SC_UpdateObjPosTimeout(DWORD value) {
    Settings().objPosTimeout = value;
    return 1;
}

VQ_EXPORT void WINAPI SC_SetWasteReadMode(HANDLE, DWORD mode) { Settings().wasteReadMode = static_cast<WORD>(mode); }

VQ_EXPORT void WINAPI SC_SetJpegType(HANDLE, DWORD type) { Settings().jpegType = type; }

VQ_EXPORT void WINAPI SC_SetEachSide(HANDLE, DWORD flag) { Settings().eachSide = flag; }

VQ_EXPORT void WINAPI SC_SetReadReverse(HANDLE, DWORD flag) { SetReadReverse(static_cast<BOOL>(flag)); }

VQ_EXPORT DWORD WINAPI SC_SetupImageLibPtr(HANDLE, LPVOID) { return 1; }

VQ_EXPORT DWORD WINAPI SC_GetScannerScannerCaps(HANDLE, LPVOID) { return 0; }

VQ_EXPORT DWORD WINAPI SC_TestUnitReady5207QX(HANDLE) { return 0; }

VQ_EXPORT DWORD WINAPI SC_SetHwRotation(HANDLE, DWORD) {
    CommandLockGuard lock;
    return 0;
}

VQ_EXPORT DWORD WINAPI SC_GetLastError(HANDLE handle, WORD* key, WORD* ascAscq, DWORD mode) {
    if (!handle) return kStatusNullHandle;
    BYTE* sense = SenseOf(handle);
    if (!sense) return 1;  // nothing was ever sent: nothing to report or change
    switch (mode) {
    case 1:
        g_saved.key = sense[kSenseKeyByte];
        g_saved.ascAscq = AscAscq(sense);
        break;
    case 2: SetSense(sense, g_saved.key, g_saved.ascAscq); break;
    case 3:
        if (key && ascAscq) SetSense(sense, static_cast<BYTE>(*key), *ascAscq);
        break;
    default: {
        const BYTE k = sense[kSenseKeyByte];
        if (key) *key = ReportedWhole(k) ? k : (k & 0x0F);
        if (ascAscq) *ascAscq = AscAscq(sense);
        break;
    }
    }
    return 1;
}

VQ_EXPORT DWORD WINAPI SC_SetHopperEmptyError(HANDLE handle) {
    if (!handle) return kStatusNullHandle;
    if (BYTE* sense = SenseOf(handle)) SetSense(sense, 0x03, 0x0380);
    return 1;
}

VQ_EXPORT DWORD WINAPI SC_ResetLastError(HANDLE handle) {
    if (!handle) return kStatusNullHandle;
    if (BYTE* sense = SenseOf(handle)) SetSense(sense, 0, 0);
    return 1;
}
