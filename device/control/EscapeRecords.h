// The records the driver hands SC_Escape, by function code, and the mode words the
// escape stores for other parts of the library.
//
// A record that carries an address keeps its fields in order with their widths, the
// address pointer-sized (so on this build it sits where the platform's alignment puts
// it, and callers build these structs rather than byte offsets). Records without an
// address are read at their byte offsets.
#pragma once

#include <cstddef>

#include "win32/types.h"

namespace vq {

// Function codes that other parts of the library call SC_Escape with.
constexpr WORD kEscapeReadStatusByte = 0x0800;
constexpr WORD kEscapeButtonAnswer = 0x2AA2;
constexpr WORD kEscapeReadButtonData = 0x2AA3;
constexpr WORD kEscapeEndOfPage = 0x1308;

// What SC_Escape answers for an unknown code, and the fixed answers of two functions.
constexpr DWORD kEscapeUnknownCode = 0xFFFF;
constexpr DWORD kEscapeStatus2869 = 293;
constexpr DWORD kEscapeStatusNoDeviceLog = 315;

// {u32 length; address}: functions 6, 23, 0x0800, 0x1301, 0x2800 to 0x2AA3 (reads and
// sends of data types), and 0x1309 / 0x130E (the address then points at {u32 side; data}).
struct ESCAPE_BUFFER {
    DWORD dwLength;
    BYTE* pData;
};

// {u16 length; address}: function 12 (device memory read).
struct ESCAPE_BUFFER16 {
    WORD wLength;
    BYTE* pData;
};

// {byte length; address}: functions 0x1200 and 0x1201 (INQUIRY).
struct ESCAPE_BUFFER8 {
    BYTE bLength;
    BYTE* pData;
};

// {byte qualifier; u32 length; address}, packed: function 0x2A82.
#pragma pack(push, 1)
struct ESCAPE_QUALIFIED_SEND {
    BYTE bQualifier;
    DWORD dwLength;
    BYTE* pData;
};
#pragma pack(pop)
static_assert(offsetof(ESCAPE_QUALIFIED_SEND, dwLength) == 1, "length at 1");
static_assert(offsetof(ESCAPE_QUALIFIED_SEND, pData) == 5, "address at 5");

// {u16 side or id; address of the output}: functions 0x3000 and 0x3001.
struct ESCAPE_CACHE_READ {
    WORD wWhich;
    BYTE* pOut;
};

// Function 17: the record's address slot points at the curve request.
struct ESCAPE_CURVE_REQUEST {
    WORD wKind;
    WORD wVariant;
    WORD wForm;
    LONG nIndex;        // out: the table picked
    BYTE Table[256];    // out
};
struct ESCAPE_CURVE_RECORD {
    DWORD dwReserved;
    ESCAPE_CURVE_REQUEST* pRequest;
};

// Function 0x1306: the address of a block holding the 6-byte pixel-size request and,
// behind it, the answer.
struct ESCAPE_PIXEL_SIZE {
    DWORD dwReserved;
    BYTE* pBlock;
};

// Byte offsets of the function 2 record.
constexpr size_t kEscapeBlockSize1 = 42;
constexpr size_t kEscapeBlockSize8 = 46;
constexpr size_t kEscapeBlockSize24 = 50;
constexpr size_t kEscapeBlockSize54 = 54;
constexpr size_t kEscapeToneEndPoints = 935;
constexpr size_t kEscapeSecondModeGroup = 945;
constexpr size_t kEscapeFunction2Size = 947;

// Function 11: two values and the two 10-byte text outputs inside the record.
constexpr size_t kEscapeVersionValue1 = 4;
constexpr size_t kEscapeVersionValue2 = 8;
constexpr size_t kEscapeVersionText1 = 12;
constexpr size_t kEscapeVersionText2 = 22;

constexpr size_t kDeviceLogSize = 1024;

// The mode words SC_Escape stores for the record completion (function 14's word lives in
// the scan session, function 15's in the frame settings).
struct EscapeModeWords {
    DWORD dwWholePageMode = 0;     // function 16: the record completion's whole-page form
    DWORD dwFunction54Value = 0x80000;  // function 2's value at 54 (0 becomes 0x80000)
};
EscapeModeWords& EscapeModes();
// Back to the load values (tests).
void ResetEscapeModes();

}  // namespace vq
