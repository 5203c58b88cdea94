/*
 * Works out which coloured frames surround each table cell of a page and writes the matching
 * colour group ids into per-cell entries. colorcorner_build runs first and lists the cells, nested
 * tables included, together with the distinct frame colours. colorcorner_table_group then visits
 * the tables in that same order, a shared cursor tying each table to its slice of the cell list.
 * For a table in more than one colour it joins the frame pieces into a graph of corners, ranks the
 * colours by peeling them off and traces closed frames through what the ranking leaves to search.
 * The caller owns both arrays and returns them through colorcorner_free_output.
 */
#include "colorcorner.h"

#include <algorithm>
#include <map>
#include <new>
#include <vector>

#include "core_services.h"

namespace {

// Gate for the graph code, which takes the first and last piece of each side: sides 0 to 3 (left,
// top, right, bottom) must each have a positive count and a piece array.
bool has_all_frames(const ocr_doc_area* a) {
    for (int s = 0; s < 4; ++s) {
        const ocr_doc_frame_pieces* f = colorcorner_side(a, s);
        if (!f || f->count <= 0 || !f->pieces) return false;
    }
    return true;
}

// Calls fn for the non-null pieces of one side in stored order; a missing side or piece array
// simply yields no calls.
template <class Fn>
void each_piece(const ocr_doc_area* a, int side, Fn fn) {
    const ocr_doc_frame_pieces* f = colorcorner_side(a, side);
    for (int32_t i = 0; f && f->pieces && i < f->count; ++i)
        if (f->pieces[i]) fn(f->pieces[i]);
}

// The cell areas of a table-group block, tables then areas in order.
std::vector<ocr_doc_area*> group_areas(const ocr_doc_block* b) {
    // Null areas are kept in the result so that positions here match the records counted and
    // filled by colorcorner_build; only null tables are passed over.
    std::vector<ocr_doc_area*> out;
    for (uint32_t c = 0; c < b->cell_count; ++c)
        for (uint32_t a = 0; b->cells[c] && a < b->cells[c]->area_count; ++a) out.push_back(b->cells[c]->areas[a]);
    return out;
}

// Fills the cell records and gathers the distinct frame colours in one pass. It is
// brace-initialised by position, so the field order matters to colorcorner_build.
struct builder {
    colorcorner_cell* cells;
    uint32_t total, next = 0;
    std::vector<colorcorner_group> groups;
    uint32_t capacity;

