/*
 * Checks how a colour page held as three one-colour planes becomes three-byte pixels, and the
 * arithmetic behind it. The image tests share one order: set the pixel, line and plane sizes,
 * allocate the planes from them, fill the planes, then read merged pixels with ReadChunk. Routing
 * decides which plane a write reaches, merge order decides where a plane's byte lands inside a
 * pixel, and line offsets move the planes' read positions before merging. A last group makes the
 * planes live in temporary files and checks when those files appear and disappear.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "Colour.h"
#include "test_root.h"
#include "win32/paths.h"

namespace {

using namespace vq;

// Fills plane `index` of `image` with `bytes` and marks it ended.
void FillPlane(CImageBuffer* plane, const std::vector<BYTE>& bytes) {
    // A fatal assertion in a helper returns from the helper only, so the calling test goes on with
    // this plane unfilled.
    ASSERT_NE(nullptr, plane);
    plane->Append(bytes.data(), static_cast<DWORD>(bytes.size()));
    plane->SetEndOfImage(TRUE);
}

// One byte per pixel and plane: 4 pixels by 2 lines gives planes of 8 bytes. Call it before
// AllocatePlanes.
void SizeImage(CRawColorImage& image, DWORD pixels, DWORD lines) {
    image.SetPixelsPerLine(pixels);
    image.SetPlaneLines(lines);
    image.SetPlaneSize(PlaneBytes(pixels, lines));
}

std::vector<std::filesystem::path> TempFiles() {
    std::vector<std::filesystem::path> files;
    // A missing folder counts as no files; directory_iterator would throw on it.
    if (!std::filesystem::exists(plat::temp_folder())) return files;
    for (const auto& e : std::filesystem::directory_iterator(plat::temp_folder())) files.push_back(e.path());
    return files;
}

class ColourTest : public testsupport::RootedTest {};

// The same 300 and 8 give a delta of 4 for the flatbed class and 8 for the feeder class, so the
// two are not interchangeable. The fourth argument comes back as SecondDelta.
TEST(ColourOffsetTest, DeltaFollowsTheBaseResolutionAndOrderTypePlacesIt) {
    CColorOffs_Torvi3C_FB flatbed;
    flatbed.Setup(1, 300, 8, 0);
    EXPECT_EQ(4, flatbed.Delta);
    CColorOffs_Torvi3C_ADF feeder;
    feeder.Setup(1, 300, 8, 6);
    EXPECT_EQ(8, feeder.Delta);
    EXPECT_EQ(6, feeder.SecondDelta);

    struct Case { DWORD type; LONG a, b, c; };
    // Every row spreads 0, one delta and two deltas (0, 4, 8) over the three colours. Type 4, for
    // example, puts the first colour at 8, the second at 0 and the third at 4. Type 9 lies outside
    // 1 to 6 and gets the offsets of type 1.
    const Case cases[] = {{1, 0, 4, 8}, {2, 0, 8, 4}, {3, 4, 0, 8}, {4, 8, 0, 4},
                          {5, 4, 8, 0}, {6, 8, 4, 0}, {9, 0, 4, 8}};
    for (const Case& c : cases) {
        CColorOffs_Torvi3C_FB offset;
        offset.Setup(c.type, 300, 8, 0);
        // Starting from -1 shows up an output that the call leaves unwritten, since 0 is a valid
        // offset.
        LONG maximum = -1, a = -1, b = -1, cc = -1, extra = -1;
        offset.GetInitialOffsets(&maximum, &a, &b, &cc, &extra);
        EXPECT_EQ(8, maximum) << c.type;
        EXPECT_EQ(c.a, a) << c.type;
        EXPECT_EQ(c.b, b) << c.type;
        EXPECT_EQ(c.c, cc) << c.type;
        // The first argument is added to each initial offset: with type 3 the first colour goes
        // from 4 to 14. The extra output stays 0 and is not shifted by 10.
        offset.GetOffsets(10, &a, &b, &cc, &extra);
        EXPECT_EQ(10 + c.a, a);
        EXPECT_EQ(0, extra);
    }
    // The base class changes nothing.
    CColorOffset plain;
    LONG maximum = -1, a = -1, b = -1, c = -1, extra = -1;
    plain.GetInitialOffsets(&maximum, &a, &b, &c, &extra);
    EXPECT_EQ(0, maximum);
    EXPECT_EQ(0, a + b + c + extra);
}

TEST(PixelInfoTest, WordsAreBigEndianAndTheFamilyReportsNoGaps) {
    CSCPixelInfo_Torvi3C info;
    // Four words with the high byte first: 0x09F0 is 9 * 256 + 240 = 2544 pixels, and 0x0DAC is 13
    // * 256 + 172 = 3500 lines. The last word has its top bit set, so it also checks that the
    // result stays unsigned.
    const BYTE raw[16] = {0, 0, 0x09, 0xF0, 0, 0, 0x0D, 0xAC, 1, 2, 3, 4, 0xFF, 0, 0, 1};
    std::memcpy(info.Bytes(), raw, 16);
    EXPECT_EQ(2544u, info.GetPixelsPerLine());
    EXPECT_EQ(3500u, info.GetLinesPerPage());
    EXPECT_EQ(0x01020304u, info.GetWord2());
    EXPECT_EQ(0xFF000001u, info.GetWord3());
    EXPECT_EQ(0, info.GetLineOrderCode() + info.GetLineGap() + info.GetSecondLineGap());
}

TEST(PlaneBytesTest, SizesThatPassThirtyOneBitsAreRefused) {
    EXPECT_EQ(2544u * 3500u, PlaneBytes(2544, 3500));
    // The product is 4,900,000,000. Cut to 32 bits it would be 605,032,704, which looks like a
    // usable size, so the limit has to be tested on the wide value.
    EXPECT_EQ(0u, PlaneBytes(70000, 70000));
    // Cut to 32 bits this argument would be 1 and pass as a one-byte plane. An empty page also
    // gives 0, so callers see one result for both cases.
    EXPECT_EQ(0u, PlaneBytes(0x100000001ull, 1));
    EXPECT_EQ(0u, PlaneBytes(0, 10));
}

TEST_F(ColourTest, RoutingTableAndNextPlane) {
    CRawColorImage image;
    SizeImage(image, 4, 2);
    ASSERT_NE(nullptr, image.AllocatePlanes(0));
    // A row holds the plane numbers in routing order: type 4 goes to plane 1, then 2, then 0. Type
    // 0 routes like type 5, and an index past the third entry gives null.
    const int expected[7][3] = {{2, 0, 1}, {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (DWORD type = 0; type <= 6; ++type) {
        image.SetRouting(type);
        for (int e = 0; e < 3; ++e) EXPECT_EQ(image.Plane(expected[type][e]), image.RoutingAt(e)) << type << e;
        EXPECT_EQ(nullptr, image.RoutingAt(3));
    }
    // Type 1 routes 0, 1, 2, so the third NextPlane call wraps round to plane 0 and leaves it
    // current for the write below.
    image.SetRouting(1);
    EXPECT_EQ(image.Plane(0), image.SelectFront());
    EXPECT_EQ(image.Plane(1), image.NextPlane());
    EXPECT_EQ(image.Plane(2), image.NextPlane());
    EXPECT_EQ(image.Plane(0), image.NextPlane());
    // Writes go to the routed plane.
    const BYTE b[2] = {7, 8};
    image.Append(b, 2);
    EXPECT_EQ(2, image.Plane(0)->GetWritePos());

    CColorImage_Duplex_Torvi3C duplex;
    SizeImage(duplex, 4, 2);
    ASSERT_NE(nullptr, duplex.AllocatePlanes(0));
    // NextPlane stays on the side selected last and wraps within its three planes. SelectFront
    // leaves the back side and starts at front plane 0.
    EXPECT_EQ(duplex.BackPlane(0), duplex.SelectBack());
    EXPECT_EQ(duplex.BackPlane(1), duplex.NextPlane());
    EXPECT_EQ(duplex.BackPlane(2), duplex.NextPlane());
    EXPECT_EQ(duplex.BackPlane(0), duplex.NextPlane());
    EXPECT_EQ(duplex.Plane(0), duplex.SelectFront());
}

TEST_F(ColourTest, MergeOrderChoosesTheByteOrderOfEachPixel) {
    struct Case { DWORD type; BYTE first, second, third; };
    // Plane p is filled with p + 1, so a row reads as the planes' order in the pixel: type 4 gives
    // 2, 3, 1, that is planes 1, 2, 0. Type 0 merges like type 1 here, whereas in SetRouting it
    // acts like type 5.
    const Case cases[] = {{1, 1, 2, 3}, {2, 1, 3, 2}, {3, 2, 1, 3}, {4, 2, 3, 1},
                          {5, 3, 1, 2}, {6, 3, 2, 1}, {0, 1, 2, 3}};
    for (const Case& c : cases) {
        CRawColorImage image;
        SizeImage(image, 5, 1);
        ASSERT_NE(nullptr, image.AllocatePlanes(0));
        for (int p = 0; p < 3; ++p) FillPlane(image.Plane(p), std::vector<BYTE>(5, static_cast<BYTE>(p + 1)));
        image.SetMergeOrder(c.type);
        BYTE out[16] = {};
        BOOL end = FALSE;
        // 14 bytes ask for four whole pixels.
        ASSERT_EQ(12, image.ReadChunk(out, 14, &end)) << c.type;
        // Bytes 9 to 11 are the fourth and last whole pixel. Byte 12 must keep its 0: the two
        // spare bytes asked for do not start a fifth pixel, although the planes still hold one.
        EXPECT_EQ(c.first, out[9]);
        EXPECT_EQ(c.second, out[10]);
        EXPECT_EQ(c.third, out[11]);
        EXPECT_EQ(0, out[12]);
    }
}

TEST_F(ColourTest, MergeRunsInBlocksAndStopsAtThePlanesEnd) {
    // The length is no multiple of the block, so both reads end inside one: the first takes two
    // blocks and 10 pixels, the second the remaining block and 90.
    const DWORD pixels = 3 * kMergeBlockPixels + 100;
    CRawColorImage image;
    SizeImage(image, pixels, 1);
    ASSERT_NE(nullptr, image.AllocatePlanes(0));
    std::vector<BYTE> plane[3];
    for (int p = 0; p < 3; ++p) {
        plane[p].resize(pixels);
        // The planes count at different speeds, so a swapped plane or a position lost between
        // blocks changes the output.
        for (DWORD i = 0; i < pixels; ++i) plane[p][i] = static_cast<BYTE>(i * (p + 1));
        FillPlane(image.Plane(p), plane[p]);
    }
    std::vector<BYTE> out(3 * pixels + 30);
    BOOL end = FALSE;
    // One read of two blocks and a rest, then the remainder.
    ASSERT_EQ(LONG(3 * (2 * kMergeBlockPixels + 10)), image.ReadChunk(out.data(), 3 * (2 * kMergeBlockPixels + 10), &end));
    EXPECT_FALSE(end);
    const DWORD first = 2 * kMergeBlockPixels + 10;
    // Asks for more than is left: the count is cut to the planes' remainder, and only now is the
    // end reported.
    ASSERT_EQ(LONG(3 * (pixels - first)), image.ReadChunk(out.data() + 3 * first, 3 * pixels, &end));
    EXPECT_TRUE(end);
    for (DWORD i = 0; i < pixels; ++i)
        for (int p = 0; p < 3; ++p) ASSERT_EQ(plane[p][i], out[3 * i + p]) << i;

    // A plane that fails makes the merge fail.
    CRawColorImage broken;
    SizeImage(broken, 4, 1);
    ASSERT_NE(nullptr, broken.AllocatePlanes(0));
    // One aborted plane out of three is enough, and the result is -1, not a short count.
    broken.Plane(1)->SetAborted(TRUE);
    EXPECT_EQ(-1, broken.ReadChunk(out.data(), 12, &end));
}

TEST_F(ColourTest, LineOffsetsBringTheColoursOfOneDocumentLineTogether) {
    // A sensor whose second and third colour rows see the document 8 and 16 lines later:
    // plane p holds at line y the document line y - offset(p).
    const DWORD pixels = 6, lines = 40;
    CColorImage_Duplex_Torvi3C image;
    SizeImage(image, pixels, lines);
    auto* offset = new CColorOffs_Torvi3C_ADF();
    // With order type 1 and a delta of 8 the colours get offsets 0, 8 and 16, the same as the
    // shift table below.
    offset->Setup(1, 300, 8, 0);
    image.SetColorOffset(offset);
    ASSERT_NE(nullptr, image.AllocatePlanes(0));
    const LONG shift[3] = {0, 8, 16};
    for (int side = 0; side < 2; ++side) {
        for (int p = 0; p < 3; ++p) {
            std::vector<BYTE> bytes(pixels * lines);
            for (DWORD y = 0; y < lines; ++y)
                for (DWORD x = 0; x < pixels; ++x)
                    bytes[y * pixels + x] = static_cast<BYTE>(LONG(y) - shift[p] + 100 * side);
            FillPlane(side ? image.BackPlane(p) : image.Plane(p), bytes);
        }
    }
    // Moves the read positions of both sides in one call: plane 1 starts 8 * 6 = 48 bytes in,
    // plane 2 at 96. It has to come after the filling and before the first read.
    image.ApplyLineOffsets();
    EXPECT_EQ(8u * pixels, image.Plane(1)->GetReadPos());
    EXPECT_EQ(16u * pixels, image.BackPlane(2)->GetReadPos());
    for (int side = 0; side < 2; ++side) {
        image.SetReadBackSide(side);
        std::vector<BYTE> out(3 * pixels * lines);
        BOOL end = FALSE;
        // Asks for all 40 lines, 720 bytes. Plane 2 has only 24 lines left behind its offset, so 3
        // * 6 * 24 = 432 bytes come back.
        const LONG n = image.ReadChunk(out.data(), static_cast<DWORD>(out.size()), &end);
        // The lines the last colour has not seen are not delivered.
        ASSERT_EQ(LONG(3 * pixels * (lines - 16)), n);
        // A pixel line is 18 bytes, so i / 18 is the document line, and all three colours must
        // agree on it.
        for (LONG i = 0; i < n; ++i) ASSERT_EQ(BYTE(i / (3 * pixels) + 100 * side), out[i]) << side << " " << i;
    }
}

TEST_F(ColourTest, PlanesFallBackToTemporaryFilesThatGoWithTheImage) {
    {
        // The inner scope ends the image's life before the folder is checked again, so the
        // destructor has to remove the files.
        CColorImage_Duplex_Torvi3C image;
        SizeImage(image, 100, 10);
        image.SetPlanesInMemory(FALSE);
        EXPECT_EQ(nullptr, image.AllocatePlanes(1));  // no names yet
        ASSERT_EQ(1, image.CreateTempNames(nullptr));
        EXPECT_TRUE(TempFiles().empty());  // the empty files are removed at once
        ASSERT_NE(nullptr, image.AllocatePlanes(1));
        EXPECT_FALSE(image.PlanesInMemory());
        const auto files = TempFiles();
        // Three planes for each of two sides, each already at its full 100 * 10 bytes before
        // anything is written.
        EXPECT_EQ(6u, files.size());
        for (const auto& f : files) {
            // A search from position 0 finds the prefix only at the start of the name, so 0 means
            // the name begins with it.
            EXPECT_EQ(0u, f.filename().string().rfind("~VQ", 0)) << f;
            EXPECT_EQ(1000u, std::filesystem::file_size(f));
        }
        FillPlane(image.Plane(0), std::vector<BYTE>(1000, 5));
        FillPlane(image.Plane(1), std::vector<BYTE>(1000, 6));
        FillPlane(image.Plane(2), std::vector<BYTE>(1000, 7));
        BYTE out[9];
        // Nine bytes are three pixels; bytes 6 and 8 are the third pixel's values from planes 0
        // and 2. The end flag may be null.
        ASSERT_EQ(9, image.ReadChunk(out, 9, nullptr));
        EXPECT_EQ(5, out[6]);
        EXPECT_EQ(7, out[8]);
    }
    EXPECT_TRUE(TempFiles().empty());

    CRawColorImage simplex;
    SizeImage(simplex, 10, 10);
    simplex.SetPlanesInMemory(FALSE);
    ASSERT_EQ(1, simplex.CreateTempNames(nullptr));
    ASSERT_NE(nullptr, simplex.AllocatePlanes(1));
    EXPECT_EQ(3u, TempFiles().size());
    // Deletes the files while the image still lives; the planes go with them, so Plane returns
    // null afterwards.
    simplex.DeleteTempFiles();
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_EQ(nullptr, simplex.Plane(0));
}

}  // namespace
