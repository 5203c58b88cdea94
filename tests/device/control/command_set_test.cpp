/*
 * Drives CScanFunc against the emulated scanner and checks both ends: the command blocks and data
 * the scanner logged, and the result, error kind and sense data the caller gets. A test scripts
 * answers or faults by opcode, runs a command and then reads the log, which grows until it is
 * cleared. Waits pass on the virtual clock, so retry counts and deadlines can be checked as
 * figures without real delays. The groups go from block layout through READ residues, busy retries
 * and buffer limits to image reads, reset, search and connecting.
 */
#include <functional>

#include "OpcodeNames.h"
#include "Trace.h"
#include "command_set_support.h"
#include "win32/memory.h"

namespace {

using namespace command_test;
using emu::DataDir;
using emu::Fault;

// One command and what the scanner must log for it. The run function has to send exactly one
// command, and length is the transfer length given to the transport, which the block itself need
// not carry.
struct CdbCase {
    const char* name;
    std::function<BOOL(vq::CScanFunc&)> run;
    std::vector<BYTE> cdb;
    DataDir dir;
    DWORD length;
    std::vector<BYTE> payload;  // checked when not empty
};

TEST_F(CommandSetTest, EveryCommandBuildsItsListedBlock) {
    // LUN 1 shows in bits 7-5 of byte 1 where the table names it; 0x5A is the control byte.
    scan->SetAddress(0, 0, 1);
    scan->SetControlByte(0x5A);
    // Gives the vital page the 60 bytes that the INQUIRY case asks for.
    scanner.vpdPages[0xF0] = std::vector<BYTE>(60, 1);
    BYTE in[64];
    const BYTE ids[2] = {0x00, 0x80};
    const BYTE text[16] = {'S', 'T', 'A', 'R', 'T', ' ', 'S', 'C', 'A', 'N', ' ', ' ', ' ', ' ', ' ', ' '};
    const BYTE window[72] = {};
    const BYTE four[4] = {1, 2, 3, 4};
    // The counter 0x1234 is stored low byte first here and must go out high byte first, as 0x12,
    // 0x34.
    const BYTE endorser[6] = {0x01, 0x00, 0x34, 0x12, 0, 0};
    // Only the low nibble is used and the LUN bits are added: 0x25 becomes 0x20 + 5 = 0x25, and
    // 0x13 becomes 0x20 + 3 = 0x23.
    const BYTE f25 = 0x25, f01 = 0x01, f13 = 0x13;
    // Byte 1 starts from LUN 1 shifted left five bits, 0x20. The vital page flag makes it 0x21,
    // and a third-party reserve for id 5 gives 0x20 + 0x10 + (5 << 1) = 0x3A. Multi-byte values go
    // out high byte first, and the object position count 0x1234567 loses its top digit to become
    // 23 45 67. Cases with an empty payload leave the data unchecked.
    const std::vector<CdbCase> cases = {
        {"TEST UNIT READY", [](vq::CScanFunc& s) { return s.TestUnitReady(nullptr); },
         {0x00, 0x20, 0, 0, 0, 0}, DataDir::Out, 0, {}},
        {"REQUEST SENSE", [&](vq::CScanFunc& s) { return s.RequestSense(18, in); },
         {0x03, 0x20, 0, 0, 18, 0x5A}, DataDir::In, 18, {}},
        {"READ STATUS BYTE", [&](vq::CScanFunc& s) { return s.ReadStatusByte(in); },
         {0x08, 0x20, 0, 0, 1, 0x5A}, DataDir::In, 1, {}},
        {"INQUIRY vital page", [&](vq::CScanFunc& s) { return s.Inquiry(TRUE, 0xF0, 60, in); },
         {0x12, 0x21, 0xF0, 0, 60, 0x5A}, DataDir::In, 60, {}},
        {"MODE SELECT", [](vq::CScanFunc& s) { return s.ModeSelectPrePick(7); },
         {0x15, 0x30, 0, 0, 12, 0}, DataDir::Out, 12, {0, 0, 0, 0, 0x33, 6, 7, 0, 0, 0, 0, 0}},
        {"RESERVE UNIT third party", [](vq::CScanFunc& s) { return s.ReserveUnit(TRUE, 5); },
         {0x16, 0x3A, 0, 0, 0, 0}, DataDir::Out, 0, {}},
        {"RELEASE UNIT", [](vq::CScanFunc& s) { return s.ReleaseUnit(FALSE, 0); },
         {0x17, 0x20, 0, 0, 0, 0}, DataDir::Out, 0, {}},
        {"SCAN", [&](vq::CScanFunc& s) { return s.Scan(2, 0, 0, ids); },
         {0x1B, 0x20, 0, 0, 2, 0}, DataDir::Out, 2, {0x00, 0x80}},
        {"RECEIVE DIAGNOSTIC RESULT", [&](vq::CScanFunc& s) { return s.ReceiveDiagnosticResult(24, in); },
         {0x1C, 0x20, 0, 0, 24, 0x5A}, DataDir::In, 24, {}},
        {"SEND DIAGNOSTIC all bits", [&](vq::CScanFunc& s) { return s.SendDiagnostic(1, 1, 1, 1, 16, text); },
         {0x1D, 0x37, 0, 0, 16, 0x5A}, DataDir::Out, 16, {}},
        {"SEND DIAGNOSTIC of the caller's data", [&](vq::CScanFunc& s) { return s.SendDiagnosticData(text, 16); },
         {0x1D, 0x20, 0, 0, 16, 0}, DataDir::Out, 16, {}},
        {"SET WINDOW", [&](vq::CScanFunc& s) { return s.SetWindow(0, window, sizeof(window)); },
         {0x24, 0x20, 0, 0, 0, 0, 0, 0, 72, 0}, DataDir::Out, 72, {}},
        {"READ(10) has no LUN", [&](vq::CScanFunc& s) { return s.Read(0x80, 0x80, 16, in, 0, nullptr, FALSE); },
         {0x28, 0, 0x80, 0, 0, 0x80, 0, 0, 16, 0}, DataDir::In, 16, {}},
        {"SEND(10)", [&](vq::CScanFunc& s) { return s.Send(0x84, 0x0102, 4, four); },
         {0x2A, 0x20, 0x84, 0, 0x01, 0x02, 0, 0, 4, 0}, DataDir::Out, 4, {1, 2, 3, 4}},
        {"SEND over-scan size", [](vq::CScanFunc& s) { return s.SendOverScanSize96(0x0102, 0x0304); },
         {0x2A, 0x20, 0x96, 0, 0, 1, 0, 0, 4, 0}, DataDir::Out, 4, {1, 2, 3, 4}},
        {"SEND power control has no LUN", [](vq::CScanFunc& s) { return s.SendPowerControl(1); },
         {0x2A, 0x00, 0xA3, 0, 0, 0, 0, 0, 1, 0}, DataDir::Out, 1, {0x80}},
        {"OBJECT POSITION keeps 24 bits of the count",
         [](vq::CScanFunc& s) { return s.ObjectPosition(1, 0x1234567, 0); },
         {0x31, 0x21, 0x23, 0x45, 0x67, 0, 0, 0, 0, 0}, DataDir::Out, 0, {}},
        {"GET DATA BUFFER STATUS", [&](vq::CScanFunc& s) { return s.GetDataBufferStatus(TRUE, 12, in); },
         {0x34, 0x21, 0, 0, 0, 0, 0, 0, 12, 0x5A}, DataDir::In, 12, {}},
        {"ENDORSER 16-bit counter", [&](vq::CScanFunc& s) { return s.SetEndorser(endorser); },
         {0xC1, 0x20, 0, 0, 0, 0, 0, 0, 4, 0}, DataDir::Out, 6, {0x01, 0x00, 0x12, 0x34, 0, 0}},
        {"GET HARDWARE STATUS", [&](vq::CScanFunc& s) { return s.GetHardwareStatus(10, in); },
         {0xC2, 0, 0, 0, 0, 0, 0, 0, 10, 0}, DataDir::In, 10, {}},
        {"GET HARDWARE STATUS 2", [&](vq::CScanFunc& s) { return s.GetHardwareStatus2(10, in); },
         {0xC3, 0, 0, 0, 0, 0, 0, 0, 10, 0}, DataDir::In, 10, {}},
        {"GET HARDWARE STATUS 3", [&](vq::CScanFunc& s) { return s.GetHardwareStatus3(10, in); },
         {0xC4, 0, 0, 0, 0, 0, 0, 0, 10, 0}, DataDir::In, 10, {}},
        {"GET HARDWARE STATUS 4", [&](vq::CScanFunc& s) { return s.GetHardwareStatus4(1, 2, 8, in); },
         {0xC5, 0, 1, 2, 0, 0, 0, 0, 8, 0}, DataDir::In, 8, {}},
        {"hardware check", [&](vq::CScanFunc& s) { return s.HardwareCheck(10, in); },
         {0xC2, 0, 0, 0, 0, 0, 0, 0, 10, 0}, DataDir::In, 10, {}},
        {"SCANNER CONTROL takes the low nibble", [&](vq::CScanFunc& s) { return s.ScannerControl(1, &f25); },
         {0xF1, 0x25, 0, 0, 0, 0, 0, 0, 0, 0}, DataDir::None, 1, {}},
        {"SCANNER CONTROL second form", [&](vq::CScanFunc& s) { return s.ScannerControl2(1, &f01, 9); },
         {0xF1, 0x21, 0, 0, 0, 9, 0, 0, 0, 0}, DataDir::None, 1, {}},
        {"SCANNER CONTROL third form", [&](vq::CScanFunc& s) { return s.ScannerControl3(1, &f01, 9); },
         {0xF1, 0x21, 9, 0, 0, 0, 0, 0, 0, 0}, DataDir::None, 1, {}},
        {"CERTIFY CONTROL", [&](vq::CScanFunc& s) { return s.CertifyControl(0, &f13); },
         {0xF2, 0x23, 0, 0, 0, 0, 0, 0, 0, 0}, DataDir::None, 0, {}},
        {"GET BUTTON STATUS", [&](vq::CScanFunc& s) { return s.GetButtonStatus(8, in); },
         {0xF3, 0, 0, 0, 0, 0, 0, 0, 8, 0}, DataDir::In, 8, {}},
    };
    for (const CdbCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the count of one below would include the commands of earlier cases.
        scanner.ClearLog();
        EXPECT_TRUE(c.run(*scan));
        const auto log = scanner.Log();
        // Fatal, because the checks after it read the first log entry.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].cdb, c.cdb);
        EXPECT_EQ(log[0].dir, c.dir);
        EXPECT_EQ(log[0].dataLength, c.length);
        if (!c.payload.empty()) {
            EXPECT_EQ(log[0].dataOut, c.payload);
        }
    }
    EXPECT_TRUE(scan->IsReserved() == 0);  // the last RESERVE was followed by a RELEASE
}

TEST_F(CommandSetTest, ReservedFlagFollowsSuccessfulReserveAndRelease) {
    // The scripted conflict is used up by one command, so the second reserve succeeds without
    // clearing anything. A refused reserve must leave the flag off, since it follows the device's
    // answer and not the request.
    scanner.ScriptFault(0x16, Fault::Conflict());
    EXPECT_FALSE(scan->ReserveUnit(FALSE, 0));
    EXPECT_EQ(kind(), vq::kTransportReservationConflict);
    EXPECT_FALSE(scan->IsReserved());
    EXPECT_TRUE(scan->ReserveUnit(FALSE, 0));
    EXPECT_TRUE(scan->IsReserved());
    EXPECT_TRUE(scan->ReleaseUnit(FALSE, 0));
    EXPECT_FALSE(scan->IsReserved());
}

TEST_F(CommandSetTest, OpcodeNamesNameTheTracedCommands) {
    EXPECT_STREQ(vq::OpcodeName(0x28), "Read");
    EXPECT_STREQ(vq::OpcodeName(0xC5), "Get Hardware Status4");
    EXPECT_STREQ(vq::OpcodeName(0x1A), "Mode Sense");
    EXPECT_EQ(vq::OpcodeName(0x08), nullptr);  // sent, but without a name
    // Counts up to the end record, which is not itself one of the 23 names.
    size_t n = 0;
    while (vq::g_OpcodeNames[n].wOpcode != vq::kOpcodeNameEnd) ++n;
    EXPECT_EQ(n, 23u);

    // After the second command the text holds that command's lines alone, so each text is compared
    // before the next command. Level 0 is put back because the trace object does not belong to the
    // fixture.
    vq::EventTrace().SetLevel(1);
    const BYTE f = 1;
    BYTE out = 0;
    scan->ScannerControl(1, &f);
    EXPECT_EQ(vq::EventTrace().Text(), "[Command] : Scanner Control\n  Status = 1\n");
    scan->ReadStatusByte(&out);
    EXPECT_EQ(vq::EventTrace().Text(), "[Command] : Unknown Command. [0x8]\n  Status = 1\n");
    vq::EventTrace().SetLevel(0);
}

TEST_F(CommandSetTest, DataInAnswersReachTheCallerEvenOnFailure) {
    // The answer sits in data buffer 0 whatever the outcome; a status command clears the
    // caller's buffer first.
    std::memset(transport().BufferAddress(0), 0xAB, 8);
    // The failing INQUIRY brings no data, so the 0xAB bytes already in buffer 0 are what gets
    // copied over the caller's 0x11. A caller must therefore look at the result before using the
    // data.
    scanner.ScriptFault(0x12, Fault::Check(5, 0x24, 0));
    BYTE out[8];
    std::memset(out, 0x11, sizeof(out));
    EXPECT_FALSE(scan->Inquiry(FALSE, 0, 8, out));
    EXPECT_EQ(kind(), vq::kTransportCheckCondition);
    EXPECT_EQ(out[0], 0xAB);

    // The device has three bytes for a request of eight. The other five must read 0, neither the
    // caller's 0x11 nor the 0xAB of the step before.
    scanner.hardwareStatus[0xC2] = {1, 2, 3};
    std::memset(out, 0x11, sizeof(out));
    EXPECT_TRUE(scan->GetHardwareStatus(8, out));
    EXPECT_EQ(std::vector<BYTE>(out, out + 8), (std::vector<BYTE>{1, 2, 3, 0, 0, 0, 0, 0}));
}

// ---- READ ----

Fault ReadCheck(BYTE responseCode, DWORD information) {
    // Builds a check condition with key, ASC and ASCQ all 0, which still delivers data; the
    // information field carries the count of bytes that are missing.
    Fault f = Fault::Check(0, 0, 0);
    f.responseCode = responseCode;
    f.residue = information;
    f.withData = true;
    return f;
}

TEST_F(CommandSetTest, ReadResidueRule) {
    scanner.readAnswers[0x850000] = std::vector<BYTE>(1000, 0x5C);
    // Response code 0xF0 is 0x70 with the valid bit set, which makes the information field count.
    // With key and ASC 0 this is a short read and no error: 1000 - 100 = 900 bytes are copied, and
    // byte 900 keeps its 0.
    scanner.ScriptFault(0x28, ReadCheck(0xF0, 100));
    std::vector<BYTE> out(1000, 0);
    DWORD residue = 0;
    EXPECT_TRUE(scan->Read(0x85, 0, 1000, out.data(), 0, &residue, FALSE));
    EXPECT_EQ(residue, 100u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0x5C), 900);
    EXPECT_EQ(out[900], 0);

