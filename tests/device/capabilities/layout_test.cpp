// Paper sizes, frames, minimum sizes, undefined size, rotations and the vendor paper width
// and length.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "EscapeSwitches.h"
#include "capabilities/LayoutCapabilities.h"
#include "capabilities/PageLengthCapabilities.h"
#include "inprocess_fixture.h"

namespace {

using captest::Answer;
using captest::Request;
using captest::TakeAnswer;

TW_FRAME Frame(float left, float top, float right, float bottom) {
    TW_FRAME f;
    auto edge = [](float v) {
        const DWORD packed = vq::FloatToFix32(v);
        TW_FIX32 e;
        e.Whole = static_cast<TW_INT16>(packed & 0xFFFF);
        e.Frac = static_cast<TW_UINT16>(packed >> 16);
        return e;
    };
    f.Left = edge(left);
    f.Top = edge(top);
    f.Right = edge(right);
    f.Bottom = edge(bottom);
    return f;
}

// Reads four packed edges in the order left, top, right, bottom. The pointer must be at the frame
// itself: 2 bytes into a ONEVALUE, after the item type, or 14 bytes into an ENUMERATION, after
// type, count, current index and default index. Neither offset is a multiple of four, hence the
// memcpy.
std::vector<float> Edges(const BYTE* p) {
    std::vector<float> v;
    for (int i = 0; i < 4; ++i) {
        DWORD packed;
        std::memcpy(&packed, p + 4 * i, 4);
        v.push_back(vq::Fix32ToFloat(packed));
    }
    return v;
}

// Replaces the request's container with a ONEVALUE holding one frame: the item type, then the 16
// bytes of the frame as they lie in memory. The capability identifier in the request is kept.
Request& FrameValue(Request& r, const TW_FRAME& frame) {
    r.Clear();
    std::vector<BYTE> b;
    captest::Put16(b, TWTY_FRAME);
    const BYTE* p = reinterpret_cast<const BYTE*>(&frame);
    b.insert(b.end(), p, p + sizeof(frame));
    r.cap.ConType = TWON_ONEVALUE;
    r.cap.hContainer = captest::Block(b);
    return r;
}

// Builds an ENUMERATION of frames. The current and default arguments are indexes, not frames, and
// are written unchecked, so a test can send an index past the end of the list.
Request& FrameEnumeration(Request& r, const std::vector<TW_FRAME>& frames, DWORD current, DWORD deflt) {
    r.Clear();
    std::vector<BYTE> b;
    captest::Put16(b, TWTY_FRAME);
    captest::Put32(b, static_cast<DWORD>(frames.size()));
    captest::Put32(b, current);
    captest::Put32(b, deflt);
    for (const TW_FRAME& f : frames) {
        const BYTE* p = reinterpret_cast<const BYTE*>(&f);
        b.insert(b.end(), p, p + sizeof(f));
    }
    b.push_back(0);
    r.cap.ConType = TWON_ENUMERATION;
    r.cap.hContainer = captest::Block(b);
    return r;
}

// Adds helpers for values that depend on ICAP_UNITS. CurrentFrame and CurrentFix show what an
// application is told in the current unit, while Setting shows the number the driver reads, which
// does not follow the unit.
class LayoutTest : public captest::InProcessTest {
protected:
    std::vector<float> CurrentFrame() {
        Answer a = Get(MSG_GETCURRENT, ICAP_FRAMES);
        EXPECT_EQ(a.ItemType(), TWTY_FRAME);
        // A complete answer is 2 bytes of type and 16 of frame. A shorter one gives an empty
        // vector, so the caller's comparison fails instead of reading past the end.
        return a.bytes.size() >= 18 ? Edges(a.bytes.data() + 2) : std::vector<float>{};
    }
    void SetPixels300() {
        // The resolution is set while the unit is inches, so that 300 means 300 per inch; pixels
        // are chosen only afterwards. From then on 8.5 inches is answered as 2550.
        SetUnits(TWUN_INCHES);
        TW_UINT16 cc;
        ASSERT_EQ(SetFix(ICAP_XRESOLUTION, 300, &cc), TWRC_SUCCESS);
        SetUnits(TWUN_PIXELS);
    }
    DWORD Setting(TW_UINT16 id) {
        DWORD v = 0;
        CAP_GetSettingData(id, &v);
        return v;
    }
};

// Angles go to the nearest multiple of 90 and are held to -360 and 360. 44 becomes 0 and 45
// becomes 90, both with TWRC_CHECKSTATUS, and 500 becomes 360. 89.5 is also stored as 90 but
// counts as success. The row with 0 comes last because the range checked at the end expects 0 as
// its current value.
TEST_F(LayoutTest, RotationRoundsToRightAngles) {
    struct Case {
        float angle;
        TW_UINT16 rc;
        float stored;
    } cases[] = {{44, TWRC_CHECKSTATUS, 0},     {45, TWRC_CHECKSTATUS, 90},     {-45, TWRC_CHECKSTATUS, -90},
                 {90, TWRC_SUCCESS, 90},        {500, TWRC_CHECKSTATUS, 360},   {-1000, TWRC_CHECKSTATUS, -360},
                 {-270, TWRC_SUCCESS, -270},    {89.5f, TWRC_SUCCESS, 90},     {0, TWRC_SUCCESS, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        TW_UINT16 cc = 0;
        EXPECT_EQ(SetFix(ICAP_ROTATION, c.angle, &cc), c.rc);
        EXPECT_EQ(cc, c.rc == TWRC_SUCCESS ? TWCC_SUCCESS : TWCC_BADVALUE);
        EXPECT_FLOAT_EQ(CurrentFix(ICAP_ROTATION), c.stored);
    }
    EXPECT_EQ(captest::RangeFix(Get(MSG_GET, ICAP_ROTATION)), (std::vector<float>{-360, 360, 90, 0, 0}));
}

TEST_F(LayoutTest, FramesAreStoredInInchesAndAnsweredInTheCurrentUnit) {
    TW_FRAME frames[2] = {Frame(0, 0, 8.5f, 11), Frame(0, 0, 8.5f, 14)};
    // The first frame becomes the current one and the second the default. They differ in length,
    // so the answers tell them apart: 11 inches is 3300 pixels and 14 inches is 4200.
    CAP_InitCapability(ICAP_FRAMES, frames);
    SetPixels300();
    EXPECT_EQ(CurrentFrame(), (std::vector<float>{0, 0, 2550, 3300}));
    Answer def = Get(MSG_GETDEFAULT, ICAP_FRAMES);
    EXPECT_EQ(Edges(def.bytes.data() + 2), (std::vector<float>{0, 0, 2550, 4200}));
    Answer list = Get(MSG_GET, ICAP_FRAMES);
    ASSERT_EQ(list.conType, TWON_ENUMERATION);
    // The list holds the current frame alone; the different default is not added to it.
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(Edges(list.bytes.data() + 14), (std::vector<float>{0, 0, 2550, 3300}));
    Request r(ICAP_FRAMES);
    TW_UINT16 cc;
    FrameValue(r, Frame(0, 0, 600, 600));
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    TW_FRAME stored;
    CAP_GetSettingData(ICAP_FRAMES, &stored);
    // 600 pixels at 300 per inch are 2 inches, and that is the form in which the driver reads the
    // frame.
    EXPECT_EQ(Edges(reinterpret_cast<const BYTE*>(&stored)), (std::vector<float>{0, 0, 2, 2}));
    // What is stored does not move with the unit: the answers do.
    SetUnits(TWUN_CENTIMETERS);
    // 2 inches are 5.08 cm. The conversion is not exact in floating point, hence the tolerance.
    EXPECT_THAT(CurrentFrame(), testing::Pointwise(testing::FloatNear(1e-4f), std::vector<float>{0, 0, 5.08f, 5.08f}));
    SetUnits(TWUN_INCHES);
    EXPECT_EQ(CurrentFrame(), (std::vector<float>{0, 0, 2, 2}));
}

TEST_F(LayoutTest, FramesResetAnswersInTheNewUnit) {
    TW_FRAME frames[2] = {Frame(1, 1, 4, 5), Frame(0, 0, 8.5f, 11)};
    CAP_InitCapability(ICAP_FRAMES, frames);
    SetUnits(TWUN_CENTIMETERS);
    Request r(ICAP_FRAMES);
    TW_UINT16 cc;
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    Answer a = TakeAnswer(r.cap);
    ASSERT_EQ(a.conType, TWON_ENUMERATION);
    // RESET has made the default frame current, and its answer is already in centimetres: 8.5 *
    // 2.54 = 21.59 and 11 * 2.54 = 27.94.
    EXPECT_THAT(Edges(a.bytes.data() + 14),
                testing::Pointwise(testing::FloatNear(1e-4f), std::vector<float>{0, 0, 21.59f, 27.94f}));
    // With this compliance flag the same RESET answers the single current value and no list.
    vq::SetComplianceFlags(0x20);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    a = TakeAnswer(r.cap);
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    // SetUpdatingData keeps the default when its second frame is empty.
    TW_FRAME update[2] = {Frame(2, 2, 3, 3), Frame(0, 0, 0, 0)};
    CAP_SetUpdatingData(ICAP_FRAMES, update);
    SetUnits(TWUN_INCHES);
    EXPECT_EQ(CurrentFrame(), (std::vector<float>{2, 2, 3, 3}));
    EXPECT_EQ(Edges(Get(MSG_GETDEFAULT, ICAP_FRAMES).bytes.data() + 2), (std::vector<float>{0, 0, 8.5f, 11}));
}

TEST_F(LayoutTest, FrameEnumerationsNoLongerThanTheStoredList) {
    Request r(ICAP_FRAMES);
    TW_UINT16 cc;
    // The stored list has one entry, so two frames are too many even though each is a usable
    // frame.
    FrameEnumeration(r, {Frame(0, 0, 1, 1), Frame(0, 0, 2, 2)}, 0, 0);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // The length is right this time, but the current index 1 points past the only item.
    FrameEnumeration(r, {Frame(0, 0, 3, 4)}, 1, 0);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_CHECKSTATUS);
    FrameEnumeration(r, {Frame(0, 0, 3, 4)}, 0, 0);
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(CurrentFrame(), (std::vector<float>{0, 0, 3, 4}));
    Request range(ICAP_FRAMES);
    captest::Fix32Range(range, 0, 1, 1, 0, 0);
    EXPECT_EQ(Run(MSG_SET, range, &cc), TWRC_CHECKSTATUS);  // no TW_FRAME items
}

TEST_F(LayoutTest, MinimumSizesAreOneInchInTheCurrentUnit) {
    for (TW_UINT16 id : {ICAP_MINIMUMWIDTH, ICAP_MINIMUMHEIGHT}) {
        SCOPED_TRACE(id);
        SetUnits(TWUN_INCHES);
        EXPECT_FLOAT_EQ(CurrentFix(id), 1.0f);
        SetUnits(TWUN_CENTIMETERS);
        EXPECT_NEAR(CurrentFix(id), 2.54f, 1e-4);
        SetPixels300();
        EXPECT_FLOAT_EQ(CurrentFix(id), 300.0f);
        EXPECT_EQ(Get(MSG_QUERYSUPPORT, id).OneValueItem(), 13u);
        ExpectRefused(MSG_SET, id, TWRC_FAILURE, TWCC_CAPBADOPERATION);
        ExpectRefused(MSG_RESET, id, TWRC_FAILURE, TWCC_CAPBADOPERATION);
        // The variable goes in as 5 and must come back as 1: the driver's value is ignored, and
        // the setting stays in inches although the unit is pixels at this point.
        double d = 5;
        CAP_InitCapability(id, &d);
        CAP_GetSettingData(id, &d);
        EXPECT_DOUBLE_EQ(d, 1.0);
    }
    EXPECT_EQ(Current(ICAP_MAXFRAMES), 1u);
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, ICAP_MAXFRAMES).OneValueItem(), 13u);
    ExpectRefused(MSG_SET, ICAP_MAXFRAMES, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    ExpectRefused(MSG_RESET, ICAP_MAXFRAMES, TWRC_FAILURE, TWCC_CAPBADOPERATION);
}

