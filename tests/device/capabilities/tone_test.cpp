// Brightness and the other tone ranges, gamma, halftones and the orientation the paper
// size allows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capabilities/ModelValues.h"
#include "capabilities/ToneCapabilities.h"
#include "inprocess_fixture.h"

namespace {

using captest::Answer;
using captest::Request;
using captest::TakeAnswer;

// Each helper fills a Request that the caller owns, so the container is freed with that Request,
// and returns the same reference. The answers of the capability are read back through the
// fixture's Get and Current calls.
class ToneTest : public captest::InProcessTest {
protected:
    // A ONEVALUE TW_STR32 as an application builds it.
    static Request& StringValue(Request& r, const char* text) {
        // Frees the container of an earlier call, which lets one Request carry several values in
        // turn.
        r.Clear();
        std::vector<BYTE> b;
        captest::Put16(b, TWTY_STR32);
        // A TW_STR32 takes 34 bytes whatever the text length, so the rest is filled with zeros:
        // the 16 characters of "Dither Pattern 2" are followed by 18 zero bytes.
        for (size_t i = 0; i < 34; ++i) b.push_back(i < std::strlen(text) ? static_cast<BYTE>(text[i]) : 0);
        r.cap.ConType = TWON_ONEVALUE;
        r.cap.hContainer = captest::Block(b);
        return r;
    }
    static std::string StringAnswer(const Answer& a) {
        // The string begins after the two-byte item type and is read up to its first zero byte.
        return std::string(reinterpret_cast<const char*>(a.bytes.data()) + 2);
    }
    static Request& Bytes(Request& r, const std::vector<BYTE>& items) {
        r.Clear();
        std::vector<BYTE> b;
        captest::Put16(b, TWTY_UINT8);
        captest::Put32(b, static_cast<DWORD>(items.size()));
        b.insert(b.end(), items.begin(), items.end());
        // One byte beyond the items. The count written above leaves it out, so four items give a
        // block of 2 + 4 + 4 + 1 = 11 bytes with a count of 4.
        b.push_back(0);
        r.cap.ConType = TWON_ARRAY;
        r.cap.hContainer = captest::Block(b);
        return r;
    }
    double Gamma() {
        double g = 0;
        // g starts at 0, so a call that writes nothing shows as 0 and not as a random number.
        CAP_GetSettingData(ICAP_GAMMA, &g);
        return g;
    }
};

// Truncation goes toward zero, not down: 50.7 becomes 50 and -12.5 becomes -12. A value outside
// the range is still stored, as the nearer bound, but is reported: 300 gives TWRC_CHECKSTATUS and
// a current value of 127.
TEST_F(ToneTest, BrightnessTruncatesInsideTheRangeAndTakesTheNearerBoundOutside) {
    struct Case {
        float value;
        TW_UINT16 rc;
        float current;
    } cases[] = {{50.7f, TWRC_SUCCESS, 50}, {300, TWRC_CHECKSTATUS, 127}, {-300, TWRC_CHECKSTATUS, -127},
                 {-12.5f, TWRC_SUCCESS, -12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TW_UINT16 cc = 0;
        EXPECT_EQ(SetFix(ICAP_BRIGHTNESS, c.value, &cc), c.rc);
        // A replaced value counts as a bad value in the condition code, although the return code
        // is not TWRC_FAILURE.
        EXPECT_EQ(cc, c.rc == TWRC_SUCCESS ? TWCC_SUCCESS : TWCC_BADVALUE);
        EXPECT_FLOAT_EQ(CurrentFix(ICAP_BRIGHTNESS), c.current);
    }
    // The highlight range has its own bounds and default.
    EXPECT_EQ(captest::RangeFix(Get(MSG_GET, ICAP_HIGHLIGHT)), (std::vector<float>{0, 255, 1, 255, 255}));
    TW_UINT16 cc;
    // Just under the upper bound, where rounding would give 127 and only truncation gives 126.
    EXPECT_EQ(SetFix(ICAP_CONTRAST, 126.9f, &cc), TWRC_SUCCESS);
    EXPECT_FLOAT_EQ(CurrentFix(ICAP_CONTRAST), 126);
}

// Gamma has a third state beside current and default: not given. In it MSG_GET and MSG_GETCURRENT
// are refused while MSG_GETDEFAULT still answers 2.2, and a successful set ends it.
TEST_F(ToneTest, GammaIsNotAnsweredUntilItIsGiven) {
    ExpectRefused(MSG_GET, ICAP_GAMMA, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    ExpectRefused(MSG_GETCURRENT, ICAP_GAMMA, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    EXPECT_NEAR(vq::Fix32ToFloat(Get(MSG_GETDEFAULT, ICAP_GAMMA).OneValueItem()), 2.2, 1e-4);
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, ICAP_GAMMA).OneValueItem(), 31u);
    // 7 is neither of the expected answers, so the checks for 0 and 1 prove that the call wrote
    // the variable.
    DWORD given = 7;
    CAP_CheckSetCaps(ICAP_GAMMA, &given);
    EXPECT_EQ(given, 0u);
    TW_UINT16 cc;
    EXPECT_EQ(SetFix(ICAP_GAMMA, 1.23456f, &cc), TWRC_SUCCESS);
    // The driver's side keeps a double rounded to four decimals, so 1.23456 is held as 1.2346. The
    // application's side goes through a TW_FIX32 with steps of 1/65536, which is why the next
    // check needs a tolerance and this one does not.
    EXPECT_DOUBLE_EQ(Gamma(), 1.2346);
    EXPECT_NEAR(CurrentFix(ICAP_GAMMA), 1.2346, 1e-4);
    CAP_CheckSetCaps(ICAP_GAMMA, &given);
    EXPECT_EQ(given, 1u);
    // Only a ONEVALUE is taken.
    Request r(ICAP_GAMMA);
    // The numbers themselves would make a usable gamma, so the refusal can come only from the
    // container type.
    captest::Fix32Range(r, 1, 3, 0.1f, 2, 2);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
}

TEST_F(ToneTest, GammaIsGivenByInitCapabilityAndByReset) {
    double g = 1.8;
    // One call changes three things: the current value is answered from here on, the default moves
    // from 2.2 to 1.8, and the global g_Gamma takes the same number.
    CAP_InitCapability(ICAP_GAMMA, &g);
    EXPECT_NEAR(CurrentFix(ICAP_GAMMA), 1.8, 1e-4);
    // The driver's gamma is the default from then on.
    EXPECT_NEAR(vq::Fix32ToFloat(Get(MSG_GETDEFAULT, ICAP_GAMMA).OneValueItem()), 1.8, 1e-4);
    EXPECT_DOUBLE_EQ(vq::model::g_Gamma, 1.8);
}

// Reset picks a mode block from pixel type and bit depth reduction, then one of the two groups in
// that block, and takes item 6 of the group divided by ten as the gamma. The loop below writes a
// different number into each place, so the result tells which block and group were read.
TEST_F(ToneTest, GammaResetReadsTheModeBlockOfTheImageMode) {
    // Black and white with threshold: block 0 (gamma 1.0 in this build).
    Request r(ICAP_GAMMA);
    TW_UINT16 cc;
    // The request goes in without a container and comes back holding the answer to the reset,
    // which TakeAnswer reads and frees.
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_NEAR(vq::Fix32ToFloat(TakeAnswer(r.cap).OneValueItem()), 1.0, 1e-4);
    EXPECT_DOUBLE_EQ(Gamma(), 1.0);
    EXPECT_NEAR(CurrentFix(ICAP_GAMMA), 1.0, 1e-4);  // answered from now on
    // Per mode, with distinct items in both groups of each block.
    for (int i = 0; i < 6; ++i) {
        // The block lies inside the live record, so writing through the pointer changes what the
        // next Reset reads. The second group starts kModeGroupWords after the first.
        WORD* block = vq::ScannerModeBlock(&Record(), i);
        ASSERT_NE(block, nullptr);
        // Block 3, for example, gets 13 in the first group and 23 in the second, which read back
        // as gamma 1.3 and 2.3.
        block[6] = static_cast<WORD>(10 + i);
        block[vq::kModeGroupWords + 6] = static_cast<WORD>(20 + i);
    }
    // Halftone and custom halftone share block 1, and RGB and palette share block 5. For gray and
    // colour the block follows from the pixel type. No case expects 1.2, the number put into block
    // 2.
    struct Case {
        WORD pixelType;
        WORD reduction;
        double first;
    } cases[] = {
        {TWPT_BW, TWBR_THRESHOLD, 1.0}, {TWPT_BW, TWBR_HALFTONE, 1.1}, {TWPT_BW, TWBR_CUSTHALFTONE, 1.1},
        {TWPT_BW, TWBR_DIFFUSION, 1.3}, {TWPT_GRAY, TWBR_THRESHOLD, 1.4}, {TWPT_RGB, TWBR_THRESHOLD, 1.5},
        {TWPT_PALETTE, TWBR_THRESHOLD, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixelType << " " << c.reduction);
        // Pixel type and reduction have to be in place before Reset, which looks them up when it
        // runs.
        CAP_SetUpdatingData(ICAP_PIXELTYPE, const_cast<WORD*>(&c.pixelType));
        CAP_SetUpdatingData(ICAP_BITDEPTHREDUCTION, const_cast<WORD*>(&c.reduction));
        // With the description's flag at 0 the first group is used although the record's own bit
        // is set.
        vq::DeviceDescriptionCopy().SecondModeGroup = 0;
        vq::g_IcapGamma.Reset(nullptr);
        EXPECT_NEAR(Gamma(), c.first, 1e-9);
        // The second group applies when both the record and the description say so.
        vq::DeviceDescriptionCopy().SecondModeGroup = 1;
        vq::g_IcapGamma.Reset(nullptr);
        // The second group's items are 10 higher than the first group's, which is 1.0 once divided
        // by ten.
        EXPECT_NEAR(Gamma(), c.first + 1.0, 1e-9);
        // Clears bit 7 of the record while the description still says 1, to show that the
        // description alone is not enough.
        Record().bModeBlockOptions &= 0x7F;
        vq::g_IcapGamma.Reset(nullptr);
        EXPECT_NEAR(Gamma(), c.first, 1e-9);
        // Sets the bit again for the next case, whose second check needs it. The first case relies
        // on the fixture's record having it set already.
        Record().bModeBlockOptions |= 0x80;
    }
}

TEST_F(ToneTest, GammaWithoutAModeBlockStays) {
    TW_UINT16 cc;
    // 1.5 differs from the default of 2.2 and from the 1.0 of block 0, so a reset that fell back
    // to either of them would be noticed.
    ASSERT_EQ(SetFix(ICAP_GAMMA, 1.5f, &cc), TWRC_SUCCESS);
    CAP_GetScannerTablePtr(30, nullptr);  // the fallback record has no mode blocks
    Request r(ICAP_GAMMA);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_NEAR(vq::Fix32ToFloat(TakeAnswer(r.cap).OneValueItem()), 1.5, 1e-4);
}

// Applications name a halftone by its string and the driver by its index in the model's list. The
// test sets one side and reads the other, and keeps current and default apart: CAP_SetUpdatingData
// moves the current value, CAP_InitCapability the default.
TEST_F(ToneTest, HalftonesAreChosenByStringAndPushedByIndex) {
    Request r(ICAP_HALFTONES);
    TW_UINT16 cc;
    StringValue(r, "Dither Pattern 2");
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(StringAnswer(Get(MSG_GETCURRENT, ICAP_HALFTONES)), "Dither Pattern 2");
    // 9 is no index of the four strings, so reading 2 shows that the call wrote it.
    WORD index = 9;
    CAP_GetSettingData(ICAP_HALFTONES, &index);
    EXPECT_EQ(index, 2);
    // A string that is not in the list is reported with TWRC_CHECKSTATUS and a bad value, not with
    // a plain failure.
    StringValue(r, "Dither Pattern 7");
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    index = 3;
    CAP_InitCapability(ICAP_HALFTONES, &index);
    EXPECT_EQ(StringAnswer(Get(MSG_GETDEFAULT, ICAP_HALFTONES)), "Dither Pattern 3");
    index = 1;
    CAP_SetUpdatingData(ICAP_HALFTONES, &index);
    EXPECT_EQ(StringAnswer(Get(MSG_GETCURRENT, ICAP_HALFTONES)), "Dither Pattern 1");
    LONG isCurrent = 0;
    EXPECT_EQ(CAP_CheckItemExist(ICAP_HALFTONES, &index, &isCurrent), 1u);
    EXPECT_EQ(isCurrent, 1);
    // An index not below the count changes nothing.
    for (WORD bad : {WORD(4), WORD(0xFFFF)}) {
        CAP_SetUpdatingData(ICAP_HALFTONES, &bad);
        CAP_InitCapability(ICAP_HALFTONES, &bad);
        EXPECT_EQ(CAP_CheckItemExist(ICAP_HALFTONES, &bad, &isCurrent), 0u);
    }
    // Current 1 and default 3 were set to different strings above, so a bad index that touched
    // either one would show here.
    EXPECT_EQ(StringAnswer(Get(MSG_GETCURRENT, ICAP_HALFTONES)), "Dither Pattern 1");
    EXPECT_EQ(StringAnswer(Get(MSG_GETDEFAULT, ICAP_HALFTONES)), "Dither Pattern 3");
}

TEST_F(ToneTest, HalftonesNarrowedByAnEnumerationUntilReset) {
    Request r(ICAP_HALFTONES);
    r.Clear();
    std::vector<BYTE> b;
    captest::Put16(b, TWTY_STR32);
    // The header holds the count 2, then current index 1, then default index 0. Indexes refer to
    // this container's own order, so the current string is the second one, "Dither Pattern 0", and
    // not the model's string 1.
    captest::Put32(b, 2);
    captest::Put32(b, 1);
    captest::Put32(b, 0);
    for (const char* s : {"Dither Pattern 3", "Dither Pattern 0"})
        for (size_t i = 0; i < 34; ++i) b.push_back(i < std::strlen(s) ? static_cast<BYTE>(s[i]) : 0);
    r.cap.ConType = TWON_ENUMERATION;
    r.cap.hContainer = captest::Block(b);
    TW_UINT16 cc;
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Get(MSG_GET, ICAP_HALFTONES).Count(), 2u);
    EXPECT_EQ(StringAnswer(Get(MSG_GETCURRENT, ICAP_HALFTONES)), "Dither Pattern 0");
    DWORD limited = 0;
    CAP_GetLimitationMode(ICAP_HALFTONES, &limited);
    EXPECT_EQ(limited, 1u);
    // The third model string is no longer offered.
    WORD two = 2;
    LONG isCurrent = 5;
    EXPECT_EQ(CAP_CheckItemExist(ICAP_HALFTONES, &two, &isCurrent), 0u);
    Request reset(ICAP_HALFTONES);
    ASSERT_EQ(Run(MSG_RESET, reset, &cc), TWRC_SUCCESS);
    // The reset answers with all four model strings again, and the limitation flag falls back to 0
    // with it.
    EXPECT_EQ(TakeAnswer(reset.cap).Count(), 4u);
    CAP_GetLimitationMode(ICAP_HALFTONES, &limited);
    EXPECT_EQ(limited, 0u);
}

// The length comes from the container's count on the application's side and from the closing zero
// on the driver's side. Both ways share the limit of 261 bytes, and input above it leaves the
// stored bytes as they were.
TEST_F(ToneTest, CustomHalftoneIsAByteArrayOfAtMost261Bytes) {
    Answer a = Get(MSG_GET, ICAP_CUSTHALFTONE);
    EXPECT_EQ(a.conType, TWON_ARRAY);
    EXPECT_EQ(a.ItemType(), TWTY_UINT8);
    EXPECT_EQ(a.Count(), 0u);
    Request r(ICAP_CUSTHALFTONE);
    TW_UINT16 cc;
    // The zero in second place shows that an array is not cut at a zero byte.
    Bytes(r, {1, 0, 200, 7});
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    a = Get(MSG_GETCURRENT, ICAP_CUSTHALFTONE);
    ASSERT_EQ(a.Count(), 4u);
    // The items start at offset 6, after two bytes of item type and four of count.
    EXPECT_EQ(std::vector<BYTE>(a.bytes.begin() + 6, a.bytes.begin() + 10), (std::vector<BYTE>{1, 0, 200, 7}));
    // One byte above the limit is refused as a whole, not shortened, and the four bytes set before
    // remain. Exactly 261 bytes are accepted further down.
    Bytes(r, std::vector<BYTE>(262, 9));
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    EXPECT_EQ(Get(MSG_GET, ICAP_CUSTHALFTONE).Count(), 4u);
    Bytes(r, std::vector<BYTE>(261, 9));
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Get(MSG_GET, ICAP_CUSTHALFTONE).Count(), 261u);
    // The value exports carry a zero-ended string; one longer than the buffer changes nothing.
    std::string text(300, 'x');
    CAP_SetUpdatingData(ICAP_CUSTHALFTONE, &text[0]);
    CAP_InitCapability(ICAP_CUSTHALFTONE, &text[0]);
    EXPECT_EQ(Get(MSG_GET, ICAP_CUSTHALFTONE).Count(), 261u);
    char pattern[] = "abc";
    CAP_SetUpdatingData(ICAP_CUSTHALFTONE, pattern);
    char out[300];
    // The filler has no zero byte, so the string comparison can succeed only if the call wrote the
    // closing zero itself.
    std::memset(out, 0x55, sizeof(out));
    CAP_GetSettingData(ICAP_CUSTHALFTONE, out);
    EXPECT_STREQ(out, "abc");
    Request reset(ICAP_CUSTHALFTONE);
    ASSERT_EQ(Run(MSG_RESET, reset, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(reset.cap).Count(), 0u);
}

TEST_F(ToneTest, LandscapeIsRefusedForSizesTheSizeGroupCannotTurn) {
    // The expectations below hold for size group 27, where A4 cannot be turned.
    ASSERT_EQ(Record().wSizeIndex, 27);
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_A4, &cc), TWRC_SUCCESS);
    EXPECT_EQ(SetOne(ICAP_ORIENTATION, TWTY_UINT16, TWOR_LANDSCAPE, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    // The refused request leaves the orientation at its old value.
    EXPECT_EQ(Current(ICAP_ORIENTATION), static_cast<DWORD>(TWOR_ROT0));
    // Without a fixed paper size the same group lets the page be turned, so the same request now
    // succeeds.
    ASSERT_EQ(SetOne(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_NONE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(SetOne(ICAP_ORIENTATION, TWTY_UINT16, TWOR_LANDSCAPE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_ORIENTATION), static_cast<DWORD>(TWOR_LANDSCAPE));
    // An enumeration is judged by the item at its current index, which must be in it.
    ASSERT_EQ(SetOne(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_A4, &cc), TWRC_SUCCESS);
    Request r(ICAP_ORIENTATION);
    // Index 1 is the landscape item, which A4 refuses in this group.
    r.Enumeration(TWTY_UINT16, {TWOR_ROT0, TWOR_LANDSCAPE}, 1, 0);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    // Index 2 is one past the two items, so no item can be judged and the answer is
    // TWRC_CHECKSTATUS.
    r.Enumeration(TWTY_UINT16, {TWOR_ROT0, TWOR_LANDSCAPE}, 2, 0);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_CHECKSTATUS);
    // The same two items in reverse order make portrait the current one, and the list is taken
    // even though it still contains landscape.
    r.Enumeration(TWTY_UINT16, {TWOR_LANDSCAPE, TWOR_ROT0}, 1, 0);
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    DWORD limited = 0;
    CAP_GetLimitationMode(ICAP_ORIENTATION, &limited);
    EXPECT_EQ(limited, 1u);
    // InitCapability does not clear the flag; Reset does.
    WORD portrait = TWOR_ROT0;
    CAP_InitCapability(ICAP_ORIENTATION, &portrait);
    CAP_GetLimitationMode(ICAP_ORIENTATION, &limited);
    EXPECT_EQ(limited, 1u);
    LONG isCurrent = 0;
    EXPECT_EQ(CAP_CheckItemExist(ICAP_ORIENTATION, &portrait, &isCurrent), 1u);
    EXPECT_EQ(isCurrent, 1);
    Request reset(ICAP_ORIENTATION);
    ASSERT_EQ(Run(MSG_RESET, reset, &cc), TWRC_SUCCESS);
    CAP_GetLimitationMode(ICAP_ORIENTATION, &limited);
    EXPECT_EQ(limited, 0u);
}

// The rule depends on its three arguments alone, so it needs no fixture. The quarter turns 1 and 3
// share one result and the upright positions 0 and 2 another; TWOR_LANDSCAPE is the same value as
// a turn by 270 degrees, 3.
TEST(OrientationRule, SizeGroupTable) {
    // Most groups in the table refuse turning for some sizes. Group 31 with size 4 is the reverse
    // case and the one row that refuses upright, while its size 1 allows both.
    struct Case {
        WORD group;
        WORD size;
        bool rotatedRefused;
        bool uprightRefused;
    } cases[] = {
        {27, TWSS_A4, true, false},  {27, 11, true, false},      {27, 5, false, false}, {27, TWSS_NONE, false, false},
        {3, 4, true, false},         {3, 1, false, false},       {32, 14, true, false}, {25, 13, true, false},
        {25, 4, false, false},       {31, 4, false, true},       {31, 1, false, false}, {33, 10, true, false},
        {33, 11, false, false},      {33, 15, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << " size " << c.size);
        for (WORD o : {WORD(1), WORD(3)}) EXPECT_EQ(vq::OrientationRefused(o, c.size, c.group), c.rotatedRefused);
        for (WORD o : {WORD(0), WORD(2)}) EXPECT_EQ(vq::OrientationRefused(o, c.size, c.group), c.uprightRefused);
    }
}

// In this mode the list of orientations follows the paper size that the driver pushes, so each new
// size is followed by a fresh MSG_GET.
TEST_F(ToneTest, DriverSettingModeOffersTheOrientationsOfTheCurrentSize) {
    vq::SetComplianceFlags(0x01);
    WORD size = TWSS_A4;
    CAP_SetUpdatingData(ICAP_SUPPORTEDSIZES, &size);
    // In group 27 A4 cannot be turned, which leaves one item; A5 below can, which gives two.
    EXPECT_EQ(Get(MSG_GET, ICAP_ORIENTATION).EnumItems16(), (std::vector<WORD>{TWOR_ROT0}));
    size = TWSS_A5;
    CAP_SetUpdatingData(ICAP_SUPPORTEDSIZES, &size);
    EXPECT_EQ(Get(MSG_GET, ICAP_ORIENTATION).EnumItems16(), (std::vector<WORD>{TWOR_ROT0, TWOR_LANDSCAPE}));
    // A group that refuses portrait for the size offers landscape alone.
    Record().wSizeIndex = 31;
    size = TWSS_USLEGAL;
    CAP_SetUpdatingData(ICAP_SUPPORTEDSIZES, &size);
    Answer a = Get(MSG_GET, ICAP_ORIENTATION);
    EXPECT_EQ(a.EnumItems16(), (std::vector<WORD>{TWOR_LANDSCAPE}));
    // With landscape as the single item left, the current index has to be 0, so landscape is also
    // the current orientation.
    EXPECT_EQ(a.CurrentIndex(), 0u);
    // Outside driver setting mode the model's list comes back.
    vq::SetComplianceFlags(0);
    // The record still has group 31 and the size is still legal, so portrait returns because of
    // the cleared flag and not because the rule now allows it.
    vq::g_IcapOrientation.Reset(nullptr);
    EXPECT_EQ(Get(MSG_GET, ICAP_ORIENTATION).EnumItems16(), (std::vector<WORD>{TWOR_ROT0, TWOR_LANDSCAPE}));
}

}  // namespace
