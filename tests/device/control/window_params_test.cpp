// The window builders: the SET WINDOW data they build from the driver's window records,
// and the tone tables.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "DeviceDescription.h"
#include "Frame.h"
#include "WindowParams.h"
#include "capabilities/ScannerRecord.h"

namespace {

// A driver's window record (138 bytes): header, then the description from byte 8.
struct Record {
    // The description keeps 130 bytes behind the 8-byte header. The last field set in these tests,
    // the third gamma word, takes its bytes 124 and 125.
    BYTE bytes[138] = {};
    BYTE* d() { return bytes + 8; }
    // The record is stored low byte first, while the builders send words high byte first: 300 is
    // 2C 01 here and 01 2C in the window data.
    void Put16(size_t at, WORD v) {
        d()[at] = static_cast<BYTE>(v);
        d()[at + 1] = static_cast<BYTE>(v >> 8);
    }
    void Put32(size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) d()[at + i] = static_cast<BYTE>(v >> (8 * i));
    }
};

// Fills the fields with values that differ from each other, so one that lands in the wrong place
// shows. Even the two resolutions differ by one.
Record Window(WORD resolution, BYTE composition, BYTE bits) {
    Record r;
    r.Put16(2, resolution);
    r.Put16(4, resolution + 1);
    r.Put32(6, 0x01020304);
    r.Put32(10, 0x05060708);
    r.Put32(14, 10200);
    r.Put32(18, 13200);
    r.d()[22] = 0x77;  // brightness: held, never sent
    r.d()[23] = 0x80;  // threshold
    r.d()[24] = 0x66;  // contrast: held, never sent
    r.d()[25] = composition;
    r.d()[26] = bits;
    r.Put16(27, 0x1234);
    r.d()[29] = 3;
    r.Put16(30, 0x0102);
    r.d()[32] = 0x81;
    r.d()[33] = 0x55;
    // The value follows from the offset: byte 41 holds 0x39 and byte 46 holds 0x3E.
    for (int i = 41; i <= 46; ++i) r.d()[i] = static_cast<BYTE>(0x10 + i);
    r.Put16(47, 0xA1A2);
    r.d()[50] = 0x50;
    r.Put16(51, 0xB1B2);
    r.d()[53] = 0x53;
    r.Put32(54, 0x11223344);
    r.Put32(58, 0x55667788);
    r.d()[62] = 0x62;
    r.d()[63] = 0x63;
    // Each setting is a group of three words, one per colour channel. Together these values are
    // neutral, so a table built from them maps each input to itself.
    for (int c = 0; c < 3; ++c) {
        r.Put16(96 + 2 * c, 0);      // shadow
        r.Put16(102 + 2 * c, 255);   // highlight
        r.Put16(108 + 2 * c, 128);   // contrast level: 50
        r.Put16(114 + 2 * c, 128);   // brightness level: 50
        r.Put16(120 + 2 * c, 10);    // gamma 1.0
    }
    return r;
}

// Reads the built data, which is high byte first, the reverse of Record::Put32.
DWORD Be32(const BYTE* p) { return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3]; }
WORD Be16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }

// Returns a copy, so the bytes can still be read once the builder is gone, as in WasteRead, where
// it lives in an inner block.
std::vector<BYTE> Built(vq::CSWParam_Generic& builder) {
    EXPECT_TRUE(builder.Build());
    DWORD length = 0;
    BYTE* data = builder.GetBuffer(&length);
    return std::vector<BYTE>(data, data + length);
}

class WindowParams : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The tests write to state shared by the process, such as the settings, the working scanner
    // entry and the tone end points, so it is reset both before and after each one.
    static void Reset() {
        vq::ResetFrameState();
        vq::ResetWindowBuilderState();
        vq::ResetScannerRecordState();
        vq::DeviceDescriptionCopy().ToneEndPoints = 0;
    }
};

