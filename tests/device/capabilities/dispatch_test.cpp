#include <gtest/gtest.h>

#include "library_fixture.h"

namespace {

using captest::Answer;
using captest::Fix;
using captest::Request;
using captest::TakeAnswer;

class DispatchTest : public captest::CapabilityLibraryTest {};

TEST_F(DispatchTest, BrightnessAnswersItsRangeWithAnExactNegativeMinimum) {
    Answer a = Get(MSG_GET, ICAP_BRIGHTNESS);
    EXPECT_EQ(a.conType, TWON_RANGE);
    ASSERT_EQ(a.bytes.size(), 22u);
    EXPECT_EQ(a.ItemType(), TWTY_FIX32);
    EXPECT_EQ(a.U32(2), Fix(-127, 0));   // min
    EXPECT_EQ(a.U32(6), Fix(127, 0));    // max
    EXPECT_EQ(a.U32(10), Fix(1, 0));     // step
    EXPECT_EQ(a.U32(14), Fix(0, 0));     // default
    EXPECT_EQ(a.U32(18), Fix(0, 0));     // current
}

TEST_F(DispatchTest, CapabilityTheModelDoesNotEnableIsOnlyAnsweredToQuerySupport) {
    Request r(CAP_ENDORSER);
    TW_UINT16 cc;
    EXPECT_EQ(Run(MSG_QUERYSUPPORT, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(cc, TWCC_SUCCESS);
    Answer a = TakeAnswer(r.cap);
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    EXPECT_EQ(a.ItemType(), TWTY_INT32);
    EXPECT_EQ(a.OneValueItem(), 0u);
    for (int msg : {MSG_GET, MSG_SET, MSG_RESET}) {
        EXPECT_EQ(Run(static_cast<TW_UINT16>(msg), r, &cc), TWRC_FAILURE);
        EXPECT_EQ(cc, TWCC_CAPUNSUPPORTED);
        EXPECT_EQ(static_cast<HGLOBAL>(r.cap.hContainer), nullptr);
    }
}

TEST_F(DispatchTest, EnabledVendorIdWithoutObjectFails) {
    Request r(0x8004);
    TW_UINT16 cc;
    EXPECT_EQ(Run(MSG_QUERYSUPPORT, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPUNSUPPORTED);
    EXPECT_EQ(static_cast<HGLOBAL>(r.cap.hContainer), nullptr);
}

TEST_F(DispatchTest, MessagesNoKindServesFailWithBadOperation) {
    // One capability of each kind: one value, enumeration, range, array.
    for (TW_UINT16 id : {CAP_XFERCOUNT, ICAP_COMPRESSION, ICAP_BRIGHTNESS, CAP_SUPPORTEDCAPS}) {
        for (int msg : {MSG_GETFIRST, MSG_GETNEXT, 0x0100}) {
            SCOPED_TRACE(testing::Message() << std::hex << id << " msg " << msg);
            Request r(id);
            TW_UINT16 cc;
            EXPECT_EQ(Run(static_cast<TW_UINT16>(msg), r, &cc), TWRC_FAILURE);
            EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
        }
        Answer q = Get(MSG_QUERYSUPPORT, id);
        EXPECT_EQ(q.ItemType(), TWTY_INT32);
    }
}

TEST_F(DispatchTest, CompressionTakesAByteItemAndRefusesA32BitOne) {
    TW_UINT16 cc;
    EXPECT_EQ(SetOneValue(ICAP_COMPRESSION, TWTY_INT32, TWCP_JPEG, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Current16(ICAP_COMPRESSION), TWCP_NONE);
    EXPECT_EQ(SetOneValue(ICAP_COMPRESSION, TWTY_UINT8, 0xAB00 | TWCP_GROUP4, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current16(ICAP_COMPRESSION), TWCP_GROUP4);
    // A value the list does not hold.
    EXPECT_EQ(SetOneValue(ICAP_COMPRESSION, TWTY_UINT16, 1, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // No container at all.
    Request empty(ICAP_COMPRESSION);
    EXPECT_EQ(Run(MSG_SET, empty, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
}

TEST_F(DispatchTest, NullTripletOrRequestIsRefused) {
    TW_UINT16 cc = 0xBEEF;
    EXPECT_EQ(dispatch_(nullptr, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    TWAIN_TRIPLET triplet{&app_, 1, 1, MSG_GET, nullptr};
    EXPECT_EQ(dispatch_(&triplet, nullptr), TWRC_FAILURE);
}

TEST_F(DispatchTest, NullOriginGetsTheTwain1Forms) {
    Request r(CAP_FEEDERENABLED);
    TW_UINT16 cc;
    ASSERT_EQ(Run(MSG_GET, r, &cc, nullptr), TWRC_SUCCESS);
    Answer a = TakeAnswer(r.cap);
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    EXPECT_EQ(a.ItemType(), TWTY_BOOL);
    EXPECT_EQ(a.OneValueItem(), static_cast<DWORD>(FALSE));
}

TEST_F(DispatchTest, ProtocolDecidesTheFormOfFeederEnabled) {
    // This model's feeder options offer TRUE only.
    Answer two = Get(MSG_GET, CAP_FEEDERENABLED);
    EXPECT_EQ(two.conType, TWON_ENUMERATION);
    EXPECT_EQ(two.ItemType(), TWTY_BOOL);
    EXPECT_EQ(two.EnumItems16(), (std::vector<WORD>{TRUE}));
    EXPECT_LT(two.CurrentIndex(), two.Count());
    EXPECT_LT(two.DefaultIndex(), two.Count());

    app_.ProtocolMajor = 1;
    app_.ProtocolMinor = 9;
    Answer old = Get(MSG_GET, CAP_FEEDERENABLED);
    EXPECT_EQ(old.conType, TWON_ONEVALUE);
    EXPECT_EQ(old.ItemType(), TWTY_BOOL);
}

TEST_F(DispatchTest, TransferCountRefusesZero) {
    TW_UINT16 cc;
    EXPECT_EQ(SetOneValue(CAP_XFERCOUNT, TWTY_INT16, 0, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(static_cast<SHORT>(Current16(CAP_XFERCOUNT)), -1);
    EXPECT_EQ(SetOneValue(CAP_XFERCOUNT, TWTY_INT16, 5, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current16(CAP_XFERCOUNT), 5);
    EXPECT_EQ(SetOneValue(CAP_XFERCOUNT, TWTY_INT16, 0xFFFF, &cc), TWRC_SUCCESS);
    EXPECT_EQ(static_cast<SHORT>(Current16(CAP_XFERCOUNT)), -1);
}

TEST_F(DispatchTest, FeederCapabilitiesNeedTheFeederEnabled) {
    TW_UINT16 cc;
    for (int msg : {MSG_GET, MSG_GETCURRENT, MSG_SET, MSG_RESET}) {
        Request r(CAP_AUTOFEED);
        r.OneValue(TWTY_BOOL, TRUE);
        EXPECT_EQ(Run(static_cast<TW_UINT16>(msg), r, &cc), TWRC_FAILURE) << msg;
        EXPECT_EQ(cc, TWCC_CAPUNSUPPORTED);
    }
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_AUTOFEED).OneValueItem(), 31u);
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_FEEDERLOADED).OneValueItem(), 13u);

    ASSERT_EQ(SetOneValue(CAP_FEEDERENABLED, TWTY_BOOL, TRUE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current16(CAP_AUTOFEED), TRUE);
    EXPECT_EQ(SetOneValue(CAP_AUTOFEED, TWTY_BOOL, FALSE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current16(CAP_AUTOFEED), FALSE);
    // The pages cannot be rewound: only the current value is taken.
    EXPECT_EQ(SetOneValue(CAP_REWINDPAGE, TWTY_BOOL, TRUE, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Current16(CAP_REWINDPAGE), FALSE);
    // The feeder state itself is stored even where the list does not offer the value.
    EXPECT_EQ(SetOneValue(CAP_FEEDERENABLED, TWTY_BOOL, FALSE, &cc), TWRC_SUCCESS);
    Request r(CAP_FEEDERLOADED);
    EXPECT_EQ(Run(MSG_GET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPUNSUPPORTED);
}

TEST_F(DispatchTest, ResetAllRestoresTheDefaultsOfTheResetOrderOnly) {
    typedef DWORD(WINAPI * ResetAllFn)();
    auto resetAll = Entry<ResetAllFn>("CAP_ResetAll");
    ASSERT_NE(resetAll, nullptr);
    TW_UINT16 cc;
    ASSERT_EQ(SetOneValue(CAP_XFERCOUNT, TWTY_INT16, 5, &cc), TWRC_SUCCESS);
    ASSERT_EQ(SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB, &cc), TWRC_SUCCESS);
    char serial[256] = "SN-0042";
    setUpdatingData_(CAP_SERIALNUMBER, serial);

    EXPECT_EQ(resetAll(), 0u);
    EXPECT_EQ(static_cast<SHORT>(Current16(CAP_XFERCOUNT)), -1);
    EXPECT_EQ(Current16(ICAP_PIXELTYPE), TWPT_BW);
    EXPECT_EQ(Get(MSG_GET, ICAP_BITDEPTH).EnumItems16(), (std::vector<WORD>{1}));
    char after[256] = {};
    getSettingData_(CAP_SERIALNUMBER, after);
    EXPECT_STREQ(after, "SN-0042");
}

}  // namespace
