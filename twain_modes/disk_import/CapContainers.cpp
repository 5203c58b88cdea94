/*
 * Packs capability answers into global-memory containers and unpacks the one-value containers a
 * caller sends. Apart from the fixed-point one-value, the builders go through NewContainer, which
 * drops the old block, attaches the new one and returns locked bytes for the builder to fill and
 * unlock. The readers go through LockOneValue and copy the item out before unlocking, so no
 * pointer into a block outlives the call. Blocks start zeroed, so fields left unwritten read as
 * zero.
 */
#include "CapContainers.h"

#include <cmath>
#include <cstring>

#include "win32/memory.h"

namespace CDiskImport {
namespace {

void FreeContainer(pTW_CAPABILITY cap) {
    if (cap->hContainer) {
        GlobalUnlock(cap->hContainer);
        GlobalFree(cap->hContainer);
        cap->hContainer = nullptr;
    }
}

// A fresh zero-filled block that replaces the capability's container; its bytes locked.
TW_UINT8* NewContainer(pTW_CAPABILITY cap, TW_UINT16 conType, size_t bytes, HGLOBAL* handle) {
    // The old container is gone before the new one is requested, so a failed build does not bring
    // it back; anything needed from it must be read first.
    FreeContainer(cap);
    cap->ConType = conType;
    *handle = GlobalAlloc(GHND, bytes);
    if (!*handle) return nullptr;
    cap->hContainer = *handle;
    // A failed lock returns null with the block still attached to the record, where the next build
    // frees it. On success the caller owes one GlobalUnlock on *handle.
    auto* p = static_cast<TW_UINT8*>(GlobalLock(*handle));
    return p;
}

// With size 2 the value 0x0102 is stored as 02 01, and higher bits are dropped. A size above 4
// would shift by 32 bits or more, so callers pass 1, 2 or 4.
void PutItem(TW_UINT8* at, size_t size, TW_UINT32 value) {
    // Items are little-endian and narrower ones take the low bytes.
    for (size_t i = 0; i < size; ++i) at[i] = static_cast<TW_UINT8>(value >> (8 * i));
}

void PutU16(TW_UINT8* at, TW_UINT16 v) { PutItem(at, 2, v); }
void PutU32(TW_UINT8* at, TW_UINT32 v) { PutItem(at, 4, v); }

TW_UINT16 Fail(TW_UINT16* condition, TW_UINT16 code) {
    if (condition) *condition = code;
    return TWRC_FAILURE;
}

bool IsStringType(TW_UINT16 itemType) { return StringStorage(itemType) != 0; }

// The locked bytes of a one-value container and their number; null with the condition set
// when the capability carries none.
const TW_UINT8* LockOneValue(const TW_CAPABILITY* cap, size_t* bytes, TW_UINT16* condition, TW_UINT16* rc) {
    *rc = TWRC_SUCCESS;
    if (!cap || cap->ConType != TWON_ONEVALUE || !cap->hContainer) {
        *rc = Fail(condition, TWCC_BADPROTOCOL);
        return nullptr;
    }
    const auto* p = static_cast<const TW_UINT8*>(GlobalLock(cap->hContainer));
    if (!p) {
        *rc = Fail(condition, TWCC_LOWMEMORY);
        return nullptr;
    }
    *bytes = GlobalSize(cap->hContainer);
    // The block stays locked on this path alone, so a caller that gets a non-null pointer must
    // unlock cap->hContainer on each way out.
    return p;
}

}  // namespace

size_t ItemSize(TW_UINT16 itemType) {
    switch (itemType) {
        case TWTY_INT8:
        case TWTY_UINT8: return 1;
        case TWTY_INT32:
        case TWTY_UINT32: return 4;
        default: return 2;
    }
}

size_t StringStorage(TW_UINT16 itemType) {
    switch (itemType) {
        case TWTY_STR32: return 34;
        case TWTY_STR64: return 66;
        case TWTY_STR128: return 130;
        case TWTY_STR255: return 256;
        default: return 0;
    }
}

TW_UINT16 BuildOneItemEnumeration(pTW_CAPABILITY cap, TW_UINT16 itemType, TW_UINT32 value, TW_UINT16* condition) {
    // The type is checked before NewContainer runs, so a refused type leaves the capability's
    // present container untouched.
    switch (itemType) {
        case TWTY_INT8:
        case TWTY_UINT8:
        case TWTY_INT16:
        case TWTY_UINT16:
        case TWTY_INT32:
        case TWTY_UINT32:
        case TWTY_BOOL: break;
        default: return Fail(condition, TWCC_BADPROTOCOL);
    }
    const size_t size = ItemSize(itemType);
    HGLOBAL h = nullptr;
    TW_UINT8* p = NewContainer(cap, TWON_ENUMERATION, kEnumerationHeader + size, &h);
    if (!p) return Fail(condition, TWCC_LOWMEMORY);
    PutU16(p, itemType);
    // One item. The current and default indexes at offsets 6 and 10 are not written, because the
    // zero-filled block already makes both point at item 0.
    PutU32(p + 2, 1);
    PutItem(p + offsetof(TW_ENUMERATION, ItemList), size, value);
    GlobalUnlock(h);
    return TWRC_SUCCESS;
}

TW_UINT16 BuildOneItemStringEnumeration(pTW_CAPABILITY cap, TW_UINT16 itemType, const std::string& text,
                                        TW_UINT16* condition) {
    const size_t storage = StringStorage(itemType);
    if (!storage) return Fail(condition, TWCC_BADPROTOCOL);
    HGLOBAL h = nullptr;
    TW_UINT8* p = NewContainer(cap, TWON_ENUMERATION, kEnumerationHeader + storage, &h);
    if (!p) return Fail(condition, TWCC_LOWMEMORY);
    PutU16(p, itemType);
    PutU32(p + 2, 1);
    // At most storage - 1 characters, so that the reader always finds the terminator.
    const size_t n = text.size() < storage - 1 ? text.size() : storage - 1;
    // For TWTY_STR32 the storage is 34, so at most 33 characters are copied and the byte after
    // them is still zero from the allocation.
    std::memcpy(p + offsetof(TW_ENUMERATION, ItemList), text.data(), n);
    GlobalUnlock(h);
    return TWRC_SUCCESS;
}

int BuildEnumeration(pTW_CAPABILITY cap, TW_UINT16 itemType, const std::vector<TW_UINT32>& values,
                     TW_UINT32 currentIndex, TW_UINT32 defaultIndex) {
    const size_t size = ItemSize(itemType);
    HGLOBAL h = nullptr;
    // Three 16-bit values ask for 16 + 3 * 2 = 22 bytes. The items start at ItemList, ahead of the
    // 16-byte mark, so the two spare bytes end up behind the last item.
    TW_UINT8* p = NewContainer(cap, TWON_ENUMERATION, kEnumerationHeader + values.size() * size, &h);
    if (!p) return 0;
    PutU16(p, itemType);
    PutU32(p + 2, static_cast<TW_UINT32>(values.size()));
    PutU32(p + 6, currentIndex);
    PutU32(p + 10, defaultIndex);
    TW_UINT8* item = p + offsetof(TW_ENUMERATION, ItemList);
    for (TW_UINT32 v : values) {
        PutItem(item, size, v);
        item += size;
    }
    GlobalUnlock(h);
    return 1;
}

int BuildArray(pTW_CAPABILITY cap, TW_UINT16 itemType, const std::vector<TW_UINT32>& values) {
    const size_t size = ItemSize(itemType);
    HGLOBAL h = nullptr;
    TW_UINT8* p = NewContainer(cap, TWON_ARRAY, kArrayHeader + values.size() * size, &h);
    if (!p) return 0;
    PutU16(p, itemType);
    PutU32(p + 2, static_cast<TW_UINT32>(values.size()));
    TW_UINT8* item = p + offsetof(TW_ARRAY, ItemList);
    for (TW_UINT32 v : values) {
        PutItem(item, size, v);
        item += size;
    }
    GlobalUnlock(h);
    return 1;
}

int BuildRange(pTW_CAPABILITY cap, TW_UINT16 itemType, TW_UINT32 minimum, TW_UINT32 maximum, TW_UINT32 step,
               TW_UINT32 defaultValue, TW_UINT32 currentValue) {
    HGLOBAL h = nullptr;
    TW_UINT8* p = NewContainer(cap, TWON_RANGE, sizeof(TW_RANGE), &h);
    if (!p) return 0;
    PutU16(p, itemType);
    // The five range fields are 32 bits wide whatever the item type, so a fixed-point caller
    // passes words already packed by Fix32Word.
    PutU32(p + offsetof(TW_RANGE, MinValue), minimum);
    PutU32(p + offsetof(TW_RANGE, MaxValue), maximum);
    PutU32(p + offsetof(TW_RANGE, StepSize), step);
    PutU32(p + offsetof(TW_RANGE, DefaultValue), defaultValue);
    PutU32(p + offsetof(TW_RANGE, CurrentValue), currentValue);
    GlobalUnlock(h);
    return 1;
}

int BuildOneValueFix32(pTW_CAPABILITY cap, double value, TW_UINT16* condition) {
    FreeContainer(cap);
    cap->ConType = TWON_ONEVALUE;
    HGLOBAL h = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    if (!h) return 0;
    cap->hContainer = h;
    auto* p = static_cast<TW_UINT8*>(GlobalLock(h));
    if (!p) {
        if (condition) *condition = TWCC_LOWMEMORY;
        return 0;
    }
    PutU16(p, TWTY_FIX32);
    PutU32(p + offsetof(TW_ONEVALUE, Item), Fix32Word(DoubleToFix32(value)));
    GlobalUnlock(h);
    return 1;
}

TW_UINT16 ReadOneValueUInt32(const TW_CAPABILITY* cap, TW_UINT32* value, TW_UINT16* condition) {
    size_t bytes = 0;
    TW_UINT16 rc = TWRC_SUCCESS;
    const TW_UINT8* p = LockOneValue(cap, &bytes, condition, &rc);
    if (!p) return rc;
    TW_UINT32 v = 0;
    // A block shorter than a one-value gives the bytes it has.
    const size_t at = offsetof(TW_ONEVALUE, Item);
    for (size_t i = 0; i < 4 && at + i < bytes; ++i) v |= static_cast<TW_UINT32>(p[at + i]) << (8 * i);
    GlobalUnlock(cap->hContainer);
    if (bytes < sizeof(TW_ONEVALUE)) return Fail(condition, TWCC_BADPROTOCOL);
    *value = v;
    return TWRC_SUCCESS;
}

TW_UINT16 ReadOneValueFrame(const TW_CAPABILITY* cap, TW_FRAME* frame, TW_UINT16* condition) {
    size_t bytes = 0;
    TW_UINT16 rc = TWRC_SUCCESS;
    const TW_UINT8* p = LockOneValue(cap, &bytes, condition, &rc);
    if (!p) return rc;
    const size_t at = offsetof(TW_ONEVALUE, Item);
    // A frame is four TW_FIX32, 16 bytes, and needs more room than the 32-bit item of an ordinary
    // one-value, so the block's size is checked before the copy.
    if (bytes < at + sizeof(TW_FRAME)) {
        GlobalUnlock(cap->hContainer);
        return Fail(condition, TWCC_BADPROTOCOL);
    }
    std::memcpy(frame, p + at, sizeof(TW_FRAME));
    GlobalUnlock(cap->hContainer);
    return TWRC_SUCCESS;
}

TW_UINT16 ReadOneValueString(const TW_CAPABILITY* cap, std::string* text, TW_UINT16* condition) {
    size_t bytes = 0;
    TW_UINT16 rc = TWRC_SUCCESS;
    const TW_UINT8* p = LockOneValue(cap, &bytes, condition, &rc);
    if (!p) return rc;
    // 0xFFFF marks a block too short to hold a type; it is no string type, so the next test
    // refuses it.
    const TW_UINT16 itemType = bytes >= 2 ? static_cast<TW_UINT16>(p[0] | (p[1] << 8)) : 0xFFFF;
    if (!IsStringType(itemType)) {
        GlobalUnlock(cap->hContainer);
        return Fail(condition, TWCC_BADPROTOCOL);
    }
    // The text ends at its terminator, at the type's storage or at the block's end,
    // whichever comes first: a sender's missing terminator is no reason to read past.
    const size_t at = offsetof(TW_ONEVALUE, Item);
    size_t limit = StringStorage(itemType);
    if (bytes - at < limit) limit = bytes - at;
    const char* s = reinterpret_cast<const char*>(p + at);
    size_t n = 0;
    while (n < limit && s[n]) ++n;
    text->assign(s, n);
    GlobalUnlock(cap->hContainer);
    return TWRC_SUCCESS;
}

TW_FIX32 DoubleToFix32(double x) {
    // 8.5 becomes 557056.5, is cut to 557056 = 0x00088000, and splits into Whole 8 and Frac 32768.
    double scaled = x * 65536.0 + 0.5;
    // Values outside what 32 bits hold cannot be meant; they stop at its ends rather than
    // wrap unpredictably.
    if (!(scaled > -2147483648.0)) scaled = -2147483648.0;
    if (scaled > 2147483647.0) scaled = 2147483647.0;
    // The limits come first because converting a double outside the integer's range is undefined.
    // The negated comparison also catches NaN, which ends at the lower limit.
    const TW_INT32 v = static_cast<TW_INT32>(scaled);
    TW_FIX32 f;
    f.Whole = static_cast<TW_INT16>(v >> 16);
    f.Frac = static_cast<TW_UINT16>(v & 0xFFFF);
    return f;
}

double Fix32ToDouble(TW_FIX32 fix, TW_INT16* whole) {
    if (whole) *whole = fix.Whole;
    return static_cast<double>(fix.Whole) + static_cast<double>(fix.Frac) / 65536.0;
}

TW_UINT32 Fix32Word(TW_FIX32 fix) {
    // Whole takes the low half, so that PutU32 writes the bytes in the order of the struct's
    // fields: 8.5 gives 0x80000008, stored as 08 00 00 80. The cast to unsigned keeps a negative
    // Whole from spreading its sign into the Frac half.
    return static_cast<TW_UINT16>(fix.Whole) | (static_cast<TW_UINT32>(fix.Frac) << 16);
}

TW_FIX32 WordFix32(TW_UINT32 word) {
    TW_FIX32 f;
    f.Whole = static_cast<TW_INT16>(word & 0xFFFF);
    f.Frac = static_cast<TW_UINT16>(word >> 16);
    return f;
}

}  // namespace CDiskImport
