/*
 * Answers TWAIN capability messages about page order, duplex, buffering, job separation and device
 * events. A message enters through CapsOperation, which typically clears the return code, tests
 * whether the capability may answer now, then builds a container or passes the request on to
 * SetContainer or Reset. SetContainer reports its outcome as a TWRC code, and the message handler
 * adds the condition code. Raw values travel beside the messages through GetSettingData,
 * SetUpdatingData and InitCapability. The handlers share g_ReturnCode, g_ConditionCode and the
 * working record, and the feeder order also depends on the current value of g_CapDuplexEnabled.
 */
#include "capabilities/DuplexCapabilities.h"

#include <cstring>

#include "EscapeSwitches.h"
#include "capabilities/FeederCapabilities.h"
#include "capabilities/ScannerRecord.h"

namespace vq {

CCapFeederOrder g_CapFeederOrder;
CCapFeederAlignment g_CapFeederAlignment;
CCapDuplex g_CapDuplex;
CCapDuplexEnabled g_CapDuplexEnabled;
CCapExtDualside g_CapExtDualside;
CCapAutoScan g_CapAutoScan;
CCapMaxBatchBuffers g_CapMaxBatchBuffers;
CCapClearBuffers g_CapClearBuffers;
CCapExtReadAhead g_CapExtReadAhead;
CCapExtMaxBufferSize g_CapExtMaxBufferSize;
CIcapJobSeparation g_IcapJobSeparation;
CCapEndorser g_CapEndorser;
CCapCustomDsData g_CapCustomDsData;
CCapEnableDSUIOnly g_CapEnableDSUIOnly;
CCapDeviceEvent g_CapDeviceEvent;
CCapExtSelScanner g_CapExtSelScanner;
CCapExtOutErrorMsg g_CapExtOutErrorMsg;

namespace {

constexpr DWORD kOptionLastPageFirst = 0x04;  // dwOptions
constexpr DWORD kOptionDuplex = 0x08;         // dwOptions
constexpr WORD kScanManagerFamily = 12;       // the pseudo model takes any order
constexpr WORD kJobControlRoom = 4;
// Needs an address because the CCapDuplex constructor takes a pointer. It is constant-initialised,
// so it holds its value before g_CapDuplex, defined further up, is constructed.
const WORD kDuplexInitial = TWDX_1PASSDUPLEX;

// Copies the bytes instead of casting the pointer, so the source needs no particular alignment.
WORD ReadWord(const void* p) {
    WORD v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

DWORD ReadDword(const void* p) {
    DWORD v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

bool DuplexEnabledNow() { return g_CapDuplexEnabled.Current() != FALSE; }

void BadValue() {
    g_ReturnCode = TWRC_CHECKSTATUS;
    g_ConditionCode = TWCC_BADVALUE;
}

}  // namespace

// Offering duplex and scanning the back are separate tests: the override can make this true while
// DuplexUnitScans is false. Messages are then answered, but CCapDuplexEnabled refuses every SET.
bool DuplexOffered() {
    return (WorkingRecord().dwOptions & kOptionDuplex) != 0 || EscapeSwitchState().wDuplexOverride != 0;
}

bool DuplexUnitScans() { return WorkingRecord().dwDuplexUnit != 0; }

// ---- CAP_FEEDERORDER ----

CCapFeederOrder::CCapFeederOrder() : COneValueCapability(TWTY_UINT16, &model::kFeederOrder) {}

void CCapFeederOrder::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    // The order means something only for pages that come from the feeder.
    const bool answers = DriverSettingMode() || FeederEnabled();
    // This first switch only gates the reads and MSG_RESET. MSG_SET makes its own feeder check
    // after the item type check, and MSG_QUERYSUPPORT is answered even with the feeder off.
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_RESET:
        if (!answers) {
            Fail(TWCC_CAPSEQERROR);
            return;
        }
        break;
    default: break;
    }
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT: BuildOneValue(cap, TWTY_UINT16, m_dwCurrent); break;
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_UINT16, model::kFeederOrder); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_SET: SetWithFeederRules(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

// Checks run in a fixed order that decides which error is seen: item type, then feeder, then
// container and value. A wrong item type is therefore a bad value even while the feeder is off.
void CCapFeederOrder::SetWithFeederRules(pTW_CAPABILITY cap) {
    if (CheckContainerItemType(cap, TWTY_UINT16) != TWRC_SUCCESS) {
        BadValue();
        return;
    }
    // The mode is read once because it decides two things: whether the feeder must be enabled, and
    // which condition code a refused value gets.
    const bool driver = DriverSettingMode();
    if (!driver && !FeederEnabled()) {
        Fail(TWCC_CAPSEQERROR);
        return;
    }
    const TW_UINT16 result = SetContainer(cap);
    if (result == TWRC_SUCCESS) return;
    // TWRC_FAILURE from SetContainer means the container was not a one value; a value that was
    // unreadable or refused comes back as TWRC_CHECKSTATUS and is sorted out below.
    if (result == TWRC_FAILURE) {
        Fail(TWCC_CAPBADOPERATION);
        return;
    }
    // Last page first is out of sequence while duplex is on; anything else is a bad value.
    if (driver)
        Fail(m_wRequested == TWFO_LASTPAGEFIRST && DuplexEnabledNow() ? TWCC_CAPSEQERROR : TWCC_BADVALUE);
    else
        Fail(DuplexEnabledNow() ? TWCC_CAPSEQERROR : TWCC_BADVALUE);
}

TW_UINT16 CCapFeederOrder::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    // Reading into a copy leaves the current value untouched when the read fails or the order is
    // refused.
    TW_ONEVALUE incoming = m_CurValue;
    // Marks the request as unread, so that a failed read is not answered according to the value of
    // an earlier SET.
    m_wRequested = 0xFFFF;
    if (ReadOneValueChecked(cap, incoming, 0) != TWRC_SUCCESS) return TWRC_CHECKSTATUS;
    m_wRequested = static_cast<WORD>(incoming.Item);
    // First page first needs no support from the unit, so it is accepted before the record and the
    // duplex state are consulted.
    if (m_wRequested == TWFO_FIRSTPAGEFIRST) {
        SetCurrent(TWFO_FIRSTPAGEFIRST);
        return TWRC_SUCCESS;
    }
    const SCANNER_TABLE& record = WorkingRecord();
    const bool reverses = (record.dwOptions & kOptionLastPageFirst) != 0 || record.wFamily == kScanManagerFamily;
    // Reversal needs one-sided scanning and a record that permits it. With duplex on, a request
    // for TWFO_LASTPAGEFIRST falls through to TWRC_CHECKSTATUS, which SetWithFeederRules turns
    // into TWCC_CAPSEQERROR.
    if (m_wRequested == TWFO_LASTPAGEFIRST && !DuplexEnabledNow() && reverses) {
        SetCurrent(TWFO_LASTPAGEFIRST);
        return TWRC_SUCCESS;
    }
    return TWRC_CHECKSTATUS;
}

// ---- CAP_FEEDERALIGNMENT ----

CCapFeederAlignment::CCapFeederAlignment() : COneValueCapability(TWTY_UINT16, &model::kFeederAlignment) {}

// Read only. With the feeder off the reads fail as unsupported, whereas CCapFeederOrder calls the
// same situation a sequence error.
void CCapFeederAlignment::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    const bool answers = DriverSettingMode() || FeederEnabled();
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
        if (!answers) {
            Fail(TWCC_CAPUNSUPPORTED);
            return;
        }
        BuildOneValue(cap, TWTY_UINT16, msg == MSG_GETDEFAULT ? model::kFeederAlignment : m_dwCurrent);
        break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportReadOnly); break;
    default: Fail(TWCC_CAPBADOPERATION); break;  // MSG_SET and MSG_RESET too
    }
}

