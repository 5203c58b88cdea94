/*
 * Tests the helpers that read, check and rewrite TWAIN containers, apart from any capability
 * object. Numbers are first converted to and from TW_FIX32 and between units. Then requests of
 * each container kind are applied to a stored header, list or range, with the return code and the
 * stored result checked together. Refused enumerations and a range with step 0 must leave the
 * stored state untouched. The last test follows a container that is replaced and counts global
 * memory blocks.
 */
#include <gtest/gtest.h>

#include "capabilities/TwainContainers.h"
#include "test_root.h"
#include "twain_test_support.h"

namespace {

using captest::Answer;
using captest::Fix;
using captest::Request;
using captest::TakeAnswer;

struct FixCase {
    float value;
    SHORT whole;
    WORD frac;
};

// The value is the signed whole part plus frac / 65536, so negative fractions round the whole part
// down: -0.25 is -1 + 0xC000 / 65536, that is -1 + 0.75. The cases are exact multiples of 1/65536,
// which is why the way back can be compared without tolerance.
TEST(Fix32, RoundsHalfAwayFromZeroAndReadsBack) {
    const FixCase cases[] = {
        {1.5f, 1, 0x8000}, {100.0f, 100, 0}, {0.25f, 0, 0x4000}, {-1.0f, -1, 0}, {-0.5f, -1, 0x8000},
        {-127.0f, -127, 0}, {-0.25f, -1, 0xC000},
    };
    for (const FixCase& c : cases) {
        SCOPED_TRACE(c.value);
        const TW_UINT32 packed = vq::FloatToFix32(c.value);
        EXPECT_EQ(packed, Fix(c.whole, c.frac));
        EXPECT_EQ(vq::Fix32ToFloat(packed), c.value);
    }
    // Less than half of the smallest step, so it must round to 0 from both sides. Rounding down
    // would turn the negative one into -1/65536.
    const float tiny = 0.4f / 65536.0f;
    EXPECT_EQ(vq::FloatToFix32(tiny), 0u);
    EXPECT_EQ(vq::FloatToFix32(-tiny), 0u);
    // Out of the TW_FIX32 range the value saturates instead of wrapping.
    EXPECT_EQ(vq::FloatToFix32(1e9f), Fix(0x7FFF, 0xFFFF));
}

// The last argument is the resolution, used for pixels: 300 pixels at 200 per inch are 1.5 inches.
// With resolution 0 the number passes through undivided. Unit 0x8000 has 12000 parts to the inch,
// so 0.5 gives 6000.
TEST(ConvertUnits, ConvertsThroughInches) {
    EXPECT_FLOAT_EQ(vq::ConvertUnits(TWUN_CENTIMETERS, TWUN_INCHES, 2.54f, 0), 1.0f);
    EXPECT_FLOAT_EQ(vq::ConvertUnits(TWUN_PIXELS, TWUN_INCHES, 300.0f, 0), 300.0f);
    EXPECT_FLOAT_EQ(vq::ConvertUnits(TWUN_PIXELS, TWUN_INCHES, 300.0f, 200), 1.5f);
    EXPECT_FLOAT_EQ(vq::ConvertUnits(6, TWUN_CENTIMETERS, 1.0f, 0), 2.54f);  // unknown unit: inches
    EXPECT_FLOAT_EQ(vq::ConvertUnits(TWUN_INCHES, 0x8000, 0.5f, 0), 6000.0f);
}

// 0 means the item type fits and 1 that it does not. Narrower integers and shorter strings fit a
// wider type, not the reverse, and TW_FIX32 and integers do not mix.
TEST(CheckContainerItemType, AcceptsWhatTheClassTypeCanHold) {
    struct Case {
        TW_UINT16 actual;
        TW_UINT16 expected;
        TW_UINT16 answer;
    } cases[] = {
        {TWTY_UINT8, TWTY_UINT16, 0}, {TWTY_INT32, TWTY_UINT16, 1}, {TWTY_STR32, TWTY_STR255, 0},
        {TWTY_STR255, TWTY_STR32, 1}, {TWTY_BOOL, TWTY_UINT32, 0},  {TWTY_FIX32, TWTY_UINT32, 1},
        {TWTY_UINT16, TWTY_FIX32, 1},  {TWTY_UINT16, 13, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.actual << " for " << c.expected);
        Request r(ICAP_COMPRESSION);
        r.OneValue(c.actual, 0);
        EXPECT_EQ(vq::CheckContainerItemType(&r.cap, c.expected), c.answer);
    }
    Request none(ICAP_COMPRESSION);
    EXPECT_EQ(vq::CheckContainerItemType(&none.cap, TWTY_UINT16), TWRC_FAILURE);
    // An enumeration that claims more items than its block holds cannot be read.
    Request shortBlock(ICAP_COMPRESSION);
    shortBlock.Enumeration(TWTY_UINT16, {0, 6}, 0, 0);
    BYTE* p = static_cast<BYTE*>(GlobalLock(shortBlock.cap.hContainer));
    // Offset 2 is the low byte of the packed NumItems, so the block now claims 200 items while it
    // has room for two.
    p[2] = 200;
    GlobalUnlock(shortBlock.cap.hContainer);
    EXPECT_EQ(vq::CheckContainerItemType(&shortBlock.cap, TWTY_UINT16), TWRC_FAILURE);
}

// Starts from four items whose values equal their positions, with different current and default
// indexes, so that a partial write shows up in ExpectUnchanged.
class SetFromEnumerationTest : public ::testing::Test {
protected:
    void SetUp() override {
        list_ = vq::WordItemList{4, {0, 1, 2, 3}};
        header_ = TW_ENUMERATION{};
        header_.ItemType = TWTY_UINT16;
        header_.NumItems = 4;
        header_.CurrentIndex = 2;
        header_.DefaultIndex = 1;
    }
    void ExpectUnchanged() {
        EXPECT_EQ(header_.NumItems, 4u);
        EXPECT_EQ(header_.CurrentIndex, 2u);
        EXPECT_EQ(header_.DefaultIndex, 1u);
        EXPECT_EQ(list_.wCount, 4);
        for (WORD i = 0; i < 4; ++i) EXPECT_EQ(list_.wItems[i], i);
    }
    vq::WordItemList list_;
    TW_ENUMERATION header_;
};

// Items are stored in the order of the request, not of the old list. The indexes refer to the new
// order: current 1 is the value 1 and default 0 is the value 3.
TEST_F(SetFromEnumerationTest, TakesAnAllowedSubset) {
    Request r(ICAP_PIXELTYPE);
    r.Enumeration(TWTY_UINT16, {3, 1}, 1, 0);
    EXPECT_EQ(vq::SetFromEnumeration(&r.cap, header_, list_, 8), TWRC_SUCCESS);
    EXPECT_EQ(header_.NumItems, 2u);
    EXPECT_EQ(header_.CurrentIndex, 1u);
    EXPECT_EQ(header_.DefaultIndex, 0u);
    EXPECT_EQ(list_.wCount, 2);
    EXPECT_EQ(list_.wItems[0], 3);
    EXPECT_EQ(list_.wItems[1], 1);
}

// The whole request has to be checked before the first write, or a late refusal would leave the
// list and header out of step. A bad index or too many items answers TWRC_CHECKSTATUS, an item
// that is not offered TWRC_FAILURE.
TEST_F(SetFromEnumerationTest, RefusedRequestsChangeNothing) {
    Request r(ICAP_PIXELTYPE);
    // Current index equal to the count: the list must not take the items either.
    r.Enumeration(TWTY_UINT16, {3, 1}, 2, 0);
    EXPECT_EQ(vq::SetFromEnumeration(&r.cap, header_, list_, 8), TWRC_CHECKSTATUS);
    ExpectUnchanged();
    // An item that is not offered; the items found before it do not move the index.
    r.Enumeration(TWTY_UINT16, {0, 7}, 0, 0);
    EXPECT_EQ(vq::SetFromEnumeration(&r.cap, header_, list_, 8), TWRC_FAILURE);
    ExpectUnchanged();
    // More items than the capability holds.
    r.Enumeration(TWTY_UINT16, {0, 1, 2, 3, 3}, 0, 0);
    EXPECT_EQ(vq::SetFromEnumeration(&r.cap, header_, list_, 8), TWRC_CHECKSTATUS);
    ExpectUnchanged();
}

// Bound 0 means no upper limit, so 1000 passes. The type of the stored block, not of the item,
// decides the sign: -5 in a TWTY_INT32 block becomes 0, while 0xFFFFFFFF in a TWTY_UINT32 block
// counts as huge and becomes 10, although the item says TWTY_INT32.
TEST(ReadOneValueChecked, StoresTheNearestAllowedValue) {
    struct Case {
        TW_UINT16 blockType;
        TW_UINT16 itemType;
        DWORD item;
        DWORD bound;
        TW_UINT16 answer;
        DWORD stored;
    } cases[] = {
        {TWTY_UINT16, TWTY_UINT16, 7, 10, 0, 7},
        {TWTY_UINT16, TWTY_UINT16, 12, 10, 2, 10},
        {TWTY_INT32, TWTY_INT32, static_cast<DWORD>(-5), 10, 2, 0},
        {TWTY_UINT32, TWTY_INT32, 0xFFFFFFFFu, 10, 2, 10},
        {TWTY_UINT16, TWTY_UINT16, 1000, 0, 0, 1000},
        {TWTY_UINT16, TWTY_UINT8, 0x1234, 0, 0, 0x34},  // a byte item is its byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " bound " << c.bound);
        Request r(CAP_XFERCOUNT);
        r.OneValue(c.itemType, c.item);
        // No case expects 99, so a match proves that the item was written.
        TW_ONEVALUE block{c.blockType, 99};
        EXPECT_EQ(vq::ReadOneValueChecked(&r.cap, block, c.bound), c.answer);
        // Copied out of the packed structure, because EXPECT_EQ takes its arguments by reference.
        EXPECT_EQ(testsupport::copy_of(block.Item), c.stored);
    }
}

// A current value off the step grid is moved and answered with 2, TWRC_CHECKSTATUS. 1.3 at step
// 0.5 is 2.6 steps and becomes 3 steps, 1.5; -0.5 at step 1 is half a step and goes away from zero
// to -1.
TEST(RangeSetFix32, SnapsToTheStepAwayFromZero) {
    const vq::RangeBlock limit{-500, 500, 0.5, 0, 0};
    struct Case {
        float step;
        float current;
        TW_UINT16 answer;
        double stored;
    } cases[] = {
        {0.5f, 1.3f, 2, 1.5}, {1.0f, -0.5f, 2, -1.0}, {1.0f, -500.0f, 0, -500.0}, {1.0f, 3.0f, 0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        // A new object for each case, with step 1, so the 0.5 of the first case must come from the
        // request.
        vq::RangeBlock object{-500, 500, 1, 0, 0};
        Request r(ICAP_BRIGHTNESS);
        auto f = [](float v) { return vq::FloatToFix32(v); };
        r.Range(TWTY_FIX32, f(-500), f(500), f(c.step), f(0), f(c.current));
        EXPECT_EQ(vq::RangeSetFix32(&r.cap, limit, object), c.answer);
        EXPECT_DOUBLE_EQ(object.dCurrent, c.stored);
        EXPECT_DOUBLE_EQ(object.dStep, c.step);
    }
    // A step of 0 is refused and leaves the object alone.
    vq::RangeBlock object{-500, 500, 1, 0, 7};
    Request r(ICAP_BRIGHTNESS);
    r.Range(TWTY_FIX32, vq::FloatToFix32(-1), vq::FloatToFix32(1), 0, 0, 0);
    EXPECT_EQ(vq::RangeSetFix32(&r.cap, limit, object), TWRC_CHECKSTATUS);
    EXPECT_EQ(object.dCurrent, 7);
}

TEST(RebuildContainer, NarrowsTheDepthsToThePixelType) {
    // Taken before the inner scopes, whose requests are gone by the final check. Equal counts show
    // that replacing a container leaves no block behind.
    const size_t blocksBefore = plat::global_live_blocks();
    {
        Request r(ICAP_BITDEPTH);
        r.Enumeration(TWTY_UINT16, {1, 4, 8}, 2, 2);
        vq::RebuildContainer(&r.cap, 8, TWPT_GRAY);
        ASSERT_EQ(r.cap.ConType, TWON_ENUMERATION);
        Answer a = TakeAnswer(r.cap);
        EXPECT_EQ(a.EnumItems16(), (std::vector<WORD>{4, 8}));
        // Depth 1 is dropped for gray, so indexes move down with their items: 2 becomes 1 and
        // still selects depth 8.
        EXPECT_EQ(a.CurrentIndex(), 1u);
        EXPECT_EQ(a.DefaultIndex(), 1u);
        // 14 bytes of packed header, two items of two bytes and one extra byte, which holds 0xAA.
        EXPECT_EQ(a.bytes.size(), 14u + 4 + 1);
        EXPECT_EQ(a.bytes.back(), 0xAA);
    }
    {
        Request r(ICAP_BITDEPTH);
        r.Enumeration(TWTY_UINT16, {24}, 0, 0);
        const HGLOBAL before = r.cap.hContainer;
        vq::RebuildContainer(&r.cap, 24, TWPT_RGB);
        // The single depth 24 already suits RGB, so the container is kept and its handle stays the
        // same.
        EXPECT_EQ(static_cast<HGLOBAL>(r.cap.hContainer), before);
    }
    EXPECT_EQ(plat::global_live_blocks(), blocksBefore);
}

}  // namespace
