/*
 * Builds, reads and checks the global-memory containers that carry TWAIN capability values between
 * an application and the data source. The builders allocate a block through NewContainer, write
 * the packed header and items, and leave handle and ConType in the request; the readers lock the
 * block through LockedBlock and test its size before they copy. The SetFrom and RangeSet functions
 * compare what came in with the capability's own list or range and store the accepted part in the
 * caller's header, list or range block. Refusals come back as return values, while a failed
 * allocation also sets the shared g_ReturnCode and g_ConditionCode.
 */
#include "capabilities/TwainContainers.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "DeviceDescription.h"
#include "capabilities/ScannerRecord.h"
#include "win32/memory.h"

// OutOfMemory writes both codes, and no builder sets them back to success, so after a build the
// function's own result is what tells whether it worked.
TW_UINT16 g_ReturnCode = TWRC_SUCCESS;
TW_UINT16 g_ConditionCode = TWCC_SUCCESS;

namespace vq {
namespace {

// Sizes of the packed layouts in bytes: the item type takes 2 and each further header field 4, so
// a range is 2 + 5 * 4 = 22, an enumeration header 2 + 3 * 4 = 14 and an array header 2 + 4 = 6.
constexpr size_t kOneValueHeader = 2;
constexpr size_t kRangeSize = 22;
constexpr size_t kEnumHeader = 14;
constexpr size_t kArrayHeader = 6;
constexpr DWORD kNoResolutionsAbove600 = 0x20;  // dwFunctionMask3

// The 32-bit fields start at offset 2 and so are not aligned; memcpy reads and writes them without
// a misaligned pointer. The caller has to make sure that the bytes lie inside the block.
void Put16(BYTE* p, WORD v) { std::memcpy(p, &v, 2); }
void Put32(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }
WORD Get16(const BYTE* p) {
    WORD v;
    std::memcpy(&v, p, 2);
    return v;
}
DWORD Get32(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

// A block locked for the length of one read.
class LockedBlock {
public:
    // The size is taken only after a successful lock, so no data goes together with size 0 and the
    // size tests then fail by themselves. GlobalSize may report more than was asked for at
    // allocation, so it bounds the memory but does not prove how many items were meant.
    explicit LockedBlock(HGLOBAL handle)
        : handle_(handle), data_(handle ? static_cast<BYTE*>(GlobalLock(handle)) : nullptr),
          size_(data_ ? GlobalSize(handle) : 0) {}
    // Unlocks without freeing: the block still belongs to the request. A lock that failed has no
    // unlock to pair with.
    ~LockedBlock() {
        if (data_) GlobalUnlock(handle_);
    }
    // A copy would unlock the same handle a second time.
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    BYTE* data() const { return data_; }
    size_t size() const { return size_; }
    // False for a block that could not be locked, even when zero bytes are asked for, so one call
    // covers both the null and the length test.
    bool holds(size_t bytes) const { return data_ && size_ >= bytes; }

private:
    // size_ is initialized from data_, and data_ from the handle; members are initialized in
    // declaration order, so these three must keep theirs.
    HGLOBAL handle_;
    BYTE* data_;
    size_t size_;
};

// Clears the handle so that the request does not keep pointing at an older container after a
// failed build. The cap must not be null here.
void OutOfMemory(pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_FAILURE;
    g_ConditionCode = TWCC_LOWMEMORY;
    cap->hContainer = nullptr;
}

// A new container block, filled and then handed to the request when it goes out of scope.
class NewContainer {
public:
    // A null cap leaves data_ null, and result() then reports TWRC_CHECKSTATUS without touching
    // the global codes. A handle already in the request is overwritten and not freed, so whoever
    // replaces a container has to free the old one first, as RebuildContainer does.
    NewContainer(pTW_CAPABILITY cap, size_t size, TW_UINT16 conType, BYTE fill = 0) : cap_(cap) {
        if (!cap_) return;
        handle_ = GlobalAlloc(GHND, size);
        if (handle_) {
            data_ = static_cast<BYTE*>(GlobalLock(handle_));
            // A block that cannot be locked is as good as none.
            if (!data_) {
                GlobalFree(handle_);
                handle_ = nullptr;
            }
        }
        if (!data_) {
            OutOfMemory(cap_);
            return;
        }
        // GHND already delivers zeroed memory, so this matters for a fill other than 0. The
        // builders rely on the zeros for string ends and for items they were not given.
        std::memset(data_, fill, size);
        cap_->hContainer = handle_;
        cap_->ConType = conType;
    }
    // Only the lock ends here. The block lives on and is reached through cap->hContainer.
    ~NewContainer() {
        if (data_) GlobalUnlock(handle_);
    }
    NewContainer(const NewContainer&) = delete;
    NewContainer& operator=(const NewContainer&) = delete;
    BYTE* data() const { return data_; }
    // Running out of memory gives TWRC_CHECKSTATUS here, while the global codes say TWRC_FAILURE
    // with TWCC_LOWMEMORY.
    TW_UINT16 result() const { return data_ ? TWRC_SUCCESS : TWRC_CHECKSTATUS; }

private:
    pTW_CAPABILITY cap_;
    HGLOBAL handle_ = nullptr;
    BYTE* data_ = nullptr;
};

// Sizes include room for the terminator. The 0 for other types doubles as the test for whether a
// type is a string at all.
size_t StringSize(TW_UINT16 itemType) {
    switch (itemType) {
    case TWTY_STR32: return 34;
    case TWTY_STR64: return 66;
    case TWTY_STR128: return 130;
    case TWTY_STR255: return 256;
    default: return 0;
    }
}

// How many bytes GetOneValueItem / GetEnumerationItem copy for a type.
size_t ReadWidth(TW_UINT16 itemType) {
    switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8: return 1;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32: return 4;
    case TWTY_FRAME: return 16;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: return 2;
    default: return StringSize(itemType);
    }
}

// Copies one item of the block's type found at offset, within the block's bytes.
bool ReadItemAt(const LockedBlock& block, TW_UINT16 itemType, size_t offset, void* destination) {
    if (itemType > TWTY_STR255) return false;
    const size_t width = ReadWidth(itemType);
    const size_t stringSize = StringSize(itemType);
    // Cleared before the offset test, so a string read that fails still leaves an empty string,
    // and one cut short has zeros behind it.
    if (stringSize) std::memset(destination, 0, stringSize);
    if (offset >= block.size()) return false;
    const size_t available = block.size() - offset;
    // An item that runs over the end of the block is copied as far as it goes: a TWTY_STR32 at
    // offset 2 of a 20-byte block yields 18 bytes. For numbers the remaining destination bytes
    // keep their old content, which is why callers zero their buffers first.
    std::memcpy(destination, block.data() + offset, width < available ? width : available);
    // The incoming string may fill its whole width without a terminator.
    if (stringSize) static_cast<char*>(destination)[stringSize - 1] = '\0';
    return true;
}

// A 16-bit item of the incoming block (narrower items zero-extended).
bool ReadWordItemAt(const LockedBlock& block, TW_UINT16 itemType, size_t offset, WORD& value) {
    BYTE buffer[256] = {};
    if (!ReadItemAt(block, itemType, offset, buffer)) return false;
    value = Get16(buffer);
    return true;
}

double Fix32ItemToDouble(DWORD packed) { return static_cast<double>(Fix32ToFloat(packed)); }

// Step snapping works in thousandths, rounded away from zero by 0.555.
long long Thousandths(double v) {
    const double t = v * 1000.0;
    // Values no range holds saturate (NaN counts as 0), so that the conversion and the
    // snapping arithmetic stay defined.
    constexpr double kLimit = 1e15;
    if (!(t == t)) return 0;
    if (t >= kLimit) return static_cast<long long>(kLimit);
    if (t <= -kLimit) return -static_cast<long long>(kLimit);
    return static_cast<long long>(t >= 0 ? t + 0.555 : t - 0.555);
}

// Moves value to the nearest multiple of step, counted from zero and not from the range's minimum,
// with halves going away from zero. With step 50000, a value of 103 gives 103000 + 25000 = 128000,
// less the remainder 28000, so 100. The step must not be 0. changed is only ever raised, so one
// flag can serve several calls.
double SnapToStep(double value, long long step, bool& changed) {
    long long c = Thousandths(value);
    if (c % step != 0) {
        long long h = step / 2;
        if (c < 0) h = -h;
        c = (c + h) - ((c + h) % step);
        changed = true;
    }
    // A value already on the grid also comes back in whole thousandths, and this rounding alone
    // does not raise changed.
    return static_cast<double>(c) / 1000.0;
}

// The shared range check on doubles; raw holds the container's five packed values.
TW_UINT16 RangeCheck(pTW_CAPABILITY cap, const DWORD raw[5], const RangeBlock& incoming, const RangeBlock& limit,
                     RangeBlock& object, bool snap) {
    TW_UINT16 result = TWRC_SUCCESS;
    double min = incoming.dMin, max = incoming.dMax, step = incoming.dStep, current = incoming.dCurrent;
    // A value beyond the limits is replaced by the one object holds now, not by the limit itself.
    // With limits and object at 50 to 600, an incoming 25 to 300 with current 200 is stored as 50
    // to 300 and reported as changed.
    if (min < limit.dMin) {
        min = object.dMin;
        result = TWRC_CHECKSTATUS;
    }
    if (max > limit.dMax) {
        max = object.dMax;
        result = TWRC_CHECKSTATUS;
    }
    if (current < limit.dMin || current > limit.dMax) {
        current = object.dCurrent;
        result = TWRC_CHECKSTATUS;
    }
    // Tested after the replacements, because mixing incoming values with the object's own can turn
    // the range round: an incoming maximum of 75 may meet an object minimum of 100. Comparisons
    // with NaN are false, so a NaN gets past this line and is caught by the finite test below.
    if (min > max || min > current || current > max || step <= 0) return TWRC_CHECKSTATUS;
    // A value that is no number (a driver's NaN left in the object) takes no part.
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(step) || !std::isfinite(current))
        return TWRC_CHECKSTATUS;
    const long long s = Thousandths(step);
    // A positive step can still be 0 in thousandths: 0.0004 gives 0.4 + 0.555 = 0.955, cut to 0.
    // SnapToStep would then take a remainder by zero.
    if (s <= 0) return TWRC_CHECKSTATUS;
    bool changed = false;
    if (snap) current = SnapToStep(current, s, changed);
    // All bits set in the default slot asks for the limit's default. This is tested on the raw
    // value because after conversion it looks like an ordinary number, about -0.000015 when read
    // as Fix32.
    double deflt = raw[3] == 0xFFFFFFFFu ? limit.dDefault : incoming.dDefault;
    if (deflt < limit.dMin || deflt > limit.dMax) {
        deflt = object.dDefault;
        result = TWRC_CHECKSTATUS;
    }
    if (snap) deflt = SnapToStep(deflt, s, changed);
    if (changed) result = TWRC_CHECKSTATUS;
    // With this flag resolutions strictly between 600 and 1200 are not accepted, while 600 and
    // 1200 themselves are. The test comes after the snapping so that it sees the values that will
    // be stored.
    if ((cap->Cap == ICAP_XRESOLUTION || cap->Cap == ICAP_YRESOLUTION) && g_pScannerTable &&
        (g_pScannerTable->dwFunctionMask3 & kNoResolutionsAbove600)) {
        auto inBand = [](double v) { return v > 600.0 && v < 1200.0; };
        if (inBand(min)) min = object.dMin, result = TWRC_CHECKSTATUS;
        if (inBand(max)) max = object.dMax, result = TWRC_CHECKSTATUS;
        if (inBand(current)) current = object.dCurrent, result = TWRC_CHECKSTATUS;
        if (inBand(deflt)) deflt = object.dDefault, result = TWRC_CHECKSTATUS;
    }
    // The only write to object, placed last so that each refusal above leaves it whole. The
    // initializer relies on the field order minimum, maximum, step, default, current, and the step
    // is stored as it came in.
    object = RangeBlock{min, max, incoming.dStep, deflt, current};
    return result;
}

// The container's five values, raw; false when it is no readable TW_RANGE.
bool ReadRangeRaw(pTW_CAPABILITY cap, DWORD raw[5]) {
    if (!cap || !cap->hContainer) return false;
    LockedBlock block(cap->hContainer);
    if (!block.holds(kRangeSize)) return false;
    for (int i = 0; i < 5; ++i) raw[i] = Get32(block.data() + 2 + 4 * i);
    return true;
}

// How many of the unit make one inch. An unknown unit gives 1.0 and so behaves like inches, with
// known set to false. For pixels the result is the resolution passed in, which may be 0.
float LengthPerInch(WORD unit, float pixelsPerInch, bool& known) {
    known = true;
    switch (unit) {
    case TWUN_INCHES: return 1.0f;
    case TWUN_CENTIMETERS: return 2.54f;
    case TWUN_PICAS: return 6.0f;
    case TWUN_POINTS: return 72.0f;
    case TWUN_TWIPS: return 1440.0f;
    case TWUN_PIXELS: return pixelsPerInch;
    case 0x8000: return 12000.0f;
    default: known = false; return 1.0f;
    }
}

}  // namespace

