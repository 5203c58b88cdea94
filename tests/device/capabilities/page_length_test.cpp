// Long pages, cropping, length detection with its background colour, and the nominal
// resolutions.
#include <gtest/gtest.h>

#include "capabilities/PageLengthCapabilities.h"
#include "inprocess_fixture.h"

namespace {

using captest::Answer;
using captest::Request;
using captest::TakeAnswer;

// Checks the page length capabilities and the settings they change in one another: length
// detection drives the background colour, overscan and undefined image size, and a new background
// colour ends length detection. Page lengths are converted from the application's unit to an
// internal count, which is read through the setting data because their GET messages are refused.
// Tests edit Record() to switch functions and buffer kinds, so each expectation depends on the
// edits before it. Some pass their own capability objects instead of those behind the ids.
class PageLengthTest : public captest::InProcessTest {
protected:
    DWORD Count(TW_UINT16 id) {
        DWORD v = 0;
        // The pointer is untyped, so the variable has to suit the capability: a DWORD for the page
        // lengths, but a double for the nominal resolutions in the last test.
        CAP_GetSettingData(id, &v);
        return v;
    }
    // Background colour, overscan, undefined image size.
    std::vector<DWORD> Pushed() {
        return {Current(ICAP_EXT_BACKGROUNDCOLOR), Current(ICAP_OVERSCAN), Current(ICAP_UNDEFINEDIMAGESIZE)};
    }
};

TEST_F(PageLengthTest, LengthDetectionPushesItsCombination) {
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, 7, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_EXT_LENGTHDETECTION), 7u);
    EXPECT_EQ(Pushed(), (std::vector<DWORD>{0xA0, TWOV_ALL, TRUE}));
    ASSERT_EQ(SetOne(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, 0, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Pushed(), (std::vector<DWORD>{0, 0, FALSE}));
    // 5 differs from 7 in leaving overscan at 0; it becomes the state that the refusals below must
    // preserve.
    ASSERT_EQ(SetOne(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, 5, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Pushed(), (std::vector<DWORD>{0xA0, 0, TRUE}));
    // Refused values change nothing.
    Record().dwFunctionMask2 &= ~0x00400000u;
    // 11 is refused here because of the cleared mask bit: the same value is accepted once the bit
    // is restored below.
    for (DWORD refused : {6u, 11u, 8u}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(SetOne(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, refused, &cc), TWRC_CHECKSTATUS);
        EXPECT_EQ(cc, TWCC_BADVALUE);
        EXPECT_EQ(Current(ICAP_EXT_LENGTHDETECTION), 5u);
        // A refused value must not push part of its combination, so all three settings are
        // compared again and not just the detection value.
        EXPECT_EQ(Pushed(), (std::vector<DWORD>{0xA0, 0, TRUE}));
    }
    Record().dwFunctionMask2 |= 0x00400000u;
    ASSERT_EQ(SetOne(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, 11, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Pushed(), (std::vector<DWORD>{0x50, TWOV_ALL, TRUE}));
}

TEST_F(PageLengthTest, LengthDetectionResetTakesItsCombinationBack) {
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, 7, &cc), TWRC_SUCCESS);
    // Set by hand so that the reset has a bit to clear.
    Record().dwImageOptions |= 0x80;
    // Without a container only the value and the record's bit go back.
    CAP_ResetAll();
    EXPECT_EQ(Current(ICAP_EXT_LENGTHDETECTION), 0u);
    EXPECT_EQ(Record().dwImageOptions & 0x80, 0u);
    // The reset above left the value at 0, so it is set again to give MSG_RESET a full combination
    // to undo.
    ASSERT_EQ(SetOne(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, 7, &cc), TWRC_SUCCESS);
    Request r(ICAP_EXT_LENGTHDETECTION);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), 0u);
    // A reset through a container also takes back the three pushed settings, as setting the value
    // 0 does.
    EXPECT_EQ(Pushed(), (std::vector<DWORD>{0, 0, FALSE}));
    // A model without the function offers none of it.
    Record().pExtFunctions = 0;
    ExpectRefused(MSG_GET, ICAP_EXT_LENGTHDETECTION, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
}

