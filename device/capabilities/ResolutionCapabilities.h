// ICAP_XRESOLUTION and ICAP_YRESOLUTION: a list of discrete resolutions or a continuous
// range, as the scanner record decides, with the resolution services of the CAP_* exports;
// and the read-only native resolutions.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

class CResolutionCapability : public CCapability {
public:
    CResolutionCapability(MODEL_RESLIST* list, WORD* countRecord, const MODEL_RANGE* range, bool unitsAware);
    ~CResolutionCapability();
    CResolutionCapability(const CResolutionCapability&) = delete;
    CResolutionCapability& operator=(const CResolutionCapability&) = delete;

    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    // The value buffers hold a double in dots per inch; InitCapability also takes null.
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;
    DWORD CheckItemExist(void* value, LONG* isCurrent) override;
    DWORD GetLimitationMode() override { return m_bLimited; }

    // The resolution services of the CAP_* exports.
    void GetResolutionList(LONG offset, WORD* resolution);
    void GetCurrentResolution(WORD* resolution);
    void GetResolutionRange(WORD* min, WORD* max, WORD* step);
    void AdjustResolutionList(LONG delta);

    // What the scaling capabilities view. The list in use is m_dResList in list mode, the
    // list block of a range-mode ENUMERATION SET in range mode.
    bool InRangeMode() const { return m_wRangeMode != 0; }
    bool HasListBlock() const { return m_hResList != nullptr; }
    bool UsesList() const { return !InRangeMode() || HasListBlock(); }
    const double* ListInUse() const;
    DWORD ListCount() const;
    double ListItem(DWORD index) const;
    const TW_ENUMERATION& Header() const { return m_CurEnum; }
    const RangeBlock& ResRange() const { return m_dResRange; }
    TW_UINT16 RangeItemType() const { return m_CurRange.ItemType; }
    double CurrentResolution() const;
    double DefaultResolution() const;
    // Moves the current index of the list in use to r; false when r is not there.
    bool MoveCurrentIndexTo(double r);
    // The range's current resolution (range mode without a list block).
    void SetRangeCurrent(double r);

protected:
    // Resets the matching scaling capability without a container.
    virtual void ResetScaling() = 0;

private:
    WORD Unit() const;
    bool InUnits() const;
    bool NoBand600To1200() const;
    double ReadResolution(DWORD packed) const;
    TW_UINT16 SetEnumeration(pTW_CAPABILITY cap);
    TW_UINT16 SetEnumerationRangeMode(pTW_CAPABILITY cap, const TW_ENUMERATION& incoming);
    TW_UINT16 SetEnumerationListMode(pTW_CAPABILITY cap, const TW_ENUMERATION& incoming);
    TW_UINT16 SetOneValue(pTW_CAPABILITY cap);
    TW_UINT16 SetRange(pTW_CAPABILITY cap);
    void AnswerList(pTW_CAPABILITY cap);
    void AnswerRange(pTW_CAPABILITY cap);
    void AnswerValue(pTW_CAPABILITY cap, double dpi);
    void FreeListBlock();
    void ReloadModelList();
    void KeepCurrent();

    DWORD m_bLimited = 0;
    WORD m_wResCount = 0;
    double m_dResList[kModelResolutionRoom] = {};
    WORD m_wAllResCount = 0;
    double m_dAllResList[kModelResolutionRoom] = {};
    RangeBlock m_dResRange = {};
    WORD m_wRangeMode = 0;
    HGLOBAL m_hResList = nullptr;
    double* m_pResList = nullptr;
    WORD m_wListBlockCount = 0;  // the items the block holds
    DWORD m_nCurrentRes = 0;

    MODEL_RESLIST* m_pModelList;
    WORD* m_pCountRecord;
    const MODEL_RANGE* m_pModelRange;
    bool m_bUnitsAware;  // X exchanges its values in ICAP_UNITS with ComplianceFlags 0x04
};

class CIcapXResolution : public CResolutionCapability {
public:
    CIcapXResolution();

protected:
    void ResetScaling() override;
};

class CIcapYResolution : public CResolutionCapability {
public:
    CIcapYResolution();

protected:
    void ResetScaling() override;
};

// The native resolutions: read only, in units with ComplianceFlags 0x04.
class CNativeResolutionCapability : public CCapability {
public:
    explicit CNativeResolutionCapability(const double* record);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

private:
    void Answer(pTW_CAPABILITY cap, double value);
    WORD m_wCurrent = 0;
    DWORD m_dwDefault = 0;
};

class CIcapXNativeResolution : public CNativeResolutionCapability {
public:
    CIcapXNativeResolution();
};

class CIcapYNativeResolution : public CNativeResolutionCapability {
public:
    CIcapYNativeResolution();
};

extern CIcapXResolution g_IcapXResolution;
extern CIcapYResolution g_IcapYResolution;
extern CIcapXNativeResolution g_IcapXNativeResolution;
extern CIcapYNativeResolution g_IcapYNativeResolution;

}  // namespace vq
