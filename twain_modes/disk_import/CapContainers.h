// Building and reading the TWAIN capability containers of the disk-import mode. Every
// container lives in a movable, zero-filled global-memory block whose handle the
// capability record holds; a handle the record already holds is freed first.
//
// The operations that report a condition return TWRC_SUCCESS (0), or TWRC_FAILURE (1)
// after storing TWCC_LOWMEMORY or TWCC_BADPROTOCOL in *condition. The list builders and
// BuildOneValueFix32 return 1 on success and 0 when memory runs out.
#pragma once

#include <string>
#include <vector>

#include "twain/twain.h"

namespace CDiskImport {

// Bytes a container header takes before its items (the standard header plus two spare
// bytes, which the answers keep zero).
constexpr size_t kEnumerationHeader = 16;
constexpr size_t kArrayHeader = 8;

// 1, 2 or 4 bytes by item type; 2 for every type that is neither an 8- nor a 32-bit one.
size_t ItemSize(TW_UINT16 itemType);
// Storage bytes of a string item type (34, 66, 130, 256), 0 for other types.
size_t StringStorage(TW_UINT16 itemType);

TW_UINT16 BuildOneItemEnumeration(pTW_CAPABILITY cap, TW_UINT16 itemType, TW_UINT32 value, TW_UINT16* condition);
TW_UINT16 BuildOneItemStringEnumeration(pTW_CAPABILITY cap, TW_UINT16 itemType, const std::string& text,
                                        TW_UINT16* condition);
int BuildEnumeration(pTW_CAPABILITY cap, TW_UINT16 itemType, const std::vector<TW_UINT32>& values,
                     TW_UINT32 currentIndex, TW_UINT32 defaultIndex);
int BuildArray(pTW_CAPABILITY cap, TW_UINT16 itemType, const std::vector<TW_UINT32>& values);
int BuildRange(pTW_CAPABILITY cap, TW_UINT16 itemType, TW_UINT32 minimum, TW_UINT32 maximum, TW_UINT32 step,
               TW_UINT32 defaultValue, TW_UINT32 currentValue);
int BuildOneValueFix32(pTW_CAPABILITY cap, double value, TW_UINT16* condition);

TW_UINT16 ReadOneValueUInt32(const TW_CAPABILITY* cap, TW_UINT32* value, TW_UINT16* condition);
TW_UINT16 ReadOneValueFrame(const TW_CAPABILITY* cap, TW_FRAME* frame, TW_UINT16* condition);
TW_UINT16 ReadOneValueString(const TW_CAPABILITY* cap, std::string* text, TW_UINT16* condition);

TW_FIX32 DoubleToFix32(double x);
// Whole + Frac / 65536; the whole part also goes to *whole when given.
double Fix32ToDouble(TW_FIX32 fix, TW_INT16* whole = nullptr);
// A TW_FIX32 as the 32-bit word a range or a one-value carries it in, and back.
TW_UINT32 Fix32Word(TW_FIX32 fix);
TW_FIX32 WordFix32(TW_UINT32 word);

}  // namespace CDiskImport
