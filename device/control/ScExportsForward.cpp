// The exports that run one operation of the command set under the command lock and
// answer 0 or the status mapped from the transport.
#include <new>

#include "Frame.h"
#include "GeometryExports.h"
#include "capabilities/ScannerRecord.h"
#include "VQ415T.h"

namespace vq {

namespace {

constexpr DWORD kFunctionFirstReadDateLength = 0x80000021;
constexpr DWORD kFunctionKeepReservation = 0x80000038;
constexpr WORD kFirstReadDateLength = 20;
constexpr WORD kModelKeyNoInterlace = 18;

// A null handle answers 267 without locking; otherwise the operation runs under the
// command lock and its failure is mapped.
template <class Operation>
DWORD Forward(HANDLE handle, Operation operation) {
    // The operation runs before this function returns, so lambdas may capture the caller's
    // pointers by value and write through them.
    CScanFunc* scanner = ScannerFromHandle(handle);
    if (!scanner) return kStatusNullHandle;
    try {
        CommandLockGuard lock;
        if (operation(*scanner)) return kStatusSuccess;
        // Mapped while the lock is still held, so no other command under the lock can change the
        // transport's error state first.
        return MapScannerStatus(scanner);
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the catch-all, or a failed allocation would be answered
        // as 267.
        return kStatusNoObject;
    } catch (...) {
        // No exception may cross the exported C boundary. The caller sees the same 267 as for a
        // null handle.
        return kStatusNullHandle;
    }
}

// Stores an optional output; a null destination means the caller does not want that value.
template <class T>
void Put(T* destination, T value) {
    if (destination) *destination = value;
}

}  // namespace

}  // namespace vq

using namespace vq;

VQ_EXPORT DWORD WINAPI SC_Lock(HANDLE handle) {
    return Forward(handle, [](CScanFunc& s) { return s.ReserveUnit(0, 0); });
}

VQ_EXPORT DWORD WINAPI SC_Unlock(HANDLE handle, DWORD keep) {
    return Forward(handle, [keep](CScanFunc& s) {
        // The keep flag has no field in RELEASE UNIT; the command goes out the same way.
        const bool keepReservation = keep == 1 && IsScannerFunctionSupported(s.Record(), kFunctionKeepReservation) &&
                                     LastWindow().holdValue != 0;
        (void)keepReservation;
        return s.ReleaseUnit(0, 0);
    });
}

VQ_EXPORT DWORD WINAPI SC_ResetDevice(HANDLE handle) {
    return Forward(handle, [](CScanFunc& s) { return s.ResetDevice(); });
}

VQ_EXPORT DWORD WINAPI SC_ObjectPosition(HANDLE handle, DWORD action) {
    return Forward(handle, [action](CScanFunc& s) {
        // The action is reduced to 0 or 1, so an action of 5 goes out as 1. The timeout comes from
        // the settings, unlike SC_CheckPaperJam, which passes 0.
        return s.ObjectPosition(action != 0 ? 1 : 0, 0, Settings().objPosTimeout);
    });
}

VQ_EXPORT DWORD WINAPI SC_Scan(HANDLE handle, DWORD length, DWORD a2, DWORD a3, BYTE* windowIds) {
    return Forward(handle, [=](CScanFunc& s) {
        // While the last window carries its marker, the first window identifier is overwritten
        // with 0x80. This changes the caller's own buffer, so it must be writable, and it must
        // happen before Scan reads the list.
        if (LastWindow().marker && windowIds) *windowIds = 0x80;
        // Just the low byte of the length is kept: 0x102 would be sent as 2.
        return s.Scan(static_cast<BYTE>(length), a2, a3, windowIds);
    });
}

VQ_EXPORT DWORD WINAPI SC_ReadPaperSize(HANDLE handle, WORD* r3, WORD* r2, WORD* r4, DWORD back) {
    return Forward(handle, [=](CScanFunc& s) { return s.ReadPaperSize(r3, r2, r4, back); });
}

VQ_EXPORT DWORD WINAPI SC_GetReadInfo(HANDLE handle, DWORD* width, DWORD* lines) {
    return Forward(handle, [=](CScanFunc& s) { return s.GetReadInfo(width, lines); });
}

// Differs from SC_GetReadInfo in that the caller names the side; a nonzero back asks for the back
// side.
VQ_EXPORT DWORD WINAPI SC_GetReadInfo2(HANDLE handle, DWORD* width, DWORD* lines, DWORD back) {
    return Forward(handle, [=](CScanFunc& s) { return s.GetReadInfo2(width, lines, back); });
}

