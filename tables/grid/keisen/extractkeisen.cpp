// The parameter block and the page area of the ruled-line extraction.
#include "extractkeisen.h"

#include <string.h>

#include <new>

#include "ekcandidate.h"
#include "ekcellline.h"
#include "ekerasechar.h"
#include "memcorewrapper.h"
#include "tablekernels.h"
#include "tablememory.h"
#include "tablesettings.h"

namespace {

int32_t saturate(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Small lengths round to 0 at low resolution: a = 10 at 72 dpi gives 1720 / 2000 = 0, which would
// switch off a lower limit.
inline int32_t at_least_one(int32_t v) { return v < 1 ? 1 : v; }

}  // namespace

// a = 200 is 0.1 inch: at 300 dpi, (60000 + 1000) / 2000 = 30 pixels. The added 1000 is half the
// divisor and rounds to nearest.
int32_t keisen_round_length(int32_t a, int32_t dpi) {
    return saturate((static_cast<int64_t>(a) * dpi + 1000) / 2000);
}

// Settings come from outside: the product is taken in 64 bits.
int32_t keisen_round_setting(int32_t p, int32_t dpi) {
    // The 100 times 10 is half of 2000, so this rounds to nearest as well: p = 21 at 300 dpi is
    // 31.5 pixels, and (6300 + 100) * 10 / 2000 gives 32.
    return saturate((static_cast<int64_t>(dpi) * p + 100) * 10 / 2000);
}

void InitKeisenParam(KEISENPARAM* kp, const HRIMAGEPARAM* param) {
    memset(kp, 0, sizeof *kp);
    const int32_t r = param->dpi;
    const TableSettings settings = table_settings();
    const int32_t p4 = settings.params[3], p5 = settings.params[4], p6 = settings.params[5];
    // The factor 3 / 2 is applied to the setting before it becomes pixels and cuts off the half:
    // 25 gives 37.
    const int32_t p5x3half = saturate(static_cast<int64_t>(p5) * 3 / 2), p6half = p6 / 2;
    auto len = [r](int32_t a) { return keisen_round_length(a, r); };
    auto set = [r](int32_t p) { return keisen_round_setting(p, r); };
    const int64_t rr = static_cast<int64_t>(r) * r;

    kp->dpi = r;
    kp->len0035 = len(70);
    kp->niblackK = param->niblack_weight;
    kp->window = kp->window2 = kp->window3 = param->window;
    kp->contrastMin = param->min_contrast;
    kp->count5 = 5;
    kp->lenP5 = set(p5);
    // Four times the rounded length, not a rounding of four times the setting, so it stays an
    // exact multiple of lenP5.
    kp->lenP5x4 = saturate(4 * static_cast<int64_t>(kp->lenP5));
    kp->lenP6 = set(p6);
    kp->runLenMin = set(p6half);
    kp->runGapMax = kp->runLenMin / 2;
    kp->charSideMax = len(3000);
    kp->charSideLimit = len(1000);
    kp->charSideMin = len(50);
    // Areas grow with the square of the resolution: at 300 dpi the three limits are 2250, 675 and
    // 6 pixels.
    kp->charAreaMax = saturate(rr / 40);
    kp->charAreaSmall = saturate(3 * rr / 400);
    kp->charAreaMin = saturate(3 * rr / 40000);
    kp->charAspectMin = 12;
    kp->lineAspectMax = 25;
    kp->lineClearance = len(100);
    kp->len3P5 = set(p5x3half);
    kp->cellSpan = set(p6);
    kp->lenP4 = set(p4);
    kp->len0100 = len(200);
    kp->len0250 = len(500);
    kp->groundSizeA = len(250);
    kp->len0350 = len(700);
    kp->groundSizeB = len(150);
    kp->len0250b = len(500);
    kp->len0010 = len(20);
    kp->len0025 = len(50);
    kp->len0500 = len(1000);
    kp->areaSmall = saturate(static_cast<int64_t>(len(30)) * len(40));
    kp->shortLen = set(p5x3half);
    kp->mergeGap = len(30);
    kp->mergeOverlap = len(60);
    kp->crossLen = set(p5x3half);
    kp->joinGap = set(p4);
    kp->crossReach = len(40);
    kp->alignTol = len(80);
    kp->endReach = len(100);
    kp->gapReach = len(250);
    kp->thickTol = len(30);
    kp->sampleMargin = len(20);
    kp->sampleMargin2 = len(40);
    kp->segmentLen = len(400);
    kp->endTrim = len(200);
    kp->endTol = len(40);
    kp->pseudoLen = set(p6);
    kp->pseudoTol = len(300);
    kp->pseudoOverhang = len(500);
    kp->pseudoOverlap = len(100);
    kp->dotSizeMin = at_least_one(len(10));
    kp->dotThickMax = len(60);
    kp->dotLenMin = at_least_one(len(20));
    kp->dotLenMax = len(160);
    kp->dotGapMin = at_least_one(len(10));
    kp->dotGapMax = len(120);
    kp->dotChainMin = 3;
    kp->dotStackReach = len(60);
    kp->dotStackSize = len(30);
}

// The region is widened by one pixel on each side where the page allows it. The bands include the
// limit rows and columns themselves and overlap in the corners, so even a region filling the page
// has bands one pixel wide.
int InitKeisenArea(KEISENAREA* area, const HRIMAGEINFO* info) {
    memset(area, 0, sizeof *area);
    const int32_t w = info->width, h = info->height;
    const HRREGION& r = info->region;
    area->xmin = r.x1 - 1 < 0 ? 0 : r.x1 - 1;
    area->ymin = r.y1 - 1 < 0 ? 0 : r.y1 - 1;
    area->xmax = r.x2 + 1 > w - 1 ? w - 1 : r.x2 + 1;
    area->ymax = r.y2 + 1 > h - 1 ? h - 1 : r.y2 + 1;
    HRRECT* bands = static_cast<HRRECT*>(ocr_mem_calloc(4, sizeof(HRRECT), OCR_MEM_HERE));
    if (!bands) return 1;
    bands[0] = HRRECT{0, 0, w - 1, area->ymin};
    bands[1] = HRRECT{0, area->ymax, w - 1, h - 1};
    bands[2] = HRRECT{0, 0, area->xmin, h - 1};
    bands[3] = HRRECT{area->xmax, 0, w - 1, h - 1};
    area->outside = bands;
    area->outsideCount = 4;
    area->topCount = area->bottomCount = area->leftCount = area->rightCount = 1;
    return 0;
}

void FreeKeisenArea(KEISENAREA* area) {
    if (!area) return;
    ocr_mem_free(area->outside, OCR_MEM_HERE);
    memset(area, 0, sizeof *area);
}

// Erases characters, finds dotted lines, then candidates, then cell lines, which join the dotted
// ones in the same arrays. Returns 0, 1 when memory ran out, 2 when an argument or a page is
// missing, or the code of a failed stage. The arrays remain the caller's in all these cases.
int ExtractKeisen(const HRIMAGEINFO* in, int* hCount, WORKKEISEN** hLines, int* vCount, WORKKEISEN** vLines,
                  bool paintPages) {
    if (!in || !hCount || !hLines || !vCount || !vLines) return 2;
    // A copy, so that pointing its pages at the work block does not alter the caller's record.
    HRIMAGEINFO info = *in;
    const size_t H = static_cast<size_t>(info.height);
    // One block holds colour copy, erase map and grey page in that order. With paintPages the
    // caller's own pages are written instead and the block is just the erase map.
    const size_t colourSize = paintPages ? 0 : static_cast<size_t>(info.stride24) * H;
    const size_t planeSize = static_cast<size_t>(info.stride8) * H;
    // Not cleared: the colour copy and the grey page below write every pixel (the grey rows'
    // padding is cleared), and the erase map is cleared where it is built.
    const size_t workSize = colourSize + (paintPages ? 1 : 2) * planeSize;
    uint8_t* work = static_cast<uint8_t*>(table_block_take(workSize));
    if (!work) return 1;
    uint8_t* const eraseMap = work + colourSize;
    uint8_t* const colour = paintPages ? const_cast<uint8_t*>(info.rgb24) : work;
    uint8_t* const grey = paintPages ? const_cast<uint8_t*>(info.gray8) : eraseMap + planeSize;

    KEISENPARAM kp;
    InitKeisenParam(&kp, &info.param);
    KEISENAREA area;
    // Empty from the start, so the releases at the end can run whichever stage fails.
    LABELMAP charMap{}, pageMap{}, hMap{}, vMap{};
    CELLLINELIST hList{&hMap, 0, nullptr, 0}, vList{&vMap, 0, nullptr, 0};
    int rc = InitKeisenArea(&area, &info);
    // The block and the area are already held here, so the error goes through rc to the common
    // release instead of returning.
    if (rc == 0 && (!info.rgb24 || !info.gray8)) rc = 2;
    // The stages' containers throw when memory runs out; what the stages hand over is in the
    // records released below, so that is the call's memory failure.
    try {
        if (rc == 0) {
            if (!paintPages) memcpy(colour, info.rgb24, colourSize);
            for (size_t y = 0; y < H; ++y)
                memset(grey + y * info.stride8 + info.width, 0, static_cast<size_t>(info.stride8 - info.width));
            // The caller's own grey is that of its colour: the erasure keeps it so.
            rc = EraseChar(&info, colour, &charMap, &pageMap, eraseMap, &kp, paintPages ? grey : nullptr);
        }
        if (rc == 0) {
            // The grey page of the erased copy (pixels are blue, green, red).
            if (!paintPages)
                for (size_t y = 0; y < H; ++y)
                    table_grey_row(colour + y * info.stride24, info.width, grey + y * info.stride8);
            // From here on the stages read the erased pages through info.
            info.rgb24 = colour;
            info.gray8 = grey;
            // Dotted lines come first because the candidate search takes them as input. The page
            // map is freed right afterwards, so its pixels need not be renumbered.
            rc = ExtractTensen(&info, &pageMap, hCount, hLines, vCount, vLines, &area, eraseMap, &kp, true);
        }
        LabelMapFree(&pageMap);
        if (rc == 0)
            rc = ExtractKeisenCandidate(&info, &charMap, &hMap, &vMap, *hLines, *hCount, *vLines, *vCount, &kp, &area,
                                        eraseMap);
        LabelMapFree(&charMap);
        // Cell lines need candidates in both directions; without them the result is the dotted
        // lines alone.
        if (rc == 0 && hMap.count > 0 && vMap.count > 0) {
            rc = ExtractCellLine(&info, &hList, &vList, &area, &kp);
            if (rc == 0) rc = AssembleRuledLines(&hList, &vList, hCount, hLines, vCount, vLines, &info.region, &kp);
            if (rc == 0) rc = AddPseudoLines(*hCount, *hLines, vCount, vLines, &area, &kp);
        }
    } catch (const std::bad_alloc&) {
        rc = 1;
    }
    // Repeated for the path on which an exception skipped the releases above.
    LabelMapFree(&pageMap);
    LabelMapFree(&charMap);
    // The lists point at hMap and vMap and are released before them.
    FreeCellLineList(&hList);
    FreeCellLineList(&vList);
    LabelMapFree(&hMap);
    LabelMapFree(&vMap);
    FreeKeisenArea(&area);
    table_block_give(work, workSize);
    return rc;
}
