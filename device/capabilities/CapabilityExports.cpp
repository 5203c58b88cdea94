// The CAP_* exports: the driver's way into the capability engine.
#include "VQ415T.h"
#include "capabilities/ResolutionCapabilities.h"
#include "capabilities/CapabilityTable.h"
#include "control/Trace.h"

namespace {

// Both causes end in TWCC_CAPUNSUPPORTED, so these numbers are what tells them apart in the
// location report.
constexpr DWORD kLocNotEnabled = 847;
constexpr DWORD kLocNoObject = 869;

// The answer goes into g_ReturnCode and g_ConditionCode. They are set to success first, so that an
// early return never shows the codes of the previous message.
void Dispatch(const TWAIN_TRIPLET* triplet) {
    g_ReturnCode = TWRC_SUCCESS;
    g_ConditionCode = TWCC_SUCCESS;
    if (!triplet || !triplet->pData) {
        g_ReturnCode = TWRC_FAILURE;
        g_ConditionCode = TWCC_BADVALUE;
        return;
    }
    const TW_UINT16 msg = triplet->MSG;
    pTW_CAPABILITY cap = triplet->pData;
    const DWORD id = cap->Cap;
    // This test comes before the lookup because an object can exist for a capability that is not
    // enabled. The exports that take an id directly do not make this test.
    if (!vq::IsCapabilityEnabled(id)) {
        // A capability the model does not offer is still asked about politely.
        if (msg == MSG_QUERYSUPPORT) {
            // Zero has none of the TWQC_ bits set, so the application reads that no operation is
            // supported, and no failure code is set here.
            vq::BuildOneValue(cap, TWTY_INT32, 0);
            return;
        }
        vq::LocationReport(vq::kLocCapability, kLocNotEnabled, 0);
        g_ReturnCode = TWRC_FAILURE;
        g_ConditionCode = TWCC_CAPUNSUPPORTED;
        return;
    }
    CCapability* object = vq::GetCapabilityObject(id);
    // An enabled id without an object fails for every message, MSG_QUERYSUPPORT included.
    if (!object) {
        vq::LocationReport(vq::kLocCapability, kLocNoObject, 0);
        g_ReturnCode = TWRC_FAILURE;
        g_ConditionCode = TWCC_CAPUNSUPPORTED;
        return;
    }
    const pTW_IDENTITY origin = triplet->pOrigin;
    // The object is global and keeps the version of its last caller, so it must be set before
    // CapsOperation chooses a form of answer. Without an origin the version is 0.0, which is below
    // 2, so a two-form Boolean answers MSG_GET with a ONEVALUE.
    object->SetProtocol(origin ? origin->ProtocolMajor : 0, origin ? origin->ProtocolMinor : 0);
    object->CapsOperation(msg, cap);
}

// Only the low 16 bits choose the object: 0x00011118 becomes 0x1118, ICAP_XRESOLUTION. For other
// ids the resolution exports do nothing and leave their output arguments unwritten.
vq::CResolutionCapability* ResolutionObject(DWORD id) {
    switch (id & 0xFFFF) {
    case ICAP_XRESOLUTION: return &vq::g_IcapXResolution;
    case ICAP_YRESOLUTION: return &vq::g_IcapYResolution;
    default: return nullptr;
    }
}

}  // namespace

VQ_EXPORT TW_UINT16 WINAPI CAP_DispatchCapability(pTWAIN_TRIPLET triplet, TW_UINT16* condition) {
    try {
        Dispatch(triplet);
    } catch (...) {
        // An exception must not cross the exported boundary. Whatever its type, it replaces the
        // codes set so far with a low-memory failure.
        g_ReturnCode = TWRC_FAILURE;
        g_ConditionCode = TWCC_LOWMEMORY;
    }
    if (condition) *condition = g_ConditionCode;
    return g_ReturnCode;
}

// Unlike CAP_DispatchCapability, this neither clears the two global codes nor sets the protocol,
// so the object answers for the version it was last given.
VQ_EXPORT void WINAPI CAP_CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!cap) return;
    try {
        if (CCapability* object = vq::GetCapabilityObject(cap->Cap)) object->CapsOperation(msg, cap);
    } catch (...) {
    }
}

VQ_EXPORT DWORD WINAPI CAP_ResetAll() {
    try {
        // The list ends at 0xFFFF. The null container means that values are restored without an
        // answer being built.
        for (const WORD* id = vq::ResetOrder(); *id != 0xFFFF; ++id)
            if (CCapability* object = vq::GetCapabilityObject(*id)) object->Reset(nullptr);
    } catch (...) {
    }
    return 0;
}

// No size travels with value, so the caller's buffer must fit the item type of the capability: 2
// bytes for TWTY_BOOL, 4 for TWTY_UINT32.
VQ_EXPORT void WINAPI CAP_InitCapability(DWORD id, LPVOID value) {
    try {
        if (CCapability* object = vq::GetCapabilityObject(id)) object->InitCapability(value);
    } catch (...) {
    }
}

VQ_EXPORT void WINAPI CAP_SetUpdatingData(DWORD id, LPVOID value) {
    try {
        if (CCapability* object = vq::GetCapabilityObject(id)) object->SetUpdatingData(value);
    } catch (...) {
    }
}

VQ_EXPORT void WINAPI CAP_GetSettingData(DWORD id, LPVOID value) {
    try {
        if (CCapability* object = vq::GetCapabilityObject(id)) object->GetSettingData(value);
    } catch (...) {
    }
}

VQ_EXPORT void WINAPI CAP_CheckSetCaps(DWORD id, LPDWORD result) {
    if (!result) return;
    CCapability* object = vq::GetCapabilityObject(id);
    *result = object ? object->CheckSetCaps() : 0;
}

VQ_EXPORT void WINAPI CAP_GetLimitationMode(DWORD id, LPDWORD result) {
    if (!result) return;
    *result = 0;
    if (CCapability* object = vq::GetCapabilityObject(id)) *result = object->GetLimitationMode();
}

// Without an object the result is 0 and isCurrent is not written.
VQ_EXPORT DWORD WINAPI CAP_CheckItemExist(DWORD id, LPVOID value, LONG* isCurrent) {
    CCapability* object = vq::GetCapabilityObject(id);
    return object ? object->CheckItemExist(value, isCurrent) : 0;
}

// An id without an object gives 1 here, not the 0 of the other queries.
VQ_EXPORT DWORD WINAPI CAP_Escape(DWORD id, DWORD kind, LPVOID out) {
    CCapability* object = vq::GetCapabilityObject(id);
    return object ? object->Escape(kind, out) : 1;
}

VQ_EXPORT void WINAPI CAP_GetResolutionList(DWORD id, LONG offset, WORD* resolution) {
    if (vq::CResolutionCapability* r = ResolutionObject(id)) r->GetResolutionList(offset, resolution);
}

VQ_EXPORT void WINAPI CAP_GetCurrentResolution(DWORD id, WORD* resolution) {
    if (vq::CResolutionCapability* r = ResolutionObject(id)) r->GetCurrentResolution(resolution);
}

VQ_EXPORT void WINAPI CAP_GetResolutionRange(DWORD id, WORD* min, WORD* max, WORD* step) {
    if (vq::CResolutionCapability* r = ResolutionObject(id)) r->GetResolutionRange(min, max, step);
}

VQ_EXPORT void WINAPI CAP_AdjustResolutionList(DWORD id, LONG delta) {
    if (vq::CResolutionCapability* r = ResolutionObject(id)) r->AdjustResolutionList(delta);
}