    void walk(ocr_doc_area* area) {
        for (uint32_t i = 0; i < area->block_count; ++i) {
            ocr_doc_block* b = area->blocks[i];
            if (!b || b->kind != 1) continue;
            const std::vector<ocr_doc_area*> areas = group_areas(b);
            for (ocr_doc_area* a : areas) {
                // A record is used up even for a null or partly framed area, because the later
                // cursor arithmetic counts those too.
                if (next < total) cells[next++].area = a;
                if (!a || !has_all_frames(a)) continue;
                for (int s = 0; s < 4; ++s) each_piece(a, s, [&](ocr_doc_rule* p) { note(&p->color); });
            }
            // Nested tables come after all areas of the enclosing block, not interleaved with
            // them. colorcorner_table_group advances its cursor in this same order, and changing
            // one without the other would attach entries to the wrong cells.
            for (ocr_doc_area* a : areas)
                if (a) walk(a);
        }
    }
    // Adds a colour once, compared by palette colour pointer. The group keeps the address of the
    // first slot met, which lies inside the document, so the page must outlive the groups.
    void note(ocr_color_slot* slot) {
        if (!slot->color) return;
        for (const colorcorner_group& g : groups)
            if (g.slot->color == slot->color) return;
        if (groups.size() >= capacity) return;
        // Ids start at 1 in order of discovery and stay with the group when colorcorner_peel later
        // reorders the array.
        groups.push_back({slot, uint32_t(groups.size() + 1), 0, 0});
    }
};

// ---- the corner graph of one table group

struct piece_rec {
    ocr_doc_rule* piece;
    uint32_t id;
    // Taken from the rule's own id; pieces sharing it are treated as parts of one straight line,
    // and 0 keeps a horizontal piece out of the chains.
    uint32_t line_group;
    uint32_t cell;
    int32_t colour;  // palette index
    int side;
};

// A meeting point of frame pieces. The first four pointers are the pieces leaving it, the other
// four the corners at the far ends of those pieces; an arm can be set while its neighbour is still
// null.
struct corner {
    piece_rec *up = nullptr, *down = nullptr, *left = nullptr, *right = nullptr;
    corner *upper = nullptr, *lower = nullptr, *leftn = nullptr, *rightn = nullptr;
};

struct cell_corners {
    ocr_doc_area* area;
    corner *tl, *bl, *br, *tr;
};

bool same_ends(const ocr_doc_rule* a, const ocr_doc_rule* b) {
    return a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2;
}

// Owns the piece records and corners and deletes them at the end; the other containers and the
// links between corners only borrow them.
struct graph {
    std::vector<ocr_doc_area*> areas;
    std::map<const ocr_doc_rule*, piece_rec*> by_piece;
    std::vector<piece_rec*> distinct;
    std::vector<std::vector<piece_rec*>> sides;  // per cell, per side: [cell * 4 + side]
    std::vector<corner*> corners;
    std::vector<cell_corners> cc;

    ~graph() {
        for (piece_rec* p : distinct) delete p;
        for (corner* c : corners) delete c;
    }

    // Returns the one record of a piece, so a rule object shared by two neighbouring cells becomes
    // a single arm. The cell and side stored are those of the first cell that reached it.
    piece_rec* rec(ocr_doc_rule* p, uint32_t cell, int side) {
        auto it = by_piece.find(p);
        if (it != by_piece.end()) return it->second;
        piece_rec* r = new piece_rec{p, uint32_t(distinct.size() + 1), p->id, cell, p->color.index, side};
        distinct.push_back(r);
        by_piece[p] = r;
        return r;
    }

    void collect() {
        sides.resize(areas.size() * 4);
        for (size_t i = 0; i < areas.size(); ++i)
            for (int s = 0; s < 4; ++s)
                each_piece(areas[i], s, [&](ocr_doc_rule* p) { sides[i * 4 + s].push_back(rec(p, uint32_t(i), s)); });
    }

    template <class Pred>
    std::vector<corner*> find(Pred pred) const {
        std::vector<corner*> out;
        for (corner* c : corners)
            if (pred(c)) out.push_back(c);
        return out;
    }
    // First corner, in order of creation, whose chosen arm is p; null when there is none.
    corner* first(piece_rec* corner::*arm, const piece_rec* p) const {
        for (corner* c : corners)
            if (c->*arm == p) return c;
        return nullptr;
    }

