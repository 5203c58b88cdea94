// Nesting of overlapping cells, tables per level, cell order, unit runs and table blocks.
#include <string.h>

#include <algorithm>
#include <new>

#include "extractcell.h"
#include "memcorewrapper.h"

// Rounds a up to the next multiple of b: a = 10 with b = 4 gives 10 + 4 - 2 = 12, while a = 12
// comes back unchanged. A zero b returns a, which also keeps the modulo from dividing by zero.
// Unsigned arithmetic wraps, so an overflow in a + b alone does no harm if the final result fits.
uint32_t align_up_to_multiple(uint32_t a, uint32_t b) {
    if (b == 0 || a % b == 0) return a;
    return a + b - a % b;
}

namespace {

// Working view of the grid while nesting is computed. Levels, parents and tables are written
// straight into the cells of g, which is borrowed. Cell indexes run from 0 to n - 1, and cover
// must be filled before assign_levels runs.
struct Nest {
    GRIDINFO* g;
    int n;
    int nc, nr;
    std::vector<std::vector<int>> cover;  // per unit, the cells covering it
    // Column-major index: rows of one column are adjacent. The caller must have checked both
    // coordinates, since a negative one would turn into a huge index.
    size_t at(int c, int r) const { return static_cast<size_t>(c) * nr + r; }
    GRIDCELL& cell(int i) { return g->cells[i]; }

    // True if the two cells have an edge on the same grid line. Left and right edges are compared
    // only with left and right edges, top and bottom only with top and bottom, because the two
    // kinds index separate line arrays. The cells need not touch: lying on one long line is
    // enough.
    bool share_line(int q, int c) {
        const GRIDCELL &a = cell(q), &b = cell(c);
        return a.leftLine == b.leftLine || a.leftLine == b.rightLine || a.topLine == b.topLine ||
               a.topLine == b.bottomLine || a.rightLine == b.rightLine || a.rightLine == b.leftLine ||
               a.bottomLine == b.bottomLine || a.bottomLine == b.topLine;
    }

    // Pushes a changed level of p down its whole subtree, each child getting its parent's level
    // plus one. Call it after p's own level is set. The depth limit ends the recursion if the
    // parent links ever form a loop, since a proper chain cannot be longer than n.
    void relevel_children(int p, int depth = 0) {
        if (depth > n) return;
        for (int i = 0; i < n; ++i)
            if (i != p && cell(i).parent == p) {
                cell(i).level = cell(p).level + 1;
                relevel_children(i, depth + 1);
            }
    }

