// Traced cell outlines over the lattice and the choice of a non-overlapping set of them.
#include <stdlib.h>

#include <algorithm>
#include <new>

#include "extractcell.h"

bool (*extractcell_fail_hook)(const char* step) = nullptr;

namespace {

// Throws what a failed allocation would throw, so a hooked step ends in the catch of
// extractcell_resolve_group. Without a hook it does nothing.
void maybe_fail(const char* step) {
    if (extractcell_fail_hook && extractcell_fail_hook(step)) throw std::bad_alloc();
}

int clamp100(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

// Finds closed outlines through one start node by depth-first search. Each trace call walks one
// straight edge and calls itself at every node where the outline can turn; y grows downward, so
// right, down, left, up is one clockwise round. An outline is complete when it is back at the
// start after four net clockwise turns.
struct Tracer {
    CELLWORK& w;
    int sc, sr;
    // Shared by the whole recursion: the entries before the current corner count belong to the
    // live branch, and later ones are leftovers of abandoned branches.
    std::vector<PATHENTRY> path;
    std::vector<CELLCAND>& out;

    void record(int corners, int passes, int score) {
        CELLCAND cand;
        // Copies only the live entries. The start node is recorded on the way back, so it is the
        // last entry and not the first.
        cand.path.assign(path.begin(), path.begin() + corners);
        cand.passes = passes;
        cand.total = score;
        // Integer mean over corners and counted passes. A closed outline has at least four
        // corners, so the divisor is not zero.
        cand.mean = score / (corners + passes);
        cand.firstColumn = cand.lastColumn = cand.path[0].column;
        cand.firstRow = cand.lastRow = cand.path[0].row;
        for (int i = 0; i < corners; ++i) {
            const PATHENTRY& a = cand.path[i];
            const PATHENTRY& b = cand.path[(i + 1) % corners];
            // Length in lattice steps, not pixels: an outline 2 columns wide and 1 row high gives
            // 6. The modulo adds the closing edge.
            cand.perimeter += abs(a.column - b.column) + abs(a.row - b.row);
            cand.firstColumn = std::min(cand.firstColumn, a.column);
            cand.lastColumn = std::max(cand.lastColumn, a.column);
            cand.firstRow = std::min(cand.firstRow, a.row);
            cand.lastRow = std::max(cand.lastRow, a.row);
        }
        out.push_back(std::move(cand));
    }

    // turn counts clockwise minus counterclockwise quarter turns and gives the direction to leave
    // in; score adds up corner and pass scores so far. Values are passed by copy, so a branch that
    // fails leaves the caller's totals alone.
    void trace(int c, int r, int turn, int corners, int passes, int score) {
        // Cuts branches that wind backwards by more than one quarter turn or have too many
        // corners.
        if (turn < -1 || corners > w.param.max_corners) return;
        // Has to come before the visited test: the first call marked the start node, so the
        // closing step would otherwise be turned away.
        if (c == sc && r == sr && turn == 4) {
            record(corners, passes, score);
            return;
        }
        GRIDNODE& self = w.node(c, r);
        if (self.visited) return;
        self.visited = 1;
        static const int dc[4] = {1, 0, -1, 0}, dr[4] = {0, 1, 0, -1};
        // All tables are indexed by heading: 0 right, 1 down, 2 left, 3 up. turnKind is the
        // clockwise corner, outKind the counterclockwise one and passKind going straight on.
        static const uint32_t turnKind[4] = {0x2, 0x4, 0x8, 0x1}, outKind[4] = {0x10, 0x20, 0x40, 0x80};
        static const uint32_t passKind[4] = {0x200, 0x400, 0x800, 0x100};
        // The interior lies to the right of travel, so heading right looks at the arm pointing
        // down.
        static const uint32_t insideArm[4] = {NODE_ARM_DOWN, NODE_ARM_LEFT, NODE_ARM_UP, NODE_ARM_RIGHT};
        // Adding 4 keeps the index valid for a negative count: turn -1 gives heading 3, turn 5
        // gives heading 1.
        const int heading = ((turn % 4) + 4) % 4;
        // Pass scores of this edge, held within 0 to 100 at each step: 40 and then 70 gives 100.
        // It is added to the score at whichever corner ends the edge.
        int h = 0;
        int x = c, y = r;
        for (;;) {
            x += dc[heading];
            y += dr[heading];
            if (x < 0 || y < 0 || x >= w.ncols || y >= w.nrows) break;
            const GRIDNODE& n = w.node(x, y);
            // Both turns are tried, and afterwards the walk may still go straight on, so one edge
            // can lead to several outlines.
            for (int t = 0; t < 2; ++t) {
                const uint32_t kind = t == 0 ? turnKind[heading] : outKind[heading];
                if (!(n.flags & kind)) continue;
                // The bit number of a kind is its place in scores: 0x40 reads entry 6. The kinds
                // 0x1 to 0x800 fit the twelve entries.
                int bit = 0;
                while ((1u << bit) != kind) ++bit;
                path[static_cast<size_t>(corners)] = PATHENTRY{x, y, static_cast<int32_t>(kind)};
                trace(x, y, turn + (t == 0 ? 1 : -1), corners + 1, passes, score + h + clamp100(n.scores[bit]));
            }
            // Going up, the walk does not pass beyond a 0x1 node that precedes the start in row
            // order. Turns at that node have already been tried above.
            if (heading == 3 && (n.flags & 0x1) && (y < sr || (y == sr && x < sc))) break;
            if (!(n.flags & passKind[heading])) break;
            // Only nodes where an arm branches into the interior count as passes; a plain stretch
            // of line leaves score and mean unchanged.
            if (n.flags & insideArm[heading]) {
                int bit = 0;
                while ((1u << bit) != passKind[heading]) ++bit;
                h = clamp100(h + n.scores[bit]);
                ++passes;
            }
        }
        // Unmarking on the way out lets other branches and later start nodes use this node again.
        self.visited = 0;
    }
};

}  // namespace

// Starts a search at each node with the 0x1 kind and keeps at most five outlines per node, highest
// mean first and fewer corners on a tie. Exhausted memory leaves as an exception for the caller to
// catch.
int extractcell_trace_all(CELLWORK& w) {
    w.cands.assign(w.nodes.size(), {});
    const int maxCorners = std::max(0, w.param.max_corners);
    for (int r = 0; r < w.nrows; ++r)
        for (int c = 0; c < w.ncols; ++c) {
            if (!(w.node(c, r).flags & 0x1)) continue;
            std::vector<CELLCAND>& list = w.candsAt(c, r);
            // One entry beyond the limit is needed: trace writes the next corner first, and the
            // call below it then rejects the count.
            Tracer t{w, c, r, std::vector<PATHENTRY>(static_cast<size_t>(maxCorners) + 1), list};
            t.trace(c, r, 0, 0, 0, 0);
            if (list.size() > 1)
                std::sort(list.begin(), list.end(), [](const CELLCAND& a, const CELLCAND& b) {
                    if (a.mean != b.mean) return a.mean > b.mean;
                    return a.corners() < b.corners();
                });
            if (list.size() > 5) list.resize(5);
            for (const CELLCAND& cand : list) extractcell_touch_candidate_lines(w, cand);
        }
    return 0;
}

// Stretches the lines named by an outline's corners until each meets the outline's bounding box.
// The change goes into the shared line arrays and stays even if the outline is not chosen later.
void extractcell_touch_candidate_lines(CELLWORK& w, const CELLCAND& cand) {
    int bx1 = INT32_MAX, by1 = INT32_MAX, bx2 = INT32_MIN, by2 = INT32_MIN;
    for (const PATHENTRY& e : cand.path) {
        const GRIDNODE& n = w.node(e.column, e.row);
        bx1 = std::min(bx1, n.x);
        bx2 = std::max(bx2, n.x);
        by1 = std::min(by1, n.y);
        by2 = std::max(by2, n.y);
    }
    auto touch = [&](WORKKEISEN& L) {
        const bool meets = L.x1 <= bx2 && bx1 <= L.x2 && L.y1 <= by2 && by1 <= L.y2;
        if (meets) return;
        // Only the gap is closed: a line with x 10 to 50 and an outline from 60 to 90 gives 10 to
        // 60.
        L.x1 = static_cast<uint16_t>(std::min<int>(L.x1, bx2));
        L.x2 = static_cast<uint16_t>(std::max<int>(L.x2, bx1));
        L.y1 = static_cast<uint16_t>(std::min<int>(L.y1, by2));
        L.y2 = static_cast<uint16_t>(std::max<int>(L.y2, by1));
    };
    for (const PATHENTRY& e : cand.path) {
        int vl, hl, x, y;
        if (!extractcell_corner_lines(w.node(e.column, e.row), e.kind, &vl, &hl, &x, &y)) continue;
        if (hl >= 0 && hl < w.hCount) touch(w.h[hl]);
        if (vl >= 0 && vl < w.vCount) touch(w.v[vl]);
    }
}

// Lists the lattice units enclosed by an outline; unit (c, r) lies right of column c and below row
// r. Vertical edges mark where each unit row enters and leaves the interior, and a left-to-right
// sweep fills between the marks. Units along the outline are flagged as edge units.
void extractcell_candidate_units(CELLCAND& cand) {
    enum : uint8_t { NONE = 0, INSIDE = 1, OUTSIDE = 2, EDGE = 3 };
    const int fc = cand.firstColumn, fr = cand.firstRow;
    // The additional column holds the OUTSIDE marks to the right of the last edge; rows need no
    // such reserve.
    const int wc = cand.lastColumn - fc + 1, hr = std::max(0, cand.lastRow - fr);
    std::vector<uint8_t> mark(static_cast<size_t>(wc) * hr, NONE);
    auto at = [&](int c, int r) -> uint8_t* {
        c -= fc;
        r -= fr;
        if (c < 0 || r < 0 || c >= wc || r >= hr) return nullptr;
        return &mark[static_cast<size_t>(r) * wc + c];
    };
    const int m = cand.corners();
    for (int i = 0; i < m; ++i) {
        const PATHENTRY& a = cand.path[i];
        const PATHENTRY& b = cand.path[(i + 1) % m];
        if (a.column != b.column) continue;
        const int c = a.column;
        // On a clockwise outline a downward edge has the interior on its left, so unit c - 1 is
        // inside and c outside. An upward edge has it on its right.
        if (b.row > a.row) {
            for (int r = a.row; r < b.row; ++r) {
                if (uint8_t* p = at(c, r)) *p = OUTSIDE;
                if (uint8_t* p = at(c - 1, r)) *p = INSIDE;
            }
        } else {
            for (int r = b.row; r < a.row; ++r)
                if (uint8_t* p = at(c, r)) *p = INSIDE;
        }
    }
    // Runs after the vertical marks, because it fills only empty units and must not hide where a
    // row enters or leaves. Going right the interior is below the line, going left above it.
    for (int i = 0; i < m; ++i) {
        const PATHENTRY& a = cand.path[i];
        const PATHENTRY& b = cand.path[(i + 1) % m];
        if (a.row != b.row) continue;
        const int r = b.column > a.column ? a.row : a.row - 1;
        for (int c = std::min(a.column, b.column); c < std::max(a.column, b.column); ++c)
            if (uint8_t* p = at(c, r))
                if (*p == NONE) *p = EDGE;
    }
    cand.units.clear();
    for (int r = 0; r < hr; ++r) {
        bool inside = false;
        for (int c = 0; c < wc; ++c) {
            const uint8_t k = mark[static_cast<size_t>(r) * wc + c];
            if (k == INSIDE) inside = true;
            else if (k == OUTSIDE) inside = false;
            // Three by three units give a middle row INSIDE, NONE, INSIDE, OUTSIDE: three units
            // are listed, and only the centre has edge 0.
            if (k == INSIDE || (inside && k != OUTSIDE)) cand.units.push_back(CANDUNIT{fc + c, fr + r, k != NONE});
        }
    }
    cand.group = 0;
}

namespace {

// One partial choice within a group. Its sums let two choices be compared without going through
// their candidates again.
struct State {
    std::vector<uint8_t> chosen;
    int chosenCount = 0;
    int64_t sumMean = 0, sumWeighted = 0, units = 0;
    // Units covered by the state this one grew from, used when a full list has to give up an
    // entry.
    int64_t parentUnits = 0;
};

// Picks a non-overlapping set from the outlines of one group, row by row. For each state kept from
// earlier rows, choose tries the outlines starting on the current row and hands the results to
// keep, which holds a limited list for the next row. The mask must be back to its earlier values
// after each attempt, as all states share it.
struct Resolver {
    CELLWORK& w;
    std::vector<CELLCAND*>& cands;
    int gc, gr, gw, gh;
    // Units inside the bounding box that no member covers stay 0.
    std::vector<uint8_t> mask;   // 1 in the group, 2 taken
    std::vector<std::vector<int>> rowStarts;      // candidates starting on each group row
    std::vector<std::vector<uint8_t>> inRow;      // per row, per candidate: a unit on that row
    // Results for the current row; they become the parents of the next one.
    std::vector<State> next;
    int row = 0;