    // Chains of the horizontal pieces, then every cell's corners; false when the group
    // cannot be walked.
    bool build() {
        std::vector<piece_rec*> hs;
        for (size_t i = 0; i < areas.size(); ++i)
            for (int s : {1, 3})
                for (piece_rec* r : sides[i * 4 + s])
                    if (std::find(hs.begin(), hs.end(), r) == hs.end()) hs.push_back(r);
        // Descending line groups put the pieces of group 0 last, where the chain loop stops.
        // Within a group the pieces run from left to right.
        std::stable_sort(hs.begin(), hs.end(), [](const piece_rec* a, const piece_rec* b) {
            if (a->line_group != b->line_group) return a->line_group > b->line_group;
            if (a->piece->x1 != b->piece->x1) return a->piece->x1 < b->piece->x1;
            return a->piece->y1 < b->piece->y1;
        });
        for (size_t i = 0; i < hs.size() && hs[i]->line_group > 0;) {
            const uint32_t lg = hs[i]->line_group;
            // Each line starts with a corner of its own, so a line of k pieces yields k + 1
            // corners and separate lines never share one here.
            corner* c = new corner;
            corners.push_back(c);
            for (; i < hs.size() && hs[i]->line_group == lg; ++i) {
                // Pieces of a line must adjoin with inclusive ends: after a piece spanning 0 to 99
                // the next has to start at 100. A gap or overlap gives up on the whole table's
                // graph.
                if (c->left && uint32_t(c->left->piece->x2) + 1 != hs[i]->piece->x1) return false;
                corner* n = new corner;
                corners.push_back(n);
                c->right = hs[i], c->rightn = n;
                n->left = hs[i], n->leftn = c;
                c = n;
            }
        }
        cc.resize(areas.size());
        for (size_t i = 0; i < areas.size(); ++i) {
            const auto& top = sides[i * 4 + 1];
            const auto& bottom = sides[i * 4 + 3];
            const auto& left = sides[i * 4 + 0];
            const auto& right = sides[i * 4 + 2];
            cell_corners& k = cc[i];
            k.area = areas[i];
            // The horizontal chains fix the cell's corners: the first top piece leaves the
            // top-left corner to the right, and the last one enters the top-right corner from the
            // left. This relies on each side listing its pieces left to right or top to bottom.
            k.tl = first(&corner::right, top.front());
            k.tr = first(&corner::left, top.back());
            k.bl = first(&corner::right, bottom.front());
            k.br = first(&corner::left, bottom.back());
            // A side whose end piece has line group 0 is in no chain, so its corner is not found
            // and the table cannot be walked.
            if (!k.tl || !k.tr || !k.bl || !k.br) return false;
            k.tl->down = left.front();
            k.tr->down = right.front();
            k.bl->up = left.back();
            k.br->up = right.back();
        }
        // Needs its own pass: the search for the corner below looks at up arms, which may be set
        // by a cell handled later in the previous loop.
        for (cell_corners& k : cc) {
            k.tl->lower = first(&corner::up, k.tl->down);
            k.tr->lower = first(&corner::up, k.tr->down);
            k.bl->upper = first(&corner::down, k.bl->up);
            k.br->upper = first(&corner::down, k.br->up);
        }
        // The cut sides are joined up before the check, since consistent() tests the links as they
        // finally stand.
        return multi_piece_sides() && consistent();
    }

