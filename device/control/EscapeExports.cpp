// SC_Escape: the driver's open door. One function code and a function-specific record;
// the function stores a setting, computes something, or runs one operation of the
// command set under the command lock.
#include <cstdint>
#include <cstring>

#include "DeviceDescription.h"
#include "EscapeFunctions.h"
#include "EscapeRecords.h"
#include "EscapeSwitches.h"
#include "Frame.h"
#include "ReadSettings.h"
#include "ScanSession.h"
#include "TempBuffer.h"
#include "VQ415T.h"
#include "capabilities/ScannerRecord.h"

namespace vq {

namespace {

constexpr DWORD kFunctionStatusInquiry = 0x80000038;
constexpr WORD kReadQualifier0A0D = 0x0A0D;
constexpr DWORD kEscapeOptionNoDeviceLog = 0x80000;
constexpr DWORD kFilterQualifiedTable = 0x2000;
constexpr DWORD kMask3Limit600 = 0x20;

// Records are read byte by byte, which makes the result independent of alignment. Function 0x130A
// relies on that, as its values lie at offsets 1 and 5.
DWORD Le32At(const BYTE* p) { return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24); }
WORD Le16At(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
void PutLe32At(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
void PutLe16At(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

// 0 for an operation that reported success, else the status its transport left.
DWORD Result(CScanFunc* scanner, BOOL ok) { return ok ? kStatusSuccess : MapScannerStatus(scanner); }

// Function 0x1307's three mode-page values from the record's six words.
DWORD Page2EFirst(DWORD v) { return v ? (v | 0x80) : 0; }
// The first word gives the base and the other two add a detail: a = 1, b = 2, c = 1 gives 0xA0 +
// 0x14 = 0xB4. If b or c is neither 1 nor 2, nothing is added.
DWORD Page2ESecond(DWORD a, DWORD b, DWORD c) {
    DWORD v = a == 1 ? 0xA0 : a == 2 ? 0xC0 : 0;
    if (b == 2 && c == 2) v += 0x10;
    else if (b == 2 && c == 1) v += 0x14;
    else if (b == 1 && c == 2) v += 0x18;
    else if (b == 1 && c == 1) v += 0x1C;
    return v;
}
// Values other than 1 to 3, zero included, become 0xE0.
DWORD Page2EThird(DWORD v) { return v == 1 ? 0x80 : v == 2 ? 0xA0 : v == 3 ? 0xC0 : 0xE0; }

// The settings: they need neither the scanner nor its lock. Answers false for a code that
// is not one of them.
bool RunSetting(WORD code, BYTE* r, LPVOID record, CScanFunc* scanner, DWORD* status) {
    *status = kStatusSuccess;
    EscapeSwitches& switches = EscapeSwitchState();
    // These codes must be handled before the null check below: 7 and 26 carry a number in place of
    // the address, and for them a null record simply means 0.
    switch (code) {
    case 1: ClearSessionOpenFlags(); return true;
    case 7:
        // The record's address itself is the block size.
        PagePool().FreeAll();
        // The pool is emptied before its block size changes. Only the low 32 bits of the address
        // count as the size.
        PagePool().BlockSize = static_cast<DWORD>(reinterpret_cast<uintptr_t>(record));
        return true;
    case 26: switches.dwCustomLanguage = static_cast<DWORD>(reinterpret_cast<uintptr_t>(record)); return true;
    case 0x2869: *status = kEscapeStatus2869; return true;
    default: break;
    }
    // The rest read their record.
    switch (code) {
    // This list and the switch below must name the same codes. A setting added only below would
    // return false here and be treated by RunEscape as an operation or an unknown code.
    case 2: case 3: case 4: case 13: case 14: case 15: case 16: case 17: case 18: case 21: case 0x4000:
    case 0x4001:
        if (!r) {
            *status = kStatusNullHandle;
            return true;
        }
        break;
    default: return false;
    }
    switch (code) {
    case 2: {
        ReadBlockSettings& blocks = ReadBlocks();
        DWORD* targets[3] = {&blocks.size1, &blocks.size8, &blocks.size24};
        const size_t offsets[3] = {kEscapeBlockSize1, kEscapeBlockSize8, kEscapeBlockSize24};
        // A zero size is replaced by the default, which is also written back so that the caller
        // learns the size in force.
        for (int i = 0; i < 3; ++i) {
            DWORD v = Le32At(r + offsets[i]);
            if (v == 0) {
                v = kDefaultReadBlockSize;
                PutLe32At(r + offsets[i], v);
            }
            *targets[i] = v;
        }
        DWORD v54 = Le32At(r + kEscapeBlockSize54);
        if (v54 == 0) {
            v54 = kDefaultReadBlockSize;
            PutLe32At(r + kEscapeBlockSize54, v54);
        }
        // The fourth size follows the same zero rule but goes to the escape modes instead of the
        // read blocks.
        EscapeModes().dwFunction54Value = v54;
        DEVICE_DESCRIPTION& description = DeviceDescriptionCopy();
        description.ToneEndPoints = Le32At(r + kEscapeToneEndPoints);
        description.SecondModeGroup = Le16At(r + kEscapeSecondModeGroup);
        return true;
    }
    case 3: {
        const WORD depth = Le16At(r);
        if (depth) ReadBlocks().currentDepth = depth;
        // The depth is read as 16 bits, but the answer overwrites 32 bits at the same place, so
        // the record needs four bytes. A depth of 0 leaves currentDepth alone and is still looked
        // up.
        PutLe32At(r, ReadBlockSize(depth));
        return true;
    }
    case 4: {
        DWORD resolution = Le16At(r + 4);
        // Settings also run without a scanner; the frame's record then stands in. If that is
        // missing too, the resolution passes uncapped.
        const SCANNER_TABLE* table = scanner ? scanner->Record() : FrameRecord();
        // On a device with this mask bit, 1200 is answered as 600 in both result words, while 400
        // stays 400.
        if (table && (table->dwFunctionMask3 & kMask3Limit600) && resolution > 600) resolution = 600;
        PutLe16At(r + 8, resolution);
        PutLe16At(r + 10, resolution);
        return true;
    }
    case 13: ReadBlocks().fixedBlock = Le32At(r); return true;
    case 14: SetSplitReadMode(Le16At(r)); return true;
    case 15: Settings().imageInfoMode = Le16At(r); return true;
    case 16: EscapeModes().dwWholePageMode = Le32At(r); return true;
    case 17: {
        // The record only holds the address of the real request, so that inner address needs its
        // own null check.
        auto* curve = static_cast<ESCAPE_CURVE_RECORD*>(record)->pRequest;
        if (!curve) {
            *status = kStatusNullHandle;
            return true;
        }
        PickCurveTable(scanner ? scanner->Record() : FrameRecord(), curve);
        return true;
    }
    case 18: switches.wAutoRotate = Le16At(r); return true;
    case 21: switches.wSizeCheckOff = Le16At(r); return true;
    case 0x4000: switches.bCompressionPixelDependent = (r[0] & 1) ? TRUE : FALSE; return true;
    case 0x4001: switches.wDuplexOverride = Le16At(r); return true;
    default: return false;
    }
}

// Codes whose record is not read (or is the value itself).
bool NeedsNoRecord(WORD code) {
    switch (code) {
    // Codes 1, 7, 26 and 0x2869 are answered by RunSetting before this question arises. A new
    // operation that ignores its record must be listed here, or a null record is refused.
    case 1: case 7: case 20: case 24: case 25: case 26: case 0x1202: case 0x1308: case 0x130C: case 0x2869:
    case 0x3002: case 0x3003: case 0x3004:
        return true;
    default: return false;
    }
}

// Codes whose record is {u32 length; address}.
bool TakesBuffer(WORD code) {
    switch (code) {
    case 6: case 23: case 0x0800: case 0x1301: case 0x1309: case 0x130E: case 0x2800: case 0x2860: case 0x2861:
    case 0x2862: case 0x28A0: case 0x2A83: case 0x2AA0: case 0x2AA3:
        return true;
    default: return false;
    }
}

// Relies on RunEscape having checked that the scanner exists and that a record is there when the
// code needs one. Where a case holds a CommandLockGuard, Result runs before the guard is released,
// so the status is read before another holder of the lock can send a command.
DWORD RunOperation(WORD code, BYTE* r, LPVOID record, CScanFunc* s) {
    // The cast is harmless for codes with other record types because buffer is used only for codes
    // named in TakesBuffer. Three of those need an address even at length 0: 0x0800 ignores the
    // length, and 0x1309 and 0x130E read the first four bytes.
    auto* buffer = static_cast<ESCAPE_BUFFER*>(record);
    // An address the function would read or write through must be there.
    if (TakesBuffer(code) && !buffer->pData && (buffer->dwLength || code == 0x0800 || code == 0x1309 ||
                                                code == 0x130E))
        return kStatusNullHandle;
    switch (code) {
    // Both codes share one record and differ only in how its gamma is read. SendToneCurve takes
    // the lock itself, after the curve is computed.
    case 5:
    case 22: return Result(s, SendToneCurve(s, r, code == 22));
    case 6: {
        CommandLockGuard lock;
        return Result(s, s->Send(0x88, 0, buffer->dwLength, buffer->pData));
    }
    case 8: return Result(s, s->GetDeviceNames(r));
    case 10: {
        // Private escape 7 answers no outcome the driver could act on.
        CommandLockGuard lock;
        s->EscapeOperation1(r[0]);
        return kStatusSuccess;
    }
    case 11:
        return Result(s, s->GetVersionTexts(Le32At(r + kEscapeVersionValue1), Le32At(r + kEscapeVersionValue2),
                                            r + kEscapeVersionText1, r + kEscapeVersionText2));
    case 12: {
        auto* b16 = static_cast<ESCAPE_BUFFER16*>(record);
        CommandLockGuard lock;
        return Result(s, s->ReadEeprom(b16->pData, b16->wLength));
    }
    case 20: {
        // A scanner without this function gets success at once, with no command sent. For the
        // others the 36 answer bytes are dropped and only the outcome counts.
        if (!IsScannerFunctionSupported(s->Record(), kFunctionStatusInquiry)) return kStatusSuccess;
        BYTE answer[36];
        CommandLockGuard lock;
        return Result(s, s->Inquiry(0, 0, sizeof(answer), answer));
    }
    case 23: {
        CommandLockGuard lock;
        // The address of the record's own length is passed, so the caller finds the number of
        // bytes written there, also after a failure.
        return Result(s, s->WriteEeprom(buffer->pData, &buffer->dwLength));
    }
    case 24:
    case 25: {
        static const BYTE kStart[] = "START SCAN      ";
        static const BYTE kEnd[] = "END SCAN        ";
        CommandLockGuard lock;
        // The arrays end in a terminator; the fixed size keeps it out of the message.
        return Result(s, s->SendDiagnostic(0, 0, 0, 0, static_cast<WORD>(kDiagnosticTextSize),
                                           code == 24 ? kStart : kEnd));
    }
    case 27: {
        CommandLockGuard lock;
        return Result(s, s->ModeSelectPageF1(r[0]));
    }
    case 0x0800: {
        CommandLockGuard lock;
        return Result(s, s->ReadStatusByte(buffer->pData));
    }
    case 0x1200:
    case 0x1201: {
        auto* b8 = static_cast<ESCAPE_BUFFER8*>(record);
        CommandLockGuard lock;
        // Code 0x1200 asks for the standard inquiry data, 0x1201 for vital product data page 0xF0.
        return Result(s, code == 0x1200 ? s->Inquiry(0, 0, b8->bLength, b8->pData)
                                        : s->Inquiry(1, 0xF0, b8->bLength, b8->pData));
    }
    case 0x1202: return Result(s, s->Pause());
    case 0x1300: {
        // The caller's table block goes to the scanner as it stands, its words big-endian.
        const BYTE qualifier = r[0];
        const WORD length = Le16At(r + 4);
        const WORD second = Le16At(r + 6);
        PutBe16(r + 4, length);
        PutBe16(r + 6, second);
        r[0] = 0;
        const SCANNER_TABLE* table = s->Record();
        const WORD sendQualifier = table && (table->dwFilterOptions & kFilterQualifiedTable) ? qualifier : 0;
        CommandLockGuard lock;
        // Ten head bytes precede the table, so a length of 256 sends 266 bytes. Widening to DWORD
        // first keeps a length near 65535 from wrapping.
        return Result(s, s->Send(0x84, sendQualifier, DWORD(length) + 10, r));
    }
    case 0x1301: {
        CommandLockGuard lock;
        return Result(s, s->Read(0x82, 0, buffer->dwLength, buffer->pData, kCommandBuffer, nullptr, FALSE));
    }
    case 0x1304: {
        CommandLockGuard lock;
        return Result(s, s->ModeSelectPage32(r[0]));
    }
    case 0x1306: {
        // The block holds the request with the answer directly behind it, so it must have room for
        // both.
        BYTE* block = static_cast<ESCAPE_PIXEL_SIZE*>(record)->pBlock;
        if (!block) return kStatusNullHandle;
        CommandLockGuard lock;
        return Result(s, s->GetPixelSize(reinterpret_cast<PIXEL_SIZE_REQUEST*>(block),
                                         reinterpret_cast<PIXEL_SIZE_ANSWER*>(block + sizeof(PIXEL_SIZE_REQUEST))));
    }
    case 0x1307: {
        CommandLockGuard lock;
        // The word at 0 passes unchanged, the one at 4 gives the first value, those at 8, 12 and
        // 16 together the second, and the one at 20 the third.
        return Result(s, s->ModeSelectPage2E(Le32At(r), Page2EFirst(Le32At(r + 4)),
                                             Page2ESecond(Le32At(r + 8), Le32At(r + 12), Le32At(r + 16)),
                                             Page2EThird(Le32At(r + 20))));
    }
    case 0x1308: return EndPageReading(s);
    case 0x1309:
    case 0x130E: {
        // The first four bytes are input and choose the qualifier; the data lands behind them. The
        // buffer must therefore hold dwLength + 4 bytes.
        const WORD qualifier = Le32At(buffer->pData) ? 0x80 : 0x00;
        CommandLockGuard lock;
        return Result(s, s->Read(code == 0x1309 ? 0x84 : 0x87, qualifier, buffer->dwLength, buffer->pData + 4,
                                 kCommandBuffer, nullptr, FALSE));
    }
    case 0x130A: {
        CommandLockGuard lock;
        return Result(s, s->ModeSelectPage2B(r[0], Le32At(r + 1), Le32At(r + 5)));
    }
    case 0x130B: {
        CommandLockGuard lock;
        return Result(s, s->ModeSelectPage2A(r[0]));
    }
    case 0x130C: {
        CommandLockGuard lock;
        return Result(s, s->ModeSelectPage29());
    }
    case 0x130D: {
        BYTE answer[8] = {};
        CommandLockGuard lock;
        if (!s->GetHardwareStatus4(1, 0, sizeof(answer), answer)) {
            // The caller gets 0 instead of an old value when the query fails, along with the
            // mapped status.
            PutLe32At(r, 0);
            return MapScannerStatus(s);
        }
        // The value is taken from bytes 2 to 5 of the answer, big-endian, and stored little-endian
        // in the record.
        PutLe32At(r, GetBe32(answer + 2));
        return kStatusSuccess;
    }
    case 0x2800:
    case 0x2860:
    case 0x2861:
    case 0x2862:
    case 0x28A0:
    case 0x2AA3: {
        // The type equals the low byte of the code except for 0x2AA3, which falls to the last
        // branch and reads type 0xA1.
        const BYTE type = code == 0x2800 ? 0x00
                          : code == 0x2860 ? 0x60
                          : code == 0x2861 ? 0x61
                          : code == 0x2862 ? 0x62
                          : code == 0x28A0 ? 0xA0
                                           : 0xA1;
        CommandLockGuard lock;
        return Result(s, s->Read(type, kReadQualifier0A0D, buffer->dwLength, buffer->pData, kCommandBuffer, nullptr,
                                 FALSE));
    }
    case 0x2A82: {
        auto* q = static_cast<ESCAPE_QUALIFIED_SEND*>(record);
        BYTE* data = nullptr;
        // The address is copied as bytes, so its field needs no particular alignment in the
        // record.
        std::memcpy(&data, &q->pData, sizeof(data));
        CommandLockGuard lock;
        return Result(s, s->Send(0x82, q->bQualifier, q->dwLength, data));
    }
    case 0x2A83:
    case 0x2AA0: {
        CommandLockGuard lock;
        return Result(s, s->Send(code == 0x2A83 ? 0x83 : 0xA0, 0, buffer->dwLength, buffer->pData));
    }
    case 0x2AA1: {
        CommandLockGuard lock;
        return Result(s, s->EscapeOperation2(Le32At(r)));
    }
    case 0x2AA2: {
        CommandLockGuard lock;
        return Result(s, s->EscapeOperation3(r));
    }
    case 0x3000:
    case 0x3001: {
        auto* c = static_cast<ESCAPE_CACHE_READ*>(record);
        // The cache readers' own answer goes back as it is.
        return code == 0x3000 ? s->GetCachedLut(c->wWhich, c->pOut) : s->GetCachedGamma(c->wWhich, c->pOut);
    }
    case 0x3002:
        s->ClearLutCache();
        s->ClearGammaCache();
        return kStatusSuccess;
    case 0x3003: s->ClearLutCache(); return kStatusSuccess;
    case 0x3004: s->ClearGammaCache(); return kStatusSuccess;
    case 0x3005: {
        CommandLockGuard lock;
        return Result(s, s->ModeSelectPage2F(Le32At(r)));
    }
    case 0x8002: {
        const SCANNER_TABLE* table = s->Record();
        // The refusal comes before the lock and before any command, with a status of its own.
        if (table && (table->dwEscapeOptions & kEscapeOptionNoDeviceLog)) return kEscapeStatusNoDeviceLog;
        CommandLockGuard lock;
        // The record itself is the log buffer, so it must have room for kDeviceLogSize bytes.
        return Result(s, s->ReadDeviceLog(r, kDeviceLogSize));
    }
    default: return kEscapeUnknownCode;
    }
}

// Must name the same codes as RunOperation. A code handled there but absent here is answered as
// unknown and never runs.
bool IsOperation(WORD code) {
    switch (code) {
    case 5: case 6: case 8: case 10: case 11: case 12: case 20: case 22: case 23: case 24: case 25: case 27:
    case 0x0800: case 0x1200: case 0x1201: case 0x1202: case 0x1300: case 0x1301: case 0x1304: case 0x1306:
    case 0x1307: case 0x1308: case 0x1309: case 0x130A: case 0x130B: case 0x130C: case 0x130D: case 0x130E:
    case 0x2800: case 0x2860: case 0x2861: case 0x2862: case 0x28A0: case 0x2A82: case 0x2A83: case 0x2AA0:
    case 0x2AA1: case 0x2AA2: case 0x2AA3: case 0x3000: case 0x3001: case 0x3002: case 0x3003: case 0x3004:
    case 0x3005: case 0x8002:
        return true;
    default: return false;
    }
}

}  // namespace

// Tries the settings first, then codes 9 and 19, then the operations. The order decides the
// answer: a setting works without a scanner, and an unknown code is reported as unknown even when
// the handle is bad.
DWORD RunEscape(WORD code, LPVOID record, HANDLE handle) {
    CScanFunc* scanner = ScannerFromHandle(handle);
    BYTE* r = static_cast<BYTE*>(record);
    DWORD status = kStatusSuccess;
    if (RunSetting(code, r, record, scanner, &status)) return status;

    if (code == 9 || code == 19) {
        // These two answer 0 without a scanner, and write their answer whenever they can.
        DWORD answer = 0;
        if (scanner && code == 9) {
            CommandLockGuard lock;
            // The sense is inverted: an IsOnline result of 0 is answered as 1, anything else as 0.
            answer = scanner->IsOnline() == 0 ? 1 : 0;
        } else if (scanner) {
            // No guard is taken here because CheckFirmwareCapability locks around its own
            // commands.
            answer = CheckFirmwareCapability(scanner);
        }
        // Code 19 stores its answer even without a scanner, which resets the switch to 0.
        if (code == 19) EscapeSwitchState().dwOffModeAvailable = answer;
        if (r) PutLe32At(r, answer);
        return kStatusSuccess;
    }

    if (!IsOperation(code)) return kEscapeUnknownCode;
    if (!scanner) return kStatusNullHandle;
    // A record the function would read or write must be there.
    if (!r && !NeedsNoRecord(code)) return kStatusNullHandle;
    return RunOperation(code, r, record, scanner);
}

}  // namespace vq

VQ_EXPORT DWORD WINAPI SC_Escape(DWORD code, LPVOID record, HANDLE handle) {
    // No exception may cross the exported C interface, so whatever is thrown below, such as a
    // failed allocation, becomes a status.
    try {
        // Only the low 16 bits of the code count: 0x00018002 runs the same function as 0x8002.
        return vq::RunEscape(static_cast<WORD>(code), record, handle);
    } catch (...) {
        return vq::kStatusNullHandle;
    }
}
