// How the scanner maps light to pixel values (brightness, contrast, highlight, gamma), the
// halftone patterns, and the page orientation the paper size allows.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

class CIcapBrightness : public CRangeCapability {
public:
    CIcapBrightness();
};

class CIcapContrast : public CRangeCapability {
public:
    CIcapContrast();
};

class CIcapHighlight : public CRangeCapability {
public:
    CIcapHighlight();
};

// A gamma the application has not yet been given is not answered: the default depends on
// the image mode, which the first Reset reads from the record's mode blocks.
class CIcapGamma : public COneValueFix32Capability {
public:
    CIcapGamma();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void InitCapability(void* value) override;
    DWORD CheckSetCaps() override { return m_wValueGiven; }

private:
    WORD m_wValueGiven = 0;
};

// The default gamma of the current image mode from the record's mode parameter blocks;
// false when the mode has no block (the gamma then stays).
bool ModeBlockGamma(double& gamma);

// The value operations take and give list indexes, not strings.
class CIcapHalftones : public CStringEnumCapability {
public:
    CIcapHalftones();
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;
    DWORD CheckItemExist(void* value, LONG* isCurrent) override;
    DWORD GetLimitationMode() override { return m_bLimited; }

private:
    DWORD m_bLimited = 0;
};

// An application's own halftone pattern: an array of bytes.
class CIcapCustHalftone : public CCapability {
public:
    static constexpr WORD kMaxPattern = 261;

    CIcapCustHalftone();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

private:
    void AnswerPattern(pTW_CAPABILITY cap);
    BYTE m_Pattern[kMaxPattern + 1] = {};
    WORD m_wLength = 0;
};

// Whether an orientation (o: 0 or 2 upright, 1 or 3 rotated) is refused for a paper size
// of the record's size group.
bool OrientationRefused(WORD orientation, WORD size, WORD sizeGroup);

class CIcapOrientation : public CEnumCapability {
public:
    CIcapOrientation();
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    DWORD CheckItemExist(void* value, LONG* isCurrent) override;
    DWORD GetLimitationMode() override { return m_bLimited; }

private:
    DWORD m_bLimited = 0;
};

extern CIcapBrightness g_IcapBrightness;
extern CIcapContrast g_IcapContrast;
extern CIcapHighlight g_IcapHighlight;
extern CIcapGamma g_IcapGamma;
extern CIcapHalftones g_IcapHalftones;
extern CIcapCustHalftone g_IcapCustHalftone;
extern CIcapOrientation g_IcapOrientation;

}  // namespace vq