// CapsOperation refuses MSG_RESET itself, so this serves direct callers: it leaves the value and
// g_ReturnCode alone and sets only the condition code.
void CCapFeederAlignment::Reset(pTW_CAPABILITY) { g_ConditionCode = TWCC_CAPBADOPERATION; }

TW_UINT16 CCapFeederAlignment::SetContainer(pTW_CAPABILITY) { return TWRC_FAILURE; }

// ---- CAP_DUPLEX ----

CCapDuplex::CCapDuplex() : CEnumCapability(TWTY_UINT16, &model::kDuplex, &kDuplexInitial, kSupportReadOnly) {}

void CCapDuplex::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    if (!DuplexOffered()) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    // The list follows the record at every call: a unit that does not scan the back is none.
    if (DuplexUnitScans()) {
        // Restores the full model list, which an earlier call may have replaced with the single
        // item TWDX_NONE.
        ReloadList(m_pModelList);
    } else {
        const WORD none = TWDX_NONE;
        SetList(&none, 1);
    }
    // The list may just have shrunk, so the count is taken over and both indexes are pulled back
    // into it. An index of 1 left from a two-item list becomes 0 once only TWDX_NONE remains.
    m_CurEnum.NumItems = m_List.wCount;
    if (m_CurEnum.CurrentIndex >= m_CurEnum.NumItems) m_CurEnum.CurrentIndex = 0;
    if (m_CurEnum.DefaultIndex >= m_CurEnum.NumItems) m_CurEnum.DefaultIndex = 0;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    // All three reads give the current item as a one value, although the class is built on an
    // enumeration.
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_UINT16, CurrentItem()); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportReadOnly); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