// Serves as the distance between items in enumerations and arrays. It is never 0: types without a
// known size count as 4 bytes.
size_t ItemTypeSize(TW_UINT16 itemType) {
    switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8: return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32: return 4;
    case TWTY_FRAME: return 16;
    default: {
        const size_t s = StringSize(itemType);
        return s ? s : 4;
    }
    }
}

// Scales to 65536ths and splits the integer, the whole part going into the low word as in
// TW_FIX32's memory layout. The fraction always counts upwards from the whole part: -1.5 is
// -98304, or 0xFFFE8000, so Whole is -2 and Frac 0x8000, packed as 0x8000FFFE.
TW_UINT32 FloatToFix32(float value) {
    // Round half away from zero, so that negative values are exact (-1.0 is Whole -1,
    // Frac 0) and halves of 1/65536 round the same way on both sides of zero.
    double b = static_cast<double>(value) * 65536.0;
    b = b >= 0 ? b + 0.5 : b - 0.5;
    // Converting a double outside the int32 range is undefined, so the value is clamped first;
    // 40000.0 ends as Whole 32767, Frac 65535. The negated comparison is what catches NaN and must
    // not be turned into a plain "less than".
    if (!(b > static_cast<double>(INT32_MIN))) b = static_cast<double>(INT32_MIN);  // also NaN
    if (b > static_cast<double>(INT32_MAX)) b = static_cast<double>(INT32_MAX);
    const int32_t whole = static_cast<int32_t>(b);
    const WORD w = static_cast<WORD>(static_cast<uint32_t>(whole >> 16) & 0xFFFF);
    const WORD f = static_cast<WORD>(static_cast<uint32_t>(whole) & 0xFFFF);
    return static_cast<TW_UINT32>(w) | (static_cast<TW_UINT32>(f) << 16);
}