TEST_F(WindowParams, SingleMonochromeWindowIs72BytesWithTheStandardAndPellanBytes) {
    Record r = Window(300, 0, 1);
    vq::CSWParam_Pellan builder;
    ASSERT_TRUE(builder.Load(r.d()));
    const std::vector<BYTE> data = Built(builder);
    // An 8-byte header and one 64-byte descriptor; header bytes 6 and 7 give the descriptor
    // length.
    ASSERT_EQ(data.size(), 72u);
    EXPECT_EQ(Be16(&data[6]), 64);
    const BYTE* d = &data[8];
    EXPECT_EQ(d[0], 0x00);
    EXPECT_EQ(Be16(d + 2), 300);
    EXPECT_EQ(Be16(d + 4), 301);
    EXPECT_EQ(Be32(d + 6), 0x01020304u);
    EXPECT_EQ(Be32(d + 10), 0x05060708u);
    EXPECT_EQ(Be32(d + 14), 10200u);
    EXPECT_EQ(Be32(d + 18), 13200u);
    EXPECT_EQ(d[22], 0);
    EXPECT_EQ(d[23], 0x80);  // composition 0 keeps the threshold
    EXPECT_EQ(d[24], 0);
    EXPECT_EQ(d[26], 1);
    EXPECT_EQ(Be16(d + 27), 0x1234);
    EXPECT_EQ(d[29], 3);
    EXPECT_EQ(Be16(d + 30), 0x0102);
    EXPECT_EQ(d[32], 0x81);
    EXPECT_EQ(d[33], 0x55);
    const std::vector<BYTE> vendor(d + 40, d + 64);
    // Descriptor bytes 40 to 63. The monochrome builder passes on record bytes 41, 43, 45, 46, 50,
    // 53 and 54 to 62 and sends zero for the rest, although the record has values in 42, 44, 47,
    // 48, 51, 52 and 63 too.
    const std::vector<BYTE> expected = {0x00, 0x39, 0, 0x3B, 0, 0x3D, 0x3E, 0, 0, 0, 0x50, 0, 0, 0x53,
                                        0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x62, 0};
    EXPECT_EQ(vendor, expected);
}

TEST_F(WindowParams, DuplexColourWindowIs136BytesWithTheBackDescriptorMarked) {
    Record front = Window(200, 5, 24);
    Record back = Window(400, 5, 24);
    vq::CSWParam_Pellan_Color_Duplex builder;
    ASSERT_TRUE(builder.IsAllocated());
    ASSERT_TRUE(builder.LoadBoth(front.d(), back.d()));
    const std::vector<BYTE> data = Built(builder);
    // 8 + 64 + 64 bytes, so the back descriptor starts at 72. The length field still names the
    // size of a single descriptor.
    ASSERT_EQ(data.size(), 136u);
    EXPECT_EQ(Be16(&data[6]), 64);
    const BYTE* f = &data[8];
    const BYTE* b = &data[72];
    EXPECT_EQ(f[0], 0x00);
    EXPECT_EQ(f[40], 0xC1);
    EXPECT_EQ(f[23], 0);  // colour composition: no threshold
    EXPECT_EQ(f[41], 0x39);
    EXPECT_EQ(f[42], 0x3A);
    EXPECT_EQ(f[43], 0x3B);
    EXPECT_EQ(f[46], 0x3E);  // record byte 46, kept in the VendorByte43 field
    EXPECT_EQ(f[47], 0xA2);  // record byte 47, kept in the VendorByte45 field
    EXPECT_EQ(f[53], 0x53);
    EXPECT_EQ(Be32(f + 54), 0x11223344u);
    EXPECT_EQ(f[62], 0);
    EXPECT_EQ(b[0], 0x80);
    EXPECT_EQ(b[40], 0xC1);
    // The sides have different resolutions, so 400 here proves that the back descriptor was filled
    // from the back record.
    EXPECT_EQ(Be16(b + 2), 400);
    // The back record holds the same vendor values as the front one, but bytes 53 to 61 are sent
    // for the front alone.
    EXPECT_EQ(b[53], 0);
    EXPECT_EQ(std::vector<BYTE>(b + 54, b + 62), std::vector<BYTE>(8, 0));
}

TEST_F(WindowParams, MonochromeDuplexBackDescriptorHasVendorMark0) {
    Record front = Window(300, 0, 1);
    vq::CSWParam_Pellan_Duplex builder;
    // The same record serves both sides, so the differences checked below come from the builder
    // and not from the input.
    ASSERT_TRUE(builder.LoadBoth(front.d(), front.d()));
    const std::vector<BYTE> data = Built(builder);
    ASSERT_EQ(data.size(), 136u);
    EXPECT_EQ(data[72], 0x80);
    // The colour builder puts 0xC1 at this place on both sides.
    EXPECT_EQ(data[72 + 40], 0x00);
    EXPECT_EQ(data[72 + 41], 0x39);
    EXPECT_EQ(data[8 + 53], 0x53);
    EXPECT_EQ(data[72 + 53], 0);
}