    // Joins the vertical sides made of several pieces. There the top corner's down arm and the
    // bottom corner's up arm are different pieces, so the direct lookup in build() cannot link the
    // corners along the side.
    bool multi_piece_sides() {
        std::vector<piece_rec*> vs;
        for (size_t i = 0; i < areas.size(); ++i)
            for (int s : {0, 2})
                for (piece_rec* r : sides[i * 4 + s])
                    if (std::find(vs.begin(), vs.end(), r) == vs.end()) vs.push_back(r);
        // Top to bottom within a line group, so the pieces between a side's first and last piece
        // form one contiguous stretch of vs.
        std::stable_sort(vs.begin(), vs.end(), [](const piece_rec* a, const piece_rec* b) {
            if (a->line_group != b->line_group) return a->line_group > b->line_group;
            if (a->piece->y1 != b->piece->y1) return a->piece->y1 < b->piece->y1;
            return a->piece->x1 < b->piece->x1;
        });
        auto position = [&](const piece_rec* p) {
            for (size_t i = 0; i < vs.size(); ++i)
                if (vs[i]->id == p->id) return long(i);
            return -1L;
        };
        for (cell_corners& k : cc) {
            // Both sides of a cell may be cut; each is joined up on its own.
            for (int side = 0; side < 2; ++side) {
                corner* top = side ? k.tr : k.tl;
                corner* bottom = side ? k.br : k.bl;
                if (!top->down || !bottom->up || top->down == bottom->up) continue;
                const long a = position(top->down), b = position(bottom->up);
                if (a < 0 || b < 0 || a > b) continue;
                // The pieces of this side from top to bottom, both ends included.
                const std::vector<piece_rec*> run(vs.begin() + a, vs.begin() + b + 1);
                // Completes the arms first: a corner ending one piece also starts the next, even
                // if only one of the two was known from its cells. The linking below searches by
                // these arms.
                for (size_t i = 0; i < run.size(); ++i) {
                    for (corner* c : corners) {
                        if (c->up == run[i] && i + 1 < run.size()) c->down = run[i + 1];
                        if (c->down == run[i] && i > 0) c->up = run[i - 1];
                    }
                }
                // Links corners that are one piece apart. With pieces p0 and p1, the middle corner
                // has p0 above and p1 below: it is linked down to the corner whose up arm is p1,
                // and up to the corner whose down arm is p0.
                for (size_t i = 0; i < run.size(); ++i) {
                    if (i + 1 < run.size())
                        for (corner* c : find([&](corner* x) { return x->up == run[i]; }))
                            for (corner* d : find([&](corner* x) { return x->up == run[i + 1]; })) {
                                c->lower = d;
                                d->upper = c;
                            }
                    if (i > 0)
                        for (corner* c : find([&](corner* x) { return x->down == run[i]; }))
                            for (corner* d : find([&](corner* x) { return x->down == run[i - 1]; })) {
                                c->upper = d;
                                d->lower = c;
                            }
                }
            }
        }
        return true;
    }

    // Opposite arms must belong to the same line and each neighbour link must be mutual. The frame
    // walk depends on this, as it follows links without checking positions.
    bool consistent() const {
        for (const corner* c : corners) {
            if (c->up && c->down && c->up->line_group != c->down->line_group) return false;
            if (c->left && c->right && c->left->line_group != c->right->line_group) return false;
            if (c->lower && c->lower->upper != c) return false;
            if (c->upper && c->upper->lower != c) return false;
            if (c->leftn && c->leftn->rightn != c) return false;
            if (c->rightn && c->rightn->leftn != c) return false;
        }
        return true;
    }

    // The cell whose side holds a piece with exactly the arm's end points.
    long cell_on(int side, const piece_rec* arm) const {
        for (size_t i = 0; i < areas.size(); ++i)
            for (const piece_rec* r : sides[i * 4 + side])
                if (same_ends(r->piece, arm->piece)) return long(i);
        return -1;
    }
};

// Depth-first walk of the frame of one colour from the top-left corner S.
struct frame_walk {
    const graph& g;
    const corner* start;
    int32_t colour;
    std::vector<long> cells;
    // Corner and phase pairs known to lead nowhere. Start and colour are fixed for a walk, so the
    // outcome does not depend on the route taken there, and remembering it avoids searching the
    // same branches repeatedly.
    std::map<std::pair<const corner*, int>, bool> failed;

    bool usable(const piece_rec* arm, const corner* next) const { return arm && next && arm->colour == colour; }

    // Steps from corner c in phase p.
    bool from(const corner* c, int p) {
        if (failed.count({c, p})) return false;
        // Going straight on is tried before turning, so the walk turns early only when the longer
        // line does not lead back to the start.
        for (int phase : {p, p + 1}) {
            if (phase > 3 || (phase == p + 1 && p == 3)) break;
            const piece_rec* arm;
            const corner* next;
            switch (phase) {
            case 0: arm = c->down, next = c->lower; break;
            case 1: arm = c->right, next = c->rightn; break;
            case 2: arm = c->up, next = c->upper; break;
            default: arm = c->left, next = c->leftn; break;
            }
            if (!usable(arm, next)) continue;
            // The enclosed cell lies to the left of the direction of travel: going down, the piece
            // is on that cell's left side; going right, on its bottom side.
            static const int kSide[4] = {0, 3, 2, 1};  // left, bottom, right, top
            const size_t mark = cells.size();
            cells.push_back(g.cell_on(kSide[phase], arm));
            // Only a leftward step onto the start corner closes the frame. On failure the cells
            // added since mark are dropped, so a finished walk holds just those of the successful
            // route.
            if ((phase == 3 && next == start) || from(next, phase)) return true;
            cells.resize(mark);
        }
        failed[{c, p}] = true;
        return false;
    }
};

}  // namespace

