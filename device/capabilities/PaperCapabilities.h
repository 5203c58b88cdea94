// How paper goes through the scanner: multifeed control, side order, virtual duplex,
// staple detection, pre-pick, paper protection, ejection, skew check, carrier sheet and the
// paper-sensing capabilities; and the rebuild of the allowed ICAP_FILTER list.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

// Writes the filters the working record offers into the filter list area and points the
// model default of ICAP_FILTER (model::g_pFilterDefault) at it when the record has more
// than the four colour filters.
void RebuildFilterList();

class CCapExtDFControl : public CEnumCapability {
public:
    CCapExtDFControl();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
};

class CCapExtFeedSideOrder : public CEnumCapability {
public:
    CCapExtFeedSideOrder();
    explicit CCapExtFeedSideOrder(MODEL_ITEMLIST* list);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;

private:
    // A feeder that cannot reverse the page order offers the first side order only.
    void CutToFirstItem();
    MODEL_ITEMLIST* m_pWritableList;
};

class CCapExtVirtualDuplex : public CModelOneValueCapability {
public:
    CCapExtVirtualDuplex();
    explicit CCapExtVirtualDuplex(const DWORD* record);
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

class CCapExtVirtualDuplexSelected : public CModelOneValueCapability {
public:
    CCapExtVirtualDuplexSelected();
    explicit CCapExtVirtualDuplexSelected(const DWORD* record);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
};

class CCapExtStapleDetection : public CModelOneValueCapability {
public:
    CCapExtStapleDetection();
    explicit CCapExtStapleDetection(const DWORD* record);
};

// A settable two-form Boolean offered only under a condition of the model: without it
// every message fails with condition code 13. RESET makes the default current and
// answers a ONEVALUE.
class CGatedTwoFormBoolCapability : public CTwoFormBoolCapability {
public:
    explicit CGatedTwoFormBoolCapability(const DWORD* record);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    bool HasModelDefault() const { return m_pRecord != nullptr; }

protected:
    virtual bool Supported() const = 0;
    virtual void Set(pTW_CAPABILITY cap) { SetOperation(cap, TWTY_BOOL); }
    const DWORD* m_pRecord;
};

class CICapExtMultifeedUI : public CGatedTwoFormBoolCapability {
public:
    CICapExtMultifeedUI();
    explicit CICapExtMultifeedUI(const DWORD* record);

protected:
    bool Supported() const override;
};

class CCapPaperDetectable : public CReadOnlyTwoFormBoolCapability {
public:
    CCapPaperDetectable();
    explicit CCapPaperDetectable(const DWORD* record);
    bool HasModelDefault() const { return m_pRecord != nullptr; }

private:
    const DWORD* m_pRecord;
};

class CCapAutomaticSenseMedium : public CGatedTwoFormBoolCapability {
public:
    CCapAutomaticSenseMedium();
    CCapAutomaticSenseMedium(const DWORD* record, const CCapPaperDetectable* paperDetectable);

protected:
    bool Supported() const override;
    void Set(pTW_CAPABILITY cap) override;

private:
    const CCapPaperDetectable* m_pPaperDetectable;
};

// CAP_REACQUIREALLOWED: one value for the flatbed, one for the feeder; read only.
class CCapReAcquiredAllowed : public CTwoFormBoolCapability {
public:
    CCapReAcquiredAllowed();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    // The two values are the model's; the driver does not change them.
    void SetUpdatingData(void*) override {}
    void InitCapability(void*) override {}

private:
    WORD Value() const;
    WORD m_wFlatbed;
    WORD m_wFeeder;
};

// A one value with an item list, offered only under a condition of the record.
class CGatedOneValueListCapability : public COneValueListCapability {
public:
    CGatedOneValueListCapability(const DWORD* initial, const MODEL_ITEMLIST* list);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;

protected:
    virtual bool RecordOffers() const = 0;
};

class CCapExtPrePick : public CGatedOneValueListCapability {
public:
    CCapExtPrePick();

protected:
    bool RecordOffers() const override;
};

class CCapExtPaperProtection : public CGatedOneValueListCapability {
public:
    CCapExtPaperProtection();

protected:
    bool RecordOffers() const override;
};

class CCapExtSynchronousEjection : public CEnumCapability {
public:
    CCapExtSynchronousEjection();
    explicit CCapExtSynchronousEjection(const MODEL_ITEMLIST* list);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;

private:
    void CutToFirstItem();
};

class CIcapExtMultifeedErrorMode : public CModelOneValueCapability {
public:
    CIcapExtMultifeedErrorMode();
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

// Stored as a one value, answered as an enumeration of at most two items.
class CCapExtAbnormalSkewCheckEnabled : public CEnumCapability {
public:
    CCapExtAbnormalSkewCheckEnabled();
    explicit CCapExtAbnormalSkewCheckEnabled(const MODEL_ITEMLIST* list);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void InitCapability(void* value) override;
    DWORD CheckSetCaps() override { return m_bSetByApplication; }

private:
    DWORD m_bSetByApplication = 0;
};

class CIcapExtMultifeedModechangePaperlength : public CModelOneValueCapability {
public:
    CIcapExtMultifeedModechangePaperlength();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
};

class CIcapExtCarrierSheet : public CEnumCapability {
public:
    CIcapExtCarrierSheet();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
};

extern CCapExtDFControl g_CapExtDFControl;
extern CCapExtFeedSideOrder g_CapExtFeedSideOrder;
extern CCapExtVirtualDuplex g_CapExtVirtualDuplex;
extern CCapExtVirtualDuplexSelected g_CapExtVirtualDuplexSelected;
extern CICapExtMultifeedUI g_ICapExtMultifeedUI;
extern CCapExtStapleDetection g_CapExtStapleDetection;
extern CCapExtPrePick g_CapExtPrePick;
extern CCapExtPaperProtection g_CapExtPaperProtection;
extern CCapExtSynchronousEjection g_CapExtSynchronousEjection;
extern CIcapExtMultifeedErrorMode g_IcapExtMultifeedErrorMode;
extern CCapExtAbnormalSkewCheckEnabled g_CapExtAbnormalSkewCheckEnabled;
extern CIcapExtMultifeedModechangePaperlength g_IcapExtMultifeedModechangePaperlength;
extern CIcapExtCarrierSheet g_IcapExtCarrierSheet;
extern CCapPaperDetectable g_CapPaperDetectable;
extern CCapReAcquiredAllowed g_CapReAcquiredAllowed;
extern CCapAutomaticSenseMedium g_CapAutomaticSenseMedium;

}  // namespace vq
