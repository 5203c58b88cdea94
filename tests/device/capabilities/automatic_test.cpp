// Deskew, rotation, blank pages, noise filter, overscan, colour filter, light source,
// shadow and the extended image information.
#include <gtest/gtest.h>

#include <cstring>

#include "capabilities/AutomaticCapabilities.h"
#include "capabilities/ModelValues.h"
#include "inprocess_fixture.h"

namespace {

using captest::Answer;
using captest::ArrayItems16;
using captest::Request;
using captest::TakeAnswer;

// A filter record as the driver passes it: u32 count, then the filters.
struct FilterRecord {
    DWORD count;
    // Twelve slots leave room for the ten-filter record that a test below uses to go one past the
    // nine filters the capability takes.
    WORD filters[12];
};

class AutomaticTest : public captest::InProcessTest {
protected:
    // Expects MSG_GET to answer an ARRAY. Under ComplianceFlags 0x40 the answer is a ONEVALUE, so
    // the filter test reads that case without this helper.
    std::vector<WORD> Filters() { return ArrayItems16(Get(MSG_GET, ICAP_FILTER)); }
    // Sends the filters as an ARRAY, returns the TWAIN return code and leaves the condition code
    // in cc. SetOne sends the same capability a ONEVALUE, for which a value off the list has no
    // second item to fall back on.
    TW_UINT16 SetFilters(const std::vector<WORD>& filters, TW_UINT16* cc) {
        Request r(ICAP_FILTER);
        captest::Array16(r, filters);
        return Run(MSG_SET, r, cc);
    }
};

// CAP_EXT_FRAME and ICAP_OVERSCAN are two ids for one object, and only the first translates 128
// into TWOV_ALL. Under ICAP_OVERSCAN the same 128 is a bad value and changes nothing.
TEST_F(AutomaticTest, VendorFrameIdTakes128ForEverySide) {
    TW_UINT16 cc;
    EXPECT_EQ(SetOne(CAP_EXT_FRAME, TWTY_UINT16, 128, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_OVERSCAN), static_cast<DWORD>(TWOV_ALL));
    // Moves the shared value away from TWOV_ALL first. Otherwise the check after the refused 128
    // could not tell a translated value from one left alone.
    EXPECT_EQ(SetOne(ICAP_OVERSCAN, TWTY_UINT16, TWOV_NONE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(SetOne(ICAP_OVERSCAN, TWTY_UINT16, 128, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Current(ICAP_OVERSCAN), static_cast<DWORD>(TWOV_NONE));
    EXPECT_EQ(Current(CAP_EXT_FRAME), static_cast<DWORD>(TWOV_NONE));
    // The replacement is written into the request's own container.
    Request r(CAP_EXT_FRAME);
    r.OneValue(TWTY_UINT16, 128);
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), static_cast<DWORD>(TWOV_ALL));
}

// Length detection and overscan are coupled both ways. Setting detection to 7 puts overscan at
// TWOV_ALL, and a later overscan the application sets or resets with a request puts detection back
// to 0. Refused values and a Reset without a container must not break the link.
TEST_F(AutomaticTest, AnOverscanTheApplicationChoosesEndsLengthDetection) {
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, 7, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_OVERSCAN), static_cast<DWORD>(TWOV_ALL));
    // A refused value leaves it.
    EXPECT_EQ(SetOne(ICAP_OVERSCAN, TWTY_UINT16, 9, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(Current(ICAP_EXT_LENGTHDETECTION), 7u);
    CAP_ResetAll();  // a Reset without container leaves it too
    vq::SetComplianceFlags(0);  // the reset brought the model's compliance level back
    // Sets 7 again after the full reset, so the direct Reset call below starts from a known value.
    ASSERT_EQ(SetOne(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, 7, &cc), TWRC_SUCCESS);
    // This internal Reset gets a null container, so it does not count as a choice by the
    // application. The MSG_RESET further down carries a request and does end length detection.
    vq::g_IcapOverScan.Reset(nullptr);
    EXPECT_EQ(Current(ICAP_EXT_LENGTHDETECTION), 7u);
    EXPECT_EQ(SetOne(ICAP_OVERSCAN, TWTY_UINT16, TWOV_TOPBOTTOM, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_EXT_LENGTHDETECTION), 0u);
    ASSERT_EQ(SetOne(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, 7, &cc), TWRC_SUCCESS);
    Request r(ICAP_OVERSCAN);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).Count(), 5u);
    EXPECT_EQ(Current(ICAP_EXT_LENGTHDETECTION), 0u);
}

