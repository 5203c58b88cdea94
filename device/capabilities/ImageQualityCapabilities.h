// How the scanner or the driver renders the image: vendor brightness, contrast and
// thresholds, the binarization parameters and mode, colour emphasis, punch-hole removal,
// vertical-line masking, the image-quality mode and check, border detection and the
// extended image information the source delivers.
#pragma once

#include "capabilities/Capability.h"
#include "capabilities/DeviceCapabilities.h"

namespace vq {

// A vendor range of TW_FIX32 values; without its model range every message fails with
// condition code 13.
class CVendorRangeCapability : public CRangeCapability {
public:
    explicit CVendorRangeCapability(const MODEL_RANGE* range);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

class CIcapExtBrightness : public CVendorRangeCapability {
public:
    CIcapExtBrightness();
};

class CIcapExtContrast : public CVendorRangeCapability {
public:
    CIcapExtContrast();
};

class CIcapExtThreshold : public CVendorRangeCapability {
public:
    CIcapExtThreshold();
};

class CCapExtAvrkThreshold : public CVendorRangeCapability {
public:
    CCapExtAvrkThreshold();
};

class CCapExtSvrkVariance : public CEnumChoiceCapability {
public:
    CCapExtSvrkVariance();
};

class CCapExtBinMode : public CEnumChoiceCapability {
public:
    CCapExtBinMode();
};

// An enumeration whose model list may be absent, or that the record may not offer:
// every message then fails with condition code 13.
class CGatedEnumCapability : public CEnumCapability {
public:
    CGatedEnumCapability(TW_UINT16 itemType, const MODEL_ITEMLIST* list, const WORD* initial);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;

protected:
    virtual bool Offered() const { return HasModelList(); }
};

class CIcapExtColorEmphasis : public CGatedEnumCapability {
public:
    CIcapExtColorEmphasis();
};

class CIcapExtHolePunchRemoval : public CGatedEnumCapability {
public:
    CIcapExtHolePunchRemoval();

protected:
    bool Offered() const override;
};

class CICapExtVertLineMaskEnabled : public CGatedEnumCapability {
public:
    CICapExtVertLineMaskEnabled();
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;

protected:
    bool Offered() const override;
};

// A one value offered by the record's extended function list: with `whenListed` while one
// of the codes is listed, else while none is. Reset restores the default only while it is
// offered.
class CFunctionOneValueCapability : public CModelOneValueCapability {
public:
    CFunctionOneValueCapability(TW_UINT16 itemType, const DWORD* record, DWORD code1, DWORD code2, bool whenListed,
                                TW_INT32 support = kSupportAll);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;

protected:
    bool Offered() const;

private:
    DWORD m_dwCode1;
    DWORD m_dwCode2;
    bool m_bWhenListed;
};

class CICapExtImageQualityMode : public CFunctionOneValueCapability {
public:
    CICapExtImageQualityMode();
};

class CICapExtAutoImageQuality : public CFunctionOneValueCapability {
public:
    CICapExtAutoImageQuality();
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

class CICapExtImageQualityStatus : public CFunctionOneValueCapability {
public:
    CICapExtImageQualityStatus();
};

class CIcapAutomaticBorderDetection : public CTwoFormBoolCapability {
public:
    CIcapAutomaticBorderDetection();
    explicit CIcapAutomaticBorderDetection(const DWORD* record);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;

private:
    const DWORD* m_pRecord;
};

// The TWEI identifiers the source delivers: read only.
class CIcapSupportedExtImageInfo : public CArrayCapability {
public:
    CIcapSupportedExtImageInfo();
    explicit CIcapSupportedExtImageInfo(const MODEL_IDLIST* list);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
};

extern CIcapExtBrightness g_IcapExtBrightness;
extern CIcapExtContrast g_IcapExtContrast;
extern CIcapExtThreshold g_IcapExtThreshold;
extern CCapExtAvrkThreshold g_CapExtAvrkThreshold;
extern CCapExtSvrkVariance g_CapExtSvrkVariance;
extern CCapExtBinMode g_CapExtBinMode;
extern CIcapExtColorEmphasis g_IcapExtColorEmphasis;
extern CIcapExtHolePunchRemoval g_IcapExtHolePunchRemoval;
extern CICapExtVertLineMaskEnabled g_ICapExtVertLineMaskEnabled;
extern CICapExtImageQualityMode g_ICapExtImageQualityMode;
extern CICapExtAutoImageQuality g_ICapExtAutoImageQuality;
extern CICapExtImageQualityStatus g_ICapExtImageQualityStatus;
extern CIcapAutomaticBorderDetection g_IcapAutomaticBorderDetection;
extern CIcapSupportedExtImageInfo g_IcapSupportedExtImageInfo;

}  // namespace vq
