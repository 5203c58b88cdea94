// Line correspondence: which page line is which line of one known form. Every pairing of a
// long line of the form with a long line of the page is tried as an alignment; the lines
// of each side are put in coordinates relative to their reference line, the form's line
// midpoints go into a grid and the page's midpoints are looked up in it.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "fpcore.h"

namespace {

// Relative coordinates at this scale are hundredths of the reference line's length: a point 250
// units from the origin of a reference 1000 long becomes 25.
constexpr double kFineScale = 100.0;
// One coarse step covers three fine ones, so the same point at 250 of 1000 gives 8.33 and is
// stored as 8.
constexpr double kCoarseScale = 100.0 / 3.0;
// Coordinates are clamped to plus or minus 2^29, so the difference of two clamped values plus one
// still fits in an int, which the grid size calculations rely on.
constexpr int kCoordLimit = 1 << 29;
// Grids beyond this many cells are treated as an allocation that cannot be made.
constexpr long long kMaxGridCells = 1LL << 24;
// Compared with the sum from endpoint_distance. The table recorder registers no holder at or above
// this value, and the coarse neighbour lookup rejects such a candidate.
constexpr long long kFar = 32767;

// Relative coordinates of a side's lines under one reference line.
struct Coords {
    // The midpoint in grid units; the four arrays after it are the end points at the fine scale.
    // The struct is a view into a block owned elsewhere, so copying it shares the storage.
    int* u = nullptr;
    int* v = nullptr;
    int* x1 = nullptr;
    int* y1 = nullptr;
    int* x2 = nullptr;
    int* y2 = nullptr;
};

// Both limits are inclusive, hence a width of max - min + 1.
struct Bounds {
    int minU, maxU, minV, maxV;
};

// Everything one call allocates; the grid and the per-line arrays are grown, never
// shrunk, and reused by every alignment.
struct Work {
    // Row by row, a cell holds a form line's index plus one; zero marks an empty cell, which is
    // why a plain memset resets the grid.
    int* grid = nullptr;
    long long gridCap = 0;
    // Per page line, the index of the form line it is paired with, or -1.
    int* assign = nullptr;
    // The reverse of assign: per form line, the page line registered as its holder, or -1.
    // ownerDist is meaningful only where owner is not -1.
    int* owner = nullptr;
    long long* ownerDist = nullptr;
    // Per form line, the measure that decides which line keeps a cell when several midpoints fall
    // into it.
    int* fill = nullptr;
    // Backing storage of the relative coordinates: slot 0 for the form, slot 1 for the page.
    // Unused slots stay null, which free accepts.
    void* blocks[4] = {};
    // Pair list of the best alignment so far. Owned here until correspond hands it to the caller.
    LinePair* best = nullptr;
    // Runs on early returns and exceptions too, so the callers need no cleanup of their own. Work
    // holds raw owning pointers and must be passed by reference: a copy would free them twice.
    ~Work() {
        free(grid);
        free(assign);
        free(owner);
        free(ownerDist);
        free(fill);
        for (void* b : blocks) free(b);
        free(best);
    }
    // The old contents are dropped, not copied, because align clears the area it uses anyway.
    // After a failed allocation gridCap is zero, so a later call does not mistake the null grid
    // for a usable one.
    bool grow_grid(long long cells) {
        if (cells <= gridCap) return true;
        if (cells > kMaxGridCells) return false;
        free(grid);
        grid = static_cast<int*>(fp_malloc(static_cast<size_t>(cells) * sizeof(int)));
        gridCap = grid ? cells : 0;
        return grid != nullptr;
    }
};

// An array of count elements of T, or null (also for a count that does not fit).
template <class T>
T* alloc_array(long long count) {
    // An empty request still gets one element, so that null means failure and not "no lines".
    if (count <= 0) count = 1;
    // The limit is checked by division, before multiplying, so a huge count cannot overflow the
    // byte size; it caps a request at 2^40 bytes.
    if (count > (1LL << 40) / static_cast<long long>(sizeof(T))) return nullptr;
    return static_cast<T*>(fp_malloc(static_cast<size_t>(count) * sizeof(T)));
}

// One block is cut into six equal arrays. The pointer is stored in *block before the null check,
// so that Work owns it whatever happens next. With n = 0 the arrays still have one element each.
bool alloc_coords(Coords& c, long long n, void** block) {
    int* b = alloc_array<int>(6 * std::max(1LL, n));
    *block = b;
    if (!b) return false;
    const long long m = std::max(1LL, n);
    c.u = b, c.v = b + m, c.x1 = b + 2 * m, c.y1 = b + 3 * m, c.x2 = b + 4 * m, c.y2 = b + 5 * m;
    return true;
}

// The frame in which a side's lines are expressed: offsets are taken from the origin, or from the
// far end for second end points in the table implementation, and divided by length.
struct RefPoint {
    int ox, oy;  // origin
    int fx, fy;  // far end
    int length;
};

// The end with the smaller x becomes the origin, whichever way the line is stored; on equal x the
// first end point is taken. Length comes from the caller, since the logging code needs only the
// origin and passes 1.
RefPoint reference_point(const RuledLine& l, int length) {
    const int x1 = fp_coord(l.x1), y1 = fp_coord(l.y1), x2 = fp_coord(l.x2), y2 = fp_coord(l.y2);
    RefPoint r;
    if (x1 <= x2)
        r.ox = x1, r.oy = y1, r.fx = x2, r.fy = y2;
    else
        r.ox = x2, r.oy = y2, r.fx = x1, r.fy = y1;
    r.length = length;
    return r;
}

int midpoint(double a, double b) {
    // Each end is clamped before the sum. The division truncates toward zero: ends 3 and 6 give 4,
    // ends -3 and -6 give -4.
    return static_cast<int>((static_cast<long long>(fp_coord(a)) + fp_coord(b)) / 2);
}

// Relative coordinates of every line: the midpoint at gridScale, the end points at scale
// 100, the second end point from the far end when fromFar.
void relative_coords(const RuledLine* lines, int n, const RefPoint& r, double gridScale, bool fromFar, Coords& c,
                     int at) {
    for (int k = 0; k < n; ++k) {
        const RuledLine& l = lines[k];
        const int i = at + k;
        // For a line from x = 200 to 400 and a reference starting at 100 with length 1000, the
        // midpoint 300 gives u = 20 at the fine scale and 6 at the coarse one.
        c.u[i] = fp_relative(midpoint(l.x1, l.x2), r.ox, gridScale, r.length);
        c.v[i] = fp_relative(midpoint(l.y1, l.y2), r.oy, gridScale, r.length);
        c.x1[i] = fp_relative(fp_coord(l.x1), r.ox, kFineScale, r.length);
        c.y1[i] = fp_relative(fp_coord(l.y1), r.oy, kFineScale, r.length);
        // Measured from the far end, the reference line itself, if stored left to right, has zero
        // at both ends. Form and page must be prepared with the same fromFar, or their distances
        // are not comparable.
        c.x2[i] = fp_relative(fp_coord(l.x2), fromFar ? r.fx : r.ox, kFineScale, r.length);
        c.y2[i] = fp_relative(fp_coord(l.y2), fromFar ? r.fy : r.oy, kFineScale, r.length);
    }
}

// Sum of the four absolute coordinate differences, first end against first end and second against
// second. Ends (0,10)-(50,10) and (2,10)-(49,11) give 2 + 0 + 1 + 1 = 4. Four differences of up to
// 2^30 each exceed an int, hence long long.
long long endpoint_distance(const Coords& d, int di, const Coords& p, int pi) {
    return llabs(static_cast<long long>(d.x1[di]) - p.x1[pi]) + llabs(static_cast<long long>(d.y1[di]) - p.y1[pi]) +
           llabs(static_cast<long long>(d.x2[di]) - p.x2[pi]) + llabs(static_cast<long long>(d.y2[di]) - p.y2[pi]);
}

// The recorder of the per-alignment implementation: the nearer page line keeps the form
// line, the earlier one on equal distances. At most one page line holds a form line, so
// the holder is kept per form line.
void RecordLinePair(int d, int t, long long distance, Work& w) {
    const int rival = w.owner[d];
    if (rival >= 0) {
        // The refused page line needs no update: align has set its entry to -1 before the scan.
        if (distance >= w.ownerDist[d]) return;
        // The displaced page line ends up unpaired; it is not looked up again for another form
        // line.
        w.assign[rival] = -1;
    }
    w.assign[t] = d;
    w.owner[d] = t;
    w.ownerDist[d] = distance;
}

// The recorder of the table implementation: the rival is the page line holding d within
// the far distance (there is at most one); the later line wins equal distances. Lines
// beyond the far distance keep their assignment.
void RecordLinePairEx(int d, int t, long long distance, Work& w) {
    const int rival = w.owner[d];
    if (rival >= 0) {
        // Only a strictly larger distance is refused, which lets the later page line win a tie.
        if (distance > w.ownerDist[d]) return;
        w.assign[rival] = -1;
    }
    w.assign[t] = d;
    // A far pair is assigned without becoming the holder, so a later page line finds no rival and
    // does not displace it. One form line can therefore appear in several pairs of the table
    // implementation.
    if (distance < kFar) {
        w.owner[d] = t;
        w.ownerDist[d] = distance;
    }
}

// Settings and inputs that stay fixed for one call. The line arrays belong to the caller; n and np
// are the line counts after setup has replaced those of null arrays by zero.
struct Call {
    const char* tag;
    const LogContext* ctx;
    uint32_t mask;
    bool coarse;
    bool ex;
    int n, np;
    const RuledLine* formLines;
    const RuledLine* pageLines;
};

// Prints one log row per grid row, with cells as stored, that is line index plus one. Here i and j
// are positions in the sorted reference lists, not line indexes.
void log_table(const Call& c, const Work& w, int sizeX, int sizeY, int i, int j) {
    WriteLogF(0x4000, c.ctx, "TBL - %s, size_x = %5d, size_y = %5d, LinePareNo[i]= %4d ,LinePareNo[j]= %4d", c.tag,
              sizeX, sizeY, i, j);
    std::string row;
    for (int r = 0; r < sizeY; ++r) {
        row = "y = " + std::to_string(r) + ", ";
        for (int col = 0; col < sizeX; ++col) row += std::to_string(w.grid[static_cast<long long>(r) * sizeX + col]) + ",";
        WriteLogRaw(row.c_str(), 0x4000);
    }
}

// One alignment: fills the grid, scans the page lines and leaves the assignment in w.
// Returns the number of assigned page lines, or -1 when the grid cannot be had.
int align(const Call& c, Work& w, const Coords& d, const Coords& p, const Bounds& b, long long budgetA,
          long long budgetB, int* bestMiss, bool dumpTable, int i, int j) {
    // Widths are computed in long long, and each is checked against the cell limit on its own, so
    // that their product cannot overflow before grow_grid tests it.
    const long long sizeX = static_cast<long long>(b.maxU) - b.minU + 1;
    const long long sizeY = static_cast<long long>(b.maxV) - b.minV + 1;
    if (sizeX <= 0 || sizeY <= 0 || sizeX > kMaxGridCells || sizeY > kMaxGridCells ||
        !w.grow_grid(sizeX * sizeY))
        return -1;
    // The buffer is reused between alignments, so cells of the previous one must be wiped, but
    // just for the area in use now.
    memset(w.grid, 0, static_cast<size_t>(sizeX * sizeY) * sizeof(int));
    const bool logLines = (c.mask & 0x2000) != 0;
    for (int k = 0; k < c.n; ++k) {
        // No range check is needed, because the bounds cover the midpoints of both sides. With
        // minU = -5, maxU = 20 and minV = 0 the width is 26, and a midpoint at (3, 2) lands in
        // cell 2 * 26 + 8 = 60.
        const long long idx = (static_cast<long long>(d.v[k]) - b.minV) * sizeX + (d.u[k] - b.minU);
        int& cell = w.grid[idx];
        // A contested cell keeps the line with the larger fill, and the earlier line on equal
        // values.
        if (cell == 0 || w.fill[k] > w.fill[cell - 1]) cell = k + 1;
        if (logLines)
            WriteLogF(0x2000, c.ctx, "MSG - %s center:%4d(%5d,%5d) x_value=%5d y_value=%5d (%5d, %5d)=%4d", c.tag, k,
                      midpoint(c.formLines[k].x1, c.formLines[k].x2), midpoint(c.formLines[k].y1, c.formLines[k].y2),
                      d.u[k], d.v[k], static_cast<int>(d.u[k] - b.minU), static_cast<int>(d.v[k] - b.minV), cell);
    }
    if (dumpTable && (c.mask & 0x4000)) log_table(c, w, static_cast<int>(sizeX), static_cast<int>(sizeY), i, j);
    // Both directions of the pairing must be reset together; a stale owner would make the recorder
    // compare with a holder from another alignment.
    for (int t = 0; t < c.np; ++t) w.assign[t] = -1;
    for (int k = 0; k < c.n; ++k) w.owner[k] = -1;
    auto record = c.ex ? RecordLinePairEx : RecordLinePair;
    int misses = 0;
    for (int t = 0; t < c.np; ++t) {
        const long long r = static_cast<long long>(p.v[t]) - b.minV;
        const long long col = static_cast<long long>(p.u[t]) - b.minU;
        // Removing the stored offset turns an empty cell into -1. A line found in the exact cell
        // is accepted whatever its end point distance; the distance matters only when page lines
        // compete for it.
        int found = w.grid[r * sizeX + col] - 1;
        long long distance = found >= 0 ? endpoint_distance(d, found, p, t) : 0;
        if (found < 0 && !c.coarse) {
            // The fine grid allows for rounding by searching the cells around an empty one,
            // clipped at the grid's edges. The candidate with the nearest end points wins, the
            // first in row order on a tie.
            for (long long rr = std::max(r - 1, 0LL); rr <= std::min(r + 1, sizeY - 1); ++rr)
                for (long long cc = std::max(col - 1, 0LL); cc <= std::min(col + 1, sizeX - 1); ++cc) {
                    const int g = w.grid[rr * sizeX + cc] - 1;
                    if (g < 0) continue;
                    const long long dd = endpoint_distance(d, g, p, t);
                    if (found < 0 || dd < distance) found = g, distance = dd;
                }
        } else if (found < 0) {
            // The coarse grid probes a single neighbour, one step lower in row and column and
            // clamped at zero. For row 0, column 0 that is the same empty cell again, so the line
            // counts as a miss.
            const int g = w.grid[std::max(r - 1, 0LL) * sizeX + std::max(col - 1, 0LL)] - 1;
            if (g >= 0) {
                const long long dd = endpoint_distance(d, g, p, t);
                if (dd < kFar) found = g, distance = dd;
            }
        }
        if (logLines)
            WriteLogF(0x2000, c.ctx, "MSG - %s center:%4d(%5d,%5d) x_value=%5d y_value=%5d (%5d, %5d) index_i=%4d",
                      c.tag, t, midpoint(c.pageLines[t].x1, c.pageLines[t].x2),
                      midpoint(c.pageLines[t].y1, c.pageLines[t].y2), p.u[t], p.v[t], static_cast<int>(col),
                      static_cast<int>(r), found);
        if (found >= 0) {
            // The recorder may refuse the pair. The page line then stays unassigned but does not
            // count as a miss, since misses are lines without any candidate.
            record(found, t, distance, w);
            continue;
        }
        ++misses;
        // Gives up on a poor alignment early. With a budget of 10 the limit is 13, so the 14th
        // miss ends the scan. The third test compares with the lowest miss count at which a scan
        // was stopped so far, shared by all alignments of the call.
        if (misses > 1.3 * budgetA || misses > 1.3 * budgetB || misses >= 1.1 * *bestMiss) {
            *bestMiss = std::min(*bestMiss, misses);
            break;
        }
    }
    int count = 0;
    // After an early stop the page lines not reached still hold -1, so the pairs made up to then
    // are what is counted.
    for (int t = 0; t < c.np; ++t) count += w.assign[t] >= 0;
    return count;
}

struct Refs {
    std::vector<ReferenceEntry> form, page;
    // Number of leading entries of form and page that are tried as references, after the limit.
    // The vectors may hold more entries than that.
    int rd = 0, rp = 0;
};

// Budgets, the best alignment and its pair list; shared by both implementations.
// coordsOf(i, j, d, p, bounds) prepares alignment (i, j); false means out of memory.
template <class Prepare>
int correspond(const Call& c, const Refs& refs, const RuledLine* formLong, const RuledLine* pageLong, double lowestRate,
               Work& w, Prepare prepare, LinePair** pairs, int* pairCount) {
    // bestMiss starts high enough that the budgets normally decide first: 1.1 * 1000 means 1100
    // misses.
    int bestCount = 0, bestMiss = 1000, bestI = -1, bestJ = -1;
    Coords d, p;
    Bounds b{};
    for (int i = 0; i < refs.rd; ++i) {
        // Misses tolerated on the form's side: 40 lines and a lowest rate of 0.75 give 10. It is
        // computed anew for each form reference because the loop below lowers it.
        long long budgetA = static_cast<long long>(c.n * (1.0 - lowestRate));
        for (int j = 0; j < refs.rp; ++j) {
            if (!prepare(i, j, d, p, b)) return 34;
            const long long budgetB = static_cast<long long>(c.np * (1.0 - lowestRate));
            // Tables are dumped for the first and last alignment only, which keeps the log
            // bounded.
            const bool dump = (i == 0 && j == 0) || (i == refs.rd - 1 && j == refs.rp - 1);
            if ((c.mask & 0x2000) && c.ctx) {
                const RuledLine& rl = formLong[refs.form[i].index];
                // The lower limit of 1 keeps a zero-length line from causing a division by zero in
                // the logged direction.
                const double len = std::max(1.0, std::hypot(rl.x2 - rl.x1, rl.y2 - rl.y1));
                const double cs = (rl.x2 - rl.x1) / len, sn = (rl.y2 - rl.y1) / len;
                WriteLogF(0x2000, c.ctx,
                          "MSG - %s hash_table base_x=%d base_y=%d size_x=%d size_y=%d xmin_i1=%d ymin_i1=%d "
                          "xmin_j1=%d ymin_j1=%d dxi1=%f dyi1=%f dxi2=%f dyi2=%f",
                          c.tag, b.minU, b.minV, b.maxU - b.minU + 1, b.maxV - b.minV + 1,
                          reference_point(rl, 1).ox, reference_point(rl, 1).oy,
                          reference_point(pageLong[refs.page[j].index], 1).ox,
                          reference_point(pageLong[refs.page[j].index], 1).oy, cs, sn, -sn, cs);
            }
            const int count = align(c, w, d, p, b, budgetA, budgetB, &bestMiss, dump, i, j);
            // A grid that cannot be had ends the whole call with the out-of-memory code; it is not
            // skipped as a bad alignment.
            if (count < 0) return 34;
            if (c.mask & 0x2000) {
                const RuledLine& a = formLong[refs.form[i].index];
                const RuledLine& e = pageLong[refs.page[j].index];
                WriteLogF(0x2000, c.ctx, "MSG - %s pair %4d(%5d,%5d)-(%5d,%5d) %4d(%5d,%5d)-(%5d,%5d) match_count=%5d",
                          c.tag, refs.form[i].index, fp_coord(a.x1), fp_coord(a.y1), fp_coord(a.x2), fp_coord(a.y2),
                          refs.page[j].index, fp_coord(e.x1), fp_coord(e.y1), fp_coord(e.x2), fp_coord(e.y2), count);
            }
            // Strictly more pairs are required, so the first of equally good alignments stays. An
            // alignment with no pairs is never taken, and a call without any match returns a null
            // list and count 0.
            if (count > bestCount) {
                // The list is copied out at once because the next alignment overwrites assign. The
                // old list is freed only after the new one exists.
                LinePair* list = alloc_array<LinePair>(count);
                if (!list) return 34;
                int o = 0;
                for (int t = 0; t < c.np; ++t)
                    if (w.assign[t] >= 0) {
                        // Walking the page lines in order makes the list ascend by page line; the
                        // form line index stands before it.
                        list[o++] = LinePair{0, w.assign[t], t};
                        if (c.mask & 0x2000)
                            WriteLogF(0x2000, c.ctx, "MSG - %s index2=%4d index1=%4d", c.tag, t, w.assign[t]);
                    }
                free(w.best);
                w.best = list;
                bestCount = count;
                bestI = i, bestJ = j;
                // For the remaining page references of this form reference the budget shrinks to
                // what the best result left over: 40 form lines with 35 pairs leave 5.
                budgetA = std::min(budgetA, static_cast<long long>(c.n) - bestCount);
            }
        }
    }
    if ((c.mask & 0x2000) && bestI >= 0) {
        const RuledLine& a = formLong[refs.form[bestI].index];
        const RuledLine& e = pageLong[refs.page[bestJ].index];
        WriteLogF(0x2000, c.ctx, "MSG - %s pair %4d(%5d,%5d)-(%5d,%5d) %4d(%5d,%5d)-(%5d,%5d) max_match_count=%5d",
                  c.tag, refs.form[bestI].index, fp_coord(a.x1), fp_coord(a.y1), fp_coord(a.x2), fp_coord(a.y2),
                  refs.page[bestJ].index, fp_coord(e.x1), fp_coord(e.y1), fp_coord(e.x2), fp_coord(e.y2), bestCount);
    }
    *pairs = w.best;
    // Ownership passes to the caller; without this the destructor of Work would free the returned
    // list.
    w.best = nullptr;
    *pairCount = bestCount;
    return 0;
}

bool setup(Call& c, Refs& refs, Work& w, int n, const RuledLine* formLines, int formLongCount,
           const RuledLine* formLong, int np, const RuledLine* pageLines, int pageLongCount, const RuledLine* pageLong,
           int direction, int referenceLimit) {
    // A null line array counts as zero lines, whatever count came with it.
    c.n = std::max(0, formLines ? n : 0);
    c.np = std::max(0, pageLines ? np : 0);
    c.formLines = formLines;
    c.pageLines = pageLines;
    // Without a context the mask is zero, which switches off the line and table logging in the
    // shared code.
    c.mask = c.ctx ? fp_log_mask() : 0;
    const int limit = std::max(0, referenceLimit);
    // The entries of the wanted direction are counted by the return value; the limit then keeps
    // the longest ones, as the list is sorted by length.
    refs.rd = std::min(fp_reference_entries(formLong, formLong ? formLongCount : 0, direction, refs.form), limit);
    refs.rp = std::min(fp_reference_entries(pageLong, pageLong ? pageLongCount : 0, direction, refs.page), limit);
    // No reference on one side is a success with nothing to align. The work arrays stay null, so
    // callers must test rd and rp before aligning.
    if (refs.rd <= 0 || refs.rp <= 0) return true;
    w.assign = alloc_array<int>(c.np);
    w.owner = alloc_array<int>(c.n);
    w.ownerDist = alloc_array<long long>(c.n);
    w.fill = alloc_array<int>(c.n);
    return w.assign && w.owner && w.ownerDist && w.fill;
}

// Must run after setup, which allocates fill, and before the first align, which reads it.
void fill_measures(const Call& c, Work& w) {
    if (!w.fill) return;  // no alignment to make
    for (int k = 0; k < c.n; ++k) {
        const RuledLine& l = c.formLines[k];
        if (c.coarse) {
            w.fill[k] = fp_coord(l.length);
        } else {
            const long long x1 = fp_coord(l.x1), x2 = fp_coord(l.x2);
            // In fine mode the horizontal extent counts, and the vertical one only if both ends
            // share the same x: (10,0)-(10,300) gives 300.
            const long long e = x1 == x2 ? llabs(static_cast<long long>(fp_coord(l.y1)) - fp_coord(l.y2)) : llabs(x1 - x2);
            w.fill[k] = static_cast<int>(std::min(e, static_cast<long long>(INT32_MAX)));
        }
    }
}

// The minima start at the given value, the maxima at 0, so a maximum never ends up below zero even
// if the coordinates are all negative.
void init_bounds(Bounds& b, int start) { b = Bounds{start, 0, start, 0}; }

// Only ever enlarges the bounds, so calling it for the form and then for the page yields a range
// covering both.
void widen(Bounds& b, const Coords& c, int n) {
    for (int k = 0; k < n; ++k) {
        b.minU = std::min(b.minU, c.u[k]);
        b.maxU = std::max(b.maxU, c.u[k]);
        b.minV = std::min(b.minV, c.v[k]);
        b.maxV = std::max(b.maxV, c.v[k]);
    }
}

}  // namespace