// Nothing to restore: CapsOperation rebuilds the list from the record on each message it answers.
void CCapDuplex::Reset(pTW_CAPABILITY) {}

TW_UINT16 CCapDuplex::SetContainer(pTW_CAPABILITY) { return TWRC_FAILURE; }

// ---- flagged two-form Booleans ----

void CFlaggedTwoFormBoolCapability::Reset(pTW_CAPABILITY cap) {
    CTwoFormBoolCapability::Reset(cap);
    m_bSetByApplication = 0;
}

void CFlaggedTwoFormBoolCapability::InitCapability(void* value) {
    CTwoFormBoolCapability::InitCapability(value);
    m_bSetByApplication = 0;
}

// ---- CAP_DUPLEXENABLED ----

CCapDuplexEnabled::CCapDuplexEnabled() : CFlaggedTwoFormBoolCapability(&model::kFalse, &model::kBoolList) {}

// The test comes before the message is looked at, so even MSG_QUERYSUPPORT fails when duplex is
// not offered.
void CCapDuplexEnabled::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    if (!DuplexOffered()) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CTwoFormBoolCapability::CapsOperation(msg, cap);
}

TW_UINT16 CCapDuplexEnabled::SetContainer(pTW_CAPABILITY cap) {
    // A unit that cannot scan the back side cannot be switched on.
    if (!DuplexUnitScans()) return TWRC_FAILURE;
    // The flag is raised only after the base class has accepted the value, so a refused SET does
    // not make CheckSetCaps report an application's choice.
    const TW_UINT16 result = CTwoFormBoolCapability::SetContainer(cap);
    if (result == TWRC_SUCCESS) m_bSetByApplication = 1;
    return result;
}

// ---- flagged one values ----

CFlaggedOneValueCapability::CFlaggedOneValueCapability(TW_UINT16 itemType, const DWORD* initial, const DWORD* deflt)
    : CModelOneValueCapability(itemType, initial, deflt) {}

void CFlaggedOneValueCapability::Reset(pTW_CAPABILITY cap) {
    COneValueCapability::Reset(cap);
    m_bSetByApplication = 0;
}

TW_UINT16 CFlaggedOneValueCapability::SetContainer(pTW_CAPABILITY cap) {
    const TW_UINT16 result = COneValueCapability::SetContainer(cap);
    if (result == TWRC_SUCCESS) m_bSetByApplication = 1;
    return result;
}

// A value given at initialisation is not an application's choice, so the flag is cleared as it is
// in Reset.
void CFlaggedOneValueCapability::InitCapability(void* value) {
    COneValueCapability::InitCapability(value);
    m_bSetByApplication = 0;
}

CCapExtDualside::CCapExtDualside() : CCapExtDualside(&model::kTrue) {}
CCapExtDualside::CCapExtDualside(const DWORD* record) : CFlaggedOneValueCapability(TWTY_BOOL, record, record) {}

TW_UINT16 CCapExtDualside::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    TW_ONEVALUE incoming = m_CurValue;
    const TW_UINT16 read = ReadOneValueChecked(cap, incoming, 0);
    if (read != TWRC_SUCCESS) return read;
    // Without a unit that scans the back, one side is all there is: FALSE is already true.
    if (!DuplexUnitScans()) return incoming.Item ? TWRC_CHECKSTATUS : TWRC_SUCCESS;
    // Only this path stores a value and raises the flag. The FALSE accepted above for a unit
    // without a back side changes neither.
    SetCurrent(incoming.Item);
    m_bSetByApplication = 1;
    return TWRC_SUCCESS;
}