// The inverse of FloatToFix32: 0x8000FFFE gives -2 + 0.5 = -1.5. A float carries 24 significant
// bits, so a large whole part with a fine fraction, such as 1000 + 1/65536, comes back rounded.
float Fix32ToFloat(TW_UINT32 packed) {
    const TW_INT16 whole = static_cast<TW_INT16>(packed & 0xFFFF);
    const TW_UINT16 frac = static_cast<TW_UINT16>(packed >> 16);
    return static_cast<float>(whole) + static_cast<float>(frac) / 65536.0f;
}

// Whole passes through an unsigned 16-bit type first; otherwise the sign of a negative value would
// spread into the bits that belong to Frac.
TW_UINT32 Fix32ToLong(const TW_FIX32& fix) {
    return static_cast<TW_UINT32>(static_cast<TW_UINT16>(fix.Whole)) | (static_cast<TW_UINT32>(fix.Frac) << 16);
}

TW_UINT32 FloatToFix32Packed(float value) { return FloatToFix32(value); }

float Fix32ArgToFloat(TW_UINT32 packed) { return Fix32ToFloat(packed); }

// Goes through inches: 10 cm are 10 / 2.54 = 3.937 inches, times 72 gives about 283.5 points.
// Equal units return the value untouched, without any rounding.
float ConvertUnits(WORD fromUnit, WORD toUnit, float value, float pixelsPerInch) {
    if (fromUnit == toUnit) return value;
    bool known = false;
    double v = value;
    const float from = LengthPerInch(fromUnit, pixelsPerInch, known);
    // With pixels as the source and a resolution of 0 the division is left out, so the value goes
    // on as if it were in inches.
    if (!(known && fromUnit == TWUN_PIXELS && pixelsPerInch == 0.0f)) v /= from;
    const float to = LengthPerInch(toUnit, pixelsPerInch, known);
    v *= to;
    return static_cast<float>(v);
}

// Starts from the first element and not from 0, so a list of negative values gives its true
// maximum. A null or empty list gives 0.0, which a caller cannot tell from a real maximum of 0.
double MaxOfDoubles(const double* list, size_t count) {
    if (!list || count == 0) return 0.0;
    double m = list[0];
    for (size_t i = 1; i < count; ++i)
        if (list[i] > m) m = list[i];
    return m;
}

// The item slot is 32 bits wide whatever the type, so a narrow item occupies the low bytes and the
// rest of the slot holds the upper bytes of item.
TW_UINT16 BuildOneValue(pTW_CAPABILITY cap, TW_UINT16 itemType, TW_UINT32 item) {
    NewContainer c(cap, 6, TWON_ONEVALUE);
    if (!c.data()) return c.result();
    Put16(c.data(), itemType);
    Put32(c.data() + 2, item);
    return c.result();
}

// For a frame, which does not fit the 32-bit slot of BuildOneValue. A null frame gives a container
// with four zero edges.
TW_UINT16 BuildOneValueFromItem(pTW_CAPABILITY cap, TW_UINT16 itemType, const TW_FRAME* frame) {
    NewContainer c(cap, kOneValueHeader + sizeof(TW_FRAME), TWON_ONEVALUE);
    if (!c.data()) return c.result();
    Put16(c.data(), itemType);
    if (frame) std::memcpy(c.data() + 2, frame, sizeof(TW_FRAME));
    return c.result();
}

// Copies at most one byte less than the type's size; the zeroed block supplies the terminator.
// TWTY_STR32 thus has 34 bytes and takes up to 33 characters. A null text gives an empty string.
TW_UINT16 BuildOneValueString(pTW_CAPABILITY cap, TW_UINT16 itemType, const char* text) {
    const size_t size = ItemTypeSize(itemType);
    NewContainer c(cap, size + kOneValueHeader, TWON_ONEVALUE);
    if (!c.data()) return c.result();
    Put16(c.data(), itemType);
    if (text) {
        const size_t n = ::strnlen(text, size - 1);
        std::memcpy(c.data() + 2, text, n);
    }
    return c.result();
}

TW_UINT16 BuildOneValueFix32(pTW_CAPABILITY cap, double value) {
    return BuildOneValue(cap, TWTY_FIX32, FloatToFix32(static_cast<float>(value)));
}

// The value is kept in inches and converted only for the answer, so the stored value does not
// depend on the unit in force.
TW_UINT16 BuildOneValueFix32Units(pTW_CAPABILITY cap, TW_UINT16 itemType, WORD unit, float pixelsPerInch,
                                  double inches) {
    const float v = ConvertUnits(TWUN_INCHES, unit, static_cast<float>(inches), pixelsPerInch);
    return BuildOneValue(cap, itemType, FloatToFix32(v));
}

// Takes the five values as finished bit patterns and writes them where ReadRangeRaw expects them.
// Packing and signs are the caller's business.
TW_UINT16 BuildRange(pTW_CAPABILITY cap, TW_UINT16 itemType, TW_UINT32 min, TW_UINT32 max, TW_UINT32 step,
                     TW_UINT32 deflt, TW_UINT32 current) {
    NewContainer c(cap, kRangeSize, TWON_RANGE);
    if (!c.data()) return c.result();
    Put16(c.data(), itemType);
    const TW_UINT32 values[5] = {min, max, step, deflt, current};
    for (int i = 0; i < 5; ++i) Put32(c.data() + 2 + 4 * i, values[i]);
    return c.result();
}

// The casts keep the bit pattern, so -1000 goes out as 0xFFFFFC18. RangeSetInt32 reads it back as
// negative, while RangeSetUInt32 would see a large positive number.
TW_UINT16 BuildRangeFromLongs(pTW_CAPABILITY cap, TW_UINT16 itemType, LONG min, LONG max, LONG step, LONG deflt,
                              LONG current) {
    return BuildRange(cap, itemType, static_cast<TW_UINT32>(min), static_cast<TW_UINT32>(max),
                      static_cast<TW_UINT32>(step), static_cast<TW_UINT32>(deflt), static_cast<TW_UINT32>(current));
}

// The shorts widen with their sign, so each 32-bit slot is filled; RangeSetShort takes the low
// word back.
TW_UINT16 BuildRangeFromShorts(pTW_CAPABILITY cap, TW_UINT16 itemType, SHORT min, SHORT max, SHORT step,
                               SHORT deflt, SHORT current) {
    return BuildRangeFromLongs(cap, itemType, min, max, step, deflt, current);
}

TW_UINT16 BuildRangeFix32(pTW_CAPABILITY cap, TW_UINT16 itemType, const RangeBlock& r) {
    auto f = [](double v) { return FloatToFix32(static_cast<float>(v)); };
    return BuildRange(cap, itemType, f(r.dMin), f(r.dMax), f(r.dStep), f(r.dDefault), f(r.dCurrent));
}

// Conversion between units is pure scaling without an offset, so the step can be converted in the
// same way as the positions.
TW_UINT16 BuildRangeFix32Units(pTW_CAPABILITY cap, TW_UINT16 itemType, WORD unit, float pixelsPerInch,
                               const RangeBlock& r) {
    auto f = [&](double v) {
        return FloatToFix32(ConvertUnits(TWUN_INCHES, unit, static_cast<float>(v), pixelsPerInch));
    };
    return BuildRange(cap, itemType, f(r.dMin), f(r.dMax), f(r.dStep), f(r.dDefault), f(r.dCurrent));
}