    // Another response code makes it a failure with sense key 3.
    scanner.ScriptFault(0x28, ReadCheck(0x70, 100));
    // Without the valid bit the same answer is no short read. The device sent key 0, so the 3 is
    // put in by the read itself to let callers see an error.
    EXPECT_FALSE(scan->Read(0x85, 0, 1000, out.data(), 0, &residue, FALSE));
    EXPECT_EQ(kind(), vq::kTransportCheckCondition);
    EXPECT_EQ(senseKey(), 3);

    // So does an ASC, and a nonzero key stays what it was.
    Fault asc = ReadCheck(0xF0, 100);
    asc.asc = 0x80;
    scanner.ScriptFault(0x28, asc);
    EXPECT_FALSE(scan->Read(0x85, 0, 1000, out.data(), 0, &residue, FALSE));
    EXPECT_EQ(senseKey(), 3);
    // A plain check with key 4 and no residue: the key is passed on and not replaced by 3.
    scanner.ScriptFault(0x28, Fault::Check(4, 0, 0));
    EXPECT_FALSE(scan->Read(0x85, 0, 1000, out.data(), 0, &residue, FALSE));
    EXPECT_EQ(senseKey(), 4);
}

TEST_F(CommandSetTest, ReadResidueBeyondTheRequestDeliversNothing) {
    scanner.readAnswers[0x850000] = std::vector<BYTE>(100, 0x5C);
    // The residue is capped at the 100 bytes requested, leaving 0 to copy. Uncapped, 100 - 5000
    // would wrap in unsigned arithmetic to a huge length.
    scanner.ScriptFault(0x28, ReadCheck(0xF0, 5000));
    std::vector<BYTE> out(200, 0x11);
    DWORD residue = 0;
    EXPECT_TRUE(scan->Read(0x85, 0, 100, out.data(), 0, &residue, FALSE));
    EXPECT_EQ(residue, 100u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0x11), 200);
}

