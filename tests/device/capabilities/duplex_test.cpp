// Feeder order and alignment, duplex, buffers and the source options.
#include <gtest/gtest.h>

#include <cmath>

#include "EscapeSwitches.h"
#include "capabilities/DuplexCapabilities.h"
#include "inprocess_fixture.h"

namespace {

using captest::Answer;
using captest::Request;
using captest::TakeAnswer;

class DuplexTest : public captest::InProcessTest {
protected:
    void SetBool(TW_UINT16 id, WORD value) {
        TW_UINT16 cc;
        ASSERT_EQ(SetOne(id, TWTY_BOOL, value, &cc), TWRC_SUCCESS) << std::hex << id << " condition " << cc;
    }
    DWORD SetCaps(TW_UINT16 id) {
        DWORD v = 7;
        CAP_CheckSetCaps(id, &v);
        return v;
    }
};

TEST_F(DuplexTest, LastPageFirstIsOutOfSequenceWhileDuplexIsOn) {
    SetBool(CAP_FEEDERENABLED, TRUE);
    SetBool(CAP_DUPLEXENABLED, TRUE);
    TW_UINT16 cc;
    EXPECT_EQ(SetOne(CAP_FEEDERORDER, TWTY_UINT16, TWFO_LASTPAGEFIRST, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPSEQERROR);
    EXPECT_EQ(Current(CAP_FEEDERORDER), static_cast<DWORD>(TWFO_FIRSTPAGEFIRST));
    SetBool(CAP_DUPLEXENABLED, FALSE);
    EXPECT_EQ(SetOne(CAP_FEEDERORDER, TWTY_UINT16, TWFO_LASTPAGEFIRST, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_FEEDERORDER), static_cast<DWORD>(TWFO_LASTPAGEFIRST));
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_FEEDERORDER).OneValueItem(), static_cast<DWORD>(TWFO_FIRSTPAGEFIRST));
    // No such order, or a feeder that cannot reverse the pages: a bad value.
    EXPECT_EQ(SetOne(CAP_FEEDERORDER, TWTY_UINT16, 2, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    Record().dwOptions &= ~0x04u;
    EXPECT_EQ(SetOne(CAP_FEEDERORDER, TWTY_UINT16, TWFO_LASTPAGEFIRST, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    Record().wFamily = 12;  // the scan-manager pseudo model takes it
    EXPECT_EQ(SetOne(CAP_FEEDERORDER, TWTY_UINT16, TWFO_LASTPAGEFIRST, &cc), TWRC_SUCCESS);
}

TEST_F(DuplexTest, OrderAndAlignmentNeedTheFeederOutsideDriverSettingMode) {
    ExpectRefused(MSG_GET, CAP_FEEDERORDER, TWRC_FAILURE, TWCC_CAPSEQERROR);
    ExpectRefused(MSG_RESET, CAP_FEEDERORDER, TWRC_FAILURE, TWCC_CAPSEQERROR);
    ExpectRefused(MSG_GET, CAP_FEEDERALIGNMENT, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    TW_UINT16 cc;
    EXPECT_EQ(SetOne(CAP_FEEDERORDER, TWTY_UINT16, TWFO_FIRSTPAGEFIRST, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPSEQERROR);
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_FEEDERORDER).OneValueItem(), 31u);
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_FEEDERALIGNMENT).OneValueItem(), 13u);

    vq::SetComplianceFlags(vq::kComplianceDriverSetting);
    EXPECT_EQ(Current(CAP_FEEDERORDER), static_cast<DWORD>(TWFO_FIRSTPAGEFIRST));
    EXPECT_EQ(Current(CAP_FEEDERALIGNMENT), static_cast<DWORD>(TWFA_CENTER));
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_FEEDERALIGNMENT).OneValueItem(), static_cast<DWORD>(TWFA_CENTER));
    ExpectRefused(MSG_SET, CAP_FEEDERALIGNMENT, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    ExpectRefused(MSG_RESET, CAP_FEEDERALIGNMENT, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    // In driver setting mode a refused last page first tells duplex from a bad value.
    SetBool(CAP_DUPLEXENABLED, TRUE);
    EXPECT_EQ(SetOne(CAP_FEEDERORDER, TWTY_UINT16, TWFO_LASTPAGEFIRST, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPSEQERROR);
    EXPECT_EQ(SetOne(CAP_FEEDERORDER, TWTY_UINT16, 3, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
}

TEST_F(DuplexTest, UnitThatDoesNotScanTheBack) {
    Record().dwDuplexUnit = 0;
    EXPECT_EQ(Current(CAP_DUPLEX), static_cast<DWORD>(TWDX_NONE));
    TW_UINT16 cc;
    for (WORD v : {TRUE, FALSE}) {
        EXPECT_EQ(SetOne(CAP_DUPLEXENABLED, TWTY_BOOL, v, &cc), TWRC_FAILURE);
        EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    }
    EXPECT_EQ(SetOne(CAP_EXT_DUALSIDE, TWTY_BOOL, TRUE, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(SetOne(CAP_EXT_DUALSIDE, TWTY_BOOL, FALSE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_EXT_DUALSIDE), static_cast<DWORD>(TRUE));  // nothing stored
    EXPECT_EQ(SetCaps(CAP_EXT_DUALSIDE), 0u);
    // With the unit back, the list follows the record again.
    Record().dwDuplexUnit = 1;
    EXPECT_EQ(Current(CAP_DUPLEX), static_cast<DWORD>(TWDX_1PASSDUPLEX));
    EXPECT_EQ(SetOne(CAP_EXT_DUALSIDE, TWTY_BOOL, FALSE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_EXT_DUALSIDE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(SetCaps(CAP_EXT_DUALSIDE), 1u);
}

TEST_F(DuplexTest, ModelWithoutDuplexUnlessTheEscapeStandsIn) {
    Record().dwOptions &= ~0x08u;
    for (TW_UINT16 id : {CAP_DUPLEX, CAP_DUPLEXENABLED})
        for (TW_UINT16 msg : {MSG_GET, MSG_QUERYSUPPORT}) ExpectRefused(msg, id, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    vq::EscapeSwitchState().wDuplexOverride = 1;
    EXPECT_EQ(Current(CAP_DUPLEX), static_cast<DWORD>(TWDX_1PASSDUPLEX));
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_DUPLEX).OneValueItem(), 13u);
    ExpectRefused(MSG_SET, CAP_DUPLEX, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    EXPECT_EQ(Current(CAP_DUPLEXENABLED), static_cast<DWORD>(FALSE));
}

TEST_F(DuplexTest, DuplexEnabledAnswersInTheApplicationsFormAndKeepsItsIndexOnTrue) {
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(CAP_DUPLEXENABLED, TWTY_BOOL, 5, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_DUPLEXENABLED), 5u);  // stored as given
    Answer a = Get(MSG_GET, CAP_DUPLEXENABLED);
    ASSERT_EQ(a.conType, TWON_ENUMERATION);
    EXPECT_EQ(a.EnumItems16(), (std::vector<WORD>{TRUE, FALSE}));
    EXPECT_EQ(a.CurrentIndex(), 0u);  // on TRUE
    EXPECT_EQ(a.DefaultIndex(), 1u);
    EXPECT_EQ(SetCaps(CAP_DUPLEXENABLED), 1u);
    app_.ProtocolMajor = 1;
    app_.ProtocolMinor = 9;
    a = Get(MSG_GET, CAP_DUPLEXENABLED);
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    EXPECT_EQ(a.OneValueItem(), 5u);
    Request r(CAP_DUPLEXENABLED);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), static_cast<DWORD>(FALSE));
    EXPECT_EQ(SetCaps(CAP_DUPLEXENABLED), 0u);
    // An enumeration's item at its current index is the value.
    r.Enumeration(TWTY_BOOL, {FALSE, TRUE}, 1, 0);
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_DUPLEXENABLED), static_cast<DWORD>(TRUE));
}

TEST_F(DuplexTest, AutoScanStoresAnyNonzeroAsTrue) {
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(CAP_AUTOSCAN, TWTY_UINT16, 5, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_AUTOSCAN), static_cast<DWORD>(TRUE));
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_AUTOSCAN).OneValueItem(), static_cast<DWORD>(FALSE));
}

TEST_F(DuplexTest, BufferCountsKeepTheNearestBound) {
    struct Case {
        TW_UINT16 id;
        DWORD value;
        TW_UINT16 rc;
        DWORD stored;
    } cases[] = {
        {CAP_MAXBATCHBUFFERS, 0, TWRC_CHECKSTATUS, 1},     {CAP_MAXBATCHBUFFERS, 150, TWRC_CHECKSTATUS, 99},
        {CAP_MAXBATCHBUFFERS, 42, TWRC_SUCCESS, 42},       {CAP_EXT_MAXBUFFERSIZE, 200, TWRC_SUCCESS, 200},
        {CAP_EXT_MAXBUFFERSIZE, 0x10000, TWRC_CHECKSTATUS, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << std::dec << " " << c.value);
        TW_UINT16 cc;
        EXPECT_EQ(SetOne(c.id, TWTY_UINT32, c.value, &cc), c.rc);
        EXPECT_EQ(cc, c.rc == TWRC_SUCCESS ? TWCC_SUCCESS : TWCC_BADVALUE);
        EXPECT_EQ(Current(c.id), c.stored);
        DWORD setting = 0;
        CAP_GetSettingData(c.id, &setting);
        EXPECT_EQ(setting, c.stored);
    }
    Answer q = Get(MSG_QUERYSUPPORT, CAP_MAXBATCHBUFFERS);
    EXPECT_EQ(q.ItemType(), TWTY_UINT32);
    EXPECT_EQ(q.OneValueItem(), 31u);
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_EXT_MAXBUFFERSIZE).ItemType(), TWTY_INT32);
    Answer range = Get(MSG_GET, CAP_MAXBATCHBUFFERS);
    ASSERT_EQ(range.conType, TWON_RANGE);
    EXPECT_EQ(range.ItemType(), TWTY_UINT32);
    EXPECT_EQ(range.U32(2), 1u);
    EXPECT_EQ(range.U32(6), 99u);
    EXPECT_EQ(range.U32(14), 5u);
    EXPECT_EQ(range.U32(18), 42u);
    // A range of whole numbers goes through the range check.
    Request r(CAP_MAXBATCHBUFFERS);
    TW_UINT16 cc;
    r.Range(TWTY_UINT32, 2, 50, 1, 5, 10);
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_MAXBATCHBUFFERS), 10u);
    r.Range(TWTY_UINT32, 2, 150, 1, 5, 10);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_CHECKSTATUS);
    // The driver's values: a double to initialise, a whole number to update.
    double initial = 7;
    CAP_InitCapability(CAP_MAXBATCHBUFFERS, &initial);
    EXPECT_EQ(Current(CAP_MAXBATCHBUFFERS), 7u);
    DWORD update = 12;
    CAP_SetUpdatingData(CAP_MAXBATCHBUFFERS, &update);
    EXPECT_EQ(Current(CAP_MAXBATCHBUFFERS), 12u);
    // A build without the vendor range offers nothing.
    vq::CCapExtMaxBufferSize absent(nullptr);
    ExpectRefused(MSG_QUERYSUPPORT, CAP_EXT_MAXBUFFERSIZE, TWRC_FAILURE, TWCC_CAPUNSUPPORTED, &absent);
}

