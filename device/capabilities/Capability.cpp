/*
 * Implements the common behaviour of TWAIN capabilities, as base classes for single values, item
 * lists, ranges and arrays from which concrete capabilities derive. A message enters through
 * CapsOperation, which presumes success in g_ReturnCode and then fills the container or hands
 * MSG_SET to SetOperation. That method checks the item type, calls the class's SetContainer and
 * turns its result into the global return and condition codes. The driver side skips containers
 * and moves raw values through untyped buffers with GetSettingData, SetUpdatingData and
 * InitCapability. Current state is often held twice, as a plain value and in a TWAIN header, and
 * both copies must change together.
 */
#include "capabilities/Capability.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "DeviceDescription.h"

namespace {

// Value buffers arrive as untyped pointers, so the bytes are copied rather than read through a
// cast; the pointer then needs no particular alignment. Two bytes must be readable, and null has
// to be ruled out by the caller.
WORD ReadWord(const void* p) {
    WORD v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
void WriteWord(void* p, WORD v) { std::memcpy(p, &v, sizeof(v)); }
// Same approach for the eight bytes of a double, the form in which TW_FIX32 and range capabilities
// exchange values with the driver.
double ReadDouble(const void* p) {
    double v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
void WriteDouble(void* p, double v) { std::memcpy(p, &v, sizeof(v)); }

// Clears the whole destination first and copies at most size - 1 characters, so the result is
// zero-ended even when the source is too long: with size 34, 33 characters survive. A null source
// gives an empty string. size must be at least 1, or size - 1 wraps round.
void CopyText(char* destination, const char* source, size_t size) {
    std::memset(destination, 0, size);
    if (source) std::strncpy(destination, source, size - 1);
}

// Decides the container form of a MSG_RESET answer for the enumeration and range classes: one
// value when the flag is set, otherwise the full list or range.
bool ResetAnswersOneValue() { return vq::HasComplianceFlag(vq::kComplianceResetOneValue); }

}  // namespace

bool vq::DriverSettingMode() { return HasComplianceFlag(kComplianceDriverSetting); }

// The containers start zeroed, so indexes and counts are 0 until a derived constructor fills them.
// The protocol version starts at 0 as well, which makes the two-form Booleans answer MSG_GET with
// a single value until a major version of 2 or more is stored.
CCapability::CCapability(TW_UINT16 conKind)
    : m_wConKind(conKind), m_CurArray(), m_DefArray(), m_CurEnum(), m_DefEnum(), m_CurRange(), m_DefRange(),
      m_CurValue(), m_DefValue(), m_wProtocolMajor(0), m_wProtocolMinor(0) {}

// Defaults for classes that override nothing: value operations leave the caller's buffer
// untouched, and the TWRC_FAILURE from SetContainer makes SetOperation report
// TWCC_CAPBADOPERATION.
void CCapability::Reset(pTW_CAPABILITY) {}
TW_UINT16 CCapability::SetContainer(pTW_CAPABILITY) { return TWRC_FAILURE; }
void CCapability::GetSettingData(void*) {}
void CCapability::SetUpdatingData(void*) {}
void CCapability::InitCapability(void*) {}
DWORD CCapability::CheckSetCaps() { return 0; }
DWORD CCapability::CheckItemExist(void*, LONG*) { return 0; }
DWORD CCapability::GetLimitationMode() { return 0; }
DWORD CCapability::Escape(DWORD, void*) { return 1; }

// Shared MSG_SET path. SetContainer's result becomes the return code, and the condition code
// follows from it: TWRC_CHECKSTATUS means a bad or adjusted value, TWRC_FAILURE a container form
// the capability does not take. A new SetContainer should choose between the two with that mapping
// in mind.
void CCapability::SetOperation(pTW_CAPABILITY cap, TW_UINT16 itemType) {
    // The type is checked before any state changes, because the SetContainer methods go on to read
    // the item at the width of the capability's own type.
    if (vq::CheckContainerItemType(cap, itemType) != TWRC_SUCCESS) {
        g_ReturnCode = TWRC_CHECKSTATUS;
        g_ConditionCode = TWCC_BADVALUE;
        return;
    }
    const TW_UINT16 result = SetContainer(cap);
    g_ReturnCode = result;
    if (result == TWRC_CHECKSTATUS) g_ConditionCode = TWCC_BADVALUE;
    if (result == TWRC_FAILURE) g_ConditionCode = TWCC_CAPBADOPERATION;
}

void CCapability::AnswerQuerySupport(pTW_CAPABILITY cap, TW_INT32 support) {
    vq::BuildOneValue(cap, TWTY_INT32, static_cast<TW_UINT32>(support));
}

void CCapability::Fail(TW_UINT16 condition) {
    g_ReturnCode = TWRC_FAILURE;
    g_ConditionCode = condition;
}

namespace vq {

// Tells whether a one-value capability moves four bytes or two through the driver's value buffer.
bool IsWideItemType(TW_UINT16 itemType) { return itemType == TWTY_INT32 || itemType == TWTY_UINT32; }

// ---- one value ----

COneValueCapability::COneValueCapability(TW_UINT16 itemType, const DWORD* initial, const DWORD* deflt,
                                         DWORD upperBound, TW_INT32 support)
    : CCapability(kKindOneValue), m_dwUpperBound(upperBound), m_lSupport(support) {
    // The type must be in place before any value operation runs, since ReadValue and WriteValue
    // take their width from it.
    m_CurValue.ItemType = m_DefValue.ItemType = itemType;
    if (initial) m_dwCurrent = m_CurValue.Item = *initial;
    // Without a separate default the initial value serves as both. With neither record, the
    // members keep the values they were declared with.
    const DWORD* d = deflt ? deflt : initial;
    if (d) m_dwDefault = m_DefValue.Item = *d;
}

// The buffer must hold four bytes for TWTY_INT32 and TWTY_UINT32 and two for other types. A 16-bit
// value is zero-extended, so 0xFFFF becomes 0x0000FFFF and not -1.
DWORD COneValueCapability::ReadValue(const void* value) const {
    if (IsWideItemType(m_CurValue.ItemType)) {
        DWORD v;
        std::memcpy(&v, value, sizeof(v));
        return v;
    }
    return ReadWord(value);
}

// Mirror of ReadValue. For a 16-bit type the upper half is dropped, so 0x00012345 is written as
// 0x2345, and the caller's bytes past the second stay as they were.
void COneValueCapability::WriteValue(void* value, DWORD v) const {
    if (IsWideItemType(m_CurValue.ItemType))
        std::memcpy(value, &v, sizeof(v));
    else
        WriteWord(value, static_cast<WORD>(v));
}

// Keeps m_dwCurrent, from which answers are built, equal to the container copy. Changing just one
// of them would let the two drift apart.
void COneValueCapability::SetCurrent(DWORD v) { m_dwCurrent = m_CurValue.Item = v; }

// Success is set first and the handlers below overwrite it where they fail, so the assignment has
// to stay ahead of the switch.
void COneValueCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT: BuildOneValue(cap, m_CurValue.ItemType, m_dwCurrent); break;
    case MSG_GETDEFAULT: BuildOneValue(cap, m_DefValue.ItemType, m_dwDefault); break;
    case MSG_SET: SetOperation(cap, m_CurValue.ItemType); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, m_lSupport); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

// A null container resets the value without building an answer, which lets code outside a TWAIN
// message use it too.
void COneValueCapability::Reset(pTW_CAPABILITY cap) {
    SetCurrent(m_dwDefault);
    if (cap) BuildOneValue(cap, m_CurValue.ItemType, m_dwCurrent);
}

TW_UINT16 COneValueCapability::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    // The checked read works directly on m_CurValue, so m_dwCurrent is copied from it whatever the
    // result. The two copies therefore agree even after TWRC_CHECKSTATUS.
    const TW_UINT16 result = ReadOneValueChecked(cap, m_CurValue, m_dwUpperBound);
    m_dwCurrent = m_CurValue.Item;
    return result;
}

void COneValueCapability::GetSettingData(void* value) {
    if (value) WriteValue(value, m_dwCurrent);
}

void COneValueCapability::SetUpdatingData(void* value) {
    if (value) SetCurrent(ReadValue(value));
}

// Unlike SetUpdatingData this moves the default too, so a later MSG_RESET returns to the value
// given here. Null leaves both alone.
void COneValueCapability::InitCapability(void* value) {
    if (!value) return;
    const DWORD v = ReadValue(value);
    SetCurrent(v);
    m_dwDefault = m_DefValue.Item = v;
}

// ---- one value with a model default that may be absent ----

CModelOneValueCapability::CModelOneValueCapability(TW_UINT16 itemType, const DWORD* initial, const DWORD* deflt,
                                                   DWORD upperBound)
    : COneValueCapability(itemType, initial, deflt, upperBound), m_pDefaultRecord(deflt ? deflt : initial) {}

// Without a model default each message is refused as unsupported, MSG_QUERYSUPPORT included,
// before the base class can touch any state.
void CModelOneValueCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!HasModelDefault()) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    COneValueCapability::CapsOperation(msg, cap);
}

