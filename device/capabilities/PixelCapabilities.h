// Pixel type and what follows it (bit depth, compression, JPEG pixel type), the image file
// format and transfer mechanism, and the pixel format capabilities.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

// The one class here that declares a follow-up step for other capabilities, so a change to its SET
// path can alter more than this object's own list.
class CIcapPixeltype : public CEnumCapability {
public:
    // Takes no arguments: the objects are globals, built before main, so it can rely on no scanner
    // having been opened yet.
    CIcapPixeltype();
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;
    DWORD CheckItemExist(void* value, LONG* isCurrent) override;
    // Answers straight from m_bLimited, which is private and starts at 0, so only this class's own
    // methods can raise it.
    DWORD GetLimitationMode() override { return m_bLimited; }

private:
    // The dependent capabilities after an accepted SET.
    void FollowPixelType();
    DWORD m_bLimited = 0;
};

// Only Reset differs from the base: SET, start-up and item lookup all run the CEnumCapability
// code, and a change there reaches this class too.
class CIcapCompression : public CEnumCapability {
public:
    CIcapCompression();
    void Reset(pTW_CAPABILITY cap) override;
};

class CIcapJpegPixeltype : public CEnumCapability {
public:
    CIcapJpegPixeltype();
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void InitCapability(void* value) override;
    DWORD CheckItemExist(void* value, LONG* isCurrent) override;
    DWORD GetLimitationMode() override { return m_bLimited; }

private:
    DWORD m_bLimited = 0;
};

// Replaces just the lookup. Reset and SET stay with CEnumCapability.
class CIcapImageFileFormat : public CEnumCapability {
public:
    CIcapImageFileFormat();
    DWORD CheckItemExist(void* value, LONG* isCurrent) override;
};

class CIcapXferMech : public CEnumCapability {
public:
    CIcapXferMech();
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void InitCapability(void* value) override;
    // Reports a flag that starts at 0 and is private, so SetContainer and InitCapability are the
    // overrides to look at when its value matters.
    DWORD CheckSetCaps() override { return m_bSetByApplication; }

private:
    DWORD m_bSetByApplication = 0;
};

class CIcapBitDepth : public CEnumCapability {
public:
    CIcapBitDepth();
    // Overriding this puts the class ahead of the base's message handling, so a message it does
    // not treat itself has to be passed on or refused here.
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;
    DWORD CheckItemExist(void* value, LONG* isCurrent) override;
    DWORD GetLimitationMode() override { return m_bLimited; }

private:
    DWORD m_bLimited = 0;
    DWORD m_bRgbDepth8 = 0;  // with 24-bit colour: the application chose 8
};

class CIcapBitdepthReduction : public CEnumCapability {
public:
    CIcapBitdepthReduction();
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void InitCapability(void* value) override;
    DWORD CheckItemExist(void* value, LONG* isCurrent) override;
    DWORD GetLimitationMode() override { return m_bLimited; }

private:
    DWORD m_bLimited = 0;
};

// An enumeration whose SET takes only a ONEVALUE.
class COneValueSetEnumCapability : public CEnumCapability {
public:
    using CEnumCapability::CEnumCapability;
    // The four classes below declare no SetContainer of their own, so this single body decides
    // their SET. Loosening it for one loosens it for all four.
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

class CIcapPixelFlavor : public COneValueSetEnumCapability {
public:
    CIcapPixelFlavor();
};

class CIcapPixelFlavorCodes : public COneValueSetEnumCapability {
public:
    CIcapPixelFlavorCodes();
};

class CIcapBitOrder : public COneValueSetEnumCapability {
public:
    CIcapBitOrder();
};

// Differs from its three siblings by the Escape hook, through which its lists can be replaced at
// run time.
class CIcapBitOrderCodes : public COneValueSetEnumCapability {
public:
    CIcapBitOrderCodes();
    // kind 1 replaces the default list, kind 2 the load list, by the 16-bit *out.
    DWORD Escape(DWORD kind, void* out) override;
};

// Adds nothing but its constructor, so its behaviour is CEnumCapability's with the data set up
// there.
class CIcapPlanarChunky : public CEnumCapability {
public:
    CIcapPlanarChunky();
};

class CIcapThreshold : public CRangeCapability {
public:
    CIcapThreshold();
};

class CIcapCcittKFactor : public COneValueCapability {
public:
    CIcapCcittKFactor();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
};

class CIcapTimeFill : public COneValueCapability {
public:
    CIcapTimeFill();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
};

// A TW_INT16 range held as 16-bit values, with the TWJQ_* quality words.
class CIcapJpegQuality : public CCapability {
public:
    // The base is CCapability and not CRangeCapability, so the class brings its own range block
    // and overrides the value methods to work on it.
    CIcapJpegQuality();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

private:
    // Static, so the result rests on the argument alone and not on m_Range. The type is signed
    // because TWAIN defines the TWJQ_* words as negative numbers.
    static SHORT MapQuality(SHORT value);
    void LoadTable();
    ShortRangeBlock m_Range = {};
};

// These globals are defined in source files, and C++ leaves the order of construction between
// source files open. A constructor must therefore not rely on another file's object being ready.
extern CIcapPixeltype g_IcapPixeltype;
extern CIcapCompression g_IcapCompression;
extern CIcapJpegPixeltype g_IcapJpegPixeltype;
extern CIcapImageFileFormat g_IcapImageFileFormat;
extern CIcapXferMech g_IcapXferMech;
extern CIcapBitDepth g_IcapBitDepth;
extern CIcapBitdepthReduction g_IcapBitdepthReduction;
extern CIcapThreshold g_IcapThreshold;
extern CIcapPixelFlavor g_IcapPixelFlavor;
extern CIcapPixelFlavorCodes g_IcapPixelFlavorCodes;
extern CIcapBitOrder g_IcapBitOrder;
extern CIcapBitOrderCodes g_IcapBitOrderCodes;
extern CIcapPlanarChunky g_IcapPlanarChunky;
extern CIcapCcittKFactor g_IcapCcittKFactor;
extern CIcapJpegQuality g_IcapJpegQuality;
extern CIcapTimeFill g_IcapTimeFill;

}  // namespace vq