// items must be packed as header.ItemType prescribes and hold NumItems entries, since that many
// bytes are copied. Three TWTY_UINT16 items need 14 + 6 bytes plus one spare zero byte, so 21. The
// indexes are written as given, and null items leave the entries zero.
TW_UINT16 BuildEnumeration(pTW_CAPABILITY cap, const TW_ENUMERATION& header, const void* items) {
    const size_t itemSize = ItemTypeSize(header.ItemType);
    const size_t bytes = static_cast<size_t>(header.NumItems) * itemSize;
    NewContainer c(cap, kEnumHeader + bytes + 1, TWON_ENUMERATION);
    if (!c.data()) return c.result();
    Put16(c.data(), header.ItemType);
    Put32(c.data() + 2, header.NumItems);
    Put32(c.data() + 6, header.CurrentIndex);
    Put32(c.data() + 10, header.DefaultIndex);
    if (items && bytes) std::memcpy(c.data() + kEnumHeader, items, bytes);
    return c.result();
}

namespace {

// Works on a copy of the header, so the caller's count and item type stay as they are. The count
// is cut to the local buffer's size, and a null list gives an enumeration without items. valueOf
// converts each entry before it is packed.
template <class ValueOf>
TW_UINT16 BuildEnumOfFix32(pTW_CAPABILITY cap, const TW_ENUMERATION& header, const double* list, ValueOf valueOf) {
    TW_ENUMERATION h = header;
    if (h.NumItems > kMaxFix32EnumItems) h.NumItems = kMaxFix32EnumItems;
    if (!list) h.NumItems = 0;
    DWORD items[kMaxFix32EnumItems] = {};
    for (DWORD i = 0; i < h.NumItems; ++i) items[i] = FloatToFix32(valueOf(list[i]));
    h.ItemType = TWTY_FIX32;
    return BuildEnumeration(cap, h, items);
}

}  // namespace

TW_UINT16 BuildEnumFix32(pTW_CAPABILITY cap, const TW_ENUMERATION& header, const double* list) {
    return BuildEnumOfFix32(cap, header, list, [](double v) { return static_cast<float>(v); });
}

TW_UINT16 BuildEnumFix32Units(pTW_CAPABILITY cap, const TW_ENUMERATION& header, const double* inches, WORD unit,
                              float pixelsPerInch) {
    return BuildEnumOfFix32(cap, header, inches, [&](double v) {
        return ConvertUnits(TWUN_INCHES, unit, static_cast<float>(v), pixelsPerInch);
    });
}

TW_UINT16 BuildEnumFix32Scaled(pTW_CAPABILITY cap, const TW_ENUMERATION& header, const double* list,
                               WORD divisor) {
    // A divisor of 0 counts as 1. With a divisor of 10 a list entry of 25 goes out as 2.5.
    const double d = divisor ? divisor : 1;
    return BuildEnumOfFix32(cap, header, list, [&](double v) { return static_cast<float>(v / d); });
}

// Laid out like an enumeration but without indexes: five TWTY_UINT16 items take 6 + 10 bytes and
// one spare byte, 17 in all.
TW_UINT16 BuildArray(pTW_CAPABILITY cap, const TW_ARRAY& header, const void* items) {
    const size_t bytes = static_cast<size_t>(header.NumItems) * ItemTypeSize(header.ItemType);
    NewContainer c(cap, kArrayHeader + bytes + 1, TWON_ARRAY);
    if (!c.data()) return c.result();
    Put16(c.data(), header.ItemType);
    Put32(c.data() + 2, header.NumItems);
    if (items && bytes) std::memcpy(c.data() + kArrayHeader, items, bytes);
    return c.result();
}

// Replaces the request's container by an enumeration of the bit depths that fit the pixel type,
// with current and default both at bitDepth. For TWPT_GRAY and depth 8 the items are 4 and 8 and
// both indexes are 1. The new items keep the old container's item type.
void RebuildContainer(pTW_CAPABILITY cap, WORD bitDepth, WORD pixelType) {
    static const WORD kBw[] = {1};
    static const WORD kGray[] = {4, 8};
    static const WORD kRgb[] = {8};
    // Indexed by pixel type, so the order has to follow TWPT_BW, TWPT_GRAY, TWPT_RGB,
    // TWPT_PALETTE; the test below keeps the index within these four.
    static const struct {
        const WORD* items;
        DWORD count;
    } kDepths[4] = {{kBw, 1}, {kGray, 2}, {kRgb, 1}, {kGray, 2}};
    if (!cap || pixelType > TWPT_PALETTE) return;
    const WORD* list = kDepths[pixelType].items;
    const DWORD count = kDepths[pixelType].count;
    DWORD position = count;
    for (DWORD i = 0; i < count; ++i)
        if (list[i] == bitDepth) {
            position = i;
            break;
        }
    // A depth the pixel type does not have leaves the container as it was. This has to be settled
    // before the old block is freed.
    if (position == count) return;
    // The inner scope ends the lock before GlobalFree is called on the same handle. The type has
    // to be read now, because it is gone with the old block.
    TW_UINT16 itemType;
    {
        LockedBlock old(cap->hContainer);
        if (!old.holds(2)) return;
        itemType = Get16(old.data());
    }
    HGLOBAL oldHandle = cap->hContainer;
    const size_t itemSize = ItemTypeSize(itemType);
    GlobalFree(oldHandle);
    // The handle is dropped at once, so the request never holds a freed one. If the new allocation
    // fails, it stays null.
    cap->hContainer = nullptr;
    NewContainer c(cap, kEnumHeader + count * itemSize + 1, TWON_ENUMERATION, 0xAA);
    if (!c.data()) return;
    Put16(c.data(), itemType);
    Put32(c.data() + 2, count);
    Put32(c.data() + 6, position);
    Put32(c.data() + 10, position);
    // v has only four bytes, so no more may be copied. For 1- and 2-byte items these are its low
    // bytes, which come first in memory.
    const size_t width = itemSize < 4 ? itemSize : 4;
    for (DWORD i = 0; i < count; ++i) {
        const DWORD v = list[i];
        std::memcpy(c.data() + kEnumHeader + i * itemSize, &v, width);
    }
}

// Copies by the type named in the block, not by the one the caller expects; run
// CheckContainerItemType first where the type matters. The destination must have room for that
// type.
bool GetOneValueItem(pTW_CAPABILITY cap, void* destination) {
    if (!cap || !cap->hContainer || !destination) return false;
    LockedBlock block(cap->hContainer);
    if (!block.holds(kOneValueHeader)) return false;
    return ReadItemAt(block, Get16(block.data()), kOneValueHeader, destination);
}

// The index is bounded by the block's bytes and not by NumItems, so the caller compares it with
// the header. An item cut off by the end of the block is copied in part, which GetArrayItem would
// refuse.
bool GetEnumerationItem(pTW_CAPABILITY cap, void* destination, DWORD index) {
    if (!cap || !cap->hContainer || !destination) return false;
    LockedBlock block(cap->hContainer);
    if (!block.holds(kEnumHeader)) return false;
    const TW_UINT16 itemType = Get16(block.data());
    return ReadItemAt(block, itemType, kEnumHeader + static_cast<size_t>(index) * ItemTypeSize(itemType),
                      destination);
}

bool ContainerItemType(pTW_CAPABILITY cap, TW_UINT16& itemType) {
    if (!cap || !cap->hContainer) return false;
    LockedBlock block(cap->hContainer);
    if (!block.holds(2)) return false;
    itemType = Get16(block.data());
    return true;
}