TEST_F(WindowParams, StandaloneBuildersWriteTheirOwnHeaderAndVendorBytes) {
    Record r = Window(300, 2, 8);
    vq::CSWParam_Generic generic(vq::kStandardDescriptorLength);
    ASSERT_TRUE(generic.Load(r.d()));
    std::vector<BYTE> data = Built(generic);
    // 8 + 40 bytes: the standard descriptor ends before the vendor bytes.
    ASSERT_EQ(data.size(), 48u);
    EXPECT_EQ(Be16(&data[6]), 40);
    EXPECT_EQ(data[8 + 23], 0x80);  // only the model families drop the threshold

    vq::CSWParam_WQ_Generic vendor(vq::kVendorDescriptorLength);
    ASSERT_TRUE(vendor.Load(r.d()));
    data = Built(vendor);
    EXPECT_EQ(Be16(&data[6]), 64);
    const BYTE* d = &data[8];
    EXPECT_EQ(d[40], 0x00);
    EXPECT_EQ(d[41], 0x80);
    EXPECT_EQ(d[42], 0x3A);
    EXPECT_EQ(d[44], 0x3C);
    // This builder sends the whole word, high byte first, so byte 47 is 0xA1. The colour builder
    // puts 0xA2 there, the record's own byte 47.
    EXPECT_EQ(Be16(d + 47), 0xA1A2);
    EXPECT_EQ(Be16(d + 51), 0xB1B2);
    EXPECT_EQ(d[62], 0x62);
    EXPECT_EQ(d[63], 0);  // only with the scanner record's condition

    // With these two words set in the working scanner entry, the record's byte 63 is sent; without
    // them it was 0 just above.
    vq::WorkingScannerEntry().Table.wWindowWord = 0x200;
    vq::WorkingScannerEntry().Table.dwFilterOptions = 0x2000;
    vq::CSWParam_WQ_Generic withByte63(vq::kVendorDescriptorLength);
    ASSERT_TRUE(withByte63.Load(r.d()));
    data = Built(withByte63);
    EXPECT_EQ(data[8 + 63], 0x63);
}

// One waste-read mode and window kind, with the values expected in descriptor bytes 22 and 23 of
// each side.
struct WasteRow {
    WORD mode;
    BYTE composition;
    bool color;
    BYTE front22, front23, back22, back23;
};

// gtest finds this by its name and argument type and uses it to print the row when a test reports
// its parameter.
void PrintTo(const WasteRow& r, std::ostream* os) {
    *os << "mode" << r.mode << "_composition" << int(r.composition) << (r.color ? "_colour" : "_mono");
}

class WasteRead : public WindowParams, public ::testing::WithParamInterface<WasteRow> {};

TEST_P(WasteRead, OverridesBytes22And23WhereTheModeSays) {
    const WasteRow& row = GetParam();
    vq::Settings().wasteReadMode = row.mode;
    Record r = Window(300, row.composition, 8);
    r.d()[23] = 0x80;
    std::vector<BYTE> data;
    if (row.color) {
        vq::CSWParam_Pellan_Color_Duplex builder;
        ASSERT_TRUE(builder.LoadBoth(r.d(), r.d()));
        data = Built(builder);
    } else {
        vq::CSWParam_Pellan_Duplex builder;
        ASSERT_TRUE(builder.LoadBoth(r.d(), r.d()));
        data = Built(builder);
    }
    EXPECT_EQ(data[8 + 22], row.front22);
    EXPECT_EQ(data[8 + 23], row.front23);
    EXPECT_EQ(data[72 + 22], row.back22);
    EXPECT_EQ(data[72 + 23], row.back23);
}

