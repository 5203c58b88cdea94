/*
 * Answers TWAIN capability messages for paper handling: feeding order, double feeds, duplex by
 * hand, ejection, paper sensing and similar options. Many classes gate CapsOperation on a bit or
 * value of the working record and answer TWCC_CAPUNSUPPORTED when it is missing; what passes goes
 * to a shared base class or to a SetContainer of their own. Some option lists are shortened to
 * what the record offers before they are used. Results are left in g_ReturnCode and
 * g_ConditionCode. Resetting the carrier sheet also rebuilds the filter list, which is state
 * shared with code beyond the capability itself.
 */
#include "capabilities/PaperCapabilities.h"

#include <cstring>

#include "capabilities/FeederCapabilities.h"
#include "capabilities/ScannerRecord.h"
#include "control/Trace.h"

namespace vq {

CCapExtDFControl g_CapExtDFControl;
CCapExtFeedSideOrder g_CapExtFeedSideOrder;
CCapExtVirtualDuplex g_CapExtVirtualDuplex;
CCapExtVirtualDuplexSelected g_CapExtVirtualDuplexSelected;
CICapExtMultifeedUI g_ICapExtMultifeedUI;
CCapExtStapleDetection g_CapExtStapleDetection;
CCapExtPrePick g_CapExtPrePick;
CCapExtPaperProtection g_CapExtPaperProtection;
CCapExtSynchronousEjection g_CapExtSynchronousEjection;
CIcapExtMultifeedErrorMode g_IcapExtMultifeedErrorMode;
CCapExtAbnormalSkewCheckEnabled g_CapExtAbnormalSkewCheckEnabled;
CIcapExtMultifeedModechangePaperlength g_IcapExtMultifeedModechangePaperlength;
CIcapExtCarrierSheet g_IcapExtCarrierSheet;
CCapPaperDetectable g_CapPaperDetectable;
CCapReAcquiredAllowed g_CapReAcquiredAllowed;
CCapAutomaticSenseMedium g_CapAutomaticSenseMedium;

namespace {

// Scanner record bits.
constexpr DWORD kFilterWhite = 0x08;             // dwFilterOptions
constexpr DWORD kFilterVendor = 0x4000;          // dwFilterOptions
constexpr DWORD kMask3VendorFilters = 0x400;     // dwFunctionMask3
constexpr DWORD kOptionMediumSensing = 0x01;     // dwOptions
constexpr DWORD kOptionFeederChoices = 0x0E;     // dwOptions
constexpr DWORD kOptionLastPageFirst = 0x04;     // dwOptions
constexpr BYTE kPaperPrePick = 0x01;             // bPaperOptions
constexpr DWORD kMask2PaperProtection = 0x00008000;
constexpr DWORD kMask2MultifeedUI = 0x00080000;
constexpr DWORD kMask2MultifeedErrorMode = 0x04000000;
constexpr BYTE kEjectAllItems = 0x04;            // bEjectOptions
constexpr DWORD kFunctionModechangePaperlength = 0x80000033;
constexpr WORD kScanManagerFamily = 12;
constexpr WORD kVendorFilters[] = {0x8001, 0x8002, 0x8003};
constexpr WORD kSkewCheckRoom = 2;
constexpr WORD kCarrierSheetRoom = 24;

// Location reports of CAP_AUTOMATICSENSEMEDIUM's SET.
constexpr DWORD kLocSenseItemType = 28600;
constexpr DWORD kLocSenseEnumItem = 28607;
constexpr DWORD kLocSenseContainer = 28685;
constexpr DWORD kLocSenseRefused = 28611;

const WORD kZero = 0;
const DWORD kPrePickInitial = 1;
const DWORD kPaperProtectionInitial = 1;

}  // namespace

// Fills the shared list from the working record: four colours, then white if offered, then three
// vendor filters if either of two record bits is set. At most 4 + 1 + 3 = 8 items are written, so
// the array in MODEL_ITEMLIST must hold at least that many.
void RebuildFilterList() {
    MODEL_ITEMLIST& area = model::g_FilterListArea;
    // Clearing the area sets wCount back to 0. Without it a second rebuild would append to the
    // items of the first.
    std::memset(&area, 0, sizeof(area));
    const WORD colours[] = {TWFT_NONE, TWFT_RED, TWFT_GREEN, TWFT_BLUE};
    for (WORD f : colours) area.wItems[area.wCount++] = f;
    const SCANNER_TABLE& record = WorkingRecord();
    if (record.dwFilterOptions & kFilterWhite) {
        area.wItems[area.wCount++] = TWFT_WHITE;
        // The default pointer is moved to this area only when the record adds something to the
        // four basic filters; otherwise it stays where it was.
        model::g_pFilterDefault = &area;
    }
    // Either bit is enough, and the vendor filters are added once even when both are set.
    if ((record.dwFilterOptions & kFilterVendor) || (record.dwFunctionMask3 & kMask3VendorFilters)) {
        model::g_pFilterDefault = &area;
        for (WORD f : kVendorFilters) area.wItems[area.wCount++] = f;
    }
}

// ---- CAP_EXT_DOUBLEFEEDCONTROL ----

CCapExtDFControl::CCapExtDFControl() : CEnumCapability(TWTY_UINT16, &model::kDoubleFeedControl, &kZero) {}

void CCapExtDFControl::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!HasModelList()) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CEnumCapability::CapsOperation(msg, cap);
}

