// The compliance level, the scanner and session settings and their gates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EscapeSwitches.h"
#include "capabilities/DeviceCapabilities.h"
#include "capabilities/ModelValues.h"
#include "inprocess_fixture.h"

namespace {

using captest::Answer;
using captest::Request;
using captest::TakeAnswer;

class DeviceControlTest : public captest::InProcessTest {
protected:
    Answer Reset(TW_UINT16 id) {
        Request r(id);
        TW_UINT16 cc = 0;
        EXPECT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS) << cc;
        return TakeAnswer(r.cap);
    }
    std::string StringAnswer(TW_UINT16 msg, TW_UINT16 id) {
        Answer a = Get(msg, id);
        EXPECT_EQ(a.ItemType(), TWTY_STR255);
        return std::string(reinterpret_cast<const char*>(a.bytes.data() + 2));
    }
};

TEST_F(DeviceControlTest, ComplianceLevelIsTheFlagWord) {
    TW_UINT16 cc;
    EXPECT_EQ(Current(CAP_EXT_TWCPLLEVEL), 107u);
    ASSERT_EQ(SetOne(CAP_EXT_TWCPLLEVEL, TWTY_UINT32, 0x21, &cc), TWRC_SUCCESS);
    EXPECT_EQ(vq::ComplianceFlags(), 0x21u);
    EXPECT_EQ(Reset(CAP_EXT_TWCPLLEVEL).OneValueItem(), 107u);
    EXPECT_EQ(vq::ComplianceFlags(), 107u);
    // The driver's pushes and CAP_ResetAll reach the word too.
    DWORD v = 0x40;
    CAP_SetUpdatingData(CAP_EXT_TWCPLLEVEL, &v);
    EXPECT_EQ(vq::ComplianceFlags(), 0x40u);
    v = 0x08;
    CAP_InitCapability(CAP_EXT_TWCPLLEVEL, &v);
    EXPECT_EQ(vq::ComplianceFlags(), 0x08u);
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_EXT_TWCPLLEVEL).OneValueItem(), 0x08u);
    vq::SetComplianceFlags(0x7F);
    CAP_ResetAll();
    EXPECT_EQ(vq::ComplianceFlags(), 0x08u);
    // Only a ONEVALUE is taken.
    Request r(CAP_EXT_TWCPLLEVEL);
    r.Enumeration(TWTY_UINT16, {1, 2}, 0, 0);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
}