    uint8_t& at(int c, int r) { return mask[static_cast<size_t>(c - gc) * gh + (r - gr)]; }
    bool in(int c, int r) const { return c >= gc && r >= gr && c < gc + gw && r < gr + gh; }

    bool free_unit(int c, int r) { return in(c, r) && at(c, r) == 1; }

    bool row_has_free(int r) {
        for (int c = gc; c < gc + gw; ++c)
            if (at(c, r) == 1) return true;
        return false;
    }

    // With edgesOnly, the inner units of an outline stay free, so one chosen on a later row may
    // lie inside it. Setting 1 undoes a taking, which is correct because units are taken only
    // while free.
    void set_taken(const CELLCAND& cand, bool edgesOnly, uint8_t v) {
        for (const CANDUNIT& u : cand.units)
            if ((!edgesOnly || u.edge) && in(u.column, u.row) && at(u.column, u.row) != 0) at(u.column, u.row) = v;
    }

    // Adds a state to next unless it has chosen nothing or an equivalent one is there. Two states
    // are equivalent when they agree on the members that have a unit on the current row, so row
    // must be set beforehand.
    void keep(State&& s) {
        if (s.chosenCount == 0) return;
        const std::vector<uint8_t>& rowMask = inRow[static_cast<size_t>(row - gr)];
        for (State& o : next) {
            bool same = true;
            for (size_t i = 0; i < cands.size() && same; ++i)
                if (rowMask[i] && o.chosen[i] != s.chosen[i]) same = false;
            if (!same) continue;
            // Both per-unit averages compared without division.
            if (s.units > o.units && s.sumWeighted * o.units > o.sumWeighted * s.units) o = std::move(s);
            return;
        }
        if (next.size() < 300) {
            next.push_back(std::move(s));
            return;
        }
        // With 300 states held, a newcomer must displace one. The parent and unit references move
        // along with each hit, so the last entry that passes the test is replaced; without a hit
        // the newcomer is dropped.
        int64_t refParent = s.parentUnits, refUnits = s.units;
        int victim = -1;
        for (size_t i = 0; i < next.size(); ++i) {
            const State& o = next[i];
            bool q = o.parentUnits < refParent || o.chosenCount == 0 ||
                     (o.units == refUnits && o.sumMean * s.chosenCount < o.chosenCount * s.sumMean) ||
                     (o.sumWeighted * s.units < o.units * s.sumWeighted);
            if (q) {
                victim = static_cast<int>(i);
                refParent = o.parentUnits;
                if (o.chosenCount) refUnits = o.units;
            }
        }
        if (victim >= 0) next[static_cast<size_t>(victim)] = std::move(s);
    }