namespace {

// Shared body of the two exports below. One command yields four values, and the third and fourth
// are each delivered twice, to p3 and p5 and to p4 and p6. Any output pointer may be null.
BOOL ReadInfoAfter(CScanFunc& s, DWORD* p1, DWORD* p2, DWORD* p3, DWORD* p4, DWORD* p5, DWORD* p6, WORD* done,
                   BOOL back) {
    DWORD v[4] = {};
    BYTE flag = 0;
    const BOOL ok = s.GetReadInfoAfter(&v[0], &v[1], &v[2], &v[3], &flag, back);
    // The outputs are stored before the result is looked at, so a failed command also overwrites
    // them, with zeros where the operation filled nothing in. Callers must go by the returned
    // status, since done becomes 1 either way.
    Put(p1, v[0]);
    Put(p2, v[1]);
    Put(p3, v[2]);
    Put(p4, v[3]);
    Put(p5, v[2]);
    Put(p6, v[3]);
    Put(done, static_cast<WORD>(1));
    return ok;
}

}  // namespace

VQ_EXPORT DWORD WINAPI SC_GetReadInfoAfter(HANDLE handle, DWORD* p1, DWORD* p2, DWORD* p3, DWORD* p4, DWORD* p5,
                                           DWORD* p6, WORD* done) {
    // This form has no side parameter and passes 0, the front side; SC_GetReadInfoAfter2 takes the
    // side from its caller.
    return Forward(handle, [=](CScanFunc& s) { return ReadInfoAfter(s, p1, p2, p3, p4, p5, p6, done, 0); });
}

VQ_EXPORT DWORD WINAPI SC_GetReadInfoAfter2(HANDLE handle, DWORD* p1, DWORD* p2, DWORD* p3, DWORD* p4, DWORD* p5,
                                            DWORD* p6, DWORD back, WORD* done) {
    return Forward(handle, [=](CScanFunc& s) { return ReadInfoAfter(s, p1, p2, p3, p4, p5, p6, done, back); });
}

VQ_EXPORT DWORD WINAPI SC_GetHardwareStatus(HANDLE handle, DWORD length, BYTE* out) {
    // The length is cut to 16 bits here and in the variants below, so 0x10000 would become 0. The
    // out buffer must hold the length that remains.
    return Forward(handle, [=](CScanFunc& s) { return s.GetHardwareStatus(static_cast<WORD>(length), out); });
}

VQ_EXPORT DWORD WINAPI SC_GetHardwareStatus2(HANDLE handle, DWORD length, BYTE* out) {
    return Forward(handle, [=](CScanFunc& s) { return s.GetHardwareStatus2(static_cast<WORD>(length), out); });
}

VQ_EXPORT DWORD WINAPI SC_GetHardwareStatus3(HANDLE handle, DWORD length, BYTE* out) {
    return Forward(handle, [=](CScanFunc& s) { return s.GetHardwareStatus3(static_cast<WORD>(length), out); });
}

VQ_EXPORT DWORD WINAPI SC_GetHardwareStatus4(HANDLE handle, DWORD page, DWORD subpage, DWORD length, BYTE* out) {
    // Page and subpage are one byte each in the command, so only their low bytes are passed on.
    return Forward(handle, [=](CScanFunc& s) {
        return s.GetHardwareStatus4(static_cast<BYTE>(page), static_cast<BYTE>(subpage), static_cast<WORD>(length),
                                    out);
    });
}

VQ_EXPORT DWORD WINAPI SC_GetButtonStatus2(HANDLE handle, DWORD length, BYTE* out) {
    return Forward(handle, [=](CScanFunc& s) { return s.GetButtonStatus(static_cast<WORD>(length), out); });
}

VQ_EXPORT DWORD WINAPI SC_ScannerControl(HANDLE handle, DWORD length, const BYTE* function) {
    return Forward(handle, [=](CScanFunc& s) { return s.ScannerControl(length, function); });
}

VQ_EXPORT DWORD WINAPI SC_ScannerControl2(HANDLE handle, DWORD length, const BYTE* function, DWORD value) {
    // The length goes through in full, but the value is cut to its low byte: 0x101 arrives as 1.
    return Forward(handle, [=](CScanFunc& s) { return s.ScannerControl2(length, function, static_cast<BYTE>(value)); });
}