// Turns any double into a bounded int. NaN becomes 0, and infinities and large values hit the
// limit; the checks precede the cast because converting an out-of-range double is undefined. The
// fraction is cut toward zero, so -2.7 gives -2.
int fp_coord(double value) {
    if (!(value == value)) return 0;
    if (value >= kCoordLimit) return kCoordLimit;
    if (value <= -kCoordLimit) return -kCoordLimit;
    return static_cast<int>(value);
}

int fp_relative(int value, int origin, double scale, int length) {
    // The subtraction is done in double and cannot overflow an int. A length of 0 or less is
    // treated as 1 to avoid dividing by zero.
    const double r = (static_cast<double>(value) - origin) * scale / std::max(1, length);
    return fp_coord(r);
}

// Lists every long line but returns how many run in the wanted direction. Lines of lengths 500 and
// 800 in that direction, with one of the other between them, give (800, 2), (500, 0), (1, 1) and
// the result 2.
int fp_reference_entries(const RuledLine* longLines, int count, int direction, std::vector<ReferenceEntry>& out) {
    out.clear();
    int of = 0;
    for (int k = 0; k < count; ++k) {
        const RuledLine& l = longLines[k];
        const double dx = l.x2 - l.x1, dy = l.y2 - l.y1;
        // The differences are signed, and with dx equal to dy a line belongs to neither direction.
        const bool mine = direction == 1 ? dx > dy : dy > dx;
        of += mine;
        out.push_back(ReferenceEntry{mine ? fp_coord(sqrt(dx * dx + dy * dy)) : 1, k});
    }
    // Being stable, the sort keeps input order among equal lengths, so the order in which
    // references are tried, and thus the winner of a tie, is reproducible.
    std::stable_sort(out.begin(), out.end(),
                     [](const ReferenceEntry& a, const ReferenceEntry& b) { return a.length > b.length; });
    return of;
}

