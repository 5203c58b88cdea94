// Feeding, multifeed and paper handling, and the allowed filter list.
#include <gtest/gtest.h>

#include "capabilities/FeederCapabilities.h"
#include "capabilities/ModelValues.h"
#include "capabilities/PaperCapabilities.h"
#include "inprocess_fixture.h"
#include "win32/eventlog.h"

namespace {

using captest::Answer;
using captest::Request;
using captest::TakeAnswer;

// Copies the first wCount entries into a vector, so a whole list can be compared and printed in
// one check. Slots beyond wCount are ignored, and a count of zero gives an empty vector.
std::vector<WORD> Items(const vq::MODEL_ITEMLIST& list) {
    return std::vector<WORD>(list.wItems, list.wItems + list.wCount);
}

class PaperTest : public captest::InProcessTest {};

// Each row writes two record words, rebuilds the list and checks both the area and the default
// pointer. Bit 0x08 of the filter options adds white; bit 0x4000 there, or bit 0x400 of the third
// mask, adds the three codes from 0x8001. The first row has both of the latter bits and still gets
// the three codes once.
TEST_F(PaperTest, FilterListFollowsTheRecord) {
    const std::vector<WORD> colours{TWFT_NONE, TWFT_RED, TWFT_GREEN, TWFT_BLUE};
    // This check has to come before the loop, which moves the pointer itself.
    EXPECT_EQ(vq::model::g_pFilterDefault, &vq::model::kStaticFilterList);  // as loaded
    struct Case {
        DWORD filterOptions;
        DWORD mask3;
        std::vector<WORD> extra;
        bool areaIsDefault;
    } cases[] = {
        {0x0020C017, 0x01B89FA7, {0x8001, 0x8002, 0x8003}, true},  // this build's record
        {0x4008, 0, {TWFT_WHITE, 0x8001, 0x8002, 0x8003}, true},
        {0x4000, 0, {0x8001, 0x8002, 0x8003}, true},
        {0, 0x400, {0x8001, 0x8002, 0x8003}, true},
        {0x08, 0, {TWFT_WHITE}, true},
        {0, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.filterOptions << " " << c.mask3);
        // Without this step the last row would inherit the area pointer left by the row before it,
        // and could not show that a rebuild with nothing to add leaves the default on the static
        // list.
        vq::model::g_pFilterDefault = &vq::model::kStaticFilterList;
        Record().dwFilterOptions = c.filterOptions;
        Record().dwFunctionMask3 = c.mask3;
        vq::RebuildFilterList();
        std::vector<WORD> expected = colours;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        // The area is filled in every row. With both words zero it still receives the four plain
        // colours, although the default pointer does not move to it.
        EXPECT_EQ(Items(vq::model::g_FilterListArea), expected);
        EXPECT_EQ(vq::model::g_pFilterDefault == &vq::model::g_FilterListArea, c.areaIsDefault);
        EXPECT_EQ(Items(*vq::model::g_pFilterDefault), c.areaIsDefault ? expected : colours);
    }
}

// Sets a carrier sheet value, resets, and then looks at the filter list, because the reset of this
// capability is expected to leave the filter default in its rebuilt state as well.
TEST_F(PaperTest, CarrierSheetResetRebuildsTheFilterList) {
    Answer a = Get(MSG_GET, ICAP_EXT_CARRIERSHEET);
    EXPECT_EQ(a.Count(), 23u);
    EXPECT_EQ(a.EnumItems16().back(), 0x1100);
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(ICAP_EXT_CARRIERSHEET, TWTY_UINT16, 0x1015, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_EXT_CARRIERSHEET), 0x1015u);
    Request r(ICAP_EXT_CARRIERSHEET);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).Count(), 23u);
    EXPECT_EQ(Current(ICAP_EXT_CARRIERSHEET), 0u);
    EXPECT_EQ(vq::model::g_pFilterDefault, &vq::model::g_FilterListArea);
    // Seven is the four plain colours plus the three codes from 0x8001, the same result as the
    // first row of the filter test.
    EXPECT_EQ(vq::model::g_FilterListArea.wCount, 7);
}

