/*
 * Checks the still-image transport: how requests turn into escape records, how the answered status
 * and sense become results, and how creation, opening, locking and closing behave. A test calls
 * Connect, or ConnectAndOpen when it needs a device, sends requests through Execute, and then
 * looks at the emulated device's escape log and call counters and at the transport's own state.
 * Locking also starts a helper process that waits on a named event, and its log file shows how far
 * it got. The device list belongs to the whole process, so the fixture empties it before and after
 * a test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <functional>
#include <string>

#include "ScsiEscape.h"
#include "StiScanOps.h"
#include "StiTransport.h"
#include "emulated_scanner/command_server_double.h"
#include "emulated_scanner/emulated_scanner.h"
#include "emulated_scanner/sti_device.h"
#include "test_root.h"
#include "transport_support.h"
#include "Trace.h"
#include "win32/clock.h"
#include "win32/eventlog.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/memory.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/strings.h"
#include "win32/sync.h"
#include "win32/threads.h"

namespace {

using namespace transport_test;

// Named objects are shared by every process of the user, and test programs run side by
// side: each process names its devices after itself.
const std::string kInstance = std::to_string(getpid());
const std::u16string kDeviceName = plat::utf8_to_utf16("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + kInstance);
// The event name is the device name with its backslash turned into a dash, behind "Global\VQ_".
// For process 1234 the device name ends in "}\1234" and the event name in "}-1234". The lock test
// compares this text with the result of DeviceEventName, so the two must change together.
const std::string kEventNameText = "Global\\VQ_{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}-" + kInstance;
// Points into the string above, which therefore has to be declared first and stay unmodified.
const char* kEventName = kEventNameText.c_str();
// The "x" before the process number keeps this name apart from the fixture's own device and from
// the plain numbered names of other test processes.
const std::string kOtherDevice = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\x" + kInstance;
const char* kModel = "vq-415T";

// In the private requests value 0 is the record's size in bytes and value 1 the function number,
// so parameters start at index 2. A record too short for the index gives 0, which is why the
// record table below checks the size before the values.
DWORD Value(const emu::EscapeLogEntry& e, size_t i) {
    DWORD v = 0;
    if (e.record.size() >= 4 * (i + 1)) std::memcpy(&v, &e.record[4 * i], 4);
    return v;
}

std::string HelperLog() { return testsupport::read_file(plat::temp_folder() + "/StiWatch.log"); }

// The helper is a process of its own: let it reach its event before the device is unlocked.
bool HelperWatching() {
    // 500 rounds of 10 ms allow the helper about five seconds. After that the result is false, so
    // a helper that never starts fails the test instead of hanging it.
    for (int i = 0; i < 500; ++i) {
        if (HelperLog().find("watching") != std::string::npos) return true;
        usleep(10000);
    }
    return false;
}

class StiTransportTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        plat::sti_clear_system_devices();
        device = std::make_shared<emu::EmulatedStiDevice>(&scanner);
        emu::AddSystemStiDevice(device, kDeviceName, u"vq-415T", u"\\\\.\\Usbscan3");
    }
    void TearDown() override {
        // The transport may still hold the device and its lock, so it is destroyed while the
        // device is still registered.
        sti.reset();
        plat::sti_clear_system_devices();
        testsupport::RootedTest::TearDown();
    }
    // The transport as Connect leaves it: manager, request area and buffer 0.
    void Connect(DWORD kind = 0) {
        sti = vq::CreateStiTransport(kind);
        ASSERT_TRUE(sti);
        ASSERT_TRUE(sti->OpenTransport(1, 4));
        ASSERT_TRUE(sti->AllocateBuffer(0, 0x8000));
        sti->SetTimeout(15000);
    }
    // The ASSERT macros return from the function they stand in, which is why this helper and
    // Connect return void and hand nothing back.
    void ConnectAndOpen(DWORD kind = 0, const char* model = kModel) {
        Connect(kind);
        ASSERT_EQ(vq::OpenStillImage(*sti, 0, model, ""), 1);
    }
    BOOL Execute(const std::vector<BYTE>& cdb, BYTE flags, DWORD length, BOOL* completed) {
        // The qualification is needed: inside the class the bare name finds this member, which
        // hides the function of the namespace.
        return transport_test::Execute(*sti, cdb, flags, length, completed);
    }

    // The device keeps the address of the scanner. Members are destroyed in reverse order, so the
    // scanner, declared first, outlives both the device and the transport.
    emu::EmulatedScanner scanner;
    std::shared_ptr<emu::EmulatedStiDevice> device;
    std::unique_ptr<vq::CSti> sti;
};

TEST_F(StiTransportTest, DataInRequestGoesThroughEscapeAsACommandRecord) {
    ConnectAndOpen();
    BOOL completed = FALSE;
    ASSERT_TRUE(Execute(Inquiry(96), SRB_DIR_IN, 96, &completed));
    EXPECT_TRUE(completed);
    EXPECT_EQ(sti->ErrorKind(), vq::kTransportOk);
    EXPECT_EQ(std::memcmp(sti->BufferAddress(0), scanner.inquiry.data(), 96), 0);

    const auto e = device->Escapes().back();
    EXPECT_EQ(e.code, kScsiEscapeDataIn);
    EXPECT_EQ(e.function, kScsiEscapeFnExecute);
    EXPECT_EQ(e.inSize, sizeof(SCSI_ESCAPE_COMMAND));
    // The record opens with its own size. The same 40 has to appear as the escape's input length,
    // as the first value and as the size of the structure, so a change of layout shows up here.
    EXPECT_EQ(Value(e, 0), sizeof(SCSI_ESCAPE_COMMAND));
    EXPECT_EQ(sizeof(SCSI_ESCAPE_COMMAND), 40u);
    EXPECT_EQ(e.cdb, Inquiry(96));
    EXPECT_EQ(e.dataLength, 96u);
    EXPECT_TRUE(e.outGiven);
    // For data coming in, the escape's output buffer is exactly the transfer length, 96 bytes, not
    // the 0x8000 bytes allocated for buffer 0.
    EXPECT_EQ(e.outSize, 96u);
}

// Neither direction nor length alone picks the escape code. Two rows have SRB_DIR_OUT and length
// 0, yet opcode 0x1D goes out as data-out while the unit-ready test goes out as no-data. The 0xF1
// row carries no direction flag and also becomes no-data.
TEST_F(StiTransportTest, EscapeCodeFollowsDirectionAndData) {
    ConnectAndOpen();
    const std::vector<BYTE> sendDiag = {0x1D, 0, 0, 0, 0, 0};
    const std::vector<BYTE> send = {0x2A, 0, 0x83, 0, 0, 0, 0, 0, 4, 0};
    const std::vector<BYTE> control = {0xF1, 0x05, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<BYTE> cdb;
        BYTE flags;
        DWORD length;
        DWORD code;
    } cases[] = {
        {"send diagnostic without data", sendDiag, SRB_DIR_OUT, 0, kScsiEscapeDataOut},
        {"test unit ready", TestUnitReady(), SRB_DIR_OUT, 0, kScsiEscapeNoData},
        {"send with data", send, SRB_DIR_OUT, 4, kScsiEscapeDataOut},
        {"scanner control", control, 0, 0, kScsiEscapeNoData},
        {"data in", Inquiry(36), SRB_DIR_IN, 36, kScsiEscapeDataIn},
    };
    for (const Case& c : cases) {
        BOOL completed = FALSE;
        // Whether the scanner accepts the command does not matter here; the escape is logged
        // either way and the code is read from the log.
        Execute(c.cdb, c.flags, c.length, &completed);
        const auto e = device->Escapes().back();
        EXPECT_EQ(e.code, c.code) << c.name;
        EXPECT_EQ(e.outGiven, c.code == kScsiEscapeDataIn) << c.name;
    }
}

// The return value and the completed flag are separate answers. Status 4 with filled sense returns
// TRUE with completed FALSE and the check-condition kind; with empty sense it returns FALSE with
// completed TRUE and the failed kind. Status 0 with filled sense also counts as a check condition,
// while statuses 2 and 19 fail whatever the sense says in these rows.
TEST_F(StiTransportTest, EscapeStatusDecidesKind) {
    ConnectAndOpen();
    BYTE withSense[18] = {0x70, 0, 3, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x80, 0x03};
    BYTE noSense[18] = {};
    struct Case {
        const char* name;
        BYTE status;
        const BYTE* sense;
        BOOL result;
        BOOL completed;
        DWORD kind;
    } cases[] = {
        {"error, empty sense", 4, noSense, FALSE, TRUE, vq::kTransportFailed},
        {"error with sense", 4, withSense, TRUE, FALSE, vq::kTransportCheckCondition},
        {"busy-state error with sense", 39, withSense, TRUE, FALSE, vq::kTransportCheckCondition},
        {"connection failure, empty sense", 40, noSense, FALSE, TRUE, vq::kTransportFailed},
        {"status 0", 0, withSense, TRUE, FALSE, vq::kTransportCheckCondition},
        {"status 2", 2, withSense, FALSE, FALSE, vq::kTransportFailed},
        {"status 19", 19, withSense, FALSE, FALSE, vq::kTransportFailed},
        {"busy", 5, noSense, FALSE, FALSE, vq::kTransportBusy},
        {"unknown status", 77, withSense, FALSE, TRUE, vq::kTransportFailed},
    };
    for (const Case& c : cases) {
        emu::ScsiAnswer a;
        a.requestStatus = c.status;
        // The busy row alone gets a busy target status. The other rows leave it at 0, so their
        // outcome rests on the request status and the sense.
        a.targetStatus = c.status == 5 ? emu::kTargetBusy : 0;
        std::memcpy(a.sense, c.sense, 18);
        // The fault is scripted for opcode 0x00, the one TestUnitReady sends below. A new fault is
        // queued for each row, just before the request that uses it up.
        scanner.ScriptFault(0x00, emu::Fault::Raw(a));
        // Starts as the opposite of the expected value, so a request that never writes the flag
        // fails the check.
        BOOL completed = !c.completed;
        EXPECT_EQ(Execute(TestUnitReady(), SRB_DIR_OUT, 0, &completed), c.result) << c.name;
        EXPECT_EQ(completed, c.completed) << c.name;
        EXPECT_EQ(sti->ErrorKind(), c.kind) << c.name;
    }
    // The busy answer carries its own convention.
    scanner.ScriptFault(0x00, emu::Fault::Busy(1));
    BOOL completed = FALSE;
    Execute(TestUnitReady(), SRB_DIR_OUT, 0, &completed);
    // The low four bits of byte 2, where fixed-format sense keeps its key, are zero here, so code
    // that looks at the key alone sees no error.
    EXPECT_EQ(sti->SenseBuffer()[2], 0x80);
    EXPECT_EQ(SenseWord(*sti), 0x0805);
}

// Page reads produce no log entry of their own; their bytes are added up. The next request of
// another kind writes the sum first and then its own data, so two reads of 1000 bytes give one
// entry of 2000 followed by the entry with the 16 bytes of the third request.
TEST_F(StiTransportTest, PageReadsAreCountedUntilAnotherRequest) {
    ConnectAndOpen();
    ASSERT_TRUE(sti->AllocateBuffer(1, 0x1000));
    scanner.AddPage(0, emu::MakeGradientPage(100, 20, 1));
    // The key holds the data type, byte 2 of the command, in bits 16 to 23: 0x80 << 16 answers the
    // command 28 00 80 below.
    scanner.readAnswers[0x80u << 16] = std::vector<BYTE>(16, 0x5A);
    vq::EventTrace().SetLevel(1);
    plat::eventlog_clear();
    // Keeps just the read-data events, so other events written at this trace level do not disturb
    // the counts.
    auto readEntries = [] {
        std::vector<plat::EventLogEntry> out;
        for (const auto& e : plat::eventlog_entries())
            if (e.event_id == vq::kEventReadData) out.push_back(e);
        return out;
    };
    BOOL completed = FALSE;
    for (int i = 0; i < 2; ++i) {
        // Bytes 6 to 8 hold the transfer length: 00 03 E8 is 1000. The page has 100 x 20 = 2000
        // bytes, so two such reads use it up.
        SRB_ExecSCSICmd read = Request({0x28, 0, 0, 0, 0, 0, 0, 0x03, 0xE8, 0}, SRB_DIR_IN, 1000);
        ASSERT_TRUE(sti->ExecuteRequest(&read, 1, 1000, &completed));
    }
    EXPECT_TRUE(readEntries().empty());
    SRB_ExecSCSICmd size = Request({0x28, 0, 0x80, 0, 0, 0, 0, 0, 16, 0}, SRB_DIR_IN, 16);
    ASSERT_TRUE(sti->ExecuteRequest(&size, 0, 16, &completed));
    const auto entries = readEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].strings.at(0), "[Read data] : 2000 [byte] \n");
    EXPECT_EQ(entries[1].data, std::vector<BYTE>(16, 0x5A));
    // The trace object outlives the test, so its level goes back to 0 for the tests that follow.
    vq::EventTrace().SetLevel(0);
}

TEST_F(StiTransportTest, CheckConditionSenseReachesTheSenseBuffer) {
    ConnectAndOpen();
    scanner.ScriptFault(0x00, emu::Fault::Check(6, 0x29, 0x00));
    BOOL completed = TRUE;
    EXPECT_TRUE(Execute(TestUnitReady(), SRB_DIR_OUT, 0, &completed));
    EXPECT_FALSE(completed);
    EXPECT_EQ(sti->SenseBuffer()[0], 0x70);
    EXPECT_EQ(sti->SenseBuffer()[2], 6);
    // SenseWord keeps the additional sense code in the low byte and its qualifier in the high
    // byte: 0x29 and 0x00 read as 0x0029.
    EXPECT_EQ(SenseWord(*sti), 0x0029);
}

TEST_F(StiTransportTest, NotReadySetsTheFlagUntilANewSessionClearsIt) {
    ConnectAndOpen();
    // The flag lives outside the transport object, so a value left by an earlier test has to be
    // cleared first.
    vq::ClearDeviceNotReady();
    // 0x80070015 is the HRESULT form of Win32 error 0x15 (21), device not ready. The queued result
    // serves one escape; the request after it succeeds again.
    device->escapeResults.push_back(static_cast<HRESULT>(0x80070015));
    BOOL completed = TRUE;
    EXPECT_FALSE(Execute(TestUnitReady(), SRB_DIR_OUT, 0, &completed));
    EXPECT_EQ(sti->ErrorKind(), vq::kTransportFailed);
    EXPECT_TRUE(vq::IsDeviceNotReady());
    // Later requests of the same scan do not clear it.
    EXPECT_TRUE(Execute(TestUnitReady(), SRB_DIR_OUT, 0, &completed));
    EXPECT_TRUE(vq::IsDeviceNotReady());
    vq::ClearDeviceNotReady();
    EXPECT_FALSE(vq::IsDeviceNotReady());
}

TEST_F(StiTransportTest, RequestWithoutDeviceFails) {
    // Connect sets up the manager and buffer 0 but opens no device, so the request has nowhere to
    // go and must end as a failed transport.
    Connect();
    BOOL completed = TRUE;
    EXPECT_FALSE(Execute(TestUnitReady(), SRB_DIR_OUT, 0, &completed));
    EXPECT_EQ(sti->ErrorKind(), vq::kTransportFailed);
}

TEST_F(StiTransportTest, OpenLocksTheDeviceAndStartsTheHelperUntilUnlock) {
    ConnectAndOpen();
    EXPECT_TRUE(sti->IsLocked());
    EXPECT_EQ(device->lockCalls, 1);
    EXPECT_EQ(vq::CSti::DeviceEventName(sti->DeviceName()), plat::utf8_to_utf16(kEventName));
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, kEventName);
    ASSERT_NE(event, nullptr);
    // Closed at once: a handle kept here would hold the event alive and spoil the last check of
    // this test, which expects the event to be gone.
    CloseHandle(event);
    ASSERT_NE(sti->HelperProcess(), nullptr);

    // The open escapes: private request 5 with value 1, then 6 with value 0.
    const auto escapes = device->Escapes();
    ASSERT_GE(escapes.size(), 2u);
    EXPECT_EQ(escapes[escapes.size() - 2].function, 5u);
    EXPECT_EQ(Value(escapes[escapes.size() - 2], 2), 1u);
    EXPECT_EQ(escapes.back().function, 6u);
    EXPECT_EQ(Value(escapes.back(), 2), 0u);

    // The exact log compared below needs the helper to be waiting on the event already when the
    // unlock signals it.
    ASSERT_TRUE(HelperWatching());
    EXPECT_EQ(sti->UnlockDevice(), S_OK);
    EXPECT_FALSE(sti->IsLocked());
    EXPECT_EQ(device->unlockCalls, 1);
    EXPECT_EQ(sti->HelperProcess(), nullptr);
    EXPECT_EQ(sti->DeviceEvent(), nullptr);
    const std::string expectedStart = "start " + std::to_string(GetCurrentProcessId()) + " " +
                                      plat::utf16_to_utf8(kDeviceName) + "\nwatching\nsignalled\n";
    // The log is read straight after UnlockDevice, so this also requires that UnlockDevice does
    // not return before the helper has written its last line.
    EXPECT_EQ(HelperLog(), expectedStart);
    // With the helper gone nobody holds the event any more.
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, kEventName), nullptr);
}

TEST_F(StiTransportTest, FailedLockIsRetriedTenTimes100msApart) {
    // With the virtual clock the pauses between attempts advance the counted time without real
    // waiting.
    plat::clock_set_virtual(true);
    Connect();
    ASSERT_EQ(sti->CreateDevice(kDeviceName.c_str()), S_OK);
    // Four failures and then a success make five lock calls with four pauses of 100 ms between
    // them, hence at least 400 ms. The argument 2000 given to LockDevice does not shorten the
    // series.
    for (int i = 0; i < 4; ++i) device->lockResults.push_back(E_FAIL);
    const ULONGLONG start = plat::clock_now_ms();
    EXPECT_EQ(sti->LockDevice(2000), S_OK);
    EXPECT_EQ(device->lockCalls, 5);
    EXPECT_EQ(device->unlockCalls, 1);
    EXPECT_GE(plat::clock_now_ms() - start, 400u);
    EXPECT_TRUE(sti->IsLocked());
    // Real time is restored before the unlock, because unlocking deals with the helper, a separate
    // process that this clock does not drive.
    plat::clock_set_virtual(false);
    sti->UnlockDevice();
}

TEST_F(StiTransportTest, LockThatKeepsFailingGivesUp) {
    plat::clock_set_virtual(true);
    Connect();
    ASSERT_EQ(sti->CreateDevice(kDeviceName.c_str()), S_OK);
    // Twenty queued failures outlast the retries: the first attempt and ten more make 11 calls,
    // and the last error is what the caller gets.
    for (int i = 0; i < 20; ++i) device->lockResults.push_back(STIERR_DEVICE_LOCKED);
    EXPECT_EQ(sti->LockDevice(2000), STIERR_DEVICE_LOCKED);
    EXPECT_EQ(device->lockCalls, 11);
    EXPECT_FALSE(sti->IsLocked());
    // A lock that was never obtained must leave neither a helper nor the event behind.
    EXPECT_EQ(sti->HelperProcess(), nullptr);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, kEventName), nullptr);
}

TEST_F(StiTransportTest, ClosingAnOfflineDeviceStillReleasesTheLock) {
    ConnectAndOpen();
    ASSERT_TRUE(HelperWatching());
    // StiIsOnline reports 4 for this state and 0 for a device that is online. Being offline must
    // not cut the close short: the device still gets its unlock call and the helper its signal.
    device->onlineState = STI_ONLINESTATE_OFFLINE;
    EXPECT_EQ(vq::StiIsOnline(*sti), 4u);
    EXPECT_EQ(sti->CloseDevice(), S_OK);
    EXPECT_EQ(sti->Device(), nullptr);
    EXPECT_FALSE(sti->IsLocked());
    EXPECT_EQ(device->unlockCalls, 1);
    EXPECT_NE(HelperLog().find("signalled"), std::string::npos);
}

// Access denied and class not registered have results of their own, 0xFFFE and 0xFFFC, which are
// -2 and -4 in 16 bits. Other failures share 0, and 1 means opened. In the first row the device
// would open, so its 0 comes from the model not matching.
TEST_F(StiTransportTest, OpenResults) {
    struct Case {
        const char* name;
        const char* model;
        HRESULT openResult;
        WORD result;
    } cases[] = {
        {"unknown model", "vq-999", S_OK, 0},
        {"access denied", kModel, E_ACCESSDENIED, 0xFFFE},
        {"class not registered", kModel, REGDB_E_CLASSNOTREG, 0xFFFC},
        {"other failure", kModel, E_FAIL, 0},
    };
    for (const Case& c : cases) {
        device->openResult = c.openResult;
        Connect();
        EXPECT_EQ(vq::OpenStillImage(*sti, 0, c.model, ""), c.result) << c.name;
        EXPECT_EQ(sti->Device(), nullptr) << c.name;
        // The next row starts with a new transport, so nothing of this attempt carries over.
        sti.reset();
    }
}

TEST_F(StiTransportTest, OpenByDeviceNameOrProbeOnly) {
    auto other = std::make_shared<emu::EmulatedStiDevice>(&scanner);
    emu::AddSystemStiDevice(other, plat::utf8_to_utf16(kOtherDevice), u"vq-415T", u"\\\\.\\Usbscan4");
    Connect();
    // Probing answers whether a matching device exists: it returns 1 but leaves no device open,
    // and the list it builds holds both registered devices.
    EXPECT_EQ(vq::OpenStillImage(*sti, vq::kOpenProbeOnly, kModel, ""), 1);
    EXPECT_EQ(sti->Device(), nullptr);
    EXPECT_EQ(sti->GetDeviceCount(), 2u);

    // A named device of the model is opened, and is then the only entry.
    EXPECT_EQ(vq::OpenStillImage(*sti, 0, kModel, kOtherDevice.c_str()), 1);
    EXPECT_EQ(other->openCalls, 1);
    // Both counters cover the probe as well, so this also shows that probing opened neither
    // device.
    EXPECT_EQ(device->openCalls, 0);
    EXPECT_EQ(sti->GetDeviceCount(), 1u);
    BYTE names[vq::kDeviceNamesSize];
    ASSERT_TRUE(vq::StiGetDeviceNames(*sti, names));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(names)), kOtherDevice);
    EXPECT_STREQ(reinterpret_cast<char*>(names + vq::kDeviceNamesPortOffset), "\\\\.\\Usbscan4");
}

// Most arguments go into the record as they are, but some are recoded: function 3 stores 2 for a
// nonzero argument and 1 for zero, function 5 stores 0 for 1, and function 7 stores 1 for 0. The
// first value is the size in bytes, so four values give 16.
TEST_F(StiTransportTest, PrivateRequestRecords) {
    ConnectAndOpen();
    struct Case {
        const char* name;
        std::function<HRESULT()> send;
        std::vector<DWORD> record;
    } cases[] = {
        {"3 on", [&] { return sti->EscapeFunction3(5); }, {16, 3, 2, 0}},
        {"3 off", [&] { return sti->EscapeFunction3(0); }, {16, 3, 1, 0}},
        {"4", [&] { return sti->EscapeFunction4(7, 8); }, {16, 4, 7, 8}},
        {"5", [&] { return sti->EscapeFunction5(1); }, {16, 5, 0, 0}},
        {"6", [&] { return sti->EscapeFunction6(3); }, {16, 6, 3, 0}},
        {"7", [&] { return sti->EscapeFunction7(0); }, {12, 7, 1}},
        {"8", [&] { return sti->EscapeFunction8(9); }, {12, 8, 9}},
        {"9", [&] { return sti->EscapeFunction9(nullptr); }, {20, 9, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.send(), S_OK) << c.name;
        const auto e = device->Escapes().back();
        EXPECT_EQ(e.code, kScsiEscapeNoData) << c.name;
        // Checked with ASSERT because Value gives 0 beyond the end of a record, which would let a
        // missing trailing zero pass in the loop below.
        ASSERT_EQ(e.inSize, c.record.size() * 4) << c.name;
        for (size_t i = 0; i < c.record.size(); ++i) EXPECT_EQ(Value(e, i), c.record[i]) << c.name << " value " << i;
    }
    DWORD version = 0;
    EXPECT_EQ(sti->EscapeVersion(&version), S_OK);
    // The version comes back through a 4-byte output buffer, unlike the requests in the table,
    // which are checked by their input record.
    EXPECT_EQ(device->Escapes().back().outSize, 4u);
    EXPECT_EQ(version, device->version);

    const BYTE answer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(device->function9Answer, answer, 8);
    BYTE out[8] = {};
    EXPECT_TRUE(vq::StiEscapeOperation3(*sti, out));
    EXPECT_EQ(std::memcmp(out, answer, 8), 0);
    // Operation 1 returns FALSE here although the device answers normally, while operations 2 and
    // 3 return TRUE.
    EXPECT_FALSE(vq::StiEscapeOperation1(*sti, 1));
    EXPECT_TRUE(vq::StiEscapeOperation2(*sti, 1));
}

TEST_F(StiTransportTest, VersionTextsAreDashes) {
    // Filled with nonzero bytes, so the string comparison passes only if both the dash and its
    // terminator were written.
    BYTE a[4] = {9, 9, 9, 9}, b[4] = {9, 9, 9, 9};
    EXPECT_TRUE(vq::StiGetVersionTexts(a, b));
    EXPECT_STREQ(reinterpret_cast<char*>(a), "-");
    EXPECT_STREQ(reinterpret_cast<char*>(b), "-");
}

// Kinds 6, 9, 10 and 11 are backed by COM servers and can be created only while the matching class
// is registered. Each pass first shows that creation fails, then registers a double that lists one
// device and runs a request through it.
TEST_F(StiTransportTest, ManagerForEveryInterfaceKind) {
    struct Server {
        DWORD kind;
        GUID clsid;
        GUID iid;
    } servers[] = {
        {6, vq::CLSID_CommandServer6, vq::IID_CommandServer6},
        {9, vq::CLSID_CommandServer9, vq::IID_CommandServer9},
        {10, vq::CLSID_CommandServer10, vq::IID_CommandServer10},
        {11, vq::CLSID_LANSCANLINK, vq::IID_ILANSCANLINKStiMgr},
    };
    CoInitialize(nullptr);
    for (const Server& s : servers) {
        EXPECT_EQ(vq::CreateStiTransport(s.kind), nullptr) << "unregistered kind " << s.kind;
        emu::CommandServerDouble server(s.clsid, s.iid, device);
        server.AddDevice(plat::utf8_to_utf16("CMD\\" + kInstance), u"vq-380H");
        ASSERT_EQ(server.Register(), S_OK);
        sti = vq::CreateStiTransport(s.kind);
        ASSERT_NE(sti, nullptr) << s.kind;
        EXPECT_EQ(server.instancesCreated(), 1) << s.kind;
        ASSERT_TRUE(sti->OpenTransport(1, 4));
        ASSERT_TRUE(sti->AllocateBuffer(0, 0x8000));
        EXPECT_EQ(vq::OpenStillImage(*sti, 0, "vq-380H", ""), 1) << s.kind;
        BOOL completed = FALSE;
        EXPECT_TRUE(Execute(Inquiry(36), SRB_DIR_IN, 36, &completed)) << s.kind;
        EXPECT_TRUE(completed);
        // Released while the server double still exists, so its count of live objects can show
        // whether the transport let go of every interface.
        sti.reset();
        EXPECT_EQ(server.liveObjects(), 0) << "released, kind " << s.kind;
    }
    // The system manager for kinds 0 and 3; other kinds are refused.
    EXPECT_NE(vq::CreateStiTransport(0), nullptr);
    EXPECT_NE(vq::CreateStiTransport(3), nullptr);
    EXPECT_EQ(vq::CreateStiTransport(7), nullptr);
    EXPECT_EQ(vq::CreateStiTransport(8), nullptr);
    // The injected failure stays in force for the process until it is set back to S_OK.
    plat::sti_set_create_failure(E_OUTOFMEMORY);
    EXPECT_EQ(vq::CreateStiTransport(0), nullptr);
    plat::sti_set_create_failure(S_OK);
}

TEST_F(StiTransportTest, JobLinkPseudoDevice) {
    CoInitialize(nullptr);
    // The job link itself, registered in the data root as its installer does.
    HMODULE link = LoadLibraryA("QZMGRJSONCOM.dll");
    ASSERT_NE(link, nullptr);
    auto entry = [link](const char* name) { return plat::proc_cast<HRESULT (*)()>(GetProcAddress(link, name)); };
    ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
    // The baseline is taken after the library is loaded and registered, so blocks it keeps from
    // that do not count as leaks at the end.
    const size_t blocks = plat::global_live_blocks();

    Connect(vq::kInterfaceJobLink);
    ASSERT_EQ(vq::OpenStillImage(*sti, 0, "QZMgrJson", ""), 1);
    EXPECT_EQ(std::u16string(sti->DeviceName()), u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\7777");
    EXPECT_EQ(sti->GetDeviceCount(), 2u);  // the pseudo device and the system's device
    EXPECT_EQ(vq::StiIsOnline(*sti), 0u);
    // The nines make sure that the zeros checked next were written by the call.
    BYTE out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    vq::StiEscapeOperation3(*sti, out);
    EXPECT_EQ(std::memcmp(out, "\0\0\0\0\0\0\0\0", 8), 0);
    BOOL completed = FALSE;
    EXPECT_TRUE(Execute(Inquiry(36), SRB_DIR_IN, 36, &completed));
    EXPECT_TRUE(completed);
    // Bytes 8 to 15 of inquiry data hold the vendor name, padded with blanks: seven letters and
    // one space. The text shows that the pseudo device answered.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sti->BufferAddress(0)) + 8, 8), "MELKORA ");
    EXPECT_TRUE(device->Escapes().empty()) << "nothing reaches the scanner";

    // Reopening by the pseudo device's name: the job link hands its record over.
    sti.reset();
    Connect(vq::kInterfaceJobLink);
    EXPECT_EQ(vq::OpenStillImage(*sti, 0, "QZMgrJson", "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\7777"), 1);
    // Opening by name leaves that one entry, where opening by model listed two.
    EXPECT_EQ(sti->GetDeviceCount(), 1u);
    sti.reset();
    EXPECT_EQ(plat::global_live_blocks(), blocks) << "every list and record freed";
    // A COM library answers S_OK here only when none of its objects are in use, so both transports
    // must be gone first. The library is freed last, since the entry points lie inside it.
    EXPECT_EQ(entry("DllCanUnloadNow")(), S_OK);
    FreeLibrary(link);
}

}  // namespace
