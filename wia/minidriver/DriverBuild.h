// What sets one driver build apart from another: its class identifiers and the model row
// each one selects, its model table, and the command kinds its device-access layer knows.
// The driver code is shared by every build; each deliverable adds one file that defines
// ThisBuild().
#pragma once

#include "ModelTable.h"
#include "com/guid.h"
#include "win32/types.h"

namespace wiadrv {

// The shapes of command that DeviceCommand can build; each kind of a build names one
// with its parameters.
enum class Command : BYTE {
    Invalid,             // no such kind in this build
    TestUnitReady,       // 0x00
    Inquiry,             // 0x12, [4] = len, data in
    InquiryVpd,          // 0x12 EVPD, [2] = page code, [4] = len, data in
    ModeSelect,          // 0x15 PF, a zeroed list: page code, page length, one value
    ReserveUnit,         // 0x16
    ReleaseUnit,         // 0x17
    ObjectPosition,      // 0x31, [1] = code
    Scan,                // 0x1B, window identifiers out
    ReadImage,           // 0x28 type 0, [5] = code (0x80 back), [6..8] = len, data in
    SetWindow,           // 0x24, [6..8] = len, data out
    SendHeaded,          // 0x2A, [2] = code, [4] = data byte 0, [6..8] = len - 4, data from byte 4
    SendSwapped,         // 0x2A, [2] = code, [4]/[5] and [7]/[8] from data bytes 1/0 and 3/2, data from byte 4
    SendDiagnostic,      // 0x1D, [1] = code, no data
    SendShort,           // 0x2A, [2] = code, [7..8] = len, data out
    SendLong,            // 0x2A, [2] = code, [6..8] = len, data out
    ReadType,            // 0x28, [2] = code, [6..8] = len, data in
    RequestSense,        // 0x03, [4] = len, data in
    GetHardwareStatus,   // 0xC2, [7..8] = len, data in
    ScannerControl,      // 0xF1, [1] = first byte of the buffer
    Endorser,            // 0xC1, [8] = 4, four fixed bytes out (code selects them)
    PassPointer,         // SCSI_ESCAPE_COMMAND64 block; code = direction
    PassInline,          // STI_ESCAPE_REQUEST function 2 block; code = direction
    ScannerControlRead,  // 0xF1, [1] = 0x10, [2] = code, [6..8] = len, no data
    ModeSelectLong,      // 0x15 PF, a 22-byte list: page code, page length 16, one value
};

// Direction codes of the pass-through kinds.
constexpr BYTE kPassOut = 1;
constexpr BYTE kPassIn = 2;
constexpr BYTE kPassNone = 0;

// A MODE SELECT value taken from the first data byte.
constexpr SHORT kValueFromData = -1;

struct CommandKind {
    Command command = Command::Invalid;
    BYTE code = 0;          // opcode detail (page code, data type code, direction ...)
    BYTE listLength = 0;    // ModeSelect: bytes of the parameter list
    BYTE valueOffset = 0;   // ModeSelect: where the value goes in the list
    SHORT fixedValue = kValueFromData;  // ModeSelect: a value the kind always sends
};

struct ClassRow {
    GUID clsid;
    LONG row;  // index into the model table, 1 on
};

// How a build sizes its capability list.
enum class CapabilityList : BYTE {
    BySendToCount,   // 14 events, or 5 + the send-to button count once that is 10 or more
    AllSendTo,       // 55 events: Send to 1 to 50 always
    UpToSendTo9,     // 14 events
    ScanButtonOnly,  // the four device events and the scan button
};

// Which button codes the status poll turns into events.
enum class ButtonSet : BYTE {
    All,              // scan button, panel functions 1-10, send-to numbers 10-50
    NoSendToNumbers,  // scan button and panel functions 1-10
    ScanButtonOnly,   // the scan button alone
};

struct DriverBuild {
    const ClassRow* classes;
    int classCount;
    const SCANNER_MODEL_INFO* models;  // row 0 is never chosen
    int modelCount;
    const CommandKind* kinds;  // by kind number
    int kindCount;
    // The pass-through kind for each escape code 0-5 of Escape function 2; other codes
    // take passThroughOther.
    int passThroughByCode[6];
    int passThroughOther;
    // The build's number for each kind the driver's own operations send, by the master's
    // numbering (CommandKinds.h); null when the build numbers its kinds as the master does.
    // A negative entry is a kind the build does not have.
    const int* internalKinds;
    int internalKindCount;
    // Acquisition mode of the scanner (the kinds that begin and end it) and the send-to
    // button count: the master alone.
    bool acquisitionMode;
    CapabilityList capabilities;
    ButtonSet buttons;
    // The older single-model branch: its own settings file, no acquisition hand-over to the
    // device-access layer, polling suspended from each initialisation to its release.
    bool singleModel;
};

const DriverBuild& ThisBuild();

// The build's number of a kind the driver's own operations send (master numbering); -1
// when the build has no such kind.
int BuildKind(int internalKind);

// The settings file of the build's [Mode] and [Panel] values ("\vqMiniDrv.ini", or the
// single-model branch's "\vq2650MiniDrv.ini").
const char* BuildSettingsFile();

// The row of this build's table, or the all-zero row for an index outside it.
const SCANNER_MODEL_INFO& ModelRow(LONG index);

}  // namespace wiadrv
