// The Device Set page on the emulated scanner behind the minidriver: counters by EEPROM
// layout, clearing, Apply with its MODE SELECT, registry values and image writes, and the
// dialogs it opens (offsets, magnification, power mode).
#include <cstring>

#include "DeviceSetPage.h"
#include "Dialogs.h"
#include "pages_test_support.h"
#include "win32/clock.h"
#include "win32/registry.h"
#include "win32/resources.h"

namespace {

using namespace proppages;
using pagetest::PagesTest;

// Runs the Device Set page against the emulated scanner and follows each change from the control
// to the bytes that arrive. Open lists a device, opens the page and clears the scanner's log; a
// test then clicks, types or notifies, and Apply sends what was pending: a mode page, the EEPROM
// image, a commit, and values for the registry. Which of these go out, and in what layout, depends
// on the model's group, so most tests name a product of one group. The dialogs are driven from a
// hook that is called while each is open, and the final test checks the number encodings they use.
class DeviceSetTest : public PagesTest {
protected:
    HWND Open(const std::u16string& product, bool list = true) {
        if (list) ListDevice(product);
        // A new sheet names its device again (the last one's tear-down forgot it).
        TheSession().deviceId = pagetest::DeviceId();
        page_ = new CDeviceSetPage;
        HWND h = OpenPage(kDeviceSetTemplate, CDeviceSetPage::DialogProc, page_);
        EXPECT_NE(h, nullptr);
        // Opening the page talks to the scanner too. Clearing the log here leaves only what the
        // test itself causes.
        scanner_->ClearLog();
        return h;
    }
    // Plays the notification a spin edit sends to its parent. Setting a text alone does not tell
    // the page that something changed, so tests call this after SetDlgItemTextA and before Apply.
    static void Notify(HWND page, int id) {
        NMHDR n{GetDlgItem(page, id), UINT_PTR(id), 0};
        SendMessageA(page, WM_NOTIFY, WPARAM(id), reinterpret_cast<LPARAM>(&n));
    }
    static void Click(HWND dialog, int id) { SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    static std::string Text(HWND dialog, int id) {
        char t[256] = {};
        GetDlgItemTextA(dialog, id, t, sizeof t);
        return t;
    }
    // The thumb dragged to `position` (SB_THUMBTRACK carries it).
    static void SetPowerSlider(HWND page, LONG position) {
        HWND slider = GetDlgItem(page, kPowerSlider);
        SendMessageA(page, WM_HSCROLL, MAKEWPARAM(5, position), reinterpret_cast<LPARAM>(slider));
    }
    // The path is a string resource, named by the same id that CRegAccess takes. A failed
    // assertion here leaves only this helper, not the test.
    static void CreateKey(UINT id) {
        char path[256] = {};
        LoadStringA(OwnModule(), id, path, sizeof path);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static bool ReadDword(UINT id, const std::string& name, DWORD* value) {
        CRegAccess reg(OwnModule());
        return reg.ReadDword(id, name, value);
    }
    // Types into a spin edit and leaves it.
    static void Type(HWND dialog, int id, const char* text) {
        HWND edit = GetDlgItem(dialog, id);
        // The edit takes over its text when it loses the focus, so the focus has to be there first
        // and leave afterwards.
        SetFocus(edit);
        SetWindowTextA(edit, text);
        SetFocus(nullptr);
    }
    CDeviceSetPage* page_ = nullptr;
};

TEST_F(DeviceSetTest, CountersFollowTheGroupLayouts) {
    BYTE b[kEepromImageSize] = {};
    b[46] = 0x02;  // 2 × 500
    b[38] = 3;     // + 30
    b[44] = 0x01;
    b[39] = 1;
    b[60] = 0x04;
    b[62] = 0xC8;
    b[124] = 0x05;
    b[294] = 7;
    b[295] = 2;
    // Group 1: 2 * 500 + 3 * 10 = 1030 from bytes 46 and 38. The ablation counter is 4 * 500 from
    // byte 60 plus the same 30.
    DeviceCounters c = CountersFromImage(1, 0, b);
    EXPECT_EQ(c.adfTotal, 1030u);
    EXPECT_EQ(c.ablation, 2030u);
    // In group 9 the flag adds a pad counter: 5 * 500 from byte 124 plus 30 is 2530. The flatbed
    // has bytes of its own, 500 from byte 44 and 10 from byte 39.
    c = CountersFromImage(9, kPadCounter, b);
    EXPECT_EQ(c.flatbedTotal, 510u);
    EXPECT_EQ(c.pick, 2030u);
    EXPECT_EQ(c.pad, 2530u);
    c = CountersFromImage(13, 0, b);
    // Group 13 counts single sheets as well: byte 294 adds 7 to the 1030, which gives 1037. Its
    // pick and pad counters leave out the 30.
    EXPECT_EQ(c.adfTotal, (2u * 50 + 3) * 10 + 7);
    EXPECT_EQ(c.flatbedTotal, (1u * 50 + 1) * 10 + 2);
    EXPECT_EQ(c.pick, 2000u);
    EXPECT_EQ(c.pad, 2500u);
    c = CountersFromImage(15, 0, b);
    // 0xC8 is 200, in units of 500.
    EXPECT_EQ(c.brake, 100000u);

    BYTE g3[kEepromImageSize] = {};
    // Each byte has its own value, so the result shows the order in which they are put together.
    g3[103] = 0x02, g3[104] = 0x01, g3[105] = 0x04, g3[106] = 0x03;
    g3[109] = 0x0A, g3[110] = 0x0C, g3[111] = 0x0B;
    // Group 3 stores 16-bit words low byte first but the high word ahead, so the number is made of
    // bytes 104, 103, 106, 105. Group 7 reads the same bytes straight on, from 103 to 106.
    EXPECT_EQ(CountersFromImage(3, 0, g3).adfTotal, 0x01020304u);
    EXPECT_EQ(CountersFromImage(3, 0, g3).ablation, 0x0A0B0Cu);
    EXPECT_EQ(CountersFromImage(7, 0, g3).adfTotal, 0x02010403u);
    EXPECT_EQ(CountersFromImage(7, 0, g3).ablation, 0x0A0C0Bu);

    BYTE g10[kEepromImageSize] = {0x34, 0x12, 0x78, 0x56, 0x07, 0x00};
    EXPECT_EQ(CountersFromImage(10, 0, g10).ablation, 0x1234u);
    // Bytes 2 and 3 give 0x5678, low byte first. Of the 7 in byte 4 only 3 is kept, as the top
    // digit.
    EXPECT_EQ(CountersFromImage(10, 0, g10).adfTotal, 0x35678u);
    BYTE g8[kEepromImageSize] = {};
    g8[32] = 0x03, g8[33] = 0x02, g8[68] = 0x01;
    // The three bytes are not neighbours: 68 is the highest, then 33, then 32.
    EXPECT_EQ(CountersFromImage(8, 0, g8).adfTotal, 0x010203u);
    g8[46] = 0x01, g8[47] = 0x02, g8[39] = 4;
    // Group 17 reads bytes 46 and 47 high byte first, 0x0102 = 258, and adds 4 * 10 from byte 39.
    EXPECT_EQ(CountersFromImage(17, 0, g8).flatbedTotal, 258u * 500 + 40);
}

TEST_F(DeviceSetTest, Group15ApplyWritesTheLongImageTheBrakeLivesAndThePowerTime) {
    scanner_->eeprom[60] = 0xFA;  // pick 125,000
    scanner_->eeprom[62] = 0xC8;  // brake 100,000
    scanner_->eeprom[328] = 0x83;
    for (int i = 64; i < 332; ++i) scanner_->eeprom[size_t(i)] = BYTE(i * 7);
    // Four bytes of header, then page 0x34 with its length and the power-saving time. The low bits
    // of 0x83 count steps of five minutes, so the page shows 15.
    scanner_->modePages[0x34] = {0, 0, 0, 0, 0x34, 0x06, 0x83, 0, 0, 0, 0, 0};
    CreateKey(4003);
    CreateKey(4004);
    HWND h = Open(u"vq-g15-01");
    // Group 15 shows the brake roller in the controls that other groups use for the ablation
    // counter.
    EXPECT_EQ(Text(h, kAblationCounter), "100000");
    EXPECT_EQ(Text(h, kPickCounter), "125000");
    EXPECT_EQ(Text(h, kPowerValue), "15");
    EXPECT_EQ(Text(h, kAblationLabel), "Brake Roller:");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, kOffsetButton)));