// Computes coordinates on demand, holding one set per side at a time. Returns 0, or 34 when memory
// runs out, in which case *pairs and *pairCount are left unwritten. The caller owns the returned
// list.
int Correspond_lines_HV(int n, const RuledLine* formLines, int formLongCount, const RuledLine* formLong, int np,
                        const RuledLine* pageLines, int pageLongCount, const RuledLine* pageLong, int direction,
                        int mode, int referenceLimit, double lowestRate, LinePair** pairs, int* pairCount,
                        const LogContext* context) {
    const bool timed = context && (fp_log_mask() & 0x1000);
    int64_t mark = timed ? fp_counter() : 0;
    // Bit 4 of mode selects the coarse grid. The mask and line fields are placeholders until setup
    // fills them.
    Call c{direction == 1 ? "[Correspond_lines_HV:H]" : "[Correspond_lines_HV:V]", context, 0, (mode & 4) != 0, false,
           0, 0, nullptr, nullptr};
    Refs refs;
    Work w;
    int ec = 0;
    try {
        if (!setup(c, refs, w, n, formLines, formLongCount, formLong, np, pageLines, pageLongCount, pageLong,
                   direction, referenceLimit))
            return 34;
        fill_measures(c, w);
        Coords d, p;
        if (refs.rd > 0 && refs.rp > 0 && (!alloc_coords(d, c.n, &w.blocks[0]) || !alloc_coords(p, c.np, &w.blocks[1])))
            return 34;
        const double scale = c.coarse ? kCoarseScale : kFineScale;
        Bounds formBounds{};
        // No valid index equals -1, so the first call of prepare computes the form's side.
        int lastI = -1;
        // Depends on correspond running through the page references inside the loop over form
        // references: the form's coordinates are recomputed only when i changes, the page's for
        // each pair, overwriting the previous ones.
        auto prepare = [&](int i, int j, Coords& dOut, Coords& pOut, Bounds& b) {
            if (i != lastI) {
                // The form's coordinates depend on its reference only.
                const ReferenceEntry& e = refs.form[i];
                relative_coords(formLines, c.n, reference_point(formLong[e.index], e.length), scale, false, d, 0);
                init_bounds(formBounds, 32767);
                widen(formBounds, d, c.n);
                lastI = i;
            }
            const ReferenceEntry& e = refs.page[j];
            relative_coords(pageLines, c.np, reference_point(pageLong[e.index], e.length), scale, false, p, 0);
            // Starting from a copy keeps the page's extent out of formBounds, which is reused for
            // the next page reference.
            b = formBounds;
            widen(b, p, c.np);
            dOut = d;
            pOut = p;
            return true;
        };
        if (refs.rd > 0 && refs.rp > 0) {
            ec = correspond(c, refs, formLong, pageLong, lowestRate, w, prepare, pairs, pairCount);
        } else {
            *pairs = nullptr;
            *pairCount = 0;
        }
    } catch (const std::bad_alloc&) {
        // Catches failures of the containers and strings, so they are reported with the same code
        // as a failed array allocation.
        ec = 34;
    }
    if (timed)
        WriteLogF(0x1000, context, "PFM - %s Mode=%d [Maching time]=%.2f [ms]", c.tag, mode, fp_elapsed_ms(&mark));
    return ec;
}

