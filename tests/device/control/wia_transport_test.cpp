/*
 * Drives the WIA escape transport from a request block down to an emulated scanner and back.
 * ExecuteRequest hands the block to a worker thread, the worker sends it to the device as an
 * escape, and a recorder between the two keeps code, bytes and thread id for the assertions. The
 * tests run once with a minidriver double and twice with the built driver, on different rows. The
 * fixture registers the device before a test opens the transport, because opening finds it by its
 * model name; at the end the transport goes first, since its destruction still calls the device.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EscapeRecords.h"
#include "Frame.h"
#include "StiScanOps.h"
#include "VQ415T.h"
#include "WiaScanFunc.h"
#include "WiaWrap.h"
#include "capabilities/ScannerRecord.h"
#include "emulated_scanner/emulated_scanner.h"
#include "emulated_scanner/minidriver_device.h"
#include "emulated_scanner/wia_minidriver.h"
#include "test_root.h"
#include "transport_support.h"
#include "win32/clock.h"
#include "win32/debug.h"
#include "win32/devices.h"
#include "win32/process.h"
#include "win32/strings.h"
#include "win32/threads.h"

namespace {

using namespace transport_test;

// The process id makes the device name differ between test processes that run side by side.
const std::string kInstance = std::to_string(getpid());
const std::u16string kDeviceName = plat::utf8_to_utf16("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\w" + kInstance);
const char* kModel = "vq-415T";

// Lowest byte first: 0x80000002 becomes 02 00 00 80, which is what bytes 4 to 7 of the header
// hold.
std::vector<BYTE> Le32(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

// The header as the minidriver expects it, built here byte by byte.
std::vector<BYTE> ExpectedHeader(DWORD total, const std::vector<BYTE>& cdb, DWORD dataLength) {
    // Layout: total length at 0, the fixed word at 4, CDB length at 8, a zero at 9, data length at
    // 10, zeros from 14, the CDB from 22 and zeros again up to 40. `total` counts the header plus
    // the data sent behind it, so it stays 40 for a data-in command.
    std::vector<BYTE> h;
    for (BYTE b : Le32(total)) h.push_back(b);
    for (BYTE b : Le32(0x80000002)) h.push_back(b);
    h.push_back(BYTE(cdb.size()));
    h.push_back(0);
    for (BYTE b : Le32(dataLength)) h.push_back(b);
    h.resize(22, 0);
    for (BYTE b : cdb) h.push_back(b);
    // The CDB has 18 bytes of room, from 22 to 39. A 6-byte CDB ends at 27 and twelve zeros
    // follow; a CDB longer than 18 bytes would be cut here.
    h.resize(40, 0);
    return h;
}

// Compares the whole line, newline included, and searches everything logged since SetUp cleared
// the output. A note that was logged once is therefore found for the rest of the test, so a check
// that it is absent has to come first.
bool DebugSaid(const std::string& text) {
    for (const auto& line : plat::debug_output())
        if (line == text) return true;
    return false;
}

// What answers the transport's escapes: the minidriver double, or the built minidriver
// vq5100QZWx on a row that uses the scanner-class pass-through or on one that sends USB
// command blocks.
enum class Minidriver { Double, DriverIoctl, DriverUsb };

// gtest appends this to the test name, so each value needs a different text made of letters,
// digits or underscores.
std::string MinidriverName(const ::testing::TestParamInfo<Minidriver>& info) {
    switch (info.param) {
    case Minidriver::Double: return "Double";
    case Minidriver::DriverIoctl: return "DriverIoctl";
    default: return "DriverUsb";
    }
}

// Holds the chain that a command runs through: the transport calls the recorder, which passes the
// call to the double or to the built driver, and that one talks to the emulated scanner.
class WiaTransportTest : public testsupport::RootedTest, public ::testing::WithParamInterface<Minidriver> {
protected:
    // The real clock: every post, the stop and the destruction's bounded ones too, must see
    // the worker answer, and on the virtual clock their limits would run out after a few
    // milliseconds of real time, which a loaded machine may not give the worker. Only the
    // test of a stuck worker lets a limit run out, on the virtual clock.
    void SetUp() override {
        // The device list and the debug output are shared by the whole process, so both are
        // emptied before this test adds to them.
        testsupport::RootedTest::SetUp();
        plat::sti_clear_system_devices();
        plat::debug_output_clear();
        if (driverBuilt()) {
            // The driver brings the scanner up when it is opened: INQUIRY and page 0xF0.
            scanner.vpdPages[0xF0] = std::vector<BYTE>(100, 0);
            minidriver = emu::MakeMinidriverDevice(
                &scanner, GetParam() == Minidriver::DriverUsb ? emu::kVq5100UsbRowClass : emu::kVq5100IoctlRowClass);
            portName = minidriver.portName;
            // The recorder wraps the driver's backend, so the built driver's escapes and calls are
            // logged just as the double's are. Commands the driver sends to the scanner by itself
            // pass below the recorder and do not show up in PassThroughs().
            device = std::make_shared<emu::WiaEscapeRecorder>(minidriver.backend);
        } else {
            portName = "\\\\.\\" + emu::UniquePortTail();
            device = std::make_shared<emu::WiaMinidriverDouble>(&scanner);
        }
        // The model name given here has to match kModel, which OpenStillImage and
        // FindDeviceByLocalName search for.
        emu::AddWiaMinidriverDevice(device, kDeviceName, u"vq-415T", plat::utf8_to_utf16(portName));
    }
    void TearDown() override {
        // The transport goes first: its destruction posts the last device calls to the worker,
        // which still needs the device. The registrations and the clock are put back after that,
        // and the base fixture last.
        wia.reset();
        plat::sti_clear_system_devices();
        device.reset();
        minidriver = emu::MinidriverDevice();
        plat::device_unregister_all();
        plat::clock_set_virtual(false);
        testsupport::RootedTest::TearDown();
    }
    bool driverBuilt() const { return GetParam() != Minidriver::Double; }
    // The transport as the WIA command object leaves it after connecting and opening.
    void Open() {
        wia = std::make_unique<vq::CWiaWrap>(vq::kInterfaceWiaEscape);
        // The worker has to run before anything is posted, because a post without a worker fails.
        ASSERT_TRUE(wia->StartWorker());
        ASSERT_EQ(wia->CreateManager(vq::kInterfaceWiaEscape), S_OK);
        ASSERT_TRUE(wia->OpenTransport(1, 4));
        ASSERT_TRUE(wia->AllocateBuffer(0, 0x8000));
        // Buffer 1 serves the large transfers. The longest one that is really sent has 0x80400 -
        // 40 = 525272 bytes, well inside 0x160000 = 1441792, so it is the escape areas and not
        // this buffer that set the limit in these tests.
        ASSERT_TRUE(wia->AllocateBuffer(1, 0x160000));
        ASSERT_EQ(vq::OpenStillImage(*wia, 0, kModel, ""), 1);
        ASSERT_TRUE(wia->Device());
    }
    // This member hides the free Execute of transport_test inside the fixture, so the call to the
    // free one must stay qualified.
    BOOL Execute(const std::vector<BYTE>& cdb, BYTE flags, DWORD length, BOOL* completed, int buffer = 0) {
        return transport_test::Execute(*wia, cdb, flags, length, completed, buffer);
    }

    // Members are destroyed in reverse order, so the scanner outlives the device objects, which
    // keep a pointer to it, and the transport goes before them.
    emu::EmulatedScanner scanner;
    emu::MinidriverDevice minidriver;
    std::string portName;
    std::shared_ptr<emu::WiaEscapeRecorder> device;
    std::unique_ptr<vq::CWiaWrap> wia;
};

TEST_P(WiaTransportTest, DataInCommandGoesThroughTheWorkerWithTheHeaderByteExact) {
    Open();
    BOOL completed = FALSE;
    ASSERT_TRUE(Execute(Inquiry(96), SRB_DIR_IN, 96, &completed));
    EXPECT_TRUE(completed);
    EXPECT_EQ(wia->ErrorKind(), vq::kTransportOk);
    EXPECT_EQ(std::memcmp(wia->BufferAddress(0), scanner.inquiry.data(), 96), 0);

    // One entry, so opening the transport sends no pass-through of its own. The INQUIRY the built
    // driver issues when it is opened runs below the recorder.
    const auto commands = device->PassThroughs();
    ASSERT_EQ(commands.size(), 1u);
    const auto& e = commands[0];
    EXPECT_EQ(e.code, vq::kWiaEscapeDataIn);
    // Data in sends the header alone: the total says 40 while the data length says 96. The answer
    // is the 26-byte status block with the data behind it, 122 bytes together.
    EXPECT_EQ(e.input, ExpectedHeader(40, Inquiry(96), 96));
    EXPECT_EQ(e.outSize, 26u + 96u);
    EXPECT_EQ(e.returned, 26u + 96u);

    // Every call into the device came from the worker, none from this thread.
    const DWORD worker = wia->WorkerThreadId();
    EXPECT_NE(worker, 0u);
    EXPECT_NE(worker, GetCurrentThreadId());
    for (const auto& x : device->Escapes()) EXPECT_EQ(x.threadId, worker);
    for (DWORD t : device->CallThreads()) EXPECT_EQ(t, worker);
    // Opening took the lock once, and the command added no lock of its own.
    EXPECT_EQ(device->lockCalls(), 1);
}

TEST_P(WiaTransportTest, DataOutCommandCarriesItsBytesBehindTheHeader) {
    Open();
    const std::vector<BYTE> send = {0x2A, 0, 0x83, 0, 0x01, 0, 0, 0, 8, 0};
    const std::vector<BYTE> payload = {1, 2, 3, 4, 5, 6, 7, 8};
    // A data-out command takes its bytes from the transport's buffer, so they must be in place
    // before Execute.
    std::memcpy(wia->BufferAddress(0), payload.data(), payload.size());
    BOOL completed = FALSE;
    ASSERT_TRUE(Execute(send, SRB_DIR_OUT, 8, &completed));
    EXPECT_TRUE(completed);

    const auto e = device->PassThroughs().back();
    EXPECT_EQ(e.code, vq::kWiaEscapeDataOut);
    // The total is 40 + 8 = 48, while the data length field holds just the 8.
    std::vector<BYTE> expected = ExpectedHeader(48, send, 8);
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(e.input, expected);
    EXPECT_EQ(e.outSize, 26u);
    // The scanner files sent data under CDB byte 2 (0x83) and CDB bytes 4 and 5 (0x01, 0x00),
    // which gives the key 0x830100.
    EXPECT_EQ(scanner.sent[(0x83u << 16) | 0x0100], payload);
}

TEST_P(WiaTransportTest, EscapeCodeFollowsDirectionAndData) {
    Open();
    struct Case {
        const char* name;
        std::vector<BYTE> cdb;
        BYTE flags;
        DWORD length;
        DWORD code;
    };
    // Direction and length alone do not settle the code. TEST UNIT READY and the empty SEND
    // DIAGNOSTIC both come with SRB_DIR_OUT and length 0, yet the first goes out as no-data and
    // the second as data-out, so the opcode counts too.
    const Case cases[] = {
        {"TEST UNIT READY, data out without data", TestUnitReady(), SRB_DIR_OUT, 0, vq::kWiaEscapeNoData},
        {"SEND DIAGNOSTIC with a parameter list", {0x1D, 0, 0, 0, 16, 0}, SRB_DIR_OUT, 16, vq::kWiaEscapeDataOut},
        {"SEND DIAGNOSTIC without data", {0x1D, 0, 0, 0, 0, 0}, SRB_DIR_OUT, 0, vq::kWiaEscapeDataOut},
        {"SCANNER CONTROL, no direction", {0xF1, 0x05, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, vq::kWiaEscapeNoData},
        {"INQUIRY, data in", Inquiry(36), SRB_DIR_IN, 36, vq::kWiaEscapeDataIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BOOL completed = FALSE;
        EXPECT_TRUE(Execute(c.cdb, c.flags, c.length, &completed));
        const auto e = device->PassThroughs().back();
        EXPECT_EQ(e.code, c.code);
        // The input grows by the data sent and the output by the data expected: the 16-byte SEND
        // DIAGNOSTIC has 56 bytes in and 26 out, the 36-byte INQUIRY 40 in and 62 out.
        EXPECT_EQ(e.input.size(), 40u + (c.code == vq::kWiaEscapeDataOut ? c.length : 0));
        EXPECT_EQ(e.outSize, 26u + (c.code == vq::kWiaEscapeDataIn ? c.length : 0));
    }
}

TEST_P(WiaTransportTest, StatusBlockAndSenseReachTheTransport) {
    Open();
    scanner.ScriptFault(0x12, emu::Fault::Check(5, 0x24, 0x01));
    // Starts as TRUE, so the FALSE below has to come from the call.
    BOOL completed = TRUE;
    // A check condition still counts as a delivered command: the call returns TRUE, and
    // `completed` with the error kind tells that the scanner refused it. A failed escape returns
    // FALSE instead.
    EXPECT_TRUE(Execute(Inquiry(96), SRB_DIR_IN, 96, &completed));
    EXPECT_FALSE(completed);
    EXPECT_EQ(wia->ErrorKind(), vq::kTransportCheckCondition);
    EXPECT_EQ(wia->SenseBuffer()[2] & 0x0F, 5);
    // ASC 0x24 sits in the low byte and ASCQ 0x01 in the high one, hence 0x0124.
    EXPECT_EQ(SenseWord(*wia), 0x0124);
}

TEST_P(WiaTransportTest, FailedEscapeFailsTheCommandAndLeavesTheBlock) {
    Open();
    for (HRESULT failure : {E_INVALIDARG, vq::kWiaDeviceNotReady}) {
        SCOPED_TRACE(failure);
        device->ScriptEscapeResult(failure);
        SRB_ExecSCSICmd srb = Request(Inquiry(96), SRB_DIR_IN, 96);
        // Marks in the status and sense fields. A failed escape brings back no status block to
        // unpack, so both marks must still be there afterwards.
        srb.SRB_Status = 0x77;
        srb.SenseArea[2] = 0x0B;
        BOOL completed = TRUE;
        EXPECT_FALSE(wia->ExecuteRequest(&srb, 0, 96, &completed));
        EXPECT_FALSE(completed);
        EXPECT_EQ(wia->ErrorKind(), vq::kTransportFailed);
        EXPECT_EQ(wia->GetRequestBlock()->SRB_Status, 0x77);
        EXPECT_EQ(wia->GetRequestBlock()->SenseArea[2], 0x0B);
    }
    // The poster gets exactly what the worker's escape answered.
    device->ScriptEscapeResult(vq::kWiaDeviceNotReady);
    SRB_ExecSCSICmd srb = Request(TestUnitReady(), SRB_DIR_OUT, 0);
    // SendEscapeRequest passes the HRESULT through, where ExecuteRequest reduces it to FALSE and
    // an error kind.
    EXPECT_EQ(wia->SendEscapeRequest(&srb), vq::kWiaDeviceNotReady);
}

TEST_P(WiaTransportTest, MinidriverRefusesShortInputAndSmallOutput) {
    // This test speaks to the minidriver directly, without Open() and without the transport, so
    // sizes can be passed that the transport would not choose.
    emu::WiaMinidriverDouble double_(&scanner);
    plat::StiDeviceBackend& driver =
        driverBuilt() ? static_cast<plat::StiDeviceBackend&>(*minidriver.backend) : double_;
    ASSERT_EQ(driver.Open(3), S_OK);
    BYTE in[48] = {};
    auto header = [&](DWORD dataLength) {
        SRB_ExecSCSICmd srb = Request(Inquiry(BYTE(dataLength)), SRB_DIR_IN, dataLength);
        vq::BuildWiaEscapeHeader(srb, vq::kWiaEscapeDataIn, in);
    };
    std::vector<BYTE> out(26 + 96);
    // Starts at a value none of the cases returns, so the 0 of a refused call has to be written by
    // the driver.
    DWORD actual = 99;
    // One INQUIRY header with data length 96 serves all the cases. The code decides whether that
    // length matters: code 4 needs 26 + 96 bytes of output, while code 5 is content with 26 for
    // the same header.
    header(96);
    struct Case {
        const char* name;
        DWORD code;
        DWORD inSize;
        DWORD outSize;
        HRESULT result;
        DWORD returned;
    };
    const Case cases[] = {
        {"input shorter than 8 bytes", 4, 7, 26 + 96, E_INVALIDARG, 0},
        {"output below the status block", 5, 40, 25, E_INVALIDARG, 0},
        {"data in without room for the data", 4, 40, 26 + 95, E_INVALIDARG, 0},
        {"data in with room", 4, 40, 26 + 96, S_OK, 26 + 96},
        {"no data with the status block only", 5, 40, 26, S_OK, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(driver.Escape(c.code, in, c.inSize, out.data(), c.outSize, &actual), c.result);
        EXPECT_EQ(actual, c.returned);
    }
    // The last case writes just the status block, so the INQUIRY data of the case before it is
    // still in the buffer.
    EXPECT_EQ(std::memcmp(out.data() + 26, scanner.inquiry.data(), 96), 0);
}

TEST_P(WiaTransportTest, LargestReadIsSentWithTheDebuggerNote) {
    Open();
    std::vector<BYTE> pattern(0x80000);
    // i * 7 repeats every 256 bytes; adding i >> 11 changes the pattern every 2048 bytes, so a
    // block copied to the wrong place shows. Byte 0 is 0, for example, and byte 2048 is 1.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = BYTE(i * 7 + (i >> 11));
    scanner.readAnswers[0x82u << 16] = pattern;
    auto read = [&](DWORD length) {
        // Cleared first, so data left by the previous read cannot pass the comparison.
        std::memset(wia->BufferAddress(1), 0, length);
        const std::vector<BYTE> cdb = {0x28, 0, 0x82, 0, 0, 0, BYTE(length >> 16), BYTE(length >> 8), BYTE(length), 0};
        BOOL completed = FALSE;
        EXPECT_TRUE(Execute(cdb, SRB_DIR_IN, length, &completed, 1));
        EXPECT_TRUE(completed);
        EXPECT_EQ(std::memcmp(wia->BufferAddress(1), pattern.data(), length), 0);
    };

    // With the 26 status bytes this read fills exactly 0x80000 and stays quiet. The next one needs
    // 0x8001A and is noted, but is sent all the same. The quiet read must come first, because the
    // debug output is not cleared in between.
    read(0x80000 - 26);
    EXPECT_FALSE(DebugSaid("Too large xfer data(out)\n"));
    read(0x80000);
    EXPECT_TRUE(DebugSaid("Too large xfer data(out)\n"));
    EXPECT_FALSE(DebugSaid("Too large xfer data(in)\n"));
}

TEST_P(WiaTransportTest, RequestBeyondTheEscapeAreasIsRefusedUnsent) {
    Open();
    // An unchanged count shows that the transport refused the request before it reached the
    // device.
    const size_t before = device->PassThroughs().size();
    struct Case {
        const char* name;
        BYTE flags;
        BYTE opcode;
        DWORD length;
    };
    // Both escape areas hold 0x80400 bytes. The READ has to leave room for the 26-byte status
    // block and the SEND for the 40-byte header, so each length here comes to 0x80401 in total.
    const Case cases[] = {
        {"READ one byte past the output area", SRB_DIR_IN, 0x28, 0x80400 - 26 + 1},
        {"SEND one byte past the input area", SRB_DIR_OUT, 0x2A, 0x80400 - 40 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BYTE> cdb = {c.opcode, 0, 0x82, 0, 0, 0, BYTE(c.length >> 16), BYTE(c.length >> 8),
                                       BYTE(c.length), 0};
        SRB_ExecSCSICmd srb = Request(cdb, c.flags, c.length);
        BOOL completed = TRUE;
        EXPECT_FALSE(wia->ExecuteRequest(&srb, 1, c.length, &completed));
        EXPECT_EQ(wia->ErrorKind(), vq::kTransportFailed);
        EXPECT_EQ(device->PassThroughs().size(), before);
    }
    // The largest data-out that fits still goes.
    const DWORD fits = 0x80400 - 40;
    // 0x80400 - 40 is 0x803D8, so CDB bytes 6 to 8 are 08 03 D8. The input area is then full to
    // the last byte, which is also beyond 0x80000 and brings the debugger note.
    const std::vector<BYTE> cdb = {0x2A, 0, 0x82, 0, 0, 0, BYTE(fits >> 16), BYTE(fits >> 8), BYTE(fits), 0};
    BOOL completed = FALSE;
    EXPECT_TRUE(Execute(cdb, SRB_DIR_OUT, fits, &completed, 1));
    EXPECT_EQ(device->PassThroughs().back().input.size(), 0x80400u);
    EXPECT_TRUE(DebugSaid("Too large xfer data(in)\n"));
}

TEST_P(WiaTransportTest, CommandWithoutDeviceFailsWithKindSix) {
    // The worker runs but no device was opened, so the failure comes from the missing device and
    // not from a post without a worker.
    wia = std::make_unique<vq::CWiaWrap>(vq::kInterfaceWiaEscape);
    ASSERT_TRUE(wia->StartWorker());
    ASSERT_TRUE(wia->OpenTransport(1, 4));
    ASSERT_TRUE(wia->AllocateBuffer(0, 0x8000));
    BOOL completed = TRUE;
    EXPECT_FALSE(Execute(TestUnitReady(), SRB_DIR_OUT, 0, &completed));
    EXPECT_EQ(wia->ErrorKind(), vq::kTransportFailed);
    EXPECT_EQ(wia->WiaEscapeCommand(nullptr), E_FAIL);
    EXPECT_TRUE(device->Escapes().empty());
}

TEST_P(WiaTransportTest, StopEndsTheWorkerAndLaterPostsFail) {
    Open();
    // The count includes the references held on the transport's side, so a lower count later shows
    // that they were released.
    const long baseline = device.use_count();
    wia->StopWorker();
    EXPECT_FALSE(wia->HasWorker());
    EXPECT_EQ(wia->WorkerThreadId(), 0u);
    // CloseDevice is a posted call, so without a worker it fails by itself and does not run on the
    // caller.
    EXPECT_EQ(wia->CloseDevice(), E_FAIL);
    BOOL completed = TRUE;
    EXPECT_FALSE(Execute(TestUnitReady(), SRB_DIR_OUT, 0, &completed));
    EXPECT_EQ(wia->ErrorKind(), vq::kTransportFailed);
    wia.reset();
    // The device side went with the transport.
    EXPECT_LT(device.use_count(), baseline);
}

TEST_P(WiaTransportTest, DestructionReleasesTheDeviceOnTheWorker) {
    Open();
    // Read before the reset, since the transport is gone when the threads are compared. The
    // recorder lives on through the fixture's own pointer.
    const DWORD worker = wia->WorkerThreadId();
    wia.reset();
    EXPECT_EQ(device->unlockCalls(), 1);
    for (DWORD t : device->CallThreads()) EXPECT_EQ(t, worker);
}

TEST_P(WiaTransportTest, DestructionGivesUpAWorkerStuckInADeviceCall) {
    // Switched before Open, so the worker and the waits of the destruction run on the same clock.
    plat::clock_set_virtual(true);
    Open();
    const long baseline = device.use_count();
    device->CloseGate(false, true);
    const ULONGLONG start = plat::clock_now_ms();
    wia.reset();  // the worker blocks in UnLockDevice of request 4
    const ULONGLONG waited = plat::clock_now_ms() - start;
    // The time is virtual: the destruction sits out its limits, at least 30 seconds of them, and
    // then returns although the worker is still stuck.
    EXPECT_GE(waited, 30000u);
    EXPECT_LT(waited, 62000u);
    // Confirms that the worker really was held in the device call, so the wait above had that
    // cause.
    EXPECT_TRUE(device->WaitUntilBlocked());

    // Once the device call returns, the worker closes the device side itself and ends.
    device->OpenGate();
    // The worker is a real thread, so this polls in real time, for at most 1000 x 10 ms = 10
    // seconds.
    for (int i = 0; i < 1000 && device.use_count() >= baseline; ++i) usleep(10000);
    EXPECT_LT(device.use_count(), baseline);
    EXPECT_EQ(device->unlockCalls(), 1);
}

TEST_P(WiaTransportTest, CommandObjectConnectsOpensAndSaysGoodbyeThroughTheWorker) {
    DEVICE_DESCRIPTION d;
    std::memset(&d, 0, sizeof(d));
    d.UseStillImage = 1;
    std::strcpy(d.ModelName, kModel);
    {
        // The inner block ends the command object before the escapes are read, because its
        // destruction sends the last two.
        vq::CWiaScanFunc scan;
        ASSERT_EQ(scan.Connect(&d), 0u);
        ASSERT_TRUE(scan.Wia());
        EXPECT_EQ(scan.Transport()->BufferSize(1), 0x160000u);
        ASSERT_EQ(scan.OpenStillImage(0, &d), 1);
        BYTE names[vq::kDeviceNamesSize];
        ASSERT_TRUE(scan.GetDeviceNames(names));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(names)), plat::utf16_to_utf8(kDeviceName));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(names + vq::kDeviceNamesPortOffset)), portName);
        BYTE inquiry[96] = {};
        EXPECT_TRUE(scan.Inquiry(0, 0, 96, inquiry));
        EXPECT_EQ(std::memcmp(inquiry, scanner.inquiry.data(), 96), 0);
    }
    // Private escapes 6 and then 5 went out before the device was let go.
    std::vector<DWORD> functions;
    for (const auto& e : device->Escapes()) functions.push_back(e.function);
    ASSERT_GE(functions.size(), 2u);
    // Just the last two entries count; the pass-throughs and other escapes before them are not
    // fixed here.
    EXPECT_EQ(functions[functions.size() - 2], 6u);
    EXPECT_EQ(functions.back(), 5u);
    EXPECT_EQ(device->unlockCalls(), 1);

    vq::CWiaScanFunc other;
    // This command object takes no ASPI transport: the refusal leaves it without any transport at
    // all.
    EXPECT_FALSE(other.CreateTransport(vq::kInterfaceAspi));
    EXPECT_EQ(other.Transport(), nullptr);
}

TEST_P(WiaTransportTest, HeaderBytesOfTestUnitReadyAndSendDiagnostic) {
    Open();
    // TEST UNIT READY (data out, no data): code 5, total length 40, CDB from byte 22.
    const std::vector<BYTE> tur = {0x00, 0x20, 0, 0, 0, 0x40};
    BOOL completed = FALSE;
    ASSERT_TRUE(Execute(tur, SRB_DIR_OUT, 0, &completed));
    // Written out as literals, independent of ExpectedHeader. The nonzero CDB bytes 0x20 and 0x40
    // prove where the CDB lies; a TEST UNIT READY made of zeros could not be told from the
    // padding.
    std::vector<BYTE> expected = {0x28, 0, 0, 0, 0x02, 0, 0, 0x80, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0x00, 0x20, 0, 0, 0, 0x40};
    expected.resize(40, 0);
    auto e = device->PassThroughs().back();
    EXPECT_EQ(e.code, vq::kWiaEscapeNoData);
    EXPECT_EQ(e.input, expected);

    // SEND DIAGNOSTIC with 16 parameter bytes: code 3, total length 40 + 16, data at 40.
    const std::vector<BYTE> diag = {0x1D, 0x10, 0, 0, 16, 0};
    std::vector<BYTE> parameters(16);
    for (size_t i = 0; i < parameters.size(); ++i) parameters[i] = BYTE(0xC0 + i);
    std::memcpy(wia->BufferAddress(0), parameters.data(), parameters.size());
    ASSERT_TRUE(Execute(diag, SRB_DIR_OUT, 16, &completed));
    // 0x38 is 40 + 16 = 56, and the 0x10 at byte 10 is the data length.
    expected = {0x38, 0, 0, 0, 0x02, 0, 0, 0x80, 0x06, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                0x1D, 0x10, 0, 0, 16, 0};
    expected.resize(40, 0);
    expected.insert(expected.end(), parameters.begin(), parameters.end());
    e = device->PassThroughs().back();
    EXPECT_EQ(e.code, vq::kWiaEscapeDataOut);
    EXPECT_EQ(e.input, expected);
}

TEST_P(WiaTransportTest, PostedCallsRunOnTheWorkerDirectCallsOnTheCaller) {
    Open();
    const DWORD worker = wia->WorkerThreadId();
    const DWORD caller = GetCurrentThreadId();
    ASSERT_NE(worker, caller);

    // Posted: device status, lock and unlock, the private escapes and a command.
    STI_DEVICE_STATUS status{};
    status.dwSize = sizeof(status);
    status.StatusMask = STI_DEVSTATUS_ONLINE_STATE;
    // The built driver answers the status poll as the double does.
    EXPECT_EQ(wia->GetDeviceStatus(&status), S_OK);
    EXPECT_EQ(status.dwOnlineState, DWORD(STI_ONLINESTATE_OPERATIONAL));
    // Open left the device locked, so it is unlocked first and then locked again, which leaves it
    // as the destruction expects it.
    wia->UnlockDevice();
    wia->LockDevice(2000);
    DWORD version = 0;
    BYTE answer[8] = {};
    // The results are not checked, because the double and the built driver may answer differently.
    // What counts is that each function reaches the recorder from the worker.
    wia->EscapeVersion(&version);
    wia->EscapeFunction4(1, 2);
    wia->EscapeFunction5(1);
    wia->EscapeFunction6(3);
    wia->EscapeFunction7(0);
    wia->EscapeFunction8(4);
    wia->EscapeFunction9(answer);
    BOOL completed = FALSE;
    EXPECT_TRUE(Execute(TestUnitReady(), SRB_DIR_OUT, 0, &completed));
    std::vector<DWORD> functions;
    for (const auto& x : device->Escapes()) {
        EXPECT_EQ(x.threadId, worker);
        functions.push_back(x.function);
    }
    for (DWORD f : {1u, 4u, 5u, 6u, 7u, 8u, 9u, emu::kWiaPassThrough})
        EXPECT_NE(std::find(functions.begin(), functions.end(), f), functions.end()) << f;
    const auto calls = device->CallThreads();
    EXPECT_GE(calls.size(), 4u);  // open, lock, status, unlock, lock
    for (DWORD t : calls) EXPECT_EQ(t, worker);

    // Direct: device escape 3, raw reads and writes, the device list.
    auto direct = [&](const char* when) {
        // Runs with the worker and again after it stopped; passing the second time shows that
        // these calls do not depend on a post.
        SCOPED_TRACE(when);
        // The device's answer: the built driver knows no function 3.
        EXPECT_EQ(wia->EscapeFunction3(1), driverBuilt() ? E_INVALIDARG : S_OK);
        const auto last = device->Escapes().back();
        EXPECT_EQ(last.function, 3u);
        // The recorded thread is the caller's, so function 3 did not pass through the worker as
        // the other private escapes did.
        EXPECT_EQ(last.threadId, caller);
        BYTE raw[4] = {};
        DWORD bytes = sizeof(raw);
        // The device's own answer, not the failure of a post.
        EXPECT_EQ(wia->RawRead(raw, &bytes), E_NOTIMPL);
        EXPECT_EQ(wia->RawWrite(raw, sizeof(raw)), E_NOTIMPL);
        ASSERT_GE(wia->GetDeviceCount(), 1u);
        const int index = wia->FindDeviceByLocalName(kModel);
        ASSERT_GE(index, 0);
        ASSERT_TRUE(wia->GetDeviceEntry(DWORD(index)));
        EXPECT_EQ(std::u16string(wia->GetDeviceEntry(DWORD(index))->szDeviceInternalName), kDeviceName);
        EXPECT_TRUE(wia->GetCurrentDeviceEntry());
        EXPECT_FALSE(wia->IsWindowsXp());
    };
    direct("with the worker");
    // Without a worker every posted call fails; the direct ones do not need it.
    wia->StopWorker();
    EXPECT_EQ(wia->GetDeviceStatus(&status), E_FAIL);
    EXPECT_EQ(wia->EscapeFunction5(1), E_FAIL);
    direct("after the worker stopped");
}

// The frame opens a still-image model through the WIA worker when the process reports
// itself as 32-bit on 64-bit Windows.
class WiaInitializeTest : public WiaTransportTest {
protected:
    void SetUp() override {
        WiaTransportTest::SetUp();
        vq::ResetFrameState();
        // Makes SC_Initialize take the WIA route. The flag belongs to the whole process, so
        // TearDown has to clear it for later tests.
        plat::set_wow64_process(true);
    }
    void TearDown() override {
        plat::set_wow64_process(false);
        vq::ResetScannerRecordState();
        WiaTransportTest::TearDown();
    }
};

TEST_P(WiaInitializeTest, Wow64ProcessOpensThroughTheWiaWorker) {
    DEVICE_DESCRIPTION d;
    std::memset(&d, 0, sizeof(d));
    d.UseStillImage = 1;
    std::strcpy(d.ModelName, kModel);
    WORD status = 0xFFFF;
    HANDLE h = SC_Initialize(0, 0, 0, &d, 0, &status);
    ASSERT_NE(h, nullptr) << status;
    // The cast gives null if the frame chose another kind of command object, so the assertion
    // after it proves the route.
    auto* scan = dynamic_cast<vq::CWiaScanFunc*>(vq::ScannerFromHandle(h));
    ASSERT_TRUE(scan);
    ASSERT_TRUE(scan->Wia());
    // Copied now, because the command object must not be used after SC_Terminate.
    const DWORD worker = scan->Wia()->WorkerThreadId();
    EXPECT_NE(worker, GetCurrentThreadId());

    EXPECT_EQ(SC_TestUnitReady(h), 0u);
    BYTE inquiry[36] = {};
    vq::ESCAPE_BUFFER8 request{sizeof(inquiry), inquiry};
    EXPECT_EQ(SC_Escape(0x1200, &request, h), 0u);
    EXPECT_EQ(std::memcmp(inquiry, scanner.inquiry.data(), sizeof(inquiry)), 0);

    // The opening INQUIRY and TEST UNIT READY and the exports' commands went out as escapes
    // from the worker.
    bool sawInquiry = false, sawReady = false;
    for (const auto& e : device->PassThroughs()) {
        EXPECT_EQ(e.threadId, worker);
        ASSERT_GE(e.input.size(), 40u);
        // Byte 22 is the first CDB byte, the opcode; the size check before it keeps the index
        // inside the input.
        const BYTE opcode = e.input[22];
        if (opcode == 0x12) {
            sawInquiry = true;
            EXPECT_EQ(e.code, vq::kWiaEscapeDataIn);
        }
        if (opcode == 0x00) {
            sawReady = true;
            EXPECT_EQ(e.code, vq::kWiaEscapeNoData);
        }
    }
    EXPECT_TRUE(sawInquiry);
    EXPECT_TRUE(sawReady);

    EXPECT_EQ(SC_Terminate(h), 0u);
    EXPECT_EQ(device->unlockCalls(), 1);
    for (DWORD t : device->CallThreads()) EXPECT_EQ(t, worker);
}

// Each test runs three times, with names that end in /Double, /DriverIoctl or /DriverUsb.
INSTANTIATE_TEST_SUITE_P(Minidrivers, WiaTransportTest,
                         ::testing::Values(Minidriver::Double, Minidriver::DriverIoctl, Minidriver::DriverUsb),
                         MinidriverName);
// gtest treats the derived fixture as a suite of its own, so it needs its own instantiation to
// run.
INSTANTIATE_TEST_SUITE_P(Minidrivers, WiaInitializeTest,
                         ::testing::Values(Minidriver::Double, Minidriver::DriverIoctl, Minidriver::DriverUsb),
                         MinidriverName);

}  // namespace