// ---- one value, TW_FIX32 ----

COneValueFix32Capability::COneValueFix32Capability(const double* initial, const double* deflt, TW_INT32 support)
    : CCapability(kKindOneValue), m_lSupport(support) {
    // The value is kept as a double beside its packed TW_FIX32 form. Answers and driver reads use
    // the double; the packed item has to be refreshed whenever the double changes.
    m_CurValue.ItemType = m_DefValue.ItemType = TWTY_FIX32;
    if (initial) m_dCurrent = *initial;
    const double* d = deflt ? deflt : initial;
    if (d) m_dDefault = *d;
    m_CurValue.Item = FloatToFix32(static_cast<float>(m_dCurrent));
    m_DefValue.Item = FloatToFix32(static_cast<float>(m_dDefault));
}

void COneValueFix32Capability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT: BuildOneValueFix32(cap, m_dCurrent); break;
    case MSG_GETDEFAULT: BuildOneValueFix32(cap, m_dDefault); break;
    case MSG_SET: SetOperation(cap, TWTY_FIX32); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, m_lSupport); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

// The packed item is derived again from the restored double, so that both forms name the default
// before the answer is built.
void COneValueFix32Capability::Reset(pTW_CAPABILITY cap) {
    m_dCurrent = m_dDefault;
    m_CurValue.Item = FloatToFix32(static_cast<float>(m_dCurrent));
    if (cap) BuildOneValueFix32(cap, m_dCurrent);
}

TW_UINT16 COneValueFix32Capability::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    const TW_UINT16 result = ReadOneValueChecked(cap, m_CurValue, 0);
    // Here the conversion runs the other way: the application's packed item is the source and the
    // double is taken from it, whatever the result code, so the two stay in step.
    m_dCurrent = Fix32ToFloat(m_CurValue.Item);
    return result;
}

void COneValueFix32Capability::GetSettingData(void* value) {
    if (value) WriteDouble(value, m_dCurrent);
}

// The double keeps the driver's full precision, while the packed copy is limited to steps of
// 1/65536.
void COneValueFix32Capability::SetUpdatingData(void* value) {
    if (!value) return;
    m_dCurrent = ReadDouble(value);
    m_CurValue.Item = FloatToFix32(static_cast<float>(m_dCurrent));
}

void COneValueFix32Capability::InitCapability(void* value) {
    if (!value) return;
    // Has to run first: the two default assignments below copy what it has just stored.
    SetUpdatingData(value);
    m_dDefault = m_dCurrent;
    m_DefValue.Item = m_CurValue.Item;
}

// ---- one value, string ----

