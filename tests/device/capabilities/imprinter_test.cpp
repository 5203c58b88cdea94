// The printer family's gates, the printer list from the record, the values kept per
// printer position, the strings, the counter step and high-quality print.
#include <gtest/gtest.h>

#include <string>

#include "DeviceDescription.h"
#include "capabilities/ImprinterCapabilities.h"
#include "inprocess_fixture.h"

namespace {

using captest::Answer;
using captest::Request;
using captest::TakeAnswer;

// Sends messages for the printer family through the dispatcher over a record whose imprinter words
// each test sets for itself. Three conditions decide an answer: the record must show an imprinter,
// a printer position must be selected, and for the index, mode and suffix printing must also be
// enabled. FitTwoPrinters meets all three, so tests about stored values start with it, while tests
// about the gates leave one of them unmet.
class ImprinterTest : public captest::InProcessTest {
protected:
    // An imprinter at the top before (0) and the bottom after (3), printing on, printer 3.
    void FitTwoPrinters() {
        Record().wImprinter = 0x33;
        WORD printer = TWPR_IMPRINTERBOTTOMAFTER;
        CAP_InitCapability(CAP_PRINTER, &printer);
        ASSERT_EQ(Get(MSG_GET, CAP_PRINTER).EnumItems16(), (std::vector<WORD>{0, 3}));
        TW_UINT16 cc;
        // Printing is enabled last, once the record and the printer list are in place. Without
        // this step the index, mode and suffix would answer TWCC_CAPSEQERROR.
        ASSERT_EQ(SetOne(CAP_PRINTERENABLED, TWTY_BOOL, TRUE, &cc), TWRC_SUCCESS);
    }
    void SelectPrinter(WORD printer) {
        TW_UINT16 cc;
        ASSERT_EQ(SetOne(CAP_PRINTER, TWTY_UINT16, printer, &cc), TWRC_SUCCESS) << cc;
    }
    TW_UINT16 SetString(TW_UINT16 id, const std::string& text, TW_UINT16* cc, TW_UINT16 type = TWTY_STR255) {
        // The container is built by hand: two bytes of item type, then the characters. Padding
        // with zeros to the full item size supplies the terminator, so "Batch 7" is followed by
        // zeros up to the end of its item. Text longer than the item would be cut by the resize.
        std::vector<BYTE> b;
        captest::Put16(b, type);
        b.insert(b.end(), text.begin(), text.end());
        b.resize(2 + vq::ItemTypeSize(type), 0);
        Request r(id);
        r.cap.ConType = TWON_ONEVALUE;
        r.cap.hContainer = captest::Block(b);
        return Run(MSG_SET, r, cc);
    }
    std::string CurrentString(TW_UINT16 id, TW_UINT16 msg = MSG_GETCURRENT) {
        Answer a = Get(msg, id);
        // The characters start after the two bytes of item type and are read up to the first zero
        // byte.
        return std::string(reinterpret_cast<const char*>(a.bytes.data() + 2));
    }
};

TEST_F(ImprinterTest, WithoutAnImprinterOnlyTheVendorOnesAnswer) {
    // The loop relies on the printer family having consecutive identifiers, from CAP_PRINTER to
    // CAP_PRINTERSUFFIX.
    for (TW_UINT16 id = CAP_PRINTER; id <= CAP_PRINTERSUFFIX; ++id)
        for (TW_UINT16 msg : {MSG_GET, MSG_SET, MSG_RESET, MSG_QUERYSUPPORT})
            ExpectRefused(msg, id, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(ICAP_EXT_ENDORSERCOUNTERSTEP, TWTY_INT16, 0xFFFE, &cc), TWRC_SUCCESS);
    // 0xFFFE is -2 as a TW_INT16. The answer holds it without sign extension, so it compares equal
    // to 0xFFFE and not to 0xFFFFFFFE.
    EXPECT_EQ(Current(ICAP_EXT_ENDORSERCOUNTERSTEP), 0xFFFEu);
    // The value 1 is on the list below; it is the item type that is refused.
    EXPECT_EQ(SetOne(ICAP_EXT_ENDORSERCOUNTERSTEP, TWTY_UINT32, 1, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(Get(MSG_GET, ICAP_EXT_ENDORSERCOUNTERSTEP).EnumItems16(),
              (std::vector<WORD>{0, 1, 0xFFFF, 2, 0xFFFE}));
    // The second imprinter word alone opens the family.
    Record().wImprinter2 = 1;
    // 31 is all five query bits: GET (1), SET (2), GETDEFAULT (4), GETCURRENT (8) and RESET (16).
    EXPECT_EQ(Get(MSG_QUERYSUPPORT, CAP_PRINTERSTRING).OneValueItem(), 31u);
}

TEST_F(ImprinterTest, PrinterListFollowsTheRecordAndTheOptionWord) {
    struct Case {
        DWORD option;
        WORD imprinter;
        WORD init;
        std::vector<WORD> list;
    };
    // The same record word can give different lists: 0x22 means printers 0 and 3 with option 0,
    // but only printer 0 with option 1. 0x200 opens the family yet names no printer. That row must
    // stay last, because the checks after the loop use the empty list it leaves.
    const Case cases[] = {
        {0, 0x01, 3, {3}}, {1, 0x22, 0, {0}}, {0, 0x22, 0, {0, 3}}, {1, 0x11, 3, {3}},
        {0, 0x02, 0, {0}}, {1, 0x33, 3, {0, 3}}, {1, 0x200, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " " << std::hex << c.imprinter);
        // The option and the record word are both set before CAP_InitCapability, so that the
        // printer is initialised against this row's list and not the previous one.
        vq::DeviceDescriptionCopy().ImprinterOption = c.option;
        Record().wImprinter = c.imprinter;
        WORD v = c.init;
        CAP_InitCapability(CAP_PRINTER, &v);
        Answer a = Get(MSG_GET, CAP_PRINTER);
        EXPECT_EQ(a.EnumItems16(), c.list);
        // An empty list has no current printer to ask for.
        if (!c.list.empty()) EXPECT_EQ(Current(CAP_PRINTER), c.init);
    }
    // With an empty list no printer position is selected.
    for (TW_UINT16 id : {TW_UINT16(CAP_PRINTERINDEX), TW_UINT16(CAP_PRINTERMODE)})
        for (TW_UINT16 msg : {MSG_GET, MSG_SET, MSG_QUERYSUPPORT})
            ExpectRefused(msg, id, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
}

TEST_F(ImprinterTest, PrinterResetPutsTheRestoredIndexOnTheRecordsList) {
    Record().wImprinter = 0x01;
    WORD v = 3;
    CAP_InitCapability(CAP_PRINTER, &v);
    Request r(CAP_PRINTER);
    TW_UINT16 cc;
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    Answer a = TakeAnswer(r.cap);
    EXPECT_EQ(a.conType, TWON_ENUMERATION);
    EXPECT_EQ(a.EnumItems16(), (std::vector<WORD>{3}));
    // The record leaves a list of one, so 0 is the only index that still points at an item,
    // whatever index the model's own list would use.
    EXPECT_EQ(a.CurrentIndex(), 0u);
    EXPECT_EQ(SetOne(CAP_PRINTER, TWTY_UINT16, 0, &cc), TWRC_FAILURE);  // not in the list
    EXPECT_EQ(cc, TWCC_BADVALUE);
}

TEST_F(ImprinterTest, PerPrinterValuesNeedPrintingOn) {
    Record().wImprinter = 0x01;
    WORD v = 3;
    CAP_InitCapability(CAP_PRINTER, &v);
    for (TW_UINT16 id : {TW_UINT16(CAP_PRINTERINDEX), TW_UINT16(CAP_PRINTERMODE), TW_UINT16(CAP_PRINTERSUFFIX)}) {
        SCOPED_TRACE(id);
        for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET, MSG_RESET})
            ExpectRefused(msg, id, TWRC_FAILURE, TWCC_CAPSEQERROR);
        // The capability exists but is asked at the wrong time, so QUERYSUPPORT still reports all
        // five operations while the others fail with a sequence error.
        EXPECT_EQ(Get(MSG_QUERYSUPPORT, id).OneValueItem(), 31u);
    }
    // The string needs no printing on.
    EXPECT_EQ(CurrentString(CAP_PRINTERSTRING), "");
}

TEST_F(ImprinterTest, EachPrinterKeepsItsOwnIndexAndMode) {
    FitTwoPrinters();
    TW_UINT16 cc;
    // This goes to printer 3, which FitTwoPrinters selected. Printer 0 still shows its own index 0
    // and single-string mode after the switch below.
    ASSERT_EQ(SetOne(CAP_PRINTERINDEX, TWTY_UINT32, 5, &cc), TWRC_SUCCESS);
    ASSERT_EQ(SetOne(CAP_PRINTERMODE, TWTY_UINT16, TWPM_COMPOUNDSTRING, &cc), TWRC_SUCCESS);
    SelectPrinter(TWPR_IMPRINTERTOPBEFORE);
    EXPECT_EQ(Current(CAP_PRINTERINDEX), 0u);
    EXPECT_EQ(Current(CAP_PRINTERMODE), static_cast<DWORD>(TWPM_SINGLESTRING));
    DWORD index = 7;
    // A push from the driver also lands on the selected printer, here printer 0. Printer 3 must
    // still hold 5 afterwards, and printer 0 must show the 7 again at the end.
    CAP_SetUpdatingData(CAP_PRINTERINDEX, &index);
    SelectPrinter(TWPR_IMPRINTERBOTTOMAFTER);
    EXPECT_EQ(Current(CAP_PRINTERINDEX), 5u);
    EXPECT_EQ(Current(CAP_PRINTERMODE), static_cast<DWORD>(TWPM_COMPOUNDSTRING));
    // The variable still holds the 7 pushed above, so reading 5 proves that the setting of the
    // newly selected printer was written to it.
    CAP_GetSettingData(CAP_PRINTERINDEX, &index);
    EXPECT_EQ(index, 5u);
    // A value out of the mode list is a failed operation here.
    EXPECT_EQ(SetOne(CAP_PRINTERMODE, TWTY_UINT16, TWPM_MULTISTRING, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    // A wrong item type answers TWRC_CHECKSTATUS, unlike the wrong mode value just above, which
    // fails outright.
    EXPECT_EQ(SetOne(CAP_PRINTERINDEX, TWTY_FIX32, 1, &cc), TWRC_CHECKSTATUS);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    Request r(CAP_PRINTERMODE);
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).EnumItems16(), (std::vector<WORD>{0, 2}));
    EXPECT_EQ(Current(CAP_PRINTERMODE), static_cast<DWORD>(TWPM_SINGLESTRING));
    SelectPrinter(TWPR_IMPRINTERTOPBEFORE);
    EXPECT_EQ(Current(CAP_PRINTERINDEX), 7u);
}

TEST_F(ImprinterTest, EnabledDefaultTellsWhetherTheApplicationSetIt) {
    Record().wImprinter = 0x01;
    WORD on = TRUE;
    CAP_InitCapability(CAP_PRINTERENABLED, &on);
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_PRINTERENABLED).OneValueItem(), 0u);
    TW_UINT16 cc;
    ASSERT_EQ(SetOne(CAP_PRINTERENABLED, TWTY_BOOL, FALSE, &cc), TWRC_SUCCESS);
    // The default is a flag here and not a value: FALSE was set, yet the answer changes from 0 to
    // 1. RESET brings back the driver's TRUE and clears the flag again.
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_PRINTERENABLED).OneValueItem(), 1u);
    Request r(CAP_PRINTERENABLED);
    r.Enumeration(TWTY_BOOL, {5}, 0, 0);
    EXPECT_EQ(Run(MSG_SET, r, &cc), TWRC_CHECKSTATUS);  // the refusal keeps return code 2
    EXPECT_EQ(cc, TWCC_BADVALUE);
    r.Clear();
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(TakeAnswer(r.cap).OneValueItem(), 1u);
    EXPECT_EQ(Get(MSG_GETDEFAULT, CAP_PRINTERENABLED).OneValueItem(), 0u);
}

