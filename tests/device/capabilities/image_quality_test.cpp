// Vendor ranges, binarization choices, the record-gated image options, the quality check,
// border detection and the extended image information list.
#include <gtest/gtest.h>

#include "capabilities/ImageQualityCapabilities.h"
#include "capabilities/ScannerRecord.h"
#include "inprocess_fixture.h"

namespace {

using captest::Answer;
using captest::Request;
using captest::TakeAnswer;

// Sends messages for the image options through the dispatcher and checks the return code, the
// condition code and the value left behind, because a refused SET may either keep the old value or
// store the nearest bound. Several tests edit the working record between two messages and expect
// the next answer to follow it, without initialising the capability again.
class ImageQualityTest : public captest::InProcessTest {
protected:
    // Puts a code into the working record's extended function list (in place of its first).
    void ListFunction(DWORD code) {
        DWORD* codes = nullptr;
        DWORD count = 0;
        ASSERT_TRUE(vq::GetExtFunctionList(&Record(), &codes, &count));
        ASSERT_GT(count, 0u);
        // The code that stood first is lost, so a capability that depended on it can change as
        // well. The list keeps its length, which is why an empty one has to stop above. That
        // ASSERT leaves only this helper; the calling test goes on.
        codes[0] = code;
    }
};

TEST_F(ImageQualityTest, VendorRangesTruncateAndHoldToTheirBounds) {
    struct Case {
        TW_UINT16 id;
        float value;
        TW_UINT16 rc;
        float current;
    };
    // In these rows the fraction is cut toward zero, so -5.5 is stored as -5 and 12.7 as 12, and
    // losing it still counts as success. A value beyond a bound gives TWRC_CHECKSTATUS and stores
    // the bound itself: 200 becomes 127.
    const Case cases[] = {
        {ICAP_EXT_BRIGHTNESS, 200, TWRC_CHECKSTATUS, 127},  {ICAP_EXT_BRIGHTNESS, -300, TWRC_CHECKSTATUS, -127},
        {ICAP_EXT_CONTRAST, -5.5f, TWRC_SUCCESS, -5},       {ICAP_EXT_THRESHOLD, 12.7f, TWRC_SUCCESS, 12},
        {ICAP_EXT_THRESHOLD, -1, TWRC_CHECKSTATUS, 0},      {ICAP_EXT_AVRKTHRESHOLD, 256, TWRC_CHECKSTATUS, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << c.value);
        TW_UINT16 cc = 0;
        EXPECT_EQ(SetFix(c.id, c.value, &cc), c.rc);
        if (c.rc != TWRC_SUCCESS) EXPECT_EQ(cc, TWCC_BADVALUE);
        EXPECT_FLOAT_EQ(CurrentFix(c.id), c.current);
    }
    // MSG_GET is the whole range; CAP_ResetAll brings the model's five values back.
    Answer a = Get(MSG_GET, ICAP_EXT_AVRKTHRESHOLD);
    EXPECT_EQ(a.conType, TWON_RANGE);
    // The items are minimum, maximum, step, default and current. The current 255 is what the last
    // row above left behind when 256 was held to the maximum.
    EXPECT_EQ(captest::RangeFix(a), (std::vector<float>{0, 255, 1, 83, 255}));
    CAP_ResetAll();
    EXPECT_FLOAT_EQ(CurrentFix(ICAP_EXT_AVRKTHRESHOLD), 83);
    EXPECT_FLOAT_EQ(CurrentFix(ICAP_EXT_THRESHOLD), 128);
}

TEST_F(ImageQualityTest, ChoicesAnswerAsOneValues) {
    Answer a = Get(MSG_GET, ICAP_EXT_BINMODE);
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    EXPECT_EQ(a.OneValueItem(), 0u);
    Request r(ICAP_EXT_BINMODE);
    r.Enumeration(TWTY_UINT16, {0, 1}, 0, 0);
    TW_UINT16 cc;
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);