// Ranks colours by removing them one at a time. A colour may go if no corner is then left with
// exactly one arm, that is, if no remaining line is left with a loose end. Returns the number
// removed; arms is changed in place.
int colorcorner_peel(uint32_t (*arms)[4], size_t n, colorcorner_group* groups, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) groups[i].peel_order = 0, groups[i].done = 0;
    uint32_t order = 0;
    std::vector<uint32_t> saved(n * 4);
    for (;;) {
        bool peeled = false;
        for (uint32_t i = 0; i < count && !peeled; ++i) {
            colorcorner_group& gr = groups[i];
            if (gr.done) continue;
            // Arms hold the palette index plus one, keeping 0 free for a missing arm: index 0 is
            // stored as 1.
            const uint32_t colour = uint32_t(gr.slot->index) + 1;
            for (size_t k = 0; k < n; ++k)
                for (int a = 0; a < 4; ++a) saved[k * 4 + a] = arms[k][a];
            bool had = false, single = false;
            for (size_t k = 0; k < n; ++k)
                for (int a = 0; a < 4; ++a)
                    if (arms[k][a] == colour) arms[k][a] = 0, had = true;
            for (size_t k = 0; k < n && had; ++k)
                if ((arms[k][0] != 0) + (arms[k][1] != 0) + (arms[k][2] != 0) + (arms[k][3] != 0) == 1) single = true;
            // A colour absent from this table is not ranked, and one that leaves a loose end is
            // put back to be tried again after another removal. For a lone corner with arms {5, 5,
            // 0, 7}, removing 5 leaves only the 7, so it is restored; 7 goes first with order 1,
            // then 5 with order 2.
            if (!had || single) {
                for (size_t k = 0; k < n; ++k)
                    for (int a = 0; a < 4; ++a) arms[k][a] = saved[k * 4 + a];
                continue;
            }
            gr.peel_order = ++order;
            gr.done = -1;
            // Ends the scan so that the next round starts again from the first group, which this
            // removal may have made removable.
            peeled = true;
        }
        if (!peeled) break;
    }
    // Unranked groups keep order 0 and move to the front, ahead of the ranked ones; ties keep
    // their earlier order.
    std::stable_sort(groups, groups + count,
                     [](const colorcorner_group& a, const colorcorner_group& b) { return a.peel_order < b.peel_order; });
    return int(order);
}