// Signed 8- and 16-bit items are extended with their sign, other narrow types with zeros from the
// cleared buffer: 0xFFFF is -1 as TWTY_INT16 but 65535 as TWTY_UINT16. A TWTY_FIX32 comes out as
// its packed bits.
bool GetOneValueInteger(pTW_CAPABILITY cap, LONG& value) {
    if (!cap || !cap->hContainer) return false;
    LockedBlock block(cap->hContainer);
    if (!block.holds(kOneValueHeader)) return false;
    const TW_UINT16 itemType = Get16(block.data());
    BYTE buffer[256] = {};
    if (!ReadItemAt(block, itemType, kOneValueHeader, buffer)) return false;
    switch (itemType) {
    case TWTY_INT8: value = static_cast<TW_INT8>(buffer[0]); break;
    case TWTY_INT16: value = static_cast<TW_INT16>(Get16(buffer)); break;
    default: value = static_cast<LONG>(Get32(buffer)); break;
    }
    return true;
}

// The count and indexes are the sender's and are not compared with the block's size here. On
// failure header keeps its old content.
bool GetEnumerationHeader(pTW_CAPABILITY cap, TW_ENUMERATION& header) {
    if (!cap || !cap->hContainer) return false;
    LockedBlock block(cap->hContainer);
    if (!block.holds(kEnumHeader)) return false;
    header.ItemType = Get16(block.data());
    header.NumItems = Get32(block.data() + 2);
    header.CurrentIndex = Get32(block.data() + 6);
    header.DefaultIndex = Get32(block.data() + 10);
    return true;
}

bool GetArrayHeader(pTW_CAPABILITY cap, TW_ARRAY& header) {
    if (!cap || !cap->hContainer) return false;
    LockedBlock block(cap->hContainer);
    if (!block.holds(kArrayHeader)) return false;
    header.ItemType = Get16(block.data());
    header.NumItems = Get32(block.data() + 2);
    return true;
}

bool GetArrayItem(pTW_CAPABILITY cap, void* destination, DWORD index) {
    if (!cap || !cap->hContainer || !destination) return false;
    LockedBlock block(cap->hContainer);
    if (!block.holds(kArrayHeader)) return false;
    const TW_UINT16 itemType = Get16(block.data());
    const size_t itemSize = ItemTypeSize(itemType);
    // An item that does not lie whole inside the block is not there.
    if (kArrayHeader + (static_cast<size_t>(index) + 1) * itemSize > block.size()) return false;
    return ReadItemAt(block, itemType, kArrayHeader + static_cast<size_t>(index) * itemSize, destination);
}

// Reads the raw 32 bits whatever the item type, and so needs the full 6 bytes, where
// GetOneValueItem is content with a shorter block for a narrow item.
bool GetOneValueSlot(pTW_CAPABILITY cap, DWORD& item) {
    if (!cap || !cap->hContainer) return false;
    LockedBlock block(cap->hContainer);
    if (!block.holds(kOneValueHeader + 4)) return false;
    item = Get32(block.data() + kOneValueHeader);
    return true;
}

bool SetOneValueSlot(pTW_CAPABILITY cap, DWORD item) {
    if (!cap || !cap->hContainer) return false;
    LockedBlock block(cap->hContainer);
    if (!block.holds(kOneValueHeader + 4)) return false;
    Put32(block.data() + kOneValueHeader, item);
    return true;
}

// Changes one item in place, so handle, item type and count stay the same. The index has no
// meaning for a one-value container. TWTY_FIX32 also passes as a 4-byte type, and value is then
// its packed form.
bool ReplaceIntegerItem(pTW_CAPABILITY cap, DWORD index, DWORD value) {
    if (!cap || !cap->hContainer) return false;
    if (cap->ConType != TWON_ONEVALUE && cap->ConType != TWON_ENUMERATION) return false;
    LockedBlock block(cap->hContainer);
    if (!block.holds(2)) return false;
    const TW_UINT16 itemType = Get16(block.data());
    const size_t width = ReadWidth(itemType);
    if (width != 1 && width != 2 && width != 4) return false;
    // The width can serve as the distance between items because it equals ItemTypeSize for the 1-,
    // 2- and 4-byte types let through above.
    const size_t offset = cap->ConType == TWON_ONEVALUE ? kOneValueHeader
                                                         : kEnumHeader + static_cast<size_t>(index) * width;
    if (cap->ConType == TWON_ENUMERATION && !block.holds(kEnumHeader)) return false;
    if (!block.holds(offset + width)) return false;
    // Writes the low byte first: 0x0102 with width 2 is stored as 02 01. Bits above the item's
    // width are lost.
    for (size_t i = 0; i < width; ++i) block.data()[offset + i] = static_cast<BYTE>(value >> (8 * i));
    return true;
}

void CopyItemByType(TW_UINT16 itemType, void* destination, const void* source) {
    size_t n;
    switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8: n = 1; break;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32: n = 4; break;
    case TWTY_FRAME: n = 16; break;
    default:
        // What is left here is TWTY_INT16, TWTY_UINT16 and TWTY_BOOL, all two bytes, and the types
        // above TWTY_FRAME. For those, strings among them, nothing is copied and the destination
        // keeps its content.
        if (itemType > TWTY_FRAME) return;
        n = 2;
        break;
    }
    std::memcpy(destination, source, n);
}

// Tests first whether the block is long enough for what its header promises, then whether its item
// type can stand in for the expected one. The item values are not looked at.
TW_UINT16 CheckContainerItemType(pTW_CAPABILITY cap, TW_UINT16 expectedType) {
    if (!cap || !cap->hContainer) return TWRC_FAILURE;
    TW_UINT16 actual = 0;
    if (cap->ConType >= TWON_ARRAY && cap->ConType <= TWON_RANGE) {
        LockedBlock block(cap->hContainer);
        if (!block.data()) return TWRC_CHECKSTATUS;
        if (!block.holds(2)) return TWRC_FAILURE;
        actual = Get16(block.data());
        // A block shorter than its own header and items cannot be read at all.
        const unsigned long long itemSize = ItemTypeSize(actual);
        // Kept in 64 bits because the count comes from the sender: 0x40000000 items of 4 bytes
        // would wrap to 0 in 32 bits and make a tiny block look long enough.
        unsigned long long needed = 0;
        switch (cap->ConType) {
        // At most 4 item bytes are demanded, so a string or frame may be shorter than its type;
        // ReadItemAt copies what is there. A TWTY_UINT16 value needs 2 + 2 = 4 bytes.
        case TWON_ONEVALUE: needed = kOneValueHeader + (itemSize < 4 ? itemSize : 4); break;
        case TWON_RANGE: needed = kRangeSize; break;
        case TWON_ENUMERATION:
            needed = block.holds(kEnumHeader) ? kEnumHeader + Get32(block.data() + 2) * itemSize : kEnumHeader;
            break;
        case TWON_ARRAY:
            needed = block.holds(kArrayHeader) ? kArrayHeader + Get32(block.data() + 2) * itemSize : kArrayHeader;
            break;
        }
        if (block.size() < needed) return TWRC_FAILURE;
    }
    bool ok = false;
    // Types that fit into the expected one are accepted, and so is the other signedness.
    // TWTY_INT32 and TWTY_UINT32 take each type up to TWTY_BOOL, which are exactly the integers
    // and the boolean. A string may be shorter than expected but not longer: TWTY_STR128 accepts
    // TWTY_STR32, TWTY_STR64 and itself.
    switch (expectedType) {
    case TWTY_INT8:
    case TWTY_UINT8: ok = actual == TWTY_INT8 || actual == TWTY_UINT8; break;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL:
        ok = actual == TWTY_INT8 || actual == TWTY_INT16 || actual == TWTY_UINT8 || actual == TWTY_UINT16 ||
             actual == TWTY_BOOL;
        break;
    case TWTY_INT32:
    case TWTY_UINT32: ok = actual <= TWTY_BOOL; break;
    case TWTY_FIX32: ok = actual == TWTY_FIX32; break;
    case TWTY_FRAME: ok = actual == TWTY_FRAME; break;
    case TWTY_STR32: ok = actual == TWTY_STR32; break;
    case TWTY_STR64:
    case TWTY_STR128:
    case TWTY_STR255: ok = actual >= TWTY_STR32 && actual <= expectedType; break;
    default: ok = false; break;
    }
    return ok ? TWRC_SUCCESS : TWRC_FAILURE;
}