TEST_F(PageLengthTest, BackgroundColourEndsLengthDetection) {
    TW_UINT16 cc;
    // The test depends on this bit: while it is set the colour 0x20 is refused, and once it is
    // cleared further down the same colour is accepted.
    ASSERT_EQ(Record().dwImageOptions & 0x40, 0x40u);
    ASSERT_EQ(SetOne(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, 7, &cc), TWRC_SUCCESS);
    EXPECT_EQ(SetOne(ICAP_EXT_BACKGROUNDCOLOR, TWTY_UINT16, 0x20, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Current(ICAP_EXT_BACKGROUNDCOLOR), 0xA0u);
    // The refused colour must leave detection running, so the value is checked before detection is
    // ended.
    EXPECT_EQ(Current(ICAP_EXT_LENGTHDETECTION), 7u);
    ASSERT_EQ(SetOne(ICAP_EXT_BACKGROUNDCOLOR, TWTY_UINT16, 0x10, &cc), TWRC_SUCCESS);
    // Setting detection to 0 directly would push the colour 0. Ending it through the colour must
    // not do that, or the 0x10 just set would be lost.
    EXPECT_EQ(Current(ICAP_EXT_BACKGROUNDCOLOR), 0x10u);
    EXPECT_EQ(Current(ICAP_EXT_LENGTHDETECTION), 0u);
    Record().dwImageOptions &= ~0x40u;
    EXPECT_EQ(SetOne(ICAP_EXT_BACKGROUNDCOLOR, TWTY_UINT16, 0x20, &cc), TWRC_SUCCESS);
    // Detection is on again, so the reset of the colour below has to end it just as a set does.
    ASSERT_EQ(SetOne(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, 5, &cc), TWRC_SUCCESS);
    Request r(ICAP_EXT_BACKGROUNDCOLOR);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), 0u);
    EXPECT_EQ(Current(ICAP_EXT_LENGTHDETECTION), 0u);
}

TEST_F(PageLengthTest, LongPageLengthsAreCountsOfTwelveThousandthsOfAnInch) {
    TW_UINT16 cc;
    EXPECT_EQ(SetFix(ICAP_EXT_LONGPAGELENGTH, 10, &cc), TWRC_SUCCESS);
    // 10 inches times 12000 gives 120000.
    EXPECT_EQ(Count(ICAP_EXT_LONGPAGELENGTH), 120000u);
    ASSERT_EQ(SetFix(ICAP_XRESOLUTION, 300, &cc), TWRC_SUCCESS);
    SetUnits(TWUN_PIXELS);
    // 3000 pixels at the 300 per inch set above are again 10 inches, so the count is the same.
    EXPECT_EQ(SetFix(ICAP_EXT_LONGPAGELENGTH, 3000, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Count(ICAP_EXT_LONGPAGELENGTH), 120000u);
    SetUnits(TWUN_CENTIMETERS);
    // The fraction 26214/65536 is just under 0.4, so the length is about 25.399994 cm or 9.999998
    // inches. Times 12000 that is about 119999.97, cut to 119999.
    EXPECT_EQ(SetOne(ICAP_EXT_LONGPAGELENGTH, TWTY_FIX32, captest::Fix(25, 26214), &cc), TWRC_SUCCESS);
    EXPECT_EQ(Count(ICAP_EXT_LONGPAGELENGTH), 119999u);  // the product is truncated
    EXPECT_EQ(SetFix(ICAP_EXT_LONGPAGEWIDTH, 21, &cc), TWRC_SUCCESS);
    // 21 / 2.54 * 12000 is about 99212.6, and the fraction is dropped here too.
    EXPECT_EQ(Count(ICAP_EXT_LONGPAGEWIDTH), 99212u);
    for (TW_UINT16 id : {ICAP_EXT_LONGPAGEWIDTH, ICAP_EXT_LONGPAGELENGTH}) {
        SCOPED_TRACE(id);
        // The answer is a mask of TWAIN operations; 2 is the bit for set alone, which agrees with
        // the refusals that follow.
        EXPECT_EQ(Get(MSG_QUERYSUPPORT, id).OneValueItem(), 2u);
        for (int msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_RESET})
            ExpectRefused(static_cast<TW_UINT16>(msg), id, TWRC_FAILURE, TWCC_CAPBADOPERATION);
        Request r(id);
        captest::Fix32Range(r, 0, 1, 1, 0, 0);
        EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
        EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
        EXPECT_EQ(SetOne(id, TWTY_UINT16, 5, &cc), TWRC_CHECKSTATUS);
    }
    // The lengths keep their counts through CAP_ResetAll; the driver pushes them.
    CAP_ResetAll();
    EXPECT_EQ(Count(ICAP_EXT_LONGPAGELENGTH), 119999u);
    DWORD v = 99216;
    // The driver passes a finished count: 99216 is stored as it is, although the unit is still
    // centimetres.
    CAP_SetUpdatingData(ICAP_EXT_LONGPAGELENGTH, &v);
    EXPECT_EQ(Count(ICAP_EXT_LONGPAGELENGTH), 99216u);
}

