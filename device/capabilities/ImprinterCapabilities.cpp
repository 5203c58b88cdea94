/*
 * Answers the messages for the imprinter: the printer position, whether printing is on, and the
 * index, mode, string and suffix. The scanner record decides whether an imprinter is fitted and
 * which positions can be listed. The current value of g_CapPrinter then picks the slot in which
 * the index and mode keep separate settings, so changing the position changes which settings are
 * seen. An application therefore selects a position, enables printing and only then works with the
 * index and mode; the suffix also needs printing enabled. The string and the suffix are held once,
 * not per position.
 */
#include "capabilities/ImprinterCapabilities.h"

#include <cstring>

#include "DeviceDescription.h"
#include "capabilities/ScannerRecord.h"

namespace vq {
namespace {

constexpr WORD kImprinterBits = 0x333;             // wImprinter
constexpr WORD kTopBeforeWithOption = 0x22;
constexpr WORD kBottomAfterWithOption = 0x11;
constexpr WORD kTopBefore = 0x02;
constexpr WORD kBottomAfter = 0x31;
constexpr DWORD kHighQualityFunction = 0x8000003E;
constexpr DWORD kHighQualityMax = 7;
// Bits 1 and 2: each value from 2 to 7 has at least one of them set, while 0 and 1 have neither.
constexpr DWORD kHighQualityNeedsFunction = 0x06;

bool PrinterEnabled() { return g_CapPrinterEnable.Current() != 0; }

// The family's SET: a refused value is a failed operation (return code 1) here.
void PrinterSet(CCapability& object, pTW_CAPABILITY cap, TW_UINT16 itemType) {
    // A wrong item type still answers TWRC_CHECKSTATUS; only a value refused by SetContainer is
    // turned into TWRC_FAILURE below.
    if (CheckContainerItemType(cap, itemType) != TWRC_SUCCESS) {
        g_ReturnCode = TWRC_CHECKSTATUS;
        g_ConditionCode = TWCC_BADVALUE;
        return;
    }
    // A virtual call, so the capability's own SetContainer decides. It stores the value itself;
    // this function only translates the result into the two globals.
    switch (object.SetContainer(cap)) {
    case TWRC_SUCCESS: g_ReturnCode = TWRC_SUCCESS; break;
    case TWRC_CHECKSTATUS:
        g_ReturnCode = TWRC_FAILURE;
        g_ConditionCode = TWCC_BADVALUE;
        break;
    default:
        g_ReturnCode = TWRC_FAILURE;
        g_ConditionCode = TWCC_CAPBADOPERATION;
        break;
    }
}

// Only records the refusal; the caller must still return without filling the container.
void Refuse(TW_UINT16 condition) {
    g_ReturnCode = TWRC_FAILURE;
    g_ConditionCode = condition;
}

// The gates of the per-printer capabilities, in order: the imprinter, a selected position,
// then (for every message but MSG_QUERYSUPPORT) printing switched on. False when refused.
bool PerPrinterGate(TW_UINT16 msg, int& printer) {
    // Written before the checks, so after a refusal it may be -1 and must not be used as an index.
    printer = SelectedPrinter();
    if (!ImprinterFitted() || printer < 0) {
        Refuse(TWCC_CAPUNSUPPORTED);
        return false;
    }
    // A sequence error rather than "unsupported": the same message succeeds once
    // CAP_PRINTERENABLED is on.
    if (msg != MSG_QUERYSUPPORT && !PrinterEnabled()) {
        Refuse(TWCC_CAPSEQERROR);
        return false;
    }
    g_ReturnCode = TWRC_SUCCESS;
    return true;
}

// Clears all 256 bytes and copies at most 255, so the result is terminated even when the source is
// longer. The destination needs 256 bytes, and the source must not be the same buffer, since it is
// cleared first.
void CopyDriverString(char* destination, const void* source) {
    std::memset(destination, 0, 256);
    const char* text = static_cast<const char*>(source);
    std::memcpy(destination, text, ::strnlen(text, 255));
}

}  // namespace

bool ImprinterFitted() {
    // Tested first, so that the working record is not consulted before a scanner table exists.
    if (!g_pScannerTable) return false;
    const SCANNER_TABLE& r = WorkingRecord();
    // Only the masked bits of wImprinter count, so 0x400 alone is no imprinter; in wImprinter2 any
    // bit is enough.
    return (r.wImprinter & kImprinterBits) != 0 || r.wImprinter2 != 0;
}

int SelectedPrinter() {
    // An empty list has to be caught here: printer starts at 0, which is also a real position,
    // TWPR_IMPRINTERTOPBEFORE.
    if (g_CapPrinter.Count() == 0 || g_CapPrinter.List().wCount == 0) return -1;
    WORD printer = 0;
    g_CapPrinter.GetSettingData(&printer);
    // The TWPR_ value itself is the slot number. Values beyond the per-position arrays give -1,
    // which callers must test before indexing.
    return printer < kPrinterPositions ? printer : -1;
}

// ---- CAP_PRINTER ----

CCapPrinter::CCapPrinter() : CEnumCapability(TWTY_UINT16, &model::kPrinter, &model::kPrinterInitial) {}

// Replaces the model's list by the positions the record reports. A record with only wImprinter2
// set passes ImprinterFitted() but matches no mask here, so its list comes out empty.
void CCapPrinter::RebuildFromRecord() {
    const WORD fitted = WorkingRecord().wImprinter;
    WORD items[2] = {};
    WORD count = 0;
    // Bit 0x20 is read differently in the two branches: a record with 0x20 alone lists only the
    // top position with the imprinter option and only the bottom one without it.
    if (DeviceDescriptionCopy().ImprinterOption != 0) {
        if (fitted & kTopBeforeWithOption) items[count++] = TWPR_IMPRINTERTOPBEFORE;
        if (fitted & kBottomAfterWithOption) items[count++] = TWPR_IMPRINTERBOTTOMAFTER;
    } else {
        if (fitted & kTopBefore) items[count++] = TWPR_IMPRINTERTOPBEFORE;
        if (fitted & kBottomAfter) items[count++] = TWPR_IMPRINTERBOTTOMAFTER;
    }
    SetList(items, count);
    m_CurEnum.NumItems = m_DefEnum.NumItems = count;
}

void CCapPrinter::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!ImprinterFitted()) {
        Refuse(TWCC_CAPUNSUPPORTED);
        return;
    }
    // Not tied to CAP_PRINTERENABLED, so the position can be chosen before printing is switched
    // on.
    if (msg == MSG_SET) {
        PrinterSet(*this, cap, m_CurEnum.ItemType);
        return;
    }
    CEnumCapability::CapsOperation(msg, cap);
}

