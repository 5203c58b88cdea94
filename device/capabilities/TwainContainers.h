// TWAIN containers as the capability engine builds and reads them, the TW_FIX32 and unit
// conversions, and the checks and takeovers with which capability classes take a SET
// container. Every container is a movable global-memory block whose handle goes into the
// request's hContainer.
#pragma once

#include <cstddef>

#include "twain/twain.h"
#include "win32/types.h"

// TWAIN return and condition codes of the current call (the dispatcher clears them).
extern TW_UINT16 g_ReturnCode;
extern TW_UINT16 g_ConditionCode;

namespace vq {

constexpr WORD kMaxListItems = 24;      // room of an object's 16-bit item list (the carrier sheet's 24)
constexpr WORD kDefaultListCapacity = 8;
constexpr size_t kStringItemSize = 34;  // TW_STR32 items of string lists
constexpr WORD kMaxFix32EnumItems = 12;

// An object's 16-bit item list: count, then the items.
struct WordItemList {
    WORD wCount;
    WORD wItems[kMaxListItems];
};

// Five doubles: min, max, step, default, current.
struct RangeBlock {
    double dMin;
    double dMax;
    double dStep;
    double dDefault;
    double dCurrent;
};

// Five signed 16-bit values: min, max, step, default, current.
struct ShortRangeBlock {
    SHORT nMin;
    SHORT nMax;
    SHORT nStep;
    SHORT nDefault;
    SHORT nCurrent;
};

typedef char StringItem[kStringItemSize];

// Size of one item of a type (strings at their TWAIN sizes; unknown types 4).
size_t ItemTypeSize(TW_UINT16 itemType);

// TW_FIX32 in its packed form: Whole in the low 16 bits, Frac in the high 16 bits.
TW_UINT32 FloatToFix32(float value);
float Fix32ToFloat(TW_UINT32 packed);
TW_UINT32 Fix32ToLong(const TW_FIX32& fix);
TW_UINT32 FloatToFix32Packed(float value);
float Fix32ArgToFloat(TW_UINT32 packed);

// Length conversion between ICAP_UNITS units (5 pixels: by pixelsPerInch; unknown units
// count as inches).
float ConvertUnits(WORD fromUnit, WORD toUnit, float value, float pixelsPerInch);
// Largest of a list; 0 for an empty or null list.
double MaxOfDoubles(const double* list, size_t count);

// Builders: 0 when the container is in place; 2 (with g_ReturnCode 1, g_ConditionCode 2
// and hContainer null) when no memory is left for it.
TW_UINT16 BuildOneValue(pTW_CAPABILITY cap, TW_UINT16 itemType, TW_UINT32 item);
TW_UINT16 BuildOneValueFromItem(pTW_CAPABILITY cap, TW_UINT16 itemType, const TW_FRAME* frame);
TW_UINT16 BuildOneValueString(pTW_CAPABILITY cap, TW_UINT16 itemType, const char* text);
TW_UINT16 BuildOneValueFix32(pTW_CAPABILITY cap, double value);
TW_UINT16 BuildOneValueFix32Units(pTW_CAPABILITY cap, TW_UINT16 itemType, WORD unit, float pixelsPerInch,
                                  double inches);
TW_UINT16 BuildRange(pTW_CAPABILITY cap, TW_UINT16 itemType, TW_UINT32 min, TW_UINT32 max, TW_UINT32 step,
                     TW_UINT32 deflt, TW_UINT32 current);
TW_UINT16 BuildRangeFromLongs(pTW_CAPABILITY cap, TW_UINT16 itemType, LONG min, LONG max, LONG step, LONG deflt,
                              LONG current);
TW_UINT16 BuildRangeFromShorts(pTW_CAPABILITY cap, TW_UINT16 itemType, SHORT min, SHORT max, SHORT step,
                               SHORT deflt, SHORT current);
TW_UINT16 BuildRangeFix32(pTW_CAPABILITY cap, TW_UINT16 itemType, const RangeBlock& range);
TW_UINT16 BuildRangeFix32Units(pTW_CAPABILITY cap, TW_UINT16 itemType, WORD unit, float pixelsPerInch,
                               const RangeBlock& inches);
// Copies header.NumItems items of the header's item type from items.
TW_UINT16 BuildEnumeration(pTW_CAPABILITY cap, const TW_ENUMERATION& header, const void* items);
TW_UINT16 BuildEnumFix32(pTW_CAPABILITY cap, const TW_ENUMERATION& header, const double* list);
TW_UINT16 BuildEnumFix32Units(pTW_CAPABILITY cap, const TW_ENUMERATION& header, const double* inches, WORD unit,
                              float pixelsPerInch);
TW_UINT16 BuildEnumFix32Scaled(pTW_CAPABILITY cap, const TW_ENUMERATION& header, const double* list,
                               WORD divisor);
TW_UINT16 BuildArray(pTW_CAPABILITY cap, const TW_ARRAY& header, const void* items);
// Replaces the request's container by the bit depths that the pixel type allows, when
// the depth is one of them.
void RebuildContainer(pTW_CAPABILITY cap, WORD bitDepth, WORD pixelType);

// Readers. False when the request has no readable ONEVALUE / ENUMERATION item; the
// destination needs room for the item (256 bytes covers every type).
bool GetOneValueItem(pTW_CAPABILITY cap, void* destination);
bool GetEnumerationItem(pTW_CAPABILITY cap, void* destination, DWORD index);
// The item type at the start of the request's block (any of the four containers).
bool ContainerItemType(pTW_CAPABILITY cap, TW_UINT16& itemType);
// The ONEVALUE item as an integer: signed types sign-extended, the others zero-extended.
bool GetOneValueInteger(pTW_CAPABILITY cap, LONG& value);
// The header of the request's TW_ENUMERATION (ItemList untouched).
bool GetEnumerationHeader(pTW_CAPABILITY cap, TW_ENUMERATION& header);
// The header of the request's TW_ARRAY, and its item n read by the block's item type.
bool GetArrayHeader(pTW_CAPABILITY cap, TW_ARRAY& header);
bool GetArrayItem(pTW_CAPABILITY cap, void* destination, DWORD index);
// The 32-bit item slot of the request's ONEVALUE, read or replaced in place.
bool GetOneValueSlot(pTW_CAPABILITY cap, DWORD& item);
bool SetOneValueSlot(pTW_CAPABILITY cap, DWORD item);
// Replaces the item of the request's ONEVALUE, or the item at index of its ENUMERATION,
// written at the block's item width; false when that item does not lie inside the block.
bool ReplaceIntegerItem(pTW_CAPABILITY cap, DWORD index, DWORD value);
void CopyItemByType(TW_UINT16 itemType, void* destination, const void* source);

// Checks and takeovers; results are TWAIN return codes (0 accepted, 1 refused, 2 accepted
// with changes or refused as a value).
TW_UINT16 CheckContainerItemType(pTW_CAPABILITY cap, TW_UINT16 expectedType);
TW_UINT16 SetEnumIndexByValue(TW_ENUMERATION& header, const WORD* items, WORD value);
TW_UINT16 SetEnumIndexByDouble(TW_ENUMERATION& header, const double* items, double value);
TW_UINT16 SetEnumIndexByString(TW_ENUMERATION& header, const StringItem* items, const char* value);
TW_UINT16 SetFromOneValue(pTW_CAPABILITY cap, TW_ENUMERATION& header, const WORD* items);
TW_UINT16 SetFromEnumeration(pTW_CAPABILITY cap, TW_ENUMERATION& header, WordItemList& list, WORD capacity);
TW_UINT16 SetFromEnumerationFrames(pTW_CAPABILITY cap, TW_ENUMERATION& header, TW_FRAME* frames, WORD capacity);
TW_UINT16 SetFromEnumerationStrings(pTW_CAPABILITY cap, TW_ENUMERATION& header, StringItem* strings,
                                    WORD capacity);
TW_UINT16 SetFromArrayIntersect(pTW_CAPABILITY cap, TW_ARRAY& header, WORD capacity, const WORD* allowed,
                                WORD allowedCount, WORD* destination);
// Stores the ONEVALUE item into the block by the block's type. With a bound (non-zero),
// a value above it, or a negative 32-bit value of a signed or Boolean block, stores the
// nearest allowed value (the bound, or 0) and answers 2.
TW_UINT16 ReadOneValueChecked(pTW_CAPABILITY cap, TW_ONEVALUE& block, DWORD upperBound);
TW_UINT16 ReadFix32Rounded(pTW_CAPABILITY cap, double& value, double min, double max);
TW_UINT16 RangeSetFix32(pTW_CAPABILITY cap, const RangeBlock& limit, RangeBlock& object);
TW_UINT16 RangeSetFix32Units(pTW_CAPABILITY cap, const RangeBlock& limit, RangeBlock& object);
TW_UINT16 RangeSetFix32Block(pTW_CAPABILITY cap, const TW_RANGE& limit, TW_RANGE& object);
// The same check for a RANGE of 32-bit integer items (read unsigned) on a block of doubles.
TW_UINT16 RangeSetUInt32(pTW_CAPABILITY cap, const RangeBlock& limit, RangeBlock& object);
// The same for a RANGE of signed 32-bit items.
TW_UINT16 RangeSetInt32(pTW_CAPABILITY cap, const RangeBlock& limit, RangeBlock& object);
TW_UINT16 RangeSetShort(pTW_CAPABILITY cap, const ShortRangeBlock& limit, ShortRangeBlock& object);

// List lookups for CheckItemExist: 1 when the value is among the first count entries;
// *isCurrent := 1 when it is the entry at index, else 0.
DWORD FindValueInList(const WORD* list, DWORD count, WORD value, DWORD index, LONG* isCurrent);
DWORD FindDoubleInList(const double* list, DWORD count, double value, DWORD index, LONG* isCurrent);
DWORD FindStringInList(const StringItem* list, DWORD count, const char* value, DWORD index, LONG* isCurrent);

// The ICAP_UNITS value that RangeSetFix32Units converts from (the capability layer).
WORD CurrentUnitsValue();

}  // namespace vq
