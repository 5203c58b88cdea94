// The lists of capabilities and the device-state Booleans.
#include <gtest/gtest.h>

#include <algorithm>

#include "EscapeSwitches.h"
#include "capabilities/CapabilityTable.h"
#include "capabilities/ListCapabilities.h"
#include "capabilities/ModelValues.h"
#include "inprocess_fixture.h"

namespace {

using captest::Answer;
using captest::ArrayItems16;
using captest::Request;
using captest::TakeAnswer;

// Reads the lists through the same requests an application sends, so the tests see the filtering
// by model record and driver switches as well as the stored ids.
class CapabilityListsTest : public captest::InProcessTest {
protected:
    // Builds a new answer at each call. Tests call it again after each change of a switch or
    // record field, since a vector kept from earlier does not follow the change.
    std::vector<WORD> Supported() {
        Answer a = Get(MSG_GET, CAP_SUPPORTEDCAPS);
        EXPECT_EQ(a.conType, TWON_ARRAY);
        EXPECT_EQ(a.ItemType(), TWTY_UINT16);
        return ArrayItems16(a);
    }
    static bool Has(const std::vector<WORD>& ids, WORD id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
};

// The answer is the model's stored list minus the ids whose conditions the record does not meet.
// The expectation is built by the same subtraction, so it also fixes the order. The separate count
// of 111 catches a change in the stored list itself, which the comparison alone would follow
// silently.
TEST_F(CapabilityListsTest, SupportedCapsLeaveOutWhatTheRecordDoesNotOffer) {
    const std::vector<WORD> ids = Supported();
    const std::vector<WORD> left = {0x1026, 0x1027, 0x1028, 0x1029, 0x102A, 0x102B, 0x1152,
                                    0x80F1, 0x80FC, 0x80FD, 0x80FE, 0x8106, 0x8107, 0x8112};
    std::vector<WORD> expected;
    const vq::MODEL_IDLIST& stored = vq::model::kSupportedCaps;
    for (WORD i = 0; i < stored.wCount; ++i)
        if (!Has(left, stored.wIds[i])) expected.push_back(stored.wIds[i]);
    EXPECT_EQ(ids.size(), 111u);
    EXPECT_EQ(ids, expected);  // in the stored order
    EXPECT_TRUE(Has(ids, CAP_DUPLEX));
    EXPECT_TRUE(Has(ids, 0x811F));
    // GETCURRENT and GETDEFAULT answer the same list.
    EXPECT_EQ(ArrayItems16(Get(MSG_GETCURRENT, CAP_SUPPORTEDCAPS)), ids);
    EXPECT_EQ(ArrayItems16(Get(MSG_GETDEFAULT, CAP_SUPPORTEDCAPS)), ids);
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_SUPPORTEDCAPS).OneValueItem(), 13u);
    ExpectRefused(MSG_SET, CAP_SUPPORTEDCAPS, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    ExpectRefused(MSG_RESET, CAP_SUPPORTEDCAPS, TWRC_FAILURE, TWCC_CAPBADOPERATION);
}

// The list is worked out again for each request, so driver switches act at once and in both
// directions.
TEST_F(CapabilityListsTest, SupportedCapsFollowTheDriversSwitches) {
    WORD on = 1;
    ASSERT_EQ(SC_Escape(18, &on, nullptr), 0u);
    EXPECT_TRUE(Has(Supported(), ICAP_AUTOMATICROTATE));
    ASSERT_EQ(SC_Escape(26, nullptr, nullptr), 0u);
    std::vector<WORD> ids = Supported();
    EXPECT_FALSE(Has(ids, 0x811F));
    // Still 111: rotation joined through switch 18 and 0x811F left through switch 26, so 111 + 1 -
    // 1.
    EXPECT_EQ(ids.size(), 111u);
    vq::EscapeSwitchState().dwOffModeAvailable = 1;
    EXPECT_TRUE(Has(Supported(), CAP_EXT_OFFMODE));
    // Duplex goes with the model's duplex unit or the driver's override.
    Record().dwOptions &= ~0x08u;
    EXPECT_FALSE(Has(Supported(), CAP_DUPLEXENABLED));
    vq::EscapeSwitchState().wDuplexOverride = 1;
    EXPECT_TRUE(Has(Supported(), CAP_DUPLEXENABLED));
}

// Asks the rule directly, without requests or the fixture, so it loads the record of model 29
// itself. The changes to the record add up from step to step, and the order of the checks matters.
TEST(SupportedCapRule, RecordConditions) {
    CAP_GetScannerTablePtr(29, nullptr);
    // A reference to the global record, not a copy: the rule has to see the fields changed here.
    SCANNER_TABLE& r = *g_pScannerTable;
    EXPECT_FALSE(vq::SupportedCapListed(CAP_PRINTER));
    r.wImprinter = 0x100;
    EXPECT_TRUE(vq::SupportedCapListed(CAP_PRINTERSUFFIX));
    r.wImprinter = 0x400;
    EXPECT_FALSE(vq::SupportedCapListed(CAP_ENDORSER));
    // wImprinter still holds 0x400, which did not list the endorser, so the second field alone is
    // enough.
    r.wImprinter2 = 1;
    EXPECT_TRUE(vq::SupportedCapListed(CAP_ENDORSER));
    EXPECT_FALSE(vq::SupportedCapListed(ICAP_AUTOMATICDESKEW));
    r.dwDeskew = 1;
    EXPECT_TRUE(vq::SupportedCapListed(ICAP_AUTOMATICDESKEW));
    // No model record of its own in this build.
    EXPECT_FALSE(vq::SupportedCapListed(CAP_AUTOMATICSENSEMEDIUM));
    EXPECT_TRUE(vq::SupportedCapListed(ICAP_EXT_LENGTHDETECTION));
    EXPECT_TRUE(vq::SupportedCapListed(ICAP_EXT_IMAGEQUALITYMODE));
    EXPECT_FALSE(vq::SupportedCapListed(CAP_EXT_ABNORMALSKEWCHECK_ENABLED));
    r.wSkewCheck = 1;
    EXPECT_TRUE(vq::SupportedCapListed(CAP_EXT_ABNORMALSKEWCHECK_ENABLED));
    // The bits are added to the mask and tested together, so this block does not tell which bit
    // belongs to which id.
    r.dwFunctionMask2 |= 0x0E008000;
    for (WORD id : {WORD(0x80FE), WORD(0x8106), WORD(0x8107), WORD(0x8109), WORD(0x8111)})
        EXPECT_TRUE(vq::SupportedCapListed(id)) << std::hex << id;
    // Clearing the whole mask takes away the carrier sheet and split image, while crop priority
    // does not depend on it.
    r.dwFunctionMask3 = 0;
    EXPECT_FALSE(vq::SupportedCapListed(ICAP_EXT_CARRIERSHEET));
    EXPECT_FALSE(vq::SupportedCapListed(ICAP_EXT_SPLITIMAGE));
    EXPECT_TRUE(vq::SupportedCapListed(ICAP_EXT_CROPPRIORITY));
    // Expected answers for each model key. Key 42 lists 0x8120 alone, 63 lists 0x8120 to 0x8122,
    // 39 lists only 0x8124 and 29 none of them. 0x8122 has no column of its own because it follows
    // 0x8121.
    struct KeyCase {
        WORD key;
        bool id8120, id8121, id8124;
    } keys[] = {{29, false, false, false}, {42, true, false, false}, {63, true, true, false}, {39, false, false, true}};
    for (const KeyCase& k : keys) {
        r.wModelKey = k.key;
        EXPECT_EQ(vq::SupportedCapListed(0x8120), k.id8120) << k.key;
        EXPECT_EQ(vq::SupportedCapListed(0x8121), k.id8121) << k.key;
        EXPECT_EQ(vq::SupportedCapListed(0x8122), k.id8121) << k.key;
        EXPECT_EQ(vq::SupportedCapListed(0x8124), k.id8124) << k.key;
    }
}

// Kind 3 hands out the shared reset list itself, not a copy, so a caller must neither free nor
// change it. Each call answers 1, even for kind 2 and for a null target, so the return value does
// not show whether a pointer was written.
TEST_F(CapabilityListsTest, EscapeKindThreeGivesTheResetOrder) {
    const WORD* p = nullptr;
    EXPECT_EQ(CAP_Escape(CAP_SUPPORTEDCAPS, 3, &p), 1u);
    EXPECT_EQ(p, vq::ResetOrder());
    // A marker that is compared but never dereferenced; it shows that kind 2 leaves the caller's
    // pointer alone.
    const WORD* untouched = reinterpret_cast<const WORD*>(0x1234);
    EXPECT_EQ(CAP_Escape(CAP_SUPPORTEDCAPS, 2, &untouched), 1u);
    EXPECT_EQ(untouched, reinterpret_cast<const WORD*>(0x1234));
    EXPECT_EQ(CAP_Escape(CAP_SUPPORTEDCAPS, 3, nullptr), 1u);
}

TEST_F(CapabilityListsTest, ExtendedCapsAreTheStoredList) {
    // The ids come back in stored order, which is not sorted: 0x1009 stands before 0x1008.
    EXPECT_EQ(ArrayItems16(Get(MSG_GET, CAP_EXTENDEDCAPS)), (std::vector<WORD>{0x1009, 0x1008, 0x100A}));
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_EXTENDEDCAPS).OneValueItem(), 13u);
    ExpectRefused(MSG_SET, CAP_EXTENDEDCAPS, TWRC_FAILURE, TWCC_CAPBADOPERATION);
}

