// Capability negotiation of the disk-import mode and its container operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CapContainers.h"
#include "DiskImportCore.h"
#include "disk_import_support.h"
#include "test_root.h"
#include "win32/memory.h"

namespace {

using CDiskImport::CCore;
using ditest::Cap;

// Sends its requests through ExtraModeEntry, as an application would, and looks at the core's
// fields for what was stored. The core outlives a single call, so it is destroyed after each test
// to keep values from reaching the next one.
class DiskImportCapsTest : public testsupport::RootedTest {
protected:
    void TearDown() override {
        // The core goes before the base class takes down the test's folders.
        CDiskImport::DestroyCore();
        testsupport::RootedTest::TearDown();
    }
    TW_UINT16 CapCall(Cap& cap, TW_UINT16 MSG) {
        return CDiskImport::ExtraModeEntry(nullptr, DG_CONTROL, DAT_CAPABILITY, MSG, &cap.rec);
    }
    // Gives the condition of the call before it, so it must follow directly on the call that
    // failed.
    TW_UINT16 Condition() {
        TW_STATUS status{};
        CDiskImport::ExtraModeEntry(nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }
    // The status request makes sure the entry has run once before TheCore is dereferenced. The
    // reference holds until TearDown destroys the core, and the request replaces the last
    // condition.
    CCore& Core() {
        Condition();
        return *CDiskImport::TheCore();
    }
    // The mode id is a character code: '+' offers duplex, '>' does not.
    void ChooseMode(TW_UINT16 id) {
        TW_EXT_SCANNERINFO info{id, 0, 0, 0};
        ASSERT_EQ(CDiskImport::ExtraModeEntry(nullptr, DG_CONTROL, DAT_EXT_SCANNERINFO, MSG_SET, &info),
                  TWRC_SUCCESS);
    }
    // MSG_SET of a one-value, then its outcome and condition.
    TW_UINT16 Set(TW_UINT16 id, TW_UINT16 itemType, TW_UINT32 value) {
        Cap cap(id);
        cap.OneValue(itemType, value);
        return CapCall(cap, MSG_SET);
    }
    TW_UINT16 SetText(TW_UINT16 id, TW_UINT16 itemType, const std::string& text) {
        Cap cap(id);
        cap.OneString(itemType, text);
        return CapCall(cap, MSG_SET);
    }
    // Asks with TWON_ONEVALUE, yet the text comes back as an enumeration with one string.
    std::string GetText(TW_UINT16 id) {
        Cap cap(id, TWON_ONEVALUE);
        EXPECT_EQ(CapCall(cap, MSG_GET), TWRC_SUCCESS);
        return cap.EnumString();
    }
    // The one item of an answer to a message (a one-item enumeration).
    uint32_t OneItemOf(TW_UINT16 id, TW_UINT16 MSG, TW_UINT16 conType = 0) {
        // conType is the container the caller asks for. The answer is an enumeration with one item
        // whatever was asked, and its item count stands at byte 2.
        Cap cap(id, conType);
        EXPECT_EQ(CapCall(cap, MSG), TWRC_SUCCESS) << id;
        EXPECT_EQ(cap.rec.ConType, TWON_ENUMERATION);
        EXPECT_EQ(cap.Word(2), 1u);
        return cap.EnumItem(0);
    }
};

// ---- Containers ----

TEST_F(DiskImportCapsTest, OneItemEnumerationsHaveTheirSizesAndLayout) {
    TW_CAPABILITY cap{};
    TW_UINT16 cc = 0;
    // The block is 14 bytes of header, the item and two zero bytes: 14 + 2 + 2 = 18. In the
    // expected bytes, 4, 0 is the item type, 1, 0, 0, 0 the count, eight zeros are the current and
    // default index, and 0xEF, 0xBE is the value with its low byte first.
    ASSERT_EQ(CDiskImport::BuildOneItemEnumeration(&cap, TWTY_UINT16, 0xBEEF, &cc), TWRC_SUCCESS);
    EXPECT_EQ(cap.ConType, TWON_ENUMERATION);
    ASSERT_EQ(GlobalSize(cap.hContainer), 18u);
    auto* p = static_cast<uint8_t*>(GlobalLock(cap.hContainer));
    const uint8_t expected[18] = {4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0xBE, 0, 0};
    EXPECT_EQ(std::memcmp(p, expected, 18), 0);
    GlobalUnlock(cap.hContainer);
    // Counted while one container is held. The same number after two more builds shows that none
    // was left behind.
    const size_t live = plat::global_live_blocks();

    // Each build frees the container the record held.
    ASSERT_EQ(CDiskImport::BuildOneItemEnumeration(&cap, TWTY_UINT8, 1, &cc), TWRC_SUCCESS);
    // One byte for the item gives 14 + 1 + 2 = 17, four bytes give 14 + 4 + 2 = 20.
    EXPECT_EQ(GlobalSize(cap.hContainer), 17u);
    ASSERT_EQ(CDiskImport::BuildOneItemEnumeration(&cap, TWTY_INT32, 1, &cc), TWRC_SUCCESS);
    EXPECT_EQ(GlobalSize(cap.hContainer), 20u);
    EXPECT_EQ(plat::global_live_blocks(), live);

    // One-item enumerations are not built for TWTY_FIX32; such values have BuildOneValueFix32
    // instead.
    EXPECT_EQ(CDiskImport::BuildOneItemEnumeration(&cap, TWTY_FIX32, 1, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADPROTOCOL);
    GlobalFree(cap.hContainer);
}

TEST_F(DiskImportCapsTest, StringEnumerationsKeepTheirLengthAndAlwaysEndInAZero) {
    // kept is the number of characters left of a 300-character text, one less than the field, and
    // size is header, field and two more bytes. For TWTY_STR32 that is 14 + 34 + 2 = 50 with 33
    // characters kept, for TWTY_STR255 14 + 256 + 2 = 272 with 255.
    struct Case {
        TW_UINT16 type;
        size_t size, kept;
    };
    const std::string long_text(300, 'x');
    for (Case c : {Case{TWTY_STR32, 50, 33}, Case{TWTY_STR64, 82, 65}, Case{TWTY_STR128, 146, 129},
                   Case{TWTY_STR255, 272, 255}}) {
        Cap cap(0);
        TW_UINT16 cc = 0;
        ASSERT_EQ(CDiskImport::BuildOneItemStringEnumeration(&cap.rec, c.type, long_text, &cc), TWRC_SUCCESS);
        const std::vector<uint8_t> bytes = cap.Bytes();
        EXPECT_EQ(bytes.size(), c.size) << c.type;
        EXPECT_EQ(cap.EnumString().size(), c.kept) << c.type;
        // The text starts at byte 14, so this is the byte right after the last kept character.
        EXPECT_EQ(bytes[14 + c.kept], 0) << c.type;
    }
    Cap cap(0);
    TW_UINT16 cc = 0;
    EXPECT_EQ(CDiskImport::BuildOneItemStringEnumeration(&cap.rec, TWTY_STR32, std::string(40, 'a'), &cc),
              TWRC_SUCCESS);
    EXPECT_EQ(cap.EnumString(), std::string(33, 'a'));
    EXPECT_EQ(CDiskImport::BuildOneItemStringEnumeration(&cap.rec, TWTY_UINT16, "a", &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADPROTOCOL);
}

TEST_F(DiskImportCapsTest, ListRangeAndFix32Builders) {
    Cap cap(0);
    // These builders return 1 on success, while the one-item builders return TWRC_SUCCESS, which
    // is 0; the two must not be tested alike. The last two arguments are the current index, at
    // byte 6, and the default index, at byte 10.
    ASSERT_EQ(CDiskImport::BuildEnumeration(&cap.rec, TWTY_UINT16, {3, 4, 5}, 2, 1), 1);
    // 14 bytes of header, two extra bytes and three items of two bytes.
    EXPECT_EQ(cap.Bytes().size(), 16u + 6u);
    EXPECT_EQ(cap.Word(6), 2u);
    EXPECT_EQ(cap.Word(10), 1u);
    EXPECT_EQ(cap.EnumItem(2), 5u);
    ASSERT_EQ(CDiskImport::BuildArray(&cap.rec, TWTY_UINT32, {7, 8}), 1);
    EXPECT_EQ(cap.rec.ConType, TWON_ARRAY);
    // An array's header is 6 bytes; with the same two extra bytes and two 4-byte items it comes to
    // 16.
    EXPECT_EQ(cap.Bytes().size(), 8u + 8u);
    EXPECT_EQ(cap.ArrayItem(1, 4), 8u);
    ASSERT_EQ(CDiskImport::BuildRange(&cap.rec, TWTY_UINT32, 1, 2, 3, 4, 5), 1);
    EXPECT_EQ(cap.rec.ConType, TWON_RANGE);
    // The item type takes 2 bytes and the five values 4 each, so the last one, the current value,
    // starts at byte 18.
    EXPECT_EQ(cap.Bytes().size(), 22u);
    EXPECT_EQ(cap.Word(18), 5u);
    TW_UINT16 cc = 0;
    ASSERT_EQ(CDiskImport::BuildOneValueFix32(&cap.rec, 8.5, &cc), 1);
    EXPECT_EQ(cap.rec.ConType, TWON_ONEVALUE);
    EXPECT_EQ(cap.Bytes().size(), 6u);
    EXPECT_EQ(cap.ItemType(), TWTY_FIX32);
    // 8.5 is stored as whole part 8 and fraction 0.5 * 65536 = 32768.
    EXPECT_EQ(cap.Half(2), 8);
    EXPECT_EQ(cap.Half(4), 32768);
}

TEST_F(DiskImportCapsTest, Fix32Conversions) {
    TW_FIX32 f = CDiskImport::DoubleToFix32(1.5);
    EXPECT_EQ(f.Whole, 1);
    EXPECT_EQ(f.Frac, 32768);
    f = CDiskImport::DoubleToFix32(-1.25);
    // Whole is signed and Frac counts upward from it: -2 * 65536 + 49153 = -81919. A negative
    // number therefore has a Whole below it, not one cut toward zero.
    EXPECT_EQ(int32_t(f.Whole) * 65536 + f.Frac, -81919);
    EXPECT_EQ(f.Whole, -2);
    EXPECT_EQ(f.Frac, 49153);
    TW_INT16 whole = 0;
    // 16384 / 65536 is 0.25. The whole part is also handed out through the second argument.
    EXPECT_DOUBLE_EQ(CDiskImport::Fix32ToDouble(TW_FIX32{300, 16384}, &whole), 300.25);
    EXPECT_EQ(whole, 300);
    f = CDiskImport::DoubleToFix32(1e12);  // held at the end of the range, not wrapped
    EXPECT_EQ(f.Whole, 32767);
}

TEST_F(DiskImportCapsTest, ReadersRefuseWhatIsNotAOneValue) {
    TW_UINT16 cc = 0;
    // A marker: a refused read must leave the caller's value as it was.
    TW_UINT32 value = 77;
    Cap cap(0);
    ASSERT_EQ(CDiskImport::BuildOneItemEnumeration(&cap.rec, TWTY_UINT16, 5, &cc), TWRC_SUCCESS);
    EXPECT_EQ(CDiskImport::ReadOneValueUInt32(&cap.rec, &value, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADPROTOCOL);
    EXPECT_EQ(value, 77u);

    Cap none(0, TWON_ONEVALUE);
    cc = 0;
    EXPECT_EQ(CDiskImport::ReadOneValueUInt32(&none.rec, &value, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADPROTOCOL);

    Cap shortBlock(0, TWON_ONEVALUE);  // fewer bytes than a one-value holds
    // A one-value takes 6 bytes, 2 for the type and 4 for the item. The readers have to check the
    // block's size before they touch the item, and this holds for numbers, frames and texts.
    shortBlock.rec.hContainer = GlobalAlloc(GHND, 3);
    cc = 0;
    EXPECT_EQ(CDiskImport::ReadOneValueUInt32(&shortBlock.rec, &value, &cc), TWRC_FAILURE);
    TW_FRAME frame{};
    EXPECT_EQ(CDiskImport::ReadOneValueFrame(&shortBlock.rec, &frame, &cc), TWRC_FAILURE);
    std::string text;
    EXPECT_EQ(CDiskImport::ReadOneValueString(&shortBlock.rec, &text, &cc), TWRC_FAILURE);

    Cap number(0);
    number.OneValue(TWTY_UINT16, 12);
    EXPECT_EQ(CDiskImport::ReadOneValueUInt32(&number.rec, &value, &cc), TWRC_SUCCESS);
    EXPECT_EQ(value, 12u);
    cc = 0;
    // The container is sound, but its item type is a number, so the text reader refuses it.
    EXPECT_EQ(CDiskImport::ReadOneValueString(&number.rec, &text, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADPROTOCOL);

    // A text without its terminator ends at the block.
    Cap unterminated(0, TWON_ONEVALUE);
    unterminated.rec.hContainer = GlobalAlloc(GHND, 2 + 10);
    auto* p = static_cast<uint8_t*>(GlobalLock(unterminated.rec.hContainer));
    // Setting the low byte is enough, as GHND hands out a zeroed block and the high byte of the
    // type is already 0.
    p[0] = TWTY_STR255;
    std::memset(p + 2, 'z', 10);
    GlobalUnlock(unterminated.rec.hContainer);
    EXPECT_EQ(CDiskImport::ReadOneValueString(&unterminated.rec, &text, &cc), TWRC_SUCCESS);
    EXPECT_EQ(text, std::string(10, 'z'));
}

// ---- Capabilities ----

TEST_F(DiskImportCapsTest, PixelTypeAnswersEnumerationsAndTakesAnyOneValue) {
    {
        Cap cap(ICAP_PIXELTYPE);
        ASSERT_EQ(CapCall(cap, MSG_GETCURRENT), TWRC_SUCCESS);
        EXPECT_EQ(cap.rec.ConType, TWON_ENUMERATION);
        EXPECT_EQ(cap.Bytes().size(), 18u);
        EXPECT_EQ(cap.ItemType(), TWTY_UINT16);
        // 2 is the pixel type before anything is set.
        EXPECT_EQ(cap.EnumItem(0), 2u);
    }
    EXPECT_EQ(Set(ICAP_PIXELTYPE, TWTY_UINT16, 7), TWRC_SUCCESS);
    Cap cap(ICAP_PIXELTYPE);
    ASSERT_EQ(CapCall(cap, MSG_GET), TWRC_SUCCESS);
    EXPECT_EQ(cap.Word(2), 2u);  // 1, 2
    EXPECT_EQ(cap.Word(6), 0u);  // 7 is not listed: index 0
    EXPECT_EQ(cap.EnumItem(0), 1u);
    EXPECT_EQ(cap.EnumItem(1), 2u);

    // MSG_GET does not answer as a one-value here, and a set below does not take an enumeration;
    // both report the capability as unsupported. A message that is not handled gives
    // TWCC_CAPBADOPERATION instead.
    Cap refused(ICAP_PIXELTYPE, TWON_ONEVALUE);
    EXPECT_EQ(CapCall(refused, MSG_GET), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_CAPUNSUPPORTED);
    Cap enumSet(ICAP_BITDEPTH, TWON_ENUMERATION);
    EXPECT_EQ(CapCall(enumSet, MSG_SET), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_CAPUNSUPPORTED);
    Cap other(ICAP_FILTER);
    EXPECT_EQ(CapCall(other, MSG_QUERYSUPPORT), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_CAPBADOPERATION);
}

TEST_F(DiskImportCapsTest, SupportedSizesStartOutsideTheListUntilReset) {
    // The starting value 33026 is not in the list of sizes, so a current request before a reset or
    // a set can answer a size that a set would refuse.
    EXPECT_EQ(OneItemOf(ICAP_SUPPORTEDSIZES, MSG_GETCURRENT), 33026u);
    Core().m_orientation = 3;
    EXPECT_EQ(OneItemOf(ICAP_SUPPORTEDSIZES, MSG_RESET, TWON_ONEVALUE), 3u);
    EXPECT_EQ(OneItemOf(ICAP_SUPPORTEDSIZES, MSG_GETCURRENT), 3u);
    EXPECT_EQ(OneItemOf(ICAP_SUPPORTEDSIZES, MSG_GET, TWON_ONEVALUE), 3u);
    EXPECT_EQ(Core().m_orientation, 3u);
    EXPECT_EQ(Set(ICAP_SUPPORTEDSIZES, TWTY_UINT16, 6), TWRC_FAILURE);  // not a listed size
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
    EXPECT_EQ(Set(ICAP_SUPPORTEDSIZES, TWTY_UINT16, 53), TWRC_SUCCESS);
    Cap cap(ICAP_SUPPORTEDSIZES, TWON_ENUMERATION);
    ASSERT_EQ(CapCall(cap, MSG_GET), TWRC_SUCCESS);
    // 14 sizes are offered and 53 stands at index 12. The index follows the stored value, so
    // changing the order of the list changes this answer.
    EXPECT_EQ(cap.Word(2), 14u);
    EXPECT_EQ(cap.Word(6), 12u);
}

TEST_F(DiskImportCapsTest, ImportActionListsAndTheCacheMode) {
    EXPECT_EQ(Set(CAP_EXT_DISKIMPORT_AFTERIMPORT, TWTY_UINT16, 2), TWRC_SUCCESS);
    EXPECT_EQ(Set(ICAP_EXT_CACHEMODE, TWTY_UINT16, 4), TWRC_SUCCESS);
    // The cache mode is checked against its list, so 5 is refused and the 4 set before stays, as
    // the checks further down show.
    EXPECT_EQ(Set(ICAP_EXT_CACHEMODE, TWTY_UINT16, 5), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
    EXPECT_EQ(Set(CAP_EXT_DISKIMPORT_ERRORMODE, TWTY_UINT16, 4), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
    {
        Cap cap(CAP_EXT_DISKIMPORT_AFTERIMPORT);
        ASSERT_EQ(CapCall(cap, MSG_GETCURRENT), TWRC_SUCCESS);  // like MSG_GET
        EXPECT_EQ(cap.Word(2), 4u);
        // All four actions come back with the stored value 2 as current index, even though
        // MSG_GETCURRENT was asked.
        EXPECT_EQ(cap.Word(6), 2u);
    }
    EXPECT_EQ(OneItemOf(CAP_EXT_DISKIMPORT_AFTERIMPORT, MSG_RESET), 0u);
    // The reset also changes the stored action, but leaves the cache mode alone.
    EXPECT_EQ(Core().m_afterImport, 0u);
    EXPECT_EQ(Core().m_cacheMode, 4u);
    EXPECT_EQ(OneItemOf(ICAP_EXT_CACHEMODE, MSG_GETCURRENT, TWON_ONEVALUE), 4u);
    Cap cap(ICAP_EXT_CACHEMODE, TWON_RANGE);
    EXPECT_EQ(CapCall(cap, MSG_GETDEFAULT), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_CAPUNSUPPORTED);
}

TEST_F(DiskImportCapsTest, AnUnreadableContainerKeepsThePreviousValue) {
    // The values are set first so that a failed read that stored a zero or went back to a default
    // would show at the end.
    EXPECT_EQ(Set(ICAP_UNITS, TWTY_UINT16, 5), TWRC_SUCCESS);
    EXPECT_EQ(Set(ICAP_XRESOLUTION, TWTY_FIX32, 200), TWRC_SUCCESS);
    EXPECT_EQ(Set(ICAP_EXT_PAPERWIDTH, TWTY_FIX32, 8), TWRC_SUCCESS);
    EXPECT_EQ(Set(ICAP_JPEGQUALITY, TWTY_UINT16, 80), TWRC_SUCCESS);
    EXPECT_EQ(Set(CAP_EXT_DISKIMPORT_WAITTIME, TWTY_UINT16, 30), TWRC_SUCCESS);
    EXPECT_EQ(SetText(CAP_EXT_DISKIMPORT_PATH, TWTY_STR255, "C:\\in"), TWRC_SUCCESS);
    for (TW_UINT16 id : {TW_UINT16(ICAP_UNITS), TW_UINT16(ICAP_XRESOLUTION), TW_UINT16(ICAP_EXT_PAPERWIDTH),
                         TW_UINT16(ICAP_JPEGQUALITY), TW_UINT16(CAP_EXT_DISKIMPORT_WAITTIME),
                         TW_UINT16(CAP_EXT_DISKIMPORT_PATH), TW_UINT16(ICAP_EXT_BACKGROUNDCOLOR),
                         TW_UINT16(ICAP_FRAMES)}) {
        Cap cap(id, TWON_ONEVALUE);  // no container at all
        EXPECT_EQ(CapCall(cap, MSG_SET), TWRC_FAILURE) << id;
        EXPECT_EQ(Condition(), TWCC_BADPROTOCOL) << id;
    }
    CCore& core = Core();
    // The condition after each refused set was TWCC_BADPROTOCOL, and none of them reached the
    // stored fields. The background colour was not set in this test and still has its starting
    // value, 32.
    EXPECT_EQ(core.m_units, 5u);
    EXPECT_EQ(core.m_resolution, 200.0);
    EXPECT_EQ(core.m_paperWidth, 8.0);
    EXPECT_EQ(core.m_jpegQuality, 80);
    EXPECT_EQ(core.m_waitTime, 30);
    EXPECT_EQ(core.m_importPath, "C:\\in");
    EXPECT_EQ(core.m_backgroundColor, 32u);
}

TEST_F(DiskImportCapsTest, ResolutionIsARangeOfOneValueForBothDirections) {
    Cap cap(ICAP_YRESOLUTION);
    ASSERT_EQ(CapCall(cap, MSG_GET), TWRC_SUCCESS);
    EXPECT_EQ(cap.rec.ConType, TWON_RANGE);
    EXPECT_EQ(cap.ItemType(), TWTY_FIX32);
    // After the 2-byte type the fixed-point values follow every 4 bytes, whole part first: lowest
    // 50, highest 400, step 1, default 300.
    EXPECT_EQ(cap.Half(2), 50);
    EXPECT_EQ(cap.Half(6), 400);
    EXPECT_EQ(cap.Half(10), 1);
    EXPECT_EQ(cap.Half(14), 300);
    EXPECT_EQ(Set(ICAP_XRESOLUTION, TWTY_FIX32, 600), TWRC_SUCCESS);  // no range check
    // Set through the X capability and read through the Y one: both directions share one stored
    // resolution.
    Cap current(ICAP_YRESOLUTION, TWON_ONEVALUE);
    ASSERT_EQ(CapCall(current, MSG_GETCURRENT), TWRC_SUCCESS);
    EXPECT_EQ(current.rec.ConType, TWON_ONEVALUE);
    EXPECT_EQ(current.Half(2), 600);
    Cap reset(ICAP_XRESOLUTION);
    ASSERT_EQ(CapCall(reset, MSG_RESET), TWRC_SUCCESS);
    // A reset answers with the default and also stores it.
    EXPECT_EQ(reset.Half(2), 300);
    EXPECT_EQ(Core().m_resolution, 300.0);
}

TEST_F(DiskImportCapsTest, FileTypesPathsAndAffixes) {
    // The reference stays good through the test, so the fields below can be read straight after
    // each set.
    CCore& core = Core();
    EXPECT_EQ(SetText(CAP_EXT_DISKIMPORT_FILETYPES, TWTY_STR64, ";;"), TWRC_SUCCESS);
    // ";;" holds no type at all, so the list falls back to the six built-in ones, while a get
    // still returns the text as it was given.
    EXPECT_EQ(core.m_fileTypeList, (std::vector<std::string>{"BMP", "JPG", "TIF", "JPEG", "TIFF", "PDF"}));
    EXPECT_EQ(GetText(CAP_EXT_DISKIMPORT_FILETYPES), ";;");
    EXPECT_EQ(SetText(CAP_EXT_DISKIMPORT_FILETYPES, TWTY_STR64, " bmp ;\tTif\r\n; ;png"), TWRC_SUCCESS);
    // Entries lose the blanks, tabs and line ends around them and are turned to upper case; the
    // entry holding just a blank is dropped.
    EXPECT_EQ(core.m_fileTypeList, (std::vector<std::string>{"BMP", "TIF", "PNG"}));

    EXPECT_EQ(SetText(CAP_EXT_DISKIMPORT_RENAMEAFFIX, TWTY_STR32, ""), TWRC_SUCCESS);
    // An empty affix is replaced by the built-in one instead of being stored.
    EXPECT_EQ(core.m_renameAffix, "IMPORTED");
    EXPECT_EQ(SetText(CAP_EXT_DISKIMPORT_RENAMEAFFIX, TWTY_STR32, "done"), TWRC_SUCCESS);
    // The affix and the end mark each have an upper-case copy, which must change together with the
    // text it comes from.
    EXPECT_EQ(core.m_renameAffixUpper, "DONE");
    // Setting the affix leaves the file types as they were, blanks and line ends included.
    EXPECT_EQ(core.m_fileTypes, " bmp ;\tTif\r\n; ;png");
    EXPECT_EQ(core.m_endMarkUpper, "DISKIMPORT-END-MARK.BMP");
    EXPECT_EQ(SetText(CAP_EXT_DISKIMPORT_ENDMARK, TWTY_STR64, "stop.bmp"), TWRC_SUCCESS);
    EXPECT_EQ(core.m_endMarkUpper, "STOP.BMP");

    core.m_moveFolder = "C:\\moved";
    EXPECT_EQ(SetText(CAP_EXT_DISKIMPORT_EXCEPTIONFOLDER, TWTY_STR255, "C:\\errors\\"), TWRC_SUCCESS);
    // One slash at the end is removed, and the move folder, planted just before, is not touched.
    EXPECT_EQ(core.m_exceptionFolder, "C:\\errors");
    EXPECT_EQ(core.m_moveFolder, "C:\\moved");
    EXPECT_EQ(SetText(CAP_EXT_DISKIMPORT_LOGFOLDER, TWTY_STR255, "/"), TWRC_SUCCESS);
    EXPECT_EQ(core.m_logFolder, "/");  // one character stays
    EXPECT_EQ(SetText(CAP_EXT_DISKIMPORT_PATH2, TWTY_STR255, "C:\\in/"), TWRC_SUCCESS);
    // CAP_EXT_DISKIMPORT_PATH2 writes the same path that CAP_EXT_DISKIMPORT_PATH returns, and a
    // forward slash at the end is cut like a backslash.
    EXPECT_EQ(GetText(CAP_EXT_DISKIMPORT_PATH), "C:\\in");

    EXPECT_EQ(Set(CAP_EXT_DISKIMPORT_SHEETLIMIT, TWTY_UINT32, 0x10005), TWRC_SUCCESS);
    // The low 16 bits are kept: 0x10005 becomes 5.
    EXPECT_EQ(core.m_sheetLimit, 5);
    EXPECT_EQ(Set(CAP_EXT_DISKIMPORT_WATCHFOLDER, TWTY_BOOL, 9), TWRC_SUCCESS);
    // A switch is stored as 0 or 1, so 9 becomes 1.
    EXPECT_EQ(core.m_watchMode, 1);
    EXPECT_EQ(OneItemOf(CAP_EXT_DISKIMPORT_WATCHFOLDER, MSG_GET, TWON_RANGE), 1u);
    Cap cap(CAP_EXT_DISKIMPORT_WAITTIME);
    EXPECT_EQ(CapCall(cap, MSG_GETCURRENT), TWRC_FAILURE);
    // The wait time can be set but has no current request. The condition names the message as the
    // trouble, not the capability.
    EXPECT_EQ(Condition(), TWCC_CAPBADOPERATION);
}

TEST_F(DiskImportCapsTest, FeederEnabledAnswersOnlyMsgGetAndAcceptsSetWithoutEffect) {
    Cap cap(CAP_FEEDERENABLED);
    EXPECT_EQ(CapCall(cap, MSG_GETCURRENT), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_CAPUNSUPPORTED);
    EXPECT_EQ(Set(CAP_FEEDERENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    EXPECT_EQ(Condition(), 0);
    // The set to 0 succeeded and left condition 0, yet the feeder is still reported as enabled.
    EXPECT_EQ(OneItemOf(CAP_FEEDERENABLED, MSG_GET), 1u);
    EXPECT_EQ(OneItemOf(CAP_FEEDERLOADED, MSG_GETDEFAULT), 1u);
}

TEST_F(DiskImportCapsTest, DuplexIsOfferedOnlyInDuplexMode) {
    // The core starts without duplex, so switching it on is a bad value until a duplex mode is
    // chosen.
    EXPECT_EQ(Set(CAP_DUPLEXENABLED, TWTY_BOOL, 1), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
    EXPECT_EQ(OneItemOf(CAP_DUPLEX, MSG_GET), 0u);
    ChooseMode('+');
    EXPECT_EQ(OneItemOf(CAP_DUPLEX, MSG_GETCURRENT), 1u);
    EXPECT_EQ(Set(CAP_DUPLEXENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(Set(CAP_EXT_FEEDSIDEORDER, TWTY_UINT16, 2), TWRC_SUCCESS);
    {
        Cap cap(CAP_DUPLEXENABLED);
        ASSERT_EQ(CapCall(cap, MSG_GET), TWRC_SUCCESS);
        EXPECT_EQ(cap.Word(2), 2u);
        EXPECT_EQ(cap.Word(6), 0u);
    }
    ChooseMode('>');
    EXPECT_EQ(OneItemOf(CAP_DUPLEXENABLED, MSG_GETCURRENT), 1u);  // kept until set again
    // Changing the mode leaves the stored side order at 2; the request that follows is what
    // answers 0.
    EXPECT_EQ(Core().m_feedSideOrder, 2u);
    EXPECT_EQ(OneItemOf(CAP_EXT_FEEDSIDEORDER, MSG_GETCURRENT), 0u);  // falls back at its next request
    EXPECT_EQ(Set(CAP_EXT_FEEDSIDEORDER, TWTY_UINT16, 2), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
    // Switching duplex off is accepted without a duplex mode as well, and the list then has the
    // single item 0.
    EXPECT_EQ(Set(CAP_DUPLEXENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    Cap cap(CAP_DUPLEXENABLED);
    ASSERT_EQ(CapCall(cap, MSG_GET), TWRC_SUCCESS);
    EXPECT_EQ(cap.Word(2), 1u);
    EXPECT_EQ(cap.EnumItem(0), 0u);
}

TEST_F(DiskImportCapsTest, StoredValuesAndTheirSideEffects) {
    CCore& core = Core();
    // Planted so that the deskew check below can tell a cleared field from one that was not set.
    core.m_autoDeskew = 1;
    EXPECT_EQ(Set(ICAP_AUTOMATICBORDERDETECTION, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(core.m_autoBorderDetection, 1);
    EXPECT_EQ(Set(ICAP_EXT_LENGTHDETECTION, TWTY_UINT16, 1), TWRC_SUCCESS);
    // Length detection switches border detection off, so the order of these two sets matters.
    EXPECT_EQ(core.m_autoBorderDetection, 0);
    EXPECT_EQ(core.m_lengthDetection, 1);
    EXPECT_EQ(Set(ICAP_AUTOMATICDESKEW, TWTY_BOOL, 1), TWRC_SUCCESS);
    // With length detection on, the request for deskew is accepted but the field ends at 0.
    EXPECT_EQ(core.m_autoDeskew, 0);
    EXPECT_EQ(Set(CAP_XFERCOUNT, TWTY_INT16, 0xFFFF), TWRC_SUCCESS);
    // 0xFFFF read as a signed 16-bit number is -1, which in TWAIN asks for as many images as there
    // are.
    EXPECT_EQ(core.m_xferCount, -1);
    EXPECT_EQ(Set(ICAP_EXT_QTABLE, TWTY_UINT16, 1), TWRC_SUCCESS);
    EXPECT_EQ(core.m_qTable, 1);
    {
        Cap cap(ICAP_FRAMES);
        cap.Frame(0.5, 1, 8.5, 11.75);
        EXPECT_EQ(CapCall(cap, MSG_SET), TWRC_SUCCESS);
    }
    EXPECT_DOUBLE_EQ(core.m_frame.left, 0.5);
    // The container gives left, top, right and bottom, and the core keeps sizes: 8.5 - 0.5 = 8
    // wide and 11.75 - 1 = 10.75 high.
    EXPECT_DOUBLE_EQ(core.m_frame.width, 8.0);
    EXPECT_DOUBLE_EQ(core.m_frame.height, 10.75);
    // Not kept: accepted without effect; not answered: refused.
    EXPECT_EQ(Set(ICAP_BRIGHTNESS, TWTY_INT32, 5), TWRC_SUCCESS);
    Cap cap(ICAP_BRIGHTNESS);
    EXPECT_EQ(CapCall(cap, MSG_GET), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_CAPUNSUPPORTED);
}

TEST_F(DiskImportCapsTest, FixedAnswers) {
    {
        Cap cap(CAP_SUPPORTEDCAPS);
        ASSERT_EQ(CapCall(cap, MSG_GET), TWRC_SUCCESS);
        EXPECT_EQ(cap.rec.ConType, TWON_ARRAY);
        EXPECT_EQ(cap.Word(2), 122u);
        // 122 ids of 2 bytes make 244, after 6 bytes of header and the two extra bytes. Adding a
        // capability changes this size, the count and perhaps the last index.
        EXPECT_EQ(cap.Bytes().size(), 8u + 244u);
        EXPECT_EQ(cap.ArrayItem(0), 0x0001u);
        EXPECT_EQ(cap.ArrayItem(121), 0x8119u);
    }
    {
        Cap cap(CAP_DEVICEONLINE);
        ASSERT_EQ(CapCall(cap, MSG_GET), TWRC_SUCCESS);
        EXPECT_EQ(cap.Word(2), 2u);
        // Byte 10 holds the default index, here the second of the two items.
        EXPECT_EQ(cap.Word(10), 1u);
    }
    {
        Cap cap(CAP_SERIALNUMBER);
        ASSERT_EQ(CapCall(cap, MSG_GET), TWRC_SUCCESS);
        // The block has the full TWTY_STR255 size although the text has six characters.
        EXPECT_EQ(cap.Bytes().size(), 272u);
        EXPECT_EQ(cap.EnumString(), "000001");
    }
    {
        Cap cap(ICAP_PHYSICALHEIGHT);
        ASSERT_EQ(CapCall(cap, MSG_GET), TWRC_SUCCESS);
        EXPECT_EQ(cap.rec.ConType, TWON_ONEVALUE);
        EXPECT_EQ(cap.Half(2), 14);
    }
    {
        Cap cap(CAP_EXT_DISKIMPORT_FIXEDLIST, TWON_ARRAY);
        ASSERT_EQ(CapCall(cap, MSG_GETDEFAULT), TWRC_SUCCESS);
        // The list is the same two values, 2 and 1, whatever has been set.
        EXPECT_EQ(cap.ArrayItem(0), 2u);
        EXPECT_EQ(cap.ArrayItem(1), 1u);
    }
    EXPECT_EQ(OneItemOf(CAP_FEEDERALIGNMENT, MSG_GET), 2u);
    EXPECT_EQ(OneItemOf(ICAP_EXT_BACKGROUNDCOLOR, MSG_GETDEFAULT), 32u);
    // Unlike the pixel type, the background colour is checked against the values it offers, so 17
    // is refused.
    EXPECT_EQ(Set(ICAP_EXT_BACKGROUNDCOLOR, TWTY_UINT16, 17), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
}

}  // namespace
