/*
 * Checks how pixel type, bit depth and compression pull each other along when one of them is set,
 * and covers a few neighbouring image capabilities. A test sends one set operation and then reads
 * the related capabilities back to see which lists and current values moved. The first group goes
 * through the capability library fixture; the second calls the engine in-process, because it needs
 * the compliance flag for 24-bit colour. Requests carry a container in, and TakeAnswer reads the
 * one that comes back. The flag belongs to the engine and not to a test object, so the second
 * group has to clear it afterwards.
 */
#include <gtest/gtest.h>

#include "DeviceDescription.h"
#include "VQ415T.h"
#include "library_fixture.h"

namespace {

using captest::Answer;
using captest::Request;
using captest::TakeAnswer;

// A failed ASSERT inside SetPixelType leaves only the helper, and the calling test carries on. A
// refused pixel type therefore also shows up in the checks that follow the call.
class PixelChainTest : public captest::CapabilityLibraryTest {
protected:
    void SetPixelType(WORD type) {
        TW_UINT16 cc;
        ASSERT_EQ(SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, type, &cc), TWRC_SUCCESS);
    }
};

TEST_F(PixelChainTest, ColourMovesTheDepthAndKeepsJpeg) {
    TW_UINT16 cc;
    ASSERT_EQ(Current16(ICAP_BITDEPTH), 1);
    // JPEG is accepted while the pixel type is still black and white, since the one-bit
    // compression list checked further down, which has no JPEG, appears after the return from
    // colour.
    ASSERT_EQ(SetOneValue(ICAP_COMPRESSION, TWTY_UINT16, TWCP_JPEG, &cc), TWRC_SUCCESS);
    SetPixelType(TWPT_RGB);
    EXPECT_EQ(Current16(ICAP_BITDEPTH), 8);
    Answer depths = Get(MSG_GET, ICAP_BITDEPTH);
    EXPECT_EQ(depths.EnumItems16(), (std::vector<WORD>{8}));
    Answer compression = Get(MSG_GET, ICAP_COMPRESSION);
    EXPECT_EQ(compression.EnumItems16(), (std::vector<WORD>{TWCP_NONE, TWCP_JPEG}));
    EXPECT_EQ(Current16(ICAP_COMPRESSION), TWCP_JPEG);

    // Back to black and white: the one-bit compressions, and JPEG falls back to none.
    SetPixelType(TWPT_BW);
    compression = Get(MSG_GET, ICAP_COMPRESSION);
    EXPECT_EQ(compression.EnumItems16(),
              (std::vector<WORD>{TWCP_NONE, TWCP_GROUP31D, TWCP_GROUP31DEOL, TWCP_GROUP32D, TWCP_GROUP4}));
    EXPECT_EQ(Current16(ICAP_COMPRESSION), TWCP_NONE);
    depths = Get(MSG_GET, ICAP_BITDEPTH);
    EXPECT_EQ(depths.EnumItems16(), (std::vector<WORD>{1}));
    EXPECT_EQ(Current16(ICAP_BITDEPTH), 1);
}

TEST_F(PixelChainTest, EightBitsUnderBlackAndWhiteMakeGray) {
    // Right after load the depth list is {1, 4, 8} while the pixel type is black and white.
    TW_UINT16 cc;
    EXPECT_EQ(SetOneValue(ICAP_BITDEPTH, TWTY_UINT16, 8, &cc), TWRC_SUCCESS);
    EXPECT_EQ(cc, TWCC_SUCCESS);
    // Setting the depth moves the pixel type: 8 is not a black and white depth, so the type
    // becomes gray. The list then shrinks from {1, 4, 8} to {4, 8}, with 8 at index 1.
    EXPECT_EQ(Current16(ICAP_PIXELTYPE), TWPT_GRAY);
    EXPECT_EQ(Current16(ICAP_BITDEPTH), 8);
    Answer depths = Get(MSG_GET, ICAP_BITDEPTH);
    EXPECT_EQ(depths.EnumItems16(), (std::vector<WORD>{4, 8}));
    EXPECT_EQ(depths.CurrentIndex(), 1u);
}