// An application can only read this state. The driver's push changes the current value and the
// default together, so GETDEFAULT follows the device as well.
TEST_F(CapabilityListsTest, DeviceOnlineIsWhatTheDriverPushes) {
    EXPECT_EQ(Current(CAP_DEVICEONLINE), static_cast<DWORD>(FALSE));
    TW_UINT16 cc;
    EXPECT_EQ(SetOne(CAP_DEVICEONLINE, TWTY_BOOL, TRUE, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    ExpectRefused(MSG_RESET, CAP_DEVICEONLINE, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_DEVICEONLINE).OneValueItem(), 13u);
    WORD on = TRUE;
    CAP_SetUpdatingData(CAP_DEVICEONLINE, &on);
    EXPECT_EQ(Current(CAP_DEVICEONLINE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_DEVICEONLINE).OneValueItem(), static_cast<DWORD>(TRUE));
    Answer a = Get(MSG_GET, CAP_DEVICEONLINE);
    EXPECT_EQ(a.conType, TWON_ENUMERATION);
    EXPECT_EQ(a.CurrentIndex(), 0u);
    app_.ProtocolMajor = 1;
    a = Get(MSG_GET, CAP_DEVICEONLINE);
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    EXPECT_EQ(a.OneValueItem(), static_cast<DWORD>(TRUE));
    CAP_ResetAll();  // does not touch it
    EXPECT_EQ(Current(CAP_DEVICEONLINE), static_cast<DWORD>(TRUE));
}

TEST_F(CapabilityListsTest, IndicatorsAndUiControllable) {
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(CAP_INDICATORS, TWTY_BOOL, FALSE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_INDICATORS), static_cast<DWORD>(FALSE));
    WORD off = FALSE;
    // Gives the default a value that differs from the model's, so that the RESET below shows which
    // of the two it uses.
    CAP_InitCapability(CAP_INDICATORS, &off);
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_INDICATORS).OneValueItem(), static_cast<DWORD>(FALSE));
    // RESET goes back to the model's TRUE, not the driver's default.
    Request r(CAP_INDICATORS);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    Answer a = TakeAnswer(r.cap);
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    EXPECT_EQ(a.OneValueItem(), static_cast<DWORD>(TRUE));
    // 31 is 1 + 2 + 4 + 8 + 16, so SET and RESET are offered on top of the three reads.
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_INDICATORS).OneValueItem(), 31u);

    EXPECT_EQ(Current(CAP_UICONTROLLABLE), static_cast<DWORD>(TRUE));
    ExpectRefused(MSG_SET, CAP_UICONTROLLABLE, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    ExpectRefused(MSG_RESET, CAP_UICONTROLLABLE, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_UICONTROLLABLE).OneValueItem(), 13u);
    // The driver may change what an application may not. Unlike CAP_DEVICEONLINE, this value does
    // return to TRUE on CAP_ResetAll.
    CAP_SetUpdatingData(CAP_UICONTROLLABLE, &off);
    EXPECT_EQ(Current(CAP_UICONTROLLABLE), static_cast<DWORD>(FALSE));
    CAP_ResetAll();
    EXPECT_EQ(Current(CAP_UICONTROLLABLE), static_cast<DWORD>(TRUE));
}

}  // namespace