VQ_EXPORT DWORD WINAPI SC_ScannerControl3(HANDLE handle, DWORD length, const BYTE* function, DWORD value) {
    return Forward(handle, [=](CScanFunc& s) { return s.ScannerControl3(length, function, static_cast<BYTE>(value)); });
}

VQ_EXPORT DWORD WINAPI SC_CertifyControlF2(HANDLE handle, DWORD length, const BYTE* function) {
    // The null handle is tested before Forward because the 267 that Forward returns is translated
    // below. Without this test a null handle would be answered with kStatusNotReady as well.
    if (!handle) return kStatusNullHandle;
    const DWORD status = Forward(handle, [=](CScanFunc& s) { return s.CertifyControl(length, function); });
    // After the test above, a 267 comes from an exception or from a handle that gave no scanner
    // object, and both are reported as not ready.
    return status == kStatusNullHandle ? kStatusNotReady : status;
}

VQ_EXPORT DWORD WINAPI SC_SetFirstReadDate(HANDLE handle, const BYTE* message, DWORD length) {
    return Forward(handle, [=](CScanFunc& s) {
        // The caller's length counts only if the scanner record supports the function. Otherwise
        // 20 bytes are sent whatever was passed, so a message for such a model must be at least 20
        // bytes long, even with a length of 8.
        const WORD sent = IsScannerFunctionSupported(s.Record(), kFunctionFirstReadDateLength)
                              ? static_cast<WORD>(length)
                              : kFirstReadDateLength;
        return s.SendDiagnosticData(message, sent);
    });
}

VQ_EXPORT DWORD WINAPI SC_SetEndorser(HANDLE handle, const BYTE* record) {
    // The record is the 6-byte block that the ENDORSER command carries; there is no length
    // parameter to check it against.
    return Forward(handle, [=](CScanFunc& s) { return s.SetEndorser(record); });
}

VQ_EXPORT DWORD WINAPI SC_SendEndorserPattern(HANDLE handle, DWORD id, DWORD length, const BYTE* data) {
    // Unlike the gamma and dither exports below, this one takes the length before the data, in the
    // same order as the operation.
    return Forward(handle, [=](CScanFunc& s) { return s.SendEndorserPattern(static_cast<BYTE>(id), length, data); });
}

// The pattern exports take the data before its length; the operations the other way round.
VQ_EXPORT DWORD WINAPI SC_SendGammaPattern(HANDLE handle, DWORD id, const BYTE* data, DWORD length) {
    return Forward(handle, [=](CScanFunc& s) { return s.SendGammaPattern(static_cast<BYTE>(id), length, data); });
}

VQ_EXPORT DWORD WINAPI SC_SendDitherPattern(HANDLE handle, DWORD id, const BYTE* data, DWORD length) {
    return Forward(handle, [=](CScanFunc& s) { return s.SendDitherPattern(static_cast<BYTE>(id), length, data); });
}

VQ_EXPORT DWORD WINAPI SC_SendPowerControl(HANDLE handle, DWORD on) {
    return Forward(handle, [=](CScanFunc& s) { return s.SendPowerControl(on); });
}

VQ_EXPORT DWORD WINAPI SC_SendOverScanSize(HANDLE handle, DWORD on, DWORD a, DWORD b, DWORD c, DWORD d) {
    return Forward(handle, [=](CScanFunc& s) {
        // Only the low 16 bits of the switch count, so 0x10000 means off. Off still sends both
        // commands, with all four sizes as zero.
        const bool send = static_cast<WORD>(on) != 0;
        // The sizes travel in two commands, a and b first, then c and d. If the first fails, the
        // second is not sent; if the second fails, the first has already gone out.
        if (!s.SendOverScanSize96(send ? static_cast<WORD>(a) : 0, send ? static_cast<WORD>(b) : 0)) return 0;
        return s.SendOverScanSize95(send ? static_cast<WORD>(c) : 0, send ? static_cast<WORD>(d) : 0);
    });
}

