// Image processing the scanner or the driver does on request (deskew, rotation, blank-page
// discarding, noise filter, overscan), the colour filter, the lamp, the shadow level and
// the extended image information.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

// MSG_GETDEFAULT and Reset keep the table's FALSE; the driver's value is current only.
class CIcapAutomaticDeskew : public CTwoFormBoolCapability {
public:
    CIcapAutomaticDeskew();
    void InitCapability(void* value) override;
};

class CIcapAutomaticRotate : public CTwoFormBoolCapability {
public:
    CIcapAutomaticRotate();
};

// A range of TW_INT32 values held as 32-bit integers.
class CIcapAutoDiscardBlankPages : public CCapability {
public:
    CIcapAutoDiscardBlankPages();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

private:
    void AnswerRange(pTW_CAPABILITY cap);
    LONG m_lMin = 0;
    LONG m_lMax = 0;
    LONG m_lStep = 0;
    LONG m_lDefault = 0;
    LONG m_lCurrent = 0;
};

class CIcapNoiseFilter : public CEnumCapability {
public:
    CIcapNoiseFilter();
};

// ICAP_OVERSCAN and the vendor frame id share this object.
class CIcapOverScan : public CEnumCapability {
public:
    CIcapOverScan();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

// The colour filter: an array limited to the model's allowed-filter list. The value
// operations take and give a filter record: u32 count, then count TW_UINT16 filters.
class CIcapFilter : public CCapability {
public:
    static constexpr WORD kMaxFilters = 9;

    CIcapFilter();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

private:
    struct FilterList {
        WORD wCount;
        WORD wItems[kMaxFilters];
    };
    // A record's filters; false when it holds more than the array can.
    static bool ReadRecord(const void* value, FilterList& list);
    WORD FirstCurrent() const;
    WORD FirstDefault() const;
    void AnswerCurrent(pTW_CAPABILITY cap) { BuildOneValue(cap, TWTY_UINT16, FirstCurrent()); }
    void AnswerArray(pTW_CAPABILITY cap, const FilterList& list);
    FilterList m_Current = {};
    FilterList m_Default = {};
};

class CIcapLightSource : public CEnumCapability {
public:
    CIcapLightSource();
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void InitCapability(void* value) override;
    DWORD CheckItemExist(void* value, LONG* isCurrent) override;
    DWORD GetLimitationMode() override { return m_bLimited; }

private:
    DWORD m_bLimited = 0;
};

class CIcapShadow : public CRangeCapability {
public:
    CIcapShadow();
};

// Read only: TRUE from the table.
class CIcapExtImageInfo : public CReadOnlyTwoFormBoolCapability {
public:
    CIcapExtImageInfo();
    void SetUpdatingData(void*) override {}
    void InitCapability(void* value) override;
};

extern CIcapAutomaticDeskew g_IcapAutomaticDeskew;
extern CIcapAutomaticRotate g_IcapAutomaticRotate;
extern CIcapAutoDiscardBlankPages g_IcapAutoDiscardBlankPages;
extern CIcapNoiseFilter g_IcapNoiseFilter;
extern CIcapOverScan g_IcapOverScan;
extern CIcapFilter g_IcapFilter;
extern CIcapLightSource g_IcapLightSource;
extern CIcapShadow g_IcapShadow;
extern CIcapExtImageInfo g_IcapExtImageInfo;

}  // namespace vq