TEST_F(PaperTest, FeedSideOrderIsCutWhereTheFeederCannotReverse) {
    EXPECT_EQ(Get(MSG_GET, CAP_EXT_FEEDSIDEORDER).EnumItems16(), (std::vector<WORD>{0, 2}));
    TW_UINT16 cc;
    // Value 2 is selected while it is still offered, so that the cut below also has to move the
    // current value and not just shorten the list.
    ASSERT_EQ(SetOne(CAP_EXT_FEEDSIDEORDER, TWTY_UINT16, 2, &cc), TWRC_SUCCESS);
    // Clearing bit 0x04 takes effect at the next MSG_GET: {0, 2} becomes {0}, and the current
    // index falls back to 0 because the selected 2 is gone.
    Record().dwOptions &= ~0x04u;
    Answer a = Get(MSG_GET, CAP_EXT_FEEDSIDEORDER);
    EXPECT_EQ(a.EnumItems16(), (std::vector<WORD>{0}));
    EXPECT_EQ(a.CurrentIndex(), 0u);
    EXPECT_EQ(SetOne(CAP_EXT_FEEDSIDEORDER, TWTY_UINT16, 2, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // The cut is made in the model list itself, not in a copy held by the capability. That is why
    // the RESET below answers {0} and does not bring 2 back.
    EXPECT_EQ(vq::model::g_FeedSideOrder.wCount, 1);  // for the life of the process
    Request r(CAP_EXT_FEEDSIDEORDER);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).EnumItems16(), (std::vector<WORD>{0}));
}

// The list is TRUE at index 0 and FALSE at index 1, so the indexes checked here show the value.
// Enabling the feeder moves both current and default to FALSE without any set on this capability.
TEST_F(PaperTest, ReacquireAllowedDependsOnTheFeeder) {
    EXPECT_EQ(Current(CAP_REACQUIREALLOWED), static_cast<DWORD>(TRUE));
    Answer a = Get(MSG_GET, CAP_REACQUIREALLOWED);
    ASSERT_EQ(a.conType, TWON_ENUMERATION);
    EXPECT_EQ(a.CurrentIndex(), 0u);
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(CAP_FEEDERENABLED, TWTY_BOOL, TRUE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_REACQUIREALLOWED), static_cast<DWORD>(FALSE));
    a = Get(MSG_GET, CAP_REACQUIREALLOWED);
    EXPECT_EQ(a.CurrentIndex(), 1u);
    EXPECT_EQ(a.DefaultIndex(), 1u);
    // The protocol number of the calling application decides the container: with major version 1,
    // MSG_GET answers one value where it gave an enumeration above. The checks that follow run
    // under this setting too.
    app_.ProtocolMajor = 1;
    EXPECT_EQ(Get(MSG_GET, CAP_REACQUIREALLOWED).conType, TWON_ONEVALUE);
    // 13 is 1 + 4 + 8, the TWAIN query bits for get, get default and get current. Set (2) and
    // reset (16) are absent, which agrees with the two refusals below.
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_REACQUIREALLOWED).OneValueItem(), 13u);
    ExpectRefused(MSG_SET, CAP_REACQUIREALLOWED, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    ExpectRefused(MSG_RESET, CAP_REACQUIREALLOWED, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    // CAP_PAPERDETECTABLE is read only the same way.
    ExpectRefused(MSG_SET, CAP_PAPERDETECTABLE, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_PAPERDETECTABLE).OneValueItem(), static_cast<DWORD>(TRUE));
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_PAPERDETECTABLE).OneValueItem(), 13u);
}