    // Works in four steps: peel cells into levels by overlap, link each to a single parent one
    // level up, move parentless cells to level 0, then lift subtrees whose cells share a grid line
    // with a cell of a lower level. Later steps change level, but firstLevel keeps the peeling
    // result for the cell ordering.
    void assign_levels() {
        for (int i = 0; i < n; ++i) cell(i).level = cell(i).parent = cell(i).table = -1;
        int top = -1;
        // A cell gets level L when, in some unit, it is the only one left after cells of lower
        // levels are ignored. If A covers units 1 to 4 and B only unit 2, unit 1 puts A on level
        // 0; on the next round unit 2 counts B alone, so B gets level 1. Each continuing round
        // places at least one cell, so the loop ends.
        for (int L = 0;; ++L) {
            bool any = false;
            for (int c = 0; c < nc; ++c)
                for (int r = 0; r < nr; ++r) {
                    const std::vector<int>& list = cover[at(c, r)];
                    int counted = 0, who = -1;
                    bool hasL = false;
                    for (int i : list) {
                        if (cell(i).level == L) hasL = true;
                        // Cells placed during this same round still count, so a cell beneath one
                        // just given level L has to wait for the next round.
                        if (cell(i).level == -1 || cell(i).level == L) ++counted, who = i;
                    }
                    if (counted == 1 && !hasL && cell(who).level == -1) {
                        cell(who).level = cell(who).firstLevel = L;
                        any = true;
                    }
                }
            if (!any) break;
            top = L;
        }
        // Cells that were never alone in a unit, such as two covering exactly the same units, end
        // the peeling unplaced and go to level 0. So do cells with no unit inside the grid.
        for (int i = 0; i < n; ++i)
            if (cell(i).level == -1) cell(i).level = cell(i).firstLevel = 0;
        // Deepest level first: a cell moved down to L - 1 is then met again in the next round and
        // searched for a parent there. Its children have already been linked by that time, so
        // hasChildren tells whether a subtree must follow.
        for (int L = top; L >= 1; --L)
            for (int i = 0; i < n; ++i) {
                if (cell(i).level != L) continue;
                int parent = -1;
                bool many = false;
                for (int u = 0; u < cell(i).unitCount && !many; ++u) {
                    const GRIDPOINT p = cell(i).units[u];
                    // Units outside the grid have no entry in cover, so indexing with them would
                    // read out of bounds.
                    if (p.column < 0 || p.row < 0 || p.column >= nc || p.row >= nr) continue;
                    for (int o : cover[at(p.column, p.row)])
                        if (o != i && cell(o).level == L - 1) {
                            if (parent < 0) parent = o;
                            else if (parent != o) many = true;
                        }
                }
                // Overlapping two different cells of the level above means neither can be the sole
                // parent. The cell joins their level instead: at level 2 over two level 1 cells it
                // becomes level 1.
                if (many) {
                    cell(i).level -= 1;
                    if (cell(i).hasChildren) relevel_children(i);
                } else if (parent >= 0) {
                    cell(i).parent = parent;
                    cell(parent).hasChildren = 1;
                }
            }
        // A nested level without a parent would leave the tree inconsistent, so such a cell
        // becomes a root and its descendants are renumbered from it.
        for (int i = 0; i < n; ++i)
            if (cell(i).level > 0 && cell(i).parent < 0) {
                cell(i).level = 0;
                relevel_children(i);
            }
        // Each lift can create a new mismatch elsewhere, so the scan repeats until nothing
        // changes. The pass limit guarantees an end even if the lifts keep triggering one another.
        for (int pass = 0; pass <= n + 1; ++pass) {
            bool changed = false;
            for (int q = 0; q < n; ++q) {
                const int level = cell(q).level;
                if (level <= 0) continue;
                // a becomes the lowest level among cells sharing a line with q, or stays at q's
                // own level if none is lower.
                int a = level;
                for (int c = 0; c < n; ++c)
                    if (c != q && cell(c).level < a && share_line(q, c)) a = cell(c).level;
                if (a == level) continue;
                // Climbs a steps from q and makes the ancestor reached a root, so q itself
                // normally lands on level a. With q on level 2 and a = 1, q's parent moves to
                // level 0 and q to level 1. With a = 0, q is detached directly.
                int p = q;
                for (int s = 0; s < a && cell(p).parent >= 0; ++s) p = cell(p).parent;
                cell(p).parent = -1;
                cell(p).level = 0;
                relevel_children(p);
                changed = true;
            }
            if (!changed) break;
        }
    }
};

// One connected table of one level. The extent is its bounding box in grid units, and mask tells
// which units inside the box really belong to it, since the shape need not be a rectangle.
struct Table {
    int c0, r0, cw, rh;
    std::vector<uint8_t> mask;  // column-major over the extent
    int number, level;
    // Accepts any coordinates, including negative ones: the extent tests come first and
    // short-circuit, so mask is indexed only inside the box.
    bool has(int c, int r) const {
        return c >= c0 && r >= r0 && c < c0 + cw && r < r0 + rh && mask[static_cast<size_t>(c - c0) * rh + (r - r0)];
    }
};

// Grows the run array by one entry. Failure is reported by throwing, which gridinfo_build_nesting
// turns into its return code 1; cell.runs and runCount are left untouched in that case.
bool append_run(GRIDCELL& cell, GRIDBLOCK run) {
    void* grown = ocr_mem_realloc(cell.runs, (static_cast<size_t>(cell.runCount) + 1) * sizeof(GRIDBLOCK), OCR_MEM_HERE);
    if (!grown) throw std::bad_alloc();
    cell.runs = static_cast<GRIDBLOCK*>(grown);
    cell.runs[cell.runCount++] = run;
    return true;
}

// Adds one unit by widening a one-row run that ends just before it or starts just after it,
// otherwise as a new 1 by 1 run. With a run at column 3 of width 2, column 5 in the same row
// widens it to 3; column 2 moves its start to 2. Runs made to meet by this are joined later by
// merge_runs.
void add_unit_run(GRIDCELL& cell, int c, int r) {
    for (int i = 0; i < cell.runCount; ++i) {
        GRIDBLOCK& run = cell.runs[i];
        if (run.row != r || run.rows != 1) continue;
        if (run.column + run.columns == c) {
            ++run.columns;
            return;
        }
        if (run.column - 1 == c) {
            --run.column;
            ++run.columns;
            return;
        }
    }
    append_run(cell, GRIDBLOCK{c, r, 1, 1});
}

// Joins runs side by side first, then stacks runs of equal column range. Two rows that each hold
// columns 0 to 2 become one run of 3 columns by 2 rows. Horizontal joining comes first because
// stacking needs equal widths.
void merge_runs(GRIDCELL& cell) {
    if (cell.runCount < 2) return;
    std::vector<GRIDBLOCK> runs(cell.runs, cell.runs + cell.runCount);
    for (int dir = 0; dir < 2; ++dir) {
        bool joined = true;
        while (joined) {
            joined = false;
            for (size_t i = 0; i < runs.size() && !joined; ++i)
                for (size_t j = 0; j < runs.size() && !joined; ++j) {
                    if (i == j) continue;
                    GRIDBLOCK &a = runs[i], &b = runs[j];
                    if (dir == 0 && a.row == b.row && a.rows == b.rows && a.column + a.columns == b.column) {
                        a.columns += b.columns;
                        // Erasing shifts later elements and invalidates a and b, so the width is
                        // added beforehand and both loops restart through joined.
                        runs.erase(runs.begin() + static_cast<long>(j));
                        joined = true;
                    } else if (dir == 1 && a.column == b.column && a.columns == b.columns && a.row + a.rows == b.row) {
                        a.rows += b.rows;
                        runs.erase(runs.begin() + static_cast<long>(j));
                        joined = true;
                    }
                }
        }
    }
    // Merging never increases the number of runs, so the result fits the existing array without
    // reallocation.
    std::copy(runs.begin(), runs.end(), cell.runs);
    cell.runCount = static_cast<int32_t>(runs.size());
}

// A block under construction, in units relative to the table's corner. units counts the labelled
// units inside it, so units equal to cw * rh means the rectangle is completely filled. An absorbed
// block is only marked dead, which keeps the indexes used as labels valid.
struct Blk {
    int c0, r0, cw, rh, units;
    bool alive;
};

// Splits a table into rectangular blocks and appends them to out. Units sharing a cell are flooded
// into one block, incomplete rectangles swallow blocks that intrude into them, and neighbours with
// a matching side are joined. Only cells with mark set take part, so the caller must mark the
// table's cells first.
void make_blocks(Nest& ns, const Table& t, std::vector<GRIDBLOCK>& out) {
    const int w = t.cw, h = t.rh;
    std::vector<std::vector<int>> list(static_cast<size_t>(w) * h);
    auto at = [h](int i, int j) { return static_cast<size_t>(i) * h + j; };
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < h; ++j)
            for (int k = 0; k < ns.n; ++k) {
                const GRIDCELL& c = ns.cell(k);
                const int x = t.c0 + i, y = t.r0 + j;
                // Coverage here comes from the cell's bounding span, not its unit list, and a span
                // below 1 counts as 1.
                if (c.mark && x >= c.column && x < c.column + std::max(1, c.columnSpan) && y >= c.row &&
                    y < c.row + std::max(1, c.rowSpan))
                    list[at(i, j)].push_back(k);
            }
    std::vector<int> label(static_cast<size_t>(w) * h, 0);
    // Entry 0 is a placeholder, so that label 0 can mean a unit without a block and every other
    // label is directly a block index.
    std::vector<Blk> blocks(1);
    auto share = [&](size_t a, size_t b) {
        for (int x : list[a])
            if (std::find(list[b].begin(), list[b].end(), x) != list[b].end()) return true;
        return false;
    };
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < h; ++j) {
            if (list[at(i, j)].empty() || label[at(i, j)]) continue;
            const int id = static_cast<int>(blocks.size());
            Blk b{i, j, 1, 1, 0, true};
            std::vector<std::pair<int, int>> stack{{i, j}};
            // Labelled when pushed rather than when popped, so a unit enters the stack once and
            // units is not counted twice.
            label[at(i, j)] = id;
            int x1 = i, y1 = j, x2 = i, y2 = j;
            while (!stack.empty()) {
                auto [x, y] = stack.back();
                stack.pop_back();
                ++b.units;
                x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
                const int nx[4] = {x + 1, x - 1, x, x}, ny[4] = {y, y, y + 1, y - 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h || label[at(nx[k], ny[k])]) continue;
                    // Being adjacent is not enough: both units must have a cell in common. Two
                    // plain cells side by side therefore start as separate blocks.
                    if (!share(at(x, y), at(nx[k], ny[k]))) continue;
                    label[at(nx[k], ny[k])] = id;
                    stack.push_back({nx[k], ny[k]});
                }
            }
            b.c0 = x1, b.r0 = y1, b.cw = x2 - x1 + 1, b.rh = y2 - y1 + 1;
            blocks.push_back(b);
        }
    // Merges block from into block into: relabels its units, takes the joint bounding box and adds
    // the unit counts. The far edges are computed before c0 and r0 change, because the old widths
    // are relative to the old corners.
    auto absorb = [&](int into, int from) {
        Blk &a = blocks[static_cast<size_t>(into)], &b = blocks[static_cast<size_t>(from)];
        for (int& l : label)
            if (l == from) l = into;
        const int x2 = std::max(a.c0 + a.cw, b.c0 + b.cw), y2 = std::max(a.r0 + a.rh, b.r0 + b.rh);
        a.c0 = std::min(a.c0, b.c0), a.r0 = std::min(a.r0, b.r0);
        a.cw = x2 - a.c0, a.rh = y2 - a.r0;
        a.units += b.units;
        b.alive = false;
    };
    // An L-shaped block has fewer units than its box, so any other block with a unit inside that
    // box is absorbed. The box may grow by this and reach further blocks, hence the restart.
    // Uncovered units carry label 0 and are skipped, so a block may keep holes. Each absorption
    // kills a block, which bounds the loop.
    for (bool again = true; again;) {
        again = false;
        for (size_t a = 1; a < blocks.size() && !again; ++a) {
            Blk& A = blocks[a];
            if (!A.alive || A.units == A.cw * A.rh) continue;
            for (int i = A.c0; i < A.c0 + A.cw && !again; ++i)
                for (int j = A.r0; j < A.r0 + A.rh && !again; ++j) {
                    const int l = label[at(i, j)];
                    if (l && l != static_cast<int>(a)) {
                        absorb(static_cast<int>(a), l);
                        again = true;
                    }
                }
        }
    }
    // Alternates horizontal and vertical joins until both directions in a row find nothing, since
    // one join can enable another. For two 1 by 1 blocks under a 2 by 1 block, the lower two join
    // sideways first and then match the upper one's width.
    for (int idle = 0, dir = 0; idle < 2; dir ^= 1) {
        bool joined = false;
        for (size_t a = 1; a < blocks.size(); ++a)
            for (size_t b = 1; b < blocks.size(); ++b) {
                Blk &A = blocks[a], &B = blocks[b];
                if (a == b || !A.alive || !B.alive) continue;
                const bool ok = dir == 0 ? (B.c0 == A.c0 + A.cw && B.r0 == A.r0 && B.rh == A.rh)
                                         : (B.r0 == A.r0 + A.rh && B.c0 == A.c0 && B.cw == A.cw);
                if (ok) {
                    absorb(static_cast<int>(a), static_cast<int>(b));
                    joined = true;
                }
            }
        idle = joined ? 0 : idle + 1;
    }
    // Dead blocks leave gaps, so survivors get their position in out. As out collects the blocks
    // of all tables, cell.block ends up as an index into the final g->blocks.
    std::vector<int> number(blocks.size(), -1);
    for (size_t b = 1; b < blocks.size(); ++b)
        if (blocks[b].alive) {
            number[b] = static_cast<int>(out.size());
            out.push_back(GRIDBLOCK{t.c0 + blocks[b].c0, t.r0 + blocks[b].r0, blocks[b].cw, blocks[b].rh});
        }
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < h; ++j)
            if (label[at(i, j)])
                for (int k : list[at(i, j)]) ns.cell(k).block = number[static_cast<size_t>(label[at(i, j)])];
}

}  // namespace