    // Clearing changes the page only; the scanner hears of it with Apply.
    Click(h, kClearAblation);
    EXPECT_EQ(Text(h, kAblationCounter), "0");
    SetPowerSlider(h, 2);
    EXPECT_EQ(Text(h, kPowerValue), "10");
    EXPECT_TRUE(page_->Changed());
    // Kept for comparison, as Apply changes the scanner's copy.
    const std::vector<BYTE> before = scanner_->eeprom;
    EXPECT_EQ(Apply(h), PSNRET_NOERROR);

    // Ten minutes go out raised to fifteen.
    const auto selects = scanner_->LogOf(0x15);
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].dataOut, (std::vector<BYTE>{0, 0, 0, 0, 0x34, 0x06, 0x83, 0, 0, 0, 0, 0}));
    const auto d = Diagnostics();
    ASSERT_GE(d.size(), 2u);
    EXPECT_EQ(TextOf(d[0]), "DEBUG,E2T,WRT  W");
    // 16 bytes of text, 4 of head and 332 of image. The head gives start 0 and 0x0150 = 336, high
    // byte first, which is the image and the head together.
    ASSERT_EQ(d[0].dataOut.size(), 16u + 4 + 332);
    EXPECT_EQ(std::vector<BYTE>(d[0].dataOut.begin() + 16, d[0].dataOut.begin() + 20),
              (std::vector<BYTE>{0x00, 0x00, 0x01, 0x50}));
    const BYTE* image = d[0].dataOut.data() + 20;
    EXPECT_EQ(image[60], 0xFA);
    EXPECT_EQ(image[61], 0x00);
    EXPECT_EQ(image[62], 0x00);
    EXPECT_EQ(image[63], 0x00);
    // The image keeps the ten minutes chosen, two steps of five, although the mode page carried
    // fifteen.
    EXPECT_EQ(image[328], 0x82);
    // Bytes between the counters and the power time must go back exactly as they were read.
    for (int i = 64; i < 328; ++i) ASSERT_EQ(image[i], before[size_t(i)]) << i;
    // The write alone is not the end: a second text commits it, and it has to follow the write.
    EXPECT_EQ(TextOf(d[1]), "DEBUG,E2P,WRT   ");
    EXPECT_EQ(scanner_->eepromCommits, 1);
    DWORD life = 0;
    // The string id picks the part and the value's name is the product, so each model has its own
    // record of the lives.
    ASSERT_TRUE(ReadDword(4003, "vq-g15-01", &life));
    EXPECT_EQ(life, 250000u);
    ASSERT_TRUE(ReadDword(4004, "vq-g15-01", &life));
    EXPECT_EQ(life, 250000u);
    EXPECT_FALSE(ReadDword(2517, "vq-g15-01", &life));  // the pick roller was not cleared
    // The image is read again; the page is unchanged.
    EXPECT_FALSE(page_->Changed());
    EXPECT_EQ(page_->Counters().brake, 0u);
}

