// The SC_* exports as the driver calls them: the built library loaded with the platform
// loader, a device description, and the emulated scanner behind the fake ASPI library or
// a still-image device.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "DeviceDescription.h"
#include "StiTransport.h"
#include "VQ415T.h"
#include "com/com.h"
#include "control/GeometryExports.h"
#include "emulated_scanner/command_server_double.h"
#include "emulated_scanner/emulated_scanner.h"
#include "emulated_scanner/sti_device.h"
#include "fake_aspi/fake_aspi.h"
#include "test_root.h"
#include "win32/clock.h"
#include "win32/strings.h"

namespace {

using vq::IMAGE_AREA;
using vq::IMAGE_INFO;

// The process id is appended to the device ids below, so two test processes running at once do not
// use the same id.
const std::string kInstance = std::to_string(getpid());

// The whole structure is zeroed first, so fields not set here reach the library as zero. Copying
// one byte less than the array holds leaves the last zero in place, so a model name that is too
// long is cut but still terminated.
DEVICE_DESCRIPTION Description(const char* model, DWORD stillImage = 0, DWORD network = 0) {
    DEVICE_DESCRIPTION d;
    std::memset(&d, 0, sizeof(d));
    std::strncpy(d.ModelName, model, sizeof(d.ModelName) - 1);
    d.UseStillImage = stillImage;
    d.NetworkAttached = network;
    return d;
}

// Holds requests of one opcode until released, so a test can keep an export inside the
// command lock while it calls others.
class GateTarget : public emu::ScsiTarget {
public:
    // The inner target is borrowed, not owned, and must outlive this object.
    explicit GateTarget(emu::ScsiTarget* inner) : inner_(inner) {}
    // A held request blocks its own calling thread here. It announces itself through entered_
    // before it waits, which is what WaitEntered looks for, and goes on to the inner target after
    // Release.
    emu::ScsiAnswer Execute(const emu::ScsiRequest& r) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (held_ >= 0 && r.cdb[0] == held_) {
            entered_ = true;
            changed_.notify_all();
            // The wait ends when nothing is held at all. Calling Hold with another opcode instead
            // of Release would leave this request blocked.
            changed_.wait(lock, [this] { return !held(); });
        }
        // The mutex is dropped before the inner call, so a slow inner target does not block Hold,
        // Release or requests on other threads.
        lock.unlock();
        return inner_->Execute(r);
    }
    // Clearing entered_ makes the next WaitEntered wait for a new request and not return on an
    // earlier one. Call this before the request is started, or the request may slip through.
    void Hold(int opcode) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = opcode;
        entered_ = false;
    }
    // There is no timeout: if no request with the held opcode arrives, the caller waits for good.
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = -1;
        changed_.notify_all();
    }

private:
    // Reads held_ without locking, so the caller must already own mutex_. The wait predicate does,
    // because it runs with the lock taken.
    bool held() const { return held_ >= 0; }
    emu::ScsiTarget* inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // -1 lies outside the opcode range 0 to 255, so it can stand for an open gate.
    int held_ = -1;
    bool entered_ = false;
};

// Loads the built library afresh for each test and reaches its exports by name. Commands run from
// the library through the fake ASPI library and gate_ to scanner_, whose log and scripted faults
// the tests use. A test that opens a scanner stores the handle in handle_, and TearDown then
// closes it while the library and its transport still exist. A test that terminates the handle
// itself must set handle_ back to null.
class ExportsTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        plat::clock_set_virtual(true);
        plat::sti_clear_system_devices();
        // RTLD_LOCAL keeps the library's symbols out of the global scope, so the tests reach them
        // through dlsym on lib_. If loading fails, the assertion skips the test body but TearDown
        // still runs, hence its null checks.
        lib_ = dlopen((testsupport::program_folder() + "/libVQ415T.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
    }
    void TearDown() override {
        // The order matters: the handle is terminated while the fake ASPI library is still
        // attached, and the library is unloaded last because its code is needed for the call.
        if (handle_) Sym<decltype(&SC_Terminate)>("SC_Terminate")(handle_);
        handle_ = nullptr;
        fake_.reset();
        if (lib_) dlclose(lib_);
        plat::sti_clear_system_devices();
        plat::clock_set_virtual(false);
        testsupport::RootedTest::TearDown();
    }

    // F is the pointer type the export is called through. dlsym returns an untyped address, so a
    // wrong F would not be noticed here.
    template <class F>
    F Sym(const char* name) {
        void* p = dlsym(lib_, name);
        // An ASSERT cannot be used because the function returns a value. A missing export is
        // therefore reported by name and comes back as null.
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }

    void AttachAspi() {
        // The old fake is destroyed before the new one is built. Assignment alone would build the
        // new one first, and two would exist under the same name for a moment.
        fake_.reset();
        fake_ = std::make_unique<emu::FakeAspiLibrary>("WNASPI32", &gate_);
        ASSERT_TRUE(fake_->loaded());
    }
    // Does not store the handle. The caller must put a successful result in handle_ for TearDown
    // to close it.
    HANDLE Initialize(const DEVICE_DESCRIPTION& d, WORD* status) {
        return Sym<decltype(&SC_Initialize)>("SC_Initialize")(0, 0, 0, &d, 0, status);
    }
    // An open ASPI scanner, its command log cleared.
    void Open() {
        AttachAspi();
        // A value other than success, so the check for 0 also proves that the export wrote the
        // status.
        WORD status = 0xFFFF;
        const DEVICE_DESCRIPTION d = Description("vq-415T");
        handle_ = Initialize(d, &status);
        ASSERT_NE(handle_, nullptr);
        ASSERT_EQ(status, 0);
        scanner_.ClearLog();
    }

    emu::EmulatedScanner scanner_;
    // Declared after scanner_, whose address it takes, and before fake_, which points to it.
    // Members are destroyed in reverse order, so each user goes before what it uses.
    GateTarget gate_{&scanner_};
    std::unique_ptr<emu::FakeAspiLibrary> fake_;
    void* lib_ = nullptr;
    HANDLE handle_ = nullptr;
};

