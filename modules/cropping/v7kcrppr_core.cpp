/*
 * Finds where documents lie on a scanned page, either one document or several. Both drivers refuse
 * tiny or unusable pages, choose switches by scanner model, build a reduced copy, invert its gamma
 * when asked, and let g_engine search it together with the full page. For some models the search
 * runs on a page turned by 180 degrees, after which the page is turned back and the corners are
 * mapped with it. Switches and info flags sit in thread_local state, so they must be set on the
 * thread that runs the search.
 */
#include <algorithm>
#include <atomic>
#include <cstring>

#include "crop_geometry.h"
#include "crop_module.h"

namespace crop {

thread_local EngineState g_state;

namespace {
// Shared by the whole process, unlike g_state: it holds the flag word of whichever thread
// published last, not a union over threads.
std::atomic<uint32_t> g_moduleInfo{0};
}  // namespace

// Bits accumulate in this thread's word and are not cleared here, so a run that needed both
// methods shows both bits.
void NoteInfo(uint32_t bits) {
    g_state.InfoFlags |= bits;
    PublishInfo();
}
void PublishInfo() { g_moduleInfo.store(g_state.InfoFlags, std::memory_order_relaxed); }
uint32_t ModuleInfo() { return g_moduleInfo.load(std::memory_order_relaxed); }

namespace {

// The limit is 20 mm rounded to whole pixels, and a page exactly at the limit is refused: at 200
// dpi 157.48 becomes 157, so 157 pixels fail and 158 pass. It reads the record before UsableImage
// does, so the drivers need a non-null image.
bool too_small(const ImageRecord* im) {
    return im->width <= static_cast<int32_t>(im->xres * 20 / 25.4 + 0.5) ||
           im->height <= static_cast<int32_t>(im->yres * 20 / 25.4 + 0.5);
}

// All five switches are written together, so nothing chosen for an earlier page on this thread
// carries over to the next one.
void set_switches(int t3360, int mini, int centre, int adaptTop, int confirm) {
    g_state.T3360Mode = t3360;
    g_state.MiniImageMode = mini;
    g_state.UseEdgeCentre = centre;
    g_state.AdaptTopWindow = adaptTop;
    g_state.ConfirmSideEdges = confirm;
}

// Corners of a turned page mapped back; rowOffset is 1 - H for engine form, H - 1 for row form.
void map_turned(CropPoint pt[4], int32_t w, int32_t rowBase, bool engineForm) {
    // The corners are copied out first because the writes below swap them in pairs: the old
    // lower-right becomes the upper-left, and the old upper-right becomes the lower-left.
    const CropPoint ul = pt[CROP_UL], dl = pt[CROP_DL], dr = pt[CROP_DR], ur = pt[CROP_UR];
    auto m = [&](const CropPoint& p) {
        // In engine form y runs from 0 down to -(H - 1), so with H = 100 row 0 maps to -99 and -99
        // maps to 0. In row form the same page maps 0 to 99. The 64-bit arithmetic avoids overflow
        // in the subtraction.
        return CropPoint{static_cast<int32_t>(static_cast<int64_t>(w) - 1 - p.x),
                         static_cast<int32_t>(engineForm ? 1 - static_cast<int64_t>(rowBase) - p.y
                                                         : static_cast<int64_t>(rowBase) - 1 - p.y)};
    };
    pt[CROP_UL] = m(dr);
    pt[CROP_DL] = m(ur);
    pt[CROP_DR] = m(ul);
    pt[CROP_UR] = m(dl);
}

// Side bits 0 <-> 1 and 2 <-> 3 of a positive condition word; higher bits are dropped.
int32_t swap_sides(int32_t c) {
    // Zero and negative values pass through unchanged. MultiDocDriver relies on this, since it
    // stores error codes in the same field and compares them after a swap. For a positive word, 5
    // (bits 0 and 2) becomes 10 (bits 1 and 3).
    if (c <= 0) return c;
    return ((c & 1) << 1) | ((c & 2) >> 1) | ((c & 4) << 1) | ((c & 8) >> 1);
}

// First method, then the second after too few edges or a chipped result.
int run_engine(ImageRecord* reduced, ImageRecord* full, ScanInfo* scan, DocPosition* result, int thick, int shine) {
    NoteInfo(V7KCRPPR_INFO_FIRST_METHOD);
    int r = g_engine.GetDocPos(reduced, full, scan, result, thick, shine);
    if (g_settings.DoGetDoc2 != 0 && (r == V7KCRPPR_ERR_FEW_EDGES || r == V7KCRPPR_ERR_CHIPPED)) {
        CROP_STEP("[INFO]", "_GetDocPos : ERR_FEW_EDGES -> _GetDocPos2");
        NoteInfo(V7KCRPPR_INFO_SECOND_METHOD);
        // The second method takes the full page before the reduced one, the reverse of the first,
        // and gets no shine value. Its result code replaces the first one.
        r = g_engine.GetDocPos2(full, reduced, scan, result, thick);
    }
    return r;
}

void turn_page(ImageRecord* image, ScanInfo* scan) {
    CROP_STEP("[TIME_S]", "GetRotationS START");
    // The sensor position is mirrored along with the page: 118.4 becomes 101.6, the value model 1
    // uses for the other side.
    scan->SensorPositionX = 220 - scan->SensorPositionX;
    Turn180(image);
    CROP_STEP("[TIME_E]", "GetRotationS END");
}

}  // namespace

int SingleDocDriver(ImageRecord* image, ScanInfo* scan, DocPosition* result) {
    if (too_small(image)) return V7KCRPPR_ERR_SMALL_IMAGE;
    if (!UsableImage(image)) return V7KCRPPR_ERR_NULL;
    const int side = scan->ScanSide;
    int shine = 0;
    bool turn = false;
    switch (scan->ScannerModel) {
    case 0:
        set_switches(0, 0, 0, 0, 0);
        break;
    case 1:
        set_switches(0, 0, 0, 0, 1);
        scan->SensorPositionX = side == 0 ? 118.4 : 101.6;
        turn = side == 0;
        break;
    case 7:
        set_switches(2, 1, 1, 1, 1);
        turn = true;
        break;
    case 9:
        set_switches(2, 1, 1, scan->ThickPaperCheck == 1 ? 0 : 1, 1);
        shine = side == 0 ? 1 : 2;
        // Clearing this sends a thick page through run_engine below, the path that receives the
        // thick and shine values.
        if (scan->ThickPaperCheck == 1) scan->NonSeparateMode = 0;
        // Thick paper reverses which side is turned, and IsOldOskel reverses it once more: a
        // normal page on side 0 is turned, but not with IsOldOskel set.
        turn = scan->ThickPaperCheck == 1 ? side != 0 : side == 0;
        if (g_settings.IsOldOskel != 0) turn = !turn;
        break;
    default:
        set_switches(1, 1, 0, 0, 1);
        break;
    }
    if (turn) turn_page(image, scan);

    CROP_STEP("[TIME_S]", "GetMiniImg START");
    ImageRecord reduced{};
    reduced.bpp = image->bpp == 24 ? 24 : 8;
    int r;
    bool t3360 = false;
    if (g_state.MiniImageMode == 0) {
        // Each axis is chosen separately: up to 150 dpi gives 75, anything above gives 100.
        reduced.xres = image->xres <= 150 ? 75 : 100;
        reduced.yres = image->yres <= 150 ? 75 : 100;
        r = GetMiniImg(image, &reduced);
    } else if (image->xres == 150 && image->yres == 150) {
        t3360 = true;
        r = g_engine.T3360_GetMiniImg(image, &reduced);
    } else {
        // The reduced copy is never finer than the page: 300 dpi drops to 100, while a 75 dpi page
        // stays at 75.
        reduced.xres = std::min(image->xres, 100);
        reduced.yres = std::min(image->yres, 100);
        r = GetMiniImg(image, &reduced);
    }
    CROP_STEP("[TIME_E]", "GetMiniImg END");
    // A success code with an unusable record is treated as a memory failure, so the steps below
    // can rely on the pixels.
    if (r == 0 && !UsableImage(&reduced)) r = V7KCRPPR_ERR_MEMORY;
    if (r != 0) {
        CROP_STEP("[ERROR]", t3360 ? "Func:T3360_GetMiniImg" : "Func:GetMiniImg");
        FreeMiniImg(&reduced);
        if (turn) Turn180(image);  // the caller's page goes back as it came
        return r;
    }
    if (scan->GammaInfo != 0) {
        CROP_STEP("[TIME_S]", "DoInvGamma START");
        DoInvGamma(&reduced);
        CROP_STEP("[TIME_E]", "DoInvGamma END");
    }
    // Measured on the reduced copy after gamma inversion, so this must stay below that step.
    const int thick = scan->ThickPaperCheck == 1 ? CheckThickPaper(&reduced) : 0;

    if (scan->NonSeparateMode == 1)
        r = g_engine.GetDocPosNonSepareteMode(&reduced, image, scan, result);
    else
        r = run_engine(&reduced, image, scan, result, thick, shine);

    // Runs whether or not the search succeeded, so the caller gets the page back the way it came.
    // The corners use the full page's size because the engine's result is in full-page pixels.
    if (turn) {
        CROP_STEP("[TIME_S]", "GetRotationE START");
        Turn180(image);
        map_turned(result->pt, image->width, image->height, true);
        CROP_STEP("[TIME_E]", "GetRotationE END");
    }
    FreeMiniImg(&reduced);
    return r;
}

int MultiDocDriver(ImageRecord* image, ScanInfo* scan, MultiCropParam* result) {
    if (too_small(image)) return V7KCRPPR_ERR_SMALL_IMAGE;
    if (!UsableImage(image)) return V7KCRPPR_ERR_NULL;
    const int side = scan->ScanSide;
    bool turn = false;
    switch (scan->ScannerModel) {
    case 0:
        set_switches(0, 1, 0, 0, 0);
        break;
    case 1:
        set_switches(0, 1, 0, 0, 1);
        scan->SensorPositionX = side == 0 ? 118.4 : 101.6;
        turn = side == 0;
        break;
    case 7:
        set_switches(2, 1, 1, 1, 1);
        turn = true;
        break;
    default:
        set_switches(1, 1, 0, 0, 1);
        break;
    }

    CROP_STEP("[TIME_S]", "GetMiniImg START");
    ImageRecord reduced{};
    reduced.bpp = image->bpp == 24 ? 24 : 8;
    reduced.xres = reduced.yres = 100;
    const bool both150 = image->xres == 150 && image->yres == 150;
    int r = both150 ? g_engine.T3360_GetMiniImg(image, &reduced) : GetMiniImg(image, &reduced);
    CROP_STEP("[TIME_E]", "GetMiniImg END");
    if (r == 0 && !UsableImage(&reduced)) r = V7KCRPPR_ERR_MEMORY;
    if (r != 0) {
        CROP_STEP("[ERROR]", "Func:GetMiniImg");
        FreeMiniImg(&reduced);
        return r;
    }
    if (scan->GammaInfo != 0) {
        CROP_STEP("[TIME_S]", "DoInvGamma START");
        DoInvGamma(&reduced);
        CROP_STEP("[TIME_E]", "DoInvGamma END");
    }

    DocProcArea area;
    std::memset(&area, 0, sizeof area);
    CROP_STEP("[TIME_S]", "_GetDocProcArea START");
    // Areas are searched before any turn, which is why the failure returns up to here have no page
    // to turn back.
    r = g_engine.GetDocProcArea(&reduced, scan, &area);
    CROP_STEP("[TIME_E]", "_GetDocProcArea END");
    if (r != 0) {
        CROP_STEP("[ERROR]", "Func:_GetDocProcArea");
        FreeMiniImg(&reduced);
        return r;
    }
    // The count is held to the array size because it bounds the loops below; a negative count
    // becomes zero and ends in ERR_FEW_EDGES.
    const int count = std::max(0, std::min(area.areas.count, V7KCRPPR_MAX_DOCS));
    const int w = reduced.width, h = reduced.height;
    if (turn) {
        scan->SensorPositionX = 220 - scan->SensorPositionX;
        Turn180(image);
        Turn180(&reduced);
        // The areas were found on the unturned copy, so their corners and side bits must follow
        // the turn before they are used to cut sub-images. They are still in row form, with y
        // growing downwards in reduced pixels.
        for (int i = 0; i < count; ++i) {
            area.areas.condition[i] = swap_sides(area.areas.condition[i]);
            map_turned(area.areas.doc[i].pt, w, h, false);
        }
    }
    // This is integer division: 300 dpi gives 3, but 150 would give 1, hence the explicit 1.5 for
    // pages with 150 on both axes.
    double sx = image->xres / 100, sy = image->yres / 100;
    if (both150) sx = sy = 1.5;
    const int bp = BytesPerPixel(image);
    for (int i = 0; i < count; ++i) {
        NoteInfo(V7KCRPPR_INFO_FIRST_METHOD);
        DocPosition& doc = area.areas.doc[i];
        const int x0 = std::max(0, std::min(doc.pt[CROP_UL].x, w - 1)), y0 = std::max(0, std::min(doc.pt[CROP_UL].y, h - 1));
        const int x1 = std::max(0, std::min(doc.pt[CROP_DR].x, w - 1)), y1 = std::max(0, std::min(doc.pt[CROP_DR].y, h - 1));
        // Reduced coordinates become full-page ones here. At 1.5, x0 = 10 starts at 15 and x1 =
        // 109 ends at 163, giving a width of 149 unless the page edge cuts it shorter.
        const int xs = static_cast<int>(x0 * sx), ys = static_cast<int>(y0 * sy);
        ImageRecord rsub = reduced;
        rsub.width = x1 - x0 + 1;
        rsub.height = y1 - y0 + 1;
        ImageRecord fsub = *image;
        fsub.width = std::min(static_cast<int>(x1 * sx) - xs + 1, image->width - xs);
        fsub.height = std::min(static_cast<int>(y1 * sy) - ys + 1, image->height - ys);
        if (rsub.width <= 0 || rsub.height <= 0 || fsub.width <= 0 || fsub.height <= 0) {
            // An area whose lower-right corner lies above or left of its upper-left one (or
            // outside the page) has no pixels to search.
            area.areas.condition[i] = V7KCRPPR_ERR_FEW_EDGES;
        } else {
            // The sub-images are views into the parent buffers: the start pointer moves, but the
            // row length stays that of the parent. They own no memory and must not be freed.
            rsub.data = reduced.data + static_cast<ptrdiff_t>(y0) * reduced.bytesPerLine + x0 * BytesPerPixel(&reduced);
            fsub.data = image->data + static_cast<ptrdiff_t>(ys) * image->bytesPerLine + static_cast<ptrdiff_t>(xs) * bp;
            scan->SensorPositionY = area.margin[i];
            CROP_STEP("[TIME_S]", "_GetDocPos START");
            r = run_engine(&rsub, &fsub, scan, &doc, 0, 0);
            CROP_STEP("[TIME_E]", "_GetDocPos END");
            // These codes abandon the whole page, while too few edges or a chipped result only
            // marks this one area, to be dropped later.
            if (r == V7KCRPPR_ERR_NULL || r == V7KCRPPR_ERR_MEMORY || r == V7KCRPPR_ERR_NO_EDGE) {
                FreeMiniImg(&reduced);
                if (turn) Turn180(image);  // the caller's page goes back as it came
                return r;
            }
            if (r == V7KCRPPR_ERR_FEW_EDGES || r == V7KCRPPR_ERR_CHIPPED) area.areas.condition[i] = r;
        }
        // Moves the corners from sub-image to page coordinates. In engine form y falls as rows go
        // down, so the row offset is subtracted: y = -20 in an area starting at row 300 becomes
        // -320.
        for (int k = 0; k < 4; ++k) {
            doc.pt[k].x += xs;
            doc.pt[k].y -= ys;
        }
    }
    if (turn) {
        for (int i = 0; i < count; ++i) {
            // This second swap undoes the first, so side bits again refer to the page as the
            // caller supplied it.
            area.areas.condition[i] = swap_sides(area.areas.condition[i]);
            map_turned(area.areas.doc[i].pt, image->width, image->height, true);
        }
        Turn180(image);
    }
    // Closes the gaps left by dropped areas while keeping corners, condition and margin at one
    // common index.
    DocProcArea kept;
    std::memset(&kept, 0, sizeof kept);
    for (int i = 0; i < count; ++i) {
        const int32_t c = area.areas.condition[i];
        if (c == V7KCRPPR_ERR_FEW_EDGES || c == V7KCRPPR_ERR_CHIPPED) continue;
        const int k = kept.areas.count++;
        kept.areas.doc[k] = area.areas.doc[i];
        kept.areas.condition[k] = c;
        kept.margin[k] = area.margin[i];
    }
    FreeMiniImg(&reduced);
    // The caller's result is left unwritten here, as on the other error returns.
    if (kept.areas.count == 0) return V7KCRPPR_ERR_FEW_EDGES;
    g_engine.SortDocProcArea(&kept);
    result->count = kept.areas.count;
    for (int i = 0; i < kept.areas.count; ++i) {
        result->doc[i] = kept.areas.doc[i];
        result->condition[i] = kept.areas.condition[i];
    }
    return 0;
}

}  // namespace crop