void CCapPrinter::Reset(pTW_CAPABILITY cap) {
    // Starts again from the model's whole list, because the default header's index is read against
    // that list below.
    ReloadList(m_pModelList);
    // Copying the default header would replace the current item type, so it is carried across the
    // copy.
    const TW_UINT16 itemType = m_CurEnum.ItemType;
    m_CurEnum = m_DefEnum;
    m_CurEnum.ItemType = itemType;
    m_CurEnum.NumItems = m_List.wCount;
    // Without a container the reset ends here, with the model's list in place; the narrowing to
    // the record's positions happens only when an answer is wanted.
    if (!cap) return;
    // The position the restored index names, looked up again in the record's list.
    const DWORD index = m_CurEnum.CurrentIndex;
    const bool named = index < m_List.wCount;
    const WORD printer = named ? m_List.wItems[index] : 0;
    // The value has to be taken before this call, which replaces the list the index refers to:
    // index 3 of a longer model list names nothing in a record list of two.
    RebuildFromRecord();
    if (named) {
        SetEnumIndexByValue(m_CurEnum, m_List.wItems, printer);
        SetEnumIndexByValue(m_DefEnum, m_List.wItems, printer);
    }
    // Both headers now name the restored position as current and as default.
    m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
    m_DefEnum.DefaultIndex = m_DefEnum.CurrentIndex;
    AnswerReset(cap);
}

void CCapPrinter::InitCapability(void* value) {
    if (!value) return;
    // The list must hold the record's positions before the base class looks the driver's value up
    // in it. A null value changes nothing, not even the list.
    RebuildFromRecord();
    CEnumCapability::InitCapability(value);
}

// ---- CAP_PRINTERENABLED ----

CCapPrinterEnable::CCapPrinterEnable() : CFlaggedTwoFormBoolCapability(&model::kDriverGiven, &model::kBoolList) {}

void CCapPrinterEnable::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!ImprinterFitted()) {
        Refuse(TWCC_CAPUNSUPPORTED);
        return;
    }
    if (msg == MSG_GETDEFAULT) {
        // Whether an application switched printing, not a default value.
        g_ReturnCode = TWRC_SUCCESS;
        BuildOneValue(cap, TWTY_BOOL, m_bSetByApplication ? TRUE : FALSE);
        return;
    }
    CTwoFormBoolCapability::CapsOperation(msg, cap);
}

