// Line fitting (a Hough transform with peak grouping), the checks on the found document and
// the repair of lines that the copied edge points contradict.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "crop_engine.h"
#include "win32/memory.h"

namespace crop {

// Turns edge points into up to four document lines, then tests and corrects those lines against
// the page and the points. GetStraightLine collects votes in a table of angles and distances and
// hands the strongest cells to LinesFromPeaks, which merges them into lines and derives the skew.
// Lines are kept with y pointing up while points and pixels count rows downwards, so code that
// goes from one to the other negates y. ModOutLine4 drives the repair: it sorts the lines, prunes
// the point lists through RmvBadEdge2, then shifts outlying lines with ModSkewLine4. Both steps of
// a shift overwrite the work field of the points, so its value holds only until the next scan.
HeapBlock::HeapBlock(size_t bytes, bool zeroed)
    : p(static_cast<unsigned char*>(GlobalAlloc(zeroed ? GMEM_FIXED | GMEM_ZEROINIT : GMEM_FIXED, bytes))) {}
HeapBlock::~HeapBlock() {
    if (p) GlobalFree(p);
}

// Logs the failure and yields the error code in one go, so that a caller can write return
// MemoryError() straight after testing a block's pointer.
int MemoryError() {
    CROP_STEP("[ERROR]", "MemoryAllocate");
    return V7KCRPPR_ERR_MEMORY;
}

namespace {

constexpr int kPeaks = 384;
constexpr int kGroups = 8;
// A peak with fewer votes ends the scan of the list, which is ordered by falling votes. The
// unfilled slots at the end of the table hold 0 votes and so end it too.
constexpr int kMinVotes = 7;

int32_t to_i32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
double rad(double tenths) { return tenths / 10.0 * kPi / 180.0; }

// Peaks taken to be the same line. angle0, rho0 and votes0 stay those of the founding peak and are
// what later peaks are compared with, so a group cannot drift as members join; the sums only serve
// the mean angle and distance.
struct Group {
    int angle0, rho0, votes0;
    double sumAngle, sumRho, sumVotes;
    int members;
};

bool opposite_signs(double a, double b) { return (a < 0 && b > 0) || (a > 0 && b < 0); }

// Second of a pair of lines in the same direction class: far enough apart from the first.
bool apart(double a1, double r1, double a2, double r2, int tol) {
    // With angles of opposite sign the two normals are taken to point opposite ways, so the gap
    // between the lines is the sum of their distances from the origin; otherwise it is the
    // difference. An angle of exactly 0 counts as having no sign.
    return opposite_signs(a1, a2) ? r1 + r2 > tol : std::fabs(r1 - r2) > tol;
}

// Variant for lines near 45 degrees, giving a turn of zero or below for the angles in use. Angles
// of -449 and -451 become -451 and -449, mean -450; contribution_wide would make them 449 and
// -449, which cancel to 0.
double contribution_narrow(double a) { return a <= -900 ? -1800 - a : a <= 0 ? -900 - a : -a; }
// The turn in tenths of a degree from the line's normal to the nearest axis: -885 gives -900 + 885
// = -15, and 20 gives -20.
double contribution_wide(double a) {
    return a <= -1350 ? -1800 - a : a <= -450 ? -900 - a : a <= 450 ? -a : 900 - a;
}

// Converts the normal form (distance r, normal angle a in tenths of a degree) to y = slope * x +
// intercept with y up, or to a vertical line at x. The special cases keep the general formula from
// dividing by zero.
DocLine to_doc_line(double r, double a) {
    DocLine l{0.0, 0.0, 0, 0.0};
    if (a == 900) {
        l.intercept = -r;
    } else if (a == 0) {
        l.vertical = 1;
        l.x = r;
    } else if (r == 0) {
        l.slope = std::tan(rad(a - 900));
    } else {
        const double t = rad(a);
        // The intercept is r / sin(a), written as a cosine. The slope then runs from there to the
        // foot of the normal at (r cos a, r sin a). For r = 100 and a = -450 the intercept is
        // -141.4, the foot (70.7, -70.7) and the slope 70.7 / 70.7 = 1.
        l.intercept = r / std::cos((90.0 - a / 10.0) * kPi / 180.0);
        l.slope = (std::sin(t) * r - l.intercept) / (std::cos(t) * r);
    }
    return l;
}

}  // namespace

// Merges peaks into groups, picks at most four of them as lines and works out the skew in degrees.
// The input must be ordered by falling votes, since the first peak is the reference for all others
// and the scan stops at the first weak one. Returns the number of lines; on 0 neither lines nor
// skew is written.
int LinesFromPeaks(const std::vector<HoughPeak>& input, bool fine, DocLine lines[4], double* skew, double scale,
                   int sidePoints, int topBottomPoints) {
    if (input.empty() || input[0].votes < kMinVotes) return 0;
    std::vector<HoughPeak> peaks(input);
    for (HoughPeak& p : peaks)
        if (p.rho < 0) {
            // The same line can be given by (rho, angle) or by (-rho, angle - 1800), so distances
            // are made non-negative: -50 at 900 becomes 50 at -900. The grouping and the sign test
            // in apart rely on this form.
            p.rho = -p.rho;
            if (p.angle != 0) p.angle -= 1800;
        }
    const int tol = fine ? 50 : 100;
    const int rtol = g_state.PeakRhoTol, rhalf = g_state.PeakRhoTol / 2;
    Group groups[kGroups];
    int ng = 0;
    auto found = [&](const HoughPeak& p) {
        groups[ng++] = Group{p.angle, p.rho, p.votes, double(p.angle), double(p.rho), double(p.votes), 1};
    };
    found(peaks[0]);
    for (size_t k = 1; k < peaks.size(); ++k) {
        const HoughPeak& p = peaks[k];
        if (p.votes < kMinVotes) break;
        const int aa = std::abs(p.angle);
        // A line through the origin that lies within 2 degrees of an axis runs along the edge of
        // the image, so it may neither join nor found a group. The strongest peak is not put to
        // this test.
        if (p.rho == 0 && (aa < 20 || (aa > 880 && aa < 920) || (aa > 1780 && aa < 1820))) continue;
        bool matched = false;
        for (int g = 0; g < ng; ++g) {
            Group& G = groups[g];
            const int diff = p.angle - G.angle0, ad = std::abs(diff);
            const bool same = ad < tol && std::abs(p.rho - G.rho0) < rtol;
            // Close to the origin a small change in position flips the side of the normal, so one
            // line can show up with angles about 1800 apart. Only when both distances are small
            // are the two taken as one line; farther out they are opposite edges.
            const bool reverse = ad > 1800 - tol && ad < 1800 + tol && p.rho <= rhalf && G.rho0 <= rhalf;
            if (!same && !reverse) continue;
            matched = true;
            // Peaks that match but are more than 8 votes behind the founder are swallowed: they
            // leave the mean alone, yet matched stays true, so they cannot found a group of their
            // own.
            if (G.votes0 - p.votes > 8) break;
            // A reversed angle is turned by 1800 to the founder's side before it is summed. With a
            // founder at 5 and a peak at -1793, diff is -1798 and the sum gains -1793 - 1800 +
            // 3600 = 7. Angles 10 or more off, in either sense, are swallowed without counting
            // towards the mean.
            if (ad >= 1791 && ad <= 1809)
                G.sumAngle += p.angle - 1800 + (diff < 0 ? 3600 : 0);
            else if (ad >= 10)
                break;
            else
                G.sumAngle += p.angle;
            G.sumRho += p.rho;
            G.sumVotes += p.votes;
            ++G.members;
            break;
        }
        // A full table drops further candidates rather than replacing earlier ones, which were
        // founded by peaks with at least as many votes.
        if (matched || ng >= kGroups) continue;
        // A new group must fit a rectangle built on the strongest line: parallel at another
        // distance, parallel on the other side of the origin, or at right angles within the
        // tolerance. Peaks at other slants are ignored.
        const Group& G0 = groups[0];
        const int s = std::abs(p.angle - G0.angle0);
        if ((s < tol && std::abs(p.rho - G0.rho0) >= rtol) ||
            (s > 1800 - tol && s < 1800 + tol && (p.rho > rhalf || G0.rho0 > rhalf)) || (s > 900 - tol && s < 900 + tol))
            found(p);
    }

    // Selection: line 0, then at most one more parallel line and two perpendicular ones.
    double ang[4], rho[4];
    int from[4];
    int n = 0, perp[2], nperp = 0, npar = 1;
    auto mean_angle = [&](int g) { return groups[g].sumAngle / groups[g].members; };
    auto mean_rho = [&](int g) { return std::fabs(groups[g].sumRho) / groups[g].members; };
    ang[0] = mean_angle(0);
    rho[0] = mean_rho(0);
    from[0] = 0;
    n = 1;
    // Groups come in order of their founders' votes, so the stronger candidate wins each place.
    // perp holds positions in ang and rho, not group numbers; from maps such a position back to
    // its group.
    for (int g = 1; g < ng && n < 4; ++g) {
        const double a = mean_angle(g), r = mean_rho(g);
        const double d = std::fabs(a - ang[0]);
        // Angles span nearly -1800 to 1800, so a right angle can appear as a difference near 900
        // or near 2700.
        const bool isPerp = (d >= 450 && d < 1350) || (d >= 2250 && d < 3150);
        bool take = false;
        if (isPerp) {
            if (nperp == 0)
                take = true;
            else if (nperp == 1)
                take = apart(ang[perp[0]], rho[perp[0]], a, r, rtol);
            if (take) perp[nperp++] = n;
        } else if (npar == 1) {
            take = apart(ang[0], rho[0], a, r, rtol);
            if (take) ++npar;
        }
        if (take) {
            ang[n] = a;
            rho[n] = r;
            from[n] = g;
            ++n;
        }
    }

    if (fine) {
        // Looks at the lines whose normal is nearer the vertical, that is the top and bottom
        // edges. With the origin at the top of the page the one with the smaller distance is the
        // upper. The flag is set here when its founder has more than half the votes of the lower
        // one, and is not cleared here.
        int upper = -1, lower = -1;
        for (int i = 0; i < n; ++i) {
            const double a = ang[i];
            if ((a > -1350 && a < -450) || (a > 450 && a < 1350)) {
                if (upper < 0) upper = i;
                lower = i;
            }
        }
        if (upper >= 0 && lower != upper) {
            if (rho[upper] > rho[lower]) std::swap(upper, lower);
            const double ratio = double(groups[from[upper]].votes0) / groups[from[lower]].votes0;
            if (ratio > 0.5) g_state.StrongTopLine = 1;
        }
    }
    // Distances were measured in the units of the points passed in; scaling them alone is enough,
    // as angles do not change. It comes after the grouping, whose distance tolerances apply to the
    // unscaled values.
    if (scale != 1.0)
        for (int i = 0; i < n; ++i) rho[i] *= scale;

    const double a0 = ang[0];
    double sk;
    if (g_state.ReceiptMode == 0) {
        // Only the strongest line is looked at: when it lies between 40 and 50 degrees,
        // contributions could land on both sides of 45 and cancel, so all lines then use the
        // narrow form.
        const bool narrow = (a0 > -1400 && a0 <= -1300) || (a0 > -500 && a0 <= -400) || (a0 > 400 && a0 <= 500);
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += narrow ? contribution_narrow(ang[i]) : contribution_wide(ang[i]);
        sk = sum / n / 10.0;
    } else {
        double sum = 0, weights = 0;
        for (int i = 0; i < n; ++i) {
            const double a = ang[i];
            // A line with its normal near the horizontal is a side edge and weighs as much as
            // there are side points; the others weigh by the top and bottom points. With both
            // counts at zero the skew falls back to 0.
            const double w = (a <= -1350 || (a > -450 && a <= 450)) ? sidePoints : topBottomPoints;
            sum += w * contribution_wide(a);
            weights += w;
        }
        sk = weights > 0 ? sum / weights / 10.0 : 0.0;
    }
    *skew = sk;
    for (int i = 0; i < n; ++i) lines[i] = to_doc_line(rho[i], ang[i]);
    return n;
}

// Finds the lines by letting each point vote for the lines through it, at steps of 0.2 degrees
// when fine and 1 degree otherwise. size is the extent of the point coordinates and sets the reach
// of the table. Returns the number of lines or a memory error.
int GetStraightLine(const EdgeList& tb, const EdgeList& side, bool fine, DocLine lines[4], double* skew, double scale,
                    int size) {
    if (!SinCosTable() && LoadSinCosTable() != 0) return V7KCRPPR_ERR_MEMORY;
    const double* table = SinCosTable();
    const int step = fine ? 2 : 10;
    if (size < 1) size = 1;
    // No point within a square of this size lies farther from the origin than its diagonal.
    // Distances run from -R to R - 1 and are stored at distance + R, hence 2R rows; votes beyond
    // that are dropped.
    const int64_t R = static_cast<int64_t>(std::sqrt(2.0) * size);
    const int64_t rows = 2 * R;
    // The block is had at its full size, 1800 angles a row, as its failure is reported. The
    // cells are kept angle by angle (all distances of one angle side by side), so that the
    // votes of neighbouring points at an angle fall on the same few cache lines; only the
    // distances [low, high) of each angle are cleared, a margin more than the votes reach
    // (the others hold none and give no peak).
    HeapBlock acc(static_cast<size_t>(rows) * 1800, false);
    if (!acc.p) return MemoryError();
    const int columns = 1800 / step;
    unsigned char* const cells = acc.p;
    auto column = [&](int a) { return cells + static_cast<size_t>(a) * static_cast<size_t>(rows); };
    int64_t low = 0, high = 0;
    auto clear = [&](int64_t from, int64_t to) {
        if (from < to)
            for (int a = 0; a < columns; ++a) std::memset(column(a) + from, 0, static_cast<size_t>(to - from));
    };
    const int64_t margin = std::max<int64_t>(rows / 16, 1);
    // The points go in groups: each point's distances at all the angles first, in a loop that
    // vectorises, then the group's votes angle by angle, where neighbouring points' votes fall
    // on the same cache lines. A vote adds one to a cell up to 255, so their order does not
    // matter.
    constexpr size_t kGroup = 64;
    std::vector<double> cosines(columns), sines(columns);
    std::vector<int32_t> rho(kGroup * static_cast<size_t>(columns));
    for (int a = 0; a < columns; ++a) {
        // The table holds sine and cosine pairs for each tenth of a degree, so entry a sits at a *
        // step pairs from the start.
        sines[a] = table[2 * a * step];
        cosines[a] = table[2 * a * step + 1];
    }
    auto vote = [&](const EdgeList& list) {
        for (size_t first = 0; first < list.size(); first += kGroup) {
            const size_t n = std::min(kGroup, list.size() - first);
            int64_t from = INT64_MAX, to = INT64_MIN;  // the rows the group's votes reach
            for (size_t k = 0; k < n; ++k) {
                const EdgePoint& p = list[first + k];
                const double x = p.x, row = p.y;
                int32_t* const d = rho.data() + k * static_cast<size_t>(columns);
                const double* const cs = cosines.data();
                const double* const sn = sines.data();
                const int na = columns;
                int32_t least = INT32_MAX, most = INT32_MIN;
                for (int a = 0; a < na; ++a) {
                    // Half away from zero without a branch (v - 0.5 below zero is -(-v + 0.5)
                    // exactly), so that the loop vectorises.
                    const double v = x * cs[a] - row * sn[a];
                    const int32_t e = static_cast<int32_t>(v + std::copysign(0.5, v));
                    d[a] = e;
                    least = std::min(least, e);
                    most = std::max(most, e);
                }
                // Clipped to the table, and one past the end at the top. These bounds decide what
                // gets cleared, so they must cover each cell the voting loop below can touch; that
                // loop skips the same out-of-table distances.
                const int64_t f = std::max<int64_t>(least + R, 0), t = std::min<int64_t>(most + R + 1, rows);
                if (f >= t) continue;  // no vote of this point lands in the table
                from = std::min(from, f);
                to = std::max(to, t);
            }
            if (from >= to) continue;
            // Equal bounds mean that nothing has been cleared yet. Later growth clears just the
            // new strips on either side, as clearing the whole range again would wipe out votes
            // already cast.
            if (low == high) {
                const int64_t l = std::max<int64_t>(from - margin, 0), h = std::min<int64_t>(to + margin, rows);
                clear(l, h);
                low = l;
                high = h;
            } else if (from < low || to > high) {
                const int64_t l = from < low ? std::max<int64_t>(from - margin, 0) : low;
                const int64_t h = to > high ? std::min<int64_t>(to + margin, rows) : high;
                clear(l, low);
                clear(high, h);
                low = l;
                high = h;
            }
            const int32_t* const votesOf = rho.data();
            const size_t na = static_cast<size_t>(columns);
            const int64_t R0 = R, nr = rows;
            for (size_t a = 0; a < na; ++a) {
                unsigned char* const col = cells + a * static_cast<size_t>(nr);
                for (size_t k = 0; k < n; ++k) {
                    const int64_t r = int64_t(votesOf[k * na + a]) + R0;
                    if (r < 0 || r >= nr) continue;
                    const unsigned char c = col[r];
                    // Stops at 255 instead of wrapping to 0, which would turn the strongest line
                    // into the weakest.
                    col[r] = static_cast<unsigned char>(c + (c != 255));
                }
            }
        }
    };
    vote(tb);
    vote(side);

    // The strongest cells, in the order of distance, then angle; earlier cells ahead of
    // later ones with equal votes. The strongest cell of each distance, and of each stretch
    // of 16 angles at it, is had first in plain loops along the angles' columns: a distance
    // or a stretch whose cells all hold no more than the weakest peak so far adds none (that
    // peak only grows).
    int votes[kPeaks] = {}, angles[kPeaks] = {}, rhos[kPeaks] = {};
    // When no vote landed the span is 0, the loops below do nothing, and the peaks keep 0 votes,
    // for which LinesFromPeaks returns 0 lines.
    const int64_t span = high - low;
    const int blocks = (columns + 15) / 16;
    std::vector<unsigned char> blockMax(static_cast<size_t>(blocks) * static_cast<size_t>(span), 0),
        rowMax(static_cast<size_t>(span), 0);
    for (int b = 0; b < blocks; ++b) {
        unsigned char* m = blockMax.data() + static_cast<size_t>(b) * span;
        for (int a = b * 16; a < std::min(columns, b * 16 + 16); ++a) {
            const unsigned char* c = column(a) + low;
            for (int64_t i = 0; i < span; ++i) m[i] = std::max(m[i], c[i]);
        }
        for (int64_t i = 0; i < span; ++i) rowMax[i] = std::max(rowMax[i], m[i]);
    }
    for (int64_t i = 0; i < span; ++i) {
        if (rowMax[i] <= votes[kPeaks - 1]) continue;
        const int64_t r = low + i;
        for (int b = 0; b < blocks; ++b) {
            if (blockMax[static_cast<size_t>(b) * span + i] <= votes[kPeaks - 1]) continue;
            for (int a = b * 16; a < std::min(columns, b * 16 + 16); ++a) {
                const int v = column(a)[r];
                if (v <= votes[kPeaks - 1]) continue;
                // Before the first peak with fewer votes (the votes only fall along the table).
                const int k = static_cast<int>(std::upper_bound(votes, votes + kPeaks, v, std::greater<int>()) - votes);
                // The cell beat the last entry, so k is at most kPeaks - 1 and the move is never
                // negative. Shifting the three arrays alike keeps them in step and lets the
                // weakest peak fall off the end.
                const int move = kPeaks - 1 - k;
                std::memmove(votes + k + 1, votes + k, sizeof(int) * move);
                std::memmove(angles + k + 1, angles + k, sizeof(int) * move);
                std::memmove(rhos + k + 1, rhos + k, sizeof(int) * move);
                votes[k] = v;
                angles[k] = a * step;
                rhos[k] = static_cast<int>(r - R);
            }
        }
    }
    std::vector<HoughPeak> peaks(kPeaks);
    for (int i = 0; i < kPeaks; ++i) peaks[i] = HoughPeak{votes[i], angles[i], rhos[i]};
    return LinesFromPeaks(peaks, fine, lines, skew, scale, static_cast<int>(side.size()), static_cast<int>(tb.size()));
}

// Fails when a corner lies off the page. Corners have y up, so the row is -y; it is widened to 64
// bits first because the negative of INT32_MIN does not fit in 32.
int CheckBigSkew(const ImageRecord* page, const CropPoint c[4]) {
    static const int order[4] = {CROP_UL, CROP_DL, CROP_DR, CROP_UR};
    for (int i : order) {
        const int64_t x = c[i].x, row = -static_cast<int64_t>(c[i].y);
        if (x < 0 || x >= page->width || row < 0 || row >= page->height) return V7KCRPPR_ERR_CHIPPED;
    }
    return 0;
}

namespace {

// Copies the corners with y turned into a row counted downwards and puts them in order again, as
// the flip swaps up and down. INT32_MIN is mapped to INT32_MAX to avoid the overflow.
void rows_ordered(const CropPoint c[4], CropPoint out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = CropPoint{c[i].x, c[i].y == INT32_MIN ? INT32_MAX : -c[i].y};
    OrderCorners(out);
}

// Mean byte over columns x - 1 and x and rows r0..r1 (all channel bytes of each pixel).
double band_mean(const ImageRecord* page, int x, int r0, int r1) {
    const int b = BytesPerPixel(page);
    int64_t sum = 0;
    for (int y = r0; y <= r1; ++y) {
        const unsigned char* p = page->data + static_cast<ptrdiff_t>(y) * page->bytesPerLine + (x - 1) * b;
        for (int k = 0; k < 2 * b; ++k) sum += p[k];
    }
    const int64_t count = static_cast<int64_t>(r1 - r0 + 1) * 2 * b;
    return count > 0 ? double(sum) / double(count) : 0.0;
}

// The lower bound is applied last and wins if the bounds cross.
int clampi(int64_t v, int lo, int hi) { return static_cast<int>(std::max<int64_t>(lo, std::min<int64_t>(hi, v))); }

}  // namespace

// Follows a dark band outwards from both lower corners, in the rows between them. Returns 1 when
// it ends within an inch on each side, 0 when it runs on farther or the lines cannot be sorted,
// and -8 when a lower corner is below the page.
int ThickPaperSideCheck(const ImageRecord* page, const DocLine lines[4], const CropPoint corners[4]) {
    CropPoint c[4];
    rows_ordered(corners, c);
    const int W = page->width, H = page->height;
    if (c[CROP_DL].y >= H || c[CROP_DR].y >= H) return -8;
    DocLine sorted[4];
    std::memcpy(sorted, lines, sizeof sorted);
    if (SortStraightLine(sorted) != 0) return 0;
    if (W < 2) return 1;
    const int r0 = clampi(std::min(c[CROP_DL].y, c[CROP_DR].y), 0, H - 1);
    const int r1 = clampi(std::max(c[CROP_DL].y, c[CROP_DR].y), 0, H - 1);
    // Compares the strip with the full height of the same two columns, so an evenly dark column
    // does not count. band_mean reads x - 1 as well, so x must stay at 1 or above, as the clamps
    // and loop conditions ensure.
    auto darker = [&](int x) { return band_mean(page, x, 0, H - 1) - band_mean(page, x, r0, r1) > 20; };
    const int mm1 = static_cast<int>(page->xres / 25.4);
    // Starts a millimetre outside the corner, 11 pixels at 300 dpi, yet the limit of one inch is
    // measured from the corner itself.
    int x = clampi(std::max<int64_t>(1, int64_t(c[CROP_DL].x) - mm1), 1, W - 1);
    while (x >= 1 && darker(x)) --x;
    if (int64_t(c[CROP_DL].x) - x > page->xres) return 0;
    x = clampi(std::min<int64_t>(int64_t(c[CROP_DR].x) + mm1, W - 1), 1, W - 1);
    while (x < W - 1 && darker(x)) ++x;
    if (x - int64_t(c[CROP_DR].x) > page->xres) return 0;
    return 1;
}

// Walks outwards along the bottom line from each lower corner for as long as the column there
// shows a strong step in brightness. left and right receive the end points with y as a row, unlike
// the corners passed in. Returns -6, -7 or -10 when the left, the right or both ends moved more
// than 1.5 mm, 0 when neither did.
int CheckVertSLs(const ImageRecord* page, const DocLine lines[4], const CropPoint corners[4], CropPoint* left,
                 CropPoint* right) {
    CropPoint c[4];
    rows_ordered(corners, c);
    const int W = page->width, H = page->height;
    if (c[CROP_DL].y >= H || c[CROP_DR].y >= H) return -8;
    DocLine sorted[4];
    std::memcpy(sorted, lines, sizeof sorted);
    if (SortStraightLine(sorted) != 0) return V7KCRPPR_ERR_FEW_EDGES;
    const DocLine& bottom = sorted[1];
    // Five millimetres of rows, 59 at 300 dpi, centred on the bottom line.
    const int h5 = static_cast<int>(page->yres * 5 / 25.4), half = h5 / 2;
    const int b = BytesPerPixel(page);
    HeapBlock buf(static_cast<size_t>(std::max(h5, 1)) * b);
    if (!buf.p) return MemoryError();
    *left = CropPoint{c[CROP_DL].x, c[CROP_DL].y};
    *right = CropPoint{c[CROP_DR].x, c[CROP_DR].y};
    // Pages too small for a segment keep the corners as they are.
    if (h5 < 3 || W < 5 || H < h5 + 4) return 0;
    auto row_at_x = [&](int x) {
        return bottom.vertical ? c[CROP_DL].y : to_i32(-(bottom.slope * x + bottom.intercept));
    };
    auto strong_step = [&](int x, int r) {
        int64_t start = std::max<int64_t>(2, int64_t(r) - half);
        // Slides the segment up so that it ends short of the last rows. The earlier test for H >=
        // h5 + 4 guarantees that the start is still at least 1.
        if (start + h5 >= H - 2) start = H - h5 - 3;
        if (start < 1) start = 1;
        ColumnAverage2x2(page, x, static_cast<int>(start), h5, buf.p);
        const unsigned char* s = buf.p + (b == 3 ? h5 : 0);
        // Compares values two apart, so i stops one short of either end of the h5 values; a
        // difference over 16 counts as a step.
        for (int i = h5 - 2; i >= 1; --i)
            if (std::abs(int(s[i - 1]) - int(s[i + 1])) > 16) return true;
        return false;
    };
    int x = clampi(c[CROP_DL].x, 2, W - 2);
    int r = row_at_x(x);
    while (strong_step(x, r) && x > 2) {
        --x;
        r = row_at_x(x);
    }
    *left = CropPoint{x, r};
    x = clampi(c[CROP_DR].x, 2, W - 2);
    r = row_at_x(x);
    while (strong_step(x, r) && x < W - 2) {
        ++x;
        r = row_at_x(x);
    }
    *right = CropPoint{x, r};
    const int64_t lim = static_cast<int64_t>(page->xres * 1.5 / 25.4);
    const bool lm = int64_t(c[CROP_DL].x) - left->x > lim, rm = int64_t(right->x) - c[CROP_DR].x > lim;
    return lm && rm ? -10 : lm ? -6 : rm ? -7 : 0;
}

// True when the corners, turned upright by the skew, are out of square by more than the permitted
// length. In an upright rectangle each pair compared below shares a coordinate, so all four
// differences are 0 and the largest measures the distortion.
bool ChippedLengthCheck(const ImageRecord* page, const CropPoint corners[4], double skew) {
    CropPoint c[4];
    rows_ordered(corners, c);
    if (skew == 0.0) {
        ClampCorners(page, c);
    } else {
        // The turn is one of the sheet, in one unit across and down: on a page whose
        // resolutions differ the rows are taken at the horizontal resolution first.
        if (page->yres > 0 && page->xres != page->yres)
            for (CropPoint& p : c)
                p.y = static_cast<int32_t>(std::clamp(std::round(double(p.y) * page->xres / page->yres),
                                                      -2147483647.0, 2147483647.0));
        TurnCorners(c, skew);
    }
    auto d = [](int32_t a, int32_t b) { return std::llabs(int64_t(a) - b); };
    const int64_t dev = std::max({d(c[CROP_UR].x, c[CROP_DR].x), d(c[CROP_UL].x, c[CROP_DL].x),
                                  d(c[CROP_DL].y, c[CROP_DR].y), d(c[CROP_UL].y, c[CROP_UR].y)});
    if (g_settings.LogMode > 3)
        WriteStepLog("[INFO]", "nChippedMm", static_cast<int>(std::min<int64_t>(dev, INT32_MAX)), "nChippedMm");
    // The setting is in millimetres: a value of 5 at 300 dpi gives 59 pixels, so a deviation of 60
    // is reported and one of 59 is not.
    return static_cast<int64_t>(g_settings.ChippedLength / 25.4 * page->xres) < dev;
}

void MoveLineThrough(DocLine& l, int32_t x, int32_t row) {
    if (l.vertical)
        l.x = x;
    else if (l.slope == 0.0)
        l.intercept = -double(row);
    else
        l.intercept = -double(row) - l.slope * x;
}

// Drops side points that no top or bottom points continue from inwards. Succeeds only if more than
// 4 points survive on each side and no more were dropped than kept. Both lists are altered even on
// failure, and tb is left in order of falling x.
int RmvBadEdge2(const ImageRecord* page, EdgeList& side, EdgeList& tb) {
    if (side.empty() || tb.empty()) return V7KCRPPR_ERR_FEW_EDGES;
    std::stable_sort(tb.begin(), tb.end(), [](const EdgePoint& a, const EdgePoint& b) { return a.x < b.x; });
    std::vector<int32_t> xs(tb.size());
    for (size_t i = 0; i < tb.size(); ++i) xs[i] = tb[i].x;
    // Five millimetres. At 300 dpi that is 59, so a left point at x = 100 needs one tb point at
    // 101 to 158 and another at 160 to 217.
    const int64_t b = static_cast<int64_t>(page->xres * 5 / 25.4);
    // Some x strictly inside (lo, hi).
    auto any_in = [&](int64_t lo, int64_t hi) {
        // The binary search needs xs in rising order, so xs is a separate copy that the later
        // reversal of tb does not touch.
        auto it = std::upper_bound(xs.begin(), xs.end(), lo, [](int64_t v, int32_t e) { return v < e; });
        return it != xs.end() && *it < hi;
    };
    int keptL = 0, goneL = 0, keptR = 0, goneR = 0;
    side.erase(std::remove_if(side.begin(), side.end(),
                              [&](const EdgePoint& p) {
                                  if (p.side != kSideLeft) return false;
                                  const bool keep = any_in(p.x, p.x + b) && any_in(p.x + b, p.x + 2 * b);
                                  (keep ? keptL : goneL)++;
                                  return !keep;
                              }),
               side.end());
    std::reverse(tb.begin(), tb.end());
    side.erase(std::remove_if(side.begin(), side.end(),
                              [&](const EdgePoint& p) {
                                  if (p.side != kSideRight) return false;
                                  const bool keep = any_in(p.x - b, p.x) && any_in(p.x - 2 * b, p.x - b);
                                  (keep ? keptR : goneR)++;
                                  return !keep;
                              }),
               side.end());
    return keptL > 4 && keptL >= goneL && keptR > 4 && keptR >= goneR ? 0 : V7KCRPPR_ERR_FEW_EDGES;
}

// Moves the line, direction unchanged, to where most nearby points lie. Distances under 2 mm are
// counted per whole pixel, and the line is put through a point at the commonest one; a tie goes to
// the smaller distance. With no point near, the line stays and the result is still 0.
int ModSkewLine4(const ImageRecord* page, EdgeList& points, DocLine& line) {
    const int a = static_cast<int>(page->xres * 2 / 25.4 + 0.5);
    HeapBlock hist(static_cast<size_t>(std::max(a, 1)) * sizeof(int32_t));
    if (!hist.p) return MemoryError();
    int32_t* counts = reinterpret_cast<int32_t*>(hist.p);
    // Holds pointers into the caller's list, so points must not grow or be reordered while they
    // are in use.
    std::vector<const EdgePoint*> near;
    for (EdgePoint& p : points) {
        const int32_t d = to_i32(PointLineDistance(p.x, p.y, line));
        p.work = d;
        if (d < a) near.push_back(&p);
    }
    if (near.empty()) return 0;
    std::stable_sort(near.begin(), near.end(), [](const EdgePoint* u, const EdgePoint* v) { return u->work < v->work; });
    // work is below a for these points, so the test for negatives is all that is needed to keep
    // the index within counts.
    for (const EdgePoint* p : near)
        if (p->work >= 0) ++counts[p->work];
    int best = 0;
    for (int i = 1; i < a; ++i)
        if (counts[i] > counts[best]) best = i;
    for (const EdgePoint* p : near)
        if (p->work == best) {
            MoveLineThrough(line, p->x, p->y);
            break;
        }
    return 0;
}

namespace {

const char* const kOutOfLine[4] = {"Modify Left Line( OUT OF LINE )", "Modify Down Line( OUT OF LINE )",
                                   "Modify Right Line( OUT OF LINE )", "Modify Top Line( OUT OF LINE )"};

// The line moved parallel through the farthest point out when enough points of both copies
// lie outside it; true when it moved.
bool out_of_line(const ImageRecord* page, EdgeList& sideCopy, EdgeList& tbCopy, DocLine& line, int k) {
    // Evidence is needed from both lists: more than 4 points each beyond 5 mm, and more than 4 in
    // total beyond an inch. A few stray points therefore cannot move a line.
    const int32_t e5 = static_cast<int32_t>(page->xres * 5 / 25.4), inch = page->xres;
    std::vector<const EdgePoint*> keptSide, keptTb;
    int inchCount = 0;
    auto scan = [&](EdgeList& list, std::vector<const EdgePoint*>& kept) {
        for (EdgePoint& p : list) {
            p.work = SignedDistance(p.x, p.y, line, k);
            if (p.work > e5) kept.push_back(&p);
            if (p.work > inch) ++inchCount;
        }
    };
    scan(sideCopy, keptSide);
    scan(tbCopy, keptTb);
    if (keptSide.size() <= 4 || keptTb.size() <= 4 || inchCount <= 4) return false;
    // A side line is moved by side points and a top or bottom line by the others. The size test
    // above guarantees that the chosen list is not empty; among equally far points the first is
    // taken.
    const std::vector<const EdgePoint*>& from = (k == kSideLeft || k == kSideRight) ? keptSide : keptTb;
    const EdgePoint* far = from.front();
    for (const EdgePoint* p : from)
        if (p->work > far->work) far = p;
    MoveLineThrough(line, far->x, far->y);
    return true;
}

}  // namespace

// Works on copies of the edge points, which it prunes, and corrects lines in place. Sorting must
// come first, as the index k then stands for left, down, right and top in the calls below.
int ModOutLine4(const ImageRecord* page, EdgeList& sideCopy, EdgeList& tbCopy, DocLine lines[4]) {
    if (SortStraightLine(lines) != 0) return V7KCRPPR_ERR_FEW_EDGES;
    // The result is not used: a failed check still leaves pruned lists, and a list that ended up
    // empty skips the trimming and moves no line.
    RmvBadEdge2(page, sideCopy, tbCopy);
    CropPoint corners[4];
    if (!sideCopy.empty() && !tbCopy.empty()) {
        if (GetAllXPoints4(lines, corners) != 0) {
            CROP_STEP("[ERROR]", "Func:GetAllXPoints4");
        } else {
            const int64_t e = static_cast<int64_t>(page->xres * 5 / 25.4);
            int64_t lo = corners[0].x, hi = corners[0].x;
            for (const CropPoint& c : corners) {
                lo = std::min<int64_t>(lo, c.x);
                hi = std::max<int64_t>(hi, c.x);
            }
            auto inside = [&](int64_t a, int64_t b) {
                for (const EdgePoint& p : tbCopy)
                    if (p.x > a && p.x < b) return true;
                return false;
            };
            // A window 5 mm wide slides outwards from each end of the document until it holds no
            // top or bottom point. With the left end at 400 and 59 pixels to 5 mm it tries 341 to
            // 400, then 282 to 341. Points past that gap belong to something else and are dropped
            // from both lists.
            int64_t l0 = lo - e, l1 = lo, r0 = hi, r1 = hi + e;
            if (e > 0) {
                while (inside(l0, l1)) l0 -= e, l1 -= e;
                while (inside(r0, r1)) r0 += e, r1 += e;
            }
            auto outside = [&](const EdgePoint& p) { return p.x < l0 || p.x > r1; };
            sideCopy.erase(std::remove_if(sideCopy.begin(), sideCopy.end(), outside), sideCopy.end());
            tbCopy.erase(std::remove_if(tbCopy.begin(), tbCopy.end(), outside), tbCopy.end());
        }
    }
    for (int k = 0; k < 4; ++k) {
        if (!out_of_line(page, sideCopy, tbCopy, lines[k], k)) continue;
        // out_of_line has put the line through a single extreme point; this settles it on the
        // commonest distance among the points near it.
        const int r = ModSkewLine4(page, (k == kSideLeft || k == kSideRight) ? sideCopy : tbCopy, lines[k]);
        if (r != 0) return r;
        NoteInfo(V7KCRPPR_INFO_LINE_CORRECTED);
        CROP_STEP("[INFO]", kOutOfLine[k]);
    }
    return 0;
}

// Pulls the four sorted lines slightly inwards: the bottom by a hundredth of an inch, the others
// by a third of that, so 3 pixels and 1 at 300 dpi. Does nothing if the lines cannot be sorted.
void AdjustDocLine(const ImageRecord* page, DocLine lines[4]) {
    if (SortStraightLine(lines) != 0) return;
    const double b = page->xres * 0.01, c = b / 3;
    DocLine& l = lines[0];
    // Moving a slanted line right by c means y = slope * (x - c) + intercept, so the intercept
    // drops by c * slope. The right line moves the other way and gains it.
    if (l.vertical) l.x += c; else l.intercept -= c * l.slope;
    DocLine& d = lines[1];
    // y points up, so a larger intercept raises the bottom line, and the smaller one below lowers
    // the top line.
    if (d.vertical) d.x += b; else d.intercept += b;
    DocLine& r = lines[2];
    if (r.vertical) r.x -= c; else r.intercept += c * r.slope;
    DocLine& t = lines[3];
    if (t.vertical) t.x += c; else t.intercept -= c;
}

}  // namespace crop
