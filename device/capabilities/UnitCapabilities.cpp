/*
 * Answers the TWAIN unit capability and the two physical sizes that depend on it. The units are an
 * enumeration with a flag that records whether the application has sent an enumeration of its own;
 * a reset or reinitialisation clears it. The physical sizes stay stored in inches and are
 * converted on each query, so a change of unit needs no update here.
 */
#include "capabilities/UnitCapabilities.h"

#include <cstring>

#include "capabilities/ResolutionCapabilities.h"

namespace vq {

CIcapUnits g_IcapUnits;
CIcapPhysicalWidth g_IcapPhysicalWidth;
CIcapPhysicalHeight g_IcapPhysicalHeight;

namespace {
const WORD kInches = TWUN_INCHES;
}  // namespace

// ---- ICAP_UNITS ----

CIcapUnits::CIcapUnits() : CEnumCapability(TWTY_UINT16, &model::kUnits, &kInches) {}

void CIcapUnits::Reset(pTW_CAPABILITY cap) {
    m_bLimited = 0;
    CEnumCapability::Reset(cap);
}

// The flag goes up even when the base class refuses the enumeration; a ONEVALUE leaves it as it
// was.
TW_UINT16 CIcapUnits::SetContainer(pTW_CAPABILITY cap) {
    const TW_UINT16 result = CEnumCapability::SetContainer(cap);
    // An enumeration from the application narrows the units, whatever came of it.
    if (cap->ConType == TWON_ENUMERATION) m_bLimited = 1;
    return result;
}

void CIcapUnits::InitCapability(void* value) {
    CEnumCapability::InitCapability(value);
    m_bLimited = 0;
}

// ---- ICAP_PHYSICALWIDTH, ICAP_PHYSICALHEIGHT ----

CPhysicalSizeCapability::CPhysicalSizeCapability(const double* record)
    : CCapability(kKindOneValue), m_pRecord(record) {
    m_CurValue.ItemType = m_DefValue.ItemType = TWTY_FIX32;
    InitCapability(nullptr);
}

void CPhysicalSizeCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
        double size = 0;
        // A stored 8.5 inches answers 8.5, 21.59 in centimeters, or 2550 in pixels at 300 dpi.
        // Other units answer 0.
        switch (CurrentUnitsValue()) {
        case TWUN_INCHES: size = m_dSize; break;
        case TWUN_CENTIMETERS: size = m_dSize * 2.54; break;
        case TWUN_PIXELS: {
            // Every pixel length of the engine counts in the X resolution, heights too.
            double dpi = 0;
            g_IcapXResolution.GetSettingData(&dpi);
            size = m_dSize * dpi;
            break;
        }
        default: break;
        }
        // The result can be ignored because a failed build sets the return and condition codes
        // itself.
        BuildOneValueFix32(cap, size);
        break;
    }
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportReadOnly); break;
    default: Fail(TWCC_CAPBADOPERATION); break;  // MSG_SET and MSG_RESET too
    }
}

TW_UINT16 CPhysicalSizeCapability::SetContainer(pTW_CAPABILITY) { return TWRC_FAILURE; }

void CPhysicalSizeCapability::GetSettingData(void* value) {
    if (value) std::memcpy(value, &m_dSize, sizeof(m_dSize));
}

void CPhysicalSizeCapability::InitCapability(void*) {
    m_dSize = m_pRecord ? *m_pRecord : 0.0;
    // These items hold inches whatever the current unit; queries convert m_dSize instead.
    m_CurValue.Item = m_DefValue.Item = FloatToFix32(static_cast<float>(m_dSize));
}

CIcapPhysicalWidth::CIcapPhysicalWidth() : CPhysicalSizeCapability(&model::kPhysicalWidth) {}

CIcapPhysicalHeight::CIcapPhysicalHeight() : CPhysicalSizeCapability(&model::kPhysicalHeight) {}

}  // namespace vq
