// ICAP_UNITS, the unit every length is exchanged in, and the physical sizes of the largest
// document the model takes.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

class CIcapUnits : public CEnumCapability {
public:
    CIcapUnits();
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void InitCapability(void* value) override;
    DWORD GetLimitationMode() override { return m_bLimited; }

private:
    DWORD m_bLimited = 0;
};

// A size in inches, answered in the current unit; read only.
class CPhysicalSizeCapability : public CCapability {
public:
    explicit CPhysicalSizeCapability(const double* record);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    // The size is the model's: InitCapability reloads it, whatever it is given.
    void InitCapability(void* value) override;

private:
    double m_dSize = 0;
    const double* m_pRecord;
};

class CIcapPhysicalWidth : public CPhysicalSizeCapability {
public:
    CIcapPhysicalWidth();
};

class CIcapPhysicalHeight : public CPhysicalSizeCapability {
public:
    CIcapPhysicalHeight();
};

extern CIcapUnits g_IcapUnits;
extern CIcapPhysicalWidth g_IcapPhysicalWidth;
extern CIcapPhysicalHeight g_IcapPhysicalHeight;

}  // namespace vq