TEST_F(CommandSetTest, BusyReadIsRetriedQuicklyThenToTheDeadline) {
    // A million busy answers outlast every retry, so only the deadline can end the command.
    scanner.ScriptFault(0x28, Fault::Busy(1000000));
    BYTE out[16];
    const ULONGLONG start = plat::clock_now_ms();
    EXPECT_FALSE(scan->Read(0x80, 0, 16, out, 0, nullptr, FALSE));
    const ULONGLONG elapsed = plat::clock_now_ms() - start;
    EXPECT_EQ(kind(), vq::kTransportBusy);
    // 500 attempts 30 ms apart, then 500 ms waits until the 30 s of a READ are over.
    const size_t attempts = scanner.LogOf(0x28).size();
    // The quick phase takes 500 * 30 ms = 15 s, which leaves 15 s for about thirty waits of 500
    // ms. The bounds allow for how the last wait meets the deadline.
    EXPECT_GE(attempts, 1u + 500u + 28u);  // 530 on this arithmetic
    EXPECT_LE(attempts, 1u + 500u + 31u);
    EXPECT_GE(elapsed, 29500u);
    EXPECT_LE(elapsed, 30600u);
}

TEST_F(CommandSetTest, BusyRetryByCommand) {
    struct Case {
        const char* name;
        BYTE opcode;
        std::function<BOOL(vq::CScanFunc&)> run;
        size_t executions;     // with the device busy 3 times
        ULONGLONG waitedMs;
    };
    BYTE out[36];
    const BYTE f = 1;
    // Three busy answers mean one attempt and three retries, hence 4 executions. The waits follow
    // from the pause: 3 * 500 = 1500 ms for INQUIRY, 3 * 30 = 90 ms for OBJECT POSITION, and 1 ms
    // of clock per retry for MODE SELECT. The second form of SCANNER CONTROL gives up on the first
    // busy answer, so it runs once and waits 0 ms.
    const std::vector<Case> cases = {
        {"INQUIRY waits 500 ms", 0x12, [&](vq::CScanFunc& s) { return s.Inquiry(FALSE, 0, 36, out); }, 4, 1500},
        {"MODE SELECT retries at once", 0x15, [](vq::CScanFunc& s) { return s.ModeSelectPage29(); }, 4, 3},
        {"OBJECT POSITION retries quickly", 0x31, [](vq::CScanFunc& s) { return s.ObjectPosition(0, 0, 0); }, 4,
         90},
        {"SCANNER CONTROL second form runs once", 0xF1, [&](vq::CScanFunc& s) { return s.ScannerControl2(1, &f, 0); },
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scanner.ClearLog();
        // A case that runs once leaves two busy answers unused; clearing them keeps the cases
        // independent of their order.
        scanner.ClearFaults();
        scanner.ScriptFault(c.opcode, Fault::Busy(3));
        const ULONGLONG start = plat::clock_now_ms();
        // A retried command gets through on its fourth attempt and returns 1; the one that is not
        // retried returns 0.
        EXPECT_EQ(c.run(*scan), c.executions > 1 ? 1 : 0);
        EXPECT_EQ(scanner.LogOf(c.opcode).size(), c.executions);
        EXPECT_EQ(plat::clock_now_ms() - start, c.waitedMs);
    }
}

TEST_F(CommandSetTest, CommandKeptBusyGivesUpAtTheDeadline) {
    scanner.ScriptFault(0x2A, Fault::Busy(1000000));
    const BYTE d[4] = {};
    const ULONGLONG start = plat::clock_now_ms();
    EXPECT_FALSE(scan->Send(0x84, 0, 4, d));
    EXPECT_EQ(kind(), vq::kTransportBusy);
    const ULONGLONG elapsed = plat::clock_now_ms() - start;
    // SEND has a deadline of 15 s, half that of READ, and is held to within 10 ms of it.
    EXPECT_GE(elapsed, 14990u);
    EXPECT_LE(elapsed, 15010u);
}

// ---- buffers ----

TEST_F(CommandSetTest, RequestsThatDoNotFitTheirBufferAreNotSent) {
    // Larger than the biggest request below, 0x160001 bytes, so the refusals come from the
    // transport's buffer sizes and not from a short source.
    std::vector<BYTE> big(0x170000, 0);
    HGLOBAL small = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
    // Each entry turns its method's own failure value into true: FALSE for the commands, 0 for
    // ReadImage, -1 for ReadImageToMemory. The sizes 0x8001 and 0x160001 are one byte more than
    // 0x8000 and 0x160000.
    const struct {
        const char* name;
        std::function<bool(vq::CScanFunc&)> failed;
    } cases[] = {
        {"SEND larger than buffer 0", [&](vq::CScanFunc& s) { return !s.Send(0x84, 0, 0x8001, big.data()); }},
        {"RECEIVE DIAGNOSTIC RESULT larger than buffer 0",
         [&](vq::CScanFunc& s) { return !s.ReceiveDiagnosticResult(0x8001, big.data()); }},
        {"status larger than buffer 0", [&](vq::CScanFunc& s) { return !s.GetHardwareStatus4(0, 0, 0x9000, big.data()); }},
        {"READ through buffer 0", [&](vq::CScanFunc& s) { return !s.Read(0x80, 0, 0x8001, big.data(), 0, nullptr, 0); }},
        {"READ through buffer 1", [&](vq::CScanFunc& s) { return !s.Read(0, 0, 0x160001, big.data(), 1, nullptr, 0); }},
        {"READ into an unset buffer 3", [&](vq::CScanFunc& s) { return !s.Read(0, 0, 16, nullptr, 3, nullptr, 0); }},
        {"image read into the side's buffer", [&](vq::CScanFunc& s) { return s.ReadImage(1, nullptr, 0x160001, 0) == 0; }},
        {"image read into a small block", [&](vq::CScanFunc& s) { return s.ReadImageToMemory(1, small, 200) == -1; }},
        {"SET WINDOW larger than buffer 0", [&](vq::CScanFunc& s) { return !s.SetWindow(0, big.data(), 0x8001); }},
        {"gamma pattern larger than buffer 0",
         [&](vq::CScanFunc& s) { return !s.SendGammaPattern(0, 0x8001, big.data()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the error kind, otherwise the failure left by the previous case would satisfy the
        // check.
        transport().SetErrorKind(vq::kTransportOk);
        EXPECT_TRUE(c.failed(*scan));
        EXPECT_EQ(kind(), vq::kTransportFailed);
        // The log is not cleared in this loop, so it being empty also covers the cases before.
        EXPECT_TRUE(scanner.Log().empty());
    }
    EXPECT_FALSE(scan->GetCachedGamma(0, nullptr));  // a refused pattern is not cached
    GlobalFree(small);
}

// ---- image data ----

TEST_F(CommandSetTest, ImageReadGoesInPiecesOfTheBlockSize) {
    const emu::PageImage page = emu::MakeGradientPage(1000, 200, 1);  // 200000 bytes
    scanner.AddPage(0, page);
    std::vector<BYTE> out(0x25000, 0);
    // 0x25000 bytes are 151,552 of the page's 200,000 and go out as 0x10000, 0x10000 and 0x5000.
    EXPECT_EQ(scan->ReadImage(1, out.data(), 0x25000, FALSE), 0x25000);
    const auto reads = scanner.LogOf(0x28);
    ASSERT_EQ(reads.size(), 3u);  // 0x10000 while the fixed block size is on
    EXPECT_EQ(emu::Be24(&reads[0].cdb[6]), 0x10000u);
    EXPECT_EQ(emu::Be24(&reads[2].cdb[6]), 0x5000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), page.bytes.begin()));

    // The rest of the page goes straight into the front buffer, inverted, and the read
    // stops at the page end.
    vq::ReadBlocks().fixedBlock = 0;
    // With the fixed size off, size1 sets the piece size for this read: 0x8000 bytes.
    vq::ReadBlocks().size1 = 0x8000;
    scanner.ClearLog();
    // 200,000 - 151,552 = 48,448 bytes remain. That is one full piece of 32,768 and a short one,
    // so 1 + 48,448 / 32,768 = 2 reads, although 0x30000 bytes were asked for.
    const DWORD left = static_cast<DWORD>(page.bytes.size()) - 0x25000;
    EXPECT_EQ(scan->ReadImage(1, nullptr, 0x30000, TRUE), static_cast<LONG>(left));
    EXPECT_EQ(scanner.LogOf(0x28).size(), 1u + left / 0x8000);
    const BYTE* front = transport().BufferAddress(1);
    // The complement is computed as an int and must be cut back to a byte before comparing. The
    // step of 997 samples the data without checking every byte.
    for (DWORD i = 0; i < left; i += 997) ASSERT_EQ(front[i], static_cast<BYTE>(~page.bytes[0x25000 + i])) << i;
    EXPECT_EQ(transport().BufferAddress(3), nullptr);
}

// Callers must tell two results apart: 0 means that nothing has arrived yet and the read can be
// tried again, while -1 means the device reported an error.
TEST_F(CommandSetTest, ImageReadFailures) {
    BYTE out[64];
    scanner.ScriptFault(0x28, Fault::NoDataYet());
    EXPECT_EQ(scan->ReadImage(0, out, 64, FALSE), 0);  // no data yet: the bytes so far
    EXPECT_EQ(scanner.LogOf(0x28).back().cdb[5], 0x80);  // side 0 is the back
    scanner.ScriptFault(0x28, Fault::Check(3, 0x80, 0x01));
    EXPECT_EQ(scan->ReadImage(0, out, 64, FALSE), -1);
}

TEST_F(CommandSetTest, ImageReadIntoMemoryBlock) {
    // Page list 1 answers reads of side 0, the back, while list 0 answers side 1: the two
    // numberings run opposite ways.
    scanner.AddPage(1, emu::MakeGradientPage(100, 10, 1));
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 2000);
    // ReadImageToMemory takes no invert argument, so inversion is switched on through this shared
    // setting.
    vq::SetReadReverse(TRUE);
    // The page has 100 * 10 = 1000 bytes, so the 2000 asked for are not reached. The block's
    // second half keeps the zeros from its allocation, as byte 1000 shows.
    EXPECT_EQ(scan->ReadImageToMemory(0, block, 2000), 1000);
    const BYTE* p = static_cast<BYTE*>(GlobalLock(block));
    EXPECT_EQ(p[5], static_cast<BYTE>(~5));
    EXPECT_EQ(p[1000], 0);
    GlobalUnlock(block);
    // Buffer 3 has no address again after the call, so the transport keeps no pointer to the block
    // that is freed next.
    EXPECT_EQ(transport().BufferAddress(3), nullptr);
    GlobalFree(block);
}

// ---- reset, search, connect ----

TEST_F(CommandSetTest, ResetWaitsOutUnitAttention) {
    const DWORD resets = fake->ResetCount();
    // Two unit attentions and then a good answer make three TEST UNIT READY commands. The time is
    // 3000 ms after the bus reset plus 500 ms for each of the three, 4500 ms in all, and the bus
    // is reset only once.
    scanner.ScriptFault(0x00, Fault::UnitAttention(2));
    const ULONGLONG start = plat::clock_now_ms();
    EXPECT_TRUE(scan->ResetDevice());
    EXPECT_EQ(fake->ResetCount(), resets + 1);
    EXPECT_EQ(scanner.LogOf(0x00).size(), 3u);
    EXPECT_EQ(plat::clock_now_ms() - start, 3000u + 3 * 500u);

    // Only unit attention is waited out; sense key 2 makes the reset fail and stays readable as a
    // check condition.
    scanner.ScriptFault(0x00, Fault::Check(2, 0, 0));
    EXPECT_FALSE(scan->ResetDevice());
    EXPECT_EQ(kind(), vq::kTransportCheckCondition);
}

TEST_F(CommandSetTest, FindScannersMatchesEveryTargetThatAnswers) {
    // Ends with a row of id 0. The first row would match by its text, but its id of 5000 is too
    // high, so the hits come from row 29, whose names differ from the device's in case alone. Row
    // 30 names a product that does not answer.
    const vq::SCANNER_MODEL models[] = {
        {5000, "VQ", 2, "vq-415T", 7},  // ids from 4096 on are not looked for
        {29, "vq", 2, "VQ-415t", 7},
        {30, "VQ", 2, "vq-999", 6},
        {0, nullptr, 0, nullptr, 0},
    };
    // Eight entries hold exactly the seven hits and the end record.
    std::vector<vq::SCANNER_ENTRY> out(8);
    EXPECT_EQ(scan->FindScanners(models, out.data(), 8), 7u);  // the fake answers on every target
    EXPECT_EQ(out[0].wModelId, 29);
    EXPECT_EQ(out[6].wTarget, 6);
    EXPECT_EQ(std::memcmp(out[3].Product, "vq-415T", 7), 0);
    EXPECT_EQ(out[7].wModelId, vq::kScannerEntryEnd);

    // A short array keeps room for its end record.
    EXPECT_EQ(scan->FindScanners(models, out.data(), 3), 2u);
    EXPECT_EQ(out[2].wModelId, vq::kScannerEntryEnd);

    fake->SetSupportInfo(0x0100);  // no host adapter
    // With no adapter the end record is still written, at index 0, with 0x00FF as its adapter.
    EXPECT_EQ(scan->FindScanners(models, out.data(), 8), 0u);
    EXPECT_EQ(out[0].wModelId, vq::kScannerEntryEnd);
    EXPECT_EQ(out[0].wHostAdapter, 0x00FF);
}

TEST(CommandSetConnectTest, InterfaceKindByDescription) {
    // The pairs show what decides. The command server turns vq-380H from 10 into 6, and the
    // network flag turns vq-5100QZ from 0 into 11, while QZMgrJson is 12 with or without it. Needs
    // no scanner, so it runs without the fixture.
    const struct {
        const char* model;
        DWORD server, network, kind;
    } cases[] = {
        {"vq-415T", 0, 0, 0},     {"RT-2245X", 0, 0, 9}, {"RT-2250", 1, 0, 6}, {"vq-380H", 0, 0, 10},
        {"vq-380H", 1, 0, 6},     {"vq-5100QZ", 0, 0, 0}, {"vq-5100QZ", 0, 1, 11}, {"QZMgrJson", 0, 1, 12},
        {"QZMgrJson", 0, 0, 12},  {"rt-2240", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(vq::ChooseInterfaceKind(Description(c.model, c.server, c.network)), c.kind);
    }
}

TEST_F(CommandSetTest, AspiObjectRejectsOtherKinds) {
    // A second object, so the fixture's own connection stays as it is. The refused Connect returns
    // 1 and leaves no transport, and a command sent after that returns FALSE instead of using the
    // null pointer.
    vq::CScanFunc other;
    const DEVICE_DESCRIPTION d = Description("vq-380H");
    EXPECT_EQ(other.Connect(&d), 1u);
    EXPECT_EQ(other.Transport(), nullptr);
    EXPECT_FALSE(other.TestUnitReady(nullptr));
}

}  // namespace