TEST_F(DeviceSetTest, LampTimeOutOfRangeKeepsTheFocusAndSendsNothing) {
    HWND h = Open(u"vq-g01-01");
    EXPECT_EQ(Text(h, kLampEdit), "60");
    // The time has to fit a byte and must not be zero; an empty field is refused like a number out
    // of range.
    for (const char* value : {"0", "256", ""}) {
        SCOPED_TRACE(value);
        // Takes the focus away, so that finding it on the edit afterwards proves that Apply put it
        // there.
        SetFocus(nullptr);
        SetDlgItemTextA(h, kLampEdit, value);
        Notify(h, kLampEdit);
        scanner_->ClearLog();
        plat::ui_clear_message_boxes();
        // This answer tells the sheet to stay open on the page. The moved focus is the only hint,
        // as no box comes up.
        EXPECT_EQ(Apply(h), PSNRET_INVALID);
        EXPECT_EQ(GetFocus(), GetDlgItem(h, kLampEdit));
        EXPECT_TRUE(scanner_->Log().empty());
        EXPECT_TRUE(plat::ui_message_boxes().empty());
    }
}

TEST_F(DeviceSetTest, LampTimeGoesToTheScannerAndTheRegistry) {
    scanner_->eeprom[60] = 0x02;  // "Ablation" 1,000
    HWND h = Open(u"vq-g02-01");
    EXPECT_EQ(Text(h, kAblationCounter), "1000");
    SetDlgItemTextA(h, kLampEdit, "90");
    Notify(h, kLampEdit);
    Click(h, kClearAblation);
    ASSERT_EQ(Apply(h), PSNRET_NOERROR);
    const auto selects = scanner_->LogOf(0x15);
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].dataOut[4], 0x3D);
    EXPECT_EQ(selects[0].dataOut[6], 90);
    BYTE value[18] = {};
    DWORD read = 0;
    CRegAccess reg(OwnModule());
    ASSERT_TRUE(reg.ReadBinary(2090, "vq-g02-01", value, sizeof value, &read));
    EXPECT_EQ(read, 18u);
    // The registry holds the whole command: the six bytes of the CDB, whose fifth byte gives the
    // length 0x0C, and then the 12 bytes of data, with 90 at position 12.
    const BYTE expected[18] = {0x15, 0x10, 0, 0, 0x0C, 0, 0, 0, 0, 0, 0x3D, 0x06, 90, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(value, expected, 18), 0);
    // Bytes 60-61 go with start 0 and length 62, then the commit.
    const auto d = Diagnostics();
    ASSERT_EQ(d.size(), 3u);  // the write, the commit, the read again
    EXPECT_EQ(TextOf(d[0]), "DEBUG,E2T,WRT   ");
    EXPECT_EQ(d[0].dataOut[16], 0);
    // A head of two bytes, start and length, follows the 16 of text, so image byte k stands at 18
    // + k. The length of 62 reaches just past the counter in bytes 60 and 61.
    EXPECT_EQ(d[0].dataOut[17], 62);
    EXPECT_EQ(d[0].dataOut[18 + 60], 0);
    EXPECT_EQ(TextOf(d[1]), "DEBUG,E2P,WRT   ");
    // The registry keeps the lamp time for the next opening.
    CloseSheet();
    // The device is still listed, so only the page is opened again.
    HWND again = Open(u"vq-g02-01", false);
    EXPECT_EQ(TheSession().state, kUsable);
    EXPECT_EQ(Text(again, kLampEdit), "90");
}

