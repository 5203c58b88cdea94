// How pages leave the feeder (order, alignment, duplex), how many pages the source may
// buffer, and the source options the library offers to an application.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

// True when the model has a duplex unit, or SC_Escape function 0x4001 stood in for it.
bool DuplexOffered();
// True when the working record's duplex unit scans the back side.
bool DuplexUnitScans();

class CCapFeederOrder : public COneValueCapability {
public:
    CCapFeederOrder();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;

private:
    void SetWithFeederRules(pTW_CAPABILITY cap);
    WORD m_wRequested = 0;  // the value of the last SET, for its answer
};

class CCapFeederAlignment : public COneValueCapability {
public:
    CCapFeederAlignment();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

class CCapDuplex : public CEnumCapability {
public:
    CCapDuplex();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

// A two-form Boolean that also remembers whether an application set it.
class CFlaggedTwoFormBoolCapability : public CTwoFormBoolCapability {
public:
    using CTwoFormBoolCapability::CTwoFormBoolCapability;
    void Reset(pTW_CAPABILITY cap) override;
    void InitCapability(void* value) override;
    DWORD CheckSetCaps() override { return m_bSetByApplication; }

protected:
    DWORD m_bSetByApplication = 0;
};

class CCapDuplexEnabled : public CFlaggedTwoFormBoolCapability {
public:
    CCapDuplexEnabled();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

// A one value whose model default may be absent and that remembers whether an
// application set it (CAP_EXT_READAHEAD, CAP_EXT_SELSCANNER, CAP_EXT_OUTERRORMSG and
// CAP_EXT_DUALSIDE).
class CFlaggedOneValueCapability : public CModelOneValueCapability {
public:
    CFlaggedOneValueCapability(TW_UINT16 itemType, const DWORD* initial, const DWORD* deflt);
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void InitCapability(void* value) override;
    DWORD CheckSetCaps() override { return m_bSetByApplication; }

protected:
    DWORD m_bSetByApplication = 0;
};

class CCapExtDualside : public CFlaggedOneValueCapability {
public:
    CCapExtDualside();
    explicit CCapExtDualside(const DWORD* record);
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

class CCapExtReadAhead : public CFlaggedOneValueCapability {
public:
    CCapExtReadAhead();
    explicit CCapExtReadAhead(const DWORD* record);
};

class CCapExtSelScanner : public CFlaggedOneValueCapability {
public:
    CCapExtSelScanner();
    explicit CCapExtSelScanner(const DWORD* record);
};

class CCapExtOutErrorMsg : public CFlaggedOneValueCapability {
public:
    CCapExtOutErrorMsg();
    explicit CCapExtOutErrorMsg(const DWORD* record);
};

class CCapAutoScan : public CTwoFormBoolCapability {
public:
    CCapAutoScan();
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

// A range of TW_UINT32 items held as five doubles; the value operations move whole
// numbers. Without a model range every message fails with condition code 13.
class CBufferCountCapability : public CRangeCapability {
public:
    CBufferCountCapability(const MODEL_RANGE* range, TW_UINT16 querySupportType);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    // A whole number from the driver; InitCapability takes a double.
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

private:
    TW_UINT16 m_wQuerySupportType;
};

class CCapMaxBatchBuffers : public CBufferCountCapability {
public:
    CCapMaxBatchBuffers();
};

class CCapExtMaxBufferSize : public CBufferCountCapability {
public:
    CCapExtMaxBufferSize();
    explicit CCapExtMaxBufferSize(const MODEL_RANGE* range);
};

class CCapClearBuffers : public COneValueCapability {
public:
    CCapClearBuffers();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

// CAP_JOBCONTROL: an enumeration whose initial-value and default lists this build lacks.
class CIcapJobSeparation : public CEnumCapability {
public:
    CIcapJobSeparation();
    CIcapJobSeparation(const MODEL_ITEMLIST* initial, const MODEL_ITEMLIST* deflt);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;

private:
    const MODEL_ITEMLIST* m_pInitialList;
};

class CCapEndorser : public COneValueCapability {
public:
    CCapEndorser();
};

class CCapCustomDsData : public CReadOnlyTwoFormBoolCapability {
public:
    CCapCustomDsData();
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;
};

class CCapEnableDSUIOnly : public CReadOnlyTwoFormBoolCapability {
public:
    CCapEnableDSUIOnly();
};

// CAP_DEVICEEVENT: the events the application wants reported, from the allowed ones.
class CCapDeviceEvent : public CCapability {
public:
    static constexpr WORD kRoom = 16;

    CCapDeviceEvent();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    // A u32 count, then the current events.
    void GetSettingData(void* value) override;
    // 0 makes the capability settable, any other value read only.
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

private:
    void Answer(pTW_CAPABILITY cap, const TW_ARRAY& header, const WORD* events);

    WORD m_wEvents[kRoom] = {};
    WORD m_wDefaultEvents[kRoom] = {};
    DWORD m_bSettable = 1;
    const MODEL_ITEMLIST* m_pAllowed;
};

extern CCapFeederOrder g_CapFeederOrder;
extern CCapFeederAlignment g_CapFeederAlignment;
extern CCapDuplex g_CapDuplex;
extern CCapDuplexEnabled g_CapDuplexEnabled;
extern CCapExtDualside g_CapExtDualside;
extern CCapAutoScan g_CapAutoScan;
extern CCapMaxBatchBuffers g_CapMaxBatchBuffers;
extern CCapClearBuffers g_CapClearBuffers;
extern CCapExtReadAhead g_CapExtReadAhead;
extern CCapExtMaxBufferSize g_CapExtMaxBufferSize;
extern CIcapJobSeparation g_IcapJobSeparation;
extern CCapEndorser g_CapEndorser;
extern CCapCustomDsData g_CapCustomDsData;
extern CCapEnableDSUIOnly g_CapEnableDSUIOnly;
extern CCapDeviceEvent g_CapDeviceEvent;
extern CCapExtSelScanner g_CapExtSelScanner;
extern CCapExtOutErrorMsg g_CapExtOutErrorMsg;

}  // namespace vq