COneValueStringCapability::COneValueStringCapability(TW_UINT16 itemType, const char* initial)
    : CCapability(kKindOneValue) {
    m_CurValue.ItemType = m_DefValue.ItemType = itemType;
    // Current and default text begin equal, and a null initial gives two empty strings.
    CopyText(m_szCurrent, initial, sizeof(m_szCurrent));
    CopyText(m_szDefault, initial, sizeof(m_szDefault));
}

void COneValueStringCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT: BuildOneValueString(cap, m_CurValue.ItemType, m_szCurrent); break;
    case MSG_GETDEFAULT: BuildOneValueString(cap, m_DefValue.ItemType, m_szDefault); break;
    case MSG_SET: SetOperation(cap, m_CurValue.ItemType); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

void COneValueStringCapability::Reset(pTW_CAPABILITY cap) {
    std::memcpy(m_szCurrent, m_szDefault, sizeof(m_szCurrent));
    if (cap) BuildOneValueString(cap, m_CurValue.ItemType, m_szCurrent);
}

// Only a one-value container is taken. The text goes through a zeroed local buffer, so a failed
// read leaves the current string unchanged.
TW_UINT16 COneValueStringCapability::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    // 256 bytes is the size of TW_STR255, so the shorter TWAIN string types fit as well.
    char text[256] = {};
    if (!GetOneValueItem(cap, text)) return TWRC_CHECKSTATUS;
    // The limit is the size of the item type, not of the member. For TW_STR32, 34 bytes, that
    // keeps 33 characters; longer text is cut and still reported as success.
    CopyText(m_szCurrent, text, ItemTypeSize(m_CurValue.ItemType));
    return TWRC_SUCCESS;
}

// The value buffers hold a zero-ended string (room for 256 bytes).
void COneValueStringCapability::GetSettingData(void* value) {
    // Copies the text and its terminator only: "ABC" moves four bytes. The search stops one short
    // of the array's size, so the copy cannot run past m_szCurrent.
    if (value) std::memcpy(value, m_szCurrent, ::strnlen(m_szCurrent, sizeof(m_szCurrent) - 1) + 1);
}

// The driver's text is cut to the same item size as an application's, so both routes leave a
// string that fits the container.
void COneValueStringCapability::SetUpdatingData(void* value) {
    if (value) CopyText(m_szCurrent, static_cast<const char*>(value), ItemTypeSize(m_CurValue.ItemType));
}

void COneValueStringCapability::InitCapability(void* value) {
    if (!value) return;
    // The default is copied from the current string, which this call must have replaced first.
    SetUpdatingData(value);
    std::memcpy(m_szDefault, m_szCurrent, sizeof(m_szDefault));
}

// ---- one value with an item list ----

COneValueListCapability::COneValueListCapability(TW_UINT16 itemType, const DWORD* initial,
                                                 const MODEL_ITEMLIST* list)
    : CCapability(kKindOneValue), m_pModelList(list) {
    m_CurValue.ItemType = m_DefValue.ItemType = itemType;
    // The item list is stored as words, so the index headers are TWTY_UINT16 even where the
    // capability answers with another item type.
    m_CurEnum.ItemType = m_DefEnum.ItemType = TWTY_UINT16;
    if (list) {
        // The count is limited before the copy, so a model record that claims more entries than
        // its array has room for is not read past its end.
        m_List.wCount = list->wCount < kModelListRoom ? list->wCount : kModelListRoom;
        std::memcpy(m_List.wItems, list->wItems, m_List.wCount * sizeof(WORD));
    }
    m_CurEnum.NumItems = m_List.wCount;
    if (initial) {
        m_wCurrent = m_wDefault = static_cast<WORD>(*initial);
        m_CurValue.Item = m_DefValue.Item = m_wCurrent;
        // The header carries an index rather than a value, so the initial value is looked up in
        // the list. The list and NumItems must be filled before this.
        SetEnumIndexByValue(m_CurEnum, m_List.wItems, m_wCurrent);
        m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
    }
    m_DefEnum = m_CurEnum;
}

void COneValueListCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT: BuildOneValue(cap, m_CurValue.ItemType, m_wCurrent); break;
    case MSG_GETDEFAULT: BuildOneValue(cap, m_DefValue.ItemType, m_wDefault); break;
    case MSG_SET: SetOperation(cap, m_CurValue.ItemType); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

// Value, container item and list index are restored together. The answer is a single value, as
// this capability never sends its list.
void COneValueListCapability::Reset(pTW_CAPABILITY cap) {
    m_wCurrent = m_wDefault;
    m_CurValue.Item = m_wCurrent;
    SetEnumIndexByValue(m_CurEnum, m_List.wItems, m_wCurrent);
    if (cap) BuildOneValue(cap, m_CurValue.ItemType, m_wCurrent);
}

TW_UINT16 COneValueListCapability::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    // The list decides what an application may set: SetFromOneValue moves the index, and the value
    // is then read back from the list. On any other result m_wCurrent stays as it was.
    const TW_UINT16 result = SetFromOneValue(cap, m_CurEnum, m_List.wItems);
    if (result == TWRC_SUCCESS && m_CurEnum.CurrentIndex < kMaxListItems) {
        m_wCurrent = m_List.wItems[m_CurEnum.CurrentIndex];
        m_CurValue.Item = m_wCurrent;
    }
    return result;
}

void COneValueListCapability::GetSettingData(void* value) {
    if (value) WriteWord(value, m_wCurrent);
}

// Takes the driver's word as it is. The lookup result is not examined, so m_wCurrent can hold a
// value that the list does not offer.
void COneValueListCapability::SetUpdatingData(void* value) {
    if (!value) return;
    m_wCurrent = ReadWord(value);
    m_CurValue.Item = m_wCurrent;
    SetEnumIndexByValue(m_CurEnum, m_List.wItems, m_wCurrent);
}