TEST_F(DuplexTest, DriverCountsPastAnyRangeAreAnsweredSaturatedAndNeverSnapped) {
    DWORD huge = 0xFFFFFFFFu;
    CAP_SetUpdatingData(CAP_MAXBATCHBUFFERS, &huge);
    EXPECT_EQ(Current(CAP_MAXBATCHBUFFERS), 0xFFFFFFFFu);
    EXPECT_EQ(Get(MSG_GET, CAP_MAXBATCHBUFFERS).U32(18), 0xFFFFFFFFu);
    // A current value that is no number stays out of a later range check.
    double nan = std::nan("");
    CAP_InitCapability(CAP_MAXBATCHBUFFERS, &nan);
    Request r(CAP_MAXBATCHBUFFERS);
    r.Range(TWTY_UINT32, 2, 50, 1, 5, 500);
    TW_UINT16 cc;
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Current(CAP_MAXBATCHBUFFERS), 0u);
}

TEST_F(DuplexTest, ClearBuffersRefusesUnknownModesAndAnswersItsCurrentAsDefault) {
    TW_UINT16 cc;
    EXPECT_EQ(SetOne(CAP_CLEARBUFFERS, TWTY_UINT16, 3, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Current(CAP_CLEARBUFFERS), static_cast<DWORD>(TWCB_AUTO));
    ASSERT_EQ(SetOne(CAP_CLEARBUFFERS, TWTY_UINT16, TWCB_NOCLEAR, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_CLEARBUFFERS).OneValueItem(), static_cast<DWORD>(TWCB_NOCLEAR));
    Request r(CAP_CLEARBUFFERS);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), static_cast<DWORD>(TWCB_AUTO));
}

