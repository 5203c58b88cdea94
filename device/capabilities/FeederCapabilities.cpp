/*
 * Answers the TWAIN messages for the document feeder and the transfer count. A message enters
 * through CapsOperation, which reports through the globals g_ReturnCode and g_ConditionCode
 * instead of returning a result. A SET is checked for its item type first and then goes to
 * SetContainer, whose result is translated into those globals. The feeder switch is the shared
 * gate: the loaded state and the page actions refuse to give their values while it is FALSE. Its
 * own list of choices is rebuilt from the scanner record on each message, so it follows the record
 * in use.
 */
#include "capabilities/FeederCapabilities.h"

#include <cstring>

#include "capabilities/ScannerRecord.h"
#include "control/Trace.h"

namespace vq {

CCapXferCount g_CapXferCount;
CCapFeederEnabled g_CapFeederEnabled;
CCapFeederLoaded g_CapFeederLoaded;
CCapAutoFeed g_CapAutoFeed;
CCapClearPage g_CapClearPage;
CCapFeedPage g_CapFeedPage;
CCapRewindPage g_CapRewindPage;

namespace {

constexpr DWORD kFeederChoices = 0x0E;  // dwOptions: the feeder can be used
constexpr DWORD kFlatbedChoice = 0x01;  // dwOptions: the feeder can be left out

constexpr DWORD kLocItemTypeRefused = 4518;
constexpr DWORD kLocValueRefused = 4525;
constexpr DWORD kLocSetRefused = 4529;
constexpr DWORD kLocContainerKind = 4603;

}  // namespace

bool FeederEnabled() { return g_CapFeederEnabled.Current() != FALSE; }

// ---- CAP_XFERCOUNT ----

CCapXferCount::CCapXferCount() : COneValueCapability(TWTY_INT16, &model::kXferCount) {}

void CCapXferCount::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (msg != MSG_SET) {
        COneValueCapability::CapsOperation(msg, cap);
        return;
    }
    g_ReturnCode = TWRC_SUCCESS;
    if (CheckContainerItemType(cap, TWTY_INT16) != TWRC_SUCCESS) {
        g_ReturnCode = TWRC_CHECKSTATUS;
        g_ConditionCode = TWCC_BADVALUE;
        return;
    }
    // No images at all is not a transfer count.
    LONG value = 0;
    // Only the low 16 bits are compared, so -1 becomes 0xFFFF, passes this test and is left to
    // SetContainer. A value that cannot be read as an integer also goes on to SetContainer.
    if (cap->ConType == TWON_ONEVALUE && GetOneValueInteger(cap, value) && static_cast<WORD>(value) == 0) {
        Fail(TWCC_BADVALUE);
        return;
    }
    const TW_UINT16 result = SetContainer(cap);
    g_ReturnCode = result;
    // The condition code is written only for these two results; after a success it keeps whatever
    // an earlier message left in it.
    if (result == TWRC_CHECKSTATUS) g_ConditionCode = TWCC_BADVALUE;
    if (result == TWRC_FAILURE) g_ConditionCode = TWCC_CAPBADOPERATION;
}

// ---- CAP_FEEDERENABLED ----

CCapFeederEnabled::CCapFeederEnabled() : CTwoFormBoolCapability(&model::kFalse, &model::kBoolList) {}

// Derives the choices from dwOptions, TRUE first: 0x05 matches both masks and gives TRUE, FALSE;
// 0x02 gives TRUE alone; without a scanner record the list is empty.
void CCapFeederEnabled::RebuildList() {
    const DWORD options = g_pScannerTable ? g_pScannerTable->dwOptions : 0;
    WORD count = 0;
    std::memset(&m_List, 0, sizeof(m_List));
    if (options & kFeederChoices) m_List.wItems[count++] = TRUE;
    if (options & kFlatbedChoice) m_List.wItems[count++] = FALSE;
    m_List.wCount = count;
    m_CurEnum.NumItems = m_DefEnum.NumItems = count;
    // Keep the indexes on their values; an index the shorter list no longer has would
    // make the answer an invalid enumeration.
    const WORD deflt = static_cast<WORD>(m_DefValue.Item);
    for (TW_ENUMERATION* header : {&m_CurEnum, &m_DefEnum}) {
        MoveIndexTo(*header, header == &m_CurEnum ? m_wCurrent : deflt);
        // The lookup reports its hit through CurrentIndex, so it runs on a copy; on the header
        // itself it would overwrite the current selection just placed by MoveIndexTo.
        TW_ENUMERATION probe = *header;
        if (SetEnumIndexByValue(probe, m_List.wItems, deflt) == TWRC_SUCCESS)
            header->DefaultIndex = probe.CurrentIndex;
        // A header still at index 1 after the list shrinks to one item drops back to 0.
        if (header->CurrentIndex >= count) header->CurrentIndex = 0;
        if (header->DefaultIndex >= count) header->DefaultIndex = 0;
    }
}