CCapExtReadAhead::CCapExtReadAhead() : CCapExtReadAhead(&model::kFalse) {}
CCapExtReadAhead::CCapExtReadAhead(const DWORD* record) : CFlaggedOneValueCapability(TWTY_BOOL, record, record) {}

CCapExtSelScanner::CCapExtSelScanner() : CCapExtSelScanner(&model::kTrue) {}
CCapExtSelScanner::CCapExtSelScanner(const DWORD* record)
    : CFlaggedOneValueCapability(TWTY_BOOL, record, record) {}

CCapExtOutErrorMsg::CCapExtOutErrorMsg() : CCapExtOutErrorMsg(&model::kOutErrorMsg) {}
CCapExtOutErrorMsg::CCapExtOutErrorMsg(const DWORD* record)
    : CFlaggedOneValueCapability(TWTY_UINT16, record, record) {}

// ---- CAP_AUTOSCAN ----

CCapAutoScan::CCapAutoScan() : CTwoFormBoolCapability(&model::kFalse, &model::kBoolList) {}

// Containers other than a one value go to the base class. A one value is handled here so that any
// non-zero item is stored as TRUE: an item of 5 becomes 1.
TW_UINT16 CCapAutoScan::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return CTwoFormBoolCapability::SetContainer(cap);
    TW_ONEVALUE incoming = m_CurValue;
    const TW_UINT16 read = ReadOneValueChecked(cap, incoming, 0);
    if (read != TWRC_SUCCESS) return read;
    WORD value = incoming.Item ? TRUE : FALSE;
    SetUpdatingData(&value);
    return TWRC_SUCCESS;
}

// ---- CAP_MAXBATCHBUFFERS and CAP_EXT_MAXBUFFERSIZE ----

CBufferCountCapability::CBufferCountCapability(const MODEL_RANGE* range, TW_UINT16 querySupportType)
    : CRangeCapability(TWTY_UINT32, range), m_wQuerySupportType(querySupportType) {}

void CBufferCountCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    if (!m_pModelRange) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    // Answered here because the item type of the reply differs between the two derived classes:
    // TWTY_UINT32 for the batch buffers, TWTY_INT32 for the buffer size.
    if (msg == MSG_QUERYSUPPORT) {
        BuildOneValue(cap, m_wQuerySupportType, kSupportAll);
        return;
    }
    CRangeCapability::CapsOperation(msg, cap);
}

// Without a model range there is nothing to go back to, so the call does nothing.
void CBufferCountCapability::Reset(pTW_CAPABILITY cap) {
    if (m_pModelRange) CRangeCapability::Reset(cap);
}

// TWRC_CHECKSTATUS does not always mean that nothing changed. With limits of 1 and 50, a one value
// of 80 stores 50 and returns TWRC_CHECKSTATUS; an unreadable item returns the same code but
// leaves the current count alone.
TW_UINT16 CBufferCountCapability::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType == TWON_ONEVALUE) {
        BYTE item[256] = {};
        if (!GetOneValueItem(cap, item)) return TWRC_CHECKSTATUS;
        const double value = ReadDword(item);
        if (value >= m_Range.dMin && value <= m_Range.dMax) {
            m_Range.dCurrent = value;
            return TWRC_SUCCESS;
        }
        // The nearest count the source can hold is kept.
        m_Range.dCurrent = value < m_Range.dMin ? m_Range.dMin : m_Range.dMax;
        return TWRC_CHECKSTATUS;
    }
    if (cap->ConType == TWON_RANGE && m_pModelRange) return RangeSetUInt32(cap, *m_pModelRange, m_Range);
    return TWRC_FAILURE;
}

void CBufferCountCapability::GetSettingData(void* value) {
    if (!value) return;
    const double c = m_Range.dCurrent;
    // The limits are applied before the cast because converting a double outside the DWORD range
    // is undefined. Negative values and NaN fail c > 0 and give 0, large ones give 0xFFFFFFFF, and
    // fractions are cut off, so 3.7 gives 3.
    const DWORD v = !(c > 0) ? 0 : c >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(c);
    std::memcpy(value, &v, sizeof(v));
}

void CBufferCountCapability::SetUpdatingData(void* value) {
    if (value) m_Range.dCurrent = ReadDword(value);
}