// Takes the call type and the lookup string from one spelling, so they cannot disagree. The name
// is used only inside decltype and as text, so the test program need not link against the export.
// It works only where Sym is in scope.
#define SC(name) Sym<decltype(&name)>(#name)

TEST_F(ExportsTest, InitializeReadsInquiryAndKeepsTheFirstFailedReadyStatus) {
    AttachAspi();
    // One scripted failure: the first ready test fails and the second passes, which gives the two
    // 0x00 entries counted below. The open succeeds, yet status keeps 268, so a caller has to
    // judge success by the handle and not by the status.
    scanner_.ScriptFault(0x00, emu::Fault::UnitAttention());
    WORD status = 0xFFFF;
    handle_ = Initialize(Description("vq-415T"), &status);
    ASSERT_NE(handle_, nullptr);
    EXPECT_EQ(status, 268);
    const auto inquiries = scanner_.LogOf(0x12);
    ASSERT_EQ(inquiries.size(), 1u);
    // Byte 4 of an INQUIRY command is the allocation length, so 96 bytes are requested.
    EXPECT_EQ(inquiries[0].cdb[4], 96);
    EXPECT_EQ(scanner_.LogOf(0x00).size(), 2u);
}

TEST_F(ExportsTest, InitializeFailsWhenTheScannerNeverGetsReady) {
    AttachAspi();
    // A not-ready sense that is neither 00/00 nor 80/00 is still a failure.
    scanner_.ScriptFault(0x00, emu::Fault::Check(2, 0x04, 0x01, 10));
    WORD status = 0;
    EXPECT_EQ(Initialize(Description("vq-415T"), &status), nullptr);
    EXPECT_EQ(status, 309);
    // Ten faults are scripted and ten attempts are logged, after which Initialize gives up. An
    // eleventh attempt would have met a ready scanner.
    EXPECT_EQ(scanner_.LogOf(0x00).size(), 10u);
}

TEST_F(ExportsTest, AspiRefusesTheCommandServerModel) {
    AttachAspi();
    WORD status = 0;
    EXPECT_EQ(Initialize(Description("vq-380H"), &status), nullptr);
    EXPECT_EQ(status, 267);
    // The empty log shows that the model is refused before any command is sent.
    EXPECT_TRUE(scanner_.Log().empty());
}