TEST_F(DeviceSetTest, RefusedApplyKeepsApplyAvailable) {
    plat::clock_set_virtual(true);
    HWND h = Open(u"vq-g02-01");
    Notify(h, kAblationCounter);
    // Plays a user who answers Cancel when asked to confirm.
    plat::ui_set_message_box_hook([](const plat::MessageBoxRecord&) { return IDCANCEL; });
    // The page reports no error even when refused. A property sheet greys Apply after that answer,
    // so a short timer sends PSM_CHANGED once the sheet is done, which brings Apply back.
    EXPECT_EQ(Apply(h), PSNRET_NOERROR);
    EXPECT_TRUE(scanner_->Log().empty());
    ASSERT_TRUE(plat::ui_timer_running(h, 1));
    size_t changedBefore = 0;
    for (const auto& m : plat::ui_messages_sent_to(sheet_)) changedBefore += m.message == PSM_CHANGED;
    plat::clock_advance(1);
    plat::ui_run_due_timers();
    size_t changedAfter = 0;
    for (const auto& m : plat::ui_messages_sent_to(sheet_)) changedAfter += m.message == PSM_CHANGED;
    // Counted as a difference, because the page had announced the change before. The timer fires
    // once and is then gone.
    EXPECT_EQ(changedAfter, changedBefore + 1);
    EXPECT_FALSE(plat::ui_timer_running(h, 1));
}

// The scanner goes off line after the page opened: the driver's status poll stops Apply
// before anything is written, and Apply stays available.
TEST_F(DeviceSetTest, ApplyToAScannerTheDriverFindsOfflineWritesNothing) {
    plat::clock_set_virtual(true);
    scanner_->eeprom[60] = 0x02;
    HWND h = Open(u"vq-g02-01");
    SetDlgItemTextA(h, kLampEdit, "90");
    // With a lamp time and a cleared counter pending, a mode page, a registry value and an image
    // write would all be due.
    Notify(h, kLampEdit);
    Click(h, kClearAblation);
    // Set after opening, so the page itself came up in working order.
    scanner_->ready = false;
    scanner_->ClearLog();
    plat::ui_clear_message_boxes();
    // The hook agrees to each box, so it is the status poll and not a refusal that stops Apply.
    plat::ui_set_message_box_hook([](const plat::MessageBoxRecord&) { return IDOK; });
    EXPECT_EQ(Apply(h), PSNRET_NOERROR);
    const auto boxes = plat::ui_message_boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, LoadText(1405));
    // The poll did reach the scanner, and nothing that changes it followed.
    EXPECT_FALSE(scanner_->LogOf(0x00).empty());
    EXPECT_TRUE(scanner_->LogOf(0x15).empty());
    EXPECT_TRUE(Diagnostics().empty());
    BYTE value[18] = {};
    DWORD read = 0;
    CRegAccess reg(OwnModule());
    // The registry is left alone too, so it cannot hold a lamp time the scanner did not get.
    EXPECT_FALSE(reg.ReadBinary(2090, "vq-g02-01", value, sizeof value, &read));
    EXPECT_TRUE(plat::ui_timer_running(h, 1));
}

TEST_F(DeviceSetTest, PowerDialogSendsNothingToAScannerTheDriverFindsOffline) {
    HWND h = Open(u"vq-g08-02");
    scanner_->ready = false;
    scanner_->ClearLog();
    plat::ui_clear_message_boxes();
    plat::ui_set_dialog_hook([&](HWND d, UINT id) {
        // The hook is called for any dialog, so others are passed over.
        if (id != kPowerModeTemplate) return;
        CheckRadioButton(d, 1022, 3023, 3023);
        Click(d, IDOK);
    });
    Click(h, kPowerButton);
    EXPECT_FALSE(scanner_->LogOf(0x00).empty());
    EXPECT_TRUE(scanner_->LogOf(0xF1).empty());
    ASSERT_FALSE(plat::ui_message_boxes().empty());
    EXPECT_EQ(plat::ui_message_boxes().back().text, LoadText(1405));
    // The page's copy of the image changes only with a mode that was sent, so the bit stays clear.
    EXPECT_EQ(page_->Image()[21] & 0x01, 0x00);
}