// The capability takes a plain function for its unit, which cannot carry state, so the unit sits
// in a global that the test sets before each request.
WORD g_Unit = TWUN_POINTS;
WORD TestUnit() { return g_Unit; }

TEST_F(PageLengthTest, LongPageLengthInAnotherUnitIsRefused) {
    const DWORD model = 140316;
    vq::CLongPageLengthCapability length(&model, TestUnit);
    TW_UINT16 cc;
    // None of these units is converted, so the set fails and the count stays at the model's
    // 140316.
    for (WORD unit : {WORD(TWUN_POINTS), WORD(TWUN_PICAS), WORD(TWUN_TWIPS), WORD(0x8000)}) {
        SCOPED_TRACE(unit);
        g_Unit = unit;
        EXPECT_EQ(SetOne(ICAP_EXT_LONGPAGELENGTH, TWTY_FIX32, vq::FloatToFix32(10), &cc, &length), TWRC_FAILURE);
        EXPECT_EQ(cc, TWCC_BADVALUE);
        DWORD count = 0;
        length.GetSettingData(&count);
        EXPECT_EQ(count, 140316u);
    }
    g_Unit = TWUN_INCHES;
    EXPECT_EQ(SetOne(ICAP_EXT_LONGPAGELENGTH, TWTY_FIX32, vq::FloatToFix32(-1), &cc, &length), TWRC_SUCCESS);
    DWORD count = 0;
    length.GetSettingData(&count);
    // Negative lengths are not refused: -1 inch gives -12000, compared here as the same bits in a
    // DWORD.
    EXPECT_EQ(count, static_cast<DWORD>(-12000));
    double inches = 0;
    EXPECT_FALSE(vq::LengthToInches(TWUN_POINTS, 72, 300, inches));
    // With a resolution of 0 there is no division, and the 600 pixels come back as 600 inches.
    EXPECT_TRUE(vq::LengthToInches(TWUN_PIXELS, 600, 0, inches));
    EXPECT_DOUBLE_EQ(inches, 600);
    // 1e9 inches would be 1.2e13 counts, far beyond 32 bits, so the result is held at the largest
    // signed value, and at the smallest for the negative length.
    EXPECT_EQ(vq::InchesToCount(1e9), 0x7FFFFFFFu);
    EXPECT_EQ(vq::InchesToCount(-1e9), 0x80000000u);
}