TEST_F(ExportsTest, NetworkModelWithNetworkFlagOpensTheNetworkLink) {
    CoInitialize(nullptr);
    // The same device backs both the network link and the system device list, under the same model
    // name. What tells the two routes apart is the count of link instances created.
    auto device = std::make_shared<emu::EmulatedStiDevice>(&scanner_);
    emu::CommandServerDouble link(vq::CLSID_LANSCANLINK, vq::IID_ILANSCANLINKStiMgr, device);
    link.AddDevice(plat::utf8_to_utf16("NET\\" + kInstance), u"vq-5100QZ");
    ASSERT_EQ(link.Register(), S_OK);
    emu::AddSystemStiDevice(device, plat::utf8_to_utf16("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + kInstance),
                            u"vq-5100QZ");

    WORD status = 0xFFFF;
    handle_ = Initialize(Description("vq-5100QZ", 1, 0), &status);
    ASSERT_NE(handle_, nullptr) << status;
    EXPECT_EQ(link.instancesCreated(), 0);  // without the flag: the system device
    // Closed by hand because the next Initialize overwrites handle_, and the first handle would
    // otherwise never be terminated.
    SC(SC_Terminate)(handle_);
    handle_ = nullptr;

    handle_ = Initialize(Description("vq-5100QZ", 1, 1), &status);
    ASSERT_NE(handle_, nullptr) << status;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(link.instancesCreated(), 1);
    SC(SC_Terminate)(handle_);
    handle_ = nullptr;
    // Checked before Revoke and CoUninitialize, so it shows that SC_Terminate itself let go of the
    // link's objects.
    EXPECT_EQ(link.liveObjects(), 0);
    link.Revoke();
    CoUninitialize();
}

TEST_F(ExportsTest, NullHandleAnswersWithoutTakingTheCommandLock) {
    Open();
    // Another thread stays inside the command lock for the whole table.
    gate_.Hold(0xC2);
    std::thread holder([&] {
        BYTE out[10];
        SC(SC_GetHardwareStatus)(handle_, sizeof(out), out);
    });
    // Until the request has arrived at the gate, the other thread might not own the command lock
    // yet and the calls below would prove nothing.
    gate_.WaitEntered();

    BYTE b[16] = {};
    DWORD d1 = 0, d2 = 0;
    WORD w1 = 0, w2 = 0, w3 = 0;
    IMAGE_AREA area{0, 0, 1200, 1200};
    IMAGE_INFO info{};
    const HANDLE h = nullptr;
    // The calls run one after another while the list is built, and the results are compared
    // afterwards. An export that waited for the lock would hang here, since Release comes later on
    // this same thread. The arguments are fillers, and b has 16 bytes to cover the largest length
    // passed with it.
    const std::vector<std::pair<const char*, DWORD>> results = {
        {"SC_Lock", SC(SC_Lock)(h)},
        {"SC_Unlock", SC(SC_Unlock)(h, 1)},
        {"SC_ResetDevice", SC(SC_ResetDevice)(h)},
        {"SC_ObjectPosition", SC(SC_ObjectPosition)(h, 1)},
        {"SC_Scan", SC(SC_Scan)(h, 1, 0, 0, b)},
        {"SC_ReadPaperSize", SC(SC_ReadPaperSize)(h, &w1, &w2, &w3, 0)},
        {"SC_GetReadInfo", SC(SC_GetReadInfo)(h, &d1, &d2)},
        {"SC_GetReadInfo2", SC(SC_GetReadInfo2)(h, &d1, &d2, 1)},
        {"SC_GetReadInfoAfter", SC(SC_GetReadInfoAfter)(h, &d1, &d2, &d1, &d2, &d1, &d2, &w1)},
        {"SC_GetReadInfoAfter2", SC(SC_GetReadInfoAfter2)(h, &d1, &d2, &d1, &d2, &d1, &d2, 1, &w1)},
        {"SC_GetHardwareStatus", SC(SC_GetHardwareStatus)(h, 10, b)},
        {"SC_GetHardwareStatus2", SC(SC_GetHardwareStatus2)(h, 10, b)},
        {"SC_GetHardwareStatus3", SC(SC_GetHardwareStatus3)(h, 10, b)},
        {"SC_GetHardwareStatus4", SC(SC_GetHardwareStatus4)(h, 1, 0, 8, b)},
        {"SC_GetButtonStatus2", SC(SC_GetButtonStatus2)(h, 8, b)},
        {"SC_ScannerControl", SC(SC_ScannerControl)(h, 1, b)},
        {"SC_ScannerControl2", SC(SC_ScannerControl2)(h, 1, b, 1)},
        {"SC_ScannerControl3", SC(SC_ScannerControl3)(h, 1, b, 1)},
        {"SC_CertifyControlF2", SC(SC_CertifyControlF2)(h, 1, b)},
        {"SC_SetFirstReadDate", SC(SC_SetFirstReadDate)(h, b, 16)},
        {"SC_SetEndorser", SC(SC_SetEndorser)(h, b)},
        {"SC_SendEndorserPattern", SC(SC_SendEndorserPattern)(h, 1, 16, b)},
        {"SC_SendGammaPattern", SC(SC_SendGammaPattern)(h, 1, b, 16)},
        {"SC_SendDitherPattern", SC(SC_SendDitherPattern)(h, 1, b, 16)},
        {"SC_SendPowerControl", SC(SC_SendPowerControl)(h, 1)},
        {"SC_SendOverScanSize", SC(SC_SendOverScanSize)(h, 1, 2, 3, 4, 5)},
        {"SC_SendLUT", SC(SC_SendLUT)(h, 0, b, 16)},
        {"SC_ModeSelectReserving", SC(SC_ModeSelectReserving)(h, 1)},
        {"SC_ModeSelectPowerControl", SC(SC_ModeSelectPowerControl)(h, 1)},
        {"SC_ModeSelectDrvFuncConfirm", SC(SC_ModeSelectDrvFuncConfirm)(h, 1)},
        {"SC_ModeSelectHighQualityPrint", SC(SC_ModeSelectHighQualityPrint)(h, 1, 2, 3, 4)},
        {"SC_ModeSelectSynchronousEjection", SC(SC_ModeSelectSynchronousEjection)(h, 1, 2, 3)},
        {"SC_ModeSelectBufferRead", SC(SC_ModeSelectBufferRead)(h, 1, 2, 3, 4)},
        {"SC_ModeSelectInterlaceRead", SC(SC_ModeSelectInterlaceRead)(h, 1, 2)},
        {"SC_ModeSelectSleepMode", SC(SC_ModeSelectSleepMode)(h, 1)},
        {"SC_ModeSelectDataStatistic", SC(SC_ModeSelectDataStatistic)(h, nullptr)},
        {"SC_ModeSelectLampTimer", SC(SC_ModeSelectLampTimer)(h, 1)},
        {"SC_ModeSelectDropOutColor", SC(SC_ModeSelectDropOutColor)(h, b)},
        {"SC_ModeSelectDoubleFeed", SC(SC_ModeSelectDoubleFeed)(h, 1, 2, 3)},
        {"SC_ModeSelectPageGuideColor", SC(SC_ModeSelectPageGuideColor)(h, 1)},
        {"SC_ModeSelectJobSeparation", SC(SC_ModeSelectJobSeparation)(h, 1)},
        {"SC_ModeSelectAutoDeskew", SC(SC_ModeSelectAutoDeskew)(h, 1, 2, 3, 4, 5, 6, 7, 8)},
        {"SC_ModeSelectAutoSizeDetect",
         SC(SC_ModeSelectAutoSizeDetect)(h, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13)},
        {"SC_ModeSelectPrePick", SC(SC_ModeSelectPrePick)(h, 1)},
        {"SC_TestUnitReady", SC(SC_TestUnitReady)(h)},
        {"SC_HardwareCheck", SC(SC_HardwareCheck)(h, 0)},
        {"SC_CheckPaperJam", SC(SC_CheckPaperJam)(h)},
        {"SC_SetWindow_SWParam", SC(SC_SetWindow_SWParam)(h, 0, b, nullptr, 0)},
        {"SC_SetWindow", SC(SC_SetWindow)(h, 0, b, nullptr, nullptr)},
        {"SC_GetLastError", SC(SC_GetLastError)(h, &w1, &w2, 0)},
        {"SC_SetHopperEmptyError", SC(SC_SetHopperEmptyError)(h)},
        {"SC_ResetLastError", SC(SC_ResetLastError)(h)},
    };
    for (const auto& r : results) EXPECT_EQ(r.second, 267u) << r.first;

    // The setters and getters take no lock either and answer their own values.
    EXPECT_EQ(SC(SC_SetReadPixelType)(h, 2), 0u);
    // Neither call takes a handle, so the value 4 set here and read back next is kept by the
    // library and not by a scanner.
    EXPECT_EQ(SC(SC_SetColorXferOrder)(4), 1u);
    EXPECT_EQ(SC(SC_GetColorXferOrder)(), 4u);
    EXPECT_EQ(SC(SC_UpdateObjPosTimeout)(5000), 1u);
    EXPECT_EQ(SC(SC_SetupImageLibPtr)(h, nullptr), 1u);
    EXPECT_EQ(SC(SC_GetScannerScannerCaps)(h, nullptr), 0u);
    EXPECT_EQ(SC(SC_TestUnitReady5207QX)(h), 0u);
    // The results of these four are not checked. The calls show that a null handle is accepted and
    // that they return while the lock is taken.
    SC(SC_SetWasteReadMode)(h, 1);
    SC(SC_SetJpegType)(h, 130);
    SC(SC_SetEachSide)(h, 1);
    SC(SC_SetReadReverse)(h, 1);
    WORD major = 0, minor = 0;
    EXPECT_EQ(SC(SC_CheckDLLVersion)(&major, &minor), 0u);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(SC(SC_ComputeImageInfo)(300, 300, 1, 0, 10200, 13200, &area, &info, nullptr), 1u);

    // Release has to come before join, because the holder thread cannot finish while its request
    // is held.
    gate_.Release();
    holder.join();
    // The single entry is the holder's own request; the SC_GetHardwareStatus calls with a null
    // handle sent nothing.
    EXPECT_EQ(scanner_.LogOf(0xC2).size(), 1u);
    EXPECT_EQ(scanner_.Log().size(), 1u);  // nothing else reached the scanner
}

TEST_F(ExportsTest, TerminateWithANullHandleOnlyClosesTheLocks) {
    Open();
    // Terminate answers 0 for a null handle, while the exports in the table above answer 267.
    EXPECT_EQ(SC(SC_Terminate)(nullptr), 0u);
    // The scanner object lives on; the exports run without a lock.
    EXPECT_EQ(SC(SC_Lock)(handle_), 0u);
    // The real handle must still be terminated after the null call. Setting handle_ to null then
    // keeps TearDown from doing it a second time.
    EXPECT_EQ(SC(SC_Terminate)(handle_), 0u);
    handle_ = nullptr;
    // A new open after the end.
    Open();
}

TEST_F(ExportsTest, FailedOperationsMapTheirSenseAndLastErrorReportsIt) {
    Open();
    BYTE out[10];
    WORD key = 0, word = 0;
    // Sense key 3 with ASC 0x80 and ASCQ 0x33. The export turns this into 372, and the raw sense
    // stays readable through SC_GetLastError.
    scanner_.ScriptFault(0xC2, emu::Fault::Check(3, 0x80, 0x33));
    EXPECT_EQ(SC(SC_GetHardwareStatus)(handle_, 10, out), 372u);
    EXPECT_EQ(SC(SC_GetLastError)(handle_, &key, &word, 0), 1u);
    EXPECT_EQ(key, 3);
    EXPECT_EQ(word, 0x3580);  // ASC low, ASCQ high; 0x33 reported as 0x35

    scanner_.ScriptFault(0xC2, emu::Fault::Check(2, 0x04, 0x01));
    EXPECT_EQ(SC(SC_GetHardwareStatus)(handle_, 10, out), 309u);
    scanner_.ScriptFault(0xC2, emu::Fault::Busy(1000));
    EXPECT_EQ(SC(SC_GetHardwareStatus)(handle_, 10, out), 268u);
    // Drops whatever remains of the busy fault, so the last call meets a scanner that answers
    // normally.
    scanner_.ClearFaults();
    EXPECT_EQ(SC(SC_GetHardwareStatus)(handle_, 10, out), 0u);
}

// The last argument of SC_GetLastError picks the action: 0 reports the last error, 1 saves it, 2
// restores the saved one and 3 writes the caller's values. The key and word pointers are inputs in
// mode 3 and outputs in mode 0.
TEST_F(ExportsTest, LastErrorModesSaveRestoreWriteAndReport) {
    Open();
    WORD key = 0, word = 0;
    struct Row {
        WORD written;
        WORD reported;
    } rows[] = {{0x23, 0x03}, {0x12, 0x12}, {0x14, 0x14}, {0x80, 0x80}, {0x15, 0x05}};
    // In these rows 0x12, 0x14 and 0x80 come back whole, while 0x23 and 0x15 come back as their
    // low four bits, 3 and 5. The word is reported as written.
    for (const Row& r : rows) {
        key = r.written;
        word = 0x0480;
        EXPECT_EQ(SC(SC_GetLastError)(handle_, &key, &word, 3), 1u);
        // Cleared so that the values checked below must come from the report and not from the
        // write.
        key = word = 0;
        SC(SC_GetLastError)(handle_, &key, &word, 0);
        EXPECT_EQ(key, r.reported) << std::hex << r.written;
        EXPECT_EQ(word, 0x0480);
    }
    SC(SC_GetLastError)(handle_, &key, &word, 1);  // save 0x15 / 0x0480
    // Leaves sense key 3 with ASC 0x80 and ASCQ 0x03, read as the word 0x0380. It replaces the
    // current error but not the saved one.
    EXPECT_EQ(SC(SC_SetHopperEmptyError)(handle_), 1u);
    SC(SC_GetLastError)(handle_, &key, &word, 0);
    EXPECT_EQ(key, 3);
    EXPECT_EQ(word, 0x0380);
    EXPECT_EQ(SC(SC_ResetLastError)(handle_), 1u);
    SC(SC_GetLastError)(handle_, &key, &word, 0);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(word, 0);
    SC(SC_GetLastError)(handle_, &key, &word, 2);  // restore
    SC(SC_GetLastError)(handle_, &key, &word, 0);
    // The error saved before the hopper call and the reset is back. The last row wrote 0x15, which
    // is reported as 5.
    EXPECT_EQ(key, 5);
    EXPECT_EQ(word, 0x0480);
}

TEST_F(ExportsTest, ReadyTestRetriesAndHardwareCheckSetsTheHopperSense) {
    Open();
    scanner_.ScriptFault(0x00, emu::Fault::UnitAttention());
    EXPECT_EQ(SC(SC_TestUnitReady)(handle_), 268u);  // the failed attempt's status stays
    // Ten faults use up all attempts, so the call fails with 14 and not with the 268 of a passing
    // failure. The next call returns 0, which shows that no scripted fault was left.
    scanner_.ScriptFault(0x00, emu::Fault::UnitAttention(10));
    EXPECT_EQ(SC(SC_TestUnitReady)(handle_), 14u);
    EXPECT_EQ(SC(SC_TestUnitReady)(handle_), 0u);

    // The emulated answer to opcode 0xC2, ten bytes of which byte 3 matters here. 0x80 gives 273
    // when the second argument is 0 and is passed over when it is 1, while 0x20 gives 272 even
    // with 1.
    scanner_.hardwareStatus[0xC2] = {0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(SC(SC_HardwareCheck)(handle_, 1), 0u);
    EXPECT_EQ(SC(SC_HardwareCheck)(handle_, 0), 273u);
    WORD key = 0, word = 0;
    // No command failed here. The hardware check itself stored the same sense that
    // SC_SetHopperEmptyError sets.
    SC(SC_GetLastError)(handle_, &key, &word, 0);
    EXPECT_EQ(key, 3);
    EXPECT_EQ(word, 0x0380);
    scanner_.hardwareStatus[0xC2][3] = 0x20;
    EXPECT_EQ(SC(SC_HardwareCheck)(handle_, 1), 272u);
}

TEST_F(ExportsTest, ForwardingExportsHandTheirArgumentsToTheOperation) {
    Open();
    const BYTE pattern[16] = {1, 2, 3, 4, 0, 8, 0, 9};
    EXPECT_EQ(SC(SC_SendGammaPattern)(handle_, 5, pattern, sizeof(pattern)), 0u);
    const auto sends = scanner_.LogOf(0x2A);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].cdb[2], 0x03);
    // The second argument of the export arrives unchanged in command byte 5, and the pattern
    // follows as the data.
    EXPECT_EQ(sends[0].cdb[5], 5);
    EXPECT_EQ(sends[0].dataOut.size(), sizeof(pattern));

    BYTE table[256];
    // A falling table makes position visible: entry 0 is 255, so finding 255 at data byte 10 shows
    // that the table starts right after a 10-byte header. 10 + 256 gives the 266 bytes.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(255 - i);
    // Success is 1 here, unlike the 0 of SC_SendGammaPattern.
    EXPECT_EQ(SC(SC_SendLUT)(handle_, 0, table, 16), 1u);  // the operation's own result
    const auto lut = scanner_.LogOf(0x2A).back();
    EXPECT_EQ(lut.cdb[2], 0x83);
    ASSERT_EQ(lut.dataOut.size(), 266u);
    EXPECT_EQ(lut.dataOut[10], 255);

    EXPECT_EQ(SC(SC_UpdateObjPosTimeout)(0), 1u);
    EXPECT_EQ(SC(SC_ObjectPosition)(handle_, 7), 0u);
    // The argument 7 is sent as 1 in the low three bits, so the operation translates the value and
    // does not copy it.
    EXPECT_EQ(scanner_.LogOf(0x31).back().cdb[1] & 0x07, 1);
}

