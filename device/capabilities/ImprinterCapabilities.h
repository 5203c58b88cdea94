// The imprinter: which printer positions the scanner has, whether printing is on, and the
// values kept per printer position (the counter index and the string mode), plus the
// counter step and the high-quality print mode.
#pragma once

#include "capabilities/Capability.h"
#include "capabilities/DuplexCapabilities.h"
#include "capabilities/ImageQualityCapabilities.h"

namespace vq {

constexpr WORD kPrinterPositions = 8;  // TWPR_IMPRINTERTOPBEFORE .. TWPR_ENDORSERBOTTOMAFTER
constexpr WORD kPrinterModeRoom = 4;

// The working record describes an imprinter: the printer family is offered.
bool ImprinterFitted();
// The printer position CAP_PRINTER selects, or -1 when its list is empty or its item is
// no position.
int SelectedPrinter();

class CCapPrinter : public CEnumCapability {
public:
    CCapPrinter();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    void InitCapability(void* value) override;

private:
    void RebuildFromRecord();
};

class CCapPrinterEnable : public CFlaggedTwoFormBoolCapability {
public:
    CCapPrinterEnable();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

// The counter index, one pair of current and default values per printer position.
class CCapPrinterIndex : public CCapability {
public:
    CCapPrinterIndex();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

private:
    DWORD m_dwCurrent[kPrinterPositions] = {};
    DWORD m_dwDefault[kPrinterPositions] = {};
};

// The string mode, one list and pair of headers per printer position.
class CCapPrinterMode : public CCapability {
public:
    CCapPrinterMode();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

private:
    WORD ItemAt(int printer, DWORD index) const;
    void ReloadList(int printer);

    TW_ENUMERATION m_Current[kPrinterPositions] = {};
    TW_ENUMERATION m_Default[kPrinterPositions] = {};
    WordItemList m_Lists[kPrinterPositions] = {};
    const MODEL_ITEMLIST* m_pModelList;
};

class CCapPrinterString : public COneValueStringCapability {
public:
    CCapPrinterString();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void InitCapability(void* value) override;
};

class CCapPrinterSuffix : public COneValueStringCapability {
public:
    CCapPrinterSuffix();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    void InitCapability(void* value) override;
};

class CIcapExtEndorserCntStep : public CGatedEnumCapability {
public:
    CIcapExtEndorserCntStep();
};

class CCapExtHighQualityPrint : public CModelOneValueCapability {
public:
    CCapExtHighQualityPrint();
    explicit CCapExtHighQualityPrint(const DWORD* record);
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

extern CCapPrinter g_CapPrinter;
extern CCapPrinterEnable g_CapPrinterEnable;
extern CCapPrinterIndex g_CapPrinterIndex;
extern CCapPrinterMode g_CapPrinterMode;
extern CCapPrinterString g_CapPrinterString;
extern CCapPrinterSuffix g_CapPrinterSuffix;
extern CIcapExtEndorserCntStep g_IcapExtEndorserCntStep;
extern CCapExtHighQualityPrint g_CapExtHighQualityPrint;

}  // namespace vq