// Answers the operation's own result (1 success, 0 failure), not a status.
VQ_EXPORT DWORD WINAPI SC_SendLUT(HANDLE handle, DWORD side, const BYTE* table, DWORD tableCode) {
    // Written out instead of using Forward, because Forward would turn the result 1 into status 0.
    // A null handle still answers 267, and an exception answers 0.
    CScanFunc* scanner = ScannerFromHandle(handle);
    if (!scanner) return kStatusNullHandle;
    try {
        CommandLockGuard lock;
        // A table for one side needs both a nonzero side and bit 0 of the record's wLutForm. In
        // all other cases the side is dropped and the common form is sent.
        if (side != 0 && (scanner->Record()->wLutForm & 0x01))
            return scanner->SendLutSide(table, 8, static_cast<BYTE>(tableCode), static_cast<WORD>(side));
        // The width 8 selects the small table sizes: the caller's table must hold 256 bytes for
        // table code 16 and 768 bytes for other codes. The code is cut to a byte first, so 0x110
        // also counts as 16.
        return scanner->SendLut(table, 8, static_cast<BYTE>(tableCode));
    } catch (...) {
        return 0;
    }
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectReserving(HANDLE handle, DWORD value) {
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectReserving(value); });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectPowerControl(HANDLE handle, DWORD value) {
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectPowerControl(value); });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectDrvFuncConfirm(HANDLE handle, DWORD value) {
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectDrvFuncConfirm(value); });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectHighQualityPrint(HANDLE handle, DWORD a, DWORD b, DWORD c, DWORD d) {
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectHighQualityPrint(a, b, c, d); });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectSynchronousEjection(HANDLE handle, DWORD a, DWORD b, DWORD c) {
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectSynchronousEjection(a, b, c); });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectBufferRead(HANDLE handle, DWORD a, DWORD b, DWORD c, DWORD d) {
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectBufferRead(a, b, c, d); });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectInterlaceRead(HANDLE handle, DWORD value, DWORD mode) {
    return Forward(handle, [=](CScanFunc& s) {
        // For model key 18 the value is forced to 0 while the mode still goes out as given. For
        // other models the low byte is used, so 0x1FF becomes 0xFF.
        const DWORD sent = s.Record()->wModelKey == kModelKeyNoInterlace ? 0 : static_cast<BYTE>(value);
        return s.ModeSelectInterlaceRead(sent, mode);
    });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectSleepMode(HANDLE handle, DWORD value) {
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectSleepMode(value); });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectDataStatistic(HANDLE handle, const DATA_STATISTIC_RECORD* record) {
    // The record is the packed 24-byte DATA_STATISTIC_RECORD, so callers must build it with the
    // same packing: five DWORD flags followed by two WORD values.
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectDataStatistic(record); });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectLampTimer(HANDLE handle, DWORD value) {
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectLampTimer(value); });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectDropOutColor(HANDLE handle, const BYTE* values) {
    // The operation takes eight values, so the caller's array must hold at least 8 bytes.
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectDropOutColor(values); });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectDoubleFeed(HANDLE handle, DWORD a, DWORD b, DWORD c) {
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectDoubleFeed(a, b, c); });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectPageGuideColor(HANDLE handle, DWORD value) {
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectPageGuideColor(value); });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectJobSeparation(HANDLE handle, DWORD on) {
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectJobSeparation(on); });
}

// The operation declares the last three values as unused. They must stay in the signature all the
// same, because under WINAPI on 32-bit Windows the callee removes the arguments from the stack,
// and a changed count would corrupt the caller's stack.
VQ_EXPORT DWORD WINAPI SC_ModeSelectAutoDeskew(HANDLE handle, DWORD a1, DWORD a2, DWORD a3, DWORD a4, DWORD a5,
                                               DWORD a6, DWORD a7, DWORD a8) {
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectAutoDeskew(a1, a2, a3, a4, a5, a6, a7, a8); });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectAutoSizeDetect(HANDLE handle, DWORD a1, DWORD a2, DWORD a3, DWORD a4, DWORD a5,
                                                   DWORD a6, DWORD a7, DWORD a8, DWORD a9, DWORD a10, DWORD a11,
                                                   DWORD a12, DWORD a13) {
    return Forward(handle, [=](CScanFunc& s) {
        // All thirteen values are handed on in order, although the operation declares the ninth to
        // thirteenth as unused.
        return s.ModeSelectAutoSizeDetect(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13);
    });
}

VQ_EXPORT DWORD WINAPI SC_ModeSelectPrePick(HANDLE handle, DWORD value) {
    return Forward(handle, [=](CScanFunc& s) { return s.ModeSelectPrePick(value); });
}