// The bounds are read as well as written, so the caller must initialise them. Each reference gets
// lineCount consecutive elements in the six tables and one element in each bounds array.
void NormalizeLinesByReference(int refCount, const RuledLine* longLines, const ReferenceEntry* refs, int lineCount,
                               const RuledLine* lines, int* u, int* v, int* x1, int* y1, int* x2, int* y2, int* maxU,
                               int* maxV, int* minU, int* minV) {
    for (int r = 0; r < refCount; ++r) {
        const long long at = static_cast<long long>(r) * lineCount;
        Coords c{u + at, v + at, x1 + at, y1 + at, x2 + at, y2 + at};
        relative_coords(lines, lineCount, reference_point(longLines[refs[r].index], refs[r].length), kFineScale, true,
                        c, 0);
        Bounds b{minU[r], maxU[r], minV[r], maxV[r]};
        widen(b, c, lineCount);
        minU[r] = b.minU, maxU[r] = b.maxU, minV[r] = b.minV, maxV[r] = b.maxV;
    }
}

// Computes the coordinates for every reference in advance, so an alignment merely selects
// pointers; the price is memory growing with references times lines. Results, error code and
// ownership follow Correspond_lines_HV.
int Correspond_lines_HVEX(int n, const RuledLine* formLines, int formLongCount, const RuledLine* formLong, int np,
                          const RuledLine* pageLines, int pageLongCount, const RuledLine* pageLong, int direction,
                          int mode, int referenceLimit, double lowestRate, LinePair** pairs, int* pairCount,
                          const LogContext* context) {
    const bool timed = context && (fp_log_mask() & 0x1000);
    int64_t mark = timed ? fp_counter() : 0;
    // The total time has its own mark, separate from the one used for the section.
    int64_t start = mark;
    // Mode bit 4 affects the cell lookup and the fill measure here, but not the scale: the tables
    // are built at the fine scale in both modes.
    Call c{"[Correspond_lines_HVEX]", context, 0, (mode & 4) != 0, true, 0, 0, nullptr, nullptr};
    Refs refs;
    Work w;
    int ec = 0;
    try {
        if (!setup(c, refs, w, n, formLines, formLongCount, formLong, np, pageLines, pageLongCount, pageLong,
                   direction, referenceLimit))
            return 34;
        fill_measures(c, w);
        if (refs.rd > 0 && refs.rp > 0) {
            // Six tables and four bounds per side.
            int* dt = alloc_array<int>(6LL * refs.rd * std::max(1, c.n) + 4LL * refs.rd);
            w.blocks[0] = dt;
            int* pt = alloc_array<int>(6LL * refs.rp * std::max(1, c.np) + 4LL * refs.rp);
            w.blocks[1] = pt;
            if (!dt || !pt) return 34;
            // Size of one table. Two references and 50 lines give 100, so the u table starts at 0,
            // v at 100, and the bounds at 600; the second reference's u values start at 50.
            const long long dn = static_cast<long long>(refs.rd) * std::max(1, c.n);
            const long long pn = static_cast<long long>(refs.rp) * std::max(1, c.np);
            int* dBounds = dt + 6 * dn;
            int* pBounds = pt + 6 * pn;
            // Starting from zero means that the range of each reference includes the origin, and
            // widen reads defined values.
            memset(dBounds, 0, sizeof(int) * 4 * refs.rd);
            memset(pBounds, 0, sizeof(int) * 4 * refs.rp);
            const int dStride = std::max(1, c.n), pStride = std::max(1, c.np);
            // Tables are laid out per reference with a stride of at least one line.
            for (int r = 0; r < refs.rd; ++r)
                NormalizeLinesByReference(1, formLong, &refs.form[r], c.n, formLines, dt + r * dStride,
                                          dt + dn + r * dStride, dt + 2 * dn + r * dStride, dt + 3 * dn + r * dStride,
                                          dt + 4 * dn + r * dStride, dt + 5 * dn + r * dStride, dBounds + r,
                                          dBounds + refs.rd + r, dBounds + 2 * refs.rd + r, dBounds + 3 * refs.rd + r);
            // One reference per call, because the stride is 1 when there are no lines while the
            // function itself would advance by the line count.
            for (int r = 0; r < refs.rp; ++r)
                NormalizeLinesByReference(1, pageLong, &refs.page[r], c.np, pageLines, pt + r * pStride,
                                          pt + pn + r * pStride, pt + 2 * pn + r * pStride, pt + 3 * pn + r * pStride,
                                          pt + 4 * pn + r * pStride, pt + 5 * pn + r * pStride, pBounds + r,
                                          pBounds + refs.rp + r, pBounds + 2 * refs.rp + r, pBounds + 3 * refs.rp + r);
            if (timed) WriteLogF(0x1000, context, "PFM - %s [Section4]=%.2f [ms]", c.tag, fp_elapsed_ms(&mark));
            // Cannot fail: it only points into tables filled above and performs no allocation.
            auto prepare = [&](int i, int j, Coords& d, Coords& p, Bounds& b) {
                const long long di = static_cast<long long>(i) * dStride, pj = static_cast<long long>(j) * pStride;
                d = Coords{dt + di, dt + dn + di, dt + 2 * dn + di, dt + 3 * dn + di, dt + 4 * dn + di, dt + 5 * dn + di};
                p = Coords{pt + pj, pt + pn + pj, pt + 2 * pn + pj, pt + 3 * pn + pj, pt + 4 * pn + pj, pt + 5 * pn + pj};
                // The union of both sides' ranges, which align needs for its unchecked indexing.
                // The bounds lie in the order maxU, maxV, minU, minV, with one entry per reference
                // in each group.
                b.maxU = std::max(dBounds[i], pBounds[j]);
                b.maxV = std::max(dBounds[refs.rd + i], pBounds[refs.rp + j]);
                b.minU = std::min(dBounds[2 * refs.rd + i], pBounds[2 * refs.rp + j]);
                b.minV = std::min(dBounds[3 * refs.rd + i], pBounds[3 * refs.rp + j]);
                return true;
            };
            ec = correspond(c, refs, formLong, pageLong, lowestRate, w, prepare, pairs, pairCount);
        } else {
            *pairs = nullptr;
            *pairCount = 0;
        }
    } catch (const std::bad_alloc&) {
        ec = 34;
    }
    if (timed)
        WriteLogF(0x1000, context, "PFM - %s Mode=%d [Matching time]=%.2f [ms]", c.tag, mode, fp_elapsed_ms(&start));
    return ec;
}