// ---- CAP_EXT_FEEDSIDEORDER ----

CCapExtFeedSideOrder::CCapExtFeedSideOrder() : CCapExtFeedSideOrder(&model::g_FeedSideOrder) {}

// The pointer is kept a second time as non-const, because CutToFirstItem shortens the model's own
// list through it.
CCapExtFeedSideOrder::CCapExtFeedSideOrder(MODEL_ITEMLIST* list)
    : CEnumCapability(TWTY_UINT16, list, &kZero), m_pWritableList(list) {}

void CCapExtFeedSideOrder::CutToFirstItem() {
    // With this bit the record offers the full list and nothing is cut. A list cut earlier does
    // not grow back, even if a later record has the bit.
    if (WorkingRecord().dwOptions & kOptionLastPageFirst) return;
    // The model table itself is cut, for the life of the process.
    if (m_pWritableList && m_pWritableList->wCount > 1) m_pWritableList->wCount = 1;
    // Both headers, so that RESET does not bring back the items the table no longer has.
    for (TW_ENUMERATION* header : {&m_CurEnum, &m_DefEnum}) {
        // Three items become one and an empty list stays empty. Both indexes go to 0, since an
        // index of 2 would point past the end of a list of one.
        if (header->NumItems > 1) header->NumItems = 1;
        header->CurrentIndex = header->DefaultIndex = 0;
    }
}

void CCapExtFeedSideOrder::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    if (!HasModelList()) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    // Runs on every message a model with a list gets, before the message is handled, so that GET,
    // SET and RESET alike see the shortened list.
    CutToFirstItem();
    if (msg != MSG_SET) {
        CEnumCapability::CapsOperation(msg, cap);
        return;
    }
    if (CheckContainerItemType(cap, TWTY_UINT16) != TWRC_SUCCESS) {
        g_ReturnCode = TWRC_CHECKSTATUS;
        g_ConditionCode = TWCC_BADVALUE;
        return;
    }
    const TW_UINT16 result = SetContainer(cap);
    g_ReturnCode = result;
    // SetContainer reports only a return code; the matching condition code is added here. A
    // refused value gives TWCC_BADVALUE, an unusable container TWCC_CAPBADOPERATION.
    if (result == TWRC_CHECKSTATUS) g_ConditionCode = TWCC_BADVALUE;
    if (result == TWRC_FAILURE) g_ConditionCode = TWCC_CAPBADOPERATION;
    const SCANNER_TABLE& record = WorkingRecord();
    // Looks at the index after SetContainer has stored it, so it judges the new choice. Without
    // the record bit only the first item is accepted, except on family 12. The index of a refused
    // choice is put back to 0 by CutToFirstItem on the next message.
    if (!(record.dwOptions & kOptionLastPageFirst) && record.wFamily != kScanManagerFamily &&
        m_CurEnum.CurrentIndex != 0)
        Fail(TWCC_BADVALUE);
}