TW_UINT16 CCapPrinterEnable::SetContainer(pTW_CAPABILITY cap) {
    const TW_UINT16 result = CTwoFormBoolCapability::SetContainer(cap);
    // Marks that a SET succeeded, not what it set: after an accepted FALSE, MSG_GETDEFAULT answers
    // TRUE.
    if (result == TWRC_SUCCESS) m_bSetByApplication = 1;
    return result;
}

// ---- CAP_PRINTERINDEX ----

CCapPrinterIndex::CCapPrinterIndex() : CCapability(kKindOneValue) {
    m_CurValue.ItemType = m_DefValue.ItemType = TWTY_UINT32;
}

void CCapPrinterIndex::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    int p = 0;
    // Past this gate p is a valid slot, so the cases below index the arrays without another check.
    if (!PerPrinterGate(msg, p)) return;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT: BuildOneValue(cap, TWTY_UINT32, m_dwCurrent[p]); break;
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_UINT32, m_dwDefault[p]); break;
    case MSG_SET: PrinterSet(*this, cap, TWTY_UINT32); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

// The default belongs to the selected position only; the other positions keep their current index.
// With no position selected, nothing is changed or answered.
void CCapPrinterIndex::Reset(pTW_CAPABILITY cap) {
    const int p = SelectedPrinter();
    if (p < 0) return;
    m_dwCurrent[p] = m_dwDefault[p];
    if (cap) BuildOneValue(cap, TWTY_UINT32, m_dwCurrent[p]);
}

TW_UINT16 CCapPrinterIndex::SetContainer(pTW_CAPABILITY cap) {
    const int p = SelectedPrinter();
    if (cap->ConType != TWON_ONEVALUE || p < 0) return TWRC_FAILURE;
    // The request is read into a copy, so a refusal leaves both the slot and m_CurValue unchanged.
    TW_ONEVALUE incoming = m_CurValue;
    const TW_UINT16 result = ReadOneValueChecked(cap, incoming, 0);
    if (result != TWRC_SUCCESS) return result;
    // The slot is what the get messages answer. m_CurValue is shared by all positions and merely
    // holds the index set last.
    m_dwCurrent[p] = m_CurValue.Item = incoming.Item;
    return TWRC_SUCCESS;
}

void CCapPrinterIndex::GetSettingData(void* value) {
    const int p = SelectedPrinter();
    if (value && p >= 0) std::memcpy(value, &m_dwCurrent[p], sizeof(DWORD));
}

// Changes the current index only, so a later reset still returns to the earlier default. The
// caller's buffer must hold a whole DWORD, unlike the printer mode's, which holds a WORD.
void CCapPrinterIndex::SetUpdatingData(void* value) {
    const int p = SelectedPrinter();
    if (value && p >= 0) std::memcpy(&m_dwCurrent[p], value, sizeof(DWORD));
}

void CCapPrinterIndex::InitCapability(void* value) {
    const int p = SelectedPrinter();
    if (!value || p < 0) return;
    std::memcpy(&m_dwCurrent[p], value, sizeof(DWORD));
    // The driver's initial value becomes the default too, which is what Reset goes back to.
    m_dwDefault[p] = m_dwCurrent[p];
}

// ---- CAP_PRINTERMODE ----

CCapPrinterMode::CCapPrinterMode() : CCapability(kKindEnumeration), m_pModelList(&model::kPrinterMode) {
    m_CurEnum.ItemType = m_DefEnum.ItemType = TWTY_UINT16;
    // Fills the slots by number, without SelectedPrinter(), so construction does not depend on the
    // state of g_CapPrinter.
    for (int p = 0; p < kPrinterPositions; ++p) {
        ReloadList(p);
        TW_ENUMERATION& header = m_Current[p];
        header.ItemType = TWTY_UINT16;
        header.NumItems = m_Lists[p].wCount;
        // The list must be loaded first, since the index is found by searching it for the
        // single-string mode.
        SetEnumIndexByValue(header, m_Lists[p].wItems, TWPM_SINGLESTRING);
        header.DefaultIndex = header.CurrentIndex;
        m_Default[p] = header;
    }
}

WORD CCapPrinterMode::ItemAt(int printer, DWORD index) const {
    // The bound is the array's size, not the item count; after ReloadList() the unused entries are
    // zero, so an index just past the items gives 0.
    return index < kPrinterModeRoom ? m_Lists[printer].wItems[index] : 0;
}

