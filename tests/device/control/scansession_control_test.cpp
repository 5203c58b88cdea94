#include <atomic>
#include <thread>

#include "scansession_support.h"
#include "Colour.h"
#include "FamilyReader.h"
#include "Transport.h"
#include "win32/memory.h"

namespace {

using namespace session_test;

// READ of image data answers `fail` from the `nth` request on (0: never), the sheet's
// pages otherwise.
void FailImageReads(emu::EmulatedScanner& scanner, int nth, emu::ScsiAnswer fail) {
    auto count = std::make_shared<std::atomic<int>>(0);
    scanner.SetHandler(0x28, [count, nth, fail](emu::EmulatedScanner& s, const emu::ScsiRequest& r) {
        if (r.cdb[2] == 0 && nth && ++*count >= nth) return fail;
        return emu::SheetRead(s, r);
    });
}

TEST_F(ScanSessionTest, ReaderThreadErrorReachesTheReadStatus) {
    const DWORD width = 64, lines = 400;  // 76800 bytes: several transfers
    UseReaderThread();
    ColourWindow();
    vq::Settings().colorXferOrder = 6;
    const emu::PageImage page = emu::MakeGradientPage(width, lines, 3);
    scanner.AddPage(0, page);
    emu::SetPixelInfo(scanner, width, lines);
    FailImageReads(scanner, 2, emu::EmulatedScanner::CheckCondition(3, 0x80, 0x01));
    ASSERT_EQ(0u, SC_BeginScan(handle, 0, 0, 0));
    const Page got = ReadPage(3 * width);
    // The queued failure is reported at the next read; what came before it is the page's.
    EXPECT_EQ(271u, got.status);
    EXPECT_LT(got.bytes.size(), page.bytes.size());
    EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.end(), page.bytes.begin()));
    EXPECT_EQ(0u, SC_EndScan(handle, 1));
}

TEST_F(ScanSessionTest, CancelWhileTheDriverWaitsStopsTheScan) {
    UseReaderThread();
    ColourWindow();
    scanner.AddPage(0, emu::MakeGradientPage(32, 32, 3));
    scanner.AddPage(1, emu::MakeGradientPage(32, 32, 3));
    emu::SetPixelInfo(scanner, 32, 32);
    // The scanner never has data: the reader keeps asking, the driver keeps waiting.
    FailImageReads(scanner, 1, emu::EmulatedScanner::CheckCondition(3, 0x80, 0x13));
    ASSERT_EQ(0u, SC_BeginScan(handle, 1, 0, 0));
    std::atomic<DWORD> status{0xFFFF};
    std::atomic<DWORD> length{0xFFFF};
    std::thread driver([&] {
        std::vector<BYTE> buffer(96);
        DWORD got = 0xFFFF, end = 0;
        status = SC_ReadImage(handle, 96, buffer.data(), &got, &end);
        length = got;
    });
    // Cancel once the driver waits in the merge for the front's first plane.
    ASSERT_TRUE(WaitUntil([&] {
        auto reader = vq::CurrentScanReader();
        auto* image = reader ? static_cast<vq::CRawColorImage*>(reader->Image()) : nullptr;
        return image && image->Plane(0) && image->Plane(0)->HasWaiter();
    }));
    scanner.ClearLog();
    EXPECT_EQ(1u, SC_SetCancelXfer(handle));
    driver.join();
    EXPECT_NE(0u, status.load());
    EXPECT_EQ(0u, length.load());
    EXPECT_EQ(nullptr, vq::CurrentScanReader());
    const auto controls = scanner.LogOf(0xF1);
    ASSERT_EQ(1u, controls.size());
    EXPECT_EQ(1, controls[0].cdb[1] & 0x0F);
    EXPECT_EQ(0u, SC_EndScan(handle, 1));
}

TEST_F(ScanSessionTest, EndScanStopsAReaderThatWaitsForData) {
    UseReaderThread();
    ColourWindow();
    scanner.AddPage(0, emu::MakeGradientPage(32, 32, 3));
    emu::SetPixelInfo(scanner, 32, 32);
    FailImageReads(scanner, 1, emu::EmulatedScanner::CheckCondition(3, 0x80, 0x13));
    ASSERT_EQ(0u, SC_BeginScan(handle, 1, 0, 0));
    // The reader has asked the scanner for data a few times.
    ASSERT_TRUE(WaitUntil([&] { return scanner.LogOf(0x28).size() >= 4; }));
    EXPECT_EQ(0u, SC_EndScan(handle, 1));
    EXPECT_EQ(nullptr, vq::CurrentScanReader());
    // SC_Terminate in the middle of a scan ends the reader before the locks and the
    // scanner go.
    ASSERT_EQ(0u, SC_BeginScan(handle, 1, 0, 0));
    ASSERT_NE(nullptr, vq::CurrentScanReader());
    EXPECT_EQ(0u, SC_Terminate(handle));
    handle = nullptr;
    EXPECT_EQ(nullptr, vq::CurrentScanReader());
}

TEST_F(ScanSessionTest, SimplexGrayPageReadsDirectlyAndReportsNotReady) {
    vq::LastWindow().bitsPerPixel = 8;
    const emu::PageImage page = emu::MakeGradientPage(100, 30, 1);
    scanner.AddPage(0, page);
    emu::SetPixelInfo(scanner, 100, 30);
    ASSERT_EQ(0u, SC_BeginScan(handle, 0, 0, 0));
    const Page got = ReadPage(700);
    EXPECT_EQ(8u, got.status);
    EXPECT_EQ(page.bytes, got.bytes);
    EXPECT_EQ(5, got.reads);

    scanner.AddPage(0, page);
    ASSERT_EQ(0u, SC_BeginScan(handle, 0, 0, 0));
    vq::SetDeviceNotReady();
    std::vector<BYTE> buffer(100);
    DWORD n = 0, end = 0;
    EXPECT_EQ(14u, SC_ReadImage(handle, 100, buffer.data(), &n, &end));
    // A new sheet starts without the flag.
    scanner.AddPage(0, page);
    ASSERT_EQ(0u, SC_BeginScan(handle, 0, 0, 0));
    EXPECT_FALSE(vq::IsDeviceNotReady());
}

TEST_F(ScanSessionTest, ReadImageHandleFillsTheCallersMemory) {
    const emu::PageImage page = emu::MakeGradientPage(100, 15, 1);
    scanner.AddPage(0, page);
    ASSERT_EQ(0u, SC_BeginScan(handle, 0, 0, 0));
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 1000);
    DWORD count = 0;
    EXPECT_EQ(0u, SC_ReadImageHandle(handle, 1000, memory, &count));
    EXPECT_EQ(1000u, count);
    // The last, short block of the page keeps its bytes and reports the page end.
    EXPECT_EQ(8u, SC_ReadImageHandle(handle, 1000, memory, &count));
    EXPECT_EQ(500u, count);
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(memory));
    EXPECT_EQ(0, std::memcmp(p, page.bytes.data() + 1000, 500));
    GlobalUnlock(memory);
    GlobalFree(memory);
}

}  // namespace