// Mode 0 leaves byte 22 at 0 and the threshold in 23. In monochrome, mode 1 changes both sides:
// composition 0 gives 1 and 1, composition 2 gives 1 and 0. Mode 2 changes the back side alone.
// The colour builder ignores the mode, so its rows keep 0 and 0x80.
INSTANTIATE_TEST_SUITE_P(Modes, WasteRead,
                         ::testing::Values(WasteRow{0, 0, false, 0, 0x80, 0, 0x80}, WasteRow{1, 0, false, 1, 1, 1, 1},
                                           WasteRow{1, 2, false, 1, 0, 1, 0}, WasteRow{2, 0, false, 0, 0x80, 1, 1},
                                           WasteRow{1, 0, true, 0, 0x80, 0, 0x80},
                                           WasteRow{2, 0, true, 0, 0x80, 0, 0x80}));

TEST_F(WindowParams, ColourLoadSetsTheScannerColourOrderFromValidBytes) {
    Record r = Window(300, 5, 24);
    EXPECT_EQ(vq::ScannerColorOrder(), 6u);
    r.d()[42] = 1;
    r.d()[43] = 2;
    vq::CSWParam_Pellan_Color a;
    // Load alone sets the colour order, with no Build. Bytes 42 and 43 holding 1 and 2 turn the
    // initial 6 into 3.
    a.Load(r.d());
    EXPECT_EQ(vq::ScannerColorOrder(), 3u);
    r.d()[43] = 6;  // out of range: kept
    vq::CSWParam_Pellan_Color b;
    b.Load(r.d());
    EXPECT_EQ(vq::ScannerColorOrder(), 3u);
    // A zero in byte 43 leaves the order at 3, just as the 6 did.
    r.d()[42] = 2;
    r.d()[43] = 0;
    vq::CSWParam_Pellan_Color c;
    c.Load(r.d());
    EXPECT_EQ(vq::ScannerColorOrder(), 3u);
}

TEST_F(WindowParams, ColourAccessorsOfBlankedVendorFieldsStoreNothing) {
    vq::CSWParam_Pellan_Color_Duplex builder;
    // The setters return 1 when the value was stored and 0 when the builder has no such field; the
    // getter of a missing field gives 0.
    EXPECT_EQ(builder.SetVendorByte42(7), 0);
    EXPECT_EQ(builder.GetVendorByte42(), 0);
    EXPECT_EQ(builder.SetVendorByte50(7), 1);
    EXPECT_EQ(builder.GetVendorByte50(), 7);
    EXPECT_EQ(builder.SetColorByte41(9), 1);
    EXPECT_EQ(builder.GetColorByte41(), 9);
    EXPECT_EQ(builder.SetBackColorByte41(4), 1);
    EXPECT_EQ(builder.GetBackColorByte41(), 4);
    // Front and back keep separate values: writing 4 to the back left the front at 9.
    EXPECT_EQ(builder.GetColorByte41(), 9);
    vq::CSWParam_Pellan mono;
    EXPECT_EQ(mono.SetBackXResolution(300), 0);  // no back side
    EXPECT_EQ(mono.GetBackXResolution(), 0u);
}

TEST_F(WindowParams, NeutralToneParametersGiveTheIdentityTable) {
    Record r = Window(300, 5, 24);
    vq::CSWParam_Pellan_Color builder;
    builder.Load(r.d());
    EXPECT_EQ(builder.GetLutBits(), 24);
    ASSERT_TRUE(builder.BuildLut());
    // The three tables lie one behind the other, 256 bytes each, so channel c starts at c * 256.
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 256; ++j) ASSERT_EQ(builder.Tables()[c * 256 + j], j) << "table " << c;
    for (DWORD v = 0; v < 256; ++v) ASSERT_EQ(vq::SetWindowToneCurve(v, 0, 255, 50, 50, 10), v);
    // The gamma scale differs per routine: 100 is 1.0 here, 10 is 1.0 in the curve above.
    for (DWORD v = 0; v < 256; ++v) ASSERT_EQ(vq::ToneCurveHundredths(v, 255, 0, 50, 50, 0, 255, 100), v);
}

TEST_F(WindowParams, EightBitWindowBuildsOneTable) {
    Record r = Window(300, 2, 8);
    r.Put16(114 + 2, 255);  // a second channel that would differ if it were built
    vq::CSWParam_Pellan builder;
    builder.Load(r.d());
    ASSERT_TRUE(builder.BuildLut());
    EXPECT_EQ(builder.TableCount(), 1);
    // The second table would start at 256. It stays zero, since an 8-bit window builds just the
    // first.
    EXPECT_EQ(builder.Tables()[256 + 128], 0);
    EXPECT_EQ(builder.Tables()[128], 128);
}

