// The status mapping and the choice of scanner object and interface kind, as pure
// functions of their inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "Frame.h"
#include "StiTransport.h"
#include "Transport.h"
#include "win32/process.h"

namespace {

// Input and expected result of one MapStatus call. The key, asc and ascq go into bytes 2, 12 and
// 13 of a sense buffer, while kind and family are passed as they stand.
struct StatusRow {
    DWORD kind;
    BYTE key;  // the whole sense-key byte
    BYTE asc;
    BYTE ascq;
    WORD family;
    WORD status;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of StatusRow. The casts to int matter because a BYTE would be streamed as a character.
void PrintTo(const StatusRow& r, std::ostream* os) {
    *os << "kind" << r.kind << "_key" << int(r.key) << "_" << int(r.asc) << "_" << int(r.ascq) << "_family" << r.family;
}

class StatusMapping : public ::testing::TestWithParam<StatusRow> {};

TEST_P(StatusMapping, GivesTheStatusOfItsRow) {
    const StatusRow& row = GetParam();
    // Built anew for each row and not const, since MapStatus may write into it. 0x70 marks
    // fixed-format sense data, the layout in which the key, ASC and ASCQ lie at these offsets.
    BYTE sense[18] = {};
    sense[0] = 0x70;
    sense[2] = row.key;
    sense[12] = row.asc;
    sense[13] = row.ascq;
    EXPECT_EQ(vq::MapStatus(row.kind, sense, row.family), row.status)
        << "kind " << row.kind << " key 0x" << std::hex << int(row.key) << " asc 0x" << int(row.asc) << " ascq 0x"
        << int(row.ascq);
}

constexpr DWORD CC = vq::kTransportCheckCondition;

// The last row carries the sense 3/80/03, which gives 273 under a check condition. With kind 4 it
// gives 268, the same as the kind 4 row with empty sense.
INSTANTIATE_TEST_SUITE_P(
    TransportKinds, StatusMapping,
    ::testing::Values(
        // A failure never maps to success, also for kinds no transport of ours sets.
        StatusRow{0, 0, 0, 0, 0, 267}, StatusRow{7, 0, 0, 0, 0, 267}, StatusRow{11, 0, 0, 0, 0, 267},
        StatusRow{0xFFFFFFFF, 0, 0, 0, 0, 267}, StatusRow{1, 0, 0, 0, 0, 267}, StatusRow{6, 0, 0, 0, 0, 267},
        StatusRow{8, 0, 0, 0, 0, 267}, StatusRow{9, 0, 0, 0, 0, 267}, StatusRow{10, 0, 0, 0, 0, 267},
        StatusRow{2, 0, 0, 0, 0, 265}, StatusRow{4, 0, 0, 0, 0, 268}, StatusRow{5, 0, 0, 0, 0, 268},
        // The sense of a kind other than 3 is not looked at.
        StatusRow{4, 3, 0x80, 0x03, 0, 268}));

// The key alone rarely decides. Under key 5, 00/00 gives 297 but 00/01 gives 295; under key 0B,
// 4E/00 gives 341 but 4E/01 falls back to 269. ASC 47 gives 341 under key 0B and 269 under key 4,
// so the codes must be looked up per key.
INSTANTIATE_TEST_SUITE_P(
    SenseKeys, StatusMapping,
    ::testing::Values(
        StatusRow{CC, 0x40, 0, 0, 0, 8}, StatusRow{CC, 0x00, 0, 0, 0, 269}, StatusRow{CC, 0x01, 0, 0, 0, 269},
        StatusRow{CC, 0x02, 0x00, 0x00, 0, 309}, StatusRow{CC, 0x02, 0x80, 0x00, 0, 309},
        StatusRow{CC, 0x02, 0x04, 0x01, 0, 309}, StatusRow{CC, 0x02, 0x3A, 0x00, 0, 309},
        StatusRow{CC, 0x04, 0x47, 0x00, 0, 269}, StatusRow{CC, 0x04, 0x80, 0x80, 0, 304},
        StatusRow{CC, 0x04, 0x44, 0x00, 0, 296}, StatusRow{CC, 0x05, 0x00, 0x00, 0, 297},
        StatusRow{CC, 0x05, 0x24, 0x00, 0, 295}, StatusRow{CC, 0x05, 0x00, 0x01, 0, 295},
        StatusRow{CC, 0x06, 0x29, 0x00, 0, 268}, StatusRow{CC, 0x07, 0, 0, 0, 269}, StatusRow{CC, 0x0A, 0, 0, 0, 269},
        StatusRow{CC, 0x0C, 0, 0, 0, 269}, StatusRow{CC, 0x0F, 0, 0, 0, 269},
        StatusRow{CC, 0x0B, 0x80, 0x03, 0, 294}, StatusRow{CC, 0x0B, 0x80, 0x01, 0, 341},
        StatusRow{CC, 0x0B, 0x43, 0x00, 0, 341}, StatusRow{CC, 0x0B, 0x47, 0x00, 0, 341},
        StatusRow{CC, 0x0B, 0x48, 0x00, 0, 341}, StatusRow{CC, 0x0B, 0x4E, 0x00, 0, 341},
        StatusRow{CC, 0x0B, 0x4E, 0x01, 0, 269}, StatusRow{CC, 0x0B, 0x80, 0x02, 0, 269},
        // Bits above the key do not change it.
        StatusRow{CC, 0x23, 0x80, 0x03, 0, 273}));

// The family changes the result of 80/07: 1 gives 10, while 0 and 5 give 272. Pairs without a
// status of their own, such as 80/05 and 3A/00, end at 269, although 3A/00 under key 2 gives 309.
INSTANTIATE_TEST_SUITE_P(
    MediumErrors, StatusMapping,
    ::testing::Values(StatusRow{CC, 3, 0x80, 0x01, 0, 271}, StatusRow{CC, 3, 0x80, 0x02, 0, 272},
                      StatusRow{CC, 3, 0x80, 0x03, 0, 273}, StatusRow{CC, 3, 0x80, 0x04, 0, 4},
                      StatusRow{CC, 3, 0x80, 0x07, 0, 272}, StatusRow{CC, 3, 0x80, 0x07, 5, 272},
                      StatusRow{CC, 3, 0x80, 0x07, 1, 10}, StatusRow{CC, 3, 0x80, 0x0C, 0, 375},
                      StatusRow{CC, 3, 0x80, 0x10, 0, 300}, StatusRow{CC, 3, 0x80, 0x13, 0, 0x8003},
                      StatusRow{CC, 3, 0x80, 0x14, 0, 305}, StatusRow{CC, 3, 0x80, 0x20, 0, 317},
                      StatusRow{CC, 3, 0x80, 0x80, 0, 317}, StatusRow{CC, 3, 0x80, 0x30, 0, 271},
                      StatusRow{CC, 3, 0x80, 0x31, 0, 360}, StatusRow{CC, 3, 0x80, 0x32, 0, 369},
                      StatusRow{CC, 3, 0x80, 0x33, 0, 372}, StatusRow{CC, 3, 0x80, 0x34, 0, 373},
                      StatusRow{CC, 3, 0x80, 0x35, 0, 372}, StatusRow{CC, 3, 0x80, 0x05, 0, 269},
                      StatusRow{CC, 3, 0x3A, 0x00, 0, 269}));

// MapStatus changes the caller's buffer here, so whoever reads the ASCQ after the call sees 35 and
// not 33. Both codes map to 372, which is why the return value alone would not show the rewrite.
TEST(StatusMappingSense, MediumErrorAscq33IsRewrittenTo35) {
    BYTE sense[18] = {0x70, 0, 0x03};
    sense[12] = 0x80;
    sense[13] = 0x33;
    EXPECT_EQ(vq::MapStatus(CC, sense, 0), 372);
    EXPECT_EQ(sense[13], 0x35);
    EXPECT_EQ(sense[12], 0x80);
}

// Missing input gives the same 267 as an unknown kind, so it is reported as a failure too. A
// scanner object that has no transport counts as missing input.
TEST(StatusMappingSense, NullScannerOrSenseGives267) {
    EXPECT_EQ(vq::MapScannerStatus(nullptr), 267);
    EXPECT_EQ(vq::MapStatus(CC, nullptr, 0), 267);
    vq::CScanFunc withoutTransport;
    EXPECT_EQ(vq::MapScannerStatus(&withoutTransport), 267);
}

// The three flags and the model name fill a device description. wow64 is handed over separately,
// and kind is not compared in rows that expect the WIA class.
struct ChoiceRow {
    DWORD stillImage;
    DWORD commandServer;
    DWORD network;
    const char* model;
    bool wow64;
    vq::ScannerClass scannerClass;
    DWORD kind;
};

void PrintTo(const ChoiceRow& r, std::ostream* os) {
    *os << r.model << "_sti" << r.stillImage << "_server" << r.commandServer << "_net" << r.network << "_wow"
        << r.wow64;
}

class ScannerChoice : public ::testing::TestWithParam<ChoiceRow> {};

TEST_P(ScannerChoice, GivesTheClassAndKindOfItsRow) {
    const ChoiceRow& row = GetParam();
    DEVICE_DESCRIPTION d;
    std::memset(&d, 0, sizeof(d));
    // The copy stops one byte short of the field, and the memset before it left that byte zero, so
    // the name stays terminated even if a row's name fills the field.
    std::strncpy(d.ModelName, row.model, sizeof(d.ModelName) - 1);
    d.UseStillImage = row.stillImage;
    d.UseCommandServer = row.commandServer;
    d.NetworkAttached = row.network;
    EXPECT_EQ(vq::ChooseScannerClass(d, row.wow64), row.scannerClass) << row.model;
    // The WIA object chooses its own kinds; the others take the frame's choice.
    if (row.scannerClass != vq::ScannerClass::Wia) {
        EXPECT_EQ(vq::ChooseInterfaceKind(d), row.kind) << row.model;
    }
}

using SC = vq::ScannerClass;
// The command server flag goes before the model: RT-2240 gives kind 6 with it, though the RT-2240x
// row gives 9 without it. vq-5100QZ gets 11 only when attached to the network; otherwise it is
// treated like vq-415T. QZMgrJson gives 12 with or without the network, but one letter less,
// QZMgrJso, falls through to WIA under WOW64.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, ScannerChoice,
    ::testing::Values(
        ChoiceRow{0, 0, 0, "vq-415T", false, SC::Aspi, 0}, ChoiceRow{0, 0, 0, "vq-415T", true, SC::Aspi, 0},
        ChoiceRow{0, 0, 0, "vq-380H", false, SC::Aspi, 10}, ChoiceRow{1, 0, 0, "vq-415T", false, SC::StillImage, 0},
        ChoiceRow{1, 0, 0, "vq-415T", true, SC::Wia, 8}, ChoiceRow{1, 1, 0, "vq-415T", true, SC::StillImage, 6},
        ChoiceRow{1, 1, 0, "RT-2240", false, SC::StillImage, 6}, ChoiceRow{1, 0, 0, "RT-2240x", true, SC::StillImage, 9},
        ChoiceRow{1, 0, 0, "RT-2245", false, SC::StillImage, 9}, ChoiceRow{1, 0, 0, "RT-2250", true, SC::StillImage, 9},
        ChoiceRow{1, 0, 0, "RT-2260", true, SC::Wia, 8}, ChoiceRow{1, 0, 0, "vq-380H", true, SC::StillImage, 10},
        ChoiceRow{1, 0, 1, "vq-5100QZ", false, SC::StillImage, 11},
        ChoiceRow{1, 0, 1, "vq-5100QZ", true, SC::StillImage, 11},
        ChoiceRow{1, 0, 0, "vq-5100QZ", false, SC::StillImage, 0}, ChoiceRow{1, 0, 0, "vq-5100QZ", true, SC::Wia, 8},
        ChoiceRow{1, 0, 0, "QZMgrJson", false, SC::StillImage, 12},
        ChoiceRow{1, 0, 1, "QZMgrJson", true, SC::StillImage, 12},
        ChoiceRow{1, 0, 0, "QZMgrJso", true, SC::Wia, 8}));

TEST(ScannerChoiceWow64, FollowsThePlatformSwitch) {
    EXPECT_FALSE(vq::RunningAsWow64());
    plat::set_wow64_process(true);
    EXPECT_TRUE(vq::RunningAsWow64());
    // The switch holds for the whole process, so it has to be turned back before the test ends, or
    // later tests in the same run would see WOW64.
    plat::set_wow64_process(false);
    EXPECT_FALSE(vq::RunningAsWow64());
}

}  // namespace