TEST_F(PageLengthTest, LongPageNeedsTheScannersBuffer) {
    TW_UINT16 cc;
    ASSERT_EQ(Record().dwBufferKind, 0x100u);
    EXPECT_EQ(SetOne(ICAP_EXT_LONGPAGE, TWTY_BOOL, TRUE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_EXT_LONGPAGE), static_cast<DWORD>(TRUE));
    Record().dwBufferKind = 0;
    // FALSE is refused as well, so a long page switched on earlier cannot be switched off by a set
    // while the buffer kind is 0.
    EXPECT_EQ(SetOne(ICAP_EXT_LONGPAGE, TWTY_BOOL, FALSE, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Current(ICAP_EXT_LONGPAGE), static_cast<DWORD>(TRUE));
    // 31 is all five operation bits: the support answer does not follow the buffer kind, even
    // though a set is refused at this point.
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, ICAP_EXT_LONGPAGE).OneValueItem(), 31u);
    // The extended long page has no model record here.
    for (int id : {ICAP_EXT_EXTENDEDLONGPAGE_ENABLED_OMNIX, 0x811D, 0x811E})
        ExpectRefused(MSG_QUERYSUPPORT, static_cast<TW_UINT16>(id), TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
}

TEST_F(PageLengthTest, ExtendedLongPageOverModelRecords) {
    const DWORD off = FALSE, width = 99216, length = 140316;
    vq::CIcapExtExtendedLongPage enabled(&off);
    vq::CIcapExtExtendedLongPagewidth extWidth(&width);
    vq::CIcapExtExtendedLongPagelength extLength(&length);
    const TW_UINT16 id = ICAP_EXT_EXTENDEDLONGPAGE_ENABLED_OMNIX;
    TW_UINT16 cc;
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, id, &enabled).OneValueItem(), 31u);
    // The kind 0x100 is enough for the plain long page in the test above but not for the extended
    // one, which is accepted with 0x400000 below.
    EXPECT_EQ(SetOne(id, TWTY_BOOL, TRUE, &cc, &enabled), TWRC_FAILURE);  // buffer kind 0x100
    EXPECT_EQ(cc, TWCC_BADVALUE);
    Record().dwBufferKind = 0x400000;
    EXPECT_EQ(SetOne(id, TWTY_BOOL, TRUE, &cc, &enabled), TWRC_SUCCESS);
    EXPECT_EQ(Current(id, &enabled), static_cast<DWORD>(TRUE));
    Request r(id);
    ASSERT_EQ(Operate(MSG_RESET, r, &cc, &enabled), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), static_cast<DWORD>(FALSE));
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, 0x811D, &extWidth).OneValueItem(), 2u);
    EXPECT_EQ(SetOne(0x811E, TWTY_FIX32, vq::FloatToFix32(30), &cc, &extLength), TWRC_SUCCESS);
    DWORD count = 0;
    extLength.GetSettingData(&count);
    // 30 inches times 12000, the same count as for the plain page lengths.
    EXPECT_EQ(count, 360000u);
    // The object exists but refuses the operation, so the condition is TWCC_CAPBADOPERATION; the
    // id without a model record gives TWCC_CAPUNSUPPORTED in the test above.
    ExpectRefused(MSG_GET, 0x811D, TWRC_FAILURE, TWCC_CAPBADOPERATION, &extWidth);
}