TEST_F(DuplexTest, DeviceEventsAreTheAllowedOnesInRequestOrder) {
    // Not in this model's supported list: the object is reached through CAP_CapsOperation.
    ExpectRefused(MSG_GET, CAP_DEVICEEVENT, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    Request r(CAP_DEVICEEVENT);
    TW_UINT16 cc;
    captest::Array16(r, {TWDE_PAPERJAM, 6, TWDE_PAPERDOUBLEFEED});
    EXPECT_EQ(Operate(MSG_SET, r, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    r.Clear();
    ASSERT_EQ(Operate(MSG_GET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(captest::ArrayItems16(TakeAnswer(r.cap)), (std::vector<WORD>{TWDE_PAPERJAM, TWDE_PAPERDOUBLEFEED}));
    captest::Array16(r, {6});
    EXPECT_EQ(Operate(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    r.Clear();
    ASSERT_EQ(Operate(MSG_GETCURRENT, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(captest::ArrayItems16(TakeAnswer(r.cap)).size(), 2u);
    BYTE setting[4 + 2 * 16] = {};
    CAP_GetSettingData(CAP_DEVICEEVENT, setting);
    EXPECT_EQ(setting[0], 2);
    EXPECT_EQ(setting[4], TWDE_PAPERJAM);

    // A driver value other than 0 makes it read only.
    WORD readOnly = 1;
    CAP_SetUpdatingData(CAP_DEVICEEVENT, &readOnly);
    captest::Array16(r, {TWDE_PAPERJAM});
    EXPECT_EQ(Operate(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPSEQERROR);
    r.Clear();
    EXPECT_EQ(Operate(MSG_RESET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPSEQERROR);
    WORD settable = 0;
    CAP_InitCapability(CAP_DEVICEEVENT, &settable);
    ASSERT_EQ(Operate(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).Count(), 0u);
}

TEST_F(DuplexTest, JobControlWithoutItsTablesIsUnsupported) {
    for (TW_UINT16 msg : {MSG_GET, MSG_QUERYSUPPORT, MSG_SET})
        ExpectRefused(msg, CAP_JOBCONTROL, TWRC_FAILURE, TWCC_CAPUNSUPPORTED, &vq::g_IcapJobSeparation);
    // A build that has them: ONEVALUE SETs only, the count from the initial table.
    const vq::MODEL_ITEMLIST initial = {2, {0, 1}};
    const vq::MODEL_ITEMLIST deflt = {3, {0, 1, 2}};
    vq::CIcapJobSeparation job(&initial, &deflt);
    EXPECT_EQ(Get(MSG_GET, CAP_JOBCONTROL, &job).EnumItems16(), (std::vector<WORD>{0, 1}));
    TW_UINT16 cc;
    EXPECT_EQ(SetOne(CAP_JOBCONTROL, TWTY_UINT16, 1, &cc, &job), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_JOBCONTROL, &job), 1u);
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_JOBCONTROL, &job).OneValueItem(), 0u);
    Request r(CAP_JOBCONTROL);
    r.Enumeration(TWTY_UINT16, {0}, 0, 0);
    EXPECT_EQ(Operate(MSG_SET, r, &cc, &job), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    r.Clear();
    ASSERT_EQ(Operate(MSG_RESET, r, &cc, &job), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_JOBCONTROL, &job), 0u);
}

TEST_F(DuplexTest, OptionsRememberAnApplicationsSet) {
    TW_UINT16 cc;
    EXPECT_EQ(SetCaps(CAP_EXT_SELSCANNER), 0u);
    ASSERT_EQ(SetOne(CAP_EXT_SELSCANNER, TWTY_BOOL, FALSE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(SetCaps(CAP_EXT_SELSCANNER), 1u);
    Request r(CAP_EXT_SELSCANNER);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), static_cast<DWORD>(TRUE));
    EXPECT_EQ(SetCaps(CAP_EXT_SELSCANNER), 0u);
    // The driver's value becomes the default RESET goes back to.
    WORD two = 2;
    CAP_InitCapability(CAP_EXT_OUTERRORMSG, &two);
    ASSERT_EQ(SetOne(CAP_EXT_OUTERRORMSG, TWTY_UINT16, 7, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_EXT_OUTERRORMSG).OneValueItem(), 2u);
    r.cap.Cap = CAP_EXT_OUTERRORMSG;
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), 2u);
    // A build without the entries refuses every message.
    vq::CCapExtReadAhead absent(nullptr);
    ExpectRefused(MSG_GET, CAP_EXT_READAHEAD, TWRC_FAILURE, TWCC_CAPUNSUPPORTED, &absent);
    EXPECT_EQ(Current(CAP_EXT_READAHEAD), static_cast<DWORD>(FALSE));
}

TEST_F(DuplexTest, SourceDataAndUiOnlyAreReadOnlyTrue) {
    for (TW_UINT16 id : {CAP_CUSTOMDSDATA, CAP_ENABLEDSUIONLY}) {
        EXPECT_EQ(Current(id), static_cast<DWORD>(TRUE));
        EXPECT_EQ(Get(MSG_QUERYSUPPORT, id).OneValueItem(), 13u);
        ExpectRefused(MSG_SET, id, TWRC_FAILURE, TWCC_CAPBADOPERATION);
        ExpectRefused(MSG_RESET, id, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    }
    WORD no = FALSE;
    CAP_InitCapability(CAP_CUSTOMDSDATA, &no);
    CAP_InitCapability(CAP_ENABLEDSUIONLY, &no);
    EXPECT_EQ(Current(CAP_CUSTOMDSDATA), static_cast<DWORD>(TRUE));
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_ENABLEDSUIONLY).OneValueItem(), static_cast<DWORD>(FALSE));
    // CAP_ENDORSER is mapped but not enabled here; its object is a plain TW_UINT32.
    EXPECT_EQ(Get(MSG_GET, CAP_ENDORSER, &vq::g_CapEndorser).ItemType(), TWTY_UINT32);
}

}  // namespace