void CCapPrinterMode::ReloadList(int printer) {
    WordItemList& list = m_Lists[printer];
    std::memset(&list, 0, sizeof(list));
    if (!m_pModelList) return;
    // A longer model list is cut to the room of the array, which keeps the copy below within
    // bounds. Without a model list the count stays 0.
    list.wCount = m_pModelList->wCount < kPrinterModeRoom ? m_pModelList->wCount : kPrinterModeRoom;
    std::memcpy(list.wItems, m_pModelList->wItems, list.wCount * sizeof(WORD));
}

void CCapPrinterMode::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    int p = 0;
    if (!PerPrinterGate(msg, p)) return;
    // Bound to the selected slot, so the get messages read that position's mode and no other.
    const TW_ENUMERATION& header = m_Current[p];
    switch (msg) {
    case MSG_GET: BuildEnumeration(cap, header, m_Lists[p].wItems); break;
    case MSG_GETCURRENT: BuildOneValue(cap, TWTY_UINT16, ItemAt(p, header.CurrentIndex)); break;
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_UINT16, ItemAt(p, header.DefaultIndex)); break;
    case MSG_SET: PrinterSet(*this, cap, TWTY_UINT16); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

void CCapPrinterMode::Reset(pTW_CAPABILITY cap) {
    const int p = SelectedPrinter();
    if (p < 0) return;
    // Reloaded before the header is restored, so that the default index is read against the
    // model's list and not one an earlier SET left behind.
    ReloadList(p);
    m_Current[p] = m_Default[p];
    // Keeps the header from announcing more items than the reloaded list has.
    if (m_Current[p].NumItems > m_Lists[p].wCount) m_Current[p].NumItems = m_Lists[p].wCount;
    if (!cap) return;
    // The compliance flag chooses only the form of the answer, current value alone or whole
    // enumeration; the reset itself is the same.
    if (HasComplianceFlag(kComplianceResetOneValue))
        BuildOneValue(cap, TWTY_UINT16, ItemAt(p, m_Current[p].CurrentIndex));
    else
        BuildEnumeration(cap, m_Current[p], m_Lists[p].wItems);
}

TW_UINT16 CCapPrinterMode::SetContainer(pTW_CAPABILITY cap) {
    const int p = SelectedPrinter();
    if (p < 0) return TWRC_FAILURE;
    // Works on the selected position's own header and list, so the choices of the other positions
    // stay as they were.
    if (cap->ConType == TWON_ENUMERATION) return SetFromEnumeration(cap, m_Current[p], m_Lists[p], kPrinterModeRoom);
    if (cap->ConType == TWON_ONEVALUE) return SetFromOneValue(cap, m_Current[p], m_Lists[p].wItems);
    return TWRC_FAILURE;
}

void CCapPrinterMode::GetSettingData(void* value) {
    const int p = SelectedPrinter();
    if (!value || p < 0) return;
    // Hands out the mode itself, not its index, which would lose its meaning if the list changed.
    const WORD item = ItemAt(p, m_Current[p].CurrentIndex);
    std::memcpy(value, &item, sizeof(item));
}

void CCapPrinterMode::SetUpdatingData(void* value) {
    const int p = SelectedPrinter();
    if (!value || p < 0) return;
    WORD item;
    std::memcpy(&item, value, sizeof(item));
    SetEnumIndexByValue(m_Current[p], m_Lists[p].wItems, item);
}

void CCapPrinterMode::InitCapability(void* value) {
    const int p = SelectedPrinter();
    if (!value || p < 0) return;
    WORD item;
    std::memcpy(&item, value, sizeof(item));
    SetEnumIndexByValue(m_Current[p], m_Lists[p].wItems, item);
    // Also looked up in the default header, so that Reset returns to the driver's mode and not to
    // the one chosen at construction.
    SetEnumIndexByValue(m_Default[p], m_Lists[p].wItems, item);
    m_Current[p].DefaultIndex = m_Current[p].CurrentIndex;
    m_Default[p].DefaultIndex = m_Default[p].CurrentIndex;
}

// ---- CAP_PRINTERSTRING ----

CCapPrinterString::CCapPrinterString() : COneValueStringCapability(TWTY_STR255, model::kEmptyString) {}

void CCapPrinterString::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // Only the imprinter is required; the string can be read and set while printing is still off.
    if (!ImprinterFitted()) {
        Refuse(TWCC_CAPUNSUPPORTED);
        return;
    }
    COneValueStringCapability::CapsOperation(msg, cap);
}

void CCapPrinterString::Reset(pTW_CAPABILITY cap) {
    CopyDriverString(m_szCurrent, model::kEmptyString);
    if (cap) BuildOneValueString(cap, TWTY_STR255, m_szCurrent);
}