// A driver's window record: header, then the description from byte 8.
std::vector<BYTE> WindowRecord(WORD resolution, BYTE composition, BYTE bits) {
    std::vector<BYTE> r(138, 0);
    BYTE* d = r.data() + 8;
    // Numbers in the record are stored low byte first: 300 is 0x012C, so byte 2 gets 0x2C and byte
    // 3 gets 0x01. The same value is used for both directions.
    d[2] = static_cast<BYTE>(resolution);
    d[3] = static_cast<BYTE>(resolution >> 8);
    d[4] = d[2];
    d[5] = d[3];
    // Only the second byte of the field is set: 0x28 there means 0x2800, which is 10240. The
    // length works the same way, 0x3300 being 13056.
    d[15] = 0x28;  // width 10240
    d[19] = 0x33;  // length 13056
    d[25] = composition;
    d[26] = bits;
    // Three entries per group, two bytes apart. The values fit in one byte, so the byte after each
    // stays zero.
    for (int c = 0; c < 3; ++c) {
        d[102 + 2 * c] = 255;
        d[108 + 2 * c] = 128;
        d[114 + 2 * c] = 128;
        d[120 + 2 * c] = 10;
    }
    return r;
}

TEST_F(ExportsTest, SetWindowSendsTheBuiltWindowAndItsToneTable) {
    Open();
    std::vector<BYTE> front = WindowRecord(300, 0, 1);
    EXPECT_EQ(SC(SC_SetWindow_SWParam)(handle_, 0, front.data(), nullptr, 0), 0u);
    // An 8-byte header and one 64-byte window. Header byte 7 holds the size of one window.
    ASSERT_EQ(scanner_.window.size(), 72u);
    EXPECT_EQ(scanner_.window[7], 64);
    EXPECT_EQ(scanner_.window[8], 0x00);
    EXPECT_EQ(scanner_.window[8 + 40], 0x00);
    const auto tables = scanner_.LogOf(0x2A);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].cdb[2], 0x83);
    ASSERT_EQ(tables[0].dataOut.size(), 266u);
    EXPECT_EQ(tables[0].dataOut[10 + 100], 100);  // the identity table

    // Duplex colour: the read pixel type chooses the colour builder.
    SC(SC_SetReadPixelType)(handle_, 2);
    std::vector<BYTE> back = WindowRecord(600, 5, 24);
    scanner_.ClearLog();
    EXPECT_EQ(SC(SC_SetWindow_SWParam)(handle_, 1, front.data(), back.data(), 2), 0u);
    // 8 + 2 * 64 bytes. Header byte 7 stays 64 because it gives the size of each window, not of
    // both. The back window starts at byte 72 with the id 0x80.
    ASSERT_EQ(scanner_.window.size(), 136u);
    EXPECT_EQ(scanner_.window[7], 64);
    EXPECT_EQ(scanner_.window[8 + 40], 0xC1);
    EXPECT_EQ(scanner_.window[72], 0x80);
    EXPECT_EQ(scanner_.window[72 + 40], 0xC1);
    // 600 is 0x0258 and its low byte 0x58 sits in byte 3, so the sent window has the high byte
    // first, the reverse of the driver's record.
    EXPECT_EQ(scanner_.window[72 + 3], 600 & 0xFF);
    EXPECT_TRUE(scanner_.LogOf(0x2A).empty());  // tables 2: no table download
}

