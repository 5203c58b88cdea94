/*
 * Checks how CAP_GetScannerTablePtr picks a static entry by model key and copies it into the one
 * working entry, whose table g_pScannerTable then points to. The function, mode block and LUT
 * lookups are then run on that working table or on a private copy of a record. Selecting a record
 * has to come first, because the lookups take their data from it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "VQ415T.h"
#include "capabilities/ScannerRecord.h"
#include "test_root.h"

namespace {

class ScannerTableTest : public ::testing::Test {
protected:
    // The working record and driver context are shared by the whole process, and a null context
    // keeps the previous one, so each test has to start from a reset.
    void SetUp() override { vq::ResetScannerRecordState(); }
};

// Assembles a little-endian word byte by byte, so odd offsets need no aligned access and the check
// does not depend on member names.
WORD WordAt(const void* record, size_t offset) {
    const BYTE* p = static_cast<const BYTE*>(record) + offset;
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

TEST_F(ScannerTableTest, ModelKeySelectsItsRecordAndCopiesItWithTheEntryWords) {
    int context = 0;
    SCANNER_TABLE_ENTRY* e = CAP_GetScannerTablePtr(29, &context);
    EXPECT_EQ(e, &vq::StaticScannerEntries()[0]);
    const auto& working = vq::WorkingScannerEntry();
    ASSERT_EQ(g_pScannerTable, &working.Table);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(g_pScannerTable)[0], 0x1D);
    EXPECT_EQ(std::memcmp(&working, e, sizeof(SCANNER_TABLE_ENTRY)), 0);
    // These two offsets count from the start of the whole entry and reach the entry words behind
    // the table.
    EXPECT_EQ(WordAt(&working, 464), 0);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(&working)[466], 2);
    // Fields by number, as the driver reads them.
    EXPECT_EQ(WordAt(g_pScannerTable, 2), 13);
    EXPECT_EQ(WordAt(g_pScannerTable, 4), 0x222A);
    EXPECT_EQ(WordAt(g_pScannerTable, 40), 27);
    EXPECT_EQ(WordAt(g_pScannerTable, 384), 300);
    EXPECT_EQ(WordAt(g_pScannerTable, 406), 1856);
    EXPECT_EQ(testsupport::copy_of(g_pScannerTable->dwFunctionMask3), 0x01B89FA7u);
    EXPECT_EQ(testsupport::copy_of(g_pScannerTable->bModeBlockOptions), 0xB7);
    EXPECT_EQ(vq::ScannerDriverContext(), &context);
}

TEST_F(ScannerTableTest, UnknownKeySelectsTheFallbackRecord) {
    SCANNER_TABLE_ENTRY* e = CAP_GetScannerTablePtr(30, nullptr);
    // A key without a record still yields a usable pointer, so callers recognise the fallback by
    // its key 0xFFFF or family 99, not by null.
    EXPECT_EQ(testsupport::copy_of(e->Table.wModelKey), 0xFFFF);
    EXPECT_EQ(testsupport::copy_of(g_pScannerTable->wFamily), 99);
    EXPECT_EQ(testsupport::copy_of(g_pScannerTable->dwMemorySize), 0xFFFFFFFFu);
    EXPECT_EQ(testsupport::copy_of(g_pScannerTable->wMaxResolution), 600);
    EXPECT_EQ(testsupport::copy_of(g_pScannerTable->pExtFunctions), 0u);
    EXPECT_EQ(WordAt(g_pScannerTable, 252), 162);
    EXPECT_EQ(vq::WorkingScannerEntry().bEntryByte, 0);
}

TEST_F(ScannerTableTest, NullContextKeepsTheEarlierOne) {
    int first = 0, second = 0;
    CAP_GetScannerTablePtr(29, &first);
    CAP_GetScannerTablePtr(30, nullptr);
    EXPECT_EQ(vq::ScannerDriverContext(), &first);
    CAP_GetScannerTablePtr(29, &second);
    EXPECT_EQ(vq::ScannerDriverContext(), &second);
}

TEST_F(ScannerTableTest, FunctionSupport) {
    CAP_GetScannerTablePtr(29, nullptr);
    struct Case {
        DWORD code;
        BOOL expected;
    } cases[] = {
        {0x80000030, 1}, {0x80000049, 1}, {0x80000038, 0}, {0x00001000, 1},
        {0x71891004, 1}, {0x00000001, 0}, {0x80000000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(IsScannerFunctionSupported(g_pScannerTable, c.code), c.expected) << std::hex << c.code;
    EXPECT_EQ(IsScannerFunctionSupported(nullptr, 0x80000030), 0);
}

TEST_F(ScannerTableTest, RemovedFunctionNoLongerCounts) {
    CAP_GetScannerTablePtr(29, nullptr);
    // Returns 1 only when something was removed: the second call for the same code gives 0.
    // 0x00001000 also gives 0 although it counts as supported, and the other listed code
    // 0x80000002 stays.
    EXPECT_EQ(RemoveScannerFunction(g_pScannerTable, 0x80000030), 1);
    EXPECT_EQ(IsScannerFunctionSupported(g_pScannerTable, 0x80000030), 0);
    EXPECT_EQ(RemoveScannerFunction(g_pScannerTable, 0x80000030), 0);
    EXPECT_EQ(RemoveScannerFunction(g_pScannerTable, 0x00001000), 0);
    EXPECT_EQ(IsScannerFunctionSupported(g_pScannerTable, 0x80000002), 1);
}

TEST_F(ScannerTableTest, RecordWithUnknownListIndexHasNoList) {
    // A record handed back by the driver may carry any number in its list slots.
    SCANNER_TABLE record = CAP_GetScannerTablePtr(29, nullptr)->Table;
    // Changed on a copy, so the bad numbers never enter the working record.
    record.pExtFunctions = 0xDEADBEEF;
    record.pModeBlocks[0] = 12345;
    EXPECT_EQ(IsScannerFunctionSupported(&record, 0x80000030), 0);
    EXPECT_EQ(RemoveScannerFunction(&record, 0x80000030), 0);
    EXPECT_EQ(vq::ScannerModeBlock(&record, 0), nullptr);
    // Starts at 1 so that the 0 below proves the call wrote the count as well as returning null.
    WORD count = 1;
    EXPECT_EQ(vq::ScannerLutTables(&record, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(ScannerTableTest, ModeBlocksCarryTheDefaultGamma) {
    CAP_GetScannerTablePtr(29, nullptr);
    // Block 0 expects 10 and the other five 16, at word 6 of both the first and the second group.
    const WORD expected[6] = {10, 16, 16, 16, 16, 16};
    for (int i = 0; i < 6; ++i) {
        const WORD* block = vq::ScannerModeBlock(g_pScannerTable, i);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[6], expected[i]);
        EXPECT_EQ(block[vq::kModeGroupWords + 6], expected[i]);
    }
}

}  // namespace