// Fills in levels, parents, tables, cell order, runs, blocks and line attributes for the first n
// cells. Returns 0 on success, 327680 for missing input or when no table results, and 1 when
// memory runs out. On a late failure g may already be partly updated. work must hold n entries
// parallel to the cells.
int gridinfo_build_nesting(GRIDINFO* g, int n, WORKCELL* work) {
    if (!g || n <= 0 || !g->cells) return 327680;
    try {
        Nest ns{g, n, g->ncols, g->nrows, {}};
        ns.cover.resize(static_cast<size_t>(std::max(0, ns.nc)) * std::max(0, ns.nr));
        for (int i = 0; i < n; ++i)
            for (int u = 0; u < g->cells[i].unitCount; ++u) {
                const GRIDPOINT p = g->cells[i].units[u];
                if (p.column >= 0 && p.row >= 0 && p.column < ns.nc && p.row < ns.nr)
                    ns.cover[ns.at(p.column, p.row)].push_back(i);
            }
        ns.assign_levels();
        int maxLevel = 0;
        for (int i = 0; i < n; ++i) maxLevel = std::max(maxLevel, ns.cell(i).level);
        std::vector<Table> tables;
        int numbers = 0;
        std::vector<int> label(ns.cover.size());
        for (int L = 0; L <= maxLevel; ++L) {
            std::vector<uint8_t> marked(ns.cover.size(), 0);
            for (size_t u = 0; u < ns.cover.size(); ++u)
                for (int i : ns.cover[u])
                    if (ns.cell(i).level == L) marked[u] = 1;
            // Labels restart at 0 for each level while new numbers continue after base, so table
            // numbers stay unique across levels.
            std::fill(label.begin(), label.end(), 0);
            const int base = numbers;
            int next = base;
            for (int c = 0; c < ns.nc; ++c)
                for (int r = 0; r < ns.nr; ++r) {
                    if (!marked[ns.at(c, r)] || label[ns.at(c, r)]) continue;
                    label[ns.at(c, r)] = ++next;
                    std::vector<std::pair<int, int>> stack{{c, r}};
                    while (!stack.empty()) {
                        auto [x, y] = stack.back();
                        stack.pop_back();
                        const int nx[4] = {x + 1, x - 1, x, x}, ny[4] = {y, y, y + 1, y - 1};
                        for (int k = 0; k < 4; ++k) {
                            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= ns.nc || ny[k] >= ns.nr) continue;
                            const size_t q = ns.at(nx[k], ny[k]);
                            if (!marked[q] || label[q]) continue;
                            label[q] = next;
                            stack.push_back({nx[k], ny[k]});
                        }
                    }
                }
            // The label of a cell's first unit stands for the whole cell; 0 means no unit or one
            // outside the grid.
            auto first_label = [&](int i) {
                const GRIDCELL& c = ns.cell(i);
                if (c.unitCount <= 0) return 0;
                const GRIDPOINT p = c.units[0];
                if (p.column < 0 || p.row < 0 || p.column >= ns.nc || p.row >= ns.nr) return 0;
                return label[ns.at(p.column, p.row)];
            };
            // Regions that do not touch still form one table if a cell of each lies on a common
            // grid line. The higher label is replaced by the lower one everywhere.
            for (int i = 0; i < n; ++i) {
                if (ns.cell(i).level != L) continue;
                for (int j = 0; j < n; ++j) {
                    if (j == i || ns.cell(j).level != L) continue;
                    const int a = first_label(i), b = first_label(j);
                    if (!a || !b || a == b || !ns.share_line(i, j)) continue;
                    const int hi = std::max(a, b), lo = std::min(a, b);
                    for (int& l : label)
                        if (l == hi) l = lo;
                }
            }
            // Merging leaves gaps in the numbering. With base 0 and label 2 merged into 1, labels
            // 1 and 3 remain and become 1 and 2, so the next loop can count straight from base + 1
            // to k.
            std::vector<int> renum(static_cast<size_t>(next) + 1, 0);
            for (int l : label)
                if (l > base) renum[static_cast<size_t>(l)] = 1;
            int k = base;
            for (size_t l = static_cast<size_t>(base) + 1; l < renum.size(); ++l)
                if (renum[l]) renum[l] = ++k;
            for (int num = base + 1; num <= k; ++num) {
                // The extent starts inverted, with the minimum past the grid and the maximum at
                // -1, so the first unit found sets both. Each num has at least one unit, since
                // renum marks only labels still in use.
                Table t{ns.nc, ns.nr, 0, 0, {}, num, L};
                int c1 = -1, r1 = -1;
                for (int c = 0; c < ns.nc; ++c)
                    for (int r = 0; r < ns.nr; ++r) {
                        const int l = label[ns.at(c, r)];
                        if (l > base && renum[static_cast<size_t>(l)] == num) {
                            t.c0 = std::min(t.c0, c), t.r0 = std::min(t.r0, r);
                            c1 = std::max(c1, c), r1 = std::max(r1, r);
                        }
                    }
                t.cw = c1 - t.c0 + 1;
                t.rh = r1 - t.r0 + 1;
                t.mask.assign(static_cast<size_t>(t.cw) * t.rh, 0);
                for (int c = t.c0; c <= c1; ++c)
                    for (int r = t.r0; r <= r1; ++r) {
                        const int l = label[ns.at(c, r)];
                        if (l > base && renum[static_cast<size_t>(l)] == num)
                            t.mask[static_cast<size_t>(c - t.c0) * t.rh + (r - t.r0)] = 1;
                    }
                tables.push_back(std::move(t));
            }
            numbers = k;
        }
        if (tables.empty()) return 327680;
        for (int i = 0; i < n; ++i) ns.cell(i).order = i;
        for (size_t i = 0; i < tables.size(); ++i) tables[i].number = static_cast<int>(i) + 1;
        std::vector<GRIDBLOCK> blocks;
        for (const Table& t : tables) {
            bool any = false;
            for (int i = 0; i < n; ++i) {
                GRIDCELL& c = ns.cell(i);
                // Cleared for all cells on every table, because the ordering below and make_blocks
                // use mark to mean membership in the current table.
                c.mark = 0;
                if (c.level != t.level) continue;
                for (int u = 0; u < c.unitCount; ++u)
                    if (t.has(c.units[u].column, c.units[u].row)) {
                        c.mark = 1;
                        c.table = t.number - 1;
                        any = true;
                        break;
                    }
            }
            if (!any) continue;
            for (int i = 0; i < n; ++i) {
                GRIDCELL& c = ns.cell(i);
                if (!c.mark) continue;
                // Cells without exactly four vertices get runs over every table unit they really
                // cover, as their span may include units that are not theirs. Wherever they
                // overlap another marked cell with a smaller order, the two swap, so this cell
                // comes earlier.
                if (c.vertexCount != 4) {
                    for (int x = c.column; x < c.column + c.columnSpan; ++x)
                        for (int y = c.row; y < c.row + c.rowSpan; ++y) {
                            if (!t.has(x, y)) continue;
                            bool mine = false;
                            for (int o : ns.cover[ns.at(x, y)]) {
                                if (o == i) {
                                    mine = true;
                                    continue;
                                }
                                if (ns.cell(o).mark && ns.cell(o).order < c.order) std::swap(ns.cell(o).order, c.order);
                            }
                            if (mine) add_unit_run(c, x, y);
                        }
                } else {
                    for (int u = 0; u < c.unitCount; ++u) {
                        const GRIDPOINT p = c.units[u];
                        if (!t.has(p.column, p.row)) continue;
                        const std::vector<int>& list = ns.cover[ns.at(p.column, p.row)];
                        // A four-vertex cell needs runs only where it overlaps; a unit it holds
                        // alone adds none.
                        if (list.size() < 2) continue;
                        bool added = false;
                        for (int o : list) {
                            GRIDCELL& oc = ns.cell(o);
                            if (o == i || !oc.mark) continue;
                            // Makes order agree with the peeling levels. If c has firstLevel 0 and
                            // order 5 while oc has firstLevel 1 and order 2, they swap, so c gets
                            // 2. Equal first levels leave the order as it is.
                            if (c.order != oc.order && c.firstLevel != oc.firstLevel &&
                                ((c.firstLevel < oc.firstLevel) != (c.order < oc.order)))
                                std::swap(c.order, oc.order);
                            // The cell with the smaller order records the shared unit. added stops
                            // a second entry when three or more cells overlap there, while the
                            // loop goes on comparing orders.
                            if (c.order < oc.order && !added) {
                                add_unit_run(c, p.column, p.row);
                                added = true;
                            }
                        }
                    }
                }
            }
            // Runs are merged only after the table's cells are all processed, since add_unit_run
            // extends one-row runs and would not extend taller ones.
            for (int i = 0; i < n; ++i)
                if (ns.cell(i).mark) merge_runs(ns.cell(i));
            make_blocks(ns, t, blocks);
        }
        // At least one element is requested, so an empty block list does not ask for a zero-sized
        // allocation.
        g->blocks = static_cast<GRIDBLOCK*>(ocr_mem_calloc(std::max<size_t>(1, blocks.size()), sizeof(GRIDBLOCK), OCR_MEM_HERE));
        if (!g->blocks) return 1;
        std::copy(blocks.begin(), blocks.end(), g->blocks);
        g->nblocks = static_cast<int32_t>(blocks.size());
        // Area rectangles of cells with runs; a run giving an empty rectangle is dropped so
        // that runs and rectangles stay in step.
        for (int i = 0; i < n; ++i) {
            GRIDCELL& c = ns.cell(i);
            WORKCELL& wc = work[i];
            // Existing rectangles belong to the first runs; only runs beyond rectCount still need
            // one.
            if (wc.rectCount >= c.runCount) continue;
            void* grown = ocr_mem_realloc(wc.rects, static_cast<size_t>(c.runCount) * sizeof(CELLRECT), OCR_MEM_HERE);
            if (!grown) return 1;
            wc.rects = static_cast<CELLRECT*>(grown);
            int kept = wc.rectCount;
            for (int k = wc.rectCount; k < c.runCount; ++k) {
                const GRIDBLOCK run = c.runs[k];
                // A run reaching the last column ends at index ncols, one past the entries used
                // here, so the lookup is clamped: with 5 columns, index 5 reads entry 4. Rows are
                // treated likewise.
                auto colx = [&](int col) { return g->cols[std::min(std::max(col, 0), g->ncols - 1)]; };
                auto rowy = [&](int row) { return g->rows[std::min(std::max(row, 0), g->nrows - 1)]; };
                // The rectangle is the run's line coordinates clipped to the cell's own box.
                const int x1 = std::max<int>(wc.x1, colx(run.column)), x2 = std::min<int>(wc.x2, colx(run.column + run.columns));
                const int y1 = std::max<int>(wc.y1, rowy(run.row)), y2 = std::min<int>(wc.y2, rowy(run.row + run.rows));
                if (x1 >= x2 || y1 >= y2) continue;
                // kept never passes k, so moving a run forward cannot overwrite one that is still
                // to be read.
                c.runs[kept] = run;
                wc.rects[kept++] = CELLRECT{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                                            static_cast<int16_t>(y2)};
            }
            wc.rectCount = static_cast<int16_t>(kept);
            c.runCount = kept;
        }
        // Each cell stamps its level and table on its four border lines. Where cells share a line,
        // the one with the highest index wins, and an index outside the line array is ignored.
        for (int i = 0; i < n; ++i) {
            const GRIDCELL& c = ns.cell(i);
            auto set = [&](GRIDLINE* lines, int count, int idx) {
                if (idx >= 0 && idx < count) lines[idx].level = c.level, lines[idx].table = c.table;
            };
            set(g->vlines, g->nvlines, c.leftLine);
            set(g->hlines, g->nhlines, c.topLine);
            set(g->vlines, g->nvlines, c.rightLine);
            set(g->hlines, g->nhlines, c.bottomLine);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}
