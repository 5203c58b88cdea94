// The Device Info page: its list from the scanner's data and the model's facts, and the
// dump file that opening it writes.
#include <cstring>

#include "DeviceInfoPage.h"
#include "win32/paths.h"
#include "pages_test_support.h"

namespace {

using namespace proppages;
using pagetest::PagesTest;

// Checks the list the page shows and the dump it writes. Most tests fill a DeviceFacts by hand and
// let Value build the list from it, so a single byte can be tied to a single row; some install
// small model tables, which TearDown removes again. Two tests open the real page on the emulated
// scanner, once in working order and once offline, and follow it from the first dialog message to
// the session it leaves behind. The last one checks how the dump file gets its name.
class DeviceInfoTest : public PagesTest {
protected:
    void SetUp() override {
        // The base goes first, because it provides the module that Value later attaches its lists
        // with.
        PagesTest::SetUp();
        dialog_ = CreateWindowExA(0, WC_DIALOG, "", 0, 0, 0, 400, 400, nullptr, nullptr, nullptr, nullptr);
        CreateWindowExA(0, WC_LISTVIEWA, "", 0, 0, 0, 350, 240, dialog_, reinterpret_cast<HMENU>(1004), nullptr,
                        nullptr);
    }
    void TearDown() override {
        DestroyWindow(dialog_);
        SetModelTables(nullptr);
        PagesTest::TearDown();
    }
    // Builds a fresh list and answers the value of the named row of a group.
    std::string Value(const DeviceFacts& f, int group, const std::string& name) {
        // The list is local, so rows from an earlier set of facts cannot stay behind when a test
        // changes a byte and asks again.
        CTreeList list;
        list.Attach(reinterpret_cast<HINSTANCE>(module_), dialog_, 1004);
        BuildDeviceInfoList(list, f);
        const CTreeList::Row* r = list.Find(group, name);
        return r ? r->value : std::string("<none>");
    }
    static void Product(DeviceFacts& f, const char* text) {
        // The product name takes bytes 16 to 31 of the inquiry data, padded with blanks. Blanking
        // them first keeps a short name from ending in the tail of a longer one.
        std::memset(f.inquiry + 16, ' ', 16);
        std::memcpy(f.inquiry + 16, text, std::strlen(text));
    }
    HWND dialog_ = nullptr;
};

TEST_F(DeviceInfoTest, OnBoardImageProcessorFollowsTheOptionLetters) {
    struct Case {
        const char* product;
        WORD group;
        BYTE byte89;
        const char* expected;
    };
    // An i among the letters after the number means yes, before or after an e; the i in "vq-i050E"
    // stands ahead of the digits and does not count. In group 1 bit 0x20 of byte 89 chooses IPC3
    // over IPC2, while groups 6 and 9 give IPC4 here with the bit clear and with it set.
    const Case cases[] = {
        {"vq-4050ei", 1, 0x20, "Yes (IPC3/IPC3d)"}, {"vq-4050ei", 1, 0x00, "Yes (IPC2/IPC2d)"},
        {"vq-4050ie", 6, 0x00, "Yes (IPC4/IPC4d)"}, {"vq-4050i", 9, 0x20, "Yes (IPC4/IPC4d)"},
        {"vq-4050e", 1, 0x20, "No"},                {"vq-4050", 1, 0x20, "No"},
        {"vq-i050E", 1, 0x20, "No"},                {"vq-4050ei          ", 1, 0x20, "Yes (IPC3/IPC3d)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        DeviceFacts f;
        f.group = c.group;
        Product(f, c.product);
        f.vpd[89] = c.byte89;
        EXPECT_EQ(Value(f, 5, "On Board IPC"), c.expected);
    }
}

TEST_F(DeviceInfoTest, DateAndSerialOfTheEeprom) {
    DeviceFacts f;
    f.group = 13;
    // Year, month and day are plain binary numbers: 0x13 is 19. A day of 0 makes the whole date
    // count as not set.
    f.eeprom[96] = 0x13;
    f.eeprom[97] = 0x05;
    f.eeprom[98] = 0x00;
    // Three bytes, high byte first: 0x003039 is 12345, shown with leading zeros to eight digits.
    f.eeprom[100] = 0x00;
    f.eeprom[101] = 0x30;
    f.eeprom[102] = 0x39;
    EXPECT_EQ(Value(f, 0, "Initial Use"), "Not Registed");
    EXPECT_EQ(Value(f, 0, "Serial Number"), "00012345");
    f.eeprom[98] = 0x07;
    EXPECT_EQ(Value(f, 0, "Initial Use"), "19/05/07");
    std::memset(f.eeprom + 100, 0, 3);
    EXPECT_EQ(Value(f, 0, "Serial Number"), "Not Defined");
    // Group 6 has no such row at all, which is different from the "Not Defined" of an empty
    // number.
    f.group = 6;
    EXPECT_EQ(Value(f, 0, "Serial Number"), "<none>");
    f.group = 1;
    // Group 1 keeps the row but has no date to give.
    EXPECT_EQ(Value(f, 0, "Initial Use"), "UNKNOWN");
    std::memcpy(f.inquiry + 32, "0412", 4);
    EXPECT_EQ(Value(f, 0, "Product Revision"), "0412");
    f.group = 16;  // the revision comes from the firmware reply, none here
    EXPECT_EQ(Value(f, 0, "Product Revision"), "<none>");
    f.firmwareRead = true;
    std::memcpy(f.firmware, "A1B2C3D4E5F6", 12);
    // Of the twelve bytes in the reply the first four are the revision.
    EXPECT_EQ(Value(f, 0, "Product Revision"), "A1B2");
}

TEST_F(DeviceInfoTest, FallbackRecordReplacesForGroupTenAndFillsZerosElsewhere) {
    BYTE record[kFallbackRecordSize] = {};
    record[0] = 0xE0;   // colour only
    record[1] = 0x80;   // feeder
    record[7] = 64;     // brightness steps
    record[15] = 0x20;  // MMR
    const PROPPAGE_MODEL models[] = {{7, "MELKORA", 6, "vq-g10", "m.dll", 10, 0},
                                     {7, "MELKORA", 6, "vq-g01", "m.dll", 1, 0},
                                     {}};
    PROPPAGE_MODEL_INFO info[3] = {};
    // The flag announces the record. Rows of info belong to the rows of models with the same
    // index.
    info[0].flags = kInfoFallback;
    info[0].fallback = record;
    // Both models share the record, so differences below come from the group and not from the
    // data.
    info[1] = info[0];
    const ModelTables small{models, info};
    SetModelTables(&small);
    DeviceFacts f;
    f.group = 10;
    f.row = 0;
    // Byte 28 holds the colour modes and byte 82 the brightness steps, and both are non-zero, so
    // they show whether the record replaces the device's answer or only fills gaps.
    f.vpd[28] = 0x02;  // the device says black and white
    f.vpd[82] = 8;
    // Group 10 takes the record over the device: colour instead of black and white, 64 steps
    // instead of 8.
    EXPECT_EQ(Value(f, 2, "RGB Color Support"), "Yes");
    EXPECT_EQ(Value(f, 2, "Black and White Support"), "No");
    EXPECT_EQ(Value(f, 3, "Automatic Document Feeder"), "Yes");
    EXPECT_EQ(Value(f, 4, "Brightness Steps"), "64 Steps");
    EXPECT_EQ(Value(f, 6, "MMR"), "Yes");
    f.group = 1;
    f.row = 1;
    // In group 1 the device's own non-zero bytes stay, so this is the opposite of the answers
    // above.
    EXPECT_EQ(Value(f, 2, "Black and White Support"), "Yes");
    EXPECT_EQ(Value(f, 2, "RGB Color Support"), "No");
    EXPECT_EQ(Value(f, 4, "Brightness Steps"), "8 Steps");
    EXPECT_EQ(Value(f, 6, "Compression Function"), "Yes");  // was zero: filled
}

TEST_F(DeviceInfoTest, ModelFactsAndUnits) {
    const PROPPAGE_MODEL models[] = {{7, "MELKORA", 6, "vq-g08", "m.dll", 8, kForcedFlatbed}, {}};
    PROPPAGE_MODEL_INFO info[2] = {};
    // The flags say which fields of the row count.
    info[0].flags = kInfoPaperSize | kInfoWindowSize | kInfoInterface | kInfoResolutions;
    info[0].maxPaperSize = 2;
    info[0].windowWidth = 10200;
    info[0].windowLength = 16800;
    info[0].interfaceKind = 16;
    // This bit turns on "Long Paper Scanning" and leaves "Sleep Mode" off.
    info[0].featureMask = 0x400;
    info[0].resolutions[0] = 600;
    const ModelTables small{models, info};
    SetModelTables(&small);
    DeviceFacts f;
    f.group = 8;
    f.row = 0;
    f.vpd[5] = 0x01;
    f.vpd[6] = 0x2C;  // 300 from the device, overridden
    // Bytes 34 to 37 are a size in bytes, high byte first: 0x00100000 is 1048576, shown as 1024
    // KB.
    f.vpd[34] = 0x00;
    f.vpd[35] = 0x10;
    f.vpd[36] = 0x00;
    f.vpd[37] = 0x00;
    EXPECT_EQ(Value(f, 1, "Basic X Resolution"), "600 dpi");
    EXPECT_EQ(Value(f, 1, "Window Width"), "10200 pixel");
    EXPECT_EQ(Value(f, 1, "Max Paper Size"), "A3/Double Letter Size");
    // Comes from the model's kForcedFlatbed flag, as the test sets no device byte for it.
    EXPECT_EQ(Value(f, 3, "Flatbed"), "Yes");
    EXPECT_EQ(Value(f, 3, "Buffering Capability"), "1024 KB");
    EXPECT_EQ(Value(f, 4, "Brightness Steps"), "Use LUT");
    EXPECT_EQ(Value(f, 4, "Threshold Steps"), "No");
    EXPECT_EQ(Value(f, 8, "Long Paper Scanning"), "Yes");
    EXPECT_EQ(Value(f, 8, "Sleep Mode"), "No");
    EXPECT_EQ(Value(f, 9, "Interface"), "USB");
    EXPECT_EQ(Value(f, 7, "Endorser"), "No");
}

TEST_F(DeviceInfoTest, OpeningThePageListsTheScannerAndWritesTheDump) {
    // The inquiry name differs from the listed one on purpose. The group, 9, follows the listed
    // name, while the list and the dump's file name use what the scanner says.
    std::memcpy(&scanner_->inquiry[16], "vq5100Qei       ", 16);
    for (int i = 0; i < 127; ++i) scanner_->eeprom[size_t(i)] = BYTE(0x40 + i);
    scanner_->vpdPages[0xF0][32] = 0x90;
    ListDevice(u"vq-g09-03");
    const std::string dumpFolder = TwainFolder() + "\\DUMP";
    // Made before the page opens, because the dump is written during opening.
    CreateDirectoryA(dumpFolder.c_str(), nullptr);

    auto* page = new CDeviceInfoPage;
    PROPSHEETPAGEA psp{sizeof psp, 0, OwnModule(), kDeviceInfoTemplate, CDeviceInfoPage::DialogProc,
                       reinterpret_cast<LPARAM>(page), nullptr};
    HWND sheet = CreateWindowExA(0, WC_DIALOG, "", 0, 0, 0, 500, 500, nullptr, nullptr, nullptr, nullptr);
    // A property sheet passes the address of its PROPSHEETPAGE as the parameter of WM_INITDIALOG,
    // and this does the same without a real sheet. The page object travels in its lParam.
    HWND h = CreateDialogParamA(OwnModule(), kDeviceInfoTemplate, sheet, CDeviceInfoPage::DialogProc,
                                reinterpret_cast<LPARAM>(&psp));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(TheSession().group, 9);
    EXPECT_EQ(TheSession().state, kUsable);
    const CTreeList::Row* product = page->List().Find(0, "Product Identification");
    ASSERT_NE(product, nullptr);
    // The value keeps the blanks of the field, which the file name below drops.
    EXPECT_EQ(product->value, "vq5100Qei       ");
    EXPECT_EQ(page->List().Find(3, "Duplex")->value, "Yes");
    EXPECT_EQ(page->List().Find(5, "On Board IPC")->value, "Yes (IPC4/IPC4d)");
    EXPECT_FALSE(plat::ui_list_items(GetDlgItem(h, kDeviceInfoList)).empty());

    const std::string dump = testsupport::read_file(plat::map_path(dumpFolder + "\\EEPvq5100Qei.bin"));
    // The parts lie at fixed offsets whatever their length: EEPROM from 260, inquiry data from
    // 1284, page 0xF0 from 1540.
    ASSERT_EQ(dump.size(), 2308u);
    const auto le32 = [&](size_t at) {
        // Low byte first. The casts to BYTE keep characters from 0x80 up from spreading their sign
        // into the higher bytes.
        return DWORD(BYTE(dump[at])) | DWORD(BYTE(dump[at + 1])) << 8 | DWORD(BYTE(dump[at + 2])) << 16 |
               DWORD(BYTE(dump[at + 3])) << 24;
    };
    EXPECT_EQ(le32(20), 511u);
    EXPECT_EQ(le32(52), 100u);
    EXPECT_EQ(BYTE(dump[260]), 0x40);
    EXPECT_EQ(BYTE(dump[260 + 126]), 0x40 + 126);
    EXPECT_EQ(dump.substr(1284 + 16, 9), "vq5100Qei");
    EXPECT_EQ(BYTE(dump[1540 + 32]), 0x90);
    // The page's 100 bytes end at 1540 + 100 = 1640, and the rest of its space is zero.
    EXPECT_EQ(BYTE(dump[1640]), 0);

    // On paint nothing presses Cancel; leaving tears the session down.
    SendMessageA(h, WM_PAINT, 0, 0);
    for (const auto& m : plat::ui_messages_sent_to(sheet)) EXPECT_NE(m.message, UINT(PSM_PRESSBUTTON));
    DestroyWindow(h);
    // Destroying the page resets the session, so the next page to open starts afresh.
    EXPECT_TRUE(TheSession().mustInitialize);
    EXPECT_EQ(TheSession().group, 0);
    DestroyWindow(sheet);
}

TEST_F(DeviceInfoTest, AnOfflineDeviceShowsTheBoxAndCancelsTheSheet) {
    ListDevice(u"vq-g09-03");
    // Taken offline before the page opens, so it is the opening itself that fails.
    backend_->online = false;
    plat::ui_clear_message_boxes();
    auto* page = new CDeviceInfoPage;
    PROPSHEETPAGEA psp{sizeof psp, 0, OwnModule(), kDeviceInfoTemplate, CDeviceInfoPage::DialogProc,
                       reinterpret_cast<LPARAM>(page), nullptr};
    HWND sheet = CreateWindowExA(0, WC_DIALOG, "", 0, 0, 0, 500, 500, nullptr, nullptr, nullptr, nullptr);
    HWND h = CreateDialogParamA(OwnModule(), kDeviceInfoTemplate, sheet, CDeviceInfoPage::DialogProc,
                                reinterpret_cast<LPARAM>(&psp));
    EXPECT_EQ(TheSession().state, kDeviceUnusable);
    const auto boxes = plat::ui_message_boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].caption, "Attention");
    EXPECT_EQ(boxes[0].text.substr(0, 31), "Specified device can't use now.");
    // An unusable device leaves the list without a single group.
    EXPECT_EQ(page->List().GroupCount(), 0);
    // The request to cancel is looked for only after a paint, the point at which a usable page
    // sends none.
    SendMessageA(h, WM_PAINT, 0, 0);
    bool cancelled = false;
    for (const auto& m : plat::ui_messages_sent_to(sheet))
        cancelled |= m.message == UINT(PSM_PRESSBUTTON) && m.wParam == PSBTN_CANCEL;
    EXPECT_TRUE(cancelled);
    DestroyWindow(h);
    DestroyWindow(sheet);
}

TEST(DumpFileTest, NamesKeepTheProductUpToItsLastLowerCaseLetterAndNothingElse) {
    struct Case {
        const char* product;
        const char* name;
    };
    // The name ends at the last lower-case letter: "VQ-4050e" stays whole, and "VQ5100QZ", with
    // none, keeps just its first character. Dots, slashes, colons and backslashes turn into
    // underscores one by one, so "../../x..a" becomes "______x__a" and holds no path.
    const Case cases[] = {
        {"vq5100Qei       ", "EEPvq5100Qei.bin"}, {"VQ5100QZ        ", "EEPV.bin"},
        {"VQ-4050e  ", "EEPVQ-4050e.bin"},       {"../../x..a", "EEP______x__a.bin"},
        {"a\\b:c", "EEPa_b_c.bin"},              {"", "EEP_.bin"},
    };
    for (const Case& c : cases) {
        // Zero-filled, so the empty product begins with a zero byte, which becomes the underscore
        // in "EEP_.bin".
        BYTE inquiry[kInquirySize] = {};
        std::memcpy(inquiry + 16, c.product, std::min<size_t>(16, std::strlen(c.product)));
        EXPECT_EQ(DumpFileName(inquiry), c.name) << c.product;
    }
}

}  // namespace