void COneValueListCapability::InitCapability(void* value) {
    if (!value) return;
    // Updates the current value and index first, since the default value and default index are
    // copied from them.
    SetUpdatingData(value);
    m_wDefault = m_wCurrent;
    m_DefValue.Item = m_wDefault;
    m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
    // The default header has its own indexes and needs its own lookup; its DefaultIndex then
    // follows its CurrentIndex.
    SetEnumIndexByValue(m_DefEnum, m_List.wItems, m_wDefault);
    m_DefEnum.DefaultIndex = m_DefEnum.CurrentIndex;
}

// ---- two-form Boolean ----

CTwoFormBoolCapability::CTwoFormBoolCapability(const DWORD* initial, const MODEL_ITEMLIST* list)
    : CCapability(kKindOneValue) {
    m_CurValue.ItemType = m_DefValue.ItemType = TWTY_BOOL;
    m_CurEnum.ItemType = m_DefEnum.ItemType = TWTY_BOOL;
    if (list) {
        m_List.wCount = list->wCount < kModelListRoom ? list->wCount : kModelListRoom;
        std::memcpy(m_List.wItems, list->wItems, m_List.wCount * sizeof(WORD));
    }
    m_CurEnum.NumItems = m_List.wCount;
    // Without an initial record the value the member was declared with stands, and the container
    // items and indexes below are derived from it.
    if (initial) m_wCurrent = static_cast<WORD>(*initial);
    m_CurValue.Item = m_DefValue.Item = m_wCurrent;
    MoveIndexTo(m_CurEnum, m_wCurrent);
    m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
    m_DefEnum = m_CurEnum;
}

// Maps nonzero values to TRUE before the lookup, so a driver value of 5 still selects the TRUE
// entry. Only the index is normalised; m_wCurrent keeps the word it was given.
void CTwoFormBoolCapability::MoveIndexTo(TW_ENUMERATION& header, WORD value) {
    SetEnumIndexByValue(header, m_List.wItems, value ? static_cast<WORD>(TRUE) : static_cast<WORD>(FALSE));
}

// Chooses the form by protocol: major versions below 2 get the current value alone, later ones get
// an enumeration with the list and its indexes.
void CTwoFormBoolCapability::AnswerGet(pTW_CAPABILITY cap) {
    if (m_wProtocolMajor < 2) {
        BuildOneValue(cap, TWTY_BOOL, m_wCurrent);
        return;
    }
    // A copy is trimmed, so limiting the count for the answer does not alter the stored header.
    TW_ENUMERATION header = m_CurEnum;
    if (header.NumItems > kMaxListItems) header.NumItems = kMaxListItems;
    BuildEnumeration(cap, header, m_List.wItems);
}

void CTwoFormBoolCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET: AnswerGet(cap); break;
    case MSG_GETCURRENT: BuildOneValue(cap, TWTY_BOOL, m_wCurrent); break;
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_BOOL, m_DefValue.Item); break;
    case MSG_SET: SetOperation(cap, TWTY_BOOL); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

// The default lives in m_DefValue.Item, and value, item and index are all derived from it again.
// The answer is one value for either protocol version.
void CTwoFormBoolCapability::Reset(pTW_CAPABILITY cap) {
    m_wCurrent = static_cast<WORD>(m_DefValue.Item);
    m_CurValue.Item = m_wCurrent;
    MoveIndexTo(m_CurEnum, m_wCurrent);
    if (cap) BuildOneValue(cap, TWTY_BOOL, m_wCurrent);
}

// Accepts both forms regardless of protocol version. From an enumeration only the item at
// CurrentIndex is used: for the items FALSE, TRUE with CurrentIndex 1 the capability becomes TRUE.
// The stored list is not narrowed.
TW_UINT16 CTwoFormBoolCapability::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType == TWON_ENUMERATION) {
        TW_ENUMERATION incoming;
        // The index test also turns away an empty enumeration, since 0 >= 0 holds.
        if (!GetEnumerationHeader(cap, incoming) || incoming.CurrentIndex >= incoming.NumItems)
            return TWRC_CHECKSTATUS;
        BYTE item[256] = {};
        if (!GetEnumerationItem(cap, item, incoming.CurrentIndex)) return TWRC_CHECKSTATUS;
        WORD value = ReadWord(item);
        // The lookup runs on a copy, so a value that is refused leaves the live index where it
        // was. The value is matched as sent, without the nonzero-to-TRUE mapping of MoveIndexTo.
        TW_ENUMERATION probe = m_CurEnum;
        if (SetEnumIndexByValue(probe, m_List.wItems, value) != TWRC_SUCCESS) return TWRC_CHECKSTATUS;
        SetUpdatingData(&value);
        return TWRC_SUCCESS;
    }
    if (cap->ConType == TWON_ONEVALUE) {
        // The read changes m_CurValue, so m_wCurrent and the index are brought in line with it
        // whatever the result. SetUpdatingData is virtual: an override in a derived class takes
        // part in this step.
        const TW_UINT16 result = ReadOneValueChecked(cap, m_CurValue, 0);
        WORD value = static_cast<WORD>(m_CurValue.Item);
        SetUpdatingData(&value);
        return result;
    }
    return TWRC_FAILURE;
}

void CTwoFormBoolCapability::GetSettingData(void* value) {
    if (value) WriteWord(value, m_wCurrent);
}

void CTwoFormBoolCapability::SetUpdatingData(void* value) {
    if (!value) return;
    m_wCurrent = ReadWord(value);
    m_CurValue.Item = m_wCurrent;
    MoveIndexTo(m_CurEnum, m_wCurrent);
}

void CTwoFormBoolCapability::InitCapability(void* value) {
    if (!value) return;
    // Everything after this reads m_wCurrent or the index that the call has just moved, so it must
    // stay first.
    SetUpdatingData(value);
    m_DefValue.Item = m_wCurrent;
    m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
    MoveIndexTo(m_DefEnum, m_wCurrent);
    m_DefEnum.DefaultIndex = m_DefEnum.CurrentIndex;
}