TW_UINT16 CCapPrinterString::SetContainer(pTW_CAPABILITY cap) {
    TW_UINT16 itemType = 0;
    // The type check also protects the read below: a TW_STR255 fills exactly the 256 bytes of the
    // text buffer. A wrong type is a failure here, not a refused value.
    if (cap->ConType != TWON_ONEVALUE || !ContainerItemType(cap, itemType) || itemType != TWTY_STR255)
        return TWRC_FAILURE;
    char text[256] = {};
    if (!GetOneValueItem(cap, text)) return TWRC_CHECKSTATUS;
    if (text[0] == '\0') {
        // Only the driver itself may clear the string.
        if (!DriverSettingMode()) return TWRC_FAILURE;
        std::memset(m_szCurrent, 0, sizeof(m_szCurrent));
        return TWRC_SUCCESS;
    }
    CopyDriverString(m_szCurrent, text);
    return TWRC_SUCCESS;
}

// The default string is the model's; the driver gives the current one only.
void CCapPrinterString::InitCapability(void* value) { SetUpdatingData(value); }

// ---- CAP_PRINTERSUFFIX ----

CCapPrinterSuffix::CCapPrinterSuffix() : COneValueStringCapability(TWTY_STR255, model::kEmptyString) {}

void CCapPrinterSuffix::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!ImprinterFitted()) {
        Refuse(TWCC_CAPUNSUPPORTED);
        return;
    }
    // The order of the gates shows in the answer: with printing off, a SET gets TWCC_CAPSEQERROR;
    // with it on, TWCC_CAPBADOPERATION.
    if (msg != MSG_QUERYSUPPORT && !PrinterEnabled()) {
        Refuse(TWCC_CAPSEQERROR);
        return;
    }
    if (msg == MSG_SET) {
        Refuse(TWCC_CAPBADOPERATION);
        return;
    }
    COneValueStringCapability::CapsOperation(msg, cap);
}

void CCapPrinterSuffix::Reset(pTW_CAPABILITY cap) {
    CopyDriverString(m_szCurrent, model::kEmptyString);
    if (cap) BuildOneValueString(cap, TWTY_STR255, m_szCurrent);
}

// The application cannot set the suffix, so the driver supplies it here. Only the current string
// is given, and Reset goes back to the model's, not to this one.
void CCapPrinterSuffix::InitCapability(void* value) { SetUpdatingData(value); }

// ---- ICAP_EXT_ENDORSERCOUNTERSTEP ----

CIcapExtEndorserCntStep::CIcapExtEndorserCntStep()
    : CGatedEnumCapability(TWTY_INT16, &model::kEndorserCounterStep, &model::kFirstItem) {}

// ---- CAP_EXT_HIGHQUALITYPRINT ----

CCapExtHighQualityPrint::CCapExtHighQualityPrint() : CCapExtHighQualityPrint(nullptr) {}
CCapExtHighQualityPrint::CCapExtHighQualityPrint(const DWORD* record) : CModelOneValueCapability(TWTY_UINT16, record) {}

TW_UINT16 CCapExtHighQualityPrint::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    TW_ONEVALUE incoming = m_CurValue;
    const TW_UINT16 result = ReadOneValueChecked(cap, incoming, 0);
    if (result != TWRC_SUCCESS) return result;
    // Values above 7 are refused on each model. Of the rest, without the listed function 1 passes
    // (1 & 6 is 0) and 2 is refused (2 & 6 is 2).
    if (incoming.Item > kHighQualityMax) return TWRC_CHECKSTATUS;
    // Without the model's full set of print qualities only off and on remain.
    if (!RecordOffers(kHighQualityFunction) && (incoming.Item & kHighQualityNeedsFunction)) return TWRC_CHECKSTATUS;
    SetCurrent(incoming.Item);
    return TWRC_SUCCESS;
}

// The gates above read the shared g_CapPrinter and g_CapPrinterEnable, so the position and the
// switch must be changed on these very objects to affect the other capabilities.
CCapPrinter g_CapPrinter;
CCapPrinterEnable g_CapPrinterEnable;
CCapPrinterIndex g_CapPrinterIndex;
CCapPrinterMode g_CapPrinterMode;
CCapPrinterString g_CapPrinterString;
CCapPrinterSuffix g_CapPrinterSuffix;
CIcapExtEndorserCntStep g_IcapExtEndorserCntStep;
CCapExtHighQualityPrint g_CapExtHighQualityPrint;

}  // namespace vq
