// Whole-line steps: the ends of each chained line moved to where the drawn line stops
// (band pieces end at band borders), and the lines split into tables.
#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "srccolortbl/senbunfbmain.h"

namespace {

// Moves both ends of chained lines to where grey values and black pixels say the drawn line stops,
// then sorts the lines into tables. The end functions walk outwards from the middle of a line's
// last and first piece through scan_end, and store the new end in line and piece alike. Grouping
// looks at line boxes alone: gather_lines collects what lies near a seed, and group_lines_rec
// splits until no seed leaves a line out. It reorders the arrays in place, so table numbers rise
// along each of them.
constexpr int32_t kGatherReach = 20;

inline bool bit_at(const uint8_t* img, int32_t rowBytes, int32_t x, int32_t y) {
    return (img[static_cast<size_t>(y) * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
}

SEGPIECE* last_piece(SEGPIECE* pieces, const SEGCHAIN& line) {
    // Piece numbers in first and link are 1-based, and a link of 0 ends the chain, hence the
    // subtraction at each access.
    SEGPIECE* p = &pieces[line.first - 1];
    while (p->link) p = &pieces[p->link - 1];
    return p;
}

// One end scan. `examine(pos, &sum, &count)` adds the grey values across the line at pos
// and tells whether one of them is black in the line image. The inner stage runs from
// `mid` towards the end piece's edge (a stop there only ends the stage, and the stop
// position is looked at again by the outer stage); the outer stage runs to `limit`.
template <typename Examine>
int32_t scan_end(Examine examine, int32_t step, int32_t mid, int32_t innerLast, int32_t outerFirst, int32_t limit,
                 int32_t c0) {
    // The count of black positions starts at c0, about half the piece, as if the part behind mid
    // had been seen black. A few misses near mid then weigh little.
    int32_t c = c0;
    int64_t sum = 0, count = 0;
    bool haveBase = false;
    int32_t base = 0, r = 0;
    // false when the scan stops at pos
    auto look = [&](int32_t pos) {
        int64_t s = 0, nPix = 0;
        const bool black = examine(pos, &s, &nPix);
        sum += s;
        count += nPix;
        // A black position is accepted without further tests. Its greys still enter the running
        // mean, but r stays where it is.
        if (black) {
            ++c;
            return true;
        }
        const int32_t mean = count > 0 ? static_cast<int32_t>(sum / count) : 0;
        // The first position without black sets the reference: base is the mean from mid up to and
        // including it. The sums restart here, so later means cover only what follows and can
        // drift away from base.
        if (!haveBase) {
            haveBase = true;
            base = mean;
            sum = count = 0;
            r = pos - step;
            return true;
        }
        // Example for a piece 2..53 (c0 26, mid 27), black up to 46 and white after, with steady
        // grey: 47 sets base, 48 passes since 4600 > 95 * 48 = 4560, and 49 stops since 4600 <= 95
        // * 49 = 4655. The end becomes 47.
        const int32_t seen = c0 + (pos - mid) * step + 1;
        if (abs(base - mean) > 10 || static_cast<int64_t>(c) * 100 <= static_cast<int64_t>(95) * seen) return false;
        r = pos - step;
        return true;
    };
    int32_t next = outerFirst;
    for (int32_t pos = mid; (pos - innerLast) * step <= 0; pos += step)
        if (!look(pos)) {
            next = pos;
            break;
        }
    for (int32_t pos = next; (pos - limit) * step <= 0; pos += step)
        if (!look(pos)) return r;
    // Without a base no position lacked black, so the line reaches limit. Otherwise the end lies
    // one step before the last tolerated gap.
    return haveBase ? r : limit;
}

}  // namespace

void extend_colour_hline_ends(const uint8_t* grey, const uint8_t* lineImage, int32_t W, int32_t H, SEGPIECE* pieces,
                              SEGCHAIN* lines, int32_t n) {
    const int32_t rowBytes = (W + 7) / 8;
    for (int32_t l = 0; l < n; ++l) {
        SEGCHAIN& line = lines[l];
        SEGPIECE* last = last_piece(pieces, line);
        const int32_t py1 = std::max(last->y1, 0), py2 = std::min(last->y2, H - 1);
        auto examine = [&](int32_t x, int64_t* s, int64_t* cnt) {
            bool black = false;
            if (x < 0 || x >= W) return false;
            for (int32_t y = py1; y <= py2; ++y) {
                *s += grey[static_cast<size_t>(y) * W + x];
                // One black pixel anywhere across the thickness makes the column black, so a line
                // that slants inside its piece still counts. The grey sum takes in all the rows.
                black = black || bit_at(lineImage, rowBytes, x, y);
            }
            *cnt += py2 - py1 + 1;
            return black;
        };
        // Taken before last->x2 moves, and used for the left end as well, even when the first
        // piece is a different one.
        const int32_t c0 = (last->x2 - last->x1 + 1) / 2;
        {
            const int32_t mid = (last->x1 + last->x2) / 2;
            // The end can grow by at most 8 columns and stays inside the region.
            const int32_t xmax = std::min(last->x2 + 8, W - 1);
            const int32_t r = scan_end(examine, 1, mid, last->x2 - 1, last->x2, xmax, c0);
            line.x2 = r;
            // The piece must move with the line, because a later segmtougou_h builds the lines
            // anew from the pieces and overwrites line.x2.
            last->x2 = r;
        }
        SEGPIECE* first = &pieces[line.first - 1];
        const int32_t fy1 = std::max(first->y1, 0), fy2 = std::min(first->y2, H - 1);
        auto examineFirst = [&](int32_t x, int64_t* s, int64_t* cnt) {
            bool black = false;
            if (x < 0 || x >= W) return false;
            for (int32_t y = fy1; y <= fy2; ++y) {
                *s += grey[static_cast<size_t>(y) * W + x];
                black = black || bit_at(lineImage, rowBytes, x, y);
            }
            *cnt += fy2 - fy1 + 1;
            return black;
        };
        // In a line of one piece, first and last are the same, so this middle already uses the
        // moved x2: 2..53 cut to 47 gives 24, not 27.
        const int32_t mid = (first->x1 + first->x2) / 2;
        const int32_t xmin = std::max(first->x1 - 8, 0);
        const int32_t r = scan_end(examineFirst, -1, mid, first->x1 + 1, first->x1, xmin, c0);
        line.x1 = r;
        first->x1 = r;
    }
}

void extend_colour_vline_ends(const uint8_t* grey, const uint8_t* lineImage, int32_t W, int32_t H, SEGPIECE* pieces,
                              SEGCHAIN* lines, int32_t n) {
    const int32_t rowBytes = (W + 7) / 8;
    for (int32_t l = 0; l < n; ++l) {
        SEGCHAIN& line = lines[l];
        SEGPIECE* last = last_piece(pieces, line);
        const int32_t px1 = std::max(last->x1, 0), px2 = std::min(last->x2, W - 1);
        auto examine = [&](int32_t y, int64_t* s, int64_t* cnt) {
            bool black = false;
            if (y < 0 || y >= H) return false;
            const uint8_t* g = grey + static_cast<size_t>(y) * W;
            for (int32_t x = px1; x <= px2; ++x) {
                *s += g[x];
                black = black || bit_at(lineImage, rowBytes, x, y);
            }
            *cnt += px2 - px1 + 1;
            return black;
        };
        // (height + 1) / 2: 13 for a 25-row piece
        const int32_t c0 = (last->y2 - last->y1 + 2) / 2;
        {
            const int32_t mid = (last->y1 + last->y2) / 2;
            const int32_t ymax = std::min(last->y2 + 4, H - 1);
            // Unlike the horizontal case, the inner stage includes y2 itself and the outer one
            // starts a row beyond it, reaching at most 4 rows further.
            const int32_t r = scan_end(examine, 1, mid, last->y2, last->y2 + 1, ymax, c0);
            line.y2 = r;
            last->y2 = r;
        }
        SEGPIECE* first = &pieces[line.first - 1];
        const int32_t fx1 = std::max(first->x1, 0), fx2 = std::min(first->x2, W - 1);
        auto examineFirst = [&](int32_t y, int64_t* s, int64_t* cnt) {
            bool black = false;
            if (y < 0 || y >= H) return false;
            const uint8_t* g = grey + static_cast<size_t>(y) * W;
            for (int32_t x = fx1; x <= fx2; ++x) {
                *s += g[x];
                black = black || bit_at(lineImage, rowBytes, x, y);
            }
            *cnt += fx2 - fx1 + 1;
            return black;
        };
        const int32_t mid = (first->y1 + first->y2) / 2;
        const int32_t ymin = std::max(first->y1 - 4, 0);
        const int32_t r = scan_end(examineFirst, -1, mid, first->y1, first->y1 - 1, ymin, c0);
        line.y1 = r;
        first->y1 = r;
    }
}

void gather_lines(int32_t nh, SEGCHAIN* hs, int32_t nv, SEGCHAIN* vs, const SEGCHAIN& seed, int32_t* gh,
                  int32_t* gv) {
    // The window is the seed's box widened by 20 on each side. With seed.x2 at 100, a line
    // starting at 120 is still near enough and one starting at 121 is not.
    SEGWINDOW R{seed.x1 - kGatherReach, seed.y1 - kGatherReach, seed.x2 + kGatherReach, seed.y2 + kGatherReach};
    *gh = *gv = 0;
    auto take = [&](SEGCHAIN* set, int32_t from, int32_t count) {
        for (int32_t i = from; i < count; ++i) {
            const SEGCHAIN& l = set[i];
            if (l.x2 >= R.x1 && l.x1 <= R.x2 && l.y2 >= R.y1 && l.y1 <= R.y2) {
                R.x1 = std::min(R.x1, l.x1 - kGatherReach);
                R.y1 = std::min(R.y1, l.y1 - kGatherReach);
                R.x2 = std::max(R.x2, l.x2 + kGatherReach);
                R.y2 = std::max(R.y2, l.y2 + kGatherReach);
                // Gathered lines are swapped to the front, so set[0..from) holds them and the rest
                // follow. The search returns after one hit because R has grown and lines passed
                // over before may now meet it.
                std::swap(set[i], set[from]);
                return true;
            }
        }
        return false;
    };
    for (;;) {
        const bool foundH = take(hs, *gh, nh);
        if (foundH) ++*gh;
        const bool foundV = take(vs, *gv, nv);
        if (foundV) ++*gv;
        // One fruitless pass over both arrays means that R no longer changes. The seed is in the
        // arrays and meets its own window, so at least one line is gathered.
        if (!foundH && !foundV) break;
    }
}

// Takes a group off the front of both arrays, numbers it by recursion, and loops on the remainder.
// Since the front group gets its numbers first, table numbers ascend along each array, which
// sethyou needs to find its runs.
void group_lines_rec(int32_t nh, SEGCHAIN* hs, int32_t nv, SEGCHAIN* vs, int32_t* counter) {
    while (nh + nv > 0) {
        SEGWINDOW B{0, 0, 0, 0};
        bool any = false;
        auto cover = [&](const SEGCHAIN& l) {
            if (!any) {
                B = SEGWINDOW{l.x1, l.y1, l.x2, l.y2};
                any = true;
                return;
            }
            B.x1 = std::min(B.x1, l.x1);
            B.y1 = std::min(B.y1, l.y1);
            B.x2 = std::max(B.x2, l.x2);
            B.y2 = std::max(B.y2, l.y2);
        };
        for (int32_t i = 0; i < nh; ++i) cover(hs[i]);
        for (int32_t i = 0; i < nv; ++i) cover(vs[i]);
        // corners: top-left, top-right, bottom-left, bottom-right; horizontal seed first
        auto distance = [&](const SEGCHAIN& l, int corner) {
            const int32_t dx = (corner & 1) ? abs(B.x2 - l.x2) : abs(B.x1 - l.x1);
            const int32_t dy = (corner & 2) ? abs(B.y2 - l.y2) : abs(B.y1 - l.y1);
            return dx + dy;
        };
        bool split = false;
        for (int seedNo = 0; seedNo < 8 && !split; ++seedNo) {
            const int corner = seedNo / 2;
            const bool horizontal = (seedNo & 1) == 0;
            SEGCHAIN* set = horizontal ? hs : vs;
            const int32_t count = horizontal ? nh : nv;
            if (count == 0) continue;
            int32_t best = 0;
            // Distance is measured between like corners of the line and of the common box B. On a
            // tie the lower index wins.
            for (int32_t i = 1; i < count; ++i)
                if (distance(set[i], corner) < distance(set[best], corner)) best = i;
            // This must be a copy, since gather_lines swaps the array entries around.
            const SEGCHAIN seed = set[best];
            int32_t gh = 0, gv = 0;
            gather_lines(nh, hs, nv, vs, seed, &gh, &gv);
            // Only a gathering that leaves something out splits the set. Both parts are then
            // smaller than the whole, so recursion and loop come to an end.
            if (gh < nh || gv < nv) {
                group_lines_rec(gh, hs, gv, vs, counter);
                hs += gh;
                nh -= gh;
                vs += gv;
                nv -= gv;
                split = true;
            }
        }
        if (split) continue;
        // All the seeds gathered the full set, so it is one table. Numbers start at 0 and have no
        // gaps.
        for (int32_t i = 0; i < nh; ++i) hs[i].table = *counter;
        for (int32_t i = 0; i < nv; ++i) vs[i].table = *counter;
        ++*counter;
        return;
    }
}

void group_lines(int32_t nh, SEGCHAIN* hlines, int32_t nv, SEGCHAIN* vlines) {
    int32_t counter = 0;
    group_lines_rec(nh, hlines, nv, vlines, &counter);
}