// Takes the first match and changes CurrentIndex only; the default and the list stay. When the
// value is not found the header is untouched.
TW_UINT16 SetEnumIndexByValue(TW_ENUMERATION& header, const WORD* items, WORD value) {
    const DWORD count = header.NumItems < kMaxListItems ? header.NumItems : kMaxListItems;
    for (DWORD i = 0; i < count; ++i)
        if (items[i] == value) {
            header.CurrentIndex = i;
            return TWRC_SUCCESS;
        }
    return TWRC_CHECKSTATUS;
}

// Compares exactly, so the value must have been rounded in the same way as the list entries; a
// difference in the last bit counts as not found.
TW_UINT16 SetEnumIndexByDouble(TW_ENUMERATION& header, const double* items, double value) {
    const DWORD count = header.NumItems < kMaxFix32EnumItems ? header.NumItems : kMaxFix32EnumItems;
    for (DWORD i = 0; i < count; ++i)
        if (items[i] == value) {
            header.CurrentIndex = i;
            return TWRC_SUCCESS;
        }
    return TWRC_CHECKSTATUS;
}

TW_UINT16 SetEnumIndexByString(TW_ENUMERATION& header, const StringItem* items, const char* value) {
    if (!value) return TWRC_CHECKSTATUS;
    // The comparison covers the full item size, so the wanted text is padded with zeros, and the
    // list entries must be padded too. Longer text is cut to kStringItemSize - 1 characters before
    // the search.
    char wanted[kStringItemSize] = {};
    std::strncpy(wanted, value, kStringItemSize - 1);
    const DWORD count = header.NumItems < kMaxListItems ? header.NumItems : kMaxListItems;
    for (DWORD i = 0; i < count; ++i)
        if (std::memcmp(items[i], wanted, kStringItemSize) == 0) {
            header.CurrentIndex = i;
            return TWRC_SUCCESS;
        }
    return TWRC_CHECKSTATUS;
}

// A wider incoming item is compared by its low word only.
TW_UINT16 SetFromOneValue(pTW_CAPABILITY cap, TW_ENUMERATION& header, const WORD* items) {
    BYTE buffer[256] = {};
    if (!GetOneValueItem(cap, buffer)) return TWRC_CHECKSTATUS;
    return SetEnumIndexByValue(header, items, Get16(buffer));
}

// Narrows the capability's list to the one the application offers. Each offered item must already
// be in the list, so after {0, 2} has been accepted out of {0, 1, 2}, a later {1} is refused until
// the list is filled again. Nothing is stored before all checks have passed.
TW_UINT16 SetFromEnumeration(pTW_CAPABILITY cap, TW_ENUMERATION& header, WordItemList& list, WORD capacity) {
    if (!cap || !cap->hContainer) return TWRC_FAILURE;
    // incoming has kMaxListItems entries, so a larger capacity must not let the count past that.
    if (capacity > kMaxListItems) capacity = kMaxListItems;
    LockedBlock block(cap->hContainer);
    if (!block.holds(kEnumHeader)) return TWRC_CHECKSTATUS;
    const TW_UINT16 itemType = Get16(block.data());
    const DWORD count = Get32(block.data() + 2);
    const DWORD current = Get32(block.data() + 6);
    const DWORD deflt = Get32(block.data() + 10);
    // Only the bit depth may offer more items than it holds now, within its list's room.
    if (cap->Cap != ICAP_BITDEPTH ? count > header.NumItems : count > capacity) return TWRC_CHECKSTATUS;
    // Still needed for the other capabilities, as header.NumItems is itself not checked against
    // the capacity.
    if (count > capacity) return TWRC_CHECKSTATUS;
    WORD incoming[kMaxListItems] = {};
    const size_t itemSize = ItemTypeSize(itemType);
    // Entries beyond the current count are leftovers and must not make an item a member.
    const DWORD held = header.NumItems < capacity ? header.NumItems : capacity;
    for (DWORD i = 0; i < count; ++i) {
        if (!ReadWordItemAt(block, itemType, kEnumHeader + i * itemSize, incoming[i])) return TWRC_CHECKSTATUS;
        bool member = false;
        for (DWORD j = 0; j < held && !member; ++j) member = list.wItems[j] == incoming[i];
        // A value outside the list is a TWRC_FAILURE, while a malformed container or a bad count
        // gives TWRC_CHECKSTATUS.
        if (!member) return TWRC_FAILURE;
    }
    // Indexes outside the incoming list would leave list and header disagreeing: refuse
    // the whole request instead.
    if (current >= count || deflt >= count) return TWRC_CHECKSTATUS;
    // An empty list does not get here, because no index is below a count of 0. List count and
    // header count are set together so that they keep agreeing.
    std::memcpy(list.wItems, incoming, count * sizeof(WORD));
    list.wCount = static_cast<WORD>(count);
    header.NumItems = count;
    header.CurrentIndex = current;
    header.DefaultIndex = deflt;
    return TWRC_SUCCESS;
}

// The frames are taken as they are, in the sender's unit and without a look at the item type or
// the edges; checking and converting is up to the caller. An empty list is refused, as no index
// can be valid for it.
TW_UINT16 SetFromEnumerationFrames(pTW_CAPABILITY cap, TW_ENUMERATION& header, TW_FRAME* frames, WORD capacity) {
    if (!cap || !cap->hContainer) return TWRC_FAILURE;
    LockedBlock block(cap->hContainer);
    if (!block.holds(kEnumHeader)) return TWRC_CHECKSTATUS;
    const DWORD count = Get32(block.data() + 2);
    const DWORD current = Get32(block.data() + 6);
    const DWORD deflt = Get32(block.data() + 10);
    if (header.NumItems < count || count > capacity) return TWRC_CHECKSTATUS;
    if (current >= count || deflt >= count) return TWRC_CHECKSTATUS;
    // The whole list must lie in the block, since it is copied in one piece and not item by item.
    if (!block.holds(kEnumHeader + count * sizeof(TW_FRAME))) return TWRC_CHECKSTATUS;
    std::memcpy(frames, block.data() + kEnumHeader, count * sizeof(TW_FRAME));
    header.NumItems = count;
    header.CurrentIndex = current;
    header.DefaultIndex = deflt;
    return TWRC_SUCCESS;
}