// ---- read-only two-form Boolean ----

CReadOnlyTwoFormBoolCapability::CReadOnlyTwoFormBoolCapability(const DWORD* initial, bool defaultIsCurrent)
    : CTwoFormBoolCapability(initial, &model::kBoolList), m_bDefaultIsCurrent(defaultIsCurrent) {}

// Serves queries only. Support is reported as read-only, matching the refusal of set and reset
// below.
void CReadOnlyTwoFormBoolCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET: AnswerGet(cap); break;
    case MSG_GETCURRENT: BuildOneValue(cap, TWTY_BOOL, m_wCurrent); break;
    // With the flag set the default follows the live value: if the current value is TRUE and the
    // stored default FALSE, the answer is TRUE; without the flag it is FALSE.
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_BOOL, m_bDefaultIsCurrent ? m_wCurrent : m_DefValue.Item); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportReadOnly); break;
    default: Fail(TWCC_CAPBADOPERATION); break;  // MSG_SET and MSG_RESET too
    }
}

// Direct calls are covered too: reset leaves the value alone and a container is refused, even when
// CapsOperation is bypassed.
void CReadOnlyTwoFormBoolCapability::Reset(pTW_CAPABILITY) {}

TW_UINT16 CReadOnlyTwoFormBoolCapability::SetContainer(pTW_CAPABILITY) { return TWRC_FAILURE; }

// ---- enumeration of 16-bit items ----

CEnumCapability::CEnumCapability(TW_UINT16 itemType, const MODEL_ITEMLIST* list, const WORD* initial,
                                 TW_INT32 support, WORD capacity)
    : CCapability(kKindEnumeration), m_pModelList(list),
      m_wCapacity(capacity < kMaxListItems ? capacity : kMaxListItems), m_lSupport(support) {
    m_CurEnum.ItemType = m_DefEnum.ItemType = itemType;
    // ReloadList fills only m_List, so the count goes into the header next, and the initial value
    // can be looked up only after both. The finished header is then saved in m_DefEnum, which
    // RestoreDefaults depends on.
    ReloadList(list);
    m_CurEnum.NumItems = m_List.wCount;
    if (initial) SetEnumIndexByValue(m_CurEnum, m_List.wItems, *initial);
    m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
    m_DefEnum = m_CurEnum;
}

void CEnumCapability::ReloadList(const MODEL_ITEMLIST* list) {
    // Clearing comes before the null test, so a capability without a model list ends up empty
    // instead of keeping older items.
    std::memset(&m_List, 0, sizeof(m_List));
    if (!list) return;
    // Two limits apply: the room in the model record and this capability's own capacity. If a
    // record lists 12 items within its room and the capacity is 9, the first 9 are taken.
    WORD count = list->wCount < kModelListRoom ? list->wCount : kModelListRoom;
    if (count > m_wCapacity) count = m_wCapacity;
    SetList(list->wItems, count);
}

// Replaces the items but not m_CurEnum, so the caller has to set NumItems and the indexes to
// match. items must not point into m_List, which is cleared before the copy.
void CEnumCapability::SetList(const WORD* items, WORD count) {
    std::memset(&m_List, 0, sizeof(m_List));
    if (count > m_wCapacity) count = m_wCapacity;
    std::memcpy(m_List.wItems, items, count * sizeof(WORD));
    m_List.wCount = count;
}

void CEnumCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET: BuildEnumeration(cap, m_CurEnum, m_List.wItems); break;
    case MSG_GETCURRENT: BuildOneValue(cap, m_CurEnum.ItemType, CurrentItem()); break;
    case MSG_GETDEFAULT: BuildOneValue(cap, m_CurEnum.ItemType, DefaultItem()); break;
    case MSG_SET: SetOperation(cap, m_CurEnum.ItemType); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, m_lSupport); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

// Puts the model's items back before the saved indexes, because SetContainer hands m_List to
// SetFromEnumeration and the list may have changed since. An index of 2 saved against a three-item
// list means nothing against a list cut to one item.
void CEnumCapability::RestoreDefaults() {
    ReloadList(m_pModelList);
    m_CurEnum.NumItems = m_DefEnum.NumItems;
    m_CurEnum.CurrentIndex = m_DefEnum.CurrentIndex;
    m_CurEnum.DefaultIndex = m_DefEnum.DefaultIndex;
}

// Builds the reply from the state as it stands, so the defaults must already be restored. A null
// container means no reply is wanted.
void CEnumCapability::AnswerReset(pTW_CAPABILITY cap) {
    if (!cap) return;
    if (ResetAnswersOneValue())
        BuildOneValue(cap, m_CurEnum.ItemType, CurrentItem());
    else
        BuildEnumeration(cap, m_CurEnum, m_List.wItems);
}

void CEnumCapability::Reset(pTW_CAPABILITY cap) {
    RestoreDefaults();
    AnswerReset(cap);
}

TW_UINT16 CEnumCapability::SetContainer(pTW_CAPABILITY cap) {
    // An enumeration may bring a new list, up to the capacity; a single value only selects among
    // the items now held.
    if (cap->ConType == TWON_ENUMERATION) return SetFromEnumeration(cap, m_CurEnum, m_List, m_wCapacity);
    if (cap->ConType == TWON_ONEVALUE) return SetFromOneValue(cap, m_CurEnum, m_List.wItems);
    return TWRC_FAILURE;
}

void CEnumCapability::GetSettingData(void* value) {
    if (value) WriteWord(value, CurrentItem());
}

// The driver's word is used just to find an index, and the lookup result is not reported. What
// GetSettingData returns is the item at that index, not the word itself.
void CEnumCapability::SetUpdatingData(void* value) {
    if (value) SetEnumIndexByValue(m_CurEnum, m_List.wItems, ReadWord(value));
}