    EXPECT_EQ(SetOne(ICAP_EXT_SVRKVARIANCE, TWTY_UINT16, 0, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // Unlike the ranges above, a choice off the list is not moved to the nearest one: after the
    // refused 0 the value is still 2, not 1.
    EXPECT_EQ(Current(ICAP_EXT_SVRKVARIANCE), 2u);
    ASSERT_EQ(SetOne(ICAP_EXT_SVRKVARIANCE, TWTY_UINT16, 3, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Get(MSG_GETDEFAULT, ICAP_EXT_SVRKVARIANCE).OneValueItem(), 2u);
    // RESET answers the list unless ComplianceFlags asks for a ONEVALUE.
    r.Clear();
    // The request was made for ICAP_EXT_BINMODE, so it must be given the new identifier before it
    // is used again.
    r.cap.Cap = ICAP_EXT_SVRKVARIANCE;
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    a = TakeAnswer(r.cap);
    EXPECT_EQ(a.conType, TWON_ENUMERATION);
    EXPECT_EQ(a.EnumItems16(), (std::vector<WORD>{1, 2, 3}));
    // Index 1 of {1, 2, 3} is the value 2, so RESET has replaced the 3 set above.
    EXPECT_EQ(a.CurrentIndex(), 1u);
    EXPECT_EQ(Current(ICAP_EXT_SVRKVARIANCE), 2u);
}

TEST_F(ImageQualityTest, RecordGatesOfTheImageOptions) {
    // This build's record has 0x40 in dwImageOptions: no punch-hole removal.
    ASSERT_NE(Record().dwImageOptions & 0x40u, 0u);
    for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET, MSG_RESET, MSG_QUERYSUPPORT})
        ExpectRefused(msg, ICAP_EXT_HOLEPUNCHREMOVAL, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    // Clearing the bit is enough to open the capability; the next GET answers without a new
    // CAP_InitCapability.
    Record().dwImageOptions &= ~0x40u;
    EXPECT_EQ(Get(MSG_GET, ICAP_EXT_HOLEPUNCHREMOVAL).EnumItems16(), (std::vector<WORD>{0, 1, 2}));

    // The vertical-line mask answers an enumeration, and takes one only with the skew check.
    Answer a = Get(MSG_GET, CAP_EXT_VERTLINEMASK_ENABLED);
    EXPECT_EQ(a.conType, TWON_ENUMERATION);
    EXPECT_EQ(a.CurrentIndex(), 1u);
    Request r(CAP_EXT_VERTLINEMASK_ENABLED);
    TW_UINT16 cc;
    r.Enumeration(TWTY_UINT16, {0, 2}, 1, 0);
    Record().wSkewCheck = 0;
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    Record().wSkewCheck = 1;
    // The same request is sent twice, so the refusal above must leave its container intact. Its
    // current index 1 picks the second item, 2.
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_EXT_VERTLINEMASK_ENABLED), 2u);
    ASSERT_TRUE(RemoveScannerFunction(&Record(), 0x80000034));
    ExpectRefused(MSG_GET, CAP_EXT_VERTLINEMASK_ENABLED, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);

    // The image-quality mode needs 0x80000044 or 0x80000045.
    EXPECT_EQ(Current(ICAP_EXT_IMAGEQUALITYMODE), 1u);
    ASSERT_TRUE(RemoveScannerFunction(&Record(), 0x80000045));
    ExpectRefused(MSG_GET, ICAP_EXT_IMAGEQUALITYMODE, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    // 0x80000045 has just been removed, so this answer shows that 0x80000044 is enough alone.
    ListFunction(0x80000044);
    EXPECT_EQ(Current(ICAP_EXT_IMAGEQUALITYMODE), 1u);
}

TEST_F(ImageQualityTest, QualityCheckRefusesOneAndFollowsItsFunctionCode) {
    TW_UINT16 cc;
    EXPECT_EQ(SetOne(ICAP_EXT_VELQ_CHECK, TWTY_UINT32, 1, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Current(ICAP_EXT_VELQ_CHECK), 0u);
    ASSERT_EQ(SetOne(ICAP_EXT_VELQ_CHECK, TWTY_UINT32, 2, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_EXT_VELQ_CHECK), 2u);
    ASSERT_EQ(SetOne(ICAP_EXT_VELQ_STATE, TWTY_UINT32, 6, &cc), TWRC_SUCCESS);
    // 9 is the query bits for GET (1) and GETCURRENT (8). The SET bit (2) is not reported,
    // although the SET above succeeded.
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, ICAP_EXT_VELQ_STATE).OneValueItem(), 9u);