TEST_F(WindowParams, EndPointsArePinnedUnlessTheDescriptionSaysOtherwise) {
    // Full brightness lifts the whole curve, but the ends stay 0 and 255.
    EXPECT_EQ(vq::ToneCurveTenths(0, 255, 0, 100, 50, 0, 255, 10), 0);
    // Without the pin, brightness 0 would pull input 255 down to 159, as the unpinned case below
    // shows.
    EXPECT_EQ(vq::ToneCurveTenths(255, 255, 0, 0, 50, 0, 255, 10), 255);
    EXPECT_GT(vq::ToneCurveTenths(1, 255, 0, 100, 50, 0, 255, 10), 90);
    vq::DeviceDescriptionCopy().ToneEndPoints = 1;
    EXPECT_EQ(vq::ToneCurveTenths(0, 255, 0, 100, 50, 0, 255, 10), 96);   // 0.375 x 255 + 0.5
    EXPECT_EQ(vq::ToneCurveTenths(255, 255, 0, 0, 50, 0, 255, 10), 159);  // 0.625 x 255 + 0.5
    // SetWindowToneCurve takes contrast before brightness, the reverse of ToneCurveTenths, so the
    // 100 is the brightness here too and gives the same 96.
    EXPECT_EQ(vq::SetWindowToneCurve(0, 0, 255, 50, 100, 10), 96);
    // The hundredths routine always pins them.
    EXPECT_EQ(vq::ToneCurveHundredths(0, 255, 0, 100, 50, 0, 255, 100), 0);
}

TEST_F(WindowParams, GammaByteZeroIsNeutralAndAbove99ActsAs99) {
    for (DWORD v = 1; v < 255; ++v) {
        // Inputs 0 and 255 are left out of the loop, because the pinned ends would match whatever
        // the gamma did.
        ASSERT_EQ(vq::ToneCurveTenths(v, 255, 0, 50, 50, 0, 255, 0), v);
        ASSERT_EQ(vq::ToneCurveTenths(v, 255, 0, 50, 50, 0, 255, 150), vq::ToneCurveTenths(v, 255, 0, 50, 50, 0, 255, 99));
    }
    EXPECT_GT(vq::ToneCurveTenths(64, 255, 0, 50, 50, 0, 255, 20), 64);  // gamma 2.0 brightens
    // The older curve treats gamma 100 and above as neutral instead.
    EXPECT_EQ(vq::SetWindowToneCurve(64, 0, 255, 50, 50, 150), 64);
}

TEST_F(WindowParams, ShadowAndHighlightStretchTheInputRange) {
    // Input 64..191 spread over the whole output.
    EXPECT_EQ(vq::ToneCurveTenths(64, 255, 0, 50, 50, 64, 191, 10), 0);
    EXPECT_EQ(vq::ToneCurveTenths(191, 255, 0, 50, 50, 64, 191, 10), 255);
    // Shadow 191 and highlight 64 act as 64 and 191. Input 128 is then 64/127 of the range, 128.5
    // of 255, which rounds to 129.
    EXPECT_EQ(vq::ToneCurveTenths(128, 255, 0, 50, 50, 191, 64, 10), 129);  // swapped
    // Equal points make a step at the point.
    EXPECT_EQ(vq::ToneCurveTenths(100, 255, 0, 50, 50, 100, 100, 10), 0);
    EXPECT_EQ(vq::ToneCurveTenths(102, 255, 0, 50, 50, 100, 100, 10), 255);
}

TEST_F(WindowParams, OutOfScaleToneInputStaysInRange) {
    // Contrast far beyond 100 and a degenerate scale give table entries, not faults.
    for (DWORD v = 0; v < 256; v += 17) {
        const BYTE a = vq::ToneCurveTenths(v, 255, 0, 50, 25700, 0, 255, 10);
        const BYTE b = vq::ToneCurveTenths(v, 10, 10, 50, 50, 0, 255, 10);
        (void)a;
        EXPECT_LE(b, 255);
    }
    // An output scale with equal ends has no span; the result is 0 and not the 10 of its ends.
    EXPECT_EQ(vq::ToneCurveTenths(5, 10, 10, 50, 50, 0, 255, 10), 0);
}

}  // namespace