// Reads eight bytes as a double, while SetUpdatingData reads a four-byte DWORD. The two calls
// cannot share an argument: a pointer to a DWORD passed here would be read past its end.
void CBufferCountCapability::InitCapability(void* value) {
    if (!value) return;
    double v;
    std::memcpy(&v, value, sizeof(v));
    m_Range.dCurrent = v;
}

CCapMaxBatchBuffers::CCapMaxBatchBuffers() : CBufferCountCapability(&model::kMaxBatchBuffers, TWTY_UINT32) {}

CCapExtMaxBufferSize::CCapExtMaxBufferSize() : CCapExtMaxBufferSize(&model::kMaxBufferSize) {}
CCapExtMaxBufferSize::CCapExtMaxBufferSize(const MODEL_RANGE* range) : CBufferCountCapability(range, TWTY_INT32) {}

// ---- CAP_CLEARBUFFERS ----

CCapClearBuffers::CCapClearBuffers() : COneValueCapability(TWTY_UINT16, &model::kClearBuffers) {}

void CCapClearBuffers::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // This message is answered with the current value, not with model::kClearBuffers; the rest go
    // to the base class.
    if (msg == MSG_GETDEFAULT) {
        g_ReturnCode = TWRC_SUCCESS;
        BuildOneValue(cap, TWTY_UINT16, m_dwCurrent);
        return;
    }
    COneValueCapability::CapsOperation(msg, cap);
}

// A null container is allowed: the value is restored and no reply is built.
void CCapClearBuffers::Reset(pTW_CAPABILITY cap) {
    SetCurrent(model::kClearBuffers);
    if (cap) BuildOneValue(cap, TWTY_UINT16, m_dwCurrent);
}

TW_UINT16 CCapClearBuffers::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    TW_ONEVALUE incoming = m_CurValue;
    const TW_UINT16 read = ReadOneValueChecked(cap, incoming, 0);
    if (read != TWRC_SUCCESS) return read;
    // The TWCB values run from 0 to TWCB_NOCLEAR, which is 2, and the item is unsigned, so one
    // upper bound is enough. An item of 3 is refused.
    if (incoming.Item > TWCB_NOCLEAR) return TWRC_CHECKSTATUS;
    SetCurrent(incoming.Item);
    return TWRC_SUCCESS;
}

// ---- CAP_JOBCONTROL ----

CIcapJobSeparation::CIcapJobSeparation() : CIcapJobSeparation(nullptr, nullptr) {}

CIcapJobSeparation::CIcapJobSeparation(const MODEL_ITEMLIST* initial, const MODEL_ITEMLIST* deflt)
    : CEnumCapability(TWTY_UINT16, deflt, nullptr, kSupportAll, kJobControlRoom), m_pInitialList(initial) {
    // Fills the counts and indexes of m_CurEnum before they are copied as the default. Reset reads
    // m_pInitialList, which the initialiser list has already set, and returns at once when there
    // is no model list.
    Reset(nullptr);
    m_DefEnum = m_CurEnum;
}

void CIcapJobSeparation::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    if (!m_pModelList) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    if (msg == MSG_GETDEFAULT) {
        BuildOneValue(cap, m_CurEnum.ItemType, ItemAt(m_DefEnum.DefaultIndex));
        return;
    }
    CEnumCapability::CapsOperation(msg, cap);
}

void CIcapJobSeparation::Reset(pTW_CAPABILITY cap) {
    if (!m_pModelList) return;
    ReloadList(m_pModelList);
    // Only the length of the initial list is used, never its items. It is cut to the loaded list
    // so that NumItems cannot exceed the items present: an initial list of 6 over a loaded list of
    // 4 gives 4.
    WORD count = m_pInitialList ? m_pInitialList->wCount : m_List.wCount;
    if (count > m_List.wCount) count = m_List.wCount;
    m_CurEnum.NumItems = count;
    m_CurEnum.CurrentIndex = m_CurEnum.DefaultIndex = 0;
    m_DefEnum.CurrentIndex = m_DefEnum.DefaultIndex = 0;
    AnswerReset(cap);
}

TW_UINT16 CIcapJobSeparation::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    return SetFromOneValue(cap, m_CurEnum, m_List.wItems);
}

// ---- CAP_ENDORSER ----

CCapEndorser::CCapEndorser() : COneValueCapability(TWTY_UINT32, &model::kEndorser) {}

