// ICAP_XSCALING and ICAP_YSCALING: views of the matching resolution, divided by the
// record's base resolution to answer and multiplied by it to set.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

class CResolutionCapability;

class CScalingCapability : public CCapability {
public:
    explicit CScalingCapability(CResolutionCapability& resolution);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    // The value operations are the resolution's: a double in dots per inch.
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

private:
    double Base() const;
    // A resolution as a scale; range answers carry 0.009 more.
    double ScaleOf(double dpi) const;
    double RangeScaleOf(double dpi) const;
    double ResolutionOf(float scale) const;
    // The scale range from the resolution's range, with current as given.
    void RebuildScaleRange(double current);
    void MoveToDefaultResolution();
    void AnswerList(pTW_CAPABILITY cap);
    TW_UINT16 SetNormal(pTW_CAPABILITY cap);
    TW_UINT16 SetDriverMode(pTW_CAPABILITY cap);
    void ResetNormal(pTW_CAPABILITY cap);
    void ResetDriverMode(pTW_CAPABILITY cap);
    // The resolution's current value from a scale, truncated and within its range.
    void TakeResolutionOf(float scale);

    CResolutionCapability& m_Resolution;
    RangeBlock m_dScaleRange = {};
    TW_RANGE m_ScaleRangeRecord = {};  // driver setting mode: the range as negotiated
    TW_RANGE m_LimitRecord = {};       // driver setting mode: the limits Reset computed
};

class CIcapXScaling : public CScalingCapability {
public:
    CIcapXScaling();
};

class CIcapYScaling : public CScalingCapability {
public:
    CIcapYScaling();
};

extern CIcapXScaling g_IcapXScaling;
extern CIcapYScaling g_IcapYScaling;

}  // namespace vq