TEST_F(ExportsTest, BackSideWindowMarksTheNextScan) {
    Open();
    std::vector<BYTE> front = WindowRecord(300, 0, 1);
    // Byte 8 of the record is the first byte of the description and holds the window id; 0x80 is
    // the back side.
    front[8] = 0x80;
    EXPECT_EQ(SC(SC_SetWindow_SWParam)(handle_, 0, front.data(), nullptr, 2), 0u);
    EXPECT_EQ(scanner_.window[8], 0x80);
    BYTE id = 0;
    EXPECT_EQ(SC(SC_Scan)(handle_, 1, 0, 0, &id), 0u);
    // id went in as 0, so SC_Scan wrote the back side mark there. The same byte is the data sent
    // with the scan command.
    EXPECT_EQ(id, 0x80);
    ASSERT_EQ(scanner_.LogOf(0x1B).size(), 1u);
    EXPECT_EQ(scanner_.LogOf(0x1B)[0].dataOut, std::vector<BYTE>{0x80});

    // A front side window has to clear the mark again, or the next scan would still ask for the
    // back side.
    front[8] = 0x00;
    EXPECT_EQ(SC(SC_SetWindow_SWParam)(handle_, 0, front.data(), nullptr, 2), 0u);
    id = 0;
    EXPECT_EQ(SC(SC_Scan)(handle_, 1, 0, 0, &id), 0u);
    EXPECT_EQ(id, 0);
}

