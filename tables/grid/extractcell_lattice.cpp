// Grid positions of the ruled lines and the node lattice with arms and corner kinds.
#include <stdlib.h>

#include <algorithm>

#include "extractcell.h"
#include "tablesettings.h"

namespace {

// Places ruled lines on shared row and column positions and builds the lattice of nodes where
// those positions cross. The steps share CELLWORK: lines become sorted items, items are clustered
// into positions, the lattice is reset and marked with the lines passing its nodes, and arms are
// laid between nodes. Extending relies on arms already laid, and pruning on an arm having its
// partner in the neighbouring node. Node coordinates and corner scores are read from the arms, so
// they come last. A position of -1 marks a line that takes no part.
int32_t sat(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// Gives r * p / 200 rounded to nearest for products from 0 up: r 300 and p 11 make 3400 * 10 /
// 2000 = 17. The product is formed in 64 bits before it is limited to 32.
int32_t setting_length(int32_t r, int32_t p) { return sat((static_cast<int64_t>(r) * p + 100) * 10 / 2000); }

int clamp100(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

}  // namespace

// Tolerances grow with r and are rounded by adding half the divisor: r 300 gives snap_dist 60,
// pos_tol 8, end_tol_loose 30 and overlap_margin 15. The last three settings are taken over
// unscaled.
CELLPARAM extractcell_param(int32_t r) {
    const TableSettings settings = table_settings();
    const int32_t* params = settings.params;
    CELLPARAM p{};
    p.snap_dist = (2 * r + 5) / 10;
    p.end_tol_tight = (r + 20) / 40;
    p.end_tol_loose = (r + 5) / 10;
    p.pos_tol = (r + 20) / 40;
    p.overlap_margin = (r + 10) / 20;
    p.busy_keep = 2;
    p.max_thickness = setting_length(r, params[3]);
    p.min_margin = (r + 50) / 100;
    p.min_line_len = setting_length(r, params[4]);
    p.min_overshoot = setting_length(r, params[5]);
    p.max_corners = params[6];
    p.min_width = params[7];
    p.min_height = params[8];
    return p;
}

// Sorting moves only the items; their index and line pointer still refer to the place in w.h or
// w.v, so those arrays must not move while the items are in use.
void extractcell_line_items(CELLWORK& w) {
    auto make = [](std::vector<LINEITEM>& items, WORKKEISEN* lines, int count, int horizontal) {
        items.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) items[i] = LINEITEM{lines + i, horizontal, i, 0, -1};
        std::sort(items.begin(), items.end(), [horizontal](const LINEITEM& a, const LINEITEM& b) {
            const WORKKEISEN& p = *a.line;
            const WORKKEISEN& q = *b.line;
            int pa = horizontal ? p.y1 + p.y2 : p.x1 + p.x2, qa = horizontal ? q.y1 + q.y2 : q.x1 + q.x2;
            if (pa != qa) return pa < qa;
            int pb = horizontal ? p.x1 + p.x2 : p.y1 + p.y2, qb = horizontal ? q.x1 + q.x2 : q.y1 + q.y2;
            return pb < qb;
        });
        for (LINEITEM& it : items)
            it.mid = horizontal ? (it.line->y1 + it.line->y2 + 1) >> 1 : (it.line->x1 + it.line->x2 + 1) >> 1;
    };
    make(w.hItems, w.h, w.hCount, 1);
    make(w.vItems, w.v, w.vCount, 0);
}

// Walks back over the members of the latest position to decide whether line k joins it. Needs
// sorted items, with those before k already placed.
bool extractcell_starts_new_position(const CELLWORK& w, const std::vector<LINEITEM>& items, int k) {
    const CELLPARAM& p = w.param;
    int j = k - 1;
    while (j >= 0 && items[j].pos < 0) --j;
    if (j < 0) return true;
    const int P = items[j].pos;
    const WORKKEISEN& K = *items[k].line;
    const bool vert = !items[k].horizontal;
    // Lengthwise and crosswise extents, so one test serves both directions.
    const int ka1 = vert ? K.y1 : K.x1, ka2 = vert ? K.y2 : K.x2, kc1 = vert ? K.x1 : K.y1, kc2 = vert ? K.x2 : K.y2;
    const int half = p.pos_tol / 2;
    for (; j >= 0; --j) {
        const LINEITEM& it = items[j];
        if (it.pos < 0) continue;
        if (it.pos != P) return false;
        const WORKKEISEN& I = *it.line;
        const int ia1 = vert ? I.y1 : I.x1, ia2 = vert ? I.y2 : I.x2, ic1 = vert ? I.x1 : I.y1,
                  ic2 = vert ? I.x2 : I.y2;
        if (abs(items[k].mid - it.mid) > p.pos_tol) return true;
        // Lines that run side by side must also lie close crosswise. With pos_tol 8, half is 4, so
        // 10..12 and 17..18 are apart because 12 + 4 is below 17. If they are close, the next
        // member is tried.
        if (ka1 <= ia2 - p.overlap_margin && ia1 <= ka2 - p.overlap_margin) {
            if (ic2 + half < kc1 || kc2 + half < ic1) return true;
            continue;
        }
        // The two barely overlap but nearly meet end to end, so k counts as a continuation and
        // joins.
        if (ka1 <= ia2 + half && ia1 <= ka2 + half) return false;
    }
    return false;
}

// A position's coordinate is the mean of its members' mid values, so it is written only when the
// next group opens or after the loop. Mids 100, 101 and 103 give 304 / 3 = 101.
void extractcell_cluster_positions(const CELLWORK& w, std::vector<LINEITEM>& items, std::vector<int32_t>& coords) {
    coords.clear();
    int64_t sum = 0;
    int members = 0;
    for (size_t k = 0; k < items.size(); ++k) {
        const WORKKEISEN& L = *items[k].line;
        const int width = L.x2 - L.x1, height = L.y2 - L.y1;
        items[k].pos = -1;
        // A line at most 1 wide must reach min_line_len in height, and the reverse; otherwise it
        // keeps pos -1.
        if (!((width > 1 || height >= w.param.min_line_len) && (height > 1 || width >= w.param.min_line_len)))
            continue;
        if (coords.empty() || extractcell_starts_new_position(w, items, static_cast<int>(k))) {
            if (!coords.empty()) coords.back() = static_cast<int32_t>(sum / members);
            coords.push_back(0);
            sum = 0;
            members = 0;
        }
        items[k].pos = static_cast<int32_t>(coords.size() - 1);
        sum += items[k].mid;
        ++members;
    }
    if (!coords.empty()) coords.back() = static_cast<int32_t>(sum / members);
}

void extractcell_build_lattice(CELLWORK& w) {
    GRIDNODE zero{};
    // 0 is a real line index, so empty arms need -1.
    for (int& l : zero.armLine) l = -1;
    w.nodes.assign(static_cast<size_t>(w.ncols) * w.nrows, zero);
    const int snap = w.param.snap_dist;
    for (const LINEITEM& it : w.hItems) {
        if (it.pos < 0) continue;
        for (int c = 0; c < w.ncols; ++c)
            if (it.line->x1 - snap < w.cols[c] && w.cols[c] < it.line->x2 + snap) w.node(c, it.pos).hThrough = 1;
    }
    for (const LINEITEM& it : w.vItems) {
        if (it.pos < 0) continue;
        for (int r = 0; r < w.nrows; ++r)
            if (it.line->y1 - snap < w.rows[r] && w.rows[r] < it.line->y2 + snap) w.node(it.pos, r).vThrough = 1;
    }
}

namespace {

// One direction of the lattice seen as "along" positions k at a fixed crossing position.
struct Axis {
    CELLWORK& w;
    bool horizontal;
    int fixed;
    int count() const { return horizontal ? w.ncols : w.nrows; }
    int at(int k) const { return horizontal ? w.cols[k] : w.rows[k]; }
    GRIDNODE& node(int k) const { return horizontal ? w.node(k, fixed) : w.node(fixed, k); }
    bool passed(int k) const { return horizontal ? node(k).vThrough != 0 : node(k).hThrough != 0; }
    int fwd() const { return horizontal ? ARM_RIGHT : ARM_DOWN; }
    int back() const { return horizontal ? ARM_LEFT : ARM_UP; }
};

// The order is right, down, left, up. Opposite arms are two places apart, which
// extractcell_prune_dangling_arms relies on.
const uint32_t kArmFlag[4] = {NODE_ARM_RIGHT, NODE_ARM_DOWN, NODE_ARM_LEFT, NODE_ARM_UP};

void set_arm(GRIDNODE& n, int arm, int conf, const LINEITEM& it) {
    n.flags |= kArmFlag[arm];
    n.armConf[arm] = conf;
    n.armLine[arm] = it.index;
    n.armKind[arm] = it.line->kind;
    n.armPos[arm] = it.mid;
}

// Arms from position a to b (a < b) with the two end confidences.
void lay(const Axis& ax, int a, int b, int confA, int confB, const LINEITEM& it) {
    // Each step sets both halves of one stretch. From 1 to 3 with 85 at the ends, the outer two
    // arms get 85 and both arms of node 2 get 100.
    for (int k = a; k < b; ++k) {
        set_arm(ax.node(k), ax.fwd(), k == a ? confA : 100, it);
        set_arm(ax.node(k + 1), ax.back(), k + 1 == b ? confB : 100, it);
    }
}

}  // namespace

// Walks the crossed nodes along each line. t is the node where the current piece starts, and start
// tells how well the line's beginning fits it: 1 tight, 2 loose, 0 not at all.
void extractcell_lay_arms(CELLWORK& w, bool horizontal) {
    const CELLPARAM& p = w.param;
    for (const LINEITEM& it : horizontal ? w.hItems : w.vItems) {
        if (it.pos < 0) continue;
        const WORKKEISEN& L = *it.line;
        Axis ax{w, horizontal, it.pos};
        const int s1 = horizontal ? L.x1 : L.y1, s2 = horizontal ? L.x2 : L.y2;
        const int startTol = p.end_tol_tight + std::max(L.gap1a, L.gap1b);
        const int finishTol = p.end_tol_tight + std::max(L.gap2a, L.gap2b);
        const int loose = p.end_tol_loose;
        const int n = ax.count();
        // Lines of one direction only give positions across and none along: no nodes to lay on.
        if (n == 0) continue;
        auto startState = [&](int c) {
            // Half the distance to the next crossed node caps the tolerance, so a line that begins
            // nearer to that node is not tied to this one. Nodes at 100 and 120 cap it at 10, so a
            // start at 111 gives 0.
            int half = (c + 1 < n && ax.passed(c + 1)) ? (ax.at(c + 1) - ax.at(c) + 1) / 2 : loose;
            if (s1 - std::min(half, startTol) < ax.at(c)) return 1;
            if (s1 - std::min(half, loose) < ax.at(c)) return 2;
            return 0;
        };
        int start = ax.passed(0) ? startState(0) : 0;
        int t = 0;
        for (int i = 1; i < n; ++i) {
            if (!ax.passed(i)) continue;
            int eff = start;
            if (!(ax.at(i) > s1)) eff = start = 0;
            const int end = ax.at(i) < s2 + finishTol ? 1 : ax.at(i) < s2 + loose ? 2 : 0;
            bool laid = false;
            if (eff && end) {
                int conf = 100;
                bool ok = true;
                if (!(eff == 1 && end == 1)) {
                    // With a loose end the line must cover more than two thirds of the stretch.
                    // Nodes at 100 and 200 with a loose start at 125 leave 75, and 225 > 200, so
                    // it is laid with 85.
                    const int64_t span = ax.at(i) - ax.at(t);
                    const int64_t covered = (end == 2 ? s2 : ax.at(i)) - (eff == 2 ? s1 : ax.at(t));
                    ok = 3 * covered > 2 * span;
                    conf = (eff == 2 && end == 2) ? 70 : 85;
                }
                if (ok) {
                    lay(ax, t, i, conf, conf, it);
                    laid = true;
                }
            }
            // After a piece is laid, or without a usable start, the next one begins here.
            // Otherwise t stays, so a longer piece may still succeed at a later node.
            if (i != n - 1 && (laid || eff == 0)) {
                t = i;
                start = startState(i);
                if (start == 0) t = 0;
            }
        }
    }
}

// Carries arms outward past the outermost laid nodes when the line overshoots its outer crossings
// by min_overshoot or more. A line without laid arms is skipped.
void extractcell_extend_arms(CELLWORK& w, bool horizontal) {
    const CELLPARAM& p = w.param;
    const int c = p.snap_dist;
    for (const LINEITEM& it : horizontal ? w.hItems : w.vItems) {
        if (it.pos < 0) continue;
        const WORKKEISEN& L = *it.line;
        Axis ax{w, horizontal, it.pos};
        const int n = ax.count();
        const int s1 = horizontal ? L.x1 : L.y1, s2 = horizontal ? L.x2 : L.y2;
        int firstFwd = -1, lastBack = -1;
        for (int k = 0; k < n; ++k) {
            if (firstFwd < 0 && ax.node(k).armLine[ax.fwd()] == it.index && (ax.node(k).flags & kArmFlag[ax.fwd()]))
                firstFwd = k;
            if (ax.node(k).armLine[ax.back()] == it.index && (ax.node(k).flags & kArmFlag[ax.back()])) lastBack = k;
        }
        if (firstFwd < 0 || lastBack < 0) continue;
        // Crossings: nodes with an arm across this line.
        const uint32_t across = horizontal ? (NODE_ARM_DOWN | NODE_ARM_UP) : (NODE_ARM_RIGHT | NODE_ARM_LEFT);
        int first = -1, last = -1;
        for (int k = firstFwd; k <= lastBack; ++k)
            if (ax.node(k).flags & across) {
                if (first < 0) first = k;
                last = k;
            }
        if (first < 0) continue;
        const int e = ax.at(first), f = ax.at(last);
        // Distance over which confidence fades, at least 1 because it is a divisor. With c 60, d
        // 300 gives 60, d 120 gives 24 and d 30 gives 12.
        auto unit = [c](int d) { return std::max(1, d >= 5 * c ? c : std::max(d, c) / 5); };
        if (e - s1 >= p.min_overshoot) {
            bool any = false;
            int lastConf = 0;
            for (int k = firstFwd - 1; k >= 0; --k) {
                // Stops at a node more than c before the line's start, or at 5/4 of the overshoot.
                // With c 60, e 500 and s1 400, a node at 380 passes, as 480 < 500, and gets 110 -
                // 2200 / 24 = 19.
                if (s1 - ax.at(k) > c || 4LL * (e - ax.at(k)) >= 5LL * (e - s1)) break;
                const int u = unit(e - ax.at(k));
                const int conf = clamp100(110 - (s1 - ax.at(k)) * 110 / u);
                set_arm(ax.node(k), ax.fwd(), conf, it);
                set_arm(ax.node(k + 1), ax.back(), 100, it);
                any = true;
                lastConf = conf;
            }
            GRIDNODE& fn = ax.node(first);
            // The outermost confidence also replaces that of the crossing's own arm, so a doubtful
            // extension weighs on the corner scores there.
            if (any && (fn.flags & kArmFlag[ax.back()])) fn.armConf[ax.back()] = lastConf;
        }
        if (s2 - f >= p.min_overshoot) {
            bool any = false;
            int lastConf = 0;
            for (int k = lastBack + 1; k < n; ++k) {
                if (ax.at(k) - s2 > c || 4LL * (ax.at(k) - f) >= 5LL * (s2 - f)) break;
                const int conf = ax.at(k) == f ? 100 : clamp100(110 - (ax.at(k) - s2) * 110 / unit(ax.at(k) - f));
                set_arm(ax.node(k - 1), ax.fwd(), 100, it);
                set_arm(ax.node(k), ax.back(), conf, it);
                any = true;
                lastConf = conf;
            }
            GRIDNODE& ln = ax.node(last);
            if (any && (ln.flags & kArmFlag[ax.fwd()])) ln.armConf[ax.fwd()] = lastConf;
        }
    }
}

namespace {

int arm_count(const GRIDNODE& n) {
    int k = 0;
    for (uint32_t f : kArmFlag) k += (n.flags & f) != 0;
    return k;
}

// armPos is left alone, so extractcell_node_positions can still draw on a removed arm's
// coordinate.
void clear_arm(GRIDNODE& n, int arm) {
    n.flags &= ~kArmFlag[arm];
    n.armConf[arm] = 0;
    n.armLine[arm] = -1;
}

}  // namespace

// Follows a stub from its free end: if the neighbour is left with one arm, the walk goes on there,
// so a whole chain goes at once. Each turn removes an arm, so the loop ends.
void extractcell_prune_dangling_arms(CELLWORK& w) {
    static const int dc[4] = {1, 0, -1, 0}, dr[4] = {0, 1, 0, -1};
    for (int c0 = 0; c0 < w.ncols; ++c0)
        for (int r0 = 0; r0 < w.nrows; ++r0) {
            int c = c0, r = r0;
            while (arm_count(w.node(c, r)) == 1) {
                GRIDNODE& n = w.node(c, r);
                int arm = 0;
                while (!(n.flags & kArmFlag[arm])) ++arm;
                clear_arm(n, arm);
                const int nc = c + dc[arm], nr = r + dr[arm];
                if (nc < 0 || nr < 0 || nc >= w.ncols || nr >= w.nrows) break;
                clear_arm(w.node(nc, nr), (arm + 2) % 4);
                c = nc;
                r = nr;
            }
        }
}

void extractcell_node_positions(CELLWORK& w) {
    // A coordinate of 0 counts as absent. Two present ones are averaged, rounding up, so 100 and
    // 103 give 102; with none, the shared position is used.
    auto pick = [](int a, int b, int fallback) {
        if (a && b) return (a + b + 1) / 2;
        return a ? a : b ? b : fallback;
    };
    for (int c = 0; c < w.ncols; ++c)
        for (int r = 0; r < w.nrows; ++r) {
            GRIDNODE& n = w.node(c, r);
            n.x = pick(n.armPos[ARM_DOWN], n.armPos[ARM_UP], w.cols[c]);
            n.y = pick(n.armPos[ARM_RIGHT], n.armPos[ARM_LEFT], w.rows[r]);
        }
}

// Bits 0 to 3 stand for two arms meeting, 4 to 7 for the same with the other two arms weak, 8 to
// 11 for a straight line with one side weak. Scores are products of confidences scaled to 0..100,
// so they fit int8_t.
void extractcell_classify_corners(GRIDNODE& n) {
    for (int8_t& s : n.scores) s = 0;
    // Keeps the top four bits, where the arm flags have to be for the lookups below to find them.
    n.flags &= 0xF000u;
    auto conf = [&n](int arm) { return (n.flags & kArmFlag[arm]) ? n.armConf[arm] : 0; };
    const int64_t R = conf(ARM_RIGHT), D = conf(ARM_DOWN), L = conf(ARM_LEFT), U = conf(ARM_UP);
    auto set = [&n](int bit, int64_t score) {
        n.flags |= 1u << bit;
        n.scores[bit] = static_cast<int8_t>(score);
    };
    if (R > 0 && D > 0) set(0, D * R / 100);
    if (D > 0 && L > 0) set(1, D * L / 100);
    if (L > 0 && U > 0) set(2, U * L / 100);
    if (U > 0 && R > 0) set(3, U * R / 100);
    // Confidence 70 counts as 30 missing: U and L at 100 with R and D at 70 score 30 * 30 * 100 *
    // 100 / 1000000 = 9.
    if ((n.flags & 0x4) && R != 100 && D != 100) set(4, (100 - D) * (100 - R) * U * L / 1000000);
    if ((n.flags & 0x8) && D != 100 && L != 100) set(5, (100 - L) * (100 - D) * U * R / 1000000);
    if ((n.flags & 0x1) && L != 100 && U != 100) set(6, (100 - L) * (100 - U) * D * R / 1000000);
    if ((n.flags & 0x2) && U != 100 && R != 100) set(7, (100 - U) * (100 - R) * D * L / 1000000);
    if (D > 0 && U > 0 && R != 100) set(8, (100 - R) * U * D / 10000);
    if (R > 0 && L > 0 && D != 100) set(9, (100 - D) * L * R / 10000);
    if (D > 0 && U > 0 && L != 100) set(10, (100 - L) * U * D / 10000);
    if (R > 0 && L > 0 && U != 100) set(11, (100 - U) * L * R / 10000);
}

// x comes from the vertical arm and y from the horizontal one. A missing arm gives line number -1,
// which the caller has to check. An unknown kind returns false and leaves the outputs unset.
bool extractcell_corner_lines(const GRIDNODE& n, int kind, int* vLine, int* hLine, int* x, int* y) {
    int va, ha;
    switch (kind) {
        case 0x1: case 0x40: ha = ARM_RIGHT; va = ARM_DOWN; break;
        case 0x2: case 0x80: ha = ARM_LEFT; va = ARM_DOWN; break;
        case 0x4: case 0x10: ha = ARM_LEFT; va = ARM_UP; break;
        case 0x8: case 0x20: ha = ARM_RIGHT; va = ARM_UP; break;
        default: return false;
    }
    *vLine = n.armLine[va];
    *hLine = n.armLine[ha];
    *x = n.armPos[va];
    *y = n.armPos[ha];
    return true;
}