TEST_F(DeviceSetTest, Group10WritesTheCounterInTheOrderItReadsIt) {
    std::vector<BYTE> image(128, 0);
    image[0] = 0x34;
    image[1] = 0x12;
    // A marker far from the counter, to show that the rest of the image comes back unchanged.
    image[100] = 0x5A;
    scanner_->readAnswers[(0x69u << 16) | 0x0A0D] = image;
    HWND h = Open(u"vq-g10-01");
    // 0x34 and 0x12, low byte first, are 0x1234 = 4660.
    EXPECT_EQ(Text(h, kAblationCounter), "4660");
    // An Apply that changed nothing writes nothing.
    Notify(h, kAblationCounter);
    ASSERT_EQ(Apply(h), PSNRET_NOERROR);
    EXPECT_TRUE(scanner_->LogOf(0x2A).empty());
    EXPECT_TRUE(scanner_->LogOf(0x15).empty());
    // A new value goes low byte first, the rest of the image as read.
    SetDlgItemTextA(h, kAblationCounter, "258");
    Notify(h, kAblationCounter);
    ASSERT_EQ(Apply(h), PSNRET_NOERROR);
    const auto sent = scanner_->LogOf(0x2A);
    ASSERT_EQ(sent.size(), 1u);
    // Bytes 6 to 8 are the transfer length, high byte first: 0x80 is the 128 bytes of the image.
    EXPECT_EQ(sent[0].cdb, (std::vector<BYTE>{0x2A, 0, 0x85, 0, 0, 0, 0, 0, 0x80, 0}));
    ASSERT_EQ(sent[0].dataOut.size(), 128u);
    // 258 is 0x0102, so 2 goes to byte 0 and 1 to byte 1.
    EXPECT_EQ(sent[0].dataOut[0], 0x02);
    EXPECT_EQ(sent[0].dataOut[1], 0x01);
    EXPECT_EQ(sent[0].dataOut[100], 0x5A);
    EXPECT_TRUE(Diagnostics().empty());  // no commit for this group
}

TEST_F(DeviceSetTest, Group8ClearsPadAndPickBytesWithTheShortWrite) {
    // A non-zero filler makes each cleared byte stand out, and each one that must stay.
    for (int i = 56; i < 92; ++i) scanner_->eeprom[size_t(i)] = 0x11;
    CreateKey(2518);
    CreateKey(2520);
    HWND h = Open(u"vq-g08-02");
    EXPECT_EQ(Text(h, kAblationLabel), "Pad :");
    Click(h, kClearAblation);
    ASSERT_EQ(Apply(h), PSNRET_NOERROR);
    const auto d = Diagnostics();
    ASSERT_GE(d.size(), 2u);
    EXPECT_EQ(TextOf(d[0]), "DEBUG,E2T,WRT   ");
    // Group 8 sends the text with a two-byte length in the CDB.
    EXPECT_EQ(d[0].cdb[3], 0);
    // 16 of text, 2 of head and 92 of image make 110, which fits the low length byte and leaves
    // the high one 0.
    EXPECT_EQ(d[0].cdb[4], 16 + 2 + 92);
    const BYTE* image = d[0].dataOut.data() + 18;
    // Clearing touches bytes 56 to 61 and single bytes further on. Their neighbours 62 and 87 keep
    // the filler.
    for (int i = 56; i < 62; ++i) EXPECT_EQ(image[i], 0) << i;
    EXPECT_EQ(image[62], 0x11);
    EXPECT_EQ(image[86], 0);
    EXPECT_EQ(image[87], 0x11);
    EXPECT_EQ(image[88], 0);
    EXPECT_EQ(image[90], 0);
    EXPECT_EQ(TextOf(d[1]), "DEBUG,E2P,WRT   ");
    DWORD life = 0;
    ASSERT_TRUE(ReadDword(2518, "vq-g08-02", &life));
    EXPECT_EQ(life, 12000u);
    EXPECT_TRUE(scanner_->LogOf(0x15).empty());  // no timer for group 8
}