// Returns 0 on success, 1 when there are no table cells or no palette colours in use, and 2 when
// memory runs out. The outputs stay null and zero unless it returns 0.
int colorcorner_build(ocr_doc_area* page, colorcorner_cell** cells, uint32_t* cell_count, colorcorner_group** groups,
                      uint32_t* group_count, ocr_palette* palette) {
    *cells = nullptr;
    *groups = nullptr;
    *cell_count = *group_count = 0;
    uint32_t total = 0;
    {
        // Cell areas of every table, nested ones included.
        struct counter {
            // Follows the same path as builder::walk and counts null areas as well, so the total
            // equals the number of records the walk fills.
            static void run(const ocr_doc_area* a, uint32_t* n) {
                for (uint32_t i = 0; i < a->block_count; ++i) {
                    const ocr_doc_block* b = a->blocks[i];
                    if (!b || b->kind != 1) continue;
                    for (uint32_t c = 0; c < b->cell_count; ++c) {
                        if (!b->cells[c]) continue;
                        *n += b->cells[c]->area_count;
                        for (uint32_t k = 0; k < b->cells[c]->area_count; ++k)
                            if (b->cells[c]->areas[k]) run(b->cells[c]->areas[k], n);
                    }
                }
            }
        };
        counter::run(page, &total);
    }
    if (!total) return 1;
    colorcorner_cell* out = COLOR_ALLOC(colorcorner_cell, total);
    if (!out) return 2;
    for (uint32_t k = 0; k < total; ++k) out[k].index = k;
    // Number of palette entries in use, which caps how many groups the builder collects.
    uint32_t used = 0;
    for (uint32_t i = 0; i < palette->count; ++i)
        if (palette->entries[i] && palette_entry_in_use(palette->entries[i])) ++used;
    if (!used) {
        COLOR_FREE(out);
        return 1;
    }
    colorcorner_group* array = nullptr;
    uint32_t n = 0;
    try {
        builder b{out, total, 0, {}, used};
        b.walk(page);
        n = uint32_t(b.groups.size());
        // At least one element is requested even without groups, so a null result can only mean
        // that memory ran out.
        array = COLOR_ALLOC(colorcorner_group, n ? n : 1);
        if (array) std::copy(b.groups.begin(), b.groups.end(), array);
    } catch (const std::bad_alloc&) {
        array = nullptr;
    }
    bool ok = array != nullptr;
    // Each cell gets one entry per colour group, indexed by the group's position at the time of
    // writing; the value stored is the group's id.
    for (uint32_t k = 0; ok && k < total; ++k) ok = (out[k].entries = COLOR_ALLOC(uint32_t, n ? n : 1)) != nullptr;
    if (!ok) {
        colorcorner_free_output(array, out, total);
        return 2;
    }
    *cells = out;
    *cell_count = total;
    *groups = array;
    *group_count = n;
    return 0;
}

