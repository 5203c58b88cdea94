/*
 * Decides which capability ids an application is told about, and defines a few device-state
 * Booleans. A query on either list enters CapsOperation, which passes the stored ids one at a time
 * through the virtual Listed and answers with those that remain. For the supported list, Listed
 * ends in SupportedCapListed, which reads the working scanner record and the escape switches
 * during the query, so the answer follows their present state. The Booleans rely on their base
 * classes and differ mainly in how they reset.
 */
#include "capabilities/ListCapabilities.h"

#include "EscapeSwitches.h"
#include <cstring>

#include "capabilities/CapabilityTable.h"
#include "capabilities/DuplexCapabilities.h"
#include "capabilities/PaperCapabilities.h"
#include "capabilities/ScannerRecord.h"

namespace vq {

// These constructors take addresses of records defined in another source file. That works in any
// start-up order because the records are constant-initialised.
CCapSupportedCaps g_CapSupportedCaps;
CCapExtendedCaps g_CapExtendedCaps;
CCapDeviceOnline g_CapDeviceOnline;
CCapUiControllable g_CapUiControllable;
CCapIndicators g_CapIndicators;

namespace {

// Scanner record bits.
constexpr WORD kImprinterBits = 0x333;              // wImprinter
constexpr DWORD kOptionMediumSensing = 0x01;         // dwOptions
constexpr DWORD kOptionFeederChoices = 0x0E;         // dwOptions
constexpr DWORD kImageNoHolePunch = 0x40;            // dwImageOptions
constexpr BYTE kPaperPrePick = 0x01;                 // bPaperOptions
constexpr DWORD kMask2PaperProtection = 0x00008000;
constexpr DWORD kMask2MultifeedUI = 0x00080000;
constexpr DWORD kMask2PauseScanning = 0x02000000;
constexpr DWORD kMask2MultifeedErrorMode = 0x04000000;
constexpr DWORD kMask2HighQualityPrint = 0x08000000;
constexpr DWORD kMask3SplitImage = 0x00001000;
constexpr DWORD kMask3CarrierSheet = 0x00008000;
constexpr DWORD kMask3NoCropPriority = 0x00200000;

bool Offers(const SCANNER_TABLE& record, DWORD code) { return IsScannerFunctionSupported(&record, code) != 0; }

}  // namespace

// Can only take ids away: true for an id missing from the stored list does not add it. An id
// without a case is listed, so a capability that depends on the hardware needs its own case here.
bool SupportedCapListed(WORD id) {
    const SCANNER_TABLE& r = WorkingRecord();
    const EscapeSwitches& switches = EscapeSwitchState();
    switch (id) {
    case CAP_DUPLEX:
    case CAP_DUPLEXENABLED: return DuplexOffered();
    case CAP_ENDORSER:
    case CAP_PRINTER:
    case CAP_PRINTERENABLED:
    case CAP_PRINTERINDEX:
    case CAP_PRINTERMODE:
    case CAP_PRINTERSTRING:
    // Either field is enough. A wImprinter of 0x004 has no bit in common with 0x333, so the
    // printer ids are then listed only if wImprinter2 is nonzero.
    case CAP_PRINTERSUFFIX: return (r.wImprinter & kImprinterBits) != 0 || r.wImprinter2 != 0;
    case CAP_AUTOMATICSENSEMEDIUM:
        // Needs a model default, the sensing bit and at least one of the three feeder bits:
        // dwOptions 0x03 passes both masks, while 0x01 alone fails the second.
        return g_CapAutomaticSenseMedium.HasModelDefault() && (r.dwOptions & kOptionMediumSensing) &&
               (r.dwOptions & kOptionFeederChoices);
    case ICAP_AUTOMATICDESKEW: return r.dwDeskew != 0;
    case ICAP_AUTOMATICROTATE: return switches.wAutoRotate != 0;
    case CAP_EXT_MULTIFEEDUI: return (r.dwFunctionMask2 & kMask2MultifeedUI) != 0;
    // This bit marks absence, so a record with it clear lists the capability.
    // ICAP_EXT_CROPPRIORITY is inverted in the same way.
    case ICAP_EXT_HOLEPUNCHREMOVAL: return !(r.dwImageOptions & kImageNoHolePunch);
    case ICAP_EXT_CARRIERSHEET: return (r.dwFunctionMask3 & kMask3CarrierSheet) != 0;
    case ICAP_EXT_SPLITIMAGE: return (r.dwFunctionMask3 & kMask3SplitImage) != 0;
    case ICAP_EXT_CROPPRIORITY: return !(r.dwFunctionMask3 & kMask3NoCropPriority);
    case CAP_EXT_PREPICK: return (r.bPaperOptions & kPaperPrePick) != 0;
    case CAP_EXT_PAPERPROTECTION: return (r.dwFunctionMask2 & kMask2PaperProtection) != 0;
    case CAP_EXT_PAUSESCANNING:
    case CAP_EXT_PAUSESTATE: return (r.dwFunctionMask2 & kMask2PauseScanning) != 0;
    case ICAP_EXT_LENGTHDETECTION: return Offers(r, 0x80000030);
    case CAP_EXT_HIGHQUALITYPRINT: return (r.dwFunctionMask2 & kMask2HighQualityPrint) != 0;
    case ICAP_EXT_MULTIFEEDERRORMODE: return (r.dwFunctionMask2 & kMask2MultifeedErrorMode) != 0;
    case CAP_EXT_OFFMODE: return switches.dwOffModeAvailable != 0;
    case CAP_EXT_ABNORMALSKEWCHECK_ENABLED: return r.wSkewCheck != 0;
    case ICAP_EXT_MULTIFEED_MODECHANGE_PAPERLENGTH: return Offers(r, 0x80000033);
    case CAP_EXT_OPERATIONPANELCONTROL: return Offers(r, 0x8000003D);
    case ICAP_EXT_IMAGEQUALITYMODE: return Offers(r, 0x80000044) || Offers(r, 0x80000045);
    case 0x811F: return switches.dwCustomLanguage != 0;
    case 0x8120: return r.wModelKey == 42 || r.wModelKey == 63;
    case 0x8121:
    case 0x8122: return r.wModelKey == 63;
    case 0x8124: return r.wModelKey == 38 || r.wModelKey == 39;
    default: return true;
    }
}

// ---- CAP_SUPPORTEDCAPS, CAP_EXTENDEDCAPS ----

CCapabilityListCapability::CCapabilityListCapability(const MODEL_IDLIST* list)
    : CArrayCapability(TWTY_UINT16, list, kSupportReadOnly) {}

// The three GET messages give the same filtered answer, since the list has no separate current and
// default state.
void CCapabilityListCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
        // The stored list itself stays; only the answer leaves ids out.
        WORD ids[kModelIdRoom] = {};
        DWORD count = 0;
        // Bounded by the size of ids, so the copy loop cannot run past the local array.
        const DWORD stored = m_CurArray.NumItems < kModelIdRoom ? m_CurArray.NumItems : kModelIdRoom;
        for (DWORD i = 0; i < stored; ++i)
            if (Listed(m_wItems[i])) ids[count++] = m_wItems[i];
        // The count is changed in a copy of the header. Written to m_CurArray, it would cut the
        // stored list for later queries: with 125 stored and 3 refused the answer holds 122, yet
        // the next query must again start from 125.
        TW_ARRAY header = m_CurArray;
        header.NumItems = count;
        BuildArray(cap, header, ids);
        break;
    }
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportReadOnly); break;
    default: Fail(TWCC_CAPBADOPERATION); break;  // MSG_SET and MSG_RESET too
    }
}