TEST_F(ExportsTest, OlderSetWindowSendsTheRecordAndAToneCurve) {
    Open();
    std::vector<BYTE> record = WindowRecord(300, 0, 1);
    EXPECT_EQ(SC(SC_SetWindow)(handle_, 1, record.data(), nullptr, nullptr), 0u);
    // Two windows are sent although no back record was passed. The second starts at byte 104 with
    // the id 0x80 and runs for 100 bytes to the end, which matches the 100 in byte 6.
    ASSERT_EQ(scanner_.window.size(), 204u);
    EXPECT_EQ(scanner_.window[104], 0x80);
    EXPECT_EQ(scanner_.window[6], 100);
    const auto tables = scanner_.LogOf(0x2A);
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].dataOut.size(), 266u);
}

// One case: the inputs of SC_ComputeImageInfo, then its expected result and the expected fields of
// the image record. Areas and maxima are in 1/1200 inch.
struct GeometryRow {
    WORD xRes, yRes, bits;
    DWORD format;
    IMAGE_AREA area;
    DWORD maxWidth, maxLength;
    DWORD result;
    DWORD width, length, bytes, pixels, lines;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GeometryRow.
void PrintTo(const GeometryRow& g, std::ostream* os) {
    *os << g.xRes << "x" << g.yRes << "dpi_" << g.bits << "bit_" << g.area.dwLeft << "_" << g.area.dwTop << "_"
        << g.area.dwWidth << "x" << g.area.dwLength;
}

// Each row loads the library again through the fixture. No scanner is opened, because the
// computation takes no handle.
class ImageInfo : public ExportsTest, public ::testing::WithParamInterface<GeometryRow> {};

TEST_P(ImageInfo, ComputesTheImageOfTheArea) {
    const GeometryRow& g = GetParam();
    IMAGE_INFO info;
    // Filled with a pattern so that a field the export leaves unwritten fails the comparison, also
    // in the rows that expect zeros.
    std::memset(&info, 0xCC, sizeof(info));
    const WORD round = 0;
    EXPECT_EQ(SC(SC_ComputeImageInfo)(g.xRes, g.yRes, g.bits, g.format, g.maxWidth, g.maxLength, &g.area, &info,
                                      &round),
              g.result);
    // The width follows from the rounded line. In the first row 37.5 bytes become 40, which is 320
    // pixels, and 320 * 1200 / 300 gives 1280 where 1200 was requested.
    EXPECT_EQ(info.dwWidth, g.width);
    EXPECT_EQ(info.dwLength, g.length);
    EXPECT_EQ(info.dwBytesPerLine, g.bytes);
    EXPECT_EQ(info.dwPixelsPerLine, g.pixels);
    EXPECT_EQ(info.dwLines, g.lines);
}

// Lines are whole multiples of 4 bytes. In the row that is too wide, 10200 - 1200 leaves 9000, or
// 2250 pixels of one byte each. That is rounded down to 2248, and 2248 * 4 gives the width 8992.
// In the row that is too long, 13200 - 1200 leaves 12000, or 3000 lines.
INSTANTIATE_TEST_SUITE_P(
    Areas, ImageInfo,
    ::testing::Values(
        // One inch at 300 dpi, 1 bit: 37.5 bytes exact, 36 rounded down, 40 up.
        GeometryRow{300, 300, 1, 0, {0, 0, 1200, 1200}, 10200, 13200, 1, 1280, 1200, 40, 320, 300},
        // 24 bits: the length is always re-rounded, so the result is 0.
        GeometryRow{200, 200, 24, 0, {0, 0, 2400, 2400}, 10200, 13200, 0, 2400, 2400, 1200, 400, 400},
        GeometryRow{200, 200, 24, 4, {0, 0, 2400, 1200}, 10200, 13200, 0, 2400, 1200, 1200, 400, 200},
        // Wider than the maximum: cut to what fits.
        GeometryRow{300, 300, 8, 0, {1200, 0, 12000, 1200}, 10200, 13200, 0, 8992, 1200, 2248, 2248, 300},
        // Longer than the maximum: clipped.
        GeometryRow{300, 300, 8, 0, {0, 1200, 1200, 14400}, 10200, 13200, 0, 1200, 12000, 300, 300, 3000},
        // An area outside the maximum gives no width or length, not a wrapped one.
        GeometryRow{300, 300, 8, 0, {12000, 14400, 1200, 1200}, 10200, 13200, 0, 0, 0, 0, 0, 0},
        // Zero resolution or depth: adjusted, an empty record.
        GeometryRow{0, 300, 8, 0, {0, 0, 1200, 1200}, 10200, 13200, 0, 0, 0, 0, 0, 0},
        GeometryRow{300, 0, 8, 0, {0, 0, 1200, 1200}, 10200, 13200, 0, 0, 0, 0, 0, 0},
        GeometryRow{300, 300, 0, 0, {0, 0, 1200, 1200}, 10200, 13200, 0, 0, 0, 0, 0, 0}));

TEST_F(ExportsTest, ComputeImageInfo2CentresAndReadsTheBlockSize) {
    IMAGE_AREA area{0, 0, 1200, 1200};
    IMAGE_INFO info{};
    const WORD flags[3] = {0, 0, 0};
    EXPECT_EQ(SC(SC_ComputeImageInfo2)(300, 300, 1, 0, 10200, 13200, 8500, 0, &area, &info, flags), 1u);
    EXPECT_EQ(info.dwBytesPerLine, 40u);
    EXPECT_EQ(info.dwReadBlockSize, 0x10000u);  // the fixed block at load
    // Centring on a narrow sheet: the rounded-up width would pass the maximum.
    const WORD centred[3] = {1, 0, 0};
    IMAGE_AREA wide{0, 0, 9000, 1200};
    // 9000 at 300 dpi is 2250 pixels. Rounded up to 284 bytes it is 2272 pixels or 9088 wide, and
    // 850 + 9088 = 9938 stays within 10200. With the 7000 sheet below, 1600 + 9088 = 10688 does
    // not.
    EXPECT_EQ(SC(SC_ComputeImageInfo2)(300, 300, 1, 0, 10200, 13200, 8500, 0, &wide, &info, centred), 1u);
    EXPECT_EQ(info.dwBytesPerLine, 284u);  // 281.25 exact: rounded up while it fits
    EXPECT_EQ(SC(SC_ComputeImageInfo2)(300, 300, 1, 0, 10200, 13200, 7000, 0, &wide, &info, centred), 1u);
    EXPECT_EQ(info.dwBytesPerLine, 280u);  // shifted by 1600 it would not: rounded down
    // A null area is answered with 0 and not dereferenced.
    EXPECT_EQ(SC(SC_ComputeImageInfo2)(300, 300, 1, 0, 10200, 13200, 8500, 0, nullptr, &info, centred), 0u);
}

}  // namespace

