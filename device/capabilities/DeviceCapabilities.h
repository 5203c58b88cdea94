// Settings that concern the scanner and the scan session rather than the image: the
// compliance level behind ComplianceFlags, error output, pausing, the power-off mode, the
// operator panel, exclusive use and on-line state, the custom-language switch, the device
// model, the serial number and pre-scanning.
#pragma once

#include "capabilities/Capability.h"
#include "capabilities/DuplexCapabilities.h"

namespace vq {

// True when the working record's extended function list holds the code.
bool RecordOffers(DWORD code);

// The compliance level: its value is ComplianceFlags.
class CCapExtTwainComplienceLevel : public CModelOneValueCapability {
public:
    CCapExtTwainComplienceLevel();
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;
};

class CCapExtOutErrorMsg2 : public CFlaggedOneValueCapability {
public:
    CCapExtOutErrorMsg2();
};

// A Boolean the application may only set; Reset goes back to the model's value.
class CWriteOnlyBoolCapability : public CModelOneValueCapability {
public:
    explicit CWriteOnlyBoolCapability(const DWORD* record);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
};

class CCapExtPauseScanning : public CWriteOnlyBoolCapability {
public:
    CCapExtPauseScanning();
};

class CCapExtDeviceExclusive : public CWriteOnlyBoolCapability {
public:
    CCapExtDeviceExclusive();
};

// A value the driver reports and the application only reads: SET and RESET fail with
// the class's condition code.
class CReadOnlyOneValueCapability : public CModelOneValueCapability {
public:
    CReadOnlyOneValueCapability(TW_UINT16 itemType, const DWORD* record, TW_UINT16 refusal, TW_INT32 support);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;

private:
    TW_UINT16 m_wRefusal;
};

class CCapExtPauseState : public CReadOnlyOneValueCapability {
public:
    CCapExtPauseState();
};

class CCapExtDeviceModel : public CReadOnlyOneValueCapability {
public:
    CCapExtDeviceModel();
    explicit CCapExtDeviceModel(const DWORD* record);
};

// A one value whose values are checked against an item list and which answers MSG_GET
// with a ONEVALUE; Reset answers by the enumeration rule. Without a model list every
// message fails with condition code 13.
class CEnumChoiceCapability : public COneValueListCapability {
public:
    CEnumChoiceCapability(const MODEL_ITEMLIST* list, const DWORD* initial);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;

protected:
    virtual bool Offered() const { return m_pModelList != nullptr; }
};

class CcapExtOffMode : public CEnumChoiceCapability {
public:
    CcapExtOffMode();

protected:
    bool Offered() const override;
};

class CCapExtOperationPanelControl : public CModelOneValueCapability {
public:
    CCapExtOperationPanelControl();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
};

class CICapExtPollingScanBtnErr : public CModelOneValueCapability {
public:
    CICapExtPollingScanBtnErr();
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

class CCapExtOnline : public CReadOnlyTwoFormBoolCapability {
public:
    CCapExtOnline();
};

class CCapExtCustomLanguageEnable : public CModelOneValueCapability {
public:
    CCapExtCustomLanguageEnable();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
};

// A two-form Boolean whose model record may be absent (every message then fails with
// condition code 13).
class CCapExtPreScan : public CTwoFormBoolCapability {
public:
    CCapExtPreScan();
    explicit CCapExtPreScan(const DWORD* record);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;

private:
    const DWORD* m_pRecord;
};

// The serial number: read only; the driver's string is current and default alike.
class CCapSerialNumber : public COneValueStringCapability {
public:
    CCapSerialNumber();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;
};

extern CCapExtTwainComplienceLevel g_CapExtTwainComplienceLevel;
extern CCapExtOutErrorMsg2 g_CapExtOutErrorMsg2;
extern CCapExtPauseScanning g_CapExtPauseScanning;
extern CCapExtPauseState g_CapExtPauseState;
extern CcapExtOffMode g_capExtOffMode;
extern CCapExtOperationPanelControl g_CapExtOperationPanelControl;
extern CICapExtPollingScanBtnErr g_ICapExtPollingScanBtnErr;
extern CCapExtDeviceExclusive g_CapExtDeviceExclusive;
extern CCapExtOnline g_CapExtOnline;
extern CCapExtCustomLanguageEnable g_CapExtCustomLanguageEnable;
extern CCapExtDeviceModel g_CapExtDeviceModel;
extern CCapExtPreScan g_CapExtPreScan;
extern CCapSerialNumber g_CapSerialNumber;

}  // namespace vq