CCapSupportedCaps::CCapSupportedCaps() : CCapabilityListCapability(&model::kSupportedCaps) {}

// Hands out the address of the list, not its contents, so out needs room for one pointer. The
// result is 1 for every kind, including those that write nothing.
DWORD CCapSupportedCaps::Escape(DWORD kind, void* out) {
    if (kind == 3 && out) {
        const WORD* order = ResetOrder();
        std::memcpy(out, &order, sizeof(order));
    }
    return 1;
}

CCapExtendedCaps::CCapExtendedCaps() : CCapabilityListCapability(&model::kExtendedCaps) {}

// ---- CAP_DEVICEONLINE, CAP_UICONTROLLABLE, CAP_INDICATORS ----

CCapDeviceOnline::CCapDeviceOnline() : CReadOnlyTwoFormBoolCapability(&model::kFalse, true) {}

CCapUiControllable::CCapUiControllable() : CReadOnlyTwoFormBoolCapability(&model::kTrue, true) {}

// Passes null on instead of the caller's container, so no container reaches the base reset.
void CCapUiControllable::Reset(pTW_CAPABILITY) { CTwoFormBoolCapability::Reset(nullptr); }

CCapIndicators::CCapIndicators() : CTwoFormBoolCapability(&model::kTrue, &model::kBoolList) {}

// The value is stored first and the answer is then built from m_wCurrent, so the caller sees what
// was really kept. A null cap resets without an answer.
void CCapIndicators::Reset(pTW_CAPABILITY cap) {
    WORD value = static_cast<WORD>(model::kTrue);
    SetUpdatingData(&value);
    if (cap) BuildOneValue(cap, TWTY_BOOL, m_wCurrent);
}

}  // namespace vq
