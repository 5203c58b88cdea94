/*
 * Drives the still-image scan object from connect to goodbye against an emulated scanner. The
 * fixture registers an emulated device under a name of its own process and creates the object;
 * Open then connects and opens by model, in that order. The tests compare return values with what
 * the emulator was told to answer, or read the escapes the device logged.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>

#include "StiScanFunc.h"
#include "command_set_support.h"
#include "emulated_scanner/emulated_scanner.h"
#include "emulated_scanner/sti_device.h"
#include "test_root.h"
#include "win32/strings.h"

namespace {

using command_test::Description;

// Named objects are shared by the user's processes: each test process names its device
// after itself.
const std::u16string kDeviceName =
    plat::utf8_to_utf16("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + std::to_string(getpid()));

// Reads the i-th 32-bit value of a logged escape record, or 0 when the record is too short. Value
// 2 covers bytes 8 to 11, so it needs a record of at least 12 bytes.
DWORD Value(const emu::EscapeLogEntry& e, size_t i) {
    DWORD v = 0;
    if (e.record.size() >= 4 * (i + 1)) std::memcpy(&v, &e.record[4 * i], 4);
    return v;
}

class StiScanFuncTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        plat::clock_set_virtual(true);
        plat::sti_clear_system_devices();
        device = std::make_shared<emu::EmulatedStiDevice>(&scanner);
        emu::AddSystemStiDevice(device, kDeviceName, u"vq-415T", u"\\\\.\\Usbscan3");
        scan = std::make_unique<vq::CStiScanFunc>();
    }
    void TearDown() override {
        // Destroying the object still sends escapes to the device, so it goes before the device
        // list is emptied.
        scan.reset();
        plat::sti_clear_system_devices();
        plat::clock_set_virtual(false);
        testsupport::RootedTest::TearDown();
    }
    void Open() {
        const DEVICE_DESCRIPTION d = Description("vq-415T");
        ASSERT_EQ(scan->Connect(&d), 0u);
        ASSERT_EQ(scan->OpenStillImage(0, &d), 1);
    }

    emu::EmulatedScanner scanner;
    std::shared_ptr<emu::EmulatedStiDevice> device;
    std::unique_ptr<vq::CStiScanFunc> scan;
};

TEST_F(StiScanFuncTest, CommandsGoThroughTheStillImageDevice) {
    Open();
    ASSERT_NE(scan->Sti(), nullptr);
    EXPECT_EQ(scan->Transport()->BufferSize(vq::kFrontImageBuffer), vq::kImageBufferSize);
    BYTE inquiry[96];
    EXPECT_TRUE(scan->Inquiry(FALSE, 0, 96, inquiry));
    EXPECT_EQ(std::memcmp(inquiry, scanner.inquiry.data(), 96), 0);

    // READ residue through the escape status block.
    scanner.AddPage(0, emu::MakeGradientPage(50, 10, 1));
    BYTE page[1000];
    // The page holds 50 x 10 = 500 bytes. Asking for 1000 must return the count delivered, not the
    // count requested.
    EXPECT_EQ(scan->ReadImage(1, page, sizeof(page), FALSE), 500);

    EXPECT_EQ(scan->IsOnline(), 0u);
    device->onlineState = 0;
    EXPECT_EQ(scan->IsOnline(), 4u);
    EXPECT_EQ(scan->FindScanners(nullptr, nullptr, 0), 0u);

    BYTE first[10] = {}, second[10] = {};
    EXPECT_TRUE(scan->GetVersionTexts(12, 34, first, second));
    EXPECT_STREQ(reinterpret_cast<char*>(first), "-");
    EXPECT_STREQ(reinterpret_cast<char*>(second), "-");
    BYTE names[162];
    EXPECT_TRUE(scan->GetDeviceNames(names));
    EXPECT_STREQ(reinterpret_cast<char*>(names + 129), "\\\\.\\Usbscan3");
}

TEST_F(StiScanFuncTest, PrivateEscapesAndTheGoodbye) {
    Open();
    device->function9Answer[0] = 0x5A;
    BYTE answer[8] = {};
    EXPECT_EQ(scan->EscapeOperation1(0), 0);
    EXPECT_EQ(scan->EscapeOperation2(7), 1);
    EXPECT_EQ(scan->EscapeOperation3(answer), 1);
    EXPECT_EQ(answer[0], 0x5A);
    auto escapes = device->Escapes();
    ASSERT_GE(escapes.size(), 3u);
    // Opening has already logged escapes, so the three operations are counted back from the end of
    // the log.
    EXPECT_EQ(escapes[escapes.size() - 3].function, kScsiEscapeFn7);
    EXPECT_EQ(Value(escapes[escapes.size() - 2], 2), 7u);

    scan.reset();
    // Escapes() was copied into a local before the object went, so the two goodbye escapes show up
    // only in a fresh copy.
    escapes = device->Escapes();
    ASSERT_GE(escapes.size(), 2u);
    EXPECT_EQ(escapes[escapes.size() - 2].function, kScsiEscapeFn6);
    EXPECT_EQ(Value(escapes[escapes.size() - 2], 2), 0u);
    EXPECT_EQ(escapes.back().function, kScsiEscapeFn5);
    EXPECT_EQ(Value(escapes.back(), 2), 0u);  // flag 1
}

TEST_F(StiScanFuncTest, ASPIFormsWriteNumbersAsVersionTexts) {
    vq::CScanFunc aspi;
    BYTE first[10], second[10];
    EXPECT_TRUE(aspi.GetVersionTexts(12, 4294967295u, first, second));
    EXPECT_STREQ(reinterpret_cast<char*>(first), "12");
    // 4294967295 has ten digits and would need eleven bytes with its terminator, so the last digit
    // gives way.
    EXPECT_STREQ(reinterpret_cast<char*>(second), "429496729");  // held to its 10 bytes
}

TEST_F(StiScanFuncTest, UnknownModelIsNotOpened) {
    const DEVICE_DESCRIPTION d = Description("vq-999");
    // Connect accepts a model it can't serve; the model is matched when the device is opened.
    ASSERT_EQ(scan->Connect(&d), 0u);
    EXPECT_EQ(scan->OpenStillImage(0, &d), 0);
}

}  // namespace
