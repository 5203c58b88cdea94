/*
 * Checks that colour images which keep a side's three planes in one block deliver the same merged
 * bytes as the raw images with separate planes. Prepare sizes and allocates an image, FeedSide
 * writes the planes of one side through the routing, and Merge reads the page back in chunks. The
 * raw image runs first and its output is the expected result for the planed one. Each comparison
 * is made with planes in memory and in temporary files, and the temporary folder is inspected to
 * see which files exist at each stage.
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

// Small enough to follow by hand: 7 x 30 = 210 bytes a plane and 630 for the three planes of a
// side.
constexpr DWORD kPixels = 7, kLines = 30;

std::vector<std::filesystem::path> TempFiles() {
    // A temporary folder that does not exist yet counts as one without files.
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(plat::temp_folder())) return files;
    for (const auto& e : std::filesystem::directory_iterator(plat::temp_folder())) files.push_back(e.path());
    return files;
}

// Sizes the image, gives it the colour offsets of a feeder at 300 dpi (8-line delta) and
// its planes, in memory or in temporary files.
void Prepare(CRawColorImage& image, bool files) {
    image.SetPixelsPerLine(kPixels);
    image.SetPlaneLines(kLines);
    // The sizes must be known before AllocatePlanes, which takes its block size from them.
    image.SetPlaneSize(PlaneBytes(kPixels, kLines));
    auto* offset = new CColorOffs_Torvi3C_ADF();
    offset->Setup(1, 300, 8, 0);
    image.SetColorOffset(offset);
    // This flag and the argument of AllocatePlanes say the same thing in opposite senses and have
    // to agree. The temporary names are made in between because the file form needs them.
    image.SetPlanesInMemory(files ? FALSE : TRUE);
    ASSERT_EQ(1, image.CreateTempNames(nullptr));
    ASSERT_NE(nullptr, image.AllocatePlanes(files ? 1 : 0));
    image.Reset();
    image.SetRouting(4);
    image.SetMergeOrder(5);
}

// Writes three planes of a side through the routing, as the reader does, and ends them.
void FeedSide(CRawColorImage& image, bool back) {
    CImageBuffer* first = back ? image.SelectBack() : image.SelectFront();
    CImageBuffer* plane = first;
    for (int p = 0; p < 3; ++p) {
        std::vector<BYTE> bytes(kPixels * kLines);
        // The factor is 3, 4 or 5 by plane and the back adds 101, so a mixed-up plane or side
        // changes the result. The value wraps at 256: byte 100 of the first front plane is 300,
        // stored as 44, and on the back 401, stored as 145.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * (p + 3) + (back ? 101 : 0));
        ASSERT_EQ(LONG(bytes.size()), image.Append(bytes.data(), static_cast<DWORD>(bytes.size())));
        // The end is marked on the plane just written, before NextPlane moves the routing on.
        plane->SetEndOfImage(TRUE);
        plane = image.NextPlane();
    }
    // After the third plane the routing is back at the side's first one.
    EXPECT_EQ(first, plane);
}

// The consumer's reads: chunks of a few lines until the page ends.
std::vector<BYTE> Merge(CRawColorImage& image) {
    std::vector<BYTE> out;
    // Holds five merged lines of 3 x 7 = 21 bytes, so a page takes several reads and the merge has
    // to resume between them.
    BYTE chunk[3 * kPixels * 5];
    for (LONG n; (n = image.ReadChunk(chunk, sizeof(chunk), nullptr)) > 0;) out.insert(out.end(), chunk, chunk + n);
    return out;
}

// The planes must follow each other without a gap. This holds for the file form too, where the
// pointers also lead into one block.
void ExpectThirdsOfOneBlock(const BYTE* p0, const BYTE* p1, const BYTE* p2) {
    const DWORD size = PlaneBytes(kPixels, kLines);
    ASSERT_NE(nullptr, p0);
    EXPECT_EQ(p0 + size, p1);
    EXPECT_EQ(p0 + 2 * size, p2);
}

// The parameter chooses where the planes live: false for memory, true for temporary files.
class PlanedColourTest : public testsupport::RootedTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlanedColourTest, SimplexMergesAsTheRawImageFromOneBlock) {
    const bool files = GetParam();
    CRawColorImage raw;
    Prepare(raw, files);
    FeedSide(raw, false);
    const std::vector<BYTE> expected = Merge(raw);
    // The raw image is still alive here, so its files are removed by hand; otherwise they would be
    // counted with those of the planed image.
    raw.DeleteTempFiles();
    ASSERT_TRUE(TempFiles().empty());
    {
        CPlanedColorImage planed;
        Prepare(planed, files);
        ExpectThirdsOfOneBlock(planed.PlaneData(0), planed.PlaneData(1), planed.PlaneData(2));
        // A single plane has no file of its own, since the file belongs to the whole block and is
        // named by BlockFile.
        EXPECT_EQ(nullptr, planed.PlaneFile(0));
        if (files) {
            const auto made = TempFiles();
            ASSERT_EQ(1u, made.size());
            ASSERT_NE(nullptr, planed.BlockFile());
            EXPECT_NE(nullptr, std::strstr(planed.BlockFile(), made[0].filename().string().c_str()));
            // rfind with position 0 can match only at the start, so this asks whether the name
            // begins with the prefix.
            EXPECT_EQ(0u, made[0].filename().string().rfind("~VQ", 0));
            EXPECT_EQ(3ull * kPixels * kLines, std::filesystem::file_size(made[0]));
        } else {
            EXPECT_TRUE(TempFiles().empty());
        }
        FeedSide(planed, false);
        EXPECT_EQ(expected, Merge(planed));

        // Released and allocated again, the image works the same; deleting removes the file.
        planed.ReleasePlanes();
        EXPECT_EQ(nullptr, planed.Plane(0));
        EXPECT_EQ(nullptr, planed.RoutingAt(0));
        ASSERT_NE(nullptr, planed.AllocatePlanes(files ? 1 : 0));
        planed.DeleteTempFiles();
        EXPECT_TRUE(TempFiles().empty());
        // Allocated once more after the deletion, so that the destructor at the end of this scope
        // has a block, and in the file form a file, to remove.
        ASSERT_NE(nullptr, planed.AllocatePlanes(files ? 1 : 0));
    }
    EXPECT_TRUE(TempFiles().empty());  // the image's destruction removes its file
}

TEST_P(PlanedColourTest, DuplexMergesFrontThenBackAsTheRawImage) {
    const bool files = GetParam();
    std::vector<BYTE> expected[2];
    {
        // The scope ends the raw image, and its files with it, before the files of the planed
        // image are counted.
        CColorImage_Duplex_Torvi3C raw;
        Prepare(raw, files);
        FeedSide(raw, false);
        FeedSide(raw, true);
        // The line offsets are applied after both sides have been written and before either is
        // merged.
        raw.ApplyLineOffsets();
        expected[0] = Merge(raw);
        raw.SetReadBackSide(TRUE);
        expected[1] = Merge(raw);
    }
    // The colour recorded last limits the page: 16 lines are not delivered.
    ASSERT_EQ(3u * kPixels * (kLines - 16), expected[0].size());
    // If both sides were equal, reading the wrong side would go unnoticed in the comparisons
    // below.
    ASSERT_NE(expected[0], expected[1]);
    {
        CPlanedColorImage_Duplex planed;
        Prepare(planed, files);
        ExpectThirdsOfOneBlock(planed.PlaneData(0), planed.PlaneData(1), planed.PlaneData(2));
        ExpectThirdsOfOneBlock(planed.BackPlaneData(0), planed.BackPlaneData(1), planed.BackPlaneData(2));
        // The routing lists the front planes in entries 0 to 2 and the back planes in 3 to 5, so
        // entry 5 is the third one written on the back, which is plane 1 with index 0.
        EXPECT_EQ(planed.BackPlane(0), planed.RoutingAt(5));  // routing type 4: planes 2, 3, 1
        // One file for each side, not one for each plane.
        EXPECT_EQ(files ? 2u : 0u, TempFiles().size());
        if (files) {
            EXPECT_STRNE(planed.BlockFile(), planed.BackBlockFile());
        }
        FeedSide(planed, false);
        FeedSide(planed, true);
        planed.ApplyLineOffsets();
        // The 8-line colour delta moves this plane's read position to 8 x 7 = 56 bytes before
        // anything is read.
        EXPECT_EQ(8u * kPixels, planed.BackPlane(1)->GetReadPos());
        EXPECT_EQ(expected[0], Merge(planed));
        planed.SetReadBackSide(TRUE);
        EXPECT_EQ(expected[1], Merge(planed));
        // Reset also turns reading back to the front side, so a later page does not start with the
        // back.
        planed.Reset();
        EXPECT_FALSE(planed.ReadBackSide());
    }
    EXPECT_TRUE(TempFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, PlanedColourTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

class PlanedColourSizeTest : public testsupport::RootedTest {};

TEST_F(PlanedColourSizeTest, BlocksThatCannotBeHadFailWithoutPlanesOrFiles) {
    // 0xAAAAAAAB x 3 wraps to 1 in 32 bits; such a plane is refused, not squeezed into a byte.
    for (DWORD size : {0xAAAAAAABu, 0x80000000u, 0u}) {
        for (bool files : {false, true}) {
            CPlanedColorImage_Duplex image;
            image.SetPixelsPerLine(1);
            image.SetPlaneLines(1);
            image.SetPlaneSize(size);
            image.SetPlanesInMemory(files ? FALSE : TRUE);
            ASSERT_EQ(1, image.CreateTempNames(nullptr));
            EXPECT_EQ(nullptr, image.AllocatePlanes(files ? 1 : 0)) << size;
            // A failed allocation leaves nothing half built: no planes on either side, no routing
            // and no file.
            EXPECT_EQ(nullptr, image.Plane(0));
            EXPECT_EQ(nullptr, image.BackPlane(0));
            EXPECT_EQ(nullptr, image.RoutingAt(0));
            EXPECT_TRUE(TempFiles().empty()) << size;
        }
    }
    // Planes beyond the memory ceiling are not taken in memory; the file form still works.
    SetMemoryBufferLimit(100);
    CPlanedColorImage image;
    // One byte above the limit of 100 set just before. The same image object is then switched to
    // files and allocated again, so the failed attempt must leave it usable.
    image.SetPlaneSize(101);
    EXPECT_EQ(nullptr, image.AllocatePlanes(0));
    image.SetPlanesInMemory(FALSE);
    ASSERT_EQ(1, image.CreateTempNames(nullptr));
    EXPECT_NE(nullptr, image.AllocatePlanes(1));
    // The limit is not part of the image, so it is put back for the tests that follow.
    SetMemoryBufferLimit(0);
}

}  // namespace