// ---- CAP_EXT_VIRTUALDUPLEX, CAP_EXT_VIRTUALDUPLEXSELECTED ----

CCapExtVirtualDuplex::CCapExtVirtualDuplex() : CCapExtVirtualDuplex(nullptr) {}

CCapExtVirtualDuplex::CCapExtVirtualDuplex(const DWORD* record) : CModelOneValueCapability(TWTY_UINT16, record) {}

TW_UINT16 CCapExtVirtualDuplex::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    TW_ONEVALUE incoming = m_CurValue;
    const TW_UINT16 read = ReadOneValueChecked(cap, incoming, 0);
    if (read != TWRC_SUCCESS) return read;
    // Turning pages over by hand makes no sense on a scanner that scans both sides.
    if (!g_pScannerTable || (incoming.Item != 0 && g_pScannerTable->dwDuplexUnit != 0)) return TWRC_CHECKSTATUS;
    SetCurrent(incoming.Item);
    return TWRC_SUCCESS;
}

CCapExtVirtualDuplexSelected::CCapExtVirtualDuplexSelected() : CCapExtVirtualDuplexSelected(nullptr) {}

CCapExtVirtualDuplexSelected::CCapExtVirtualDuplexSelected(const DWORD* record)
    : CModelOneValueCapability(TWTY_UINT16, record) {}

void CCapExtVirtualDuplexSelected::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // While virtual duplex is 0 the selection has no meaning, so the application gets a sequence
    // error and must set CAP_EXT_VIRTUALDUPLEX first. MSG_QUERYSUPPORT is let through, as support
    // does not depend on that order. Without a model default the base class gives the answer.
    if (HasModelDefault() && msg != MSG_QUERYSUPPORT && g_CapExtVirtualDuplex.Current() == 0) {
        Fail(TWCC_CAPSEQERROR);
        return;
    }
    CModelOneValueCapability::CapsOperation(msg, cap);
}

// ---- CAP_EXT_STAPLEDETECTION ----

CCapExtStapleDetection::CCapExtStapleDetection() : CCapExtStapleDetection(nullptr) {}

CCapExtStapleDetection::CCapExtStapleDetection(const DWORD* record) : CModelOneValueCapability(TWTY_BOOL, record) {}

// ---- gated two-form Booleans ----

CGatedTwoFormBoolCapability::CGatedTwoFormBoolCapability(const DWORD* record)
    : CTwoFormBoolCapability(record, &model::kBoolList), m_pRecord(record) {}

// The shared path for Booleans a record may withhold. Derived classes supply the condition in
// Supported and can replace Set for their own error reporting, while the remaining messages go to
// the base class.
void CGatedTwoFormBoolCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    if (!Supported()) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    if (msg == MSG_SET)
        Set(cap);
    else
        CTwoFormBoolCapability::CapsOperation(msg, cap);
}

void CGatedTwoFormBoolCapability::Reset(pTW_CAPABILITY cap) {
    // The base class is called with null so that it restores the value without filling the
    // container. The answer is built here as a single value, once the default index has been
    // aligned with the restored current one.
    CTwoFormBoolCapability::Reset(nullptr);
    m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
    if (cap) BuildOneValue(cap, TWTY_BOOL, m_wCurrent);
}

CICapExtMultifeedUI::CICapExtMultifeedUI() : CICapExtMultifeedUI(&model::kDriverGiven) {}

CICapExtMultifeedUI::CICapExtMultifeedUI(const DWORD* record) : CGatedTwoFormBoolCapability(record) {}

// Both sides must agree: the model has to define a default and the record has to carry the bit.
bool CICapExtMultifeedUI::Supported() const {
    return HasModelDefault() && (WorkingRecord().dwFunctionMask2 & kMask2MultifeedUI) != 0;
}

CCapPaperDetectable::CCapPaperDetectable() : CCapPaperDetectable(&model::kTrue) {}

