// The page geometry an application may ask for: paper sizes, scan frames, the smallest
// image, scanning without a fixed length, rotation and flip, and the vendor paper width
// and length. Lengths are held in inches and exchanged in the unit of ICAP_UNITS.
#pragma once

#include "capabilities/Capability.h"
#include "capabilities/UnitCapabilities.h"

namespace vq {

// The current X resolution in dots per inch: every pixel length of the engine counts in it.
double XResolutionDpi();

// Lengths between inches and an ICAP_UNITS unit (inches, centimetres, pixels at dpi; other
// units count as inches). Pixel answers are rounded to whole pixels.
double InchesToUnit(double inches, WORD unit, double dpi);
double UnitToInches(double value, WORD unit, double dpi);

class CIcapSupportedSizes : public CEnumCapability {
public:
    CIcapSupportedSizes();
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;
    DWORD CheckItemExist(void* value, LONG* isCurrent) override;
    DWORD GetLimitationMode() override { return m_bLimited; }

private:
    DWORD m_bLimited = 0;
};

// Frames are stored in inches and converted to the current unit for every answer.
class CIcapFrames : public CCapability {
public:
    static constexpr WORD kMaxFrames = 4;

    CIcapFrames();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    // The value buffers hold frames in inches: InitCapability and SetUpdatingData take a
    // frame and a default frame, GetSettingData gives the current frame.
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

private:
    DWORD CurrentSlot() const { return m_CurEnum.CurrentIndex < kMaxFrames ? m_CurEnum.CurrentIndex : 0; }
    void AnswerList(pTW_CAPABILITY cap);
    TW_FRAME m_Answer[kMaxFrames] = {};
    TW_FRAME m_Stored[kMaxFrames] = {};
    TW_FRAME m_Default = {};
};

class CIcapMaxFrames : public COneValueCapability {
public:
    CIcapMaxFrames();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

// The smallest image: one inch, answered in the current unit; read only.
class CIcapMinimumHeight : public CPhysicalSizeCapability {
public:
    CIcapMinimumHeight();
};

class CIcapMinimumWidth : public CPhysicalSizeCapability {
public:
    CIcapMinimumWidth();
};

class CIcapUndefinedImageSize : public CTwoFormBoolCapability {
public:
    CIcapUndefinedImageSize();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

// Right angles only: other angles are rounded to the nearest multiple of 90.
class CIcapRotation : public CRangeCapability {
public:
    CIcapRotation();
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

class CIcapFlipRotation : public COneValueCapability {
public:
    CIcapFlipRotation();
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

class CIcapExtBackSideRotation : public CModelOneValueCapability {
public:
    CIcapExtBackSideRotation();
    explicit CIcapExtBackSideRotation(const DWORD* record);
    void Reset(pTW_CAPABILITY cap) override;
};

// ICAP_EXT_PAPERWIDTH and ICAP_EXT_PAPERLENGTH: write-only lengths in 1/12000 inch, held
// to the model's paper-size limits.
class CVendorPaperSizeCapability : public CCapability {
public:
    CVendorPaperSizeCapability(const DWORD* record, bool width);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

private:
    DWORD m_dwCurrent = 0;
    DWORD m_dwDefault = 0;
    const DWORD* m_pRecord;
    bool m_bWidth;
};

class CIcapExtPaperwidth : public CVendorPaperSizeCapability {
public:
    CIcapExtPaperwidth();
};

class CIcapExtPaperlength : public CVendorPaperSizeCapability {
public:
    CIcapExtPaperlength();
};

extern CIcapSupportedSizes g_IcapSupportedSizes;
extern CIcapFrames g_IcapFrames;
extern CIcapMaxFrames g_IcapMaxFrames;
extern CIcapMinimumHeight g_IcapMinimumHeight;
extern CIcapMinimumWidth g_IcapMinimumWidth;
extern CIcapUndefinedImageSize g_IcapUndefinedImageSize;
extern CIcapRotation g_IcapRotation;
extern CIcapFlipRotation g_IcapFlipRotation;
extern CIcapExtBackSideRotation g_IcapExtBackSideRotation;
extern CIcapExtPaperwidth g_IcapExtPaperwidth;
extern CIcapExtPaperlength g_IcapExtPaperlength;

}  // namespace vq