TEST_F(DeviceSetTest, InkClearGoesAfterTheCommitWithAnImprinter) {
    // This bit is what tells the page that an imprinter is fitted; without it the ink controls
    // stay blank and disabled, as the next test shows.
    scanner_->vpdPages[0xF0][92] = 0x20;
    scanner_->hardwareStatus[0xC2] = std::vector<BYTE>(12, 0);
    // Byte 10 of this status is the ink level that the page shows.
    scanner_->hardwareStatus[0xC2][10] = 40;
    scanner_->modePages[0x34] = {0, 0, 0, 0, 0x34, 0x06, 0x84, 0, 0, 0, 0, 0};
    HWND h = Open(u"vq-g14-01");
    EXPECT_EQ(Text(h, kInkValue), "40");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, kClearInk)));
    Click(h, kClearInk);
    ASSERT_EQ(Apply(h), PSNRET_NOERROR);
    std::vector<std::string> texts;
    for (const auto& e : Diagnostics()) texts.push_back(TextOf(e));
    ASSERT_GE(texts.size(), 4u);
    // The order matters: the image is written and committed first, then the ink is cleared, and
    // only then is its level asked for again.
    EXPECT_EQ(texts[0], "DEBUG,E2T,WRT   ");
    EXPECT_EQ(texts[1], "DEBUG,E2P,WRT   ");
    EXPECT_EQ(texts[2], "CLEAR INK-LIFE  ");
    EXPECT_EQ(texts[3], "GET IMP-LIFE    ");
    // Byte 64 carries the power-saving time of this group.
    EXPECT_EQ(Diagnostics()[0].dataOut[18 + 64], 0x84);
}

TEST_F(DeviceSetTest, InkCannotBeClearedWithoutAnImprinter) {
    scanner_->modePages[0x34] = {0, 0, 0, 0, 0x34, 0x06, 0x84, 0, 0, 0, 0, 0};
    HWND h = Open(u"vq-g14-01");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, kClearInk)));
    EXPECT_EQ(Text(h, kInkLabel), "");
}

TEST_F(DeviceSetTest, PowerSavingTimeOutsideTheRangeDisablesTheSlider) {
    scanner_->modePages[0x34] = {0, 0, 0, 0, 0x34, 0x06, 0x8C, 0, 0, 0, 0, 0};  // 12
    HWND h = Open(u"vq-g16-01");
    // A time the slider cannot show gives 0 and a slider that is visible but disabled. The lamp
    // edit is hidden, as this group has a power-saving time instead.
    EXPECT_EQ(Text(h, kPowerValue), "0");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, kPowerSlider)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(h, kPowerSlider)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, kLampEdit)));
}

TEST_F(DeviceSetTest, LogButtonOpensTheLogDialog) {
    HWND h = Open(u"vq-g09-05");
    std::vector<UINT> shown;
    plat::ui_set_dialog_hook([&](HWND, UINT id) { shown.push_back(id); });
    Click(h, kLogButton);
    Click(h, kPowerButton);  // the power dialog is group 8's
    // One entry only: the log button opened its dialog, and in group 9 the power button opened
    // none.
    EXPECT_EQ(shown, (std::vector<UINT>{kLogTemplate}));
}

TEST_F(DeviceSetTest, Groups19And20ShowRelabelledButtonsWithoutAction) {
    scanner_->modePages[0x34] = {0, 0, 0, 0, 0x34, 0x06, 0x83, 0, 0, 0, 0, 0};
    HWND h = Open(u"vq-g20-01");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(h, kLogButton)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, kLogButton)));
    EXPECT_EQ(Text(h, kLogButton), "&Multi feed");
    EXPECT_EQ(Text(h, kPowerButton), "&Power Control");
    EXPECT_EQ(Text(h, kLampGroup), "Power saving:");
    std::vector<UINT> shown;
    plat::ui_set_dialog_hook([&](HWND, UINT id) { shown.push_back(id); });
    Click(h, kLogButton);
    Click(h, kPowerButton);
    // Both buttons can be pressed, yet neither opens a dialog in this group.
    EXPECT_TRUE(shown.empty());
}

// --- Dialogs of the page -------------------------------------------------------------------