// An application can hold one filter at a time, and the first allowed item of its array wins.
// {RED, GREEN} stores RED and {7, BLUE} skips 7 and stores BLUE, both with TWRC_CHECKSTATUS
// because the list was not taken as sent. {7} holds nothing allowed, so it fails and RED stays.
TEST_F(AutomaticTest, FilterKeepsOneAllowedFilter) {
    EXPECT_EQ(Filters(), (std::vector<WORD>{TWFT_NONE}));
    TW_UINT16 cc;
    EXPECT_EQ(SetFilters({TWFT_RED, TWFT_GREEN}, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Filters(), (std::vector<WORD>{TWFT_RED}));
    EXPECT_EQ(SetFilters({7}, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Filters(), (std::vector<WORD>{TWFT_RED}));
    EXPECT_EQ(SetFilters({7, TWFT_BLUE}, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(Filters(), (std::vector<WORD>{TWFT_BLUE}));
    EXPECT_EQ(SetFilters({TWFT_GREEN}, &cc), TWRC_SUCCESS);
    EXPECT_EQ(SetOne(ICAP_FILTER, TWTY_UINT16, TWFT_BLUE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Filters(), (std::vector<WORD>{TWFT_BLUE}));
    // A single value that is not on the list fails outright, where an array with one good item
    // would have been cut down to that item.
    EXPECT_EQ(SetOne(ICAP_FILTER, TWTY_UINT16, TWFT_WHITE, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    Request range(ICAP_FILTER);
    // The values 0 to 3 are allowed filters, yet the request fails with TWCC_CAPBADOPERATION
    // instead of TWCC_BADVALUE: it is the container type that is refused, before any value
    // matters.
    range.Range(TWTY_UINT16, 0, 3, 1, 3, 3);
    EXPECT_EQ(Run(MSG_SET, range, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    EXPECT_EQ(Current(ICAP_FILTER), static_cast<DWORD>(TWFT_BLUE));
    // The application's sets above moved only the current filter; the default is still the one
    // from the start.
    EXPECT_EQ(Get(MSG_GETDEFAULT, ICAP_FILTER).OneValueItem(), static_cast<DWORD>(TWFT_NONE));
    // With ComplianceFlags 0x40, MSG_GET answers the current filter alone.
    vq::SetComplianceFlags(0x40);
    Answer a = Get(MSG_GET, ICAP_FILTER);
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    EXPECT_EQ(a.OneValueItem(), static_cast<DWORD>(TWFT_BLUE));
}

// The driver's record is not checked against the list an application must choose from. TWFT_WHITE
// becomes both current and default through CAP_InitCapability, while the same value in an
// application's SET is still refused.
TEST_F(AutomaticTest, TheDriversFilterIsTakenThoughTheListLacksIt) {
    FilterRecord record{1, {TWFT_WHITE}};
    CAP_InitCapability(ICAP_FILTER, &record);
    EXPECT_EQ(Filters(), (std::vector<WORD>{TWFT_WHITE}));
    EXPECT_EQ(Get(MSG_GETDEFAULT, ICAP_FILTER).OneValueItem(), static_cast<DWORD>(TWFT_WHITE));
    TW_UINT16 cc;
    EXPECT_EQ(SetOne(ICAP_FILTER, TWTY_UINT16, TWFT_WHITE, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // The rebuilt list holds the record's vendor filters.
    EXPECT_EQ(vq::model::g_pFilterDefault, &vq::model::g_FilterListArea);
    // The application can now pick a vendor filter, which moves the current value away from
    // TWFT_WHITE and so gives the RESET below something to restore.
    EXPECT_EQ(SetOne(ICAP_FILTER, TWTY_UINT16, 0x8002, &cc), TWRC_SUCCESS);
    // Zeroed first, so the count of 1 and the filter checked below can only come from
    // CAP_GetSettingData.
    FilterRecord out{};
    CAP_GetSettingData(ICAP_FILTER, &out);
    EXPECT_EQ(out.count, 1u);
    EXPECT_EQ(out.filters[0], 0x8002);
    Request r(ICAP_FILTER);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(ArrayItems16(TakeAnswer(r.cap)), (std::vector<WORD>{TWFT_WHITE}));
    // Flag 0x20 changes only the form of the RESET answer here, from an ARRAY to a ONEVALUE.
    vq::SetComplianceFlags(0x20);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).conType, TWON_ONEVALUE);
}

// Driver records may hold several filters, unlike an application's array, but at most nine. A
// longer record is dropped whole rather than cut, so both the current filters and the default stay
// as they were.
TEST_F(AutomaticTest, FilterRecordsLongerThanTheArrayChangeNothing) {
    FilterRecord record{2, {TWFT_RED, TWFT_BLUE}};
    CAP_SetUpdatingData(ICAP_FILTER, &record);
    EXPECT_EQ(Filters(), (std::vector<WORD>{TWFT_RED, TWFT_BLUE}));
    // Ten filters is one too many. Both entry points get the record, because one writes the
    // current filters and the other the default as well.
    FilterRecord big{10, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}};
    CAP_SetUpdatingData(ICAP_FILTER, &big);
    CAP_InitCapability(ICAP_FILTER, &big);
    EXPECT_EQ(Filters(), (std::vector<WORD>{TWFT_RED, TWFT_BLUE}));
    EXPECT_EQ(Get(MSG_GETDEFAULT, ICAP_FILTER).OneValueItem(), static_cast<DWORD>(TWFT_NONE));
    // Nine is the largest count taken, and repeated filters are kept: all nine entries come back
    // although they hold just four different values.
    FilterRecord nine{9, {0, 1, 2, 3, 0, 1, 2, 3, 0}};
    CAP_SetUpdatingData(ICAP_FILTER, &nine);
    EXPECT_EQ(Filters().size(), 9u);
    // An empty current array answers the default filter; a null record resets.
    FilterRecord none{0, {}};
    CAP_SetUpdatingData(ICAP_FILTER, &none);
    EXPECT_EQ(Current(ICAP_FILTER), static_cast<DWORD>(TWFT_NONE));
    CAP_InitCapability(ICAP_FILTER, &none);
    EXPECT_EQ(Get(MSG_GETDEFAULT, ICAP_FILTER).OneValueItem(), static_cast<DWORD>(TWFT_NONE));
    // MSG_GET then answers an array without items, whereas the current value of an empty array was
    // answered above as TWFT_NONE.
    CAP_InitCapability(ICAP_FILTER, nullptr);
    EXPECT_EQ(Filters(), (std::vector<WORD>{}));
}

// Only TWBP_DISABLE (-2) and TWBP_AUTO (-1) are allowed. Values above the range end at -1, as 1000
// and 0 do, and values below it at -2, as -5 does. A moved value answers TWRC_CHECKSTATUS, an
// exact one TWRC_SUCCESS.
TEST_F(AutomaticTest, BlankPagesTakeTheNearestAllowedValue) {
    struct Case {
        LONG value;
        TW_UINT16 rc;
        LONG stored;
    } cases[] = {{1000, TWRC_CHECKSTATUS, TWBP_AUTO},
                 {-5, TWRC_CHECKSTATUS, TWBP_DISABLE},
                 {TWBP_AUTO, TWRC_SUCCESS, TWBP_AUTO},
                 {TWBP_DISABLE, TWRC_SUCCESS, TWBP_DISABLE},
                 {0, TWRC_CHECKSTATUS, TWBP_AUTO}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TW_UINT16 cc = 0;
        // Negative values travel as the bits of a DWORD item, -5 as 0xFFFFFFFB, and need the cast
        // back to LONG when read. Taken as unsigned, -5 would look like a huge number and end at
        // the wrong limit.
        EXPECT_EQ(SetOne(ICAP_AUTODISCARDBLANKPAGES, TWTY_INT32, static_cast<DWORD>(c.value), &cc), c.rc);
        EXPECT_EQ(static_cast<LONG>(Current(ICAP_AUTODISCARDBLANKPAGES)), c.stored);
    }
    Answer a = Get(MSG_GET, ICAP_AUTODISCARDBLANKPAGES);
    ASSERT_EQ(a.conType, TWON_RANGE);
    EXPECT_EQ(a.ItemType(), TWTY_INT32);
    // Offsets 2 and 6 are the minimum and maximum of the packed TW_RANGE, right after its two-byte
    // item type.
    EXPECT_EQ(static_cast<LONG>(a.U32(2)), -2);
    EXPECT_EQ(static_cast<LONG>(a.U32(6)), -1);
    LONG pushed = TWBP_AUTO;
    CAP_SetUpdatingData(ICAP_AUTODISCARDBLANKPAGES, &pushed);
    LONG out = 0;
    CAP_GetSettingData(ICAP_AUTODISCARDBLANKPAGES, &out);
    EXPECT_EQ(out, TWBP_AUTO);
    // A RANGE within the default range is taken.
    Request r(ICAP_AUTODISCARDBLANKPAGES);
    TW_UINT16 cc;
    // The current value is still TWBP_AUTO from the driver, so reading TWBP_DISABLE afterwards
    // proves that the range's current value was taken.
    r.Range(TWTY_INT32, static_cast<DWORD>(-2), static_cast<DWORD>(-1), 1, static_cast<DWORD>(-2),
            static_cast<DWORD>(-2));
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(static_cast<LONG>(Current(ICAP_AUTODISCARDBLANKPAGES)), TWBP_DISABLE);
    // The bounds -5 and 3 and the current value 3 lie outside -2 to -1, so the answer is
    // TWRC_CHECKSTATUS.
    r.Range(TWTY_INT32, static_cast<DWORD>(-5), 3, 1, static_cast<DWORD>(-2), 3);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_CHECKSTATUS);
    Request reset(ICAP_AUTODISCARDBLANKPAGES);
    ASSERT_EQ(Run(MSG_RESET, reset, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(reset.cap).conType, TWON_RANGE);
}

// An enumeration from the application shortens the list that later checks use and raises the
// limitation mode to 1. MSG_RESET brings back all four sources and clears the mode.
TEST_F(AutomaticTest, LightSourceNarrowedUntilReset) {
    EXPECT_EQ(Get(MSG_GET, ICAP_LIGHTSOURCE).EnumItems16(),
              (std::vector<WORD>{TWLS_NONE, TWLS_RED, TWLS_GREEN, TWLS_BLUE}));
    Request r(ICAP_LIGHTSOURCE);
    TW_UINT16 cc;
    // The last two arguments are the current and the default index, so TWLS_RED becomes current
    // and TWLS_NONE the default.
    r.Enumeration(TWTY_UINT16, {TWLS_RED, TWLS_NONE}, 0, 1);
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    DWORD limited = 0;
    CAP_GetLimitationMode(ICAP_LIGHTSOURCE, &limited);
    EXPECT_EQ(limited, 1u);
    WORD blue = TWLS_BLUE;
    LONG isCurrent = 0;
    // Blue was on the full list, so the answer 0 shows that the check runs against the narrowed
    // one.
    EXPECT_EQ(CAP_CheckItemExist(ICAP_LIGHTSOURCE, &blue, &isCurrent), 0u);
    Request reset(ICAP_LIGHTSOURCE);
    ASSERT_EQ(Run(MSG_RESET, reset, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(reset.cap).Count(), 4u);
    CAP_GetLimitationMode(ICAP_LIGHTSOURCE, &limited);
    EXPECT_EQ(limited, 0u);
    // An enumeration refused outright does not narrow.
    r.Enumeration(TWTY_UINT16, {TWLS_RED, 9}, 0, 0);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
    CAP_GetLimitationMode(ICAP_LIGHTSOURCE, &limited);
    EXPECT_EQ(limited, 0u);
    // On a longer list the driver's value must be one of the items.
    WORD green = TWLS_GREEN;
    // The driver's value moves the current and the default together. The unknown 9 further down
    // moves neither.
    CAP_InitCapability(ICAP_LIGHTSOURCE, &green);
    EXPECT_EQ(Current(ICAP_LIGHTSOURCE), static_cast<DWORD>(TWLS_GREEN));
    EXPECT_EQ(Get(MSG_GETDEFAULT, ICAP_LIGHTSOURCE).OneValueItem(), static_cast<DWORD>(TWLS_GREEN));
    WORD unknown = 9;
    CAP_InitCapability(ICAP_LIGHTSOURCE, &unknown);
    EXPECT_EQ(Current(ICAP_LIGHTSOURCE), static_cast<DWORD>(TWLS_GREEN));
}

// With a single item there is no choice left to respect, so the driver's value replaces that item:
// {RED} becomes {BLUE}. On a longer list the driver's value has to be present already.
TEST_F(AutomaticTest, ALightSourceListOfOneTakesTheDriversValue) {
    Request r(ICAP_LIGHTSOURCE);
    TW_UINT16 cc;
    r.Enumeration(TWTY_UINT16, {TWLS_RED}, 0, 0);
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    WORD blue = TWLS_BLUE;
    CAP_InitCapability(ICAP_LIGHTSOURCE, &blue);
    Answer a = Get(MSG_GET, ICAP_LIGHTSOURCE);
    EXPECT_EQ(a.EnumItems16(), (std::vector<WORD>{TWLS_BLUE}));
    EXPECT_EQ(Current(ICAP_LIGHTSOURCE), static_cast<DWORD>(TWLS_BLUE));
    CAP_InitCapability(ICAP_LIGHTSOURCE, nullptr);  // a Reset
    EXPECT_EQ(Current(ICAP_LIGHTSOURCE), static_cast<DWORD>(TWLS_NONE));
}

TEST_F(AutomaticTest, DeskewDefaultStaysFalseRotateTakesTheDrivers) {
    // ICAP_AUTOMATICDESKEW is not in the model's supported list.
    ExpectRefused(MSG_GET, ICAP_AUTOMATICDESKEW, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    // The object is passed to the helpers directly, because a request by id is refused before it
    // gets to the object.
    vq::CIcapAutomaticDeskew& deskew = vq::g_IcapAutomaticDeskew;
    WORD on = TRUE;
    CAP_InitCapability(ICAP_AUTOMATICDESKEW, &on);
    EXPECT_EQ(Current(ICAP_AUTOMATICDESKEW, &deskew), static_cast<DWORD>(TRUE));
    // Unlike rotation below, deskew takes the driver's value as current only; its default stays
    // FALSE, and RESET returns to that.
    EXPECT_EQ(Get(MSG_GETDEFAULT, ICAP_AUTOMATICDESKEW, &deskew).OneValueItem(), static_cast<DWORD>(FALSE));
    Request r(ICAP_AUTOMATICDESKEW);
    TW_UINT16 cc;
    // Current index 1 points at 7, which is no Boolean, so the request is not accepted as sent.
    r.Enumeration(TWTY_BOOL, {TRUE, 7}, 1, 0);
    EXPECT_EQ(Operate(MSG_SET, r, &cc, &deskew), TWRC_CHECKSTATUS);
    vq::SetComplianceFlags(0x20);
    ASSERT_EQ(Operate(MSG_RESET, r, &cc, &deskew), TWRC_SUCCESS);
    Answer a = TakeAnswer(r.cap);
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    EXPECT_EQ(a.OneValueItem(), static_cast<DWORD>(FALSE));

    CAP_InitCapability(ICAP_AUTOMATICROTATE, &on);
    EXPECT_EQ(Get(MSG_GETDEFAULT, ICAP_AUTOMATICROTATE).OneValueItem(), static_cast<DWORD>(TRUE));
    // Sets the opposite of the driver's default, so that the TRUE read after RESET must come from
    // that default.
    ASSERT_EQ(SetOne(ICAP_AUTOMATICROTATE, TWTY_BOOL, FALSE, &cc), TWRC_SUCCESS);
    Request reset(ICAP_AUTOMATICROTATE);
    ASSERT_EQ(Run(MSG_RESET, reset, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_AUTOMATICROTATE), static_cast<DWORD>(TRUE));
    // An application of protocol 1 gets the value as a ONEVALUE instead of an enumeration.
    app_.ProtocolMajor = 1;
    EXPECT_EQ(Get(MSG_GET, ICAP_AUTOMATICROTATE).conType, TWON_ONEVALUE);
}

TEST_F(AutomaticTest, ExtendedImageInfoIsReadOnlyTrue) {
    EXPECT_EQ(Get(MSG_GET, ICAP_EXTIMAGEINFO).conType, TWON_ENUMERATION);
    EXPECT_EQ(Current(ICAP_EXTIMAGEINFO), static_cast<DWORD>(TRUE));
    EXPECT_EQ(Get(MSG_GETDEFAULT, ICAP_EXTIMAGEINFO).OneValueItem(), static_cast<DWORD>(TRUE));
    // 13 is 1 + 4 + 8, the TWAIN bits for GET, GETDEFAULT and GETCURRENT, which matches the
    // refused SET and RESET below.
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, ICAP_EXTIMAGEINFO).OneValueItem(), 13u);
    ExpectRefused(MSG_SET, ICAP_EXTIMAGEINFO, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    ExpectRefused(MSG_RESET, ICAP_EXTIMAGEINFO, TWRC_FAILURE, TWCC_CAPBADOPERATION);
    WORD off = FALSE;
    // Driver calls are ignored as well: neither the update nor the initialisation with FALSE
    // changes the value.
    CAP_SetUpdatingData(ICAP_EXTIMAGEINFO, &off);
    EXPECT_EQ(Current(ICAP_EXTIMAGEINFO), static_cast<DWORD>(TRUE));
    CAP_InitCapability(ICAP_EXTIMAGEINFO, &off);
    EXPECT_EQ(Current(ICAP_EXTIMAGEINFO), static_cast<DWORD>(TRUE));
    // The noise filter and shadow follow their kinds' shared rules.
    EXPECT_EQ(Get(MSG_GET, ICAP_NOISEFILTER).EnumItems16(), (std::vector<WORD>{TWNF_NONE}));
    TW_UINT16 cc;
    // 300 is above the maximum, so 255 is stored and the application is told with
    // TWRC_CHECKSTATUS.
    EXPECT_EQ(SetFix(ICAP_SHADOW, 300, &cc), TWRC_CHECKSTATUS);
    EXPECT_FLOAT_EQ(CurrentFix(ICAP_SHADOW), 255);
}

}  // namespace