TEST_F(LayoutTest, SupportedSizesNarrowedUntilReset) {
    Answer a = Get(MSG_GET, ICAP_SUPPORTEDSIZES);
    EXPECT_EQ(a.EnumItems16(), (std::vector<WORD>{TWSS_USLEGAL, TWSS_USLETTER, TWSS_A4, TWSS_USEXECUTIVE, TWSS_JISB5,
                                                  TWSS_C5, TWSS_A5, TWSS_ISOB6, TWSS_C6, TWSS_A6, TWSS_BUSINESSCARD,
                                                  TWSS_NONE}));
    EXPECT_EQ(Current(ICAP_SUPPORTEDSIZES), static_cast<DWORD>(TWSS_USLEGAL));
    Request r(ICAP_SUPPORTEDSIZES);
    TW_UINT16 cc;
    // Index 1 makes A5 current. The list itself shrinks to these two sizes, which the limitation
    // mode 1 reports.
    r.Enumeration(TWTY_UINT16, {TWSS_A4, TWSS_A5}, 1, 0);
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    DWORD limited = 0;
    CAP_GetLimitationMode(ICAP_SUPPORTEDSIZES, &limited);
    EXPECT_EQ(limited, 1u);
    EXPECT_EQ(Current(ICAP_SUPPORTEDSIZES), static_cast<DWORD>(TWSS_A5));
    WORD letter = TWSS_USLETTER;
    LONG isCurrent = 0;
    // US Letter was on the model's list, but existence is checked against the narrowed one.
    EXPECT_EQ(CAP_CheckItemExist(ICAP_SUPPORTEDSIZES, &letter, &isCurrent), 0u);
    // An item the list does not hold, and a value not in it.
    r.Enumeration(TWTY_UINT16, {TWSS_A4, 99}, 0, 0);
    // One unknown item spoils the whole list: A4 alone would have been acceptable.
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    // The size is valid for the model and is refused only because of the narrowing. This case
    // answers TWRC_CHECKSTATUS, where the bad list above failed.
    EXPECT_EQ(SetOne(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_USLETTER, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    Request reset(ICAP_SUPPORTEDSIZES);
    ASSERT_EQ(Run(MSG_RESET, reset, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(reset.cap).Count(), 12u);
    CAP_GetLimitationMode(ICAP_SUPPORTEDSIZES, &limited);
    EXPECT_EQ(limited, 0u);
}

TEST_F(LayoutTest, UndefinedImageSizeNeedsTheRecordAndEndsLengthDetection) {
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, 5, &cc), TWRC_SUCCESS);
    // Nothing has set the undefined size yet; active length detection alone makes it read as TRUE.
    EXPECT_EQ(Current(ICAP_UNDEFINEDIMAGESIZE), static_cast<DWORD>(TRUE));
    ASSERT_EQ(SetOne(ICAP_UNDEFINEDIMAGESIZE, TWTY_BOOL, TRUE, &cc), TWRC_SUCCESS);
    // Setting the undefined size switches length detection off. It still reads TRUE afterwards,
    // now from its own value.
    EXPECT_EQ(Current(ICAP_EXT_LENGTHDETECTION), 0u);
    EXPECT_EQ(Current(ICAP_UNDEFINEDIMAGESIZE), static_cast<DWORD>(TRUE));
    WORD on = TRUE;
    CAP_InitCapability(ICAP_UNDEFINEDIMAGESIZE, &on);
    // The driver initialised the capability with TRUE, but the reported default stays FALSE, and
    // the RESET below goes to FALSE too.
    EXPECT_EQ(Get(MSG_GETDEFAULT, ICAP_UNDEFINEDIMAGESIZE).OneValueItem(), static_cast<DWORD>(FALSE));
    Request reset(ICAP_UNDEFINEDIMAGESIZE);
    ASSERT_EQ(Run(MSG_RESET, reset, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(reset.cap).conType, TWON_ONEVALUE);
    EXPECT_EQ(Current(ICAP_UNDEFINEDIMAGESIZE), static_cast<DWORD>(FALSE));
    // Without bit 0x800 or 0x002 of the image options nothing but FALSE is possible.
    Record().dwImageOptions &= ~0x802u;
    // A driver push is tried as well as a SET, because it does not pass through the dispatcher.
    // The current value must still read FALSE.
    CAP_SetUpdatingData(ICAP_UNDEFINEDIMAGESIZE, &on);
    EXPECT_EQ(SetOne(ICAP_UNDEFINEDIMAGESIZE, TWTY_BOOL, TRUE, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    EXPECT_EQ(Current(ICAP_UNDEFINEDIMAGESIZE), static_cast<DWORD>(FALSE));
    Request r(ICAP_UNDEFINEDIMAGESIZE);
    // Index 1 selects FALSE, yet the enumeration is refused because neither image option bit is
    // present.
    r.Enumeration(TWTY_BOOL, {TRUE, FALSE}, 1, 0);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    // Either bit is meant to be enough, so only one is put back. The same list, now with TRUE as
    // its current item, is accepted.
    Record().dwImageOptions |= 0x800;
    r.Enumeration(TWTY_BOOL, {TRUE, FALSE}, 0, 0);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_UNDEFINEDIMAGESIZE), static_cast<DWORD>(TRUE));
}

TEST_F(LayoutTest, FlipAndBackSideRotation) {
    TW_UINT16 cc;
    EXPECT_EQ(SetOne(ICAP_FLIPROTATION, TWTY_UINT16, TWFR_FANFOLD, &cc), TWRC_SUCCESS);
    EXPECT_EQ(SetOne(ICAP_FLIPROTATION, TWTY_UINT16, 2, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Current(ICAP_FLIPROTATION), static_cast<DWORD>(TWFR_FANFOLD));
    WORD v = TWFR_FANFOLD;
    CAP_InitCapability(ICAP_FLIPROTATION, &v);
    v = TWFR_BOOK;
    // CAP_InitCapability fixed the value RESET returns to, and this push changes only the current
    // one. RESET therefore gives TWFR_FANFOLD and not TWFR_BOOK.
    CAP_SetUpdatingData(ICAP_FLIPROTATION, &v);
    Request reset(ICAP_FLIPROTATION);
    ASSERT_EQ(Run(MSG_RESET, reset, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_FLIPROTATION), static_cast<DWORD>(TWFR_FANFOLD));
    // The back-side rotation keeps the bound of a value above it.
    EXPECT_EQ(SetOne(ICAP_EXT_BACKSIDEROTAION, TWTY_UINT16, 5, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // 5 is stored as 3 even though the SET reports a bad value, whereas the flip rotation above
    // kept its old value.
    EXPECT_EQ(Setting(ICAP_EXT_BACKSIDEROTAION) & 0xFFFF, 3u);
    EXPECT_EQ(SetOne(ICAP_EXT_BACKSIDEROTAION, TWTY_UINT16, 2, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_EXT_BACKSIDEROTAION), 2u);
    // A model without its table entry.
    vq::CIcapExtBackSideRotation none(nullptr);
    ExpectRefused(MSG_QUERYSUPPORT, ICAP_EXT_BACKSIDEROTAION, TWRC_FAILURE, TWCC_CAPUNSUPPORTED, &none);
    // There is no result to compare; the call has to return without using the absent model entry.
    none.Reset(nullptr);
}

// Adds a size-limit table from the driver to the layout fixture. The rows are a member, so they
// last as long as the test body that works with them.
class PaperSizeTest : public LayoutTest {
protected:
    void SetUp() override {
        // The base SetUp registers a null table, so it has to run before the real one is handed
        // over below.
        LayoutTest::SetUp();
        // The driver's size-limit table: 16-byte rows, maximum width and length at bytes 8
        // and 12 in 1/1200 inch.
        std::memset(rows_, 0, sizeof(rows_));
        const DWORD width = 10200, length = 17000;  // 8.5 and 14.17 inches
        // Row 27 is the last of the 28 rows and the only one filled. The values are copied as
        // bytes because the table is a plain byte array.
        std::memcpy(rows_ + 27 * 16 + 8, &width, 4);
        std::memcpy(rows_ + 27 * 16 + 12, &length, 4);
        CAP_GetScannerTablePtr(29, rows_);
    }
    void FeederOn() {
        TW_UINT16 cc;
        ASSERT_EQ(SetOne(CAP_FEEDERENABLED, TWTY_BOOL, TRUE, &cc), TWRC_SUCCESS);
    }
    BYTE rows_[28 * 16];
};

TEST_F(PaperSizeTest, PaperWidthAndLengthAreHeldToTheModelsLimits) {
    // This bit of the record turns the limits on; without it the sizes below are taken as they
    // come.
    Record().dwFunctionMask1 |= 0x40;
    FeederOn();
    TW_UINT16 cc;
    EXPECT_EQ(SetFix(ICAP_EXT_PAPERWIDTH, 4, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // Stored sizes count 1/12000 inch. 4 inches is below the minimum and is raised to 4.5 inches,
    // 54000. 9 inches is lowered to the table's 8.5 inches, 102000, and 8 inches fits and gives
    // 96000.
    EXPECT_EQ(Setting(ICAP_EXT_PAPERWIDTH), 54000u);
    EXPECT_EQ(SetFix(ICAP_EXT_PAPERWIDTH, 9, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(Setting(ICAP_EXT_PAPERWIDTH), 102000u);
    EXPECT_EQ(SetFix(ICAP_EXT_PAPERWIDTH, 8, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Setting(ICAP_EXT_PAPERWIDTH), 96000u);
    // With the feeder, the record's maximum length (20400/1200 inch) comes before the table's.
    EXPECT_EQ(SetFix(ICAP_EXT_PAPERLENGTH, 5, &cc), TWRC_CHECKSTATUS);
    // The shortest length with the feeder is 5.5 inches, 66000. The longest is the record's
    // 20400/1200 = 17 inches, 204000.
    EXPECT_EQ(Setting(ICAP_EXT_PAPERLENGTH), 66000u);
    EXPECT_EQ(SetFix(ICAP_EXT_PAPERLENGTH, 18, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(Setting(ICAP_EXT_PAPERLENGTH), 204000u);
    // With no maximum in the record the table's length applies: 17000/1200 inch is 170000 in the
    // stored unit.
    Record().dwMaxLength = 0;
    EXPECT_EQ(SetFix(ICAP_EXT_PAPERLENGTH, 15, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(Setting(ICAP_EXT_PAPERLENGTH), 170000u);
    // Without the feeder other limits hold: 12.5 inches is cut to 140316, about 11.69 inches,
    // while 5 inches, too short for the feeder, is accepted.
    ASSERT_EQ(SetOne(CAP_FEEDERENABLED, TWTY_BOOL, FALSE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(SetFix(ICAP_EXT_PAPERLENGTH, 12.5f, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(Setting(ICAP_EXT_PAPERLENGTH), 140316u);
    EXPECT_EQ(SetFix(ICAP_EXT_PAPERLENGTH, 5, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Setting(ICAP_EXT_PAPERLENGTH), 60000u);
    // The unit counts; pixels by the X resolution.
    SetPixels300();
    EXPECT_EQ(SetFix(ICAP_EXT_PAPERLENGTH, 3000, &cc), TWRC_SUCCESS);
    // 3000 pixels at 300 per inch are 10 inches, or 120000.
    EXPECT_EQ(Setting(ICAP_EXT_PAPERLENGTH), 120000u);
}

TEST_F(PaperSizeTest, WithoutTheLimitBitOrWithTheCheckSwitchedOffEverySizeIsTaken) {
    FeederOn();
    TW_UINT16 cc;
    EXPECT_EQ(SetFix(ICAP_EXT_PAPERWIDTH, 4, &cc), TWRC_SUCCESS);
    // 4 inches is kept as 48000, although the limits in the test above would raise it to 54000.
    // Likewise 12.5 inches without the feeder stays 150000.
    EXPECT_EQ(Setting(ICAP_EXT_PAPERWIDTH), 48000u);
    ASSERT_EQ(SetOne(CAP_FEEDERENABLED, TWTY_BOOL, FALSE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(SetFix(ICAP_EXT_PAPERLENGTH, 12.5f, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Setting(ICAP_EXT_PAPERLENGTH), 150000u);

    Record().dwFunctionMask1 |= 0x40;
    WORD off = 1;
    // The value 1 switches the check off. From here the limit bit is set in the record and still
    // has no effect, so the results repeat those above.
    ASSERT_EQ(SC_Escape(21, &off, nullptr), 0u);
    FeederOn();
    EXPECT_EQ(SetFix(ICAP_EXT_PAPERWIDTH, 4, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Setting(ICAP_EXT_PAPERWIDTH), 48000u);
    ASSERT_EQ(SetOne(CAP_FEEDERENABLED, TWTY_BOOL, FALSE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(SetFix(ICAP_EXT_PAPERLENGTH, 12.5f, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Setting(ICAP_EXT_PAPERLENGTH), 150000u);
    DWORD w = 7, l = 7;
    // The length is far beyond every limit used in these tests, yet the call reports 1 for a
    // permitted size. The outputs start at 7 so that a write would be noticed.
    EXPECT_EQ(vq::CheckPaperSizeLimits(1, 999999999, &w, &l), 1);
    EXPECT_EQ(w, 7u);  // the switched-off check writes nothing
}

TEST_F(PaperSizeTest, PaperSizesAreWriteOnly) {
    for (TW_UINT16 id : {ICAP_EXT_PAPERWIDTH, ICAP_EXT_PAPERLENGTH}) {
        SCOPED_TRACE(id);
        // 2 is the SET bit alone, matching the four messages refused below.
        EXPECT_EQ(Get(MSG_QUERYSUPPORT, id).OneValueItem(), 2u);
        for (int msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_RESET})
            ExpectRefused(static_cast<TW_UINT16>(msg), id, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    }
    // The starting values are about 8.27 by 11.69 inches in units of 1/12000. The driver pushes in
    // this stored unit as well, so 120000 below is 10 inches whatever ICAP_UNITS says.
    EXPECT_EQ(Setting(ICAP_EXT_PAPERWIDTH), 99216u);
    EXPECT_EQ(Setting(ICAP_EXT_PAPERLENGTH), 140316u);
    DWORD v = 120000;
    CAP_SetUpdatingData(ICAP_EXT_PAPERLENGTH, &v);
    EXPECT_EQ(Setting(ICAP_EXT_PAPERLENGTH), 120000u);
    CAP_ResetAll();
    EXPECT_EQ(Setting(ICAP_EXT_PAPERLENGTH), 140316u);
}

// Uses LayoutTest and not PaperSizeTest, because the table must stay the null one that the base
// SetUp registers.
TEST_F(LayoutTest, LimitCheckWithoutADriverTableHasNoUpperWidth) {
    Record().dwFunctionMask1 |= 0x40;
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(CAP_FEEDERENABLED, TWTY_BOOL, TRUE, &cc), TWRC_SUCCESS);
    DWORD w = 0, l = 0;
    // With no table there is nothing to hold the width to, so 200000, about 16.7 inches, passes
    // unchanged. The length is 0, so its output pointer may be null.
    EXPECT_EQ(vq::CheckPaperSizeLimits(200000, 0, &w, nullptr), 1);
    EXPECT_EQ(w, 200000u);
    // The record's own maximum length still holds; zero lengths are not given.
    EXPECT_EQ(vq::CheckPaperSizeLimits(0, 300000, nullptr, &l), 0);
    EXPECT_EQ(l, 204000u);
    EXPECT_EQ(vq::CheckPaperSizeLimits(0, 0, nullptr, nullptr), 1);
    // When both sizes fit, the outputs receive them unchanged and the result is 1.
    EXPECT_EQ(vq::CheckPaperSizeLimits(60000, 100000, &w, &l), 1);
    EXPECT_EQ(w, 60000u);
    EXPECT_EQ(l, 100000u);
}

}  // namespace