// Support queries and reads part ways here: MSG_QUERYSUPPORT succeeds with an INT32 zero, meaning
// no operation is offered, while MSG_GET fails with an unsupported condition.
TEST_F(PaperTest, AutomaticSenseMediumOutsideTheSupportedList) {
    Request r(CAP_AUTOMATICSENSEMEDIUM);
    TW_UINT16 cc;
    ASSERT_EQ(Run(MSG_QUERYSUPPORT, r, &cc), TWRC_SUCCESS);
    Answer q = TakeAnswer(r.cap);
    EXPECT_EQ(q.ItemType(), TWTY_INT32);
    EXPECT_EQ(q.OneValueItem(), 0u);
    ExpectRefused(MSG_GET, CAP_AUTOMATICSENSEMEDIUM, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    // The object itself lacks its model default in this build.
    ExpectRefused(MSG_GET, CAP_AUTOMATICSENSEMEDIUM, TWRC_FAILURE, TWCC_CAPUNSUPPORTED, &vq::g_CapAutomaticSenseMedium);
}

TEST_F(PaperTest, AutomaticSenseMediumWithItsRecords) {
    const DWORD on = TRUE;
    vq::CCapPaperDetectable detectable(&on);
    // The capability is built from its own model default and from the paper detection object it
    // depends on. Both are declared before it, so they are destroyed after it and stay valid for
    // its whole life.
    vq::CCapAutomaticSenseMedium sense(&on, &detectable);
    // This record has no automatic medium sensing bit.
    ExpectRefused(MSG_QUERYSUPPORT, CAP_AUTOMATICSENSEMEDIUM, TWRC_FAILURE, TWCC_CAPUNSUPPORTED, &sense);
    // The same object that was refused a moment ago now reports 31, which is all five query bits
    // (1 + 2 + 4 + 8 + 16). The record bit is therefore consulted on the call, not fixed at
    // construction.
    Record().dwOptions |= 0x01;
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_AUTOMATICSENSEMEDIUM, &sense).OneValueItem(), 31u);
    EXPECT_EQ(Get(MSG_GET, CAP_AUTOMATICSENSEMEDIUM, &sense).conType, TWON_ENUMERATION);
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(CAP_AUTOMATICSENSEMEDIUM, TWTY_BOOL, FALSE, &cc, &sense), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_AUTOMATICSENSEMEDIUM, &sense), static_cast<DWORD>(FALSE));
    Request r(CAP_AUTOMATICSENSEMEDIUM);
    // One valid item does not save the list: the 5 beside TRUE makes the whole set a bad value.
    r.Enumeration(TWTY_BOOL, {TRUE, 5}, 1, 0);
    EXPECT_EQ(Operate(MSG_SET, r, &cc, &sense), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // The value 1 would be acceptable as a BOOL; it is the INT32 item type that gets this
    // container refused.
    r.OneValue(TWTY_INT32, 1);
    EXPECT_EQ(Operate(MSG_SET, r, &cc, &sense), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // A container of another kind is reported with its type, then refused.
    SC_SaveLoggingInfoEvt(1);
    captest::Array16(r, {TRUE}, TWTY_BOOL);
    EXPECT_EQ(Operate(MSG_SET, r, &cc, &sense), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    auto entries = plat::eventlog_entries();
    // The count is asserted because the lines below index into the entries. The first string ends
    // in 3, the TWAIN number of an array container; the second is the entry that goes with the
    // refusal.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].strings.at(0), "[Trace] : 10000005-0000700d-00000003");
    EXPECT_EQ(entries[1].strings.at(0), "[Trace] : 10000005-00006fc3-00000000");
    r.Clear();
    ASSERT_EQ(Operate(MSG_RESET, r, &cc, &sense), TWRC_SUCCESS);
    Answer a = TakeAnswer(r.cap);
    // RESET answers with a single value, although MSG_GET on the same object answers with an
    // enumeration.
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    EXPECT_EQ(a.OneValueItem(), static_cast<DWORD>(TRUE));
    // Without CAP_PAPERDETECTABLE's model default there is no sensing either.
    vq::CCapPaperDetectable undetectable(nullptr);
    vq::CCapAutomaticSenseMedium blind(&on, &undetectable);
    ExpectRefused(MSG_GET, CAP_AUTOMATICSENSEMEDIUM, TWRC_FAILURE, TWCC_CAPUNSUPPORTED, &blind);
}

TEST_F(PaperTest, VirtualDuplexOnlyWithoutADuplexUnit) {
    ExpectRefused(MSG_GET, CAP_EXT_VIRTUALDUPLEX, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);  // no record here
    const DWORD off = 0;
    vq::CCapExtVirtualDuplex virtualDuplex(&off);
    TW_UINT16 cc;
    // Value 1 is refused while the record names a duplex unit, and value 0 is accepted regardless.
    // Once dwDuplexUnit is zero the same set of 1 succeeds.
    EXPECT_EQ(SetOne(CAP_EXT_VIRTUALDUPLEX, TWTY_UINT16, 1, &cc, &virtualDuplex), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(SetOne(CAP_EXT_VIRTUALDUPLEX, TWTY_UINT16, 0, &cc, &virtualDuplex), TWRC_SUCCESS);
    Record().dwDuplexUnit = 0;
    EXPECT_EQ(SetOne(CAP_EXT_VIRTUALDUPLEX, TWTY_UINT16, 1, &cc, &virtualDuplex), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_EXT_VIRTUALDUPLEX, &virtualDuplex), 1u);

    // The selection waits for virtual duplex (the build's object, pushed by the driver).
    vq::CCapExtVirtualDuplexSelected selected(&off);
    // The local virtualDuplex already stands at 1 here, yet the selection is refused: it depends
    // on the global object, which is why the test pushes the value there below. The condition is a
    // sequence error and not an unsupported one, so the query still answers 31.
    ExpectRefused(MSG_GET, CAP_EXT_VIRTUALDUPLEXSELECTED, TWRC_FAILURE, TWCC_CAPSEQERROR, &selected);
    ExpectRefused(MSG_SET, CAP_EXT_VIRTUALDUPLEXSELECTED, TWRC_FAILURE, TWCC_CAPSEQERROR, &selected);
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_EXT_VIRTUALDUPLEXSELECTED, &selected).OneValueItem(), 31u);
    WORD one = 1;
    vq::g_CapExtVirtualDuplex.SetUpdatingData(&one);
    ASSERT_EQ(SetOne(CAP_EXT_VIRTUALDUPLEXSELECTED, TWTY_UINT16, 3, &cc, &selected), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_EXT_VIRTUALDUPLEXSELECTED, &selected), 3u);
}