TEST_F(PageLengthTest, OverUnderCropKeepsItsBound) {
    TW_UINT16 cc;
    EXPECT_EQ(SetOne(ICAP_EXT_OVER_UNDER_CROP, TWTY_UINT16, 3, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // 2 is the value in force before any set, and the refused 3 leaves it there.
    EXPECT_EQ(Current(ICAP_EXT_OVER_UNDER_CROP), 2u);
    EXPECT_EQ(SetOne(ICAP_EXT_OVER_UNDER_CROP, TWTY_UINT16, 1, &cc), TWRC_SUCCESS);
    // The crop size is bound by the record's level, 5 in this build, and unbound at 0.
    EXPECT_EQ(SetOne(ICAP_EXT_OVER_UNDER_CROPSIZE, TWTY_UINT16, 7, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(Current(ICAP_EXT_OVER_UNDER_CROPSIZE), 5u);
    Record().dwCropSizeLevel = 0;
    // The same 7 that was refused under level 5 is accepted now, because a level of 0 means no
    // bound and not a bound of zero.
    EXPECT_EQ(SetOne(ICAP_EXT_OVER_UNDER_CROPSIZE, TWTY_UINT16, 7, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_EXT_OVER_UNDER_CROPSIZE), 7u);
    // One bit governs both the crop and its size, so clearing it withdraws the two together.
    Record().dwFunctionMask2 &= ~0x00040000u;
    for (TW_UINT16 id : {ICAP_EXT_OVER_UNDER_CROP, ICAP_EXT_OVER_UNDER_CROPSIZE})
        ExpectRefused(MSG_GET, id, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
}

TEST_F(PageLengthTest, CropPriorityIsAOneValueFromItsList) {
    ExpectRefused(MSG_GET, ICAP_EXT_CROPPRIORITY, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);  // mask 3 has 0x200000
    // This bit works the other way round from the others in these tests: the capability is offered
    // while it is clear.
    Record().dwFunctionMask3 &= ~0x00200000u;
    Answer a = Get(MSG_GET, ICAP_EXT_CROPPRIORITY);
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    EXPECT_EQ(a.OneValueItem(), 2u);
    TW_UINT16 cc;
    EXPECT_EQ(SetOne(ICAP_EXT_CROPPRIORITY, TWTY_UINT16, 3, &cc), TWRC_SUCCESS);
    EXPECT_EQ(SetOne(ICAP_EXT_CROPPRIORITY, TWTY_UINT16, 4, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(Current(ICAP_EXT_CROPPRIORITY), 3u);
    Request r(ICAP_EXT_CROPPRIORITY);
    r.Enumeration(TWTY_UINT16, {0, 1}, 0, 0);
    // A wrong container fails with TWCC_CAPBADOPERATION, while a value outside the list, such as 4
    // above, answers TWRC_CHECKSTATUS.
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
}

TEST_F(PageLengthTest, NominalResolutionsAreTheDriversAndReadOnly) {
    for (TW_UINT16 id : {ICAP_EXT_SHAMXRESOLUTION, ICAP_EXT_SHAMYRESOLUTION}) {
        SCOPED_TRACE(id);
        EXPECT_FLOAT_EQ(CurrentFix(id), 150);
        // 13 is 1 + 4 + 8, the bits for get, get default and get current; set and reset are
        // missing, as the refusals below confirm.
        EXPECT_EQ(Get(MSG_QUERYSUPPORT, id).OneValueItem(), 13u);
        ExpectRefused(MSG_SET, id, TWRC_FAILURE, TWCC_CAPBADOPERATION);
        ExpectRefused(MSG_RESET, id, TWRC_FAILURE, TWCC_CAPBADOPERATION);
        double v = 200.5;
        CAP_InitCapability(id, &v);
        v = 250.25;
        // The driver's own update is accepted although the application's MSG_SET is refused. It
        // moves the current value and leaves the default alone.
        CAP_SetUpdatingData(id, &v);
        EXPECT_FLOAT_EQ(CurrentFix(id), 250.25f);
        // The default comes from the 200.5 given at initialisation but is answered as 200, while
        // the current value keeps its fraction of .25.
        EXPECT_FLOAT_EQ(vq::Fix32ToFloat(Get(MSG_GETDEFAULT, id).OneValueItem()), 200);
        double out = 0;
        CAP_GetSettingData(id, &out);
        EXPECT_DOUBLE_EQ(out, 250.25);
    }
}

}  // namespace