// Current and default headers are searched separately for the same value, then each DefaultIndex
// is set from its own CurrentIndex, so that MSG_GETDEFAULT and MSG_RESET agree with the new
// setting.
void CEnumCapability::InitCapability(void* value) {
    if (!value) return;
    const WORD v = ReadWord(value);
    SetEnumIndexByValue(m_CurEnum, m_List.wItems, v);
    SetEnumIndexByValue(m_DefEnum, m_List.wItems, v);
    m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
    m_DefEnum.DefaultIndex = m_DefEnum.CurrentIndex;
}

// ---- enumeration of strings ----

CStringEnumCapability::CStringEnumCapability(TW_UINT16 itemType, const MODEL_STRINGLIST* list, WORD initialIndex)
    : CCapability(kKindEnumeration), m_pModelList(list) {
    (void)itemType;  // the list holds 34-byte items, so the type is TW_STR32
    m_CurEnum.ItemType = m_DefEnum.ItemType = TWTY_STR32;
    WORD count = 0;
    if (list) {
        count = list->wCount < kModelListRoom ? list->wCount : kModelListRoom;
        // The items lie end to end in slots of kStringItemSize bytes, so the whole block is copied
        // at once.
        std::memcpy(m_szItems, list->szItems, count * kStringItemSize);
    }
    m_CurEnum.NumItems = count;
    // An initial index beyond the list falls back to the first entry: index 5 with 3 strings
    // becomes 0.
    m_CurEnum.CurrentIndex = m_CurEnum.DefaultIndex = initialIndex < count ? initialIndex : 0;
    m_DefEnum = m_CurEnum;
}

void CStringEnumCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET: BuildEnumeration(cap, m_CurEnum, m_szItems); break;
    case MSG_GETCURRENT: BuildOneValueString(cap, TWTY_STR32, ItemAt(m_CurEnum.CurrentIndex)); break;
    case MSG_GETDEFAULT: BuildOneValueString(cap, TWTY_STR32, ItemAt(m_CurEnum.DefaultIndex)); break;
    case MSG_SET: SetOperation(cap, TWTY_STR32); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

// Clears the strings, reloads the model's and only then restores the count and indexes from
// m_DefEnum, which refer to the model's order.
void CStringEnumCapability::Reset(pTW_CAPABILITY cap) {
    std::memset(m_szItems, 0, sizeof(m_szItems));
    if (m_pModelList) {
        const WORD count = m_pModelList->wCount < kModelListRoom ? m_pModelList->wCount : kModelListRoom;
        std::memcpy(m_szItems, m_pModelList->szItems, count * kStringItemSize);
    }
    m_CurEnum.NumItems = m_DefEnum.NumItems;
    m_CurEnum.CurrentIndex = m_DefEnum.CurrentIndex;
    m_CurEnum.DefaultIndex = m_DefEnum.DefaultIndex;
    if (!cap) return;
    if (ResetAnswersOneValue())
        BuildOneValueString(cap, TWTY_STR32, ItemAt(m_CurEnum.CurrentIndex));
    else
        BuildEnumeration(cap, m_CurEnum, m_szItems);
}

TW_UINT16 CStringEnumCapability::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType == TWON_ENUMERATION)
        return SetFromEnumerationStrings(cap, m_CurEnum, m_szItems, kModelListRoom);
    if (cap->ConType == TWON_ONEVALUE) {
        char text[256] = {};
        if (!GetOneValueItem(cap, text)) return TWRC_CHECKSTATUS;
        // Selects by text: the string has to be found in the list, and the lookup's result becomes
        // the result of the set.
        return SetEnumIndexByString(m_CurEnum, m_szItems, text);
    }
    return TWRC_FAILURE;
}

// Copies a full slot whatever the length of the text, so the caller's buffer must have room for
// kStringItemSize bytes, even for a short string.
void CStringEnumCapability::GetSettingData(void* value) {
    if (value) std::memcpy(value, ItemAt(m_CurEnum.CurrentIndex), kStringItemSize);
}

void CStringEnumCapability::SetUpdatingData(void* value) {
    if (value) SetEnumIndexByString(m_CurEnum, m_szItems, static_cast<const char*>(value));
}

// The same text is looked up for both headers, so a later reset comes back to this string. The
// buffer must be zero-ended.
void CStringEnumCapability::InitCapability(void* value) {
    if (!value) return;
    SetEnumIndexByString(m_CurEnum, m_szItems, static_cast<const char*>(value));
    SetEnumIndexByString(m_DefEnum, m_szItems, static_cast<const char*>(value));
    m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
    m_DefEnum.DefaultIndex = m_DefEnum.CurrentIndex;
}

// ---- enumeration of TW_FIX32 ----

CFix32EnumCapability::CFix32EnumCapability(const MODEL_RESLIST* list)
    : CCapability(kKindEnumeration), m_pModelList(const_cast<MODEL_RESLIST*>(list)) {
    m_CurEnum.ItemType = m_DefEnum.ItemType = TWTY_FIX32;
    // The base class left the indexes at 0, so the first model entry is both current and default
    // until InitCapability picks another.
    ReloadList();
    m_DefEnum = m_CurEnum;
}

// Unlike the 16-bit enumeration's version, this one also sets NumItems. A missing model list gives
// a count of 0 and cleared items.
void CFix32EnumCapability::ReloadList() {
    std::memset(m_dItems, 0, sizeof(m_dItems));
    WORD count = 0;
    if (m_pModelList) {
        count = m_pModelList->wCount < kMaxFix32EnumItems ? m_pModelList->wCount : kMaxFix32EnumItems;
        std::memcpy(m_dItems, m_pModelList->dItems, count * sizeof(double));
    }
    m_CurEnum.NumItems = count;
}

