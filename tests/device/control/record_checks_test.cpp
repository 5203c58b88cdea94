// SC_InitializeScannerTable over emulated vendor pages: the interface value and block size,
// the family-15 buffer form, a failing EEPROM, and page lengths the page itself asks for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "record_completion_support.h"

namespace {

using record_test::U32At;

class RecordChecksTest : public record_test::RecordTest {
protected:
    void Fresh(WORD family, WORD key) {
        std::memset(&entry, 0, sizeof(entry));
        entry.Table.wFamily = family;
        entry.Table.wModelKey = key;
        ResetModules();
        scanner.ClearFaults();
    }
};

TEST_F(RecordChecksTest, Family13InterfaceTwoWithTheDeviceFlagAllowsLargeBlocks) {
    struct Case {
        DWORD deviceFlag;
        DWORD connected;
        DWORD blockSize;
    };
    const Case cases[] = {{1, 2, 0x80000}, {0, 0xFFFFFFFF, 0x10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceFlag);
        Fresh(13, 20);
        entry.Table.dwDeviceFlag = c.deviceFlag;
        page[98] = 2;
        EXPECT_EQ(SC_GetConnectedIF(nullptr), 0xFFFFFFFFu);
        EXPECT_EQ(Complete(), 1u);
        EXPECT_EQ(PageReads(), (std::vector<BYTE>{100}));
        EXPECT_EQ(SC_GetConnectedIF(nullptr), c.connected);
        EXPECT_EQ(vq::ScanBlockSize(), c.blockSize);
    }
}

TEST_F(RecordChecksTest, Family15Firmware0J05ChoosesTheBufferFormByFunction16) {
    struct Case {
        DWORD wholePage;
        DWORD bufferKind;
        DWORD limits[4];
    };
    const Case cases[] = {
        {0, 0x80000, {42304, 151504, 150000, 200}},
        {1, 0x40000, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wholePage);
        Fresh(15, 21);
        // Window options other than 0x200, 0x04 and 0x08: the window paths do not apply.
        entry.Table.dwWindowOptions = 0x4000 | 0x100 | 0x10 | 0x01;
        entry.Table.dwBufferKind = 0x77;
        std::memset(reinterpret_cast<BYTE*>(&entry.Table) + 398, 0x11, 16);
        BYTE mode[4] = {BYTE(c.wholePage), 0, 0, 0};
        ASSERT_EQ(SC_Escape(16, mode, nullptr), 0u);
        Firmware("0J05");
        EXPECT_EQ(Complete(), 1u);
        ASSERT_EQ(diagnostics().size(), 1u);
        EXPECT_EQ(command_test::TextOf(diagnostics()[0]), "GET FIRMVERSION ");
        EXPECT_EQ(PageReads(), (std::vector<BYTE>{112}));
        EXPECT_EQ(testsupport::copy_of(entry.Table.dwBufferKind), c.bufferKind);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(U32At(entry.Table, 398 + 4 * i), c.limits[i]) << i;
        EXPECT_EQ(testsupport::copy_of(entry.Table.wSizeIndex), 24);
        EXPECT_TRUE(entry.Table.dwFunctionMask3 & 0x100);
        EXPECT_EQ(vq::ScanBlockSize(), 0x10000u);
    }
}

TEST_F(RecordChecksTest, FailedEepromReadLeavesItsBytesZeroAndStillCompletes) {
    // Either half of the EEPROM exchange may fail: the text out or the answer in.
    for (BYTE failing : {BYTE(0x1D), BYTE(0x1C)}) {
        SCOPED_TRACE(int(failing));
        Fresh(17, 70);
        entry.Table.dwWindowOptions = 0x10;  // the device has a readable EEPROM
        std::memset(reinterpret_cast<BYTE*>(&entry.Table) + 430, 0xCC, 12);
        scanner.eeprom.assign(256, 0x99);
        scanner.ScriptFault(failing, emu::Fault::Check(5, 0x24, 0));
        EXPECT_EQ(Complete(), 1u);
        EXPECT_EQ(scanner.LogOf(failing).size(), 1u);  // the read was tried
        const BYTE* block = reinterpret_cast<const BYTE*>(&entry.Table) + 430;
        for (int i = 0; i < 12; ++i) EXPECT_EQ(block[i], 0) << i;
        // The rest of the completion went on.
        EXPECT_EQ(testsupport::copy_of(entry.Table.wSizeIndex), 28);
        EXPECT_EQ(std::memcmp(&vq::WorkingScannerEntry(), &entry, sizeof(entry)), 0);
    }
}

// Byte 111 (and byte 4) of the page choose the length of a second read; whatever they say,
// the page is read with a length its buffer holds and the completion ends normally.
TEST_F(RecordChecksTest, PageLengthsTheDeviceAsksForStayInsideThePageBuffer) {
    struct Case {
        const char* name;
        WORD family, key;
        DWORD windowOptions, mask1;
        BYTE byte4, byte111;
        std::vector<BYTE> reads;
    };
    const Case cases[] = {
        {"path e, 112 + 143 = 255 bytes", 15, 21, 0, 0, 139, 0x8F, {112, 255}},
        {"path e, 112 + 255 wraps to 111 bytes", 15, 21, 0, 0, 139, 0xFF, {112, 111}},
        {"path c, at most 144 bytes", 16, 12, 0x200, 0, 139, 0xFF, {100, 112, 144}},
        {"path b, byte 4 = 255: at most 144 bytes", 13, 20, 0, 0x1000000, 0xFF, 0, {104, 144}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.family, c.key);
        entry.Table.dwWindowOptions = c.windowOptions;
        entry.Table.dwFunctionMask1 = c.mask1;
        // A device answering every byte it is asked for.
        page.assign(255, 0);
        page[4] = c.byte4;
        page[111] = c.byte111;
        page[112] = 0x02;
        page[114] = 0x10;
        page[254] = 0xA5;
        EXPECT_EQ(Complete(), 1u);
        EXPECT_EQ(PageReads(), c.reads);
        if (c.family == 15) {
            // Bytes 112 and 114 come from the second read only when it reaches them.
            const bool reached = c.reads.back() > 114;
            EXPECT_EQ((U32At(entry.Table, 256) & 0x2000) != 0, reached);
            EXPECT_EQ((entry.Table.dwFunctionMask2 & 0x400000) != 0, reached);
        }
        EXPECT_EQ(testsupport::copy_of(entry.Table.wFamily), c.family);
        EXPECT_EQ(testsupport::copy_of(entry.Table.wModelKey), c.key);
    }
}

}  // namespace