// Marks the cells of one table block and then of the tables nested in it. The cursor must stand at
// this table's first record. Returns 0 normally, 2 when memory runs out and 4 when this table was
// marked and used up the last record.
int colorcorner_table_group(ocr_doc_area* area, uint32_t block_index, colorcorner_cell* cells, uint32_t* cursor,
                            uint32_t total, colorcorner_group* groups, uint32_t group_count, ocr_palette* palette) {
    (void)palette;
    ocr_doc_block* block = block_index < area->block_count ? area->blocks[block_index] : nullptr;
    if (!block || block->kind != 1) return 0;
    try {
        graph g;
        g.areas = group_areas(block);
        const uint32_t n = uint32_t(g.areas.size());
        const uint32_t base = *cursor;
        auto entry = [&](uint32_t i) -> uint32_t* {
            return base + i < total && cells[base + i].entries ? cells[base + i].entries : nullptr;
        };
        bool marked = false;
        bool all_framed = group_count > 0;
        // One area without a full frame rules out marking for this table, but the cursor still
        // advances and its nested tables are still visited.
        for (ocr_doc_area* a : g.areas) all_framed = all_framed && a && has_all_frames(a);
        if (all_framed) {
            // Colour runs along every side of every cell, in walking order.
            int runs = 0;
            const ocr_palette_color* last = nullptr;
            bool any = false;
            for (ocr_doc_area* a : g.areas)
                for (int s = 0; s < 4; ++s)
                    each_piece(a, s, [&](ocr_doc_rule* p) {
                        // Counts colour changes along the walk: A, A, B, A gives three runs.
                        // Exactly one run means a single colour throughout, and the corner graph
                        // is not needed.
                        if (!any || p->color.color != last) ++runs;
                        any = true;
                        last = p->color.color;
                    });
            if (runs == 1) {
                const ocr_palette_color* c = colorcorner_side(g.areas[0], 0)->pieces[0]->color.color;
                for (uint32_t k = 0; k < group_count; ++k)
                    if (groups[k].slot->color == c)
                        for (uint32_t i = 0; i < n; ++i)
                            if (uint32_t* e = entry(i)) e[0] = groups[k].id;
                marked = true;
            } else {
                g.collect();
                if (g.build()) {
                    std::vector<uint32_t> arms(g.corners.size() * 4);
                    for (size_t k = 0; k < g.corners.size(); ++k) {
                        const corner* c = g.corners[k];
                        const piece_rec* a[4] = {c->up, c->down, c->left, c->right};
                        // Same plus-one coding as colorcorner_peel expects. The peeling consumes
                        // this copy, while the frame walk reads the colours kept in the piece
                        // records.
                        for (int j = 0; j < 4; ++j) arms[k * 4 + j] = a[j] ? uint32_t(a[j]->colour) + 1 : 0;
                    }
                    const int peeled = colorcorner_peel(reinterpret_cast<uint32_t(*)[4]>(arms.data()),
                                                        g.corners.size(), groups, group_count);
                    uint32_t lowest = 0;  // first position searched
                    if (!peeled) {
                        // No colour could be removed, as when a corner joins just two arms of
                        // different colours. The groups are numbered as they stand and each colour
                        // is searched for frames.
                        for (uint32_t k = 0; k < group_count; ++k) groups[k].peel_order = k + 1;
                    } else {
                        uint32_t first = 0;
                        while (first < group_count && groups[first].peel_order != 1) ++first;
                        for (uint32_t i = 0; i < n; ++i)
                            if (uint32_t* e = entry(i)) e[0] = groups[first].id;
                        // The colour peeled first applies to every cell through entry 0, so the
                        // search starts behind it. If it was the only one peeled, group_count
                        // leaves the loop below with nothing to do.
                        lowest = peeled > 1 ? first + 1 : group_count;
                    }
                    // The decrement inside the test lets the unsigned index run down to lowest,
                    // inclusive, and stop there.
                    for (uint32_t gi = group_count; gi-- > lowest;) {
                        const int32_t colour = groups[gi].slot->index;
                        for (const corner* s : g.corners) {
                            // A frame's top-left corner needs this colour both to the right and
                            // downwards.
                            if (!s->right || !s->down || s->right->colour != colour || s->down->colour != colour)
                                continue;
                            frame_walk w{g, s, colour, {}, {}};
                            long own = -1;
                            for (size_t i = 0; i < g.cc.size() && own < 0; ++i)
                                if (g.cc[i].tl == s) own = long(i);
                            w.cells.push_back(own);
                            if (!w.from(s, 0)) continue;
                            // A cell may occur several times, for example once for each side of a
                            // one-cell frame; writing the same id again changes nothing. A -1
                            // stands for a piece without a cell.
                            for (long i : w.cells)
                                if (i >= 0)
                                    if (uint32_t* e = entry(uint32_t(i))) e[gi] = groups[gi].id;
                        }
                    }
                    marked = true;
                }
            }
        }
        *cursor += n;
        if (marked && *cursor >= total) return 4;
        for (ocr_doc_area* a : g.areas)
            for (uint32_t i = 0; a && i < a->block_count; ++i) {
                if (!a->blocks[i] || a->blocks[i]->kind != 1) continue;
                const int rc = colorcorner_table_group(a, i, cells, cursor, total, groups, group_count, palette);
                // A 4 from a nested table means its cells ended the list, not that it failed, so
                // the loop goes on; other non-zero codes are passed up.
                if (rc != 0 && rc != 4) return rc;
            }
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return 0;
}

// Accepts a null cell array, but cell_count must not exceed its length. The entries go before the
// array that holds their pointers.
void colorcorner_free_output(colorcorner_group* groups, colorcorner_cell* cells, uint32_t cell_count) {
    COLOR_FREE(groups);
    for (uint32_t k = 0; cells && k < cell_count; ++k) COLOR_FREE(cells[k].entries);
    COLOR_FREE(cells);
}