TEST_F(PaperTest, ModelGatesOfTheVendorCapabilities) {
    // No record in this build, or a record bit this model lacks.
    for (TW_UINT16 id : {CAP_EXT_STAPLEDETECTION, CAP_EXT_PREPICK, CAP_EXT_PAPERPROTECTION,
                         CAP_EXT_ABNORMALSKEWCHECK_ENABLED})
        ExpectRefused(MSG_QUERYSUPPORT, id, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    // Offered here.
    for (TW_UINT16 id : {CAP_EXT_DOUBLEFEEDCONTROL, CAP_EXT_MULTIFEEDUI, ICAP_EXT_MULTIFEEDERRORMODE,
                         ICAP_EXT_MULTIFEED_MODECHANGE_PAPERLENGTH, CAP_EXT_SYNCHRONOUSEJECTION})
        EXPECT_EQ(Get(MSG_QUERYSUPPORT, id).OneValueItem(), 31u) << std::hex << id;
    // Two kinds of gate are closed in turn: a bit in the second function mask for the multifeed
    // UI, then an entry in the scanner function table for the paper length mode change.
    Record().dwFunctionMask2 &= ~0x00080000u;
    ExpectRefused(MSG_GET, CAP_EXT_MULTIFEEDUI, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    ASSERT_EQ(RemoveScannerFunction(g_pScannerTable, 0x80000033), 1);
    ExpectRefused(MSG_GET, ICAP_EXT_MULTIFEED_MODECHANGE_PAPERLENGTH, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);

    // Pre-pick with its paper option: ONEVALUEs in the list only.
    Record().bPaperOptions |= 0x01;
    // This capability was refused in the first loop; raising the paper option bit is enough to
    // make it answer, with 1 as its starting value.
    EXPECT_EQ(Current(CAP_EXT_PREPICK), 1u);
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(CAP_EXT_PREPICK, TWTY_UINT16, 0, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Get(MSG_GET, CAP_EXT_PREPICK).conType, TWON_ONEVALUE);
    EXPECT_EQ(SetOne(CAP_EXT_PREPICK, TWTY_UINT16, 2, &cc), TWRC_CHECKSTATUS);
    Request r(CAP_EXT_PREPICK);
    // Both items are valid for this capability, so the refusal concerns the container: a bad
    // operation with a plain failure, unlike the check status given for the single value 2.
    r.Enumeration(TWTY_UINT16, {1, 0}, 0, 0);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    Record().dwFunctionMask2 |= 0x00008000u;
    EXPECT_EQ(Current(CAP_EXT_PAPERPROTECTION), 1u);
}

TEST_F(PaperTest, MultifeedErrorModeChangesOnlyOnScannersThatCan) {
    TW_UINT16 cc;
    EXPECT_EQ(SetOne(ICAP_EXT_MULTIFEEDERRORMODE, TWTY_UINT16, 0, &cc), TWRC_SUCCESS);
    EXPECT_EQ(SetOne(ICAP_EXT_MULTIFEEDERRORMODE, TWTY_UINT16, 1, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // The refused set leaves the earlier value in place. Value 1 becomes acceptable when bit
    // 0x04000000 of the second function mask is raised.
    EXPECT_EQ(Current(ICAP_EXT_MULTIFEEDERRORMODE), 0u);
    Record().dwFunctionMask2 |= 0x04000000u;
    EXPECT_EQ(SetOne(ICAP_EXT_MULTIFEEDERRORMODE, TWTY_UINT16, 1, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_EXT_MULTIFEEDERRORMODE), 1u);
}

TEST_F(PaperTest, MultifeedUiIsATwoFormBoolean) {
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(CAP_EXT_MULTIFEEDUI, TWTY_BOOL, TRUE, &cc), TWRC_SUCCESS);
    Answer a = Get(MSG_GET, CAP_EXT_MULTIFEEDUI);
    ASSERT_EQ(a.conType, TWON_ENUMERATION);
    EXPECT_EQ(a.CurrentIndex(), 0u);
    Request r(CAP_EXT_MULTIFEEDUI);
    r.Enumeration(TWTY_BOOL, {TRUE, 7}, 1, 0);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    r.Clear();
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), static_cast<DWORD>(FALSE));
    a = Get(MSG_GET, CAP_EXT_MULTIFEEDUI);
    // TRUE sits at index 0 and FALSE at index 1. After the reset both indexes are 1, whereas the
    // current index was 0 while TRUE was set.
    EXPECT_EQ(a.CurrentIndex(), 1u);
    EXPECT_EQ(a.DefaultIndex(), 1u);
}

TEST_F(PaperTest, SkewCheckRemembersTheApplicationAcrossReset) {
    // The initializer gives the item count first and then the items, so the two must be kept in
    // step when the list changes.
    const vq::MODEL_ITEMLIST list = {2, {0, 1}};
    vq::CCapExtAbnormalSkewCheckEnabled skew(&list);
    ExpectRefused(MSG_GET, CAP_EXT_ABNORMALSKEWCHECK_ENABLED, TWRC_FAILURE, TWCC_CAPUNSUPPORTED, &skew);
    Record().wSkewCheck = 1;
    EXPECT_EQ(Get(MSG_GET, CAP_EXT_ABNORMALSKEWCHECK_ENABLED, &skew).conType, TWON_ENUMERATION);
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(CAP_EXT_ABNORMALSKEWCHECK_ENABLED, TWTY_UINT16, 1, &cc, &skew), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_EXT_ABNORMALSKEWCHECK_ENABLED, &skew), 1u);
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_EXT_ABNORMALSKEWCHECK_ENABLED, &skew).OneValueItem(), 0u);
    // CheckSetCaps reports whether the application has made a choice. It becomes 1 with the set,
    // stays 1 through RESET even though the value returns to 0, and goes back to 0 when
    // InitCapability is called.
    EXPECT_EQ(skew.CheckSetCaps(), 1u);
    Request r(CAP_EXT_ABNORMALSKEWCHECK_ENABLED);
    ASSERT_EQ(Operate(MSG_RESET, r, &cc, &skew), TWRC_SUCCESS);
    EXPECT_EQ(skew.CheckSetCaps(), 1u);
    EXPECT_EQ(Current(CAP_EXT_ABNORMALSKEWCHECK_ENABLED, &skew), 0u);
    WORD zero = 0;
    skew.InitCapability(&zero);
    EXPECT_EQ(skew.CheckSetCaps(), 0u);
}