    ListFunction(0x80000003);
    for (TW_UINT16 id : {TW_UINT16(ICAP_EXT_VELQ_CHECK), TW_UINT16(ICAP_EXT_VELQ_STATE)})
        for (TW_UINT16 msg : {MSG_GET, MSG_SET, MSG_RESET, MSG_QUERYSUPPORT})
            ExpectRefused(msg, id, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    // Both capabilities are refused at this point, and CAP_ResetAll is expected to pass over them:
    // the settings stay at 2 and 6. CAP_GetSettingData still reads them, since it does not go
    // through the dispatcher's refusal.
    CAP_ResetAll();
    DWORD check = 0, state = 0;
    CAP_GetSettingData(ICAP_EXT_VELQ_CHECK, &check);
    CAP_GetSettingData(ICAP_EXT_VELQ_STATE, &state);
    EXPECT_EQ(check, 2u);
    EXPECT_EQ(state, 6u);
}

TEST_F(ImageQualityTest, BorderDetectionDefaultIsAlwaysFalse) {
    WORD on = TRUE;
    CAP_InitCapability(ICAP_AUTOMATICBORDERDETECTION, &on);
    EXPECT_EQ(Get(MSG_GETDEFAULT, ICAP_AUTOMATICBORDERDETECTION).OneValueItem(), 0u);
    EXPECT_EQ(Current(ICAP_AUTOMATICBORDERDETECTION), 1u);
    Answer a = Get(MSG_GET, ICAP_AUTOMATICBORDERDETECTION);
    EXPECT_EQ(a.conType, TWON_ENUMERATION);
    // The list has TRUE first: index 0 goes with the current value 1 here, and index 1 with 0
    // after the RESET below.
    EXPECT_EQ(a.CurrentIndex(), 0u);
    // RESET goes back to the model's value, not the driver's.
    Request r(ICAP_AUTOMATICBORDERDETECTION);
    TW_UINT16 cc;
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), 0u);
    EXPECT_EQ(Get(MSG_GET, ICAP_AUTOMATICBORDERDETECTION).CurrentIndex(), 1u);
}

TEST_F(ImageQualityTest, ExtendedImageInfoIsOneReadOnlyArray) {
    const std::vector<WORD> expected = {0x122B, 0x122C, 0x123A, 0x123B, 0x123C, 0x123D, 0x123E, 0x123F, 0x1245};
    for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT}) {
        Answer a = Get(msg, ICAP_SUPPORTEDEXTIMAGEINFO);
        EXPECT_EQ(a.conType, TWON_ARRAY);
        EXPECT_EQ(captest::ArrayItems16(a), expected);
    }
    // 13 is GET (1), GETDEFAULT (4) and GETCURRENT (8), the three messages that succeed above.
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, ICAP_SUPPORTEDEXTIMAGEINFO).OneValueItem(), 13u);
    ExpectRefused(MSG_SET, ICAP_SUPPORTEDEXTIMAGEINFO, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    ExpectRefused(MSG_RESET, ICAP_SUPPORTEDEXTIMAGEINFO, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    // A model list longer than the object's room is held to 64 identifiers.
    vq::MODEL_IDLIST longList{};
    longList.wCount = 100;
    for (WORD i = 0; i < 100; ++i) longList.wIds[i] = static_cast<WORD>(0x1200 + i);
    // This object belongs to the test and is operated directly, so the engine's own list is not
    // touched. The count of 100 must be cut when the list is taken over or answered.
    vq::CIcapSupportedExtImageInfo held(&longList);
    EXPECT_EQ(Get(MSG_GET, ICAP_SUPPORTEDEXTIMAGEINFO, &held).Count(), 64u);
}

}  // namespace
