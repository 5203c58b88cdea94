/*
 * Calls SC_Escape with function codes and raw records, and checks the return value, what is
 * written back into the record, the driver state that changes and the commands sent to the
 * emulated scanner. Some functions store settings in state shared by the whole process, others
 * transfer data or ask the device. Because that state outlives a scan object, the fixture resets
 * it around each test. A failing call answers with a status number, and an unknown code answers
 * 0xFFFF.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "DeviceDescription.h"
#include "EscapeFunctions.h"
#include "EscapeRecords.h"
#include "EscapeSwitches.h"
#include "Frame.h"
#include "GeometryExports.h"
#include "ReadSettings.h"
#include "ScanSession.h"
#include "TempBuffer.h"
#include "VQ415T.h"
#include "WindowParams.h"
#include "command_set_support.h"
#include "win32/memory.h"

namespace {

using command_test::CommandSetTest;

// Record fields are written byte by byte, low byte first, so odd offsets such as 935 need no
// alignment.
void PutLe32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (8 * i));
}
void PutLe16(BYTE* p, DWORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
DWORD Le32(const BYTE* p) { return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24); }
WORD Le16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }

// Adds clean escape state and a handle to the common command fixture. Tests that need a null
// handle call SC_Escape directly instead of through Escape.
class EscapeTest : public CommandSetTest {
protected:
    void SetUp() override {
        // The base set-up comes first, since the handle below is taken from the fixture's scan
        // object.
        CommandSetTest::SetUp();
        vq::ResetEscapeSwitches();
        vq::ResetEscapeModes();
        vq::ResetScanSession();
        vq::ResetFrameState();
        // The device description copy is shared state as well and is cleared by hand here;
        // otherwise values stored by function 2 could reach the next test.
        std::memset(&vq::DeviceDescriptionCopy(), 0, sizeof(DEVICE_DESCRIPTION));
        handle = scan.get();
    }
    void TearDown() override {
        // The escape state is put back before the base fixture takes its own things down.
        vq::ResetEscapeSwitches();
        vq::ResetEscapeModes();
        vq::ResetScanSession();
        CommandSetTest::TearDown();
    }
    DWORD Escape(DWORD code, void* r) { return SC_Escape(code, r, handle); }

    // Borrowed from scan, which keeps ownership.
    HANDLE handle = nullptr;
};

// Each case fills a zeroed record, calls one function and checks the variable that it should have
// set. The cases run in order on the same state, so the pair for 0x4000 shows the switch going off
// and then on again.
TEST_F(EscapeTest, SettingsLandWhereTheirReadersLook) {
    BYTE r[1024];
    struct Case {
        const char* name;
        DWORD code;
        std::function<void()> fill;
        std::function<void()> check;
    };
    // A reference to the live switches, not a copy, so each check sees what the call just stored.
    const vq::EscapeSwitches& sw = vq::EscapeSwitchState();
    const Case cases[] = {
        {"18 auto-rotate", 18, [&] { PutLe16(r, 1); }, [&] { EXPECT_EQ(sw.wAutoRotate, 1); }},
        {"21 size check off", 21, [&] { PutLe16(r, 1); }, [&] { EXPECT_EQ(sw.wSizeCheckOff, 1); }},
        {"0x4000 bit 0 clear", 0x4000, [&] { r[0] = 0x02; }, [&] { EXPECT_FALSE(sw.bCompressionPixelDependent); }},
        {"0x4000 bit 0 set", 0x4000, [&] { r[0] = 0x03; }, [&] { EXPECT_TRUE(sw.bCompressionPixelDependent); }},
        {"0x4001 duplex override", 0x4001, [&] { PutLe16(r, 2); }, [&] { EXPECT_EQ(sw.wDuplexOverride, 2); }},
        {"14 split-read mode", 14, [&] { PutLe16(r, 1); }, [&] { EXPECT_EQ(vq::ScanSession().splitMode, 1); }},
        {"15 image-info mode", 15, [&] { PutLe16(r, 3); }, [&] { EXPECT_EQ(vq::Settings().imageInfoMode, 3); }},
        {"16 whole-page mode", 16, [&] { PutLe32(r, 1); }, [&] { EXPECT_EQ(vq::EscapeModes().dwWholePageMode, 1u); }},
        {"13 fixed-block flag", 13, [&] { PutLe32(r, 0); }, [&] { EXPECT_EQ(vq::ReadBlocks().fixedBlock, 0u); }},
        {"2 block sizes and description",
         2,
         [&] {
             // A size of 0 asks for the default. Offsets 42 and 54 are left at 0 and come back as
             // 0x80000, while the sizes given at 46 and 50 are stored as they are.
             PutLe32(r + 42, 0);
             PutLe32(r + 46, 0x40000);
             PutLe32(r + 50, 0x20000);
             PutLe32(r + 54, 0);
             PutLe32(r + 935, 7);
             PutLe16(r + 945, 1);
         },
         [&] {
             EXPECT_EQ(vq::ReadBlocks().size1, 0x80000u);
             EXPECT_EQ(Le32(r + 42), 0x80000u);  // written back
             EXPECT_EQ(vq::ReadBlocks().size8, 0x40000u);
             EXPECT_EQ(vq::ReadBlocks().size24, 0x20000u);
             EXPECT_EQ(Le32(r + 54), 0x80000u);
             EXPECT_EQ(testsupport::copy_of(vq::DeviceDescriptionCopy().ToneEndPoints), 7u);
             EXPECT_EQ(testsupport::copy_of(vq::DeviceDescriptionCopy().SecondModeGroup), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the record keeps one case's fields from being read by the next.
        std::memset(r, 0, sizeof(r));
        c.fill();
        EXPECT_EQ(Escape(c.code, r), 0u);
        c.check();
    }
    // Function 26 takes the record's address itself as the value.
    EXPECT_EQ(SC_Escape(26, reinterpret_cast<LPVOID>(uintptr_t(0)), nullptr), 0u);
    EXPECT_EQ(sw.dwCustomLanguage, 0u);
    // Function 7 likewise for the pool's block size.
    EXPECT_EQ(SC_Escape(7, reinterpret_cast<LPVOID>(uintptr_t(0x4000)), nullptr), 0u);
    // The pointer argument is the number 0x4000 itself, so the function must not follow it as an
    // address.
    EXPECT_EQ(vq::PagePool().BlockSize, 0x4000u);
    // All the functions above change driver state alone; none of them may send a command.
    EXPECT_TRUE(scanner.Log().empty());
}

TEST_F(EscapeTest, BlockSizeQueriesFollowDepthAndFixedFlag) {
    BYTE r[1024] = {};
    // Input and output share the start of the record: the depth goes in as the first word and the
    // block size comes back as the first DWORD. The record must therefore be filled again for each
    // query.
    auto query = [&](WORD depth) {
        PutLe32(r, 0);
        PutLe16(r, depth);
        EXPECT_EQ(Escape(3, r), 0u);
        return Le32(r);
    };
    // Until function 13 clears the fixed-block flag, depth 8 answers 0x10000 and not a configured
    // size.
    EXPECT_EQ(query(8), 0x10000u);
    PutLe32(r, 0);
    EXPECT_EQ(Escape(13, r), 0u);
    std::memset(r, 0, sizeof(r));
    // Offset 46 is the size for 8-bit data. The other sizes stay 0 and take their defaults.
    PutLe32(r + 46, 0x40000);
    EXPECT_EQ(Escape(2, r), 0u);
    EXPECT_EQ(query(8), 0x40000u);
    // Depth 0 repeats the last depth, here 8, and so gives the same 0x40000.
    EXPECT_EQ(query(0), 0x40000u);  // the last depth asked for
    PutLe32(r, 1);
    EXPECT_EQ(Escape(13, r), 0u);
    // The value comes from the 0 at offset 42 in the call of function 2 above, which was replaced
    // by the default 0x80000.
    EXPECT_EQ(query(16), 0x80000u);  // the 1-bit value whatever the flag
}

TEST_F(EscapeTest, ResolutionIsLimitedOnModelsThatAskForIt) {
    BYTE r[12] = {};
    PutLe16(r + 4, 800);
    EXPECT_EQ(Escape(4, r), 0u);
    EXPECT_EQ(Le16(r + 8), 800);
    // This bit turns the limit on: 800 passes unchanged without it and becomes 600 with it.
    record.dwFunctionMask3 = 0x20;
    EXPECT_EQ(Escape(4, r), 0u);
    EXPECT_EQ(Le16(r + 8), 600);
    // The second result word is 600 too, although the test leaves the input word at offset 6 at
    // zero.
    EXPECT_EQ(Le16(r + 10), 600);
}

TEST_F(EscapeTest, UnknownCodeAnswersFFFFAndLeavesTheRecord) {
    for (DWORD code : {0u, 0x1234u, 0x2801u, 0x7FFFu, 0xFFFFu}) {
        SCOPED_TRACE(code);
        BYTE r[64];
        // The 0xA5 pattern shows any byte that a call for an unknown code would touch.
        std::memset(r, 0xA5, sizeof(r));
        EXPECT_EQ(Escape(code, r), 0xFFFFu);
        for (BYTE b : r) ASSERT_EQ(b, 0xA5);
        // The answer is the same without a handle, so an unknown code is told apart from the 267
        // that known functions give for a null handle.
        EXPECT_EQ(SC_Escape(code, r, nullptr), 0xFFFFu);
    }
    EXPECT_TRUE(scanner.Log().empty());
}

TEST_F(EscapeTest, NullHandleAndFixedAnswers) {
    BYTE r[64] = {};
    EXPECT_EQ(SC_Escape(24, r, nullptr), 267u);
    EXPECT_EQ(SC_Escape(0x1201, r, nullptr), 267u);
    PutLe32(r, 0x55);
    // Without a handle the online query is no error: it succeeds and answers 0. The 0x55 before it
    // proves that the zero was really written.
    EXPECT_EQ(SC_Escape(9, r, nullptr), 0u);
    EXPECT_EQ(Le32(r), 0u);
    // Set to 1 first so that the clearing shows. Without a device, function 19 has to reset the
    // switch as well as the record.
    vq::EscapeSwitchState().dwOffModeAvailable = 1;
    PutLe32(r, 0x55);
    EXPECT_EQ(SC_Escape(19, r, nullptr), 0u);
    EXPECT_EQ(Le32(r), 0u);
    EXPECT_EQ(vq::EscapeSwitchState().dwOffModeAvailable, 0u);
    // Operations with a missing record or address are refused, not followed.
    EXPECT_EQ(Escape(0x1201, nullptr), 267u);
    vq::ESCAPE_BUFFER nothing{16, nullptr};
    // The record is present but its data address is null, which gives the same 267 as a missing
    // record.
    EXPECT_EQ(Escape(0x2A83, &nothing), 267u);

    EXPECT_EQ(Escape(0x2869, r), 293u);
    // With this option bit set, 0x8002 answers 315 and, like the other calls here, sends nothing.
    record.dwEscapeOptions = 0x80000;
    EXPECT_EQ(Escape(0x8002, r), 315u);
    EXPECT_TRUE(scanner.Log().empty());
}

TEST_F(EscapeTest, DataTypeTransfersCarryTheirRecords) {
    std::vector<BYTE> data(16);
    for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(0x40 + i);
    // Emulator answers are keyed by data type in the upper word and qualifier in the lower, so
    // this one is found when the command carries type 0x60 and qualifier 0x0A0D.
    scanner.readAnswers[0x60u << 16 | 0x0A0D] = data;

    vq::ESCAPE_BUFFER read{16, nullptr};
    std::vector<BYTE> out(16);
    read.pData = out.data();
    EXPECT_EQ(Escape(0x2860, &read), 0u);
    EXPECT_EQ(out, data);
    const auto cdb = scanner.LogOf(0x28).back().cdb;
    EXPECT_EQ(cdb[2], 0x60);
    EXPECT_EQ(cdb[4], 0x0A);
    EXPECT_EQ(cdb[5], 0x0D);

    vq::ESCAPE_BUFFER send{16, data.data()};
    EXPECT_EQ(Escape(0x2AA0, &send), 0u);
    EXPECT_EQ(scanner.sent[0xA0u << 16], data);

    vq::ESCAPE_QUALIFIED_SEND qualified{};
    qualified.bQualifier = 3;
    qualified.dwLength = 16;
    BYTE* address = data.data();
    // The address is copied in as bytes, which works whatever the alignment of the pointer field.
    std::memcpy(&qualified.pData, &address, sizeof(address));
    EXPECT_EQ(Escape(0x2A82, &qualified), 0u);
    // The record's qualifier 3 forms the low part of the key; the plain send above used qualifier
    // 0.
    EXPECT_EQ(scanner.sent[0x82u << 16 | 3], data);

    // 0x1300: the words go big-endian, byte 0 is cleared, the qualifier follows the model.
    std::vector<BYTE> table(10 + 4, 0);
    table[0] = 5;
    PutLe16(&table[4], 4);
    PutLe16(&table[6], 0x0102);
    table[10] = 0xEE;
    EXPECT_EQ(Escape(0x1300, table.data()), 0u);
    // The length 4 and the word 0x0102 now stand high byte first, and the 5 in byte 0 has become
    // 0.
    const std::vector<BYTE> expected = {0, 0, 0, 0, 0x00, 0x04, 0x01, 0x02, 0, 0, 0xEE, 0, 0, 0};
    EXPECT_EQ(scanner.sent[0x84u << 16], expected);
    // Byte 0 and the length are set again, so the second call does not depend on what the first
    // left in them.
    table[0] = 5;
    PutLe16(&table[4], 4);
    record.dwFilterOptions = 0x2000;
    EXPECT_EQ(Escape(0x1300, table.data()), 0u);
    // With the filter option set, the 5 from byte 0 travels as the qualifier of the command.
    EXPECT_EQ(scanner.sent.count(0x84u << 16 | 5), 1u);
}

TEST_F(EscapeTest, FailedOperationReturnsTheMappedStatus) {
    scanner.ScriptFault(0x2A, emu::Fault::Check(5, 0x24, 0x00));
    BYTE data[4] = {1, 2, 3, 4};
    vq::ESCAPE_BUFFER send{4, data};
    // A refused send comes back as the mapped number for its sense data, here 295 for key 5 with
    // code 0x24.
    EXPECT_EQ(Escape(0x2A83, &send), 295u);
}

TEST_F(EscapeTest, HardwareStatusFourAndOnlineAnswer) {
    // The value sits big-endian in bytes 2 to 5 of the status answer, and the function stores it
    // little-endian in the record.
    scanner.hardwareStatus[0xC5] = {0, 0, 0x12, 0x34, 0x56, 0x78, 0, 0};
    BYTE r[8] = {};
    EXPECT_EQ(Escape(0x130D, r), 0u);
    EXPECT_EQ(Le32(r), 0x12345678u);
    EXPECT_EQ(Escape(9, r), 0u);
    // With a handle and a working device the same query that answered 0 for a null handle answers
    // 1.
    EXPECT_EQ(Le32(r), 1u);
}

TEST_F(EscapeTest, ToneCurveDownloads) {
    BYTE r[12] = {};
    PutLe16(r, 2);        // selector
    // The two levels are turned into percent of 255: 51 becomes 20 and 204 becomes 80. These are
    // the 20 and 80 passed to the curve functions below.
    PutLe16(r + 2, 51);   // levels
    PutLe16(r + 4, 204);
    r[6] = 10;
    r[8] = 240;
    r[10] = 12;
    EXPECT_EQ(Escape(5, r), 0u);
    std::vector<BYTE> expected(256);
    // The expected bytes come from the driver's own curve function, so this test pins the
    // arguments, the selector used as qualifier and the layout, not the curve formula.
    for (DWORD i = 0; i < 256; ++i) expected[i] = vq::ToneCurveTenths(i, 255, 0, 80, 20, 10, 240, 12);
    EXPECT_EQ(scanner.sent[0x81u << 16 | 2], expected);

    SetExtFunctions({0x80000038});
    // Function 22 takes this value in hundredths where function 5 takes tenths, so 120 stands for
    // the same 1.2 as 12 did.
    PutLe16(r + 10, 120);
    EXPECT_EQ(Escape(22, r), 0u);
    const auto wide = scanner.sent[0x81u << 16 | 2];
    // The wide form sends 256 entries of two bytes, with the curve value in the low byte first and
    // a zero after it.
    ASSERT_EQ(wide.size(), 512u);
    for (DWORD i = 0; i < 256; ++i) {
        ASSERT_EQ(wide[2 * i], vq::ToneCurveHundredths(i, 255, 0, 80, 20, 10, 240, 120));
        ASSERT_EQ(wide[2 * i + 1], 0);
    }
}

TEST_F(EscapeTest, CurveTablePick) {
    // The form can decide the table: kind 1 with variant 1 gives index 10 for form 5 but 6 for
    // form 0. The unmatched combination 9, 9, 9 falls back to index 0.
    struct Case {
        WORD kind, variant, form;
        LONG index;
    };
    const Case cases[] = {
        {1, 1, 5, 10}, {1, 2, 5, 11}, {1, 6, 5, 18}, {1, 3, 5, 8},  {1, 1, 0, 6},  {1, 6, 2, 17}, {1, 9, 0, 4},
        {2, 1, 0, 14}, {7, 2, 0, 15}, {8, 6, 0, 19}, {5, 0, 0, 12}, {3, 1, 0, 2},  {4, 2, 0, 3},  {0, 6, 0, 16},
        {9, 9, 9, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(vq::CurveTableIndex(c.kind, c.variant, c.form), c.index);

    // Without a table list the identity table, named by no index.
    vq::ESCAPE_CURVE_REQUEST request{};
    // These values would pick index 18, as in the table above. With no list in the record the call
    // still succeeds and reports -1.
    request.wKind = 1;
    request.wForm = 5;
    request.wVariant = 6;
    vq::ESCAPE_CURVE_RECORD curve{0, &request};
    EXPECT_EQ(Escape(17, &curve), 0u);
    EXPECT_EQ(request.nIndex, -1);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(request.Table[i], i);
}

TEST_F(EscapeTest, FirmwareCapabilityCheckByModel) {
    std::vector<BYTE> page(144, 0);
    // Bit 7 of byte 118 stays set for all cases, so an answer of 0 here is due to the model or its
    // firmware.
    page[118] = 0x80;
    scanner.vpdPages[0xF0] = page;
    struct Case {
        WORD key;
        const char* firmware;
        DWORD answer;
        // Tells whether the inquiry page should be fetched. Firmware that is too old, as 0L99 on
        // model 18, ends the check before the page is read; model 53 answers 1 without it.
        bool pageRead;
    };
    const Case cases[] = {
        {18, "0M01", 1, true}, {18, "0L99", 0, false}, {3, "0B00", 1, true}, {14, "0B99", 0, false},
        {30, "0Z00", 0, false}, {53, "0000", 1, false}, {40, "0000", 1, true}, {99, "9999", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        record.wModelKey = c.key;
        std::vector<BYTE> text(24, ' ');
        std::memcpy(text.data(), c.firmware, 4);
        scanner.diagnosticAnswers["GET FIRMVERSION "] = text;
        scanner.ClearLog();
        // The 0xFF bytes make sure that an answer of 0 was written and not just left over.
        BYTE r[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(Escape(19, r), 0u);
        EXPECT_EQ(Le32(r), c.answer);
        // The answer is also kept in the switch, which must follow each case down as well as up.
        EXPECT_EQ(vq::EscapeSwitchState().dwOffModeAvailable, c.answer);
        EXPECT_EQ(scanner.LogOf(0x12).size(), c.pageRead ? 1u : 0u);
    }
}

// CAP_EXT_OFFMODE is offered from the moment function 19 found the power-off mode.
TEST_F(EscapeTest, OffModeCapabilityWaitsForTheFirmwareCheck) {
    auto getOffMode = [] {
        TW_CAPABILITY cap{};
        cap.Cap = CAP_EXT_OFFMODE;
        TWAIN_TRIPLET triplet{nullptr, 1, 1, MSG_GET, &cap};
        TW_UINT16 cc = 0;
        const TW_UINT16 rc = CAP_DispatchCapability(&triplet, &cc);
        // A successful query returns a container that the caller has to free; on failure the
        // handle stays null.
        if (cap.hContainer) GlobalFree(cap.hContainer);
        return std::make_pair(rc, cc);
    };
    using Codes = std::pair<TW_UINT16, TW_UINT16>;
    // Function 19 has not run in this test yet, so the capability is still unsupported.
    EXPECT_EQ(getOffMode(), Codes(TWRC_FAILURE, TWCC_CAPUNSUPPORTED));
    record.wModelKey = 18;
    std::vector<BYTE> text(24, ' ');
    std::memcpy(text.data(), "0M01", 4);
    scanner.diagnosticAnswers["GET FIRMVERSION "] = text;
    std::vector<BYTE> page(144, 0);
    scanner.vpdPages[0xF0] = page;  // bit 7 of byte 118 clear: no power-off mode
    BYTE r[4] = {};
    ASSERT_EQ(Escape(19, r), 0u);
    EXPECT_EQ(getOffMode(), Codes(TWRC_FAILURE, TWCC_CAPUNSUPPORTED));
    page[118] = 0x80;
    // The map holds its own copy of the page, so the changed byte has to be stored again, and
    // function 19 must run again to pick it up.
    scanner.vpdPages[0xF0] = page;
    ASSERT_EQ(Escape(19, r), 0u);
    EXPECT_EQ(getOffMode(), Codes(TWRC_SUCCESS, TWCC_SUCCESS));
}

TEST_F(EscapeTest, DiagnosticTextsOfScanStartAndEnd) {
    // These two functions use no record, so a null one is accepted here, unlike with 0x1201.
    EXPECT_EQ(Escape(24, nullptr), 0u);
    EXPECT_EQ(Escape(25, nullptr), 0u);
    const auto texts = diagnostics();
    ASSERT_EQ(texts.size(), 2u);
    // Diagnostic texts are padded with spaces to 16 characters, and the padding is part of the
    // comparison.
    EXPECT_EQ(command_test::TextOf(texts[0]), "START SCAN      ");
    EXPECT_EQ(command_test::TextOf(texts[1]), "END SCAN        ");
}

TEST_F(EscapeTest, SheetFlagsAndEndOfPage) {
    vq::ScanSession().frontOpen = 1;
    vq::ScanSession().backOpen = 1;
    // Function 1 works on the session state alone and therefore needs neither a record nor a
    // handle.
    EXPECT_EQ(SC_Escape(1, nullptr, nullptr), 0u);
    EXPECT_FALSE(vq::ScanSession().frontOpen);
    EXPECT_FALSE(vq::ScanSession().backOpen);

    // No duplex session: nothing to read.
    EXPECT_EQ(Escape(0x1308, nullptr), 0u);
    EXPECT_TRUE(scanner.Log().empty());
    // A JPEG page of model 18 that was read to its end.
    record.wModelKey = 18;
    vq::LastWindow().compression = 130;
    // The page is marked as read to its end, so the answer of 8 comes from this state and no
    // command is sent.
    vq::ScanSession().readDone = 1;
    EXPECT_EQ(Escape(0x1308, nullptr), 8u);
    EXPECT_TRUE(scanner.Log().empty());
    // The reset calls in this fixture's SetUp and TearDown do not name the last window, so the
    // test puts it back itself.
    vq::ResetLastWindow();
}

}  // namespace
