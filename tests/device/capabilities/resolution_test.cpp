// Resolutions, units, physical sizes and scalings, on this build's record unless a test
// changes it.
#include <gtest/gtest.h>

#include "capabilities/ModelValues.h"
#include "inprocess_fixture.h"

namespace {

using captest::Answer;
using captest::EnumFix;
using captest::RangeFix;
using captest::Request;
using captest::TakeAnswer;

// Tests reach the engine by two routes: TWAIN operations, whose values are in the current unit,
// and the value services wrapped here, which take and return dots per inch as doubles.
class ResolutionTest : public captest::InProcessTest {
protected:
    // Init and Push are not interchangeable. On this record Init switches a resolution from the
    // model list to a range, while Push changes the value and leaves the mode as it is, which the
    // list mode scaling test relies on.
    void Init(TW_UINT16 id, double dpi) { CAP_InitCapability(id, &dpi); }
    void Push(TW_UINT16 id, double dpi) { CAP_SetUpdatingData(id, &dpi); }
    double Setting(TW_UINT16 id) {
        // A result of -1 means that the service wrote nothing.
        double v = -1;
        CAP_GetSettingData(id, &v);
        return v;
    }
    // The five expected values are minimum, maximum, step, default and current, in that order. The
    // size is asserted before the loop so that a short answer cannot be indexed past its end, and
    // the tolerance allows for the 16-bit fraction of FIX32.
    void ExpectRange(const Answer& a, std::vector<float> expected) {
        ASSERT_EQ(a.conType, TWON_RANGE);
        EXPECT_EQ(a.ItemType(), TWTY_FIX32);
        std::vector<float> got = RangeFix(a);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-4) << "item " << i;
    }
};

TEST_F(ResolutionTest, ListModeServicesBeforeTheDriverInitialises) {
    WORD r = 0;
    // Positions outside the eight items are held to the ends: -1 gives the first resolution, 100,
    // and 20 gives the last, 600.
    CAP_GetResolutionList(ICAP_XRESOLUTION, -1, &r);
    EXPECT_EQ(r, 100);  // index 0 stays on the first item
    CAP_GetResolutionList(ICAP_XRESOLUTION, 20, &r);
    EXPECT_EQ(r, 600);
    // The step starts at 9 so that the 0 checked below must have been written by the call; a zero
    // step goes with list mode.
    WORD min = 0, max = 0, step = 9;
    CAP_GetResolutionRange(ICAP_XRESOLUTION, &min, &max, &step);
    EXPECT_EQ(min, 100);
    EXPECT_EQ(max, 600);
    EXPECT_EQ(step, 0);
    Answer a = Get(MSG_GET, ICAP_XRESOLUTION);
    EXPECT_EQ(a.conType, TWON_ENUMERATION);
    EXPECT_EQ(EnumFix(a), (std::vector<float>{100, 150, 200, 240, 300, 400, 500, 600}));
    // Other ids are not resolutions.
    r = 7;
    CAP_GetResolutionList(ICAP_XSCALING, 1, &r);
    EXPECT_EQ(r, 7);
}

TEST_F(ResolutionTest, InitialisationSwitchesThisRecordToRangeMode) {
    struct Case {
        DWORD flags;
        float max;
    } cases[] = {{0, 1200}, {vq::kComplianceOpticalMax, 600}};
    // The order of the rows matters. The last one leaves the optical maximum flag raised, and the
    // check after the loop depends on it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        vq::SetComplianceFlags(c.flags);
        Init(ICAP_XRESOLUTION, 300);
        ExpectRange(Get(MSG_GET, ICAP_XRESOLUTION), {50, c.max, 1, 300, 300});
        WORD min = 0, max = 0, step = 0;
        CAP_GetResolutionRange(ICAP_XRESOLUTION, &min, &max, &step);
        EXPECT_EQ(max, c.max);
        EXPECT_EQ(step, 1);
    }
    // The optical maximum also bounds the value the driver gives.
    Init(ICAP_XRESOLUTION, 1200);
    EXPECT_EQ(Setting(ICAP_XRESOLUTION), 600.0);
}