CCapPaperDetectable::CCapPaperDetectable(const DWORD* record)
    : CReadOnlyTwoFormBoolCapability(record, true), m_pRecord(record) {}

CCapAutomaticSenseMedium::CCapAutomaticSenseMedium() : CCapAutomaticSenseMedium(nullptr, &g_CapPaperDetectable) {}

// Only the address of the other capability is kept, and it is asked again on each message. That
// object must therefore live as long as this one.
CCapAutomaticSenseMedium::CCapAutomaticSenseMedium(const DWORD* record, const CCapPaperDetectable* paperDetectable)
    : CGatedTwoFormBoolCapability(record), m_pPaperDetectable(paperDetectable) {}

bool CCapAutomaticSenseMedium::Supported() const {
    const DWORD options = WorkingRecord().dwOptions;
    // Medium sensing needs its own bit and at least one of the three bits in 0x0E. Options of 0x05
    // qualify, while 0x01 alone or 0x0E alone do not. Paper detection must also be defined for the
    // model.
    return HasModelDefault() && m_pPaperDetectable && m_pPaperDetectable->HasModelDefault() &&
           (options & kOptionMediumSensing) && (options & kOptionFeederChoices);
}

void CCapAutomaticSenseMedium::Set(pTW_CAPABILITY cap) {
    // The item type is tested before the container type, so a request wrong in both is reported as
    // a bad value.
    if (CheckContainerItemType(cap, TWTY_BOOL) != TWRC_SUCCESS) {
        LocationReport(kLocCapability, kLocSenseItemType, 0);
        g_ReturnCode = TWRC_CHECKSTATUS;
        g_ConditionCode = TWCC_BADVALUE;
        return;
    }
    // Both TWAIN forms of the Boolean are accepted, a single value or an enumeration. Other
    // containers are stopped here, with their type recorded in the trace, before SetContainer sees
    // them.
    if (cap->ConType != TWON_ONEVALUE && cap->ConType != TWON_ENUMERATION) {
        LocationReport(kLocCapability, kLocSenseContainer, cap->ConType);
        LocationReport(kLocCapability, kLocSenseRefused, 0);
        Fail(TWCC_CAPBADOPERATION);
        return;
    }
    const TW_UINT16 result = SetContainer(cap);
    g_ReturnCode = result;
    if (result == TWRC_CHECKSTATUS) {
        // Only a refused enumeration is traced here; a refused single value just sets the
        // condition code.
        if (cap->ConType == TWON_ENUMERATION) LocationReport(kLocCapability, kLocSenseEnumItem, 0);
        g_ConditionCode = TWCC_BADVALUE;
    } else if (result == TWRC_FAILURE) {
        g_ConditionCode = TWCC_CAPBADOPERATION;
    }
}

// ---- CAP_REACQUIREALLOWED ----

CCapReAcquiredAllowed::CCapReAcquiredAllowed()
    : CTwoFormBoolCapability(&model::kReacquireFlatbed, &model::kBoolList),
      m_wFlatbed(static_cast<WORD>(model::kReacquireFlatbed)), m_wFeeder(static_cast<WORD>(model::kReacquireFeeder)) {}

// Worked out on each call and not stored, so the answer changes as soon as the feeder is switched
// on or off.
WORD CCapReAcquiredAllowed::Value() const { return FeederEnabled() ? m_wFeeder : m_wFlatbed; }

void CCapReAcquiredAllowed::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    const WORD value = Value();
    switch (msg) {
    case MSG_GET:
        // An application with a protocol major version below 2 gets a plain value, a later one an
        // enumeration of the Boolean list.
        if (m_wProtocolMajor < 2) {
            BuildOneValue(cap, TWTY_BOOL, value);
            break;
        }
        // The stored index may date from before a feeder change, so it is moved to the present
        // value first. The default index follows it, because current and default are the same
        // thing for this capability.
        MoveIndexTo(m_CurEnum, value);
        m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
        BuildEnumeration(cap, m_CurEnum, m_List.wItems);
        break;
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_BOOL, value); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportReadOnly); break;
    default: Fail(TWCC_CAPBADOPERATION); break;  // MSG_SET and MSG_RESET too
    }
}

