// The lists of capabilities the model offers (filtered by the scanner record and the
// driver's switches) and negotiates during scanning, and the device-state Booleans.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

// Whether CAP_SUPPORTEDCAPS lists an id of its stored list, by the working record and the
// switches SC_Escape sets.
bool SupportedCapListed(WORD id);

// A read-only array of capability ids; SET and RESET fail with condition code 14.
class CCapabilityListCapability : public CArrayCapability {
public:
    explicit CCapabilityListCapability(const MODEL_IDLIST* list);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY) override {}
    TW_UINT16 SetContainer(pTW_CAPABILITY) override { return TWRC_FAILURE; }

protected:
    virtual bool Listed(WORD) const { return true; }
};

class CCapSupportedCaps : public CCapabilityListCapability {
public:
    CCapSupportedCaps();
    // Kind 3 writes the address of the reset order list into the pointer-sized slot out.
    DWORD Escape(DWORD kind, void* out) override;

protected:
    bool Listed(WORD id) const override { return SupportedCapListed(id); }
};

class CCapExtendedCaps : public CCapabilityListCapability {
public:
    CCapExtendedCaps();
};

// The driver pushes whether the scanner is on line; an application only reads it.
class CCapDeviceOnline : public CReadOnlyTwoFormBoolCapability {
public:
    CCapDeviceOnline();
};

class CCapUiControllable : public CReadOnlyTwoFormBoolCapability {
public:
    CCapUiControllable();
    // Reached through CAP_ResetAll only: the default becomes current.
    void Reset(pTW_CAPABILITY cap) override;
};

class CCapIndicators : public CTwoFormBoolCapability {
public:
    CCapIndicators();
    void Reset(pTW_CAPABILITY cap) override;
};

extern CCapSupportedCaps g_CapSupportedCaps;
extern CCapExtendedCaps g_CapExtendedCaps;
extern CCapDeviceOnline g_CapDeviceOnline;
extern CCapUiControllable g_CapUiControllable;
extern CCapIndicators g_CapIndicators;

}  // namespace vq