void CFix32EnumCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET: BuildEnumFix32(cap, m_CurEnum, m_dItems); break;
    case MSG_GETCURRENT: BuildOneValueFix32(cap, ItemAt(m_CurEnum.CurrentIndex)); break;
    case MSG_GETDEFAULT: BuildOneValueFix32(cap, ItemAt(m_CurEnum.DefaultIndex)); break;
    case MSG_SET: SetOperation(cap, TWTY_FIX32); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

void CFix32EnumCapability::Reset(pTW_CAPABILITY cap) {
    ReloadList();
    // Count and indexes come from the saved header and replace the count that ReloadList has just
    // written.
    m_CurEnum.NumItems = m_DefEnum.NumItems;
    m_CurEnum.CurrentIndex = m_DefEnum.CurrentIndex;
    m_CurEnum.DefaultIndex = m_DefEnum.DefaultIndex;
    if (!cap) return;
    if (ResetAnswersOneValue())
        BuildOneValueFix32(cap, ItemAt(m_CurEnum.CurrentIndex));
    else
        BuildEnumFix32(cap, m_CurEnum, m_dItems);
}

// Only single values are accepted; an application cannot replace the list with an enumeration of
// its own.
TW_UINT16 CFix32EnumCapability::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    // Four bytes are enough, as SetOperation has already checked for TWTY_FIX32: a 16-bit whole
    // part and a 16-bit fraction. 300.5 arrives as whole 300 and fraction 32768, since 32768 /
    // 65536 = 0.5, and is then looked up among the doubles.
    DWORD packed = 0;
    if (!GetOneValueItem(cap, &packed)) return TWRC_CHECKSTATUS;
    return SetEnumIndexByDouble(m_CurEnum, m_dItems, Fix32ToFloat(packed));
}

void CFix32EnumCapability::GetSettingData(void* value) {
    if (value) WriteDouble(value, ItemAt(m_CurEnum.CurrentIndex));
}

void CFix32EnumCapability::SetUpdatingData(void* value) {
    if (value) SetEnumIndexByDouble(m_CurEnum, m_dItems, ReadDouble(value));
}

void CFix32EnumCapability::InitCapability(void* value) {
    if (!value) return;
    const double v = ReadDouble(value);
    // Both lookups use the unpacked double, with no detour through TW_FIX32. The default indexes
    // are then taken from the lookup results.
    SetEnumIndexByDouble(m_CurEnum, m_dItems, v);
    SetEnumIndexByDouble(m_DefEnum, m_dItems, v);
    m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
    m_DefEnum.DefaultIndex = m_DefEnum.CurrentIndex;
}

// ---- range ----

CRangeCapability::CRangeCapability(TW_UINT16 itemType, const MODEL_RANGE* range)
    : CCapability(kKindRange), m_pModelRange(range) {
    m_CurRange.ItemType = m_DefRange.ItemType = itemType;
    // m_Range is a working copy, so sets and driver updates leave the model's record intact for
    // Reset.
    if (range) m_Range = *range;
}

// Converts a stored double into the 32-bit item of a container, dropping the fraction toward zero.
// For a signed type -3.7 becomes -3, carried as 0xFFFFFFFD; for an unsigned type it becomes 0.
TW_UINT32 CRangeCapability::ItemOf(double value) const {
    // Whole numbers in the item's own range: a value the driver pushed past it saturates.
    const TW_UINT16 type = m_CurRange.ItemType;
    const bool isUnsigned = type == TWTY_UINT8 || type == TWTY_UINT16 || type == TWTY_UINT32;
    // NaN is the one value unequal to itself. It would pass all the bounds tests below and reach a
    // cast whose result C++ leaves undefined.
    if (value != value) return 0;  // NaN
    if (isUnsigned) {
        if (value <= 0) return 0;
        // The limits are tested before the casts because converting a double outside the target's
        // range is undefined behaviour.
        return value >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<TW_UINT32>(value);
    }
    if (value <= -2147483648.0) return static_cast<TW_UINT32>(INT32_MIN);
    if (value >= 2147483647.0) return static_cast<TW_UINT32>(INT32_MAX);
    return static_cast<TW_UINT32>(static_cast<LONG>(value));
}

// Sends a single value in the capability's own form: packed for TW_FIX32, otherwise a whole number
// through ItemOf.
TW_UINT16 CRangeCapability::AnswerValue(pTW_CAPABILITY cap, double value) {
    if (IsFix32()) return BuildOneValueFix32(cap, value);
    return BuildOneValue(cap, m_CurRange.ItemType, ItemOf(value));
}

void CRangeCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
        if (IsFix32())
            BuildRangeFix32(cap, TWTY_FIX32, m_Range);
        else
            BuildRange(cap, m_CurRange.ItemType, ItemOf(m_Range.dMin), ItemOf(m_Range.dMax), ItemOf(m_Range.dStep),
                       ItemOf(m_Range.dDefault), ItemOf(m_Range.dCurrent));
        break;
    case MSG_GETCURRENT: AnswerValue(cap, m_Range.dCurrent); break;
    case MSG_GETDEFAULT: AnswerValue(cap, m_Range.dDefault); break;
    case MSG_SET: SetOperation(cap, m_CurRange.ItemType); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

void CRangeCapability::Reset(pTW_CAPABILITY cap) {
    // Replaces the whole block, so minimum, maximum and step return to the model's along with the
    // current value. Without a model range all of them take RangeBlock's initial values.
    m_Range = m_pModelRange ? *m_pModelRange : RangeBlock{};
    if (!cap) return;
    if (ResetAnswersOneValue()) {
        AnswerValue(cap, m_Range.dCurrent);
        return;
    }
    // CapsOperation begins by writing TWRC_SUCCESS, which would wipe out the code the caller had
    // set. The saved code is put back when the answer succeeded; a failure to build it is kept.
    const TW_UINT16 saved = g_ReturnCode;
    CapsOperation(MSG_GET, cap);
    if (g_ReturnCode == TWRC_SUCCESS) g_ReturnCode = saved;
}