TEST_F(DeviceSetTest, OffsetDialogGroup13EncodesNibblesAndMagnification) {
    HWND h = Open(u"vq-g13-01");
    // Without this flag the test would pass unnoticed if the dialog did not open, since the checks
    // inside the hook would be skipped.
    bool shown = false;
    plat::ui_set_dialog_hook([&](HWND d, UINT id) {
        if (id != kOffsetTemplate) return;
        shown = true;
        const auto units = plat::ui_combo_items(GetDlgItem(d, 3002));
        ASSERT_EQ(units.size(), 2u);
        EXPECT_EQ(units[0].first, "ADF(front)");
        EXPECT_EQ(units[1].first, "ADF(back)");
        // The limit of 3.1 % is 31 steps of 0.1, the most that five bits hold.
        EXPECT_EQ(Text(d, 3027), "(-3.1 -- 3.1%)");
        Type(d, 1030, "-3");
        Type(d, 1031, "2");
        HWND slider = GetDlgItem(d, 1063);
        SendMessageA(slider, TBM_SETPOS, TRUE, -12);
        // TBM_SETPOS moves the thumb without telling the parent, so the scroll message is sent by
        // hand to make the dialog read the slider.
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(4, 0), reinterpret_cast<LPARAM>(slider));
        EXPECT_EQ(Text(d, 1064), "-1.2");
        Click(d, IDOK);
    });
    Click(h, kOffsetButton);
    ASSERT_TRUE(shown);
    const auto d = Diagnostics();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(TextOf(d[0]), "DEBUG,E2T,WRT   ");
    EXPECT_EQ(d[0].dataOut[16], 0);
    EXPECT_EQ(d[0].dataOut[17], 64);
    ASSERT_EQ(d[0].dataOut.size(), 16u + 2 + 64);
    // The low nibble holds the first offset as sign and size, 8 + 3 = B for -3, and the high
    // nibble holds the second, 2.
    EXPECT_EQ(d[0].dataOut[18 + 53], 0x2B);
    // The sign bit 0x80 and a size of 12 steps stand for -1.2 %.
    EXPECT_EQ(d[0].dataOut[18 + 56], 0x8C);
    EXPECT_EQ(TextOf(d[1]), "DEBUG,E2P,WRT   ");
    // The page's own copy follows the write, so a later Apply does not bring back the old offsets.
    EXPECT_EQ(page_->Image()[53], 0x2B);
}

TEST_F(DeviceSetTest, OffsetDialogGroup15OutOfRangeResetsAllSixAndSendsNothing) {
    scanner_->eeprom[220] = 0x21;  // front main 1, sub 2
    // The value out of range is on the back side, which is not on show when OK is pressed, so all
    // sides are checked and not just the visible one.
    scanner_->eeprom[221] = 0x04;  // back main 4: outside -2 to 3
    scanner_->modePages[0x34] = {0, 0, 0, 0, 0x34, 0x06, 0x83, 0, 0, 0, 0, 0};
    HWND h = Open(u"vq-g15-01");
    bool checked = false;
    plat::ui_set_dialog_hook([&](HWND d, UINT id) {
        if (id != kOffsetTemplate) return;
        EXPECT_EQ(Text(d, 1030), "1");
        EXPECT_EQ(Text(d, 1031), "2");
        EXPECT_EQ(Text(d, 3027), "(-6.3 -- 6.3%)");
        Click(d, IDOK);
        EXPECT_EQ(Text(d, 1030), "0");
        EXPECT_EQ(Text(d, 1031), "0");
        // The back side too.
        SendDlgItemMessageA(d, 3002, CB_SETCURSEL, 1, 0);
        // Setting the selection by message does not notify the dialog, so the change is announced
        // by hand.
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(3002, CBN_SELCHANGE), 0);
        EXPECT_EQ(Text(d, 1030), "0");
        checked = true;
    });
    plat::ui_clear_message_boxes();
    Click(h, kOffsetButton);
    ASSERT_TRUE(checked);
    EXPECT_TRUE(Diagnostics().empty());
    // The reset happens without a message; only the zeros in the fields show it.
    EXPECT_TRUE(plat::ui_message_boxes().empty());
}

TEST_F(DeviceSetTest, OffsetDialogGroup15WritesTheLongLayout) {
    scanner_->modePages[0x34] = {0, 0, 0, 0, 0x34, 0x06, 0x83, 0, 0, 0, 0, 0};
    scanner_->eeprom[218] = 0x85;  // ADF -0.5 %
    HWND h = Open(u"vq-g15-01");
    plat::ui_set_dialog_hook([&](HWND d, UINT id) {
        if (id != kOffsetTemplate) return;
        EXPECT_EQ(Text(d, 1064), "-0.5");
        Type(d, 1030, "-2");
        Type(d, 1031, "3");
        HWND slider = GetDlgItem(d, 1063);
        SendMessageA(slider, TBM_SETPOS, TRUE, 63);
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(4, 0), reinterpret_cast<LPARAM>(slider));
        Click(d, IDOK);
    });
    Click(h, kOffsetButton);
    const auto d = Diagnostics();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].dataOut[17], 255);
    // 3 in the high nibble and -2 as 8 + 2 = A in the low one.
    EXPECT_EQ(d[0].dataOut[18 + 220], 0x3A);
    // 63 steps are 0x3F, the top of this group's wider range of 6.3 %, with the sign bit clear.
    EXPECT_EQ(d[0].dataOut[18 + 218], 0x3F);
}