// Unlike SetFromEnumeration it does not test whether the strings were in the list before, only
// that there are no more of them. Indexes out of range are repaired where possible instead of
// refused at once.
TW_UINT16 SetFromEnumerationStrings(pTW_CAPABILITY cap, TW_ENUMERATION& header, StringItem* strings,
                                    WORD capacity) {
    if (!cap || !cap->hContainer) return TWRC_FAILURE;
    LockedBlock block(cap->hContainer);
    if (!block.holds(kEnumHeader)) return TWRC_CHECKSTATUS;
    const TW_UINT16 itemType = Get16(block.data());
    const DWORD count = Get32(block.data() + 2);
    DWORD current = Get32(block.data() + 6);
    DWORD deflt = Get32(block.data() + 10);
    if (header.NumItems < count || count > capacity || count > kMaxListItems) return TWRC_CHECKSTATUS;
    StringItem incoming[kMaxListItems] = {};
    const size_t itemSize = ItemTypeSize(itemType);
    for (DWORD i = 0; i < count; ++i) {
        char text[256] = {};
        if (!ReadItemAt(block, itemType, kEnumHeader + i * itemSize, text)) return TWRC_CHECKSTATUS;
        // Cut to the item size, with the rest left zero, so that the full-size memcmp here and in
        // SetEnumIndexByString finds equal strings equal.
        std::memcpy(incoming[i], text, ::strnlen(text, kStringItemSize - 1));
    }
    // An index outside the list: the capability's own string, looked up from the end.
    auto findOwn = [&](DWORD ownIndex, DWORD& index) {
        // An index inside the list is taken as it is. Otherwise the capability's present string
        // decides: with incoming "A", "B", a current index of 9 and "B" selected so far, the index
        // becomes 1. If that string is not in the new list, the request is refused.
        if (index < count) return true;
        if (ownIndex >= header.NumItems || ownIndex >= kMaxListItems) return false;
        for (DWORD i = count; i-- > 0;)
            if (std::memcmp(incoming[i], strings[ownIndex], kStringItemSize) == 0) {
                index = i;
                return true;
            }
        return false;
    };
    // Both lookups read the old strings and old indexes, so they have to be done before the copy
    // below overwrites them.
    if (!findOwn(header.CurrentIndex, current) || !findOwn(header.DefaultIndex, deflt)) return TWRC_CHECKSTATUS;
    std::memcpy(strings, incoming, count * kStringItemSize);
    header.NumItems = count;
    header.CurrentIndex = current;
    header.DefaultIndex = deflt;
    return TWRC_SUCCESS;
}

// Keeps the incoming items that are allowed, in their incoming order and with repeats. With {1, 2,
// 3} allowed, {2, 9, 3} stores {2, 3} and returns TWRC_CHECKSTATUS for the dropped 9.
TW_UINT16 SetFromArrayIntersect(pTW_CAPABILITY cap, TW_ARRAY& header, WORD capacity, const WORD* allowed,
                                WORD allowedCount, WORD* destination) {
    if (!cap || !cap->hContainer) return TWRC_FAILURE;
    LockedBlock block(cap->hContainer);
    if (!block.holds(kArrayHeader)) return TWRC_FAILURE;
    const TW_UINT16 itemType = Get16(block.data());
    const DWORD count = Get32(block.data() + 2);
    const size_t itemSize = ItemTypeSize(itemType);
    WORD kept[256];
    const WORD room = capacity < 256 ? capacity : 256;
    DWORD keptCount = 0;
    bool dropped = false;
    // The count is the sender's, but the first item beyond the block ends the loop, so a count
    // that is far too large costs no more than the block's length.
    for (DWORD i = 0; i < count; ++i) {
        WORD v = 0;
        if (!ReadWordItemAt(block, itemType, kArrayHeader + i * itemSize, v)) {
            dropped = true;
            break;
        }
        bool ok = false;
        for (WORD j = 0; j < allowedCount && !ok; ++j) ok = allowed[j] == v;
        if (ok && keptCount < room)
            kept[keptCount++] = v;
        else
            dropped = true;
    }
    // With nothing left the old list and count stay in place.
    if (keptCount == 0) return TWRC_FAILURE;
    header.NumItems = keptCount;
    // Written from the local copy after the search is over, so destination may be the same array
    // as allowed.
    std::memcpy(destination, kept, keptCount * sizeof(WORD));
    return dropped ? TWRC_CHECKSTATUS : TWRC_SUCCESS;
}

// The caller sets block.ItemType beforehand; that type, not the container's, decides how many bits
// count. An upperBound of 0 switches the bound check off. For a TWTY_UINT16 block and a bound of
// 100, an incoming 250 is stored as 100 with TWRC_CHECKSTATUS.
TW_UINT16 ReadOneValueChecked(pTW_CAPABILITY cap, TW_ONEVALUE& block, DWORD upperBound) {
    BYTE buffer[256] = {};
    if (!GetOneValueItem(cap, buffer)) return TWRC_CHECKSTATUS;
    DWORD value = Get32(buffer);
    switch (block.ItemType) {
    case TWTY_INT8:
    case TWTY_UINT8: value &= 0xFF; break;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: value &= 0xFFFF; break;
    default: break;
    }
    TW_UINT16 result = TWRC_SUCCESS;
    if (upperBound != 0) {
        const bool signedBlock = block.ItemType == TWTY_INT8 || block.ItemType == TWTY_INT16 ||
                                 block.ItemType == TWTY_INT32 || block.ItemType == TWTY_BOOL;
        // The nearest allowed value is kept, never the refused one.
        if (signedBlock && static_cast<int32_t>(value) < 0) {
            value = 0;
            result = TWRC_CHECKSTATUS;
        } else if (value > upperBound) {
            value = upperBound;
            result = TWRC_CHECKSTATUS;
        }
    }
    block.Item = value;
    return result;
}

// Recovers the four-decimal value that Fix32 can only approximate: 8.2677 arrives as about
// 8.2677002, and (8.2677002 + 0.00005) * 10000 is cut to 82677, which gives 8.2677 again.
TW_UINT16 ReadFix32Rounded(pTW_CAPABILITY cap, double& value, double min, double max) {
    BYTE buffer[256] = {};
    if (!GetOneValueItem(cap, buffer)) return TWRC_CHECKSTATUS;
    const float v = Fix32ToFloat(Get32(buffer));
    // Truncated in 1/10000 steps; done signed so that negative values stay negative.
    const long long scaled = static_cast<long long>((static_cast<double>(v) + 0.00005) * 10000.0);
    value = static_cast<double>(scaled) / 10000.0;
    // min and max both 0 mean that there is no limit. value has already been written at this
    // point, so after TWRC_CHECKSTATUS the caller must not take it as accepted.
    if ((min != 0 || max != 0) && (value < min || value > max)) return TWRC_CHECKSTATUS;
    return TWRC_SUCCESS;
}

TW_UINT16 RangeSetFix32(pTW_CAPABILITY cap, const RangeBlock& limit, RangeBlock& object) {
    DWORD raw[5];
    if (!ReadRangeRaw(cap, raw)) return TWRC_CHECKSTATUS;
    const RangeBlock incoming{Fix32ItemToDouble(raw[0]), Fix32ItemToDouble(raw[1]), Fix32ItemToDouble(raw[2]),
                              Fix32ItemToDouble(raw[3]), Fix32ItemToDouble(raw[4])};
    return RangeCheck(cap, raw, incoming, limit, object, true);
}

