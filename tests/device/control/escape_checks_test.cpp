// SC_Escape against the limits of the command buffer, the curve-table list and the button
// status export that reads its idle byte through the escape.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "EscapeFunctions.h"
#include "EscapeRecords.h"
#include "Frame.h"
#include "VQ415T.h"
#include "command_set_support.h"

namespace {

using command_test::CommandSetTest;

constexpr DWORD kCommandBuffer = 0x8000;

void PutLe16(BYTE* p, DWORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

class EscapeChecksTest : public CommandSetTest {
protected:
    void SetUp() override {
        CommandSetTest::SetUp();
        handle = scan.get();
    }
    DWORD Escape(DWORD code, void* r) { return SC_Escape(code, r, handle); }

    HANDLE handle = nullptr;
};

// Every function that hands the scanner a caller's length goes through the 0x8000-byte
// command buffer: one byte more is refused before anything is sent.
TEST_F(EscapeChecksTest, LengthsBeyondTheCommandBufferAreRefusedUnsent) {
    std::vector<BYTE> data(0x20000, 0x5A);
    // The EEPROM read needs a device form; the length is what refuses it here.
    record.dwWindowOptions = 0x10;
    struct Case {
        const char* name;
        DWORD code;
        std::function<DWORD(DWORD length)> run;
    };
    auto buffered = [&](DWORD code) {
        return [this, code, &data](DWORD length) {
            vq::ESCAPE_BUFFER b{length, data.data()};
            return Escape(code, &b);
        };
    };
    const Case cases[] = {
        {"6 SEND 0x88", 6, buffered(6)},
        {"0x1301 READ 0x82", 0x1301, buffered(0x1301)},
        {"0x1309 READ 0x84", 0x1309, buffered(0x1309)},
        {"0x130E READ 0x87", 0x130E, buffered(0x130E)},
        {"0x2800 READ 0x00", 0x2800, buffered(0x2800)},
        {"0x2860 READ 0x60", 0x2860, buffered(0x2860)},
        {"0x2861 READ 0x61", 0x2861, buffered(0x2861)},
        {"0x2862 READ 0x62", 0x2862, buffered(0x2862)},
        {"0x28A0 READ 0xA0", 0x28A0, buffered(0x28A0)},
        {"0x2AA3 READ 0xA1", 0x2AA3, buffered(0x2AA3)},
        {"0x2A83 SEND 0x83", 0x2A83, buffered(0x2A83)},
        {"0x2AA0 SEND 0xA0", 0x2AA0, buffered(0x2AA0)},
        {"0x2A82 qualified SEND 0x82", 0x2A82,
         [&](DWORD length) {
             vq::ESCAPE_QUALIFIED_SEND q{};
             q.bQualifier = 1;
             q.dwLength = length;
             BYTE* address = data.data();
             std::memcpy(&q.pData, &address, sizeof(address));
             return Escape(0x2A82, &q);
         }},
        {"12 EEPROM read", 12,
         [&](DWORD length) {
             vq::ESCAPE_BUFFER16 b{WORD(length), data.data()};
             return Escape(12, &b);
         }},
        {"0x1300 table block of n + 10 bytes", 0x1300,
         [&](DWORD length) {
             std::fill(data.begin(), data.end(), 0);
             PutLe16(&data[4], length - 10);
             return Escape(0x1300, data.data());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport().SetErrorKind(vq::kTransportOk);
        scanner.ClearLog();
        const DWORD result = c.run(kCommandBuffer + 1);
        EXPECT_EQ(kind(), vq::kTransportFailed);
        EXPECT_NE(result, 0u);
        EXPECT_EQ(result, vq::MapScannerStatus(scan.get()));
        EXPECT_TRUE(scanner.Log().empty());
    }

    // Exactly the buffer still goes.
    scanner.ClearLog();
    vq::ESCAPE_BUFFER send{kCommandBuffer, data.data()};
    EXPECT_EQ(Escape(0x2A83, &send), 0u);
    EXPECT_EQ(scanner.sent[0x83u << 16].size(), kCommandBuffer);
    std::fill(data.begin(), data.end(), 0);
    PutLe16(&data[4], kCommandBuffer - 10);
    EXPECT_EQ(Escape(0x1300, data.data()), 0u);
    EXPECT_EQ(scanner.sent[0x84u << 16].size(), kCommandBuffer);
    scanner.readAnswers[0x82u << 16] = std::vector<BYTE>(kCommandBuffer, 0x3C);
    vq::ESCAPE_BUFFER read{kCommandBuffer, data.data()};
    EXPECT_EQ(Escape(0x1301, &read), 0u);
    EXPECT_EQ(data[kCommandBuffer - 1], 0x3C);
}

TEST_F(EscapeChecksTest, CurveTablePickStaysInsideTheList) {
    auto tables = [](WORD count) {
        std::vector<BYTE> t(size_t(count) * 256);
        for (size_t i = 0; i < t.size(); ++i) t[i] = BYTE(i / 256 + 0x40);
        return t;
    };
    struct Case {
        WORD count;
        WORD kind, variant, form;
        LONG index;  // -1: the identity table
    };
    const Case cases[] = {
        {0, 9, 9, 9, -1},   // index 0 is not below the count, nor is the fallback 1
        {1, 9, 9, 9, 0},    // table 0 is there
        {1, 1, 6, 5, -1},   // 18 missing, and the fallback 1 too
        {2, 1, 6, 5, 1},    // 18 missing: the fallback
        {18, 1, 6, 5, 1},
        {19, 1, 6, 5, 18},
        {19, 9, 9, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " tables, kind " << c.kind);
        const std::vector<BYTE> list = tables(c.count);
        // A null address with no tables would mean "no list"; give every list an address.
        BYTE anchor = 0;
        vq::ESCAPE_CURVE_REQUEST request{};
        request.wKind = c.kind;
        request.wVariant = c.variant;
        request.wForm = c.form;
        vq::PickCurveTableFrom(list.empty() ? &anchor : list.data(), c.count, &request);
        EXPECT_EQ(request.nIndex, c.index);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(request.Table[i], c.index < 0 ? BYTE(i) : BYTE(0x40 + c.index)) << i;
    }

    // A record whose list claims more tables than its storage holds: none are read.
    size_t size = 0;
    auto* stored = static_cast<BYTE*>(vq::ScannerListData(vq::kListModel350, &size));
    ASSERT_TRUE(stored);
    ASSERT_LT(size, 2u + 256u);
    std::memset(stored, 0xEE, size);
    PutLe16(stored, 5);
    record.pLutTable = vq::kListModel350;
    vq::ESCAPE_CURVE_REQUEST request{};
    request.wKind = 1;
    vq::ESCAPE_CURVE_RECORD curve{0, &request};
    EXPECT_EQ(Escape(17, &curve), 0u);
    EXPECT_EQ(request.nIndex, -1);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(request.Table[i], i);
}

// SC_GetButtonStatus reads the idle byte through escape function 0x800 (vendor command
// 0x08, one byte) after the button answer.
TEST_F(EscapeChecksTest, ButtonStatusReadsTheIdleByteThroughTheEscape) {
    SetExtFunctions({0x80000039});
    scanner.readAnswers[0xA1u << 16 | 0x0A0D] = {0x81, 3, 0, 0, 0, 0, 0x25, 0};
    struct Case {
        const char* name;
        BYTE statusByte;
        bool fails;
        BYTE idle;
    };
    const Case cases[] = {
        {"status byte 1: busy", 1, false, 0x00},
        {"status byte 0: idle", 0, false, 0x80},
        {"status byte 2: idle", 2, false, 0x80},
        {"status read fails: the preset idle bit stays", 1, true, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scanner.ClearFaults();
        scanner.ClearLog();
        scanner.statusByte = c.statusByte;
        if (c.fails) scanner.ScriptFault(0x08, emu::Fault::Check(5, 0x24, 0));
        BYTE data[6] = {};
        EXPECT_EQ(SC_GetButtonStatus(handle, 0, data), 0u);
        EXPECT_EQ(data[3], c.idle);
        EXPECT_EQ(data[4], 0x01);
        EXPECT_EQ(data[5], 0x05);
        const auto reads = scanner.LogOf(0x08);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].cdb[4], 1);
        // The button answer came first.
        const auto log = scanner.Log();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0].cdb[0], 0x28);
        EXPECT_EQ(log[0].cdb[2], 0xA1);
    }
    // A failed button answer ends the export before the status read.
    scanner.ClearFaults();
    scanner.ClearLog();
    scanner.ScriptFault(0x28, emu::Fault::Check(5, 0x24, 0));
    BYTE data[6] = {};
    EXPECT_NE(SC_GetButtonStatus(handle, 0, data), 0u);
    EXPECT_TRUE(scanner.LogOf(0x08).empty());
}

}  // namespace
