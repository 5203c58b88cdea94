// The text into which the demo-mode log renders a triplet's data and a capability's
// container. Records are read only as far as their global-memory blocks reach.
#pragma once

#include <cstddef>
#include <string>

#include "twain/twain.h"

namespace tvip {

// The data text of a triplet, by its data-argument code, cut at 1023 characters. It lives
// in a buffer of the calling thread, valid until the thread's next call. A null data
// pointer gives an empty text; a code without a text gives "NOT-SUPPORTED".
const char* DataText(TW_UINT16 DAT, TW_MEMREF pData);

// The text of a capability's container ("TWON_ONEVALUE(TWTY_UINT16,2)" ...); empty when the
// handle does not reach a readable block.
std::string ContainerText(TW_UINT16 conType, TW_HANDLE container);

// A pointer as the texts print it: upper-case hexadecimal of pointer width.
std::string PointerText(const void* p);

// TW_FIX32 as a number: Whole + Frac / 65536.
double Fix32ToDouble(const TW_FIX32& v);

// Bytes one item of the type takes in a container; 0 for types above 12.
size_t ItemSize(TW_UINT16 type);

// The longest text a string item holds: its TWAIN length without the terminator and pad.
size_t StringChars(TW_UINT16 type);

}  // namespace tvip
