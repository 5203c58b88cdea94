// Compression choices, the cache mode's remap and model list, multi-image output and the
// split image that excludes it.
#include <gtest/gtest.h>

#include "capabilities/OutputCapabilities.h"
#include "inprocess_fixture.h"

namespace {

using captest::Answer;
using captest::Request;
using captest::TakeAnswer;

// Checks which values the output capabilities accept, how they refuse the others and how one
// setting changes another. The tests send messages through the in-process fixture's helpers and
// read the result back with Get or Current. Several edit Record() between messages to alter what
// the model offers, so the order of edits and requests within a test matters. The last test passes
// capability objects of its own to the same helpers.
class OutputTest : public captest::InProcessTest {};

TEST_F(OutputTest, CompressionChoicesAnswerOneValues) {
    for (TW_UINT16 id : {TW_UINT16(CAP_EXT_HWCOMPRESSION), TW_UINT16(CAP_EXT_JPEGCOMPRESSION_CONTROL)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Get(MSG_GET, id).conType, TWON_ONEVALUE);
        Request r(id);
        // The current index 1 picks the value 1, which is accepted below as a one value, so the
        // refusal is about the container and not the value.
        r.Enumeration(TWTY_UINT16, {0, 1}, 1, 0);
        TW_UINT16 cc;
        EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_FAILURE);
        EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
        // Leaves both capabilities at 1, the value that the refusals of the JPEG control below
        // must preserve.
        ASSERT_EQ(SetOne(id, TWTY_UINT16, 1, &cc), TWRC_SUCCESS);
    }
    // A refused value of the JPEG control leaves no condition code.
    struct Case {
        TW_UINT16 type;
        DWORD value;
    };
    // The first case has the accepted type with a value too high, the second a type that is not
    // accepted.
    for (const Case& c : {Case{TWTY_UINT16, 2}, Case{TWTY_FIX32, 0}}) {
        // Preset to something other than success, so that the check below does not pass on a
        // leftover zero.
        TW_UINT16 cc = 0xBEEF;
        EXPECT_EQ(SetOne(CAP_EXT_JPEGCOMPRESSION_CONTROL, c.type, c.value, &cc), TWRC_CHECKSTATUS);
        EXPECT_EQ(cc, TWCC_SUCCESS);
        EXPECT_EQ(Current(CAP_EXT_JPEGCOMPRESSION_CONTROL), 1u);
    }
    TW_UINT16 cc;
    // The same value 2 that the JPEG control refuses with a success condition gives TWCC_BADVALUE
    // here; the two capabilities differ in this on purpose of the test.
    EXPECT_EQ(SetOne(CAP_EXT_HWCOMPRESSION, TWTY_UINT16, 2, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Get(MSG_GET, ICAP_EXT_QTABLE).EnumItems16(), (std::vector<WORD>{0, 1, 2, 3}));
}

TEST_F(OutputTest, CacheModeRemapsTheApplicationsContainer) {
    struct Case {
        WORD requested;
        WORD stored;
    };
    // The remap must be applied once per request: 5 is stored as 3, but a request for 3 is stored
    // as 4, so sending an answer back would change the mode again.
    for (const Case& c : {Case{5, 3}, Case{3, 4}, Case{2, 2}}) {
        SCOPED_TRACE(c.requested);
        Request r(ICAP_EXT_CACHEMODE);
        r.OneValue(TWTY_UINT16, c.requested);
        TW_UINT16 cc;
        ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
        // Reads the request's own container, which shows that the remapped value is written back
        // to the application as well as stored.
        EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), c.stored);
        EXPECT_EQ(Current(ICAP_EXT_CACHEMODE), c.stored);
    }
    // In an enumeration the item at its current index is the one rewritten.
    Request r(ICAP_EXT_CACHEMODE);
    // Index 1 holds 5, which becomes 3. The 3 at the end is not current and stays 3, although as
    // the current item it would have become 4.
    r.Enumeration(TWTY_UINT16, {0, 5, 4, 3}, 1, 0);
    TW_UINT16 cc;
    ASSERT_EQ(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).EnumItems16(), (std::vector<WORD>{0, 3, 4, 3}));
    EXPECT_EQ(Current(ICAP_EXT_CACHEMODE), 3u);
    // An index past the items leaves the container as it was.
    r.Enumeration(TWTY_UINT16, {3}, 4, 0);
    EXPECT_NE(Run(MSG_SET, r, &cc), TWRC_SUCCESS);
    // A remap of this item would have turned 3 into 4, so the unchanged 3 shows that the index was
    // checked before anything was written.
    EXPECT_EQ(TakeAnswer(r.cap).EnumItems16(), (std::vector<WORD>{3}));
}

