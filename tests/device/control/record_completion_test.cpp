/*
 * Runs SC_InitializeScannerTable on records filled in by hand and checks what the emulated vendor
 * page, firmware text and EEPROM turn them into. A completion test sets the family, edits the
 * fixture's page and calls Complete(), which publishes the page and clears the command log, so the
 * commands counted afterwards belong to that one run. Tests that call the SC_ query functions
 * directly have to put the page into scanner.vpdPages themselves. Results are read back from the
 * record, from the block size and interface kept outside it, and from the log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "record_completion_support.h"

namespace {

using record_test::U16At;
using record_test::U32At;

class RecordCompletionTest : public record_test::RecordTest {
protected:
    // The entry words are nonzero so that the whole-entry comparison with the working record fails
    // if only the table is copied. The loops below clear entry.Table alone, which leaves these
    // words in place.
    void SetUp() override {
        RecordTest::SetUp();
        entry.wEntryWord = 0x1234;
        entry.bEntryByte = 0x56;
    }
};

TEST_F(RecordCompletionTest, Family16ReadsTheHundredBytePageAndTheInterface) {
    entry.Table.wFamily = 16;
    entry.Table.wModelKey = 40;
    entry.Table.dwDeviceFlag = 1;
    entry.Table.wIpcKind = 255;
    entry.Table.wMaxResolution = 600;
    page[98] = 2;
    // 0x20 in byte 33 becomes IPC kind 2, replacing the 255 the record started with.
    page[33] = 0x20;
    // The interface is unset until a completion has run, so the 2 found afterwards comes from byte
    // 98 of the page.
    EXPECT_EQ(SC_GetConnectedIF(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(Complete(), 1u);
    EXPECT_EQ(PageReads(), (std::vector<BYTE>{100, 100}));  // the page, then the IPC-3 check
    EXPECT_EQ(SC_GetConnectedIF(nullptr), 2u);
    EXPECT_EQ(vq::ScanBlockSize(), 0x80000u);
    EXPECT_EQ(testsupport::copy_of(entry.Table.wIpcKind), 2);
    EXPECT_EQ(testsupport::copy_of(entry.Table.wOpticalResolution), 600);
    // The completed record and its entry words are now the working record.
    EXPECT_EQ(std::memcmp(&vq::WorkingScannerEntry(), &entry, sizeof(entry)), 0);
}

TEST_F(RecordCompletionTest, Family13ReadsItsLongerPageAndTheLengthPair) {
    for (WORD key : {WORD(20), WORD(19)}) {
        SCOPED_TRACE(key);
        std::memset(&entry.Table, 0, sizeof(entry.Table));
        entry.Table.wFamily = 13;
        entry.Table.wModelKey = key;
        entry.Table.dwFunctionMask1 = 0x1000000;
        entry.Table.dwDeviceFlag = 1;
        page[4] = 99;  // 104 bytes
        page[98] = 1;
        // Two big-endian words, each stored times four: 0x0010 becomes 0x40 at offset 346, and
        // 0x0100 becomes 0x400 in nDeviceLength.
        page[100] = 0x00;
        page[101] = 0x10;
        page[102] = 0x01;
        page[103] = 0x00;
        page[118] = 0x08;
        EXPECT_EQ(Complete(), 1u);
        // Byte 4 counts the bytes that follow it, so key 20 reads 99 + 5 = 104 bytes. Key 19 reads
        // 144 although byte 4 still says 99.
        EXPECT_EQ(PageReads(), (std::vector<BYTE>{BYTE(key == 19 ? 144 : 104)}));
        EXPECT_EQ(U32At(entry.Table, 346), 0x40u);
        EXPECT_EQ(testsupport::copy_of(entry.Table.nDeviceLength), 0x400);
        EXPECT_EQ(vq::ScanBlockSize(), 0x80000u);
        EXPECT_EQ(scanner.LogOf(0xF1).size(), 1u);  // SCANNER CONTROL function 1, data byte 5
        EXPECT_EQ(scanner.LogOf(0xF1).back().cdb[5], 5);
    }
}

TEST_F(RecordCompletionTest, Family15FirmwareTextChoosesTheBufferForm) {
    struct Case {
        const char* firmware;  // null: the query fails
        DWORD bufferKind;
        WORD sizeIndex;
    };
    // 0x77 and 3 are the values put into the record beforehand, so a case expecting them checks
    // that the field was left alone. 0J04 changes the buffer kind but not the size index; 0H10 and
    // a failed query change neither.
    const Case cases[] = {
        {"0J05", 0x80000, 24}, {"0J04", 0x20000, 3}, {"0H10", 0x77, 3}, {nullptr, 0x77, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firmware ? c.firmware : "failed query");
        std::memset(&entry.Table, 0, sizeof(entry.Table));
        entry.Table.wFamily = 15;
        entry.Table.wModelKey = 21;
        entry.Table.dwBufferKind = 0x77;
        entry.Table.wSizeIndex = 3;
        entry.Table.wIpcKind = 255;
        scanner.ClearFaults();
        // The answer stored by the previous case stays in the emulator, so the null case needs a
        // fault on the receive command to make the query fail.
        if (c.firmware) Firmware(c.firmware);
        else scanner.ScriptFault(0x1C, emu::Fault::Check(5, 0x24, 0));
        scanner.inquiry[45] = 0x20;
        EXPECT_EQ(Complete(), 1u);
        EXPECT_EQ(testsupport::copy_of(entry.Table.dwBufferKind), c.bufferKind);
        EXPECT_EQ(testsupport::copy_of(entry.Table.wSizeIndex), c.sizeIndex);
        if (c.bufferKind == 0x80000) {
            EXPECT_EQ(U32At(entry.Table, 398), 42304u);
            EXPECT_EQ(U32At(entry.Table, 402), 151504u);
            EXPECT_EQ(U32At(entry.Table, 406), 150000u);
            EXPECT_EQ(U32At(entry.Table, 410), 200u);
        }
        EXPECT_EQ(PageReads(), (std::vector<BYTE>{112}));
        EXPECT_EQ(testsupport::copy_of(entry.Table.wIpcKind), 7);  // the IPC rule, whatever it held
        EXPECT_EQ(testsupport::copy_of(entry.Table.dwResRange1), 1u);
    }
}

TEST_F(RecordCompletionTest, Family15WithWindowOption200TakesTheWindowPath) {
    entry.Table.wFamily = 15;
    entry.Table.wModelKey = 21;
    entry.Table.dwWindowOptions = 0x200;
    // With an answer ready, a query would succeed; the empty diagnostics below therefore show that
    // none was sent.
    Firmware("0J05");
    // Bit 0x80 of byte 92 on its own gives imprinter 1. The family 12 test also sets byte 93 and
    // gets 3.
    page[92] = 0x80;
    EXPECT_EQ(Complete(), 1u);
    EXPECT_EQ(PageReads(), (std::vector<BYTE>{100}));
    EXPECT_TRUE(diagnostics().empty());  // no firmware query on this path for key 21
    EXPECT_EQ(testsupport::copy_of(entry.Table.wImprinter), 1);
    EXPECT_EQ(testsupport::copy_of(entry.Table.wImprinter2), 4);
    EXPECT_EQ(vq::ScanBlockSize(), 0x10000u);
}

TEST_F(RecordCompletionTest, Family17ReadsTheLongPageAndTheEeprom) {
    for (bool eepromReadable : {false, true}) {
        SCOPED_TRACE(eepromReadable);
        std::memset(&entry.Table, 0, sizeof(entry.Table));
        entry.Table.wFamily = 17;
        entry.Table.wModelKey = 70;
        entry.Table.wIpcKind = 3;
        // Device flag 0x10 selects the byte-layout EEPROM read; without flags none is sent.
        entry.Table.dwWindowOptions = eepromReadable ? 0x10 : 0;
        // Filled with 0xCC so that the zeros expected below prove the completion clears the block
        // even when no EEPROM read is sent.
        std::memset(reinterpret_cast<BYTE*>(&entry.Table) + 430, 0xCC, 12);
        scanner.eeprom.assign(256, 0);
        // Each EEPROM byte holds its own address, so finding 228 to 235 in the block shows which
        // eight addresses were read.
        for (size_t i = 0; i < 256; ++i) scanner.eeprom[i] = BYTE(i);
        page[117] = 0x5A;
        page[99] = 0x13;
        EXPECT_EQ(Complete(), 1u);
        EXPECT_EQ(PageReads(), (std::vector<BYTE>{144}));
        EXPECT_EQ(testsupport::copy_of(entry.Table.bEjectOptions), 0x5A);
        EXPECT_EQ(testsupport::copy_of(entry.Table.wImprinter), 0x30);
        EXPECT_EQ(testsupport::copy_of(entry.Table.wImprinter2), 16);
        EXPECT_EQ(testsupport::copy_of(entry.Table.wIpcKind), 6);
        EXPECT_EQ(testsupport::copy_of(entry.Table.dwBufferKind), 0x200000u);
        EXPECT_EQ(testsupport::copy_of(entry.Table.wSizeIndex), 28);
        const BYTE* block = reinterpret_cast<const BYTE*>(&entry.Table) + 430;
        if (eepromReadable) {
            for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], 228 + i);
            for (int i = 8; i < 12; ++i) EXPECT_EQ(block[i], 0);
        } else {
            for (int i = 0; i < 12; ++i) EXPECT_EQ(block[i], 0);
        }
    }
}

// Device flag 1 with interface 2 raises the block size to 0x80000 for family 16; the same inputs
// leave it at 0x8000 here.
TEST_F(RecordCompletionTest, Family12LeavesTheBlockSize) {
    entry.Table.wFamily = 12;
    entry.Table.dwDeviceFlag = 1;
    page[98] = 2;
    page[92] = 0x80;
    page[93] = 0x85;
    EXPECT_EQ(Complete(), 1u);
    EXPECT_EQ(vq::ScanBlockSize(), 0x8000u);
    EXPECT_EQ(testsupport::copy_of(entry.Table.wImprinter), 3);
}

TEST_F(RecordCompletionTest, MemorySizeFromThePage) {
    // 94 + 5 = 99 bytes is one too short and gives 0xFFFFFFFF. With 95 the page has 100 bytes and
    // bytes 34 and 35 count: 0x1234 shifted right by four is 0x123.
    page[4] = 94;
    scanner.vpdPages[0xF0] = page;
    EXPECT_EQ(SC_GetMemorySize(scan.get()), 0xFFFFFFFFu);
    page[4] = 95;
    page[34] = 0x12;
    page[35] = 0x34;
    scanner.vpdPages[0xF0] = page;
    EXPECT_EQ(SC_GetMemorySize(scan.get()), 0x123u);
    // A missing page gives 0, like a null handle, and so differs from a page that is too short.
    scanner.vpdPages.clear();
    EXPECT_EQ(SC_GetMemorySize(scan.get()), 0u);
    EXPECT_EQ(SC_GetMemorySize(nullptr), 0u);

    // A record that leaves the memory open takes it, and the size index follows.
    scanner.vpdPages[0xF0] = page;
    entry.Table.dwMemorySize = 0xFFFFFFFF;
    entry.Table.wSizeIndex = 2;
    // A little-endian 4 written by offset; the last check shows this word survives while the size
    // index moves from 2 to 12.
    std::memcpy(reinterpret_cast<BYTE*>(&entry.Table) + 320, "\x04\x00", 2);
    EXPECT_EQ(Complete(), 1u);
    EXPECT_EQ(testsupport::copy_of(entry.Table.dwMemorySize), 0x123u);
    EXPECT_EQ(testsupport::copy_of(entry.Table.wSizeIndex), 12);
    EXPECT_EQ(U16At(entry.Table, 320), 4);
}

TEST_F(RecordCompletionTest, EndorserCounterCodeAndIpc3) {
    struct Case {
        WORD family;
        BYTE b92, b93, b99;
        DWORD code;
    };
    // The first four cases set only byte 99, the next three only bytes 92 and 93. No case sets
    // both sources, so their precedence is not tested.
    const Case cases[] = {
        {13, 0, 0, 0x15, 0x8484}, {13, 0, 0, 0x1E, 0x0480}, {15, 0, 0, 0x12, 0x8004}, {17, 0, 0, 0x12, 0x8004},
        {13, 0x80, 0x85, 0, 0x8282}, {13, 0x80, 0x03, 0, 0x8001}, {13, 0, 0x80, 0, 0x0180}, {13, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // SetUp gave the scanner object this same entry.Table, so a new family reaches the query
        // without a completion.
        entry.Table.wFamily = c.family;
        page[92] = c.b92;
        page[93] = c.b93;
        page[99] = c.b99;
        scanner.vpdPages[0xF0] = page;
        EXPECT_EQ(SC_SupportEndoCounterType(scan.get()), c.code);
    }
    EXPECT_EQ(SC_SupportEndoCounterType(nullptr), 267u);
    page[33] = 0x30;
    scanner.vpdPages[0xF0] = page;
    EXPECT_EQ(SC_CheckIPC3(scan.get()), 0x20u);
    scanner.vpdPages.clear();
    EXPECT_EQ(SC_SupportEndoCounterType(scan.get()), 0u);
    EXPECT_EQ(SC_CheckIPC3(scan.get()), 0u);
}

// Success is 1, so the 267 for a null handle is also nonzero: callers have to compare with 1
// rather than test for nonzero.
TEST_F(RecordCompletionTest, NullHandleAndNullRecord) {
    EXPECT_EQ(SC_InitializeScannerTable(nullptr, 0, &entry), 267u);
    EXPECT_EQ(SC_InitializeScannerTable(scan.get(), 0, nullptr), 0u);
}

}  // namespace