// Maps results as the transfer count does, but also leaves a location report for each kind of
// refusal.
void CCapFeederEnabled::SetWithReports(pTW_CAPABILITY cap) {
    // An unexpected container kind is only reported here; the request still goes on to the type
    // check and to SetContainer, which decide the answer.
    if (cap->ConType != TWON_ENUMERATION && cap->ConType != TWON_ONEVALUE)
        LocationReport(kLocCapability, kLocContainerKind, cap->ConType);
    if (CheckContainerItemType(cap, TWTY_BOOL) != TWRC_SUCCESS) {
        LocationReport(kLocCapability, kLocItemTypeRefused, 0);
        g_ReturnCode = TWRC_CHECKSTATUS;
        g_ConditionCode = TWCC_BADVALUE;
        return;
    }
    const TW_UINT16 result = SetContainer(cap);
    g_ReturnCode = result;
    if (result == TWRC_CHECKSTATUS) {
        LocationReport(kLocCapability, kLocValueRefused, 0);
        g_ConditionCode = TWCC_BADVALUE;
    } else if (result == TWRC_FAILURE) {
        LocationReport(kLocCapability, kLocSetRefused, 0);
        g_ConditionCode = TWCC_CAPBADOPERATION;
    }
}

void CCapFeederEnabled::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    // Must come before the dispatch, because both the answers and the check of a SET value work on
    // this list.
    RebuildList();
    if (msg == MSG_SET)
        SetWithReports(cap);
    else
        CTwoFormBoolCapability::CapsOperation(msg, cap);
}

// ---- CAP_FEEDERLOADED ----

CCapFeederLoaded::CCapFeederLoaded() : CTwoFormBoolCapability(&model::kFalse, &model::kBoolList) {}

void CCapFeederLoaded::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    const bool getter = msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT;
    // Only the three get messages depend on the feeder being enabled, so MSG_QUERYSUPPORT is still
    // answered while it is off.
    if (getter && !FeederEnabled()) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    switch (msg) {
    case MSG_GET: AnswerGet(cap); break;
    case MSG_GETCURRENT:
    // There is no separate default for a sensor-like state: both messages answer the current
    // value.
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_BOOL, m_wCurrent); break;
    case MSG_SET:
    case MSG_RESET: Fail(TWCC_CAPUNSUPPORTED); break;  // the driver alone knows
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportReadOnly); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

// ---- CAP_AUTOFEED, CAP_CLEARPAGE, CAP_FEEDPAGE, CAP_REWINDPAGE ----

CFeederActionCapability::CFeederActionCapability(const DWORD* initial, const MODEL_ITEMLIST* list,
                                                 bool defaultIsCurrent)
    : CTwoFormBoolCapability(initial, list), m_bDefaultIsCurrent(defaultIsCurrent) {}

void CFeederActionCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    // This first switch is only the gate. MSG_QUERYSUPPORT and unknown messages pass it, so
    // support can be asked with the feeder off, and an unknown message gets TWCC_CAPBADOPERATION
    // rather than TWCC_CAPUNSUPPORTED.
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_SET:
    case MSG_RESET:
        if (!FeederEnabled()) {
            Fail(TWCC_CAPUNSUPPORTED);
            return;
        }
        break;
    default: break;
    }
    switch (msg) {
    case MSG_GET: AnswerGet(cap); break;
    case MSG_GETCURRENT: BuildOneValue(cap, TWTY_BOOL, m_wCurrent); break;
    // With the flag set, the default follows the current value; CAP_AUTOFEED clears it and so
    // answers its stored default.
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_BOOL, m_bDefaultIsCurrent ? m_wCurrent : m_DefValue.Item); break;
    case MSG_SET: {
        if (CheckContainerItemType(cap, TWTY_BOOL) != TWRC_SUCCESS) {
            g_ReturnCode = TWRC_CHECKSTATUS;
            g_ConditionCode = TWCC_BADVALUE;
            break;
        }
        const TW_UINT16 result = SetContainer(cap);
        g_ReturnCode = result;
        // Runs after g_ReturnCode is stored because an override may replace it: CAP_REWINDPAGE
        // turns the TWRC_CHECKSTATUS into TWRC_FAILURE.
        if (result == TWRC_CHECKSTATUS) AnswerRefusedValue();
        if (result == TWRC_FAILURE) g_ConditionCode = TWCC_CAPBADOPERATION;
        break;
    }
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

CCapAutoFeed::CCapAutoFeed() : CFeederActionCapability(&model::kTrue, &model::kBoolList, false) {}

CCapClearPage::CCapClearPage() : CFeederActionCapability(&model::kFalse, &model::kBoolList, true) {}

CCapFeedPage::CCapFeedPage() : CFeederActionCapability(&model::kFalse, &model::kBoolList, true) {}

CCapRewindPage::CCapRewindPage() : CFeederActionCapability(&model::kFalse, &model::kRewindPageList, true) {}

TW_UINT16 CCapRewindPage::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return CFeederActionCapability::SetContainer(cap);
    // The pages cannot be rewound: only the value already current is taken.
    TW_ONEVALUE incoming = m_CurValue;
    const TW_UINT16 result = ReadOneValueChecked(cap, incoming, 0);
    // A failed read and a different value end alike. With FALSE current, a SET of FALSE succeeds,
    // while TRUE gives TWRC_CHECKSTATUS here and reaches the application as TWRC_FAILURE with
    // TWCC_BADVALUE.
    if (result != TWRC_SUCCESS || static_cast<WORD>(incoming.Item) != m_wCurrent) return TWRC_CHECKSTATUS;
    WORD value = m_wCurrent;
    SetUpdatingData(&value);
    return TWRC_SUCCESS;
}

}  // namespace vq