// limit and object are in inches, so the incoming values are converted from the current unit
// first: 5.08 in centimeters is checked as 2.0. With a resolution of 0 passed on, pixel values go
// through unconverted. The raw values still go along, for the default that asks for the limit's
// own.
TW_UINT16 RangeSetFix32Units(pTW_CAPABILITY cap, const RangeBlock& limit, RangeBlock& object) {
    DWORD raw[5];
    if (!ReadRangeRaw(cap, raw)) return TWRC_CHECKSTATUS;
    const WORD unit = CurrentUnitsValue();
    auto in = [&](DWORD packed) {
        return static_cast<double>(ConvertUnits(unit, TWUN_INCHES, Fix32ToFloat(packed), 0.0f));
    };
    const RangeBlock incoming{in(raw[0]), in(raw[1]), in(raw[2]), in(raw[3]), in(raw[4])};
    return RangeCheck(cap, raw, incoming, limit, object, true);
}

// For capabilities that keep their range packed. The values go to double for the shared check and
// back afterwards; after a refusal target still holds the object's own values, so these are what
// is written back.
TW_UINT16 RangeSetFix32Block(pTW_CAPABILITY cap, const TW_RANGE& limit, TW_RANGE& object) {
    DWORD raw[5];
    if (!ReadRangeRaw(cap, raw)) return TWRC_CHECKSTATUS;
    auto d = [](DWORD packed) { return Fix32ItemToDouble(packed); };
    const RangeBlock incoming{d(raw[0]), d(raw[1]), d(raw[2]), d(raw[3]), d(raw[4])};
    const RangeBlock limits{d(limit.MinValue), d(limit.MaxValue), d(limit.StepSize), d(limit.DefaultValue),
                            d(limit.CurrentValue)};
    RangeBlock target{d(object.MinValue), d(object.MaxValue), d(object.StepSize), d(object.DefaultValue),
                      d(object.CurrentValue)};
    // Driver setting mode takes the values as they come.
    const bool snap = !HasComplianceFlag(kComplianceDriverSetting);
    const TW_UINT16 result = RangeCheck(cap, raw, incoming, limits, target, snap);
    auto f = [](double v) { return FloatToFix32(static_cast<float>(v)); };
    object.MinValue = f(target.dMin);
    object.MaxValue = f(target.dMax);
    object.StepSize = f(target.dStep);
    object.DefaultValue = f(target.dDefault);
    object.CurrentValue = f(target.dCurrent);
    return result;
}

// A double holds each 32-bit integer exactly, so the shared check loses nothing.
TW_UINT16 RangeSetUInt32(pTW_CAPABILITY cap, const RangeBlock& limit, RangeBlock& object) {
    DWORD raw[5];
    if (!ReadRangeRaw(cap, raw)) return TWRC_CHECKSTATUS;
    auto d = [](DWORD v) { return static_cast<double>(v); };
    const RangeBlock incoming{d(raw[0]), d(raw[1]), d(raw[2]), d(raw[3]), d(raw[4])};
    return RangeCheck(cap, raw, incoming, limit, object, true);
}

TW_UINT16 RangeSetInt32(pTW_CAPABILITY cap, const RangeBlock& limit, RangeBlock& object) {
    DWORD raw[5];
    if (!ReadRangeRaw(cap, raw)) return TWRC_CHECKSTATUS;
    // The cast through int32_t restores the sign. A default of -1 has the same bits as the request
    // for the limit's default and is treated as such.
    auto d = [](DWORD v) { return static_cast<double>(static_cast<int32_t>(v)); };
    const RangeBlock incoming{d(raw[0]), d(raw[1]), d(raw[2]), d(raw[3]), d(raw[4])};
    return RangeCheck(cap, raw, incoming, limit, object, true);
}

// Has its own rules beside RangeCheck: a current or default outside the range is pulled to the
// nearest end instead of being replaced by the old value. Only the low word of each slot counts.
TW_UINT16 RangeSetShort(pTW_CAPABILITY cap, const ShortRangeBlock& limit, ShortRangeBlock& object) {
    DWORD raw[5];
    if (!ReadRangeRaw(cap, raw)) return TWRC_CHECKSTATUS;
    auto s = [](DWORD v) { return static_cast<SHORT>(v & 0xFFFF); };
    const SHORT inMin = s(raw[0]), inMax = s(raw[1]), inStep = s(raw[2]), inDefault = s(raw[3]),
                inCurrent = s(raw[4]);
    // Held as int so that current * 10 below cannot overflow a short.
    int min = inMin, max = inMax, step = inStep, current = inCurrent;
    if (min < limit.nMin) min = object.nMin;
    if (max > limit.nMax) max = object.nMax;
    if (current < min) current = min;
    if (current > max) current = max;
    // -1 asks for the limit's default. The result is still pulled into the new minimum and
    // maximum.
    int deflt = inDefault == -1 ? limit.nDefault : inDefault;
    if (deflt < min) deflt = min;
    if (deflt > max) deflt = max;
    if (step == 0) return TWRC_CHECKSTATUS;
    // Looks at the first decimal of current / step: 105 with step 10 gives 1050 / 10 = 105, whose
    // last digit 5 shows that the step does not fit, so the object's own step is used. The test
    // for 0 above has to come before this division.
    if ((current * 10 / step) % 10 != 0) step = object.nStep;
    auto within = [&](int v) { return v >= limit.nMin && v <= limit.nMax && v >= min && v <= max; };
    // Needed after the replacements, since an incoming minimum of 50 may have met an object
    // maximum of 40. The range must also be at least one step wide. A refusal leaves object as it
    // was.
    if (!(within(min) && within(max) && within(current) && within(deflt) && max - min >= step))
        return TWRC_CHECKSTATUS;
    object = ShortRangeBlock{static_cast<SHORT>(min), static_cast<SHORT>(max), static_cast<SHORT>(step),
                             static_cast<SHORT>(deflt), static_cast<SHORT>(current)};
    // The range has been stored by now; TWRC_CHECKSTATUS only reports that something differs from
    // the request. A default of -1 is not a difference, as the sender left the choice open.
    if (min != inMin || max != inMax || current != inCurrent || step != inStep ||
        (inDefault != -1 && deflt != inDefault))
        return TWRC_CHECKSTATUS;
    return TWRC_SUCCESS;
}

// Answers two questions at once: the return value says whether the value is anywhere in the list,
// isCurrent whether it is the entry at index. isCurrent may be null, and a null list or an index
// past the end counts as no match.
DWORD FindValueInList(const WORD* list, DWORD count, WORD value, DWORD index, LONG* isCurrent) {
    if (isCurrent) *isCurrent = (list && index < count && list[index] == value) ? 1 : 0;
    for (DWORD i = 0; list && i < count; ++i)
        if (list[i] == value) return 1;
    return 0;
}

// The comparison is exact, as in SetEnumIndexByDouble, so both must be given values rounded in the
// same way.
DWORD FindDoubleInList(const double* list, DWORD count, double value, DWORD index, LONG* isCurrent) {
    if (isCurrent) *isCurrent = (list && index < count && list[index] == value) ? 1 : 0;
    for (DWORD i = 0; list && i < count; ++i)
        if (list[i] == value) return 1;
    return 0;
}

DWORD FindStringInList(const StringItem* list, DWORD count, const char* value, DWORD index, LONG* isCurrent) {
    // Stops at the terminator, so unlike the memcmp in SetEnumIndexByString the bytes behind it do
    // not matter. A null value matches no entry.
    auto same = [&](DWORD i) { return value && ::strncmp(list[i], value, kStringItemSize) == 0; };
    if (isCurrent) *isCurrent = (list && index < count && same(index)) ? 1 : 0;
    for (DWORD i = 0; list && i < count; ++i)
        if (same(i)) return 1;
    return 0;
}

}  // namespace vq