TEST_F(ImprinterTest, PrinterStringsTakeAtMost255Characters) {
    FitTwoPrinters();
    TW_UINT16 cc;
    ASSERT_EQ(SetString(CAP_PRINTERSTRING, "Batch 7", &cc), TWRC_SUCCESS);
    EXPECT_EQ(CurrentString(CAP_PRINTERSTRING), "Batch 7");
    EXPECT_EQ(CurrentString(CAP_PRINTERSTRING, MSG_GETDEFAULT), "");
    // An empty string is refused and the earlier text stays. Once the driver-setting compliance
    // flag is on, the same request is accepted and clears the text.
    EXPECT_EQ(SetString(CAP_PRINTERSTRING, "", &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    EXPECT_EQ(CurrentString(CAP_PRINTERSTRING), "Batch 7");
    EXPECT_EQ(SetString(CAP_PRINTERSTRING, "short", &cc, TWTY_STR32), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    vq::SetComplianceFlags(vq::kComplianceDriverSetting);
    ASSERT_EQ(SetString(CAP_PRINTERSTRING, "", &cc), TWRC_SUCCESS);
    EXPECT_EQ(CurrentString(CAP_PRINTERSTRING), "");
    // The driver's pushes are held to 255 characters.
    const std::string longer(300, 'P');
    CAP_SetUpdatingData(CAP_PRINTERSTRING, const_cast<char*>(longer.c_str()));
    EXPECT_EQ(CurrentString(CAP_PRINTERSTRING), longer.substr(0, 255));

    // The suffix is the driver's: SET is refused, a shorter push replaces it whole.
    EXPECT_EQ(SetString(CAP_PRINTERSUFFIX, "abc", &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    // The longer suffix goes first, so that leftovers would show: an overwrite without a
    // terminator would read "ab345".
    char five[] = "12345", two[] = "ab";
    CAP_SetUpdatingData(CAP_PRINTERSUFFIX, five);
    CAP_SetUpdatingData(CAP_PRINTERSUFFIX, two);
    EXPECT_EQ(CurrentString(CAP_PRINTERSUFFIX), "ab");
    char out[256];
    CAP_GetSettingData(CAP_PRINTERSUFFIX, out);
    EXPECT_EQ(std::string(out), "ab");
    Request r(CAP_PRINTERSUFFIX);
    // RESET is accepted although SET is not, and it empties the suffix.
    ASSERT_EQ(Run(MSG_RESET, r, &cc), TWRC_SUCCESS);
    EXPECT_EQ(CurrentString(CAP_PRINTERSUFFIX), "");
}

TEST_F(ImprinterTest, HighQualityPrintOverAModelRecord) {
    ExpectRefused(MSG_GET, CAP_EXT_HIGHQUALITYPRINT, TWRC_FAILURE, TWCC_CAPUNSUPPORTED);
    const DWORD off = 0;
    // The engine's own capability is refused in this setup, so the test builds an object whose
    // model value is 0 and passes it to the helpers, which then operate it directly.
    vq::CCapExtHighQualityPrint print(&off);
    struct Case {
        DWORD value;
        bool fullSet;  // 0x8000003E listed
        TW_UINT16 rc;
        DWORD current;
    };
    // The rows build on each other. The first stores 1, and the refused rows must leave it there.
    // 2 and 4 need the full set; with it the bits combine, so 6 (2 + 4) and 7 (1 + 2 + 4) are
    // taken, but 8 is still refused. Rows without the full set must come first, because the
    // function code is not taken off the list again.
    const Case cases[] = {
        {1, false, TWRC_SUCCESS, 1}, {2, false, TWRC_CHECKSTATUS, 1}, {4, false, TWRC_CHECKSTATUS, 1},
        {8, true, TWRC_CHECKSTATUS, 1}, {6, true, TWRC_SUCCESS, 6},   {7, true, TWRC_SUCCESS, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        if (c.fullSet) {
            DWORD* codes = nullptr;
            DWORD count = 0;
            ASSERT_TRUE(vq::GetExtFunctionList(&Record(), &codes, &count));
            codes[0] = 0x8000003E;
        }
        TW_UINT16 cc = 0;
        EXPECT_EQ(SetOne(CAP_EXT_HIGHQUALITYPRINT, TWTY_UINT16, c.value, &cc, &print), c.rc);
        EXPECT_EQ(Current(CAP_EXT_HIGHQUALITYPRINT, &print), c.current);
    }
}

}  // namespace