// Left empty because the value follows from the feeder state, so there is nothing to restore.
void CCapReAcquiredAllowed::Reset(pTW_CAPABILITY) {}

TW_UINT16 CCapReAcquiredAllowed::SetContainer(pTW_CAPABILITY) { return TWRC_FAILURE; }

// Hands out the derived value as a WORD, so the buffer needs two bytes. A null pointer is ignored.
void CCapReAcquiredAllowed::GetSettingData(void* value) {
    if (!value) return;
    const WORD v = Value();
    std::memcpy(value, &v, sizeof(v));
}

// ---- CAP_EXT_PREPICK, CAP_EXT_PAPERPROTECTION ----

CGatedOneValueListCapability::CGatedOneValueListCapability(const DWORD* initial, const MODEL_ITEMLIST* list)
    : COneValueListCapability(TWTY_UINT16, initial, list) {}

// The list pointer is tested first, then RecordOffers, which each derived class answers from its
// own record bit. Either one missing makes the capability unsupported for all messages,
// MSG_QUERYSUPPORT included.
void CGatedOneValueListCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!m_pModelList || !RecordOffers()) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    COneValueListCapability::CapsOperation(msg, cap);
}

CCapExtPrePick::CCapExtPrePick() : CGatedOneValueListCapability(&kPrePickInitial, &model::kPrePick) {}

bool CCapExtPrePick::RecordOffers() const { return (WorkingRecord().bPaperOptions & kPaperPrePick) != 0; }

CCapExtPaperProtection::CCapExtPaperProtection()
    : CGatedOneValueListCapability(&kPaperProtectionInitial, &model::kPaperProtection) {}

bool CCapExtPaperProtection::RecordOffers() const {
    return (WorkingRecord().dwFunctionMask2 & kMask2PaperProtection) != 0;
}

// ---- CAP_EXT_SYNCHRONOUSEJECTION ----

CCapExtSynchronousEjection::CCapExtSynchronousEjection() : CCapExtSynchronousEjection(nullptr) {}

CCapExtSynchronousEjection::CCapExtSynchronousEjection(const MODEL_ITEMLIST* list)
    : CEnumCapability(TWTY_UINT16, list, &kZero) {}

// Shortens only the current header and leaves the model's list whole, unlike the feed side order,
// which cuts its model list for good.
void CCapExtSynchronousEjection::CutToFirstItem() {
    // Cut, never grown: an empty list stays empty.
    if (!(WorkingRecord().bEjectOptions & kEjectAllItems) && m_CurEnum.NumItems > 1) m_CurEnum.NumItems = 1;
    // Brings the indexes back inside the shortened list: with three items and index 2, the cut to
    // one item makes the index 0. An empty list also ends up with index 0.
    if (m_CurEnum.CurrentIndex >= m_CurEnum.NumItems) m_CurEnum.CurrentIndex = 0;
    if (m_CurEnum.DefaultIndex >= m_CurEnum.NumItems) m_CurEnum.DefaultIndex = 0;
}

void CCapExtSynchronousEjection::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // GET reports the list and SET checks against it, so both need it cut to what the present
    // record allows.
    if (msg == MSG_GET || msg == MSG_SET) CutToFirstItem();
    CEnumCapability::CapsOperation(msg, cap);
}

void CCapExtSynchronousEjection::Reset(pTW_CAPABILITY cap) {
    if (!HasModelList()) return;
    RestoreDefaults();
    // Has to come after RestoreDefaults, so that the restored header is cut before AnswerReset
    // reports it.
    CutToFirstItem();
    AnswerReset(cap);
}

// ---- ICAP_EXT_MULTIFEEDERRORMODE ----

CIcapExtMultifeedErrorMode::CIcapExtMultifeedErrorMode()
    : CModelOneValueCapability(TWTY_UINT16, &model::kDriverGiven) {}

