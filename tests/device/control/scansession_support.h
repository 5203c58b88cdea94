// The scan-session tests' fixture: the library opened through SC_Initialize over the fake
// ASPI library to the emulated scanner (with the sheet behaviour of a feeder), the model's
// scanner record, and helpers that read a whole page as the driver does.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "DeviceDescription.h"
#include "Frame.h"
#include "GeometryExports.h"
#include "ReadSettings.h"
#include "ScanSession.h"
#include "TempBuffer.h"
#include "VQ415T.h"
#include "WindowParams.h"
#include "capabilities/ScannerRecord.h"
#include "emulated_scanner/emulated_pages.h"
#include "emulated_scanner/emulated_scanner.h"
#include "emulated_scanner/sti_device.h"
#include "fake_aspi/fake_aspi.h"
#include "test_root.h"
#include "win32/clock.h"
#include "win32/strings.h"

namespace session_test {

constexpr DWORD kColourReorderFunction = 0x80000024;

struct Page {
    std::vector<BYTE> bytes;
    DWORD status = 0;   // the status that ended it (8 at the page end)
    int reads = 0;
};

class ScanSessionTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        plat::clock_set_virtual(true);
        vq::ResetFrameState();
        vq::ResetLastWindow();
        vq::ResetReadSettings();
        vq::ResetScanSession();
        vq::SelectScannerRecord(29, nullptr);
        emu::InstallSheetHandlers(scanner);
        DEVICE_DESCRIPTION d;
        std::memset(&d, 0, sizeof(d));
        std::strncpy(d.ModelName, "vq-415T", sizeof(d.ModelName) - 1);
        if (StillImageRoad()) {
            // Named objects are shared by the user's processes: the device is named after
            // the test's process.
            plat::sti_clear_system_devices();
            stiDevice = std::make_shared<emu::EmulatedStiDevice>(&scanner);
            emu::AddSystemStiDevice(stiDevice,
                                    plat::utf8_to_utf16("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" +
                                                        std::to_string(getpid())),
                                    u"vq-415T");
            d.UseStillImage = 1;
        } else {
            fake = std::make_unique<emu::FakeAspiLibrary>("WNASPI32", &scanner);
            ASSERT_TRUE(fake->loaded());
        }
        WORD status = 0xFFFF;
        handle = SC_Initialize(0, 0, 0, &d, 0, &status);
        ASSERT_NE(nullptr, handle);
        vq::PagePool().FreeAll();
        vq::PagePool().BlockSize = 0x10000;
        scanner.ClearLog();
    }
    void TearDown() override {
        if (handle) {
            SC_EndScan(handle, 1);
            SC_Terminate(handle);
        }
        vq::ResetScanSession();
        fake.reset();
        if (stiDevice) plat::sti_clear_system_devices();
        stiDevice.reset();
        vq::ResetScannerRecordState();
        plat::clock_set_virtual(false);
        testsupport::RootedTest::TearDown();
    }

    // A colour window of the driver: 24 bits, the given compression.
    void ColourWindow(WORD compression = 0, DWORD pixelType = 2) {
        vq::WindowValues& w = vq::LastWindow();
        w.compression = compression;
        w.xResolution = 300;
        w.yResolution = 300;
        w.bitsPerPixel = 24;
        vq::Settings().readPixelType = pixelType;
    }
    // The scanner record without colour reordering: colour pages go through the reader.
    void UseReaderThread() { RemoveScannerFunction(&vq::WorkingScannerEntry().Table, kColourReorderFunction); }

    Page ReadPage(DWORD chunk, int maxReads = 10000) {
        Page page;
        std::vector<BYTE> buffer(chunk);
        for (int i = 0; i < maxReads; ++i) {
            DWORD got = 0, end = 0;
            page.status = SC_ReadImage(handle, chunk, buffer.data(), &got, &end);
            ++page.reads;
            page.bytes.insert(page.bytes.end(), buffer.begin(), buffer.begin() + got);
            if (page.status != 0) break;
        }
        return page;
    }

    // The road to the scanner: the fake ASPI library, or (when true) a still-image device.
    virtual bool StillImageRoad() const { return false; }

    emu::EmulatedScanner scanner;
    std::unique_ptr<emu::FakeAspiLibrary> fake;
    std::shared_ptr<emu::EmulatedStiDevice> stiDevice;
    HANDLE handle = nullptr;
};

// Waits until `done` holds: another thread has reached a state the test needs. Yields
// only; the cap keeps a broken build from hanging the run.
template <class F>
bool WaitUntil(F done) {
    for (long i = 0; i < 20000000; ++i) {
        if (done()) return true;
        std::this_thread::yield();
    }
    return done();
}

// The gradient page's pixels with the bytes of each pixel taken in `order` (indexes into
// the scanner's three bytes).
inline std::vector<BYTE> Reordered(const std::vector<BYTE>& rgb, const int order[3]) {
    std::vector<BYTE> out(rgb.size());
    for (size_t p = 0; p + 2 < rgb.size(); p += 3)
        for (int k = 0; k < 3; ++k) out[p + k] = rgb[p + order[k]];
    return out;
}

// A page that differs from the gradient in every byte, for the other side of a sheet.
inline emu::PageImage BackPage(DWORD width, DWORD lines) {
    emu::PageImage page = emu::MakeGradientPage(width, lines, 3);
    for (BYTE& b : page.bytes) b = static_cast<BYTE>(~b);
    return page;
}

}  // namespace session_test