namespace {

// Opens the scanner as a system still-image device in place of the ASPI library. The base
// fixture's TearDown closes the handle and clears the device list.
class ButtonStatusTest : public ExportsTest {
protected:
    void OpenStillImage() {
        device = std::make_shared<emu::EmulatedStiDevice>(&scanner_);
        emu::AddSystemStiDevice(device, plat::utf8_to_utf16("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + kInstance),
                                u"vq-415T");
        WORD status = 0xFFFF;
        handle_ = Initialize(Description("vq-415T", 1), &status);
        ASSERT_NE(handle_, nullptr) << status;
    }
    // Shared with the system device list, so a test can change the device's answers after the
    // library has opened it.
    std::shared_ptr<emu::EmulatedStiDevice> device;
};

TEST_F(ButtonStatusTest, DecodesTheButtonAnswerAndTheIdleByte) {
    OpenStillImage();
    // Answer byte 0 tells how many button codes follow: 0x81 one, 0x82 two. Code 3 sets 0x01 and
    // code 2 sets 0x04, so both together give 0x05. The function is the low four bits of byte 6,
    // 0x25 giving 5. The row with 0x83 yields no buttons and no function. The idle byte depends on
    // the scanner's status byte alone: 0 gives 0x80 and 1 gives 0x00.
    struct Row {
        BYTE answer[8];
        BYTE statusByte;
        BYTE idle, buttons, function;
    } rows[] = {
        {{0x81, 3, 0, 0, 0, 0, 0x25, 0}, 1, 0x00, 0x01, 0x05},
        {{0x81, 2, 0, 0, 0, 0, 0x17, 0}, 0, 0x80, 0x04, 0x07},
        {{0x82, 3, 2, 0, 0, 0, 0x03, 0}, 0, 0x80, 0x05, 0x03},
        {{0x83, 3, 2, 0, 0, 0, 0x03, 0}, 1, 0x00, 0x00, 0x00},
    };
    for (const Row& r : rows) {
        std::memcpy(device->function9Answer, r.answer, 8);
        scanner_.statusByte = r.statusByte;
        // Cleared for each row, so nothing decoded for the previous row can satisfy the checks.
        BYTE data[6] = {};
        EXPECT_EQ(SC(SC_GetButtonStatus)(handle_, 0, data), 0u);
        EXPECT_EQ(data[3], r.idle) << std::hex << int(r.answer[0]) << int(r.answer[1]);
        EXPECT_EQ(data[4], r.buttons);
        EXPECT_EQ(data[5], r.function);
    }
    // The null handle is answered before the null data pointer matters.
    EXPECT_EQ(SC(SC_GetButtonStatus)(nullptr, 0, nullptr), 267u);
}

}  // namespace
