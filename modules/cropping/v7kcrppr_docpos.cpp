// The first search method of the document-position engine: edge points on a reduced copy of
// the page, lines fitted to them, missing lines completed, the corners checked, the result in
// the pixels of the full page.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "crop_engine.h"

namespace crop {

// GetDocPos reaches the T3360 edge search only through this table, so pointing FirstSearch at
// another function changes both search passes at once.
T3360Seam g_t3360{T3360_FirstSearch};

namespace {

// The y is a negated row: the middle of a page 3000 rows high is y = -1500. Edge points count rows
// downwards and are negated on the way in.
struct Pt {
    double x, y;  // engine frame
};

// Slope 0.1 and intercept -200 give row 190 at x = 100. The vertical flag is not looked at, so the
// code that tells top from bottom sorts out steep lines with IsSteep first.
double row_at(const DocLine& l, double x) { return -(l.slope * x + l.intercept); }

int fail(const char* message, int code) {
    CROP_STEP("[ERROR]", message);
    return code;
}

// Mean x of the top/bottom points and mean row of the side points; false when a list is empty.
bool edge_centre(const EdgeList& tb, const EdgeList& side, double* x, double* row) {
    if (tb.empty() || side.empty()) return false;
    double sx = 0, sr = 0;
    for (const EdgePoint& p : tb) sx += p.x;
    for (const EdgePoint& p : side) sr += p.y;
    *x = sx / double(tb.size());
    *row = sr / double(side.size());
    return true;
}

// Solves for the intercept with y in the engine frame: slope 0.5 through (100, -300) gives -350.
DocLine line_of_slope_through(double slope, double x, double y) { return DocLine{slope, y - slope * x, 0, 0.0}; }

double tan_deg(double deg) { return std::tan(deg * kPi / 180.0); }

// 2-mm pass with fewer than four lines: a side line parallel to the one found, through the
// farthest top/bottom point on the other side.
int add_side_line(const ImageRecord* reduced, const ScanInfo* scan, const EdgeList& side, const EdgeList& tb,
                  DocLine lines[4], int* n) {
    Pt c;
    double feed;
    // The centre comes from the edge points or from the page; lines are told apart at column feed,
    // which need not be the centre column.
    if (g_state.UseEdgeCentre == 1) {
        double row;
        if (!edge_centre(tb, side, &c.x, &row)) return fail("No Line", V7KCRPPR_ERR_FEW_EDGES);
        c.y = -row;
        feed = c.x;
    } else {
        c = Pt{double(reduced->width / 2), -double(reduced->height / 2)};
        feed = scan->SensorPositionX * reduced->xres / 25.4;
    }
    int sideLine = -1, top = -1, bottom = -1;
    for (int i = 0; i < *n; ++i) {
        if (IsSteep(lines[i])) {
            if (sideLine < 0) sideLine = i;
        } else if (row_at(lines[i], feed) < -c.y) {
            top = i;
        } else {
            bottom = i;
        }
    }
    // All three must exist. As the caller comes here with fewer than four lines, this also proves
    // that exactly three are filled and index 3 is free for the new one.
    if (top < 0 || bottom < 0 || sideLine < 0) return fail("No Line", V7KCRPPR_ERR_FEW_EDGES);
    Pt hi = c, lo = c;
    for (const EdgePoint& p : tb) {
        if (p.x > hi.x) hi = Pt{double(p.x), -double(p.y)};
        if (p.x < lo.x) lo = Pt{double(p.x), -double(p.y)};
    }
    const DocLine& s = lines[sideLine];
    // A slanted side is placed by its crossing of row 0: slope 20 and intercept -2000 cross at x =
    // 100. The test for slope 0 comes first to avoid dividing by it.
    const bool isLeft = s.vertical ? s.x < c.x : (s.slope != 0.0 && -s.intercept / s.slope < c.x);
    if (isLeft) {
        lines[(*n)++] = ParallelLine(s, hi.x, hi.y);
        CROP_STEP("[INFO]", "Add Right Line");
    } else {
        lines[(*n)++] = ParallelLine(s, lo.x, lo.y);
        CROP_STEP("[INFO]", "Add Left Line");
    }
    return 0;
}

// Full page, fewer than four lines: a side line perpendicular to the bottom line.
int add_v_line(const ImageRecord* full, const ScanInfo* scan, const EdgeList& side, const EdgeList& tb,
               DocLine lines[4], int* n) {
    Pt c;
    double feed;
    if (g_state.UseEdgeCentre == 1) {
        double row;
        if (!edge_centre(tb, side, &c.x, &row)) return fail("No Line", V7KCRPPR_ERR_FEW_EDGES);
        c.y = -row;
        feed = c.x;
    } else {
        c = Pt{double(full->width / 2), -double(full->height / 2)};
        feed = scan->SensorPositionX * full->xres / 25.4;
    }
    int steep = 0, steep0 = -1, bottom = -1;
    for (int i = 0; i < *n; ++i) {
        if (IsSteep(lines[i])) {
            if (steep++ == 0) steep0 = i;
        } else if (row_at(lines[i], feed) >= -c.y) {
            bottom = i;
        }
    }
    // Leaving without a new line is no error here; GetDocPos looks at the count again and decides.
    if (bottom < 0 || tb.empty()) return 0;
    const DocLine& b = lines[bottom];
    const EdgePoint *l = &tb.front(), *r = &tb.front();
    if (b.slope == 0.0) {
        for (const EdgePoint& p : tb) {
            if (p.x < l->x) l = &p;
            if (p.x > r->x) r = &p;
        }
    } else {
        // The factor 1 / slope makes x outweigh the row: with slope 0.01 the value is 100 * x +
        // row, so the largest belongs to a point far right. That is why l and r are exchanged
        // below for a positive slope.
        double vl = tb.front().x / b.slope + tb.front().y, vr = vl;
        for (const EdgePoint& p : tb) {
            const double v = p.x / b.slope + p.y;
            if (v > vl) vl = v, l = &p;
            if (v < vr) vr = v, r = &p;
        }
        if (-1.0 / b.slope < 0) std::swap(l, r);
    }
    Pt L{double(l->x), -double(l->y)}, R{double(r->x), -double(r->y)};
    // Keeps L strictly left and R strictly right of the centre even when the points all lie on one
    // side.
    if (L.x >= c.x) L = Pt{c.x - 1, c.y};
    if (R.x <= c.x) R = Pt{c.x + 1, c.y};
    if (steep != 1 || *n >= 4) return 0;
    // The end farther from the side line already found is the one whose side is missing: with that
    // line at x = 100, L at 110 and R at 1500, the distances are 10 and 1400 and a right line is
    // added.
    const double d1 = PointLineDistance(L.x, -L.y, lines[steep0]), d2 = PointLineDistance(R.x, -R.y, lines[steep0]);
    if (d2 > d1) {
        lines[(*n)++] = PerpendicularLine(b, R.x, R.y);
        CROP_STEP("[INFO]", "Add Right Line");
    } else {
        lines[(*n)++] = PerpendicularLine(b, L.x, L.y);
        CROP_STEP("[INFO]", "Add Left Line");
    }
    return 0;
}

// Needs exactly three filled lines: it reads entries 0 to 2, writes entry 3 and then sorts into
// left, bottom, right, top.
int add_top_line(const ImageRecord* full, const ScanInfo* scan, const EdgeList& side, const EdgeList& tb,
                 DocLine lines[4], double skew) {
    double x, centreRow;
    if (g_state.UseEdgeCentre == 1) {
        if (!edge_centre(tb, side, &x, &centreRow)) return fail("No Line", V7KCRPPR_ERR_FEW_EDGES);
    } else {
        x = scan->SensorPositionX * full->xres / 25.4;
        centreRow = full->height / 2;
    }
    const double feedRow = scan->SensorPositionY * full->yres / 25.4;
    int top = -1, bottom = -1;
    for (int i = 0; i < 3; ++i) {
        if (IsSteep(lines[i])) continue;
        if (row_at(lines[i], x) < centreRow)
            top = i;
        else
            bottom = i;
    }
    // A top line among the three means that a side or the bottom is what is missing, which this
    // function cannot supply.
    if (top >= 0 || bottom < 0) return fail("No TopLine", V7KCRPPR_ERR_FEW_EDGES);
    const DocLine& b = lines[bottom];
    if (g_state.UseEdgeCentre == 1 && (b.slope < -0.1763 || b.slope > 0.1763))
        return fail("No TopLine", V7KCRPPR_ERR_FEW_EDGES);
    // The new line runs through the feed point (x, feedRow), parallel to the bottom line or, for a
    // receipt, at the slope of the fitted skew without regard to the bottom line.
    lines[3] = g_state.ReceiptMode ? line_of_slope_through(tan_deg(-skew), x, -feedRow) : ParallelLine(b, x, -feedRow);
    if (SortStraightLine(lines) != 0) return fail("Func:SortStraightLine", V7KCRPPR_ERR_FEW_EDGES);
    return 0;
}

int modify_top_line(const ImageRecord* full, const ScanInfo* scan, DocLine lines[4], double skew) {
    // Sorting has to come first, because the references below take their meaning from the index
    // alone.
    if (SortStraightLine(lines) != 0) return fail("Func:SortStraightLine", V7KCRPPR_ERR_FEW_EDGES);
    const DocLine &left = lines[0], &bottom = lines[1], &right = lines[2];
    DocLine& top = lines[3];
    const double F = scan->SensorPositionY * full->yres / 25.4;
    CropPoint pl, pr;
    const bool both = Intersection(left, top, &pl) == 0 && Intersection(right, top, &pr) == 0;
    // Keeps the bottom's slope and solves for the intercept that puts the line on row F at x:
    // slope 0.02, F = 100 and x = 500 give -110.
    auto replacement = [&](double x) {
        if (g_state.ReceiptMode) return line_of_slope_through(tan_deg(-skew), x, -F);
        DocLine l = bottom;
        l.intercept = -F - l.slope * x;
        return l;
    };
    if (g_state.UseEdgeCentre != 1) {
        const double X = scan->SensorPositionX * full->xres / 25.4;
        const double T = row_at(top, X);
        const int64_t xi = static_cast<int64_t>(X);
        // The top line is moved to the feed row only when the sensor column lies between its two
        // corners. A strong top line must also be at least 1 mm off that row, 7.9 rows at 200 dpi;
        // any other is replaced however close it is.
        if (both && xi >= pl.x && xi <= pr.x && (!g_state.StrongTopLine || std::fabs(T - F) >= full->yres / 25.4)) {
            top = replacement(X);
            CROP_STEP("[INFO]", "Modify TopLine");
        }
        return 0;
    }
    if (!both) return 0;
    const CropPoint& hc = -pl.y < -pr.y ? pl : pr;
    // Acts only when even the higher of the two corners lies 5 mm or more below the feed row, 39.4
    // rows at 200 dpi.
    if (-double(hc.y) - F >= full->yres * 5 / 25.4) {
        if (bottom.slope < -0.1763 || bottom.slope > 0.1763) return fail("No TopLine", V7KCRPPR_ERR_FEW_EDGES);
        top = replacement(hc.x);
        CROP_STEP("[INFO]", "Modify TopLine");
    }
    return 0;
}

DocLine side_line_through(const DocLine& bottom, const CropPoint& p, double skew) {
    if (g_state.ReceiptMode) {
        if (skew == 0.0) return DocLine{0.0, 0.0, 1, double(p.x)};
        return line_of_slope_through(-1.0 / tan_deg(-skew), p.x, -double(p.y));
    }
    if (bottom.slope == 0.0) return DocLine{0.0, 0.0, 1, double(p.x)};
    return line_of_slope_through(-1.0 / bottom.slope, p.x, -double(p.y));
}

void write_result(DocPosition* result, double skew, const CropPoint c[4]) {
    result->skew = skew;
    std::memcpy(result->pt, c, sizeof result->pt);
}

// The cast cuts off the fraction, so 33 at a factor of 1.5 becomes 49.
void scale_points(EdgeList& list, double sx, double sy) {
    for (EdgePoint& p : list) {
        p.x = static_cast<int32_t>(sx * p.x);
        p.y = static_cast<int32_t>(sy * p.y);
    }
}

}  // namespace

// Points stay in reduced pixels until stage 6 and are in full-page pixels afterwards, as are the
// lines; mixing the two would spoil the distance tests. The result is written at two places only:
// on success and when CheckBigSkew rejects the page. Values for the helpers are left in g_state,
// so the order of the stages matters.
int GetDocPos(ImageRecord* reduced, ImageRecord* full, ScanInfo* scan, DocPosition* result, int thick, int shine) {
    if (!reduced || !full || !scan || !result) return V7KCRPPR_ERR_NULL;
    if (!UsableImage(reduced) || !UsableImage(full) || reduced->xres <= 0 || reduced->yres <= 0 || full->xres <= 0 ||
        full->yres <= 0)
        return V7KCRPPR_ERR_NULL;
    if (!SinCosTable() && LoadSinCosTable() != 0) return V7KCRPPR_ERR_MEMORY;
    g_state.ReceiptMode = 0;
    // Two millimetres in reduced pixels, rounded: 100 dpi gives 7.87 and so 8. RmvBadEdge reads
    // it.
    g_state.EdgeTol2mm = static_cast<int32_t>(reduced->xres * 2 / 25.4 + 0.5);
    const int W = reduced->width, H = reduced->height, size = std::max(W, H);
    const bool t3360 = g_state.T3360Mode != 0;

    EdgeList side, tb, sideCopy, tbCopy;
    DocLine lines[4]{};
    double skew = 0.0;
    int n = 0, coarse = 1;
    {
        // Stage 1: the background reference of every column.
        const size_t bp = BytesPerPixel(reduced);
        CROP_STEP("[TIME_S]", t3360 ? "T3360_MakeStdData START" : "MakeStdData START");
        // T3360: the four reference profiles, then room for the two reference columns.
        HeapBlock stdData(t3360 ? (2 * size_t(W) + 4 * size_t(H)) * bp : size_t(W) * bp);
        if (!stdData.p) return MemoryError();
        if (t3360)
            T3360_MakeStdData(reduced, stdData.p);
        else
            MakeStdData(reduced, stdData.p);
        CROP_STEP("[TIME_E]", t3360 ? "T3360_MakeStdData END" : "MakeStdData END");

        // Stages 2 and 3: every 4 mm, then every 2 mm when the lines are not convincing.
        for (int pass = 0; pass < 2; ++pass) {
            coarse = pass == 0 ? 1 : 0;
            // The searches append, so points of the coarse pass would otherwise be counted again.
            side.clear();
            tb.clear();
            CROP_STEP("[TIME_S]", "GetEdge 1st START");
            int r;
            if (t3360) {
                reduced->left = 0;
                reduced->top = 0;
                reduced->right = W - 1;
                reduced->bottom = H - 1;
                r = g_t3360.FirstSearch(reduced, stdData.p, coarse, side, tb, thick);
                if (r != 0) return r;
            } else {
                r = GetEdgeH1(reduced, stdData.p, coarse, side);
                if (r != 0) return fail("Func:GetEdgeH1", r);
                r = GetEdgeV1(reduced, stdData.p, coarse, tb);
                if (r != 0) return fail("Func:GetEdgeV1", r);
            }
            CROP_STEP("[TIME_E]", "GetEdge 1st END");
            if (side.empty() && tb.empty()) return fail("No Edge", V7KCRPPR_ERR_NO_EDGE);

            std::memset(lines, 0, sizeof lines);
            g_state.PeakRhoTol = reduced->xres / 4;
            CROP_STEP("[TIME_S]", "GetStraightLine START");
            n = GetStraightLine(tb, side, false, lines, &skew, 1.0, size);
            CROP_STEP("[TIME_E]", "GetStraightLine END");
            if (n < 0) return fail("Func:GetStraightLine", n);
            if (n >= 4) {
                // Four lines from the 2 mm pass are taken as they are; the corner and size tests
                // below only decide whether the coarse result is good enough.
                if (!coarse) break;
                CropPoint c[4];
                if (GetAllXPoints4(lines, c) != 0) {
                    CROP_STEP("[INFO]", "ERROR : GetAllXPoints4 -> Detailed Mode");
                    continue;
                }
                auto sq = [](const CropPoint& a, const CropPoint& b) {
                    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
                    return dx * dx + dy * dy;
                };
                const double shorter = std::min(sq(c[CROP_UL], c[CROP_UR]), sq(c[CROP_UL], c[CROP_DL]));
                // Three inches in pixels, compared as a square: at 100 dpi the shorter side must
                // reach 300, so the limit is 90000.
                const double inches3 = 3.0 * reduced->xres;
                if (shorter < inches3 * inches3) {
                    CROP_STEP("[INFO]", "Small Image -> Detailed Mode");
                    continue;
                }
                break;
            }
            if (coarse) {
                CROP_STEP("[INFO]", "Not found 4 Line -> Detailed Mode");
                continue;
            }
            r = add_side_line(reduced, scan, side, tb, lines, &n);
            if (r != 0) return r;
            break;
        }
    }

    // Stage 4: copies refined for the line repair, receipt test, clean-up.
    CROP_STEP("[TIME_S]", "CopyEdgePnt START");
    // The copies are made before RmvBadEdge thins out the lists, so ModOutLine4 later still sees
    // the points dropped there.
    int r = CopyEdgePnt(reduced, side, tb, sideCopy, tbCopy, thick, shine);
    CROP_STEP("[TIME_E]", "CopyEdgePnt END");
    if (r != 0) return fail("Func:CopyEdgePnt", r);
    if (g_settings.DoRecieptCrop != 0 && scan->EScanMode == 0) {
        CROP_STEP("[TIME_S]", "CheckRecieptSize Start");
        g_state.ReceiptMode = CheckRecieptSize(coarse, sideCopy, tbCopy);
        CROP_STEP("[TIME_E]", "CheckRecieptSize END");
    } else {
        g_state.ReceiptMode = 0;
    }
    CROP_STEP("[TIME_S]", "RmvBadEdge START");
    r = RmvBadEdge(side, tb, lines);
    CROP_STEP("[TIME_E]", "RmvBadEdge END");
    if (r != 0) return fail("Func:RmvBadEdge", V7KCRPPR_ERR_FEW_EDGES);
    if (SortStraightLine(lines) != 0) return fail("Func:SortStraightLine", V7KCRPPR_ERR_FEW_EDGES);

    // Stage 5: every point moved to the exact edge.
    CROP_STEP("[TIME_S]", "GetEdge 3rd START");
    r = GetEdgeH2(reduced, side, thick);
    if (r == 0) r = GetEdgeV2(reduced, tb, 1, thick, shine);
    CROP_STEP("[TIME_E]", "GetEdge 3rd END");
    if (r != 0) return fail("Func:GetEdge 3rd", r);

    // Stage 6: the final lines, in the pixels of the full page.
    double sx, sy;
    // Integer division would lose the fraction here: a reduced page of 100 dpi needs 1.5, not 1.
    if (g_state.MiniImageMode != 0 && full->xres == 150 && full->yres == 150) {
        sx = 150.0 / reduced->xres;
        sy = 150.0 / reduced->yres;
    } else {
        sx = double(full->xres / reduced->xres);
        sy = double(full->yres / reduced->yres);
    }
    g_state.PeakRhoTol = reduced->xres / 2;
    // modify_top_line reads this flag in stage 7, so a value from an earlier page must not
    // survive.
    g_state.StrongTopLine = 0;
    std::memset(lines, 0, sizeof lines);
    CROP_STEP("[TIME_S]", "GetStraightLine START");
    // The points are still in reduced pixels at this call and sx carries the scale to the lines;
    // scaling the lists first would apply it twice.
    n = GetStraightLine(tb, side, true, lines, &skew, sx, size);
    CROP_STEP("[TIME_E]", "GetStraightLine END");
    if (n < 0) return fail("Func:GetStraightLine", n);
    if (n < 2) return fail("No Line", V7KCRPPR_ERR_FEW_EDGES);
    // The lines were found on a page of equal resolutions; a page whose factors differ gets
    // its rows scaled by their own factor.
    if (sy != sx && sx != 0.0)
        for (int i = 0; i < n; ++i)
            if (!lines[i].vertical) {
                // Stretching the rows multiplies slope and intercept alike: with sx = 2 and sy =
                // 3, slope 0.1 and intercept -200 become 0.15 and -300.
                lines[i].slope *= sy / sx;
                lines[i].intercept *= sy / sx;
            }
    if (sx != 1.0 || sy != 1.0) {
        scale_points(side, sx, sy);
        scale_points(tb, sx, sy);
        scale_points(sideCopy, sx, sy);
        scale_points(tbCopy, sx, sy);
    }

    // Stage 7: missing lines completed, the top line checked against the feed position.
    if (scan->EScanMode == 0 && n < 4) {
        CROP_STEP("[TIME_S]", "Add V Line START");
        r = add_v_line(full, scan, side, tb, lines, &n);
        CROP_STEP("[TIME_E]", "Add V Line END");
        if (r != 0) return r;
    }
    if (n < 3) return fail("Not Found 4 Line", V7KCRPPR_ERR_FEW_EDGES);
    if (n == 3) {
        CROP_STEP("[TIME_S]", "Add TopLine START");
        r = add_top_line(full, scan, side, tb, lines, skew);
        CROP_STEP("[TIME_E]", "Add TopLine END");
        if (r != 0) return r;
        n = 4;
    }
    CROP_STEP("[TIME_S]", "Modify TopLine START");
    r = modify_top_line(full, scan, lines, skew);
    CROP_STEP("[TIME_E]", "Modify TopLine END");
    if (r != 0) return r;

    // Stage 8: corners and checks.
    CropPoint corners[4];
    if (GetAllXPoints4(lines, corners) != 0) return fail("Func:GetAllXPoints4", V7KCRPPR_ERR_FEW_EDGES);
    if (scan->EScanMode != 0) {
        CROP_STEP("[TIME_S]", "CheckBigSkew START");
        r = CheckBigSkew(full, corners);
        CROP_STEP("[TIME_E]", "CheckBigSkew END");
        if (r != 0) {
            // The corners go out although the call fails, so a caller that gets this code can
            // still read them.
            write_result(result, skew, corners);
            return fail("Document Image Chipped", V7KCRPPR_ERR_CHIPPED);
        }
    }
    // The vertical check is skipped only for thick paper whose own check returns 0; with thick at
    // 0 ThickPaperSideCheck is not even called.
    if (thick == 0 || ThickPaperSideCheck(full, lines, corners) != 0) {
        CropPoint lp, rp;
        CROP_STEP("[TIME_S]", "CheckVertSLs START");
        r = CheckVertSLs(full, lines, corners, &lp, &rp);
        CROP_STEP("[TIME_E]", "CheckVertSLs END");
        if (r == V7KCRPPR_ERR_MEMORY || r == V7KCRPPR_ERR_FEW_EDGES) return fail("Func:CheckVertSLs", r);
        // Code -6 replaces the left line, -7 the right one and -10 both. Other codes that got past
        // the line above leave the lines as they are.
        if (r == -6 || r == -7 || r == -10) {
            const DocLine bottom = lines[1];
            if (r != -7) {
                lines[0] = side_line_through(bottom, lp, skew);
                CROP_STEP("[INFO]", "Modify Left Line");
            }
            if (r != -6) {
                lines[2] = side_line_through(bottom, rp, skew);
                CROP_STEP("[INFO]", "Modify Right Line");
            }
            if (GetAllXPoints4(lines, corners) != 0) return fail("Func:GetAllXPoints4", V7KCRPPR_ERR_FEW_EDGES);
        }
    }
    if (g_settings.DoModLine != 0) {
        CROP_STEP("[TIME_S]", "ModOutLine4 START");
        r = ModOutLine4(full, sideCopy, tbCopy, lines);
        CROP_STEP("[TIME_E]", "ModOutLine4 END");
        if (r != 0) return fail("Func:ModOutLine4", r);
    }
    if (scan->EScanMode == 0) {
        CROP_STEP("[TIME_S]", "AdjustDocLine START");
        AdjustDocLine(full, lines);
        CROP_STEP("[TIME_E]", "AdjustDocLine END");
    }
    // The corners found earlier no longer hold once ModOutLine4 or AdjustDocLine has worked on the
    // lines.
    if (GetAllXPoints4(lines, corners) != 0) return fail("Func:GetAllXPoints4", V7KCRPPR_ERR_FEW_EDGES);
    // Unlike the CheckBigSkew case, a receipt rejected here leaves result unwritten.
    if (g_state.ReceiptMode && ChippedLengthCheck(full, corners, skew))
        return fail("Chipped Length Too Large", V7KCRPPR_ERR_CHIPPED);
    write_result(result, skew, corners);
    CROP_STEP("[TEST]", "No Chipped Length");
    return 0;
}

}  // namespace crop