TEST_F(ResolutionTest, OneValueIsReadInTheCurrentUnit) {
    Init(ICAP_XRESOLUTION, 300);
    TW_UINT16 cc;
    // Resolutions are stored whole, so 300.4 is taken as 300.
    ASSERT_EQ(SetFix(ICAP_XRESOLUTION, 300.4f, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Setting(ICAP_XRESOLUTION), 300.0);
    // Moves the setting away from 300, so that the 300 expected after the centimetre set proves
    // that a conversion took place.
    ASSERT_EQ(SetFix(ICAP_XRESOLUTION, 400.0f, &cc), TWRC_SUCCESS);
    SetUnits(TWUN_CENTIMETERS);
    // 118.11 dots per centimetre times 2.54 is 299.9994 dots per inch, which is stored as 300.
    ASSERT_EQ(SetFix(ICAP_XRESOLUTION, 118.11f, &cc), TWRC_SUCCESS);  // dots per centimetre
    EXPECT_EQ(Setting(ICAP_XRESOLUTION), 300.0);
    WORD current = 0;
    CAP_GetCurrentResolution(ICAP_XRESOLUTION, &current);
    EXPECT_EQ(current, 300);
    SetUnits(TWUN_INCHES);
    // 800 lies inside the range of 50 to 1200 and is still refused, whereas 1300 fails because it
    // is beyond the maximum. The upper end of the gap, 1200, is accepted below.
    EXPECT_EQ(SetFix(ICAP_XRESOLUTION, 800.0f, &cc), TWRC_CHECKSTATUS);  // this record skips 600 to 1200
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(SetFix(ICAP_XRESOLUTION, 1300.0f, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(Setting(ICAP_XRESOLUTION), 300.0);
    EXPECT_EQ(SetFix(ICAP_XRESOLUTION, 1200.0f, &cc), TWRC_SUCCESS);
    EXPECT_NEAR(CurrentFix(ICAP_XRESOLUTION), 1200.0f, 1e-3);
}

TEST_F(ResolutionTest, DriverValuesInTheBandAreNotTaken) {
    Init(ICAP_YRESOLUTION, 300);
    // A pushed value in the gap is dropped and the old setting stays, with no return code to tell
    // the driver so.
    Push(ICAP_YRESOLUTION, 800);
    EXPECT_EQ(Setting(ICAP_YRESOLUTION), 300.0);
    Push(ICAP_YRESOLUTION, 1200);
    EXPECT_EQ(Setting(ICAP_YRESOLUTION), 1200.0);
    // Ending at the optical maximum, a request above it falls back to the maximum.
    vq::SetComplianceFlags(vq::kComplianceOpticalMax);
    Init(ICAP_YRESOLUTION, 300);
    // 1000 would fall into the gap, but with the optical flag it ends at 600 and is not dropped.
    // The limit therefore wins over the gap rule, which would have left 300 in place.
    Push(ICAP_YRESOLUTION, 1000);
    EXPECT_EQ(Setting(ICAP_YRESOLUTION), 600.0);
    Push(ICAP_YRESOLUTION, 1500);
    EXPECT_EQ(Setting(ICAP_YRESOLUTION), 600.0);
}

TEST_F(ResolutionTest, RangeModeEnumerationBecomesTheListUntilARangeSet) {
    Init(ICAP_XRESOLUTION, 300);
    TW_UINT16 cc;
    Request e(ICAP_XRESOLUTION);
    // The last two arguments are the current and the default index. The default of 7 points past
    // the three items and comes back as 2.
    captest::Fix32Enumeration(e, {100, 200, 300}, 1, 7);
    ASSERT_EQ(Run(MSG_SET, e, &cc), TWRC_SUCCESS);
    Answer a = Get(MSG_GET, ICAP_XRESOLUTION);
    ASSERT_EQ(a.conType, TWON_ENUMERATION);
    EXPECT_EQ(EnumFix(a), (std::vector<float>{100, 200, 300}));
    EXPECT_EQ(a.CurrentIndex(), 1u);
    EXPECT_EQ(a.DefaultIndex(), 2u);  // held to the last item
    EXPECT_EQ(Setting(ICAP_XRESOLUTION), 200.0);
    DWORD limited = 0;
    CAP_GetLimitationMode(ICAP_XRESOLUTION, &limited);
    EXPECT_EQ(limited, 1u);
    double probe = 300;
    LONG isCurrent = -1;
    // The probe is found in the narrowed list, but isCurrent is 0 because the current value is
    // 200. The probe is a double, like the other values passed to the resolution services.
    EXPECT_EQ(CAP_CheckItemExist(ICAP_XRESOLUTION, &probe, &isCurrent), 1u);
    EXPECT_EQ(isCurrent, 0);

    // An item in the band, or more items than the lists hold, changes nothing.
    captest::Fix32Enumeration(e, {100, 700}, 0, 0);
    EXPECT_EQ(Run(MSG_SET, e, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    std::vector<float> thirteen;
    // Gives 100, 110 and so on up to 220. Each value would be fine in this range, so the number of
    // items, one over the twelve that fit, is the reason for the refusal.
    for (int i = 0; i < 13; ++i) thirteen.push_back(100.0f + 10 * i);
    captest::Fix32Enumeration(e, thirteen, 0, 0);
    EXPECT_EQ(Run(MSG_SET, e, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(EnumFix(Get(MSG_GET, ICAP_XRESOLUTION)), (std::vector<float>{100, 200, 300}));

    // A range takes over again; its limits are the model's range block.
    Request r(ICAP_XRESOLUTION);
    captest::Fix32Range(r, 100, 500, 1, 300, 250);
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    // The limits now come from the application: 100 to 500 replaces the earlier list, and the last
    // argument, 250, becomes the current value.
    ExpectRange(Get(MSG_GET, ICAP_XRESOLUTION), {100, 500, 1, 300, 250});
    EXPECT_EQ(Setting(ICAP_XRESOLUTION), 250.0);
}

// Covers the same oversized enumeration while the range is still in force. The refusal must not
// leave the capability half switched to a list, so both the range and the limitation mode are
// checked.
TEST_F(ResolutionTest, ThirteenItemRangeEnumerationLeavesTheRange) {
    Init(ICAP_XRESOLUTION, 300);
    std::vector<float> thirteen;
    for (int i = 0; i < 13; ++i) thirteen.push_back(100.0f + 10 * i);
    Request e(ICAP_XRESOLUTION);
    captest::Fix32Enumeration(e, thirteen, 0, 0);
    TW_UINT16 cc;
    EXPECT_EQ(Run(MSG_SET, e, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    ExpectRange(Get(MSG_GET, ICAP_XRESOLUTION), {50, 1200, 1, 300, 300});
    DWORD limited = 7;
    CAP_GetLimitationMode(ICAP_XRESOLUTION, &limited);
    EXPECT_EQ(limited, 0u);
}

TEST_F(ResolutionTest, ListModeEnumerationTakesOnlyModelResolutions) {
    TW_UINT16 cc;
    Request e(ICAP_YRESOLUTION);
    // 250 is not one of the eight model resolutions, so this is refused in list mode, although it
    // would fit the range that applies after Init.
    captest::Fix32Enumeration(e, {100, 250}, 0, 0);
    EXPECT_EQ(Run(MSG_SET, e, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(EnumFix(Get(MSG_GET, ICAP_YRESOLUTION)).size(), 8u);
    captest::Fix32Enumeration(e, {150, 300}, 1, 0);
    ASSERT_EQ(Run(MSG_SET, e, &cc), TWRC_SUCCESS);
    EXPECT_EQ(EnumFix(Get(MSG_GET, ICAP_YRESOLUTION)), (std::vector<float>{150, 300}));
    EXPECT_EQ(Setting(ICAP_YRESOLUTION), 300.0);
    // RESET brings the model list back; in list mode a RANGE is no container to take.
    Request r(ICAP_YRESOLUTION);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(EnumFix(TakeAnswer(r.cap)).size(), 8u);
    // The range itself is well formed. It fails as a bad operation because list mode does not take
    // this container, not because of its numbers.
    captest::Fix32Range(r, 100, 500, 1, 300, 300);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
}

TEST_F(ResolutionTest, AdjustingTheListHoldsEveryCountWithinTwelve) {
    // 8 + 20 is held to 12, then 12 - 3 gives 9, and 9 - 30 is held to 0. The list count and the
    // separate counter have to move together, and an empty list still answers MSG_GET.
    CAP_AdjustResolutionList(ICAP_XRESOLUTION, 20);
    EXPECT_EQ(vq::model::g_XResolutionList.wCount, 12);
    EXPECT_EQ(vq::model::g_XResolutionCount, 12);
    EXPECT_EQ(Get(MSG_GET, ICAP_XRESOLUTION).Count(), 12u);
    CAP_AdjustResolutionList(ICAP_XRESOLUTION, -3);
    EXPECT_EQ(Get(MSG_GET, ICAP_XRESOLUTION).Count(), 9u);
    CAP_AdjustResolutionList(ICAP_XRESOLUTION, -30);
    EXPECT_EQ(vq::model::g_XResolutionList.wCount, 0);
    EXPECT_EQ(vq::model::g_XResolutionCount, 0);
    EXPECT_EQ(Get(MSG_GET, ICAP_XRESOLUTION).Count(), 0u);
    EXPECT_EQ(vq::model::g_YResolutionList.wCount, 8);  // the other axis keeps its list
}

// With the resolution units flag, X and Y differ in pixels: X collapses to a single 1.0 for all
// three read messages, while Y keeps its normal range.
TEST_F(ResolutionTest, XInPixelsWithUnitsIsOnePixelPerPixel) {
    vq::SetComplianceFlags(vq::kComplianceResolutionUnits);
    Init(ICAP_XRESOLUTION, 300);
    Init(ICAP_YRESOLUTION, 300);
    SetUnits(TWUN_PIXELS);
    for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT}) {
        Answer a = Get(msg, ICAP_XRESOLUTION);
        EXPECT_EQ(a.conType, TWON_ONEVALUE);
        EXPECT_EQ(vq::Fix32ToFloat(a.OneValueItem()), 1.0f);
    }
    ExpectRange(Get(MSG_GET, ICAP_YRESOLUTION), {50, 1200, 1, 300, 300});
    EXPECT_EQ(vq::Fix32ToFloat(Get(MSG_GET, ICAP_XNATIVERESOLUTION).OneValueItem()), 1.0f);
    // In centimetres the X values are lengths converted from inches.
    SetUnits(TWUN_CENTIMETERS);
    // 300 times 2.54 is 762. Without the flag the same setting is read as a density, about 118.11
    // per centimetre. The set below runs the other way: 1016 / 2.54 is 400.
    EXPECT_NEAR(CurrentFix(ICAP_XRESOLUTION), 762.0f, 1e-2);
    TW_UINT16 cc;
    ASSERT_EQ(SetFix(ICAP_XRESOLUTION, 1016.0f, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Setting(ICAP_XRESOLUTION), 400.0);
}

TEST_F(ResolutionTest, NativeResolutionsAreReadOnly) {
    for (TW_UINT16 id : {ICAP_XNATIVERESOLUTION, ICAP_YNATIVERESOLUTION}) {
        EXPECT_EQ(vq::Fix32ToFloat(Get(MSG_GET, id).OneValueItem()), 600.0f);
        // 13 stands for the three read operations, so both the set and the reset are refused.
        EXPECT_EQ(Get(MSG_QUERYSUPPORT, id).OneValueItem(), 13u);
        TW_UINT16 cc;
        EXPECT_EQ(SetFix(id, 300.0f, &cc), TWRC_FAILURE);
        EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
        ExpectRefused(MSG_RESET, id, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    }
}

// ---- units and physical sizes ----

class UnitsTest : public ResolutionTest {};

TEST_F(UnitsTest, PhysicalSizesFollowTheUnitAndTheXResolution) {
    SetUnits(TWUN_CENTIMETERS);
    // The width is 8.5 inches, and 8.5 times 2.54 is 21.59.
    EXPECT_NEAR(CurrentFix(ICAP_PHYSICALWIDTH), 21.59f, 1e-3);
    // Pixel heights count in the X resolution, whatever Y is.
    Push(ICAP_XRESOLUTION, 300);
    // Y is given a different value on purpose. The height of 14 inches gives 4200 pixels with the
    // X value of 300, but would give 1400 with the 100 set here.
    Push(ICAP_YRESOLUTION, 100);
    SetUnits(TWUN_PIXELS);
    EXPECT_NEAR(CurrentFix(ICAP_PHYSICALWIDTH), 2550.0f, 1e-2);
    EXPECT_NEAR(vq::Fix32ToFloat(Get(MSG_GET, ICAP_PHYSICALHEIGHT).OneValueItem()), 4200.0f, 1e-2);
    EXPECT_NEAR(vq::Fix32ToFloat(Get(MSG_GETDEFAULT, ICAP_PHYSICALHEIGHT).OneValueItem()), 4200.0f, 1e-2);

    SetUnits(TWUN_INCHES);
    EXPECT_NEAR(CurrentFix(ICAP_PHYSICALHEIGHT), 14.0f, 1e-4);
    TW_UINT16 cc;
    EXPECT_EQ(SetFix(ICAP_PHYSICALHEIGHT, 11.0f, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, ICAP_PHYSICALHEIGHT).OneValueItem(), 13u);
    // The 3 is a value that must not be taken: initialisation ignores it and restores 8.5 inches.
    double given = 3;
    CAP_InitCapability(ICAP_PHYSICALWIDTH, &given);  // the model's size comes back
    EXPECT_NEAR(CurrentFix(ICAP_PHYSICALWIDTH), 8.5f, 1e-4);
}

TEST_F(UnitsTest, EnumerationNarrowsTheUnitsUntilReset) {
    Request r(ICAP_UNITS);
    // Inches, a unit the model offers, is left out, so the RESET below has to bring back three
    // units from a list of two and clear the limitation mode.
    r.Enumeration(TWTY_UINT16, {TWUN_CENTIMETERS, TWUN_PIXELS}, 0, 0);
    TW_UINT16 cc;
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_UNITS), static_cast<DWORD>(TWUN_CENTIMETERS));
    DWORD limited = 0;
    CAP_GetLimitationMode(ICAP_UNITS, &limited);
    EXPECT_EQ(limited, 1u);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).EnumItems16(), (std::vector<WORD>{TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS}));
    CAP_GetLimitationMode(ICAP_UNITS, &limited);
    EXPECT_EQ(limited, 0u);
    r.Range(TWTY_UINT16, 0, 5, 1, 0, 0);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
}

// ---- scalings ----

class ScalingTest : public ResolutionTest {};

TEST_F(ScalingTest, ListModeScalesAreTheResolutionsOverTheBase) {
    Push(ICAP_XRESOLUTION, 300);  // index 4 of the list
    // A scale is the resolution divided by 600, so 300 gives 0.5. The expected list below is the
    // model list treated the same way, from 100 / 600 up to 600 / 600.
    EXPECT_NEAR(CurrentFix(ICAP_XSCALING), 0.5f, 1e-4);
    Answer a = Get(MSG_GET, ICAP_XSCALING);
    ASSERT_EQ(a.conType, TWON_ENUMERATION);
    EXPECT_EQ(a.CurrentIndex(), 4u);
    const std::vector<float> expected{1 / 6.0f, 0.25f, 1 / 3.0f, 0.4f, 0.5f, 2 / 3.0f, 5 / 6.0f, 1.0f};
    std::vector<float> got = EnumFix(a);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-4);

    TW_UINT16 cc;
    // Moves the resolution off 300 first, so that setting the scale to 0.5 has something to
    // change.
    Push(ICAP_XRESOLUTION, 600);
    ASSERT_EQ(SetFix(ICAP_XSCALING, 0.5f, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Setting(ICAP_XRESOLUTION), 300.0);
    // 0.45 corresponds to 270, which is not in the list. The set is refused and not moved to the
    // nearest resolution.
    EXPECT_EQ(SetFix(ICAP_XSCALING, 0.45f, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Setting(ICAP_XRESOLUTION), 300.0);
    // The value services are the resolution's, in dots per inch.
    EXPECT_EQ(Setting(ICAP_XSCALING), 300.0);
    Request r(ICAP_XSCALING);
    captest::Fix32Range(r, 0.1f, 1.0f, 0.01f, 0.5f, 0.5f);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
}

TEST_F(ScalingTest, RangeModeScalesAreViewsOfTheRange) {
    Init(ICAP_YRESOLUTION, 300);
    // In range mode 0.009 is added to each of the five values, the step included. The current
    // value is 300 / 600 + 0.009, or 0.509.
    ExpectRange(Get(MSG_GET, ICAP_YSCALING),
                {50 / 600.0f + 0.009f, 2.009f, 1 / 600.0f + 0.009f, 0.509f, 0.509f});
    TW_UINT16 cc;
    // The band is the resolution's own rule; a scale only meets the range.
    ASSERT_EQ(SetFix(ICAP_YSCALING, 1.25f, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Setting(ICAP_YRESOLUTION), 750.0);
    EXPECT_EQ(SetFix(ICAP_YSCALING, 2.5f, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(Setting(ICAP_YRESOLUTION), 750.0);
    Request r(ICAP_YSCALING);
    captest::ArrayFix32(r, {1.0f, 2.0f});
    // An array is refused for its kind as a bad operation, while the range below gets as far as
    // having its numbers checked.
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    // A RANGE reaches the range check: a zero step is a bad value.
    captest::Fix32Range(r, 0.2f, 1.0f, 0.0f, 0.5f, 0.5f);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // A scale read back and written again moves 300 dpi to 305.
    Init(ICAP_YRESOLUTION, 300);
    const float scale = CurrentFix(ICAP_YSCALING);
    captest::Fix32Range(r, 0.1f, 2.0f, 0.001f, 0.5f, scale);
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    // The scale read back is 0.509, and 0.509 times 600 is 305.4, stored as the whole number 305.
    EXPECT_EQ(Setting(ICAP_YRESOLUTION), 305.0);
}

TEST_F(ScalingTest, DriverSettingModeScaleFollowsTheResolution) {
    vq::SetComplianceFlags(vq::kComplianceDriverSetting);
    Init(ICAP_YRESOLUTION, 300);
    Push(ICAP_YRESOLUTION, 400);
    EXPECT_EQ(Setting(ICAP_YRESOLUTION), 400.0);
    EXPECT_NEAR(CurrentFix(ICAP_YSCALING), 400 / 600.0f + 0.009f, 1e-4);
    // A scale inside the negotiated range sets the resolution, whole and within its range.
    TW_UINT16 cc;
    ASSERT_EQ(SetFix(ICAP_YSCALING, 1.0f, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Setting(ICAP_YRESOLUTION), 600.0);
    // 3.0 is above the largest scale offered, 2.009, so it is refused.
    EXPECT_EQ(SetFix(ICAP_YSCALING, 3.0f, &cc), TWRC_CHECKSTATUS);
    Request r(ICAP_YSCALING);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    ExpectRange(TakeAnswer(r.cap), {50 / 600.0f + 0.009f, 2.009f, 1 / 600.0f + 0.009f, 0.509f, 0.509f});
    // RESET returns to the 300 given at Init, not to the 400 pushed later or the 600 set through
    // the scale.
    EXPECT_EQ(Setting(ICAP_YRESOLUTION), 300.0);
}

}  // namespace