TEST_F(DeviceControlTest, OffModeResetFollowsTheComplianceLevel) {
    vq::EscapeSwitchState().dwOffModeAvailable = 1;
    vq::SetComplianceFlags(107);
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(CAP_EXT_OFFMODE, TWTY_UINT16, 1, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Get(MSG_GET, CAP_EXT_OFFMODE).conType, TWON_ONEVALUE);
    Answer a = Reset(CAP_EXT_OFFMODE);
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    EXPECT_EQ(a.OneValueItem(), 0u);
    ASSERT_EQ(SetOne(CAP_EXT_TWCPLLEVEL, TWTY_UINT32, 0, &cc), TWRC_SUCCESS);
    a = Reset(CAP_EXT_OFFMODE);
    EXPECT_EQ(a.conType, TWON_ENUMERATION);
    EXPECT_EQ(a.EnumItems16(), (std::vector<WORD>{0, 1}));
    EXPECT_EQ(a.CurrentIndex(), 0u);
    EXPECT_EQ(SetOne(CAP_EXT_OFFMODE, TWTY_UINT16, 2, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
}

TEST_F(DeviceControlTest, SwitchGatesOfOffModeAndCustomLanguage) {
    for (TW_UINT16 msg : {MSG_GET, MSG_SET, MSG_RESET, MSG_QUERYSUPPORT})
        ExpectRefused(msg, CAP_EXT_OFFMODE, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    EXPECT_EQ(Current(0x811F), 0u);
    ASSERT_EQ(SC_Escape(26, nullptr, nullptr), 0u);
    for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET, MSG_RESET, MSG_QUERYSUPPORT})
        ExpectRefused(msg, 0x811F, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    ASSERT_EQ(SC_Escape(26, reinterpret_cast<void*>(1), nullptr), 0u);
    // The driver's value is current and default.
    WORD on = TRUE;
    CAP_InitCapability(0x811F, &on);
    EXPECT_EQ(Get(MSG_GETDEFAULT, 0x811F).OneValueItem(), 1u);
}

TEST_F(DeviceControlTest, WriteOnlyAndReadOnlyAnswers) {
    struct Case {
        TW_UINT16 id;
        TW_INT32 support;
        bool readable;
        TW_UINT16 setRefusal;  // 0: SET accepted
    };
    const Case cases[] = {
        {CAP_EXT_PAUSESCANNING, 2, false, 0},
        {CAP_EXT_DEVICEEXCLUSIVE_OMNIX, 2, false, 0},
        {CAP_EXT_PAUSESTATE, 13, true, TWCC_CAPUNSUPPORTED},
        {CAP_EXT_ONLINE_OMNIX, 13, true, TWCC_CAPBADOPERATION},
        {CAP_SERIALNUMBER, 13, true, TWCC_CAPBADOPERATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(static_cast<TW_INT32>(Get(MSG_QUERYSUPPORT, c.id).OneValueItem()), c.support);
        for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT}) {
            if (c.readable)
                Get(msg, c.id);
            else
                ExpectRefused(msg, c.id, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
        }
        TW_UINT16 cc;
        const TW_UINT16 rc = SetOne(c.id, c.id == CAP_SERIALNUMBER ? TWTY_STR255 : TWTY_BOOL, 1, &cc);
        if (c.setRefusal) {
            EXPECT_EQ(rc, TWRC_FAILURE);
            EXPECT_EQ(cc, c.setRefusal);
            ExpectRefused(MSG_RESET, c.id, TWRC_FAILURE, c.setRefusal);
        } else {
            EXPECT_EQ(rc, TWRC_SUCCESS);
        }
    }
    // What the application wrote reaches the driver; MSG_RESET brings the model's value back.
    WORD v = 0;
    CAP_GetSettingData(CAP_EXT_PAUSESCANNING, &v);
    EXPECT_EQ(v, TRUE);
    Request r(CAP_EXT_PAUSESCANNING);
    TW_UINT16 cc;
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    CAP_GetSettingData(CAP_EXT_PAUSESCANNING, &v);
    EXPECT_EQ(v, FALSE);
}

TEST_F(DeviceControlTest, OnlineStateAnswersByProtocol) {
    WORD on = TRUE;
    CAP_InitCapability(CAP_EXT_ONLINE_OMNIX, &on);
    app_.ProtocolMajor = 1;
    app_.ProtocolMinor = 9;
    Answer a = Get(MSG_GET, CAP_EXT_ONLINE_OMNIX);
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    EXPECT_EQ(a.OneValueItem(), 1u);
    app_.ProtocolMajor = 2;
    app_.ProtocolMinor = 1;
    a = Get(MSG_GET, CAP_EXT_ONLINE_OMNIX);
    EXPECT_EQ(a.conType, TWON_ENUMERATION);
    EXPECT_EQ(a.EnumItems16(), (std::vector<WORD>{TRUE, FALSE}));
    EXPECT_EQ(a.CurrentIndex(), 0u);
    // The default is the current state.
    WORD off = FALSE;
    CAP_SetUpdatingData(CAP_EXT_ONLINE_OMNIX, &off);
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_EXT_ONLINE_OMNIX).OneValueItem(), 0u);
}

TEST_F(DeviceControlTest, ErrorOutputRemembersTheApplicationsSet) {
    DWORD flag = 9;
    WORD v = 1;
    CAP_InitCapability(CAP_EXT_OUTERRORMSG2, &v);
    CAP_CheckSetCaps(CAP_EXT_OUTERRORMSG2, &flag);
    EXPECT_EQ(flag, 0u);
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(CAP_EXT_OUTERRORMSG2, TWTY_UINT16, 3, &cc), TWRC_SUCCESS);
    CAP_CheckSetCaps(CAP_EXT_OUTERRORMSG2, &flag);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(Reset(CAP_EXT_OUTERRORMSG2).OneValueItem(), 1u);
    CAP_CheckSetCaps(CAP_EXT_OUTERRORMSG2, &flag);
    EXPECT_EQ(flag, 0u);
}

TEST_F(DeviceControlTest, PollingErrorAboveTwoKeepsThePreviousValue) {
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(ICAP_EXT_POLLINGSCANBTN_ERR, TWTY_UINT16, 2, &cc), TWRC_SUCCESS);
    EXPECT_EQ(SetOne(ICAP_EXT_POLLINGSCANBTN_ERR, TWTY_UINT16, 3, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Current(ICAP_EXT_POLLINGSCANBTN_ERR), 2u);
}