TEST_F(PaperTest, SynchronousEjectionIsCutToOneItem) {
    const vq::MODEL_ITEMLIST list = {3, {0, 1, 2}};
    vq::CCapExtSynchronousEjection ejection(&list);
    // The model list has three items, but just the first is offered while the record lacks the
    // ejection option, and 2 is refused accordingly.
    EXPECT_EQ(Get(MSG_GET, CAP_EXT_SYNCHRONOUSEJECTION, &ejection).EnumItems16(), (std::vector<WORD>{0}));
    TW_UINT16 cc;
    EXPECT_EQ(SetOne(CAP_EXT_SYNCHRONOUSEJECTION, TWTY_UINT16, 2, &cc, &ejection), TWRC_CHECKSTATUS);
    Record().bEjectOptions = 0x04;
    Request r(CAP_EXT_SYNCHRONOUSEJECTION);
    ASSERT_EQ(Operate(MSG_RESET, r, &cc, &ejection), TWRC_SUCCESS);
    // The list is const, so the cut cannot have touched it. Once the option bit is set, RESET
    // offers all three items again, unlike the feed side order, whose cut lasts.
    EXPECT_EQ(TakeAnswer(r.cap).EnumItems16(), (std::vector<WORD>{0, 1, 2}));
    EXPECT_EQ(SetOne(CAP_EXT_SYNCHRONOUSEJECTION, TWTY_UINT16, 2, &cc, &ejection), TWRC_SUCCESS);
    // This build has no list: an empty enumeration, and RESET answers nothing.
    EXPECT_EQ(Get(MSG_GET, CAP_EXT_SYNCHRONOUSEJECTION).Count(), 0u);
    r.Clear();
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(static_cast<HGLOBAL>(r.cap.hContainer), nullptr);
}

}  // namespace
