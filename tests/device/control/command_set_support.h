// The command-set tests' fixture: a CScanFunc connected through the fake ASPI library to
// the emulated scanner, on the virtual clock, with a scanner record of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ReadSettings.h"
#include "ScanFunc.h"
#include "capabilities/ScannerRecord.h"
#include "emulated_scanner/emulated_scanner.h"
#include "fake_aspi/fake_aspi.h"
#include "test_root.h"
#include "win32/clock.h"

namespace command_test {

// The zero fill supplies the terminator that strncpy leaves out when it stops at its limit; a
// longer model name is cut to fit.
inline DEVICE_DESCRIPTION Description(const char* model, DWORD commandServer = 0, DWORD network = 0) {
    DEVICE_DESCRIPTION d;
    std::memset(&d, 0, sizeof(d));
    std::strncpy(d.ModelName, model, sizeof(d.ModelName) - 1);
    d.UseCommandServer = commandServer;
    d.NetworkAttached = network;
    return d;
}

// The 16-byte text of a SEND DIAGNOSTIC payload.
inline std::string TextOf(const emu::LogEntry& e) {
    // A payload under 16 bytes gives an empty string, not a partial text.
    return e.dataOut.size() >= 16 ? std::string(e.dataOut.begin(), e.dataOut.begin() + 16) : std::string();
}

// The bytes behind the text; a payload of exactly 16 bytes has none.
inline std::vector<BYTE> ParamsOf(const emu::LogEntry& e) {
    return e.dataOut.size() > 16 ? std::vector<BYTE>(e.dataOut.begin() + 16, e.dataOut.end()) : std::vector<BYTE>();
}

class CommandSetTest : public testsupport::RootedTest {
protected:
    // The order matters: the virtual clock is on before anything can wait, the fake library exists
    // before Connect looks for it, and the log is cleared last so that tests count only their own
    // commands.
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        plat::clock_set_virtual(true);
        vq::ResetReadSettings();
        fake = std::make_unique<emu::FakeAspiLibrary>("WNASPI32", &scanner);
        ASSERT_TRUE(fake->loaded());
        std::memset(&record, 0, sizeof(record));
        scan = std::make_unique<vq::CScanFunc>();
        scan->SetScannerRecord(&record);
        const DEVICE_DESCRIPTION d = Description("vq-415T");
        ASSERT_EQ(scan->Connect(&d), 0u);
        scanner.ClearLog();
    }
    // Releases the scan object before the fake library it is connected through, and puts the real
    // clock back only after both are gone.
    void TearDown() override {
        scan.reset();
        fake.reset();
        vq::ResetScannerRecordState();
        plat::clock_set_virtual(false);
        testsupport::RootedTest::TearDown();
    }
    vq::CASPI& transport() { return *scan->Transport(); }
    DWORD kind() { return transport().ErrorKind(); }
    // The key is the low four bits of sense byte 2; the upper bits are flags.
    BYTE senseKey() { return scan->LastSense()[2] & 0x0F; }
    std::vector<emu::LogEntry> diagnostics() { return scanner.LogOf(0x1D); }
    // The model's extended function list, as the scanner record's list slot names it.
    void SetExtFunctions(const std::vector<DWORD>& codes) {
        // The list starts with its count, followed by the codes. Clearing it first removes codes
        // from an earlier call. The codes and the count together must fit in the list.
        record.pExtFunctions = vq::kListExtFunctions29;
        size_t size = 0;
        auto* list = static_cast<DWORD*>(vq::ScannerListData(vq::kListExtFunctions29, &size));
        ASSERT_TRUE(list);
        std::memset(list, 0, size);
        list[0] = static_cast<DWORD>(codes.size());
        for (size_t i = 0; i < codes.size(); ++i) list[1 + i] = codes[i];
    }

    // Members are destroyed in reverse order, so scan goes before the record, library and scanner
    // it uses.
    emu::EmulatedScanner scanner;
    std::unique_ptr<emu::FakeAspiLibrary> fake;
    SCANNER_TABLE record;
    std::unique_ptr<vq::CScanFunc> scan;
};

}  // namespace command_test
