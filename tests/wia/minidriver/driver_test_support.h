// Shared pieces of the minidriver tests: a rooted test on the virtual clock with the
// emulated scanner behind a registered port.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KVXScanAPI.h"
#include "emulated_scanner/emulated_scanner.h"
#include "emulated_scanner/minidriver_device.h"
#include "emulated_scanner/scanner_port.h"
#include "test_root.h"
#include "win32/clock.h"
#include "win32/devices.h"
#include "win32/files.h"
#include "win32/handles.h"

namespace drvtest {

// Supplies byte-level helpers for building scanner commands and two fixtures that stack on each
// other. The first puts an emulated scanner behind a registered port, and the second opens that
// port by name and builds a device-access object on the handle. The port is made from the address
// of the scanner, which the fixture owns, so the ports are unregistered before the fixture's
// members go. A derived fixture runs the base SetUp first and the base TearDown last.
inline std::vector<BYTE> Le32(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

// An inline command block (escape function 2): header, CDB at 22, data out at 40.
inline std::vector<BYTE> InlineBlock(const std::vector<BYTE>& cdb, DWORD dataLength,
                                     const std::vector<BYTE>& dataOut = {}) {
    // The 40 bytes start as zeros, so a CDB shorter than 16 bytes leaves zeros up to offset 38.
    std::vector<BYTE> b(40, 0);
    // The size counts the data out as well: 6 bytes of it give 46, stored as 2E 00 00 00.
    const auto size = Le32(DWORD(40 + dataOut.size()));
    std::copy(size.begin(), size.end(), b.begin());
    const auto fn = Le32(0x80000002);
    std::copy(fn.begin(), fn.end(), b.begin() + 4);
    b[8] = BYTE(cdb.size());
    b[9] = BYTE(cdb.size() >> 8);
    const auto dl = Le32(dataLength);
    std::copy(dl.begin(), dl.end(), b.begin() + 10);
    std::copy(cdb.begin(), cdb.begin() + std::min<size_t>(cdb.size(), 16), b.begin() + 22);
    b.insert(b.end(), dataOut.begin(), dataOut.end());
    return b;
}

class PortTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        plat::clock_set_virtual(true);
        emu::ServeAsMinidriverScanner(scanner);
        port = std::make_shared<emu::ScannerPort>(&scanner);
        portName = emu::RegisterScannerPort(port, emu::UniquePortTail());
    }
    void TearDown() override {
        plat::device_unregister_all();
        plat::clock_set_virtual(false);
        testsupport::RootedTest::TearDown();
    }

    emu::EmulatedScanner scanner;
    std::shared_ptr<emu::ScannerPort> port;
    std::string portName;
};

// A device-access object on the port, for a model row (3: sheet-fed, scanner-class
// pass-through).
class ScanApiTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        handle = CreateFileA(portName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        ASSERT_EQ(wiadrv::CKVXScanAPI::Create(portName.c_str(), handle, 100, &lastError, &api), S_OK);
        api->SetModelIndex(3);
    }
    void TearDown() override {
        // The object goes before the handle it was created with. If SetUp stopped at the open, api
        // is still null and the delete does nothing.
        delete api;
        CloseHandle(handle);
        PortTest::TearDown();
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD lastError = 0;
    wiadrv::CKVXScanAPI* api = nullptr;
};

}  // namespace drvtest