    // Chooses further candidates of the row from position k on; returns after offering every
    // maximal choice reachable from here.
    void choose(const State& parent, const std::vector<int>& list, size_t k, std::vector<int>& chosen, bool first) {
        maybe_fail("row search");
        bool any = false;
        int minLast = INT32_MAX;
        for (size_t j = k; j < list.size(); ++j) {
            const CELLCAND& cand = *cands[static_cast<size_t>(list[j])];
            // An outline starting at or beyond the earliest end tried at this level could have
            // stood beside that one, so a choice without it would not be maximal. With an end at
            // column 3, a start at 3 is skipped and a start at 2 is tried.
            if (any && (first ? cand.firstColumn > minLast : cand.firstColumn >= minLast)) continue;
            bool ok = true;
            for (const CANDUNIT& u : cand.units)
                if (!free_unit(u.column, u.row)) {
                    ok = false;
                    break;
                }
            if (!ok) continue;
            any = true;
            minLast = std::min(minLast, cand.lastColumn);
            // Within a row all units are taken, not just edges, so outlines starting on the same
            // row cannot nest. Taking and releasing must enclose the recursive call exactly.
            set_taken(cand, false, 2);
            chosen.push_back(list[j]);
            choose(parent, list, j + 1, chosen, false);
            chosen.pop_back();
            set_taken(cand, false, 1);
        }
        // Nothing more fits, so the choice is maximal and is offered as the parent's state plus
        // the outlines in chosen.
        if (!any && !first) {
            State s;
            s.chosen = parent.chosen;
            s.chosenCount = parent.chosenCount;
            s.sumMean = parent.sumMean;
            s.sumWeighted = parent.sumWeighted;
            s.units = parent.units;
            s.parentUnits = parent.units;
            for (int i : chosen) {
                const CELLCAND& cand = *cands[static_cast<size_t>(i)];
                s.chosen[static_cast<size_t>(i)] = 1;
                s.chosenCount += 1;
                s.sumMean += cand.mean;
                // Weighting by size keeps a small outline from counting as much as a large one:
                // mean 80 over 4 units adds 320 here but 80 to sumMean.
                s.sumWeighted += static_cast<int64_t>(cand.mean) * static_cast<int64_t>(cand.units.size());
                s.units += static_cast<int64_t>(cand.units.size());
            }
            keep(std::move(s));
        }
    }
};

}  // namespace

// Sets group to 0 on the winning members and leaves the rest as they were, so losers are never
// built. Returns 1 on exhausted memory, before any member has been changed.
int extractcell_resolve_group(CELLWORK& w, std::vector<CELLCAND*>& members, int) {
    if (members.empty()) return 0;
    try {
        int gc = INT32_MAX, gr = INT32_MAX, gx = INT32_MIN, gy = INT32_MIN;
        for (CELLCAND* c : members)
            for (const CANDUNIT& u : c->units) {
                gc = std::min(gc, u.column);
                gr = std::min(gr, u.row);
                gx = std::max(gx, u.column);
                gy = std::max(gy, u.row);
            }
        // No member has a unit, so there is nothing to compete for.
        if (gc > gx) return 0;
        const int group = members[0]->group;
        Resolver res{w, members, gc, gr, gx - gc + 1, gy - gr + 1, {}, {}, {}, {}, 0};
        res.mask.assign(static_cast<size_t>(res.gw) * res.gh, 0);
        for (CELLCAND* c : members)
            for (const CANDUNIT& u : c->units) res.at(u.column, u.row) = 1;
        res.rowStarts.resize(static_cast<size_t>(res.gh));
        res.inRow.assign(static_cast<size_t>(res.gh), std::vector<uint8_t>(members.size(), 0));
        for (size_t i = 0; i < members.size(); ++i) {
            // The last path entry is the start node, so each member is considered on the row where
            // its tracing began.
            const int r0 = members[i]->path.back().row;
            if (r0 >= gr && r0 < gr + res.gh) res.rowStarts[static_cast<size_t>(r0 - gr)].push_back(static_cast<int>(i));
            for (const CANDUNIT& u : members[i]->units) res.inRow[static_cast<size_t>(u.row - gr)][i] = 1;
        }
        std::vector<State> beam;
        bool started = false;
        for (int r = gr; r < gr + res.gh; ++r) {
            const std::vector<int>& list = res.rowStarts[static_cast<size_t>(r - gr)];
            if (list.empty()) continue;
            res.row = r;
            res.next.clear();
            State none;
            none.chosen.assign(members.size(), 0);
            const size_t count = started ? beam.size() : 1;
            for (size_t s = 0; s < count; ++s) {
                const State& st = started ? beam[s] : none;
                // Rebuilds the mask for this parent: only the edge units of its choices are
                // blocked. The matching loop below frees them for the next parent.
                for (size_t i = 0; i < members.size(); ++i)
                    if (st.chosen[i]) res.set_taken(*members[i], true, 2);
                std::vector<int> chosen;
                // A full row leaves nothing to choose, so the state goes on unchanged. If free
                // units remain but no outline fits, the parent offers nothing for this row.
                if (!res.row_has_free(r)) {
                    State copy = st;
                    copy.parentUnits = st.units;
                    res.keep(std::move(copy));
                } else {
                    // The first level offers nothing by itself; a first choice that fits
                    // offers its state from the level below.
                    bool anyFirst = false;
                    int minLast = INT32_MAX;
                    for (size_t j = 0; j < list.size(); ++j) {
                        const CELLCAND& cand = *members[static_cast<size_t>(list[j])];
                        // Unlike in choose, an outline starting exactly at the earliest end still
                        // gets its turn here.
                        if (anyFirst && cand.firstColumn > minLast) continue;
                        bool ok = true;
                        for (const CANDUNIT& u : cand.units)
                            if (!res.free_unit(u.column, u.row)) {
                                ok = false;
                                break;
                            }
                        if (!ok) continue;
                        anyFirst = true;
                        minLast = std::min(minLast, cand.lastColumn);
                        res.set_taken(cand, false, 2);
                        chosen.push_back(list[j]);
                        res.choose(st, list, j + 1, chosen, false);
                        chosen.pop_back();
                        res.set_taken(cand, false, 1);
                    }
                }
                for (size_t i = 0; i < members.size(); ++i)
                    if (st.chosen[i]) res.set_taken(*members[i], true, 1);
            }
            // If no state came out of this row, the earlier states stay in use.
            if (!res.next.empty()) {
                beam.swap(res.next);
                started = true;
            }
        }
        // The plain sum of means decides, so two outlines with 60 and 70 beat a single one with
        // 95. On a tie the earlier state stays.
        const State* best = nullptr;
        for (const State& s : beam)
            if (!best || s.sumMean > best->sumMean) best = &s;
        if (best)
            for (size_t i = 0; i < members.size(); ++i)
                if (best->chosen[i]) members[i]->group = 0;
        (void)group;
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

// Thins out crowded rows, computes the units of each outline, joins outlines that share units into
// groups, and lets each group be resolved. Outlines that share nothing keep group 0 and pass
// without a contest.
int extractcell_select_candidates(CELLWORK& w) {
    // Busy rows keep fewer outlines per corner.
    for (int r = 0; r < w.nrows; ++r) {
        // Counts the nodes on this row that have outlines. Up to 6 leaves the lists alone, 7 to 13
        // cuts them to busy_keep, and 14 or more leaves one each.
        int busy = 0;
        for (int c = 0; c < w.ncols; ++c) busy += !w.candsAt(c, r).empty();
        if (busy < 7) continue;
        for (int c = 0; c < w.ncols; ++c) {
            std::vector<CELLCAND>& list = w.candsAt(c, r);
            if (list.empty()) continue;
            size_t best = 0;
            for (size_t i = 1; i < list.size(); ++i) {
                const CELLCAND &a = list[i], &b = list[best];
                // Simplicity comes first here: fewer corners, then fewer passes, then a shorter
                // perimeter. The mean only breaks a tie.
                bool better = a.corners() != b.corners()     ? a.corners() < b.corners()
                              : a.passes != b.passes         ? a.passes < b.passes
                              : a.perimeter != b.perimeter   ? a.perimeter < b.perimeter
                                                             : a.mean > b.mean;
                if (better) best = i;
            }
            // The preferred outline must be in front before the list is cut.
            if (best) std::swap(list[0], list[best]);
            list.resize(std::min(list.size(), static_cast<size_t>(busy >= 14 ? 1 : w.param.busy_keep)));
        }
    }
    for (std::vector<CELLCAND>& list : w.cands) {
        for (CELLCAND& cand : list) extractcell_candidate_units(cand);
        // This is the final order of the lists: cells refer to outlines by position, and pointers
        // into the lists are taken below, so nothing may be sorted or resized after it.
        std::sort(list.begin(), list.end(), [](const CELLCAND& a, const CELLCAND& b) {
            if (a.lastColumn != b.lastColumn) return a.lastColumn < b.lastColumn;
            if (a.lastRow != b.lastRow) return a.lastRow < b.lastRow;
            if (a.mean != b.mean) return a.mean > b.mean;
            return a.corners() < b.corners();
        });
    }
    // Contested units and their areas.
    const int nc = w.ncols, nr = w.nrows;
    // cover counts the outlines over each unit, and 2 or more makes it contested. area numbers the
    // connected contested patches from 1.
    std::vector<int> cover(static_cast<size_t>(nc) * nr, 0), area(static_cast<size_t>(nc) * nr, 0);
    auto idx = [nr](int c, int r) { return static_cast<size_t>(c) * nr + r; };
    for (const std::vector<CELLCAND>& list : w.cands)
        for (const CELLCAND& cand : list)
            for (const CANDUNIT& u : cand.units) ++cover[idx(u.column, u.row)];
    int areas = 0;
    std::vector<std::pair<int, int>> stack;
    for (int c = 0; c < nc; ++c)
        for (int r = 0; r < nr; ++r) {
            if (cover[idx(c, r)] < 2 || area[idx(c, r)]) continue;
            ++areas;
            area[idx(c, r)] = areas;
            stack.assign(1, {c, r});
            while (!stack.empty()) {
                auto [x, y] = stack.back();
                stack.pop_back();
                const int nx[4] = {x + 1, x - 1, x, x}, ny[4] = {y, y, y + 1, y - 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= nc || ny[k] >= nr) continue;
                    if (cover[idx(nx[k], ny[k])] < 2 || area[idx(nx[k], ny[k])]) continue;
                    // Labelled when pushed, not when popped, so no unit enters the stack twice.
                    area[idx(nx[k], ny[k])] = areas;
                    stack.push_back({nx[k], ny[k]});
                }
            }
        }
    std::vector<CELLCAND*> order;
    for (int c = 0; c < nc; ++c)
        for (int r = 0; r < nr; ++r)
            for (CELLCAND& cand : w.candsAt(c, r)) order.push_back(&cand);
    for (CELLCAND* cand : order) {
        // An outline joins the first contested area it touches and pulls in the others: one lying
        // over areas 1 and 3 turns area 3 into 1, along with outlines already in 3. Outlines
        // sharing a unit therefore end in the same group.
        int g = 0;
        for (const CANDUNIT& u : cand->units)
            if (area[idx(u.column, u.row)]) {
                g = area[idx(u.column, u.row)];
                break;
            }
        if (!g) continue;
        cand->group = g;
        for (const CANDUNIT& u : cand->units) {
            const int old = area[idx(u.column, u.row)];
            if (old && old != g) {
                for (int& a : area)
                    if (a == old) a = g;
                // Candidates already in the renumbered area move with it.
                for (CELLCAND* o : order)
                    if (o->group == old) o->group = g;
            }
            area[idx(u.column, u.row)] = g;
        }
    }
    // Resolve each group that still has units, candidates in row order.
    std::vector<int> alive(static_cast<size_t>(areas) + 1, 0);
    for (int a : area)
        if (a) alive[static_cast<size_t>(a)] = 1;
    for (int g = 1; g <= areas; ++g) {
        std::vector<CELLCAND*> members;
        std::vector<CELLCAND*> firsts;
        // Goes row by row, unlike the column order above, because the resolver relies on the
        // members of a row being listed from left to right.
        for (int r = 0; r < nr; ++r)
            for (int c = 0; c < nc; ++c) {
                bool firstOfNode = true;
                for (CELLCAND& cand : w.candsAt(c, r)) {
                    if (cand.group != g) continue;
                    members.push_back(&cand);
                    if (firstOfNode) firsts.push_back(&cand);
                    firstOfNode = false;
                }
            }
        if (!alive[static_cast<size_t>(g)] || members.empty()) continue;
        // More than 19 members would make the search grow too far, so just the first outline of
        // each node in the group competes. Those left out keep their group number and are not
        // built.
        std::vector<CELLCAND*>& take = members.size() > 19 ? firsts : members;
        if (extractcell_resolve_group(w, take, nc)) return 1;
    }
    return 0;
}