TEST_F(PixelChainTest, DepthThatThePixelTypeCannotHaveIsRefused) {
    TW_UINT16 cc;
    // 4 is in the list just after load, but unlike 8 it does not switch the type to gray; the set
    // fails as a bad operation and changes nothing. A depth missing from the list, such as 2,
    // gives check status and a bad value instead.
    EXPECT_EQ(SetOneValue(ICAP_BITDEPTH, TWTY_UINT16, 4, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    EXPECT_EQ(Current16(ICAP_BITDEPTH), 1);
    EXPECT_EQ(Current16(ICAP_PIXELTYPE), TWPT_BW);
    // Not in the list at all.
    EXPECT_EQ(SetOneValue(ICAP_BITDEPTH, TWTY_UINT16, 2, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
}

TEST_F(PixelChainTest, NarrowedPixelTypesNarrowTheJpegPixelTypes) {
    Request r(ICAP_PIXELTYPE);
    r.Enumeration(TWTY_UINT16, {TWPT_BW, TWPT_GRAY}, 0, 0);
    TW_UINT16 cc;
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    DWORD limited = 0;
    getLimitationMode_(ICAP_PIXELTYPE, &limited);
    EXPECT_EQ(limited, 1u);
    // With colour removed from the pixel types, gray is the one JPEG pixel type left.
    EXPECT_EQ(Get(MSG_GET, ICAP_JPEGPIXELTYPE).EnumItems16(), (std::vector<WORD>{TWPT_GRAY}));
    WORD rgb = TWPT_RGB;
    LONG isCurrent = -1;
    EXPECT_EQ(checkItemExist_(ICAP_PIXELTYPE, &rgb, &isCurrent), 0u);
}

TEST_F(PixelChainTest, TransferMechanismRemembersTheApplicationsChoice) {
    TW_UINT16 cc;
    // The 7 is a marker: reading 0 afterwards proves that the call wrote its answer.
    DWORD set = 7;
    checkSetCaps_(ICAP_XFERMECH, &set);
    EXPECT_EQ(set, 0u);
    ASSERT_EQ(SetOneValue(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY, &cc), TWRC_SUCCESS);
    checkSetCaps_(ICAP_XFERMECH, &set);
    EXPECT_EQ(set, 1u);
    EXPECT_EQ(Current16(ICAP_IMAGEFILEFORMAT), TWFF_BMP);
}

TEST_F(PixelChainTest, JpegQualityWordsAndBounds) {
    TW_UINT16 cc;
    // The TWAIN quality words are negative, hence the signed item type and the cast to WORD.
    EXPECT_EQ(SetOneValue(ICAP_JPEGQUALITY, TWTY_INT16, static_cast<WORD>(TWJQ_HIGH), &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current16(ICAP_JPEGQUALITY), 50);  // ComplianceFlags 0 here
    EXPECT_EQ(SetOneValue(ICAP_JPEGQUALITY, TWTY_INT16, 101, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // The 101 is reported as a bad value, yet the setting is not left at 50: it is held to the
    // upper bound of 100. A caller cannot take check status to mean that nothing changed.
    EXPECT_EQ(Current16(ICAP_JPEGQUALITY), 100);
    EXPECT_EQ(SetOneValue(ICAP_JPEGQUALITY, TWTY_INT16, static_cast<WORD>(TWJQ_UNKNOWN), &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
}

TEST_F(PixelChainTest, BitOrderCodesEscapeReplacesTheList) {
    WORD value = 2;
    EXPECT_EQ(escape_(ICAP_BITORDERCODES, 1, &value), 1u);
    EXPECT_EQ(Get(MSG_GET, ICAP_BITORDERCODES).EnumItems16(), (std::vector<WORD>{2}));
    EXPECT_EQ(escape_(0x8004, 1, &value), 1u);
}

// ComplianceFlags lives in the library's description copy, which SC_Initialize fills;
// here the engine runs in-process so that the test can set it directly.
class PixelChain24BitTest : public ::testing::Test {
protected:
    void SetUp() override {
        CAP_GetScannerTablePtr(29, nullptr);
        vq::SetComplianceFlags(vq::kComplianceColor24);
    }
    // Without this, tests that run later in the same process would start with 24-bit colour.
    void TearDown() override { vq::SetComplianceFlags(0); }
    TW_UINT16 Run(TW_UINT16 msg, Request& r, TW_UINT16* cc) {
        // The two ones are the TWAIN numbers for the control group and the capability data type.
        TWAIN_TRIPLET t{nullptr, 1, 1, msg, &r.cap};
        return CAP_DispatchCapability(&t, cc);
    }
    WORD Current16(TW_UINT16 id) {
        Request r(id);
        TW_UINT16 cc;
        EXPECT_EQ(Run(MSG_GETCURRENT, r, &cc), TWRC_SUCCESS);
        return static_cast<WORD>(TakeAnswer(r.cap).OneValueItem());
    }
};

// Takes the same steps as the first colour test, but with the flag raised the depth becomes 24
// where it was 8 there. JPEG survives in both cases.
TEST_F(PixelChain24BitTest, ColourIs24BitsAndKeepsJpeg) {
    TW_UINT16 cc;
    Request r(ICAP_COMPRESSION);
    ASSERT_EQ(Run(MSG_SET, r.OneValue(TWTY_UINT16, TWCP_JPEG), &cc), TWRC_SUCCESS);
    Request p(ICAP_PIXELTYPE);
    ASSERT_EQ(Run(MSG_SET, p.OneValue(TWTY_UINT16, TWPT_RGB), &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current16(ICAP_BITDEPTH), 24);
    EXPECT_EQ(Current16(ICAP_COMPRESSION), TWCP_JPEG);
    Request g(ICAP_BITDEPTH);
    ASSERT_EQ(Run(MSG_GET, g, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(g.cap).EnumItems16(), (std::vector<WORD>{24}));
    // An application's 8 is kept: the list becomes {8} and a later 24 from the driver stays 8.
    Request d(ICAP_BITDEPTH);
    ASSERT_EQ(Run(MSG_SET, d.OneValue(TWTY_UINT16, 8), &cc), TWRC_SUCCESS);
    WORD v = 24;
    CAP_SetUpdatingData(ICAP_BITDEPTH, &v);
    EXPECT_EQ(Current16(ICAP_BITDEPTH), 8);
}

}  // namespace
