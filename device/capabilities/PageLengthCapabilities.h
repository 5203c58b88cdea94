// Pages longer than the largest standard size, cropping over or under the page, length
// detection against a coloured background, the nominal resolutions, and the paper-size
// limit check of the vendor paper width and length. Long-page lengths are unsigned counts
// of 1/12000 inch.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

constexpr double kCountsPerInch = 12000.0;

// inches x 12000, truncated toward zero to a 32-bit integer (kept as its unsigned bits);
// values no 32-bit count holds saturate.
DWORD InchesToCount(double inches);

// A length in ICAP_UNITS unit to inches: inches as they are, centimetres / 2.54, pixels /
// the X resolution (dpi 0 leaves the value). False for any other unit.
bool LengthToInches(WORD unit, double value, double dpi, double& inches);

// 1 when both lengths (1/12000 inch; 0 = not given) are within the model's limits, 0 when
// one was adjusted; the out values (either may be null) receive the adjusted lengths.
BOOL CheckPaperSizeLimits(DWORD width, DWORD length, DWORD* adjustedWidth, DWORD* adjustedLength);

// ICAP_EXT_LONGPAGE and the extended long page: a switch the record's buffer kind allows.
class CLongPageSwitchCapability : public CModelOneValueCapability {
public:
    CLongPageSwitchCapability(const DWORD* record, bool extended);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;

private:
    bool Allowed() const;
    bool m_bExtended;
};

class CIcapExtLongpage : public CLongPageSwitchCapability {
public:
    CIcapExtLongpage();
};

class CIcapExtExtendedLongPage : public CLongPageSwitchCapability {
public:
    CIcapExtExtendedLongPage();
    explicit CIcapExtExtendedLongPage(const DWORD* record);
};

// A write-only long-page width or length. The unit source is a seam for builds with more
// ICAP_UNITS units than this model's.
class CLongPageLengthCapability : public CCapability {
public:
    typedef WORD (*UnitSource)();
    explicit CLongPageLengthCapability(const DWORD* record, UnitSource units = CurrentUnitsValue);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;
    bool HasModelDefault() const { return m_pRecord != nullptr; }

private:
    DWORD m_dwCount = 0;
    const DWORD* m_pRecord;
    UnitSource m_pUnits;
};

class CIcapExtLongPagewidth : public CLongPageLengthCapability {
public:
    CIcapExtLongPagewidth();
};

class CIcapExtLongPagelength : public CLongPageLengthCapability {
public:
    CIcapExtLongPagelength();
};

class CIcapExtExtendedLongPagewidth : public CLongPageLengthCapability {
public:
    CIcapExtExtendedLongPagewidth();
    explicit CIcapExtExtendedLongPagewidth(const DWORD* record);
};

class CIcapExtExtendedLongPagelength : public CLongPageLengthCapability {
public:
    CIcapExtExtendedLongPagelength();
    explicit CIcapExtExtendedLongPagelength(const DWORD* record);
};

// Over/under cropping: offered when the record's second function mask has 0x40000.
class CICapExtOverUnderCrop : public CModelOneValueCapability {
public:
    CICapExtOverUnderCrop();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
};

// Its upper bound is the record's crop size level (none when 0).
class CICapExtOverUndeCropSize : public CModelOneValueCapability {
public:
    CICapExtOverUndeCropSize();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

class CIcapExtCropPriority : public COneValueListCapability {
public:
    CIcapExtCropPriority();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
};

// Setting a length-detection mode pushes the background colour, overscan and undefined
// image size it needs; Reset takes them back.
class CIcapExtLengthDetection : public CModelOneValueCapability {
public:
    CIcapExtLengthDetection();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

class CIcapExtBackgroundColor : public CModelOneValueCapability {
public:
    CIcapExtBackgroundColor();
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

// A nominal resolution the driver gives for its own use; read only.
class CNominalResolutionCapability : public CCapability {
public:
    explicit CNominalResolutionCapability(const double* record);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

private:
    double m_dCurrent = 0;
    DWORD m_dwSetting = 0;
    DWORD m_dwDefault = 0;
    const double* m_pRecord;
};

class CICapExtShamXReso : public CNominalResolutionCapability {
public:
    CICapExtShamXReso();
};

class CICapExtShamYReso : public CNominalResolutionCapability {
public:
    CICapExtShamYReso();
};

extern CIcapExtLongpage g_IcapExtLongpage;
extern CIcapExtLongPagewidth g_IcapExtLongPagewidth;
extern CIcapExtLongPagelength g_IcapExtLongPagelength;
extern CIcapExtExtendedLongPage g_IcapExtExtendedLongPage;
extern CIcapExtExtendedLongPagewidth g_IcapExtExtendedLongPagewidth;
extern CIcapExtExtendedLongPagelength g_IcapExtExtendedLongPagelength;
extern CICapExtOverUnderCrop g_ICapExtOverUnderCrop;
extern CICapExtOverUndeCropSize g_ICapExtOverUndeCropSize;
extern CIcapExtCropPriority g_IcapExtCropPriority;
extern CIcapExtLengthDetection g_IcapExtLengthDetection;
extern CIcapExtBackgroundColor g_IcapExtBackgroundColor;
extern CICapExtShamXReso g_ICapExtShamXReso;
extern CICapExtShamYReso g_ICapExtShamYReso;

}  // namespace vq