TW_UINT16 CIcapExtMultifeedErrorMode::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    TW_ONEVALUE incoming = m_CurValue;
    const TW_UINT16 read = ReadOneValueChecked(cap, incoming, 0);
    if (read != TWRC_SUCCESS) return read;
    // Only a scanner that can switch its error mode takes another one.
    if (!(WorkingRecord().dwFunctionMask2 & kMask2MultifeedErrorMode) && incoming.Item != m_dwCurrent)
        return TWRC_CHECKSTATUS;
    SetCurrent(incoming.Item);
    return TWRC_SUCCESS;
}

// ---- CAP_EXT_ABNORMALSKEWCHECK_ENABLED ----

CCapExtAbnormalSkewCheckEnabled::CCapExtAbnormalSkewCheckEnabled() : CCapExtAbnormalSkewCheckEnabled(nullptr) {}

CCapExtAbnormalSkewCheckEnabled::CCapExtAbnormalSkewCheckEnabled(const MODEL_ITEMLIST* list)
    : CEnumCapability(TWTY_UINT16, list, nullptr, kSupportAll, kSkewCheckRoom) {
    // The choices are kept as a list, but the capability is marked as a one-value kind.
    m_wConKind = kKindOneValue;
}

void CCapExtAbnormalSkewCheckEnabled::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    // The record's wSkewCheck decides on support, so 0 refuses every message whether or not the
    // model has a list.
    if (WorkingRecord().wSkewCheck == 0) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    if (msg == MSG_GETDEFAULT) {
        // The default is looked up in the list through the default header's index and answered as
        // a single value.
        BuildOneValue(cap, m_DefEnum.ItemType, ItemAt(m_DefEnum.DefaultIndex));
        return;
    }
    CEnumCapability::CapsOperation(msg, cap);
}

void CCapExtAbnormalSkewCheckEnabled::Reset(pTW_CAPABILITY cap) {
    if (!HasModelList()) return;
    // The list is loaded again from the model before the count is taken from it; in the other
    // order the header could keep an outdated count. The first item then serves as both current
    // and default.
    ReloadList(m_pModelList);
    m_CurEnum.NumItems = m_List.wCount;
    m_CurEnum.CurrentIndex = m_CurEnum.DefaultIndex = 0;
    AnswerReset(cap);
}

TW_UINT16 CCapExtAbnormalSkewCheckEnabled::SetContainer(pTW_CAPABILITY cap) {
    const TW_UINT16 result = CEnumCapability::SetContainer(cap);
    // Marked only after the base class has accepted the value, so a refused SET does not count as
    // a choice by the application.
    if (result == TWRC_SUCCESS) m_bSetByApplication = 1;
    return result;
}

void CCapExtAbnormalSkewCheckEnabled::InitCapability(void* value) {
    CEnumCapability::InitCapability(value);
    // Values given through InitCapability are not the application's, so the mark is cleared after
    // the base class has stored them.
    m_bSetByApplication = 0;
}

// ---- ICAP_EXT_MULTIFEED_MODECHANGE_PAPERLENGTH ----

CIcapExtMultifeedModechangePaperlength::CIcapExtMultifeedModechangePaperlength()
    : CModelOneValueCapability(TWTY_UINT32, &model::kDriverGiven) {}

void CIcapExtMultifeedModechangePaperlength::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // Support is looked up by function number in the working record and not by a mask bit. It is
    // asked on each message, before the base class sees it.
    if (!IsScannerFunctionSupported(&WorkingRecord(), kFunctionModechangePaperlength)) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CModelOneValueCapability::CapsOperation(msg, cap);
}

// ---- ICAP_EXT_CARRIERSHEET ----

CIcapExtCarrierSheet::CIcapExtCarrierSheet()
    : CEnumCapability(TWTY_UINT16, &model::kCarrierSheet, &kZero, kSupportAll, kCarrierSheetRoom) {}

void CIcapExtCarrierSheet::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!HasModelList()) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CEnumCapability::CapsOperation(msg, cap);
}

void CIcapExtCarrierSheet::Reset(pTW_CAPABILITY cap) {
    // Resetting this capability also regenerates the filter list from the present working record.
    // It runs before the base reset and does not depend on cap, so a null container still brings
    // the filters up to date.
    RebuildFilterList();
    CEnumCapability::Reset(cap);
}

}  // namespace vq