TEST_F(DeviceControlTest, PanelControlGoesWithItsFunctionCode) {
    TW_UINT16 cc;
    EXPECT_EQ(Current(CAP_EXT_OPERATIONPANELCONTROL), 0x80000000u);
    ASSERT_EQ(SetOne(CAP_EXT_OPERATIONPANELCONTROL, TWTY_UINT32, 5, &cc), TWRC_SUCCESS);
    ASSERT_TRUE(RemoveScannerFunction(&Record(), 0x8000003D));
    ExpectRefused(MSG_GET, CAP_EXT_OPERATIONPANELCONTROL, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    CAP_ResetAll();  // nothing to restore while the record does not offer it
    DWORD v = 0;
    CAP_GetSettingData(CAP_EXT_OPERATIONPANELCONTROL, &v);
    EXPECT_EQ(v, 5u);
}

TEST_F(DeviceControlTest, SerialNumberKeepsAtMost255Characters) {
    const std::string longer(300, 'S');
    CAP_InitCapability(CAP_SERIALNUMBER, const_cast<char*>(longer.c_str()));
    EXPECT_EQ(StringAnswer(MSG_GET, CAP_SERIALNUMBER), longer.substr(0, 255));
    EXPECT_EQ(StringAnswer(MSG_GETDEFAULT, CAP_SERIALNUMBER), longer.substr(0, 255));
    char out[256];
    std::memset(out, 'x', sizeof(out));
    CAP_GetSettingData(CAP_SERIALNUMBER, out);
    EXPECT_EQ(std::string(out), longer.substr(0, 255));
    // A shorter push replaces the whole string, the default along.
    char shorter[] = "A1";
    CAP_SetUpdatingData(CAP_SERIALNUMBER, shorter);
    EXPECT_EQ(StringAnswer(MSG_GETCURRENT, CAP_SERIALNUMBER), "A1");
    EXPECT_EQ(StringAnswer(MSG_GETDEFAULT, CAP_SERIALNUMBER), "A1");
}

TEST_F(DeviceControlTest, PreScanAndDeviceModelOverModelRecords) {
    // This build's model has neither record.
    for (TW_UINT16 id : {TW_UINT16(CAP_EXT_PRESCAN), TW_UINT16(0x8124)})
        for (TW_UINT16 msg : {MSG_GET, MSG_SET, MSG_RESET, MSG_QUERYSUPPORT})
            ExpectRefused(msg, id, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);

    const DWORD on = TRUE;
    vq::CCapExtPreScan prescan(&on);
    app_.ProtocolMajor = 1;
    EXPECT_EQ(Get(MSG_GET, CAP_EXT_PRESCAN, &prescan).conType, TWON_ONEVALUE);
    app_.ProtocolMajor = 2;
    EXPECT_EQ(Get(MSG_GET, CAP_EXT_PRESCAN, &prescan).conType, TWON_ENUMERATION);
    Request r(CAP_EXT_PRESCAN);
    TW_UINT16 cc;
    r.Enumeration(TWTY_BOOL, {TRUE, FALSE}, 1, 0);
    ASSERT_EQ(Operate(MSG_SET, r, &cc, &prescan), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_EXT_PRESCAN, &prescan), 0u);
    r.Enumeration(TWTY_BOOL, {7}, 0, 0);
    EXPECT_EQ(Operate(MSG_SET, r, &cc, &prescan), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    r.Range(TWTY_BOOL, 0, 1, 1, 0, 0);
    EXPECT_EQ(Operate(MSG_SET, r, &cc, &prescan), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    r.Clear();
    ASSERT_EQ(Operate(MSG_RESET, r, &cc, &prescan), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), 1u);
    Answer a = Get(MSG_GET, CAP_EXT_PRESCAN, &prescan);
    EXPECT_EQ(a.CurrentIndex(), 0u);
    EXPECT_EQ(a.DefaultIndex(), 0u);

    const DWORD model = 38;
    vq::CCapExtDeviceModel deviceModel(&model);
    EXPECT_EQ(Current(0x8124, &deviceModel), 38u);
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, 0x8124, &deviceModel).OneValueItem(), 31u);
    ExpectRefused(MSG_SET, 0x8124, TWRC_FAILURE, TWCC_CAPBADOPERATION, &deviceModel);
    ExpectRefused(MSG_RESET, 0x8124, TWRC_FAILURE, TWCC_CAPBADOPERATION, &deviceModel);
}

}  // namespace