TEST_F(DeviceSetTest, OffsetDialogGroup17ClosesWithoutWriting) {
    HWND h = Open(u"vq-g17-01");
    INT_PTR result = 0;
    plat::ui_set_dialog_hook([&](HWND d, UINT id) {
        if (id != kOffsetTemplate) return;
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1063)));
        Click(d, IDOK);
        result = IsWindow(d);
    });
    Click(h, kOffsetButton);
    EXPECT_TRUE(result);
    EXPECT_TRUE(Diagnostics().empty());
    // With nothing written there is no commit either.
    EXPECT_EQ(scanner_->eepromCommits, 0);
}

TEST_F(DeviceSetTest, DetailDialogAddsTheSliderToTheReadStartBase) {
    scanner_->eeprom[11] = 0x85;  // -5
    HWND h = Open(u"vq-g08-02");
    plat::ui_set_dialog_hook([&](HWND d, UINT id) {
        if (id != kDetailTemplate) return;
        EXPECT_EQ(Text(d, 1066), "5");
        HWND slider = GetDlgItem(d, 1065);
        SendMessageA(slider, TBM_SETPOS, TRUE, 10);
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(4, 0), reinterpret_cast<LPARAM>(slider));
        EXPECT_EQ(Text(d, 1066), "10");
        EXPECT_EQ(Text(d, 1069), "0.8 mm");
        Click(d, 3);
        EXPECT_TRUE(IsWindow(d));  // the dialog stays open after writing
    });
    Click(h, kOffsetButton);
    const auto d = Diagnostics();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].dataOut[17], 96);
    // The byte written is the slider plus the base: 10 + -5 = 5. The base itself, in byte 11, goes
    // back as it was.
    EXPECT_EQ(d[0].dataOut[18 + 3], 0x05);
    EXPECT_EQ(d[0].dataOut[18 + 11], 0x85);
    EXPECT_EQ(TextOf(d[1]), "DEBUG,E2P,WRT   ");
    EXPECT_EQ(page_->Image()[3], 0x05);
}

TEST_F(DeviceSetTest, PowerDialogSendsOnlyAChangedMode) {
    HWND h = Open(u"vq-g08-02");
    // The hook serves both openings: the first only presses OK, the second picks another mode
    // before it.
    int pass = 0;
    plat::ui_set_dialog_hook([&](HWND d, UINT id) {
        if (id != kPowerModeTemplate) return;
        ++pass;
        if (pass == 1) {
            EXPECT_EQ(IsDlgButtonChecked(d, 1022), UINT(BST_CHECKED));
        } else {
            CheckRadioButton(d, 1022, 3023, 3023);
        }
        Click(d, IDOK);
    });
    Click(h, kPowerButton);
    // OK with the mode already set sends nothing.
    EXPECT_TRUE(scanner_->LogOf(0xF1).empty());
    Click(h, kPowerButton);
    const auto sent = scanner_->LogOf(0xF1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cdb[1], 0x07);
    EXPECT_EQ(scanner_->powerMode, 7);
    // The lowest bit of byte 21 mirrors the mode in the page's copy of the image.
    EXPECT_EQ(page_->Image()[21] & 0x01, 0x01);
}

TEST(OffsetEncodings, SignMagnitudeAndNibbles) {
    // The first number goes into the low nibble and the second into the high one, each with 8 as
    // its sign.
    EXPECT_EQ(EncodeNibbles(-3, 2), 0x2B);
    LONG a = 0, b = 0;
    DecodeNibbles(0x2B, &a, &b);
    EXPECT_EQ(a, -3);
    EXPECT_EQ(b, 2);
    // The low nibble is a sign with size 0 and reads as plain 0; the high one, C, is 8 + 4 and
    // reads as -4.
    DecodeNibbles(0xC8, &a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, -4);
    EXPECT_EQ(EncodeSigned(-12, 0x80, 0x1F), 0x8C);
    // 40 is held at 31, the largest the mask allows, for 0x80 + 0x1F. Masking it would leave 8 and
    // give 0x88.
    EXPECT_EQ(EncodeSigned(-40, 0x80, 0x1F), 0x9F);  // the magnitude is cut to its field
    EXPECT_EQ(DecodeSigned(0x85, 0x80, 0x7F), -5);
    // The sign bit is a parameter: here it is 0x40, and the six bits below it hold the size.
    EXPECT_EQ(DecodeSigned(0x45, 0x40, 0x3F), -5);
    EXPECT_EQ(EncodeSigned(5, 0x40, 0x0F), 0x05);
}

}  // namespace
