/*
 * Runs SCSI requests through the ASPI transport against a fake library that hands them to an
 * emulated scanner. A test opens the transport, builds a request block, executes it and then
 * checks four results that belong together: the return value, the completed flag, the error kind
 * and the sense bytes. The scanner's log shows what arrived at the other end, and scripted faults
 * decide how it answers. The library has to be there before the transport is created and must
 * outlive it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Aspi32.h"
#include "emulated_scanner/emulated_scanner.h"
#include "fake_aspi/fake_aspi.h"
#include "test_root.h"
#include "transport_support.h"
#include "win32/clock.h"

namespace {

using namespace transport_test;

class AspiTransportTest : public testsupport::RootedTest {
protected:
    // The fake library comes first because the transport looks for its library when it is
    // constructed. Buffer 0 gets 0x8000 bytes, which is the limit for a single request in these
    // tests, and a request may take 15000 ms.
    void Open(const std::string& library = "WNASPI32") {
        fake = std::make_unique<emu::FakeAspiLibrary>(library, &scanner);
        ASSERT_TRUE(fake->loaded());
        aspi = std::make_unique<vq::CAspi32>();
        ASSERT_TRUE(aspi->OpenTransport(1, 4));
        ASSERT_TRUE(aspi->AllocateBuffer(0, 0x8000));
        aspi->SetTimeout(15000);
    }
    void TearDown() override {
        // The transport goes before the library it calls into.
        aspi.reset();
        fake.reset();
        testsupport::RootedTest::TearDown();
    }

    // Declared first and so destroyed last, since the fake library keeps a pointer to it.
    emu::EmulatedScanner scanner;
    std::unique_ptr<emu::FakeAspiLibrary> fake;
    std::unique_ptr<vq::CAspi32> aspi;
};

TEST_F(AspiTransportTest, LibraryByOrdinalsOrByNames) {
    Open("WNASPI32");
    EXPECT_EQ(aspi->GetInterfaceKind(), vq::kInterfaceAspiWnaspi);
    EXPECT_TRUE(aspi->HasHostAdapter());
    // Both are released before the second Open, so that the new transport can find only the
    // library with the other name.
    aspi.reset();
    fake.reset();

    Open("HATASPI");
    EXPECT_EQ(aspi->GetInterfaceKind(), vq::kInterfaceAspiHataspi);
    EXPECT_EQ(aspi->HostAdapterCount(), 1u);
}

// No fake library is created here, so the transport finds none: its interface kind is 0 and
// opening fails with its own error kind.
TEST_F(AspiTransportTest, WithoutLibraryTheTransportDoesNotOpen) {
    vq::CAspi32 none;
    EXPECT_EQ(none.GetInterfaceKind(), 0u);
    EXPECT_FALSE(none.HasHostAdapter());
    EXPECT_FALSE(none.OpenTransport(1, 4));
    EXPECT_EQ(none.ErrorKind(), vq::kTransportNoAspi);
}

TEST_F(AspiTransportTest, GoodDataInRequestDeliversTheAnswer) {
    Open();
    SRB_ExecSCSICmd srb = Request(Inquiry(96), SRB_DIR_IN, 96);
    BOOL completed = FALSE;
    EXPECT_TRUE(aspi->ExecuteRequest(&srb, 0, 96, &completed));
    EXPECT_TRUE(completed);
    EXPECT_EQ(aspi->ErrorKind(), vq::kTransportOk);
    EXPECT_EQ(std::memcmp(aspi->BufferAddress(0), scanner.inquiry.data(), 96), 0);
    // A single log entry shows that the transport sent the inquiry once and added no command of
    // its own.
    ASSERT_EQ(scanner.Log().size(), 1u);
    EXPECT_EQ(scanner.Log()[0].cdb, Inquiry(96));
}

// A bad target status goes into the high byte of the sense word with SS_ERR below it, and the
// sense key reads 0x80: status 0x18 gives 0x1800 | SS_ERR. A host adapter error is reported
// differently, with the host status in the place of the sense key and a sense word of 0.
TEST_F(AspiTransportTest, FailedRequestsLeaveKindAndSense) {
    Open();
    struct Case {
        const char* name;
        BYTE target;
        BYTE host;
        BOOL result;
        DWORD kind;
        BYTE senseKey;
        WORD word;
    } cases[] = {
        {"reservation conflict", 0x18, 0, FALSE, vq::kTransportReservationConflict, 0x80, 0x1800 | SS_ERR},
        {"busy", 0x08, 0, FALSE, vq::kTransportBusy, 0x80, 0x0800 | SS_ERR},
        {"good target, failed request", 0x00, 0, FALSE, vq::kTransportFailed, 0x80, SS_ERR},
        {"host adapter", 0x00, HASTAT_SEL_TO, FALSE, vq::kTransportFailed, HASTAT_SEL_TO, 0},
    };
    for (const Case& c : cases) {
        emu::ScsiAnswer a;
        a.requestStatus = emu::kRequestError;
        a.targetStatus = c.target;
        a.hostStatus = c.host;
        // The fault is tied to operation code 0x00, test unit ready, which is the command sent
        // next.
        scanner.ScriptFault(0x00, emu::Fault::Raw(a));
        SRB_ExecSCSICmd srb = Request(TestUnitReady(), SRB_DIR_OUT, 0);
        // Starts as TRUE, so the check for FALSE proves that the call wrote it.
        BOOL completed = TRUE;
        EXPECT_EQ(aspi->ExecuteRequest(&srb, 0, 0, &completed), c.result) << c.name;
        EXPECT_FALSE(completed) << c.name;
        EXPECT_EQ(aspi->ErrorKind(), c.kind) << c.name;
        EXPECT_EQ(aspi->SenseBuffer()[2], c.senseKey) << c.name;
        EXPECT_EQ(SenseWord(*aspi), c.word) << c.name;
    }
}

// A check condition returns TRUE although the request did not complete, because the device did
// answer. A caller must therefore look at the completed flag or the error kind and not at the
// return value alone.
TEST_F(AspiTransportTest, CheckConditionIsAnAnswerWithSense) {
    Open();
    scanner.ScriptFault(0x00, emu::Fault::Check(3, 0x80, 0x03));
    SRB_ExecSCSICmd srb = Request(TestUnitReady(), SRB_DIR_OUT, 0);
    BOOL completed = TRUE;
    EXPECT_TRUE(aspi->ExecuteRequest(&srb, 0, 0, &completed));
    EXPECT_FALSE(completed);
    EXPECT_EQ(aspi->ErrorKind(), vq::kTransportCheckCondition);
    EXPECT_EQ(aspi->SenseBuffer()[2], 3);
    // The last two arguments of the fault form the word with the third one as high byte: 0x80 and
    // 0x03 give 0x0380.
    EXPECT_EQ(SenseWord(*aspi), 0x0380);
}

TEST_F(AspiTransportTest, RequestThatNeverCompletesTimesOut) {
    // With the virtual clock the 15 second timeout passes without a real wait. It is switched on
    // before the start time is read, so both readings come from the same clock.
    plat::clock_set_virtual(true);
    Open();
    fake->SetPending(true);
    SRB_ExecSCSICmd srb = Request(TestUnitReady(), SRB_DIR_OUT, 0);
    BOOL completed = TRUE;
    const ULONGLONG start = plat::clock_now_ms();
    EXPECT_FALSE(aspi->ExecuteRequest(&srb, 0, 0, &completed));
    EXPECT_FALSE(completed);
    EXPECT_EQ(aspi->ErrorKind(), vq::kTransportFailed);
    EXPECT_GE(plat::clock_now_ms() - start, 15000u);
}

TEST_F(AspiTransportTest, DataOutPayloadReachesTheScanner) {
    Open();
    const BYTE payload[4] = {1, 2, 3, 4};
    std::memcpy(aspi->BufferAddress(0), payload, 4);
    // Byte 2 of the command is 0x83, byte 5 is 1 and bytes 6 to 8 hold the length 4. The scanner
    // files the payload under the first two, as (0x83 << 16) | 1.
    SRB_ExecSCSICmd srb = Request({0x2A, 0, 0x83, 0, 0, 1, 0, 0, 4, 0}, SRB_DIR_OUT, 4);
    BOOL completed = FALSE;
    EXPECT_TRUE(aspi->ExecuteRequest(&srb, 0, 4, &completed));
    EXPECT_EQ(scanner.Log().back().dataOut, std::vector<BYTE>(payload, payload + 4));
    EXPECT_EQ(scanner.sent[(0x83u << 16) | 1], std::vector<BYTE>(payload, payload + 4));
}

TEST_F(AspiTransportTest, RequestLongerThanItsBufferIsNotSent) {
    Open();
    // 0x9000 bytes do not fit the 0x8000 of buffer 0, so the request is turned down before
    // anything reaches the scanner.
    SRB_ExecSCSICmd srb = Request(Inquiry(96), SRB_DIR_IN, 0x9000);
    BOOL completed = TRUE;
    EXPECT_FALSE(aspi->ExecuteRequest(&srb, 0, 0x9000, &completed));
    EXPECT_EQ(aspi->ErrorKind(), vq::kTransportFailed);
    EXPECT_TRUE(scanner.Log().empty());
}

TEST_F(AspiTransportTest, ResetRequest) {
    Open();
    // SendReset takes no argument and works from the transport's own request block, so the command
    // has to be written there first.
    SRB_ExecSCSICmd* block = aspi->GetRequestBlock();
    std::memset(block, 0, sizeof(*block));
    block->SRB_Cmd = SC_RESET_DEV;
    EXPECT_TRUE(aspi->SendReset());
    EXPECT_EQ(aspi->ErrorKind(), vq::kTransportOk);
    EXPECT_EQ(fake->ResetCount(), 1u);
}

}  // namespace