TEST_F(OutputTest, CacheModesOfModel82FollowTheRecord) {
    EXPECT_EQ(Get(MSG_GET, ICAP_EXT_CACHEMODE).EnumItems16(), (std::vector<WORD>{0, 1, 2, 3, 4, 5}));
    // From here the list is built from wCacheModes, which the loop rewrites before each GET.
    Record().wModelKey = 82;
    struct Case {
        WORD modes;
        std::vector<WORD> list;
    };
    // The masks 0x05 and 0x0A share no bit and add different modes; 0x0F joins them and gives the
    // union of both lists. Mode 0 is offered even when the mask is 0.
    const Case cases[] = {{0x05, {0, 1, 3, 5}}, {0x0A, {0, 2, 4}}, {0x00, {0}}, {0x0F, {0, 1, 2, 3, 4, 5}}};
    for (const Case& c : cases) {
        Record().wCacheModes = c.modes;
        Answer a = Get(MSG_GET, ICAP_EXT_CACHEMODE);
        EXPECT_EQ(a.EnumItems16(), c.list) << c.modes;
    }
}

TEST_F(OutputTest, MultiImageSettingAndSplitImageExcludeEachOther) {
    TW_UINT16 cc;
    // Split image is switched on first so that the multi-image setting has something to clear.
    ASSERT_EQ(SetOne(ICAP_EXT_SPLITIMAGE, TWTY_UINT16, 1, &cc), TWRC_SUCCESS);
    ASSERT_EQ(SetOne(ICAP_EXT_MULTIIMAGESETTING, TWTY_UINT16, 2, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_EXT_SPLITIMAGE), 0u);
    // While the multi-image setting is 2 the request is refused, rather than switching that
    // setting off in return. It has to go back to 0 before split image is accepted again.
    EXPECT_EQ(SetOne(ICAP_EXT_SPLITIMAGE, TWTY_UINT16, 1, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Current(ICAP_EXT_SPLITIMAGE), 0u);
    ASSERT_EQ(SetOne(ICAP_EXT_MULTIIMAGESETTING, TWTY_UINT16, 0, &cc), TWRC_SUCCESS);
    ASSERT_EQ(SetOne(ICAP_EXT_SPLITIMAGE, TWTY_UINT16, 1, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_EXT_SPLITIMAGE), 1u);
    // A refused setting changes neither.
    EXPECT_EQ(SetOne(ICAP_EXT_MULTIIMAGESETTING, TWTY_UINT16, 9, &cc), TWRC_CHECKSTATUS);
    // An accepted setting such as 2 clears split image, so the 1 still here shows that 9 was
    // refused before that side effect.
    EXPECT_EQ(Current(ICAP_EXT_SPLITIMAGE), 1u);
    // Split image goes with its function bit.
    Record().dwFunctionMask3 &= ~0x1000u;
    ExpectRefused(MSG_GET, ICAP_EXT_SPLITIMAGE, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
}

TEST_F(OutputTest, MultiImageModeNeedsTheBufferKind) {
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(ICAP_EXT_MULTIIMAGEMODE, TWTY_BOOL, TRUE, &cc), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_EXT_MULTIIMAGEMODE), 1u);
    app_.ProtocolMajor = 1;
    EXPECT_EQ(Get(MSG_GET, ICAP_EXT_MULTIIMAGEMODE).conType, TWON_ONEVALUE);
    Record().dwBufferKind = 0;
    // Even FALSE is refused once the buffer kind is 0: the record is tested, whatever the value,
    // and the earlier TRUE stays.
    EXPECT_EQ(SetOne(ICAP_EXT_MULTIIMAGEMODE, TWTY_BOOL, FALSE, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Current(ICAP_EXT_MULTIIMAGEMODE), 1u);
    Request r(ICAP_EXT_MULTIIMAGEMODE);
    // A reset is not held back by the buffer kind, so it still takes the mode to 0.
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), 0u);
}

TEST_F(OutputTest, HighDefinitionSettingsOverModelRecords) {
    // The dispatch does not offer these ids, so the test builds the objects itself and passes them
    // to the helpers.
    for (TW_UINT16 id : {TW_UINT16(0x8120), TW_UINT16(0x8121), TW_UINT16(0x8122)})
        ExpectRefused(MSG_GET, id, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    const DWORD value = 2;
    vq::CIcapExtHdJpegCompression jpeg(&value);
    vq::CIcapExtHdAutoDiscardBlankPagesMode discard(&value);
    vq::CIcapExtHdThumbnailQuality thumbnail(&value);
    for (CCapability* object : std::vector<CCapability*>{&jpeg, &discard, &thumbnail}) {
        // All three objects are addressed with 0x8120, because the object passed in answers the
        // request and not the one the id would find.
        EXPECT_EQ(Current(0x8120, object), 2u);
        TW_UINT16 cc;
        ASSERT_EQ(SetOne(0x8120, TWTY_UINT16, 40, &cc, object), TWRC_SUCCESS);
        EXPECT_EQ(Current(0x8120, object), 40u);
        // The set to 40 moved the current value alone; the default is still the 2 given at
        // construction.
        EXPECT_EQ(Get(MSG_GETDEFAULT, 0x8120, object).OneValueItem(), 2u);
    }
}

}  // namespace
