// The second engine's stages on the pinned pages, each stage's output reduced to a hash and
// pinned: the work images and the image information, the character erasure, the dotted
// lines, both directions' ruled-line and edge planes through their filters, the candidate
// maps and the extracted lines. The kernels behind them may be rewritten; what each stage
// hands on may not change.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include "ekcandidate.h"
#include "ekcellline.h"
#include "ekerasechar.h"
#include "memcorewrapper.h"
#include "O9iptablecore.h"
#include "ocr_pthread.h"
#include "pin_pages.h"
#include "tablemain2.h"
#include "tablesettings.h"
#include "test_root.h"
#include "win32/paths.h"

namespace {

using pinpages::Hash;

// The sizes and the count go in first, so two maps with the same bytes but another shape hash
// differently. A null labels or items pointer is skipped, and an empty map still contributes its
// three words. The arrays are hashed as raw memory, so a change in the layout of LABELITEM changes
// the pins too.
void hash_map(Hash& s, const LABELMAP& m) {
    s.word(m.width);
    s.word(m.height);
    s.word(m.count);
    if (m.labels) s.bytes(m.labels, sizeof(int32_t) * static_cast<size_t>(m.width) * m.height);
    if (m.items) s.bytes(m.items, sizeof(LABELITEM) * static_cast<size_t>(m.count));
}

// The count is hashed even when the pointer is null, so a direction without lines still leaves its
// mark in the hash.
void hash_lines(Hash& s, int n, const WORKKEISEN* k) {
    s.word(n);
    if (k) s.bytes(k, sizeof(WORKKEISEN) * static_cast<size_t>(n));
}

// The stages' hashes of one page, in the order they run.
enum Stage {
    kWorkImages,      // the 24-bit, grey and 1-bit work images
    kImageInfo,       // every plane and threshold of the image information
    kErasure,         // erased colour page, erase map, character and page label maps
    kDottedLines,     // both directions' dotted lines
    kLinePlanes,      // ruled-line plane and candidate marks, run-filtered, per direction
    kEdgePlanes,      // edge plane after its filters and the clearing near long runs, per direction
    kCandidateMaps,   // the candidate stage's two maps
    kExtractedLines,  // ExtractKeisen's lines
    kStageCount
};
// Indexed by Stage, so the strings must stay in the order of the enumerators.
const char* const kStageNames[kStageCount] = {"work images", "image information", "erasure", "dotted lines",
                                              "line planes", "edge planes", "candidate maps", "extracted lines"};

// Zero initialised: a stage whose hash is not stored shows up as 0 in the failure message.
struct StageHashes {
    uint64_t h[kStageCount] = {};
};

// The stages as TableMain2 in mode 3 and ExtractKeisen run them, whole page as the region.
StageHashes run_stages(const pinpages::PinPage& c) {
    StageHashes out;
    const pinpages::FramedPage page(c);
    const int d = c.dpi, k = tablemain2_reduction(d), wd = d / k;
    // The corners are inclusive, hence the minus one.
    const int x1 = 0, y1 = 0, x2 = page.pw - 1, y2 = page.ph - 1;
    int fw = page.W, fh = page.H;
    // A colour page is cut out in whole groups of eight columns with a margin of 64 pixels on each
    // side. For pw = 1000, x2 is 999 and fw = 8 * (124 - 0 + 1) + 128 = 1128, while fh comes to ph
    // + 128.
    if (c.colour) fw = 8 * (x2 / 8 - x1 / 8 + 1) + 128, fh = y2 - y1 + 129;
    // Rounded up, so a last partial block of k pixels still gets a work pixel.
    const int ww = (fw + k - 1) / k, wh = (fh + k - 1) / k;
    HRREGION region;
    // The region starts behind the margin, measured in work pixels; x1 % 8 is the offset inside
    // the first group of eight columns. With k = 2 and pw = 1000 it runs from 32 to 32 + (999 + 1)
    // / 2 = 532.
    region.x1 = static_cast<uint16_t>((x1 % 8 + 64) / k);
    region.x2 = static_cast<uint16_t>(region.x1 + (x2 - x1 + k - 1) / k);
    region.y1 = static_cast<uint16_t>(64 / k);
    region.y2 = static_cast<uint16_t>(region.y1 + (y2 - y1 + k - 1) / k);
    // Rows of both images are padded to a multiple of four bytes: 565 pixels take 1696 bytes in
    // colour and 568 in grey.
    const size_t s24 = (static_cast<size_t>(ww) * 3 + 3) / 4 * 4, s8 = (static_cast<size_t>(ww) + 3) / 4 * 4;
    std::vector<uint8_t> rgb(s24 * wh, 0), grey(s8 * wh, 0), reduced;
    BITMAPINFOHEADER rgbHeader, greyHeader;
    if (c.colour)
        tablemain2_crop_region(reinterpret_cast<const BITMAPINFO*>(page.dib.data()), page.corner1(), page.corner2(), 0,
                               0, k, &rgbHeader, rgb.data(), ww, wh);
    else
        bits_to_gray24(page.bits.data(), page.W, page.H, &rgbHeader, rgb.data(), ww, wh, k, 1);
    const uint8_t* bits1 = page.bits.data();
    // The page's own bits serve directly only if neither the scale nor the frame size changes.
    // Otherwise they are redrawn into a buffer of exactly ww by wh, because the hash below and the
    // image information read rows of (ww + 7) / 8 bytes.
    if (k != 1 || fw != page.W || fh != page.H) {
        reduced.assign((static_cast<size_t>(ww) + 7) / 8 * wh, 0);
        reduce_bits(page.bits.data(), page.W, page.H, reduced.data(), ww, wh, k);
        bits1 = reduced.data();
    }
    // The grey image is derived from the 24-bit one, so it must come after either branch above has
    // filled rgb.
    rgb24_to_gray8(&rgbHeader, rgb.data(), &greyHeader, grey.data(), 1);
    {
        Hash s;
        // Whole buffers are hashed, row padding included. They were zeroed at allocation, so bytes
        // that no kernel writes have a fixed value.
        s.bytes(rgb.data(), rgb.size());
        s.bytes(grey.data(), grey.size());
        s.bytes(bits1, (static_cast<size_t>(ww) + 7) / 8 * wh);
        out.h[kWorkImages] = s.h;
    }

    HRIMAGEPARAM param;
    // Dividing by 10.0 and not 10 keeps the tenths: a setting of 25 is passed on as 2.5.
    hrimageinfo_init_param(&param, wd, extract_params[1] / 10.0, extract_params[0], extract_params[2]);
    HRIMAGEINFO info{};
    // EXPECT and not ASSERT, here and below, because ASSERT can only be used in a function
    // returning void. After a failure the remaining stages therefore still run.
    EXPECT_EQ(0, hrimageinfo_build(&info, ww, wh, wd, &region, rgb.data(), grey.data(), bits1, &param));
    {
        Hash s;
        // Full-size planes are counted by n and half-size ones by hn; the two byte images at half
        // size have rows padded to four bytes and need their own formula.
        const size_t n = static_cast<size_t>(ww) * wh, hn = static_cast<size_t>(info.half_width) * info.half_height;
        s.bytes(info.region_bits, static_cast<size_t>(info.bytes_per_row1) * wh);
        s.bytes(info.half_rgb24, static_cast<size_t>((3 * info.half_width + 3) / 4 * 4) * info.half_height);
        s.bytes(info.half_gray8, static_cast<size_t>((info.half_width + 3) / 4 * 4) * info.half_height);
        s.bytes(info.nib_info, sizeof(NIBINFO) * n);
        s.bytes(info.sobel_plane, sizeof(SOBELINFO) * n);
        s.bytes(info.half_sobel_plane, sizeof(SOBELINFO) * hn);
        s.word(info.gray_otsu);
        s.word(info.sobel_otsu);
        s.word(info.half_sobel_otsu);
        out.h[kImageInfo] = s.h;
    }

    // ExtractKeisen's own steps.
    HRIMAGEINFO work = info;
    const size_t H = static_cast<size_t>(wh), S = static_cast<size_t>(info.stride8);
    // The erasure works on a copy of the colour plane. The member copy in work still shares its
    // planes with info, and ExtractKeisen needs the original pixels of info at the end of this
    // function.
    std::vector<uint8_t> colour(info.rgb24, info.rgb24 + static_cast<size_t>(info.stride24) * H);
    std::vector<uint8_t> eraseMap(S * H), erasedGrey(S * H, 0);
    KEISENPARAM kp;
    InitKeisenParam(&kp, &info.param);
    KEISENAREA area;
    EXPECT_EQ(0, InitKeisenArea(&area, &info));
    LABELMAP charMap{}, pageMap{}, hMap{}, vMap{};
    EXPECT_EQ(0, EraseChar(&work, colour.data(), &charMap, &pageMap, eraseMap.data(), &kp));
    {
        Hash s;
        s.bytes(colour.data(), colour.size());
        s.bytes(eraseMap.data(), eraseMap.size());
        hash_map(s, charMap);
        hash_map(s, pageMap);
        out.h[kErasure] = s.h;
    }
    // Rebuilds the grey plane from the erased colours. The weights add up to 306 + 601 + 117 =
    // 1024, and 512 rounds before the shift by 10, so white stays 255; bytes (0, 50, 100) give
    // (30600 + 30050 + 0 + 512) >> 10 = 59. Padding columns keep their 0.
    for (size_t y = 0; y < H; ++y)
        for (int x = 0; x < ww; ++x) {
            const uint8_t* p = &colour[y * info.stride24 + 3 * x];
            erasedGrey[y * S + x] = static_cast<uint8_t>((306 * p[2] + 601 * p[1] + 117 * p[0] + 512) >> 10);
        }
    // From here on the stages read the erased images through work. Both vectors must outlive its
    // last use, and info keeps pointing at the untouched planes.
    work.rgb24 = colour.data();
    work.gray8 = erasedGrey.data();
    int hc = 0, vc = 0;
    WORKKEISEN *hl = nullptr, *vl = nullptr;
    EXPECT_EQ(0, ExtractTensen(&work, &pageMap, &hc, &hl, &vc, &vl, &area, eraseMap.data(), &kp));
    // The dotted-line step was the last user of the page label map; the character map is still
    // needed for the mask and the candidates.
    LabelMapFree(&pageMap);
    {
        Hash s;
        hash_lines(s, hc, hl);
        hash_lines(s, vc, vl);
        out.h[kDottedLines] = s.h;
    }

    // Both directions' planes as the candidate stage makes them, up to the class flags.
    {
        std::vector<uint8_t> mask(S * H), line, edge(S * H);
        std::vector<int16_t> smoothed(static_cast<size_t>(info.half_width) * info.half_height);
        // Long enough for either direction, since the same buffer serves both rounds.
        std::vector<int> sums(static_cast<size_t>(ww > wh ? ww : wh));
        std::vector<uint8_t> halfMarks(static_cast<size_t>((info.half_width + 3) / 4 * 4) * info.half_height);
        // The mask does not depend on the direction, so it is built once and read by both rounds.
        BuildSearchMask(&work, &charMap, &area, eraseMap.data(), mask.data());
        const HRRECT sr = cand_search_region(&work, &kp);
        Hash lines, edges;
        // Direction 1 goes with the lines in hl and direction 2 with those in vl. Both rounds feed
        // the same two hashes, so swapping them would change the pins.
        for (int dir = 1; dir <= 2; ++dir) {
            uint8_t* plane = nullptr;
            EXPECT_EQ(0, hrimageinfo_ruled_line_niblack(&work, &sr, kp.window2, kp.window3, kp.count5, mask.data(),
                                                        dir, &plane));
            // The plane is hashed before and after its run filter, which works in place; the marks
            // in work.planes are taken straight after the call, inside each round.
            lines.bytes(plane, S * H);
            lines.bytes(work.planes, static_cast<size_t>(2) * work.bytes_per_row1 * H);
            FilterRuns(plane, static_cast<int>(S), &sr, kp.lenP5 + 1, 0, dir);
            lines.bytes(plane, S * H);
            hrimageinfo_edge_plane(&work, &sr, 0, kp.len0035, mask.data(), smoothed.data(), sums.data(),
                                   halfMarks.data(), dir, edge.data());
            edges.bytes(edge.data(), edge.size());
            // The steps on the edge plane build on one another in place: dotted bands out first,
            // then the run filter, then the clearing. The hash is fed before the first step, after
            // the filter and after the clearing.
            EraseDottedBands(edge.data(), static_cast<int>(S), ww, wh, dir == 1 ? hl : vl, dir == 1 ? hc : vc, &kp,
                             dir);
            FilterRuns(edge.data(), static_cast<int>(S), &sr, kp.lenP5x4 + 1, 1, dir);
            edges.bytes(edge.data(), edge.size());
            // Reads the already filtered ruled-line plane to decide where edges go, so that plane
            // can be released only afterwards.
            ClearAroundLongRuns(plane, edge.data(), static_cast<int>(S), ww, wh, &sr, &kp, dir);
            edges.bytes(edge.data(), edge.size());
            ocr_mem_free(plane, OCR_MEM_HERE);
        }
        out.h[kLinePlanes] = lines.h;
        out.h[kEdgePlanes] = edges.h;
    }

    // Takes the dotted lines as input, which is why hl and vl are freed only after this call. The
    // mask and edge buffers of the block above are not handed over.
    EXPECT_EQ(0, ExtractKeisenCandidate(&work, &charMap, &hMap, &vMap, hl, hc, vl, vc, &kp, &area, eraseMap.data()));
    {
        Hash s;
        hash_map(s, hMap);
        hash_map(s, vMap);
        out.h[kCandidateMaps] = s.h;
    }
    LabelMapFree(&charMap);
    LabelMapFree(&hMap);
    LabelMapFree(&vMap);
    FreeKeisenArea(&area);
    ocr_mem_free(hl, OCR_MEM_HERE);
    ocr_mem_free(vl, OCR_MEM_HERE);

    // The old arrays are gone, so the pointers are cleared before reuse; otherwise a failing call
    // that leaves them alone would lead to reading and freeing them again.
    hc = vc = 0;
    hl = vl = nullptr;
    // Runs the whole chain once more from info alone, independent of the intermediate results
    // gathered above.
    EXPECT_EQ(0, ExtractKeisen(&info, &hc, &hl, &vc, &vl));
    {
        Hash s;
        hash_lines(s, hc, hl);
        hash_lines(s, vc, vl);
        out.h[kExtractedLines] = s.h;
    }
    ocr_mem_free(hl, OCR_MEM_HERE);
    ocr_mem_free(vl, OCR_MEM_HERE);
    // Must come last, as work still shares planes with info; work itself is not released.
    hrimageinfo_free(&info);
    return out;
}

struct StagePin {
    int page;  // in pinpages::kPages
    // In the order of Stage.
    uint64_t h[kStageCount];
};

// Found by GoogleTest through the argument's namespace; a failing parameter is then shown by its
// page name and not as raw bytes.
void PrintTo(const StagePin& c, std::ostream* os) { *os << pinpages::kPages[c.page].name; }

class StagesPin : public ::testing::TestWithParam<StagePin> {};

void expect_pinned(const StagePin& pin, const StageHashes& got) {
    const pinpages::PinPage& c = pinpages::kPages[pin.page];
    std::string all;
    // Builds the complete row of hashes in the syntax of kStagePins, so it can be carried over
    // after an intended change. One entry takes 23 characters and a terminator, which fits the 32
    // bytes.
    for (int i = 0; i < kStageCount; ++i) {
        char text[32];
        snprintf(text, sizeof text, "0x%016llxull, ", static_cast<unsigned long long>(got.h[i]));
        all += text;
    }
    // Each stage is compared even after a mismatch. Since later stages consume earlier results,
    // the first one reported is the place to start looking.
    for (int i = 0; i < kStageCount; ++i)
        EXPECT_EQ(pin.h[i], got.h[i]) << c.name << ", " << kStageNames[i] << "; all: " << all;
}

TEST_P(StagesPin, EveryStageHashIsPinned) { expect_pinned(GetParam(), run_stages(pinpages::kPages[GetParam().page])); }

// The threaded steps share their rows and candidates out; what they make stays the same.
class StagesPinThreaded : public StagesPin {};

TEST_P(StagesPinThreaded, FourThreadsGiveTheSameHashes) {
    // Fails before any setting has been changed, so there is nothing to restore when the library
    // does not load.
    ASSERT_EQ(1, ocr_pthread_load(plat::unmap_path(testsupport::program_folder()).c_str()));
    SetTableEnableThread(4);
    const StageHashes got = run_stages(pinpages::kPages[GetParam().page]);
    // The thread setting outlives the test, so it is put back and the library unloaded before the
    // comparison.
    SetTableEnableThread(0);
    ocr_pthread_unload();
    expect_pinned(GetParam(), got);
}

// The threaded suite below picks its rows by position (0, 8 and 7), so the order of the rows
// matters as well as their page numbers.
const StagePin kStagePins[] = {
    {0,
     {0x2923ff1181d8bad7ull, 0xda37dc7947efe3e1ull, 0x29fe783ae143a58cull, 0xebc8574294687690ull,
      0x75f30073d1c0a70eull, 0x92f31e2f982ba2adull, 0x904034e092dd83eeull, 0xe37badf813acd3b0ull}},
    {1,
     {0x3f8efb9057f6e4c3ull, 0xadd5f955a7327b70ull, 0x33187cdac0a50adaull, 0xebc8574294687690ull,
      0xd4961f34920b57f6ull, 0x62a2f5882ddf9b61ull, 0xe249a5c105b4d101ull, 0x7ad0894c60729e72ull}},
    {2,
     {0x563a7e3265b9ed2full, 0x8354922fcc1e3255ull, 0x2c3991e478d6cb0bull, 0x472abfa602e08ab1ull,
      0x7f8ce06f856e26a1ull, 0x4718d57fcbbf2a7bull, 0xc852c08078251d7dull, 0x7d6e78b5253b02c4ull}},
    {3,
     {0x608889920b02b043ull, 0x695f8d09ed70b94aull, 0x60132f52d1d312b3ull, 0x19809ce740b2432bull,
      0xc644d73c9997b05cull, 0xcce321fdf2ab7e83ull, 0x49ebdebb88a5c5c0ull, 0x7fd14ce360511617ull}},
    {4,
     {0xb234d9c3c1d1bfdbull, 0x250ae8ae4d787d99ull, 0x2846fb2eaf2df765ull, 0x2079c3c01bdd67f0ull,
      0x60f2dda1ea2306deull, 0x9a130ee7533a6435ull, 0x5dc1a985fd32901cull, 0x7c6f816c340e91e1ull}},
    {5,
     {0x5c807ae7056a0b42ull, 0x2afadaeeb295b479ull, 0x4a655f5b8d5afe59ull, 0x330b3c09f63b11e9ull,
      0x917f50695ab87930ull, 0xbdf6ef81b250d3c9ull, 0xff9dccf10992e439ull, 0x8158f573207fe058ull}},
    {6,
     {0xa9ff0454f215c410ull, 0xa7b93bb9e22a71f2ull, 0x7804ca119d6f61adull, 0xcbfd7df622ee5a1full,
      0x03b33f4ed195d7b2ull, 0x872bb6a635bee87dull, 0x5719bdd3741085feull, 0x7fad733bee829298ull}},
    {7,
     {0x3a5821836b71af42ull, 0xe869ccd24204b441ull, 0x193bee52ffc1eb4eull, 0x0f5b8d4b15e993b8ull,
      0x4cf5a9296413d07eull, 0xcfa7d3ce9fcc7e0dull, 0x1ccd6b9c900d0912ull, 0x441212bea82d37f5ull}},
    {8,
     {0x58981108b4cdaf17ull, 0x359aac3c60cd2054ull, 0x6792e7240b317025ull, 0x551720c37df9dacfull,
      0x16991da257e74757ull, 0x02ef510e683b8e1bull, 0x3b327f6746cd6d98ull, 0x84a07938c5d4cbbfull}},
    {9,
     {0xee1b0f9d766754c6ull, 0xcc60c7e375e8c2ccull, 0xeaf1ef123972f03dull, 0x114b8b68b53b519dull,
      0x0d9b4ac4bf69f5b4ull, 0xfc75341bfd702c15ull, 0x1c697e3646c51528ull, 0x98ecab9836ad2f19ull}},
};
// Checks the number of rows only; that each page number occurs once has to be kept by hand.
static_assert(sizeof kStagePins / sizeof kStagePins[0] == pinpages::kPageCount, "one pin per page");

// GoogleTest needs these suffixes to be unique and made of letters, digits and underscores, and so
// the page names must be too.
std::string page_name(const ::testing::TestParamInfo<StagePin>& i) { return pinpages::kPages[i.param.page].name; }

INSTANTIATE_TEST_SUITE_P(Pages, StagesPin, ::testing::ValuesIn(kStagePins), page_name);
// A form from colour at 300 dpi, a 1-bit page at 300 and a grid at 150.
INSTANTIATE_TEST_SUITE_P(Pages, StagesPinThreaded,
                         ::testing::Values(kStagePins[0], kStagePins[8], kStagePins[7]), page_name);

}  // namespace