// ---- CAP_CUSTOMDSDATA, CAP_ENABLEDSUIONLY ----

CCapCustomDsData::CCapCustomDsData() : CReadOnlyTwoFormBoolCapability(&model::kTrue, true) {}

// Deliberately empty, so an update from outside cannot change the value.
void CCapCustomDsData::SetUpdatingData(void*) {}

void CCapCustomDsData::InitCapability(void*) {
    // The source always has custom data, whatever the driver says.
    WORD value = static_cast<WORD>(model::kTrue);
    // The base version is named explicitly because this class's own SetUpdatingData does nothing
    // and would leave the value unset.
    CTwoFormBoolCapability::SetUpdatingData(&value);
}

CCapEnableDSUIOnly::CCapEnableDSUIOnly() : CReadOnlyTwoFormBoolCapability(&model::kTrue, false) {}

// ---- CAP_DEVICEEVENT ----

CCapDeviceEvent::CCapDeviceEvent() : CCapability(kKindArray), m_pAllowed(&model::kDeviceEventAllowed) {
    m_CurArray.ItemType = m_DefArray.ItemType = TWTY_UINT16;
}

void CCapDeviceEvent::Answer(pTW_CAPABILITY cap, const TW_ARRAY& header, const WORD* events) {
    TW_ARRAY h = header;
    // The count is limited in a local copy, so BuildArray is never told of more events than the 16
    // the arrays hold, and the stored header stays as it was.
    if (h.NumItems > kRoom) h.NumItems = kRoom;
    BuildArray(cap, h, events);
}

void CCapDeviceEvent::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT: Answer(cap, m_CurArray, m_wEvents); break;
    case MSG_GETDEFAULT: Answer(cap, m_DefArray, m_wDefaultEvents); break;
    case MSG_SET: {
        // A read-only state is reported before the container is examined, so even a malformed SET
        // gets the sequence error then.
        if (!m_bSettable) {
            Fail(TWCC_CAPSEQERROR);
            break;
        }
        if (CheckContainerItemType(cap, TWTY_UINT16) != TWRC_SUCCESS) {
            BadValue();
            break;
        }
        // No allowed event at all and some dropped are both bad values.
        const TW_UINT16 result = SetContainer(cap);
        g_ReturnCode = result;
        if (result != TWRC_SUCCESS) g_ConditionCode = TWCC_BADVALUE;
        break;
    }
    case MSG_RESET:
        if (!m_bSettable)
            Fail(TWCC_CAPSEQERROR);
        else
            Reset(cap);
        break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

void CCapDeviceEvent::Reset(pTW_CAPABILITY cap) {
    std::memcpy(m_wEvents, m_wDefaultEvents, sizeof(m_wEvents));
    m_CurArray.NumItems = m_DefArray.NumItems;
    if (cap) Answer(cap, m_CurArray, m_wEvents);
}

TW_UINT16 CCapDeviceEvent::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ARRAY) return TWRC_FAILURE;
    // A missing list counts as zero allowed events, which goes together with the null item pointer
    // passed below.
    const WORD allowed = m_pAllowed ? m_pAllowed->wCount : 0;
    return SetFromArrayIntersect(cap, m_CurArray, kRoom, m_pAllowed ? m_pAllowed->wItems : nullptr,
                                 allowed < kModelListRoom ? allowed : kModelListRoom, m_wEvents);
}

// The caller's buffer must hold four bytes for the count and two for each event: 10 bytes for 3
// events, 36 for the full 16.
void CCapDeviceEvent::GetSettingData(void* value) {
    if (!value) return;
    const DWORD count = m_CurArray.NumItems < kRoom ? m_CurArray.NumItems : kRoom;
    std::memcpy(value, &count, sizeof(count));
    std::memcpy(static_cast<BYTE*>(value) + sizeof(count), m_wEvents, count * sizeof(WORD));
}

// Not the counterpart of GetSettingData: it reads one WORD and changes only whether SET and RESET
// are allowed, leaving the events alone. A null pointer keeps the present state.
void CCapDeviceEvent::SetUpdatingData(void* value) {
    if (value) m_bSettable = ReadWord(value) == 0 ? 1 : 0;
}

void CCapDeviceEvent::InitCapability(void* value) { SetUpdatingData(value); }

}  // namespace vq
