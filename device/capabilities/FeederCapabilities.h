// The automatic document feeder's Boolean capabilities and the transfer count.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

class CCapXferCount : public COneValueCapability {
public:
    CCapXferCount();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
};

class CCapFeederEnabled : public CTwoFormBoolCapability {
public:
    CCapFeederEnabled();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;

private:
    // The values the scanner record's feeder options allow.
    void RebuildList();
    void SetWithReports(pTW_CAPABILITY cap);
};

class CCapFeederLoaded : public CTwoFormBoolCapability {
public:
    CCapFeederLoaded();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
};

// CAP_AUTOFEED, CAP_CLEARPAGE, CAP_FEEDPAGE and CAP_REWINDPAGE: offered only while the
// feeder is enabled.
class CFeederActionCapability : public CTwoFormBoolCapability {
public:
    CFeederActionCapability(const DWORD* initial, const MODEL_ITEMLIST* list, bool defaultIsCurrent);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;

protected:
    // How a SET result of 2 is answered (rc 2 / cc 10 unless a class says otherwise).
    virtual void AnswerRefusedValue() {
        g_ReturnCode = TWRC_CHECKSTATUS;
        g_ConditionCode = TWCC_BADVALUE;
    }

private:
    bool m_bDefaultIsCurrent;
};

class CCapAutoFeed : public CFeederActionCapability {
public:
    CCapAutoFeed();
};

class CCapClearPage : public CFeederActionCapability {
public:
    CCapClearPage();
};

class CCapFeedPage : public CFeederActionCapability {
public:
    CCapFeedPage();
};

class CCapRewindPage : public CFeederActionCapability {
public:
    CCapRewindPage();
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;

protected:
    void AnswerRefusedValue() override {
        g_ReturnCode = TWRC_FAILURE;
        g_ConditionCode = TWCC_BADVALUE;
    }
};

// True while CAP_FEEDERENABLED is not FALSE.
bool FeederEnabled();

extern CCapXferCount g_CapXferCount;
extern CCapFeederEnabled g_CapFeederEnabled;
extern CCapFeederLoaded g_CapFeederLoaded;
extern CCapAutoFeed g_CapAutoFeed;
extern CCapClearPage g_CapClearPage;
extern CCapFeedPage g_CapFeedPage;
extern CCapRewindPage g_CapRewindPage;

}  // namespace vq