TW_UINT16 CRangeCapability::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType == TWON_ONEVALUE) {
        // Zeroed and large enough for the longest TWAIN string item, so the four bytes copied
        // below are defined even when the item is narrower.
        BYTE item[256] = {};
        if (!GetOneValueItem(cap, item)) return TWRC_CHECKSTATUS;
        DWORD raw;
        std::memcpy(&raw, item, sizeof(raw));
        double value;
        if (IsFix32()) {
            // Only TW_FIX32 uses the raw bytes. Integer types go through GetOneValueInteger into a
            // signed LONG before they are compared with the range.
            value = Fix32ToFloat(raw);
        } else {
            LONG v = 0;
            if (!GetOneValueInteger(cap, v)) return TWRC_CHECKSTATUS;
            value = v;
        }
        // Inside the range the value is kept truncated; outside it the nearer bound.
        if (value >= m_Range.dMin && value <= m_Range.dMax) {
            // Truncation is toward zero: in a range of -1000 to 1000, 12.7 is kept as 12 and -12.7
            // as -12.
            m_Range.dCurrent = std::trunc(value);
            return TWRC_SUCCESS;
        }
        // In the same range 1200 is stored as 1000 and reported with TWRC_CHECKSTATUS, so the
        // application learns that its value was adjusted.
        m_Range.dCurrent = value > m_Range.dMax ? m_Range.dMax : m_Range.dMin;
        return TWRC_CHECKSTATUS;
    }
    if (cap->ConType == TWON_RANGE && IsFix32()) {
        // The limit is the model's range and not m_Range, so a range set earlier does not confine
        // the next one.
        const RangeBlock limit = m_pModelRange ? *m_pModelRange : RangeBlock{};
        return RangeSetFix32(cap, limit, m_Range);
    }
    return TWRC_FAILURE;
}

void CRangeCapability::GetSettingData(void* value) {
    if (value) WriteDouble(value, m_Range.dCurrent);
}

// The driver's value is stored without a range test or truncation. Whole-number answers are
// brought into form later by ItemOf.
void CRangeCapability::SetUpdatingData(void* value) {
    if (value) m_Range.dCurrent = ReadDouble(value);
}

// Only the current value changes. The default stays the model's, and Reset goes back to the
// model's block rather than to this value.
void CRangeCapability::InitCapability(void* value) { SetUpdatingData(value); }

// ---- array ----

CArrayCapability::CArrayCapability(TW_UINT16 itemType, const MODEL_IDLIST* list, TW_INT32 support)
    : CCapability(kKindArray), m_pModelList(list), m_lSupport(support) {
    m_CurArray.ItemType = m_DefArray.ItemType = itemType;
    // Loads the model's items without building an answer. In a constructor the call reaches this
    // class's own Reset, even when a derived class overrides it.
    Reset(nullptr);
    m_DefArray.NumItems = m_CurArray.NumItems;
}

// Items are stored as words, but a container needs them at the width of the declared type. Words
// go out directly; one-byte and four-byte types go through a converted copy.
TW_UINT16 CArrayCapability::AnswerArray(pTW_CAPABILITY cap) {
    const size_t size = ItemTypeSize(m_CurArray.ItemType);
    TW_ARRAY header = m_CurArray;
    if (header.NumItems > kModelIdRoom) header.NumItems = kModelIdRoom;
    if (size == sizeof(WORD)) return BuildArray(cap, header, m_wItems);
    // Items of another width are written at their own width.
    DWORD wide[kModelIdRoom] = {};
    BYTE narrow[kModelIdRoom] = {};
    for (DWORD i = 0; i < header.NumItems; ++i) {
        wide[i] = m_wItems[i];
        // For the id 0x1234 the wide copy holds 0x00001234 and the narrow one 0x34, so one-byte
        // types suit only ids up to 255.
        narrow[i] = static_cast<BYTE>(m_wItems[i]);
    }
    if (size == 1) return BuildArray(cap, header, narrow);
    if (size == 4) return BuildArray(cap, header, wide);
    // An item width of neither 1, 2 nor 4 bytes is answered with an empty array, so no items are
    // read through the null pointer.
    header.NumItems = 0;
    return BuildArray(cap, header, nullptr);
}

void CArrayCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    // Current and default are not told apart: all three queries return the items now held,
    // including those left by an earlier MSG_SET.
    case MSG_GETDEFAULT: AnswerArray(cap); break;
    case MSG_SET: SetOperation(cap, m_CurArray.ItemType); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, m_lSupport); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

void CArrayCapability::Reset(pTW_CAPABILITY cap) {
    // Unused entries are zeroed, so nothing from a longer earlier array remains behind the new
    // count.
    std::memset(m_wItems, 0, sizeof(m_wItems));
    WORD count = 0;
    if (m_pModelList) {
        count = m_pModelList->wCount < kModelIdRoom ? m_pModelList->wCount : kModelIdRoom;
        std::memcpy(m_wItems, m_pModelList->wIds, count * sizeof(WORD));
    }
    m_CurArray.NumItems = count;
    if (cap) AnswerArray(cap);
}

TW_UINT16 CArrayCapability::SetContainer(pTW_CAPABILITY cap) {
    // Without a model list there is nothing to check a request against, so it is refused in the
    // same way as a container that is not an array.
    if (cap->ConType != TWON_ARRAY || !m_pModelList) return TWRC_FAILURE;
    const WORD allowedCount = m_pModelList->wCount < kModelIdRoom ? m_pModelList->wCount : kModelIdRoom;
    // The request is matched against the model's ids and not the items now held, so an id dropped
    // by one set can be chosen again by the next.
    return SetFromArrayIntersect(cap, m_CurArray, kModelIdRoom, m_pModelList->wIds, allowedCount, m_wItems);
}

}  // namespace vq
