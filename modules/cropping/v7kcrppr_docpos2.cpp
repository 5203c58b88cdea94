// The second search method: the rotation at which a box around all edge points fits them
// best, each side then moved to where most of its points lie. Also the combined mode that
// runs both methods and chooses between their results.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "crop_engine.h"

namespace crop {

namespace {

int fail(const char* message, int code) {
    CROP_STEP("[ERROR]", message);
    return code;
}

// The pointers lead into the list that was searched and hold only while that list is unchanged.
struct Extremes {
    const EdgePoint *minX, *maxY, *maxX, *minY;
};

// Needs a non-empty list, which GetSkewAngle checks. Each point is turned about the origin and its
// coordinates cut to whole pixels: at 5 degrees (100, 200) becomes (82, 207). The comparisons are
// strict, so the first of equal points is kept.
Extremes rotated_extremes(const EdgeList& l, double c, double s) {
    Extremes e{&l[0], &l[0], &l[0], &l[0]};
    auto xr = [&](const EdgePoint& p) { return static_cast<int64_t>(p.x * c - p.y * s); };
    auto yr = [&](const EdgePoint& p) { return static_cast<int64_t>(p.y * c + p.x * s); };
    int64_t x0 = xr(l[0]), x1 = x0, y0 = yr(l[0]), y1 = y0;
    for (const EdgePoint& p : l) {
        const int64_t x = xr(p), y = yr(p);
        if (x < x0) x0 = x, e.minX = &p;
        if (x > x1) x1 = x, e.maxX = &p;
        if (y < y0) y0 = y, e.minY = &p;
        if (y > y1) y1 = y, e.maxY = &p;
    }
    return e;
}

DocLine through(const EdgePoint& p, double k) { return DocLine{k, -double(p.y) - p.x * k, 0, 0.0}; }

DocLine side_through(const EdgePoint& p, double c, double s) {
    if (s == 0.0) return DocLine{0.0, 0.0, 1, double(p.x)};
    return through(p, -c / s);
}

void write_result(DocPosition* result, double skew, const CropPoint c[4]) {
    result->skew = skew;
    std::memcpy(result->pt, c, sizeof result->pt);
}

void scale_points(EdgeList& list, double sx, double sy) {
    for (EdgePoint& p : list) {
        p.x = static_cast<int32_t>(sx * p.x);
        p.y = static_cast<int32_t>(sy * p.y);
    }
}

// Cut to a whole number, so (0, 0) to (1, 1) counts as 1; the products are formed in double, where
// large coordinates do not overflow.
int64_t distance(const CropPoint& a, const CropPoint& b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
    return static_cast<int64_t>(std::sqrt(dx * dx + dy * dy));
}

}  // namespace

// Tries a series of angles by brute force. For each one the outermost points of both lists, seen
// at that angle, define a box, and the angle with the least summed distance of the points to their
// nearest side wins. With fine set, skew is also an input: the centre of the search. Angles are
// counted in whole tenths of a degree, so the loop adds up no rounding errors.
int GetSkewAngle(const EdgeList& side, const EdgeList& tb, int fine, DocLine lines[4], double* skew) {
    if (side.empty() || tb.empty()) return V7KCRPPR_ERR_FEW_EDGES;
    int from = -450, to = 430, step = 20;
    if (fine) {
        // A coarse result of 3.0 gives t0 = 30 and the angles 1.0 to 4.8 in steps of 0.2, which
        // fills the gaps to the coarse neighbours 1.0 and 5.0.
        const int t0 = -static_cast<int>(-10.0 * *skew);
        from = t0 - 20;
        to = t0 + 18;
        step = 2;
    }
    double best = 0;
    bool any = false;
    for (int t = from; t <= to; t += step) {
        const double a = t / 10.0 * kPi / 180.0, c = std::cos(a), s = std::sin(a);
        const Extremes es = rotated_extremes(side, c, s), et = rotated_extremes(tb, c, s);
        // The order is left, bottom, right, top, the largest row being the bottom; GetDocPos2
        // pairs the entries with the two lists by index.
        DocLine box[4] = {side_through(*es.minX, c, s), through(*et.maxY, s / c), side_through(*es.maxX, c, s),
                          through(*et.minY, s / c)};
        double cost = 0;
        // Each point costs its rounded distance to the nearest side. The root is taken only of
        // the sides whose squared distance is within a hair of the least one: any other side's
        // distance is larger however the root rounds, and rounding keeps the order, so the
        // least rounded distance is the same as over all four sides.
        auto add = [&](const EdgeList& l) {
            for (const EdgePoint& p : l) {
                double q[4], least = HUGE_VAL;
                for (int i = 0; i < 4; ++i) {
                    q[i] = PointLineSquare(p.x, p.y, box[i]);
                    if (q[i] < least) least = q[i];
                }
                const double near = least * (1.0 + 1e-9);
                int nearest = 0;
                for (int i = 0; i < 4; ++i) nearest += q[i] <= near;
                if (nearest == 1 && least < 1e14) {
                    // One side is nearest: the root of its square is within a few units in the
                    // last place of its distance, so unless it lies that close to a half, it
                    // rounds the same.
                    const double t = std::sqrt(least) + 0.5, f = std::floor(t);
                    if (t - f > 1e-6 && f + 1.0 - t > 1e-6) {
                        cost += f;
                        continue;
                    }
                }
                double m = 0;
                // Belongs to this point alone and hides the outer any, which tells whether some
                // angle has been scored yet.
                bool any = false;
                for (int i = 0; i < 4; ++i) {
                    if (!(q[i] <= near)) continue;
                    const double d = PointLineDistance(p.x, p.y, box[i]);
                    if (!any || d < m) m = d;
                    any = true;
                }
                if (!any)  // no square to order by (not a number): every side is measured
                    for (int i = 0; i < 4; ++i) {
                        const double d = PointLineDistance(p.x, p.y, box[i]);
                        if (i == 0 || d < m) m = d;
                    }
                cost += std::floor(m + 0.5);
            }
        };
        add(tb);
        add(side);
        // The first angle is stored in any case, so lines and skew are set together whenever 0 is
        // returned; on equal cost the earlier angle stays.
        if (!any || cost < best) {
            any = true;
            best = cost;
            std::memcpy(lines, box, sizeof box);
            *skew = t / 10.0;
        }
    }
    return 0;
}

// Uses the longer of each pair of opposite sides. Both must exceed 20 mm, 157 pixels at 200 dpi,
// and stay under twice the page; a value equal to a limit fails.
int CheckDstSize(const ImageRecord* full, const CropPoint c[4]) {
    const int64_t left = distance(c[CROP_UL], c[CROP_DL]), bottom = distance(c[CROP_DL], c[CROP_DR]);
    const int64_t right = distance(c[CROP_DR], c[CROP_UR]), top = distance(c[CROP_UR], c[CROP_UL]);
    const int64_t h = std::max(bottom, top), v = std::max(left, right);
    const int64_t minH = static_cast<int64_t>(full->xres * 20 / 25.4 + 0.5);
    const int64_t minV = static_cast<int64_t>(full->yres * 20 / 25.4 + 0.5);
    if (minH < h && h < 2 * int64_t(full->width) && minV < v && v < 2 * int64_t(full->height)) return 0;
    return V7KCRPPR_ERR_FEW_EDGES;
}

// Takes full before reduced, the reverse of GetDocPos, and the compiler cannot catch a swap since
// both have one type. Points run through first search, refinement, removal and scaling, and the
// box is fitted twice, coarse on reduced pixels and fine on full-page ones. The result is written
// on success and when CheckBigSkew rejects the page.
int GetDocPos2(ImageRecord* full, ImageRecord* reduced, ScanInfo* scan, DocPosition* result, int thick) {
    if (!reduced || !full || !scan || !result) return V7KCRPPR_ERR_NULL;
    if (!UsableImage(reduced) || !UsableImage(full) || reduced->xres <= 0 || reduced->yres <= 0 || full->xres <= 0 ||
        full->yres <= 0)
        return V7KCRPPR_ERR_NULL;
    const int W = reduced->width, H = reduced->height;
    const bool t3360 = g_state.T3360Mode != 0;
    EdgeList side, tb;
    {
        const size_t bp = BytesPerPixel(reduced);
        CROP_STEP("[TIME_S]", t3360 ? "T3360_MakeStdData START" : "STEP 02 : MakeStdData START");
        HeapBlock stdData(t3360 ? (2 * size_t(W) + 2 * size_t(H)) * bp : size_t(W) * bp);
        if (!stdData.p) return MemoryError();
        if (t3360)
            T3360_MakeStdData(reduced, stdData.p);
        else
            MakeStdData(reduced, stdData.p);
        CROP_STEP("[TIME_E]", t3360 ? "T3360_MakeStdData END" : "STEP 02 : MakeStdData END");

        CROP_STEP("[TIME_S]", "STEP 02 : GetEdge 1st START");
        if (t3360) {
            reduced->left = 0;
            reduced->top = 0;
            reduced->right = W - 1;
            reduced->bottom = H - 1;
            const T3360Refs refs = T3360_Refs(reduced, stdData.p);
            int r = T3360_GetEdgeH(reduced, refs, W * bp, H * bp, 0, side, thick);
            if (r != 0) return fail("Func:T3360_GetEdgeH", r);
            r = T3360_GetEdgeV(reduced, refs.top, refs.left, refs.right, tb, thick);
            if (r != 0) return fail("Func:T3360_GetEdgeV", r);
            r = T3360_RmvEdgeV(reduced, tb, side);
            if (r != 0) return fail("Func:T3360_RmvEdgeV", r);
        } else {
            int r = GetEdgeH1(reduced, stdData.p, 0, side);
            if (r != 0) return fail("Func:GetEdgeH1", r);
            r = GetEdgeV1(reduced, stdData.p, 0, tb);
            if (r != 0) return fail("Func:GetEdgeV1", r);
        }
        CROP_STEP("[TIME_E]", "STEP 02 : GetEdge 1st END");
    }
    CROP_STEP("[TIME_S]", "STEP 02 : GetEdge 2st START");
    // Refinement reads the reduced page and so has to come before the points are scaled.
    int r = GetEdgeH2(reduced, side, thick);
    if (r != 0) return fail("Func:GetEdgeH2", r);
    r = GetEdgeV2(reduced, tb, 0, thick, 0);
    if (r != 0) return fail("Func:GetEdgeV2", r);
    CROP_STEP("[TIME_E]", "STEP 02 : GetEdge 2st END");

    CROP_STEP("[TIME_S]", "STEP 02 : RmvBadEdge2 START");
    r = RmvBadEdge2(reduced, side, tb);
    CROP_STEP("[TIME_E]", "STEP 02 : RmvBadEdge2 END");
    if (r != 0) return fail("Func:RmvBadEdge2", r);
    // One empty list passes here and is turned down by GetSkewAngle.
    if (side.empty() && tb.empty()) return fail("No Edge", V7KCRPPR_ERR_NO_EDGE);

    double sx, sy;
    if (g_state.MiniImageMode != 0 && full->xres == 150 && full->yres == 150) {
        sx = 150.0 / reduced->xres;
        sy = 150.0 / reduced->yres;
    } else {
        sx = double(full->xres / reduced->xres);
        sy = double(full->yres / reduced->yres);
    }
    // The box is turned and fitted in one unit across and down: on a page whose resolutions
    // differ, the rows are taken at the horizontal resolution (q rows of that resolution to
    // a row of the page), and the corners go back to the page's rows at the end.
    const double q = full->yres > 0 && full->xres != full->yres ? double(full->xres) / full->yres : 1.0;
    const double qReduced = sx != 0.0 ? sy * q / sx : 1.0;
    if (q != 1.0 && qReduced != 1.0) {
        scale_points(side, 1.0, qReduced);
        scale_points(tb, 1.0, qReduced);
    }

    DocLine lines[4]{};
    double g = 0.0;
    CROP_STEP("[TIME_S]", "STEP 02 : GetSkewAngle(Low) START");
    r = GetSkewAngle(side, tb, 0, lines, &g);
    CROP_STEP("[TIME_E]", "STEP 02 : GetSkewAngle(Low) END");
    if (r != 0) return fail("Func:GetSkewAngle", r);

    // Either factor, not only the vertical one: the points must be in full-page pixels (of
    // the horizontal resolution down as well, where the resolutions differ).
    const double rowFactor = q != 1.0 ? sx : sy;
    if (sx != 1.0 || rowFactor != 1.0) {
        scale_points(side, sx, rowFactor);
        scale_points(tb, sx, rowFactor);
    }
    CROP_STEP("[TIME_S]", "STEP 02 : GetSkewAngle(High) START");
    r = GetSkewAngle(side, tb, 1, lines, &g);
    CROP_STEP("[TIME_E]", "STEP 02 : GetSkewAngle(High) END");
    if (r != 0) return fail("Func:GetSkewAngle", r);

    CROP_STEP("[TIME_S]", "STEP 02 : ModSkewLine4 START");
    r = ModSkewLine4(full, side, lines[0]);
    if (r == 0) r = ModSkewLine4(full, tb, lines[1]);
    if (r == 0) r = ModSkewLine4(full, side, lines[2]);
    if (r == 0) r = ModSkewLine4(full, tb, lines[3]);
    CROP_STEP("[TIME_E]", "STEP 02 : ModSkewLine4 END");
    if (r != 0) return fail("Func:ModSkewLine4", r);

    CROP_STEP("[TIME_S]", "STEP 02 : CheckVertSLs START");
    CropPoint corners[4];
    r = GetAllXPoints4(lines, corners);
    CROP_STEP("[TIME_E]", "STEP 02 : CheckVertSLs END");
    if (r != 0) return fail("Func:GetAllXPoints4", r);
    // A q below 1 enlarges the rows, so the clamp is needed to keep the cast to 32 bits defined.
    if (q != 1.0)
        for (CropPoint& c : corners)
            c.y = static_cast<int32_t>(std::clamp(std::round(double(c.y) / q), -2147483647.0, 2147483647.0));

    if (scan->EScanMode != 0) {
        CROP_STEP("[TIME_S]", "CheckBigSkew START");
        r = CheckBigSkew(full, corners);
        CROP_STEP("[TIME_E]", "CheckBigSkew END");
        if (r != 0) {
            // The sign turns over because g describes lines of slope tan(g), whereas the first
            // method draws its lines at tan(-skew): a g of 2.0 is stored as -2.0.
            write_result(result, -g, corners);
            return fail("Document Image Chipped", V7KCRPPR_ERR_CHIPPED);
        }
    }
    CROP_STEP("[TIME_S]", "CheckDstSize START");
    r = CheckDstSize(full, corners);
    CROP_STEP("[TIME_E]", "CheckDstSize END");
    if (r != 0) return fail("Func:CheckDstSize", r);
    write_result(result, -g, corners);
    return 0;
}

// Both methods run whatever the first returns, each into its own position, and one success is
// enough for 0. If both fail, the second method's code is returned and result is not written.
int GetDocPosNonSepareteMode(ImageRecord* reduced, ImageRecord* full, ScanInfo* scan, DocPosition* result) {
    if (!reduced || !full || !scan || !result) return V7KCRPPR_ERR_NULL;
    CROP_STEP("[TIME_S]", "_GetDocPosNonSepareteMode START");
    DocPosition a{}, b{};
    NoteInfo(V7KCRPPR_INFO_FIRST_METHOD);
    const int rA = g_engine.GetDocPos(reduced, full, scan, &a, 0, 0);
    NoteInfo(V7KCRPPR_INFO_SECOND_METHOD);
    const int rB = g_engine.GetDocPos2(full, reduced, scan, &b, 0);
    int type = g_settings.NonSepDocPosMode, code = 0;
    if (rB != 0) {
        if (rA != 0)
            code = rB;
        else
            *result = a;
    } else {
        *result = b;
        if (rA == 0) {
            // With mode 0 the bottom corners decide: if both pairs lie within 1 mm, cut to 11
            // pixels at 300 dpi, the type is 1 and the first method is used, otherwise 3 and the
            // second.
            if (type == 0) {
                const int64_t m = static_cast<int64_t>(full->xres / 25.4);
                type = distance(a.pt[CROP_DL], b.pt[CROP_DL]) <= m && distance(a.pt[CROP_DR], b.pt[CROP_DR]) <= m ? 1 : 3;
            }
            // Every type but 2 and 3 prefers the first method once both have succeeded.
            if (type != 2 && type != 3) *result = a;
        }
    }
    if (g_settings.LogMode > 2) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "_GetDocPosNonSepareteMode:Result RectCrop = %d, Non-RectCrop = %d, CropType = %d", rA, rB, type);
        CROP_STEP("[INFO]", line);
        CROP_STEP("[INFO]", ">>>_GetDocPosNonSepareteMode: stV7kDocPos1");
        WritePosOutputBlock(rA, &a);
        CROP_STEP("[INFO]", ">>>_GetDocPosNonSepareteMode: stV7kDocPos2");
        WritePosOutputBlock(rB, &b);
        CROP_STEP("[INFO]", ">>>_GetDocPosNonSepareteMode: Res");
        WritePosOutputBlock(code, result);
    }
    CROP_STEP("[TIME_E]", "_GetDocPosNonSepareteMode END");
    return code;
}

}  // namespace crop
