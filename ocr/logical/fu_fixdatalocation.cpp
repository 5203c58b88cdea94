// Data location over the sub-cell maps.
#include "fu_fixdatalocation.h"

#include <string.h>

#include "bookingarea.h"
#include "logical_alloc.h"
#include "make_params.h"
#include "make_tree.h"
#include "subcell_map.h"

// Works out where on the grid the data of a table's items belongs and writes that area into
// records of the items' DATA children. run() copies the cell map into a working map of labels,
// classifies the map cells, merges overlapping ones, lets items pick a neighbour or their own
// cell, widens the picked areas until nothing changes, and then attaches the pixel boxes to the
// tree. The steps share those labels, the list of links and the cell_class and grid_area kept in
// the caller's map, so their order matters. Two pipelines run the same locator with different
// switches, parameters and form views.
const fu_location_switches kFuLocationV2{true, false, true, true, true, false, false, false};
// This set is the exact opposite of the one above in all eight switches. Both are filled by
// position, so the values must follow the order of the members in the header.
const fu_location_switches kFuLocationV1{false, true, false, false, false, true, true, true};

namespace {

constexpr ocr_status kNoMemory = 0x10001u;
// Returned by classify() when the first owner of a record is neither an item (Node_TYPE 0) nor
// data (Node_TYPE 1); it ends the whole run.
constexpr ocr_status kMissing = 0x10000u;

// The values are single bits, but a map cell carries one class at a time and most tests compare
// for equality. decide() starts from kItem, kLinked may still grow, kLinkedRight is tried to the
// right only, and kClosed is grown no further. kEmpty also covers a cell with several items and
// one data record.
enum : int32_t {
    kEmpty = 0x001,
    kItem = 0x002,
    kData = 0x004,
    kItemData = 0x008,
    kLinked = 0x010,
    kItemsNoData = 0x020,
    kNoCell = 0x100,
    kClosed = 0x200,
    kLinkedRight = 0x400,
};

struct grid_rect {
    int32_t r0, c0, r1, c1;  // inclusive
};

grid_rect bound(const grid_rect& a, const grid_rect& b) {
    return grid_rect{a.r0 < b.r0 ? a.r0 : b.r0, a.c0 < b.c0 ? a.c0 : b.c0, a.r1 > b.r1 ? a.r1 : b.r1,
                     a.c1 > b.c1 ? a.c1 : b.c1};
}

// item_area is the item's rectangle as it stood when the link was made and stays fixed, while
// growth may widen data_area later. map_cell_no leads attach() back to the item's records.
struct data_link {
    grid_rect item_area;
    grid_rect data_area;
    int32_t map_cell_no;
};

ocr_rect rect_of(const ls_char_info* r) { return ocr_rect{r->left, r->top, r->right, r->bottom}; }
// Only the first parent counts as the owner while cells are classified and decided; attach() is
// the step that walks all parents.
const ls_logical_node* owner_of(const ls_char_info* r) {
    return r && r->parents && r->parent_count ? r->parents[0] : nullptr;
}
bool inside(const ocr_rect& a, const ocr_rect& m) {
    return a.left >= m.left && a.right <= m.right && a.top >= m.top && a.bottom <= m.bottom;
}
// The shares are compared with per-mille limits, so 850 stands for 85 percent of a rectangle's
// area.
uint16_t share_of_first(const ocr_rect& a, const ocr_rect& b) {
    uint16_t of_a = 0, of_b = 0;
    ls_rect_shares(a, b, &of_a, &of_b);
    return of_a;
}
bool node_has_records(const ls_logical_node* n) { return n && n->connected && n->connected_count; }

enum choice { kNone, kRight, kBelow, kOwn };

// Works on one map for one run. The destructor frees the three buffers, so a copy of a locator
// that has run would free them twice. The parameters, form and switches are held by reference and
// must outlive it.
struct locator {
    ls_subcell_map* map;
    const fu_location_params& p;
    const fu_form_view& form;
    const fu_location_switches& sw;
    ls_logical_tree* tree;
    const fu_link_watch* watch;
    // One label per grid square, the index of the map cell that currently holds it. Merging,
    // linking and growing rewrite these labels, while map->cell_map keeps the original assignment
    // for lookups of boxes and records.
    int32_t* work = nullptr;  // the working map
    data_link* links = nullptr;
    size_t link_count = 0, link_room = 0;
    int32_t* members = nullptr;  // a growth step's member list

    ~locator() {
        LS_FREE(work);
        LS_FREE(links);
        LS_FREE(members);
    }
    size_t squares() const { return size_t(rows()) * size_t(columns()); }
    // A link that finds the list full is dropped without an error, so link_room has to be large
    // enough beforehand.
    void add_link(const data_link& l) {
        if (link_count < link_room) links[link_count++] = l;
    }

    int32_t rows() const { return map->rows; }
    int32_t columns() const { return map->columns; }
    ls_map_cell& cell(int32_t k) { return map->map_cells[k]; }
    int32_t count() const { return map->map_cell_count; }
    grid_rect area_of(int32_t k) {
        const int32_t* g = cell(k).grid_area;
        return grid_rect{g[0], g[1], g[2], g[3]};
    }
    void set_area(int32_t k, const grid_rect& a) {
        int32_t* g = cell(k).grid_area;
        g[0] = a.r0, g[1] = a.c0, g[2] = a.r1, g[3] = a.c1;
    }
    // Gives -1 off the grid as well as for a square without a map cell, so callers can probe past
    // an edge and need only one test.
    int32_t w(int32_t r, int32_t c) const {
        return r >= 0 && c >= 0 && r < rows() && c < columns() ? work[size_t(r) * columns() + c] : -1;
    }
    int32_t mapped(int32_t r, int32_t c) const {
        return r >= 0 && c >= 0 && r < rows() && c < columns() ? map->cell_map[size_t(r) * columns() + c] : -1;
    }
    // Squares with a negative label keep it, so a rectangle laid over a gap in the map does not
    // give the gap to k.
    void relabel(const grid_rect& a, int32_t k) {
        for (int32_t r = a.r0; r <= a.r1; ++r)
            for (int32_t c = a.c0; c <= a.c1; ++c)
                if (w(r, c) >= 0) work[size_t(r) * columns() + c] = k;
    }
    // A map cell whose squares have all been relabelled to others is gone from the working map.
    // Callers use this to skip items that were swallowed by a merge or by another item's link.
    bool present(int32_t k) const {
        for (size_t i = 0; i < squares(); ++i)
            if (work[i] == k) return true;
        return false;
    }
    // The pixel area of a grid rectangle: from the map cells at its corners in the cell map.
    ocr_rect pixels(const grid_rect& a) {
        // Only the top-left and bottom-right squares matter, each replaced by the box of its
        // original map cell. A corner without one falls back to the box of its subcell.
        const int32_t tl = mapped(a.r0, a.c0), br = mapped(a.r1, a.c1);
        const ocr_rect& s = tl >= 0 ? cell(tl).pixel_box : map->subcells[size_t(a.r0) * columns() + a.c0].box;
        const ocr_rect& e = br >= 0 ? cell(br).pixel_box : map->subcells[size_t(a.r1) * columns() + a.c1].box;
        return ocr_rect{s.left, s.top, e.right, e.bottom};
    }
    // The box of a record's area entry: a document cell, or the record's own area where the
    // entries name whole layout areas.
    ocr_rect entry_box(const ls_char_info* r, uint32_t k) const {
        // With the switch off, every entry of a record yields the same rectangle, so the number of
        // entries then decides only whether the record is looked at at all.
        if (sw.record_boxes && r->cells[k]) return reinterpret_cast<const ocr_doc_area*>(r->cells[k])->rect;
        return rect_of(r);
    }

    void prepare() {
        for (int32_t k = 0; k < count(); ++k) set_area(k, grid_rect{-1, -1, -1, -1});
        for (int32_t r = 0; r < rows(); ++r)
            for (int32_t c = 0; c < columns(); ++c) {
                const int32_t k = mapped(r, c);
                if (k < 0 || k >= count()) continue;
                // A negative row marks an area not yet set. The first square must replace it,
                // because bound() with -1 would hold the minimum at -1 for good. The result is a
                // bounding rectangle, so it can also span squares of other cells.
                if (cell(k).grid_area[0] < 0)
                    set_area(k, grid_rect{r, c, r, c});
                else
                    set_area(k, bound(area_of(k), grid_rect{r, c, r, c}));
            }
    }

    // Looks at the owner of the cell's first record only. It holds when that node, its parent and
    // at least one child of type 1 all have max_str_no 1; a node or parent not found in the form
    // means no.
    bool max_str_rule(const ls_map_cell& m) const {
        const ls_logical_node* owner = m.char_info_count ? owner_of(m.char_infos[0]) : nullptr;
        const void* n = owner && form.find ? form.find(form.form, owner->Meta_Node_ID) : nullptr;
        if (!n || form.max_str_no(n) != 1) return false;
        const void* parent = form.parent(n);
        if (!parent || form.max_str_no(parent) != 1) return false;
        for (int32_t i = 0; i < form.child_count(n); ++i) {
            const void* c = form.child(n, i);
            if (c && form.type(c) == 1 && form.max_str_no(c) == 1) return true;
        }
        return false;
    }

    // Sets the class, layout flags and data hint of one cell from its own records and from where
    // the items' children already have records. It reads no other cell's class, so the cells can
    // be handled in any order, but merge() needs them all done.
    ocr_status classify(int32_t k) {
        ls_map_cell& m = cell(k);
        if (!m.cell) {
            m.cell_class = kNoCell;
            return 0;
        }
        const ocr_rect& M = m.pixel_box;
        int32_t items = 0, datas = 0, position = 0;
        bool in = false, right = false, below = false, undefined = false;
        const ls_char_info* last_data = nullptr;
        for (int32_t i = 0; m.char_infos && i < m.char_info_count; ++i) {
            const ls_char_info* r = m.char_infos[i];
            const ls_logical_node* owner = owner_of(r);
            if (!owner) continue;
            if (owner->Node_TYPE == 0) {
                // Items must lie almost wholly in the cell, data only slightly. With the default
                // of 900, an item record counts above 900 per mille, while a data record counts
                // above 1000 - 900 = 100.
                if (share_of_first(rect_of(r), M) <= p.item_share_permille) continue;
                ++items;
                for (int32_t c = 0; owner->children && c < owner->child_count; ++c) {
                    const ls_logical_node* child = owner->children[c];
                    if (!child) continue;
                    for (uint32_t j = 0; child->connected && j < child->connected_count; ++j) {
                        const ls_char_info* d = child->connected[j];
                        if (!d) continue;
                        if (d->Area_flag == 2 && sw.undefined_data) undefined = true;
                        for (uint32_t e = 0; d->cells && e < d->cell_count; ++e) {
                            const ocr_rect C = entry_box(d, e);
                            // Sorts each data box by overlap: both axes means in, columns only
                            // means above or below, rows only means left or right. The + 11 tests
                            // then keep the lower or right side. For a cell from top 50 to bottom
                            // 100, a box starting at 100 passes as 100 < 111, while one spanning
                            // 20 to 40 fails as 100 < 31 is false.
                            if (C.left < M.right && M.left < C.right) {
                                if (C.top < M.bottom && M.top < C.bottom)
                                    in = true;
                                else if (M.bottom < C.top + 11)
                                    below = true;
                            } else if (C.top < M.bottom && M.top < C.bottom && M.right < C.left + 11) {
                                right = true;
                            }
                        }
                    }
                    // A DATA child without records has no place on the page yet, so the position
                    // given in the form definition is taken. If several children qualify, the last
                    // one found in the form wins.
                    if (sw.undefined_data && child->Node_TYPE == 1 && !node_has_records(child) && form.find) {
                        const void* n = form.find(form.form, child->Meta_Node_ID);
                        if (n) position = form.data_position(n);
                    }
                }
            } else if (owner->Node_TYPE == 1) {
                if (share_of_first(rect_of(r), M) > 1000 - p.item_share_permille) {
                    ++datas;
                    last_data = r;
                }
            } else {
                return kMissing;
            }
        }
        uint16_t flags = 0;
        // Each of the three cases also sets 0x10, so layout_flags == 0 means that no data was
        // found in, right of or below the cell, nor counted among its own records. decide() relies
        // on that to fall back on statistics.
        if (in) flags |= 0x11;
        if (right) flags |= 0x12;
        if (below) flags |= 0x14;
        if (sw.any_data_flag ? datas >= 1 : (datas >= 2 || (datas == 1 && last_data->Area_flag == 0))) flags |= 0x10;
        // Positions 1, 2 and 4 are recorded only when data was also seen in, right of or below the
        // cell, so they refine a layout finding and do not replace one.
        if (sw.undefined_data && (flags & 0x07)) {
            if (position == 1) flags |= 0x100;
            if (position == 2) flags |= 0x200;
            if (position == 4) flags |= 0x400;
        }
        m.layout_flags = flags;

        int32_t cls = 0, hint = 1;
        // Without items the class depends on the number of data records: none is empty, one is
        // data, and two or more close the cell.
        if (items == 0) {
            cls = datas == 0 ? kEmpty : datas == 1 ? kData : kClosed;
        } else if (items == 1 && !in) {
            // A single item with no data inside its cell is the case that decide() works on. Hint
            // bit 2 makes the link final, or limits it to the right, once it is made; a child
            // record with Area_flag 2 goes further and closes the cell before any link.
            cls = kItem;
            hint = sw.item_hint ? 1 : 0;
            if (max_str_rule(m)) hint = 2;
            if (undefined) cls = kClosed, hint = 2;
        } else if (items == 1) {
            cls = datas == 1 ? kItemData : datas == 0 ? kItemsNoData : kClosed;
        } else {
            cls = datas == 0 ? kItemsNoData : datas == 1 ? kEmpty : kClosed;
        }
        m.cell_class = cls;
        m.data_hint = hint;

        if (items >= 1) {
            for (int32_t i = 0; m.char_infos && i < m.char_info_count; ++i) {
                const ls_char_info* r = m.char_infos[i];
                const ls_logical_node* owner = owner_of(r);
                if (!owner || owner->Node_TYPE != 0) continue;
                if (items >= 3) m.data_hint |= 4;
                const ocr_rect A = rect_of(r);
                if (!inside(A, M)) continue;
                // The space below is measured against the record's height but the space to the
                // right against the cell's width. In a cell 200 wide, an item ending at 90 leaves
                // 110, and 110 / 200 = 0.55 exceeds 0.5, so there is room. The zero checks avoid
                // dividing by an empty extent.
                const double free_below = double(M.bottom) - A.bottom, height = double(A.bottom) - A.top;
                const double free_right = double(M.right) - A.right, width = double(M.right) - M.left;
                const bool room = (height > 0 ? free_below / height > 2.0 : free_below > 0) ||
                                  (width > 0 ? free_right / width > 0.5 : free_right > 0);
                bool child_records = false;
                for (int32_t c = 0; owner->children && c < owner->child_count; ++c)
                    child_records = child_records || node_has_records(owner->children[c]);
                // Bit 4 tells decide() that the data may share the item's own cell. An item whose
                // children already have records does not get it this way, since their place is
                // known.
                if (room && !child_records) m.data_hint |= 4;
            }
        }
        if (cls == kData) {
            for (int32_t i = 0; m.char_infos && i < m.char_info_count; ++i) {
                const ls_char_info* r = m.char_infos[i];
                const ls_logical_node* owner = owner_of(r);
                if (!owner || owner->Node_TYPE != 1 || !inside(rect_of(r), M)) continue;
                // Notes that the data stops well short of the cell's right edge. With a factor of
                // 2 and a typical height of 20, more than 40 must be free; with the default factor
                // 0 any gap is enough. decide() reads the flag to end a rightward link at this
                // cell.
                if (double(M.right) - r->right > double(p.data_margin_factor) * p.typical_height)
                    m.layout_flags |= 0x20;
            }
        }
        return 0;
    }

    void merge() {
        // An empty cell more than 85 percent covered by another cell hands its squares to that
        // cell. Its share must also be the larger one, so of two boxes with equal shares neither
        // swallows the other. With several covering cells the last one keeps the squares.
        for (int32_t k = 0; k < count(); ++k) {
            if (cell(k).cell_class != kEmpty) continue;
            for (int32_t j = 0; j < count(); ++j) {
                if (j == k || cell(j).cell_class == kNoCell) continue;
                uint16_t of_k = 0, of_j = 0;
                ls_rect_shares(cell(k).pixel_box, cell(j).pixel_box, &of_k, &of_j);
                if (of_k > 850 && of_j < of_k) relabel(area_of(k), j);
            }
        }
        if (!sw.merge_data) return;
        for (int32_t k = 0; k < count(); ++k) {
            ls_map_cell& m = cell(k);
            if (m.cell_class != kData) continue;
            // When a data record covers more than 85 percent of another cell, that cell and the
            // data cell form one area. The union is stored for both, but its squares take the
            // label j, so later lookups there see the class of j.
            for (int32_t i = 0; m.char_infos && i < m.char_info_count; ++i)
                for (int32_t j = 0; j < count(); ++j) {
                    if (j == k || cell(j).cell_class == kNoCell || !m.char_infos[i]) continue;
                    uint16_t of_r = 0, of_j = 0;
                    ls_rect_shares(rect_of(m.char_infos[i]), cell(j).pixel_box, &of_r, &of_j);
                    if (of_j <= 850) continue;
                    const grid_rect b = bound(area_of(k), area_of(j));
                    set_area(k, b);
                    set_area(j, b);
                    relabel(b, j);
                }
        }
    }

    // Whether the map cells within the rectangle (by the cell map) hold a record of an ITEM node.
    bool holds_item_record(const grid_rect& a) {
        for (int32_t r = a.r0; r <= a.r1; ++r)
            for (int32_t c = a.c0; c <= a.c1; ++c) {
                // The original map is used on purpose: the working labels may already point to
                // another cell, which would hide the records that lie on these squares.
                const int32_t k = mapped(r, c);
                if (k < 0) continue;
                const ls_map_cell& m = cell(k);
                for (int32_t i = 0; m.char_infos && i < m.char_info_count; ++i) {
                    const ls_logical_node* o = owner_of(m.char_infos[i]);
                    if (o && o->Node_TYPE == 0) return true;
                }
            }
        return false;
    }
    // Whether the pixel area strictly holds the centre of a record of a child of an owner of
    // the item cell's records.
    bool holds_data_centre(int32_t i, const ocr_rect& px) {
        const ls_map_cell& m = cell(i);
        for (int32_t k = 0; m.char_infos && k < m.char_info_count; ++k) {
            const ls_logical_node* o = owner_of(m.char_infos[k]);
            for (int32_t c = 0; o && o->children && c < o->child_count; ++c) {
                const ls_logical_node* child = o->children[c];
                for (uint32_t j = 0; child && child->connected && j < child->connected_count; ++j) {
                    const ls_char_info* d = child->connected[j];
                    if (!d) continue;
                    // The integer centre must be strictly inside: a record from 10 to 21 has
                    // centre 15, and an area starting at 15 does not hold it.
                    const int32_t cx = (d->left + d->right) / 2, cy = (d->top + d->bottom) / 2;
                    if (cx > px.left && cx < px.right && cy > px.top && cy < px.bottom) return true;
                }
            }
        }
        return false;
    }

    // The neighbour at (row, column) when it may take the item's data: a map cell of an
    // empty or data class whose joint rectangle with the item holds nothing else.
    int32_t candidate(int32_t i, int32_t row, int32_t column) {
        const int32_t j = w(row, column);
        if (j < 0 || j == i) return -1;
        if (cell(j).cell_class != kEmpty && cell(j).cell_class != kData) return -1;
        // Each square of the joint rectangle must belong to one of the two, and a square without a
        // cell also refuses. An item on rows 0 to 1 with a neighbour on row 0 only leaves a square
        // in row 1 to a third cell, so the neighbour is turned down.
        const grid_rect b = bound(area_of(i), area_of(j));
        for (int32_t r = b.r0; r <= b.r1; ++r)
            for (int32_t c = b.c0; c <= b.c1; ++c)
                if (w(r, c) != i && w(r, c) != j) return -1;
        return j;
    }

    // Picks a direction for one item, records the link and widens the item's area over the chosen
    // cell. Taking over the labels keeps later items from claiming the same neighbour.
    void decide(int32_t i) {
        ls_map_cell& m = cell(i);
        const grid_rect ga = area_of(i);
        // The item's own table cell, taken before a union with a neighbour widens i.
        const grid_rect own = own_cell_area(i);
        // One square is probed on each side: the one right of the item's top row and the one under
        // its left column.
        const int32_t right = candidate(i, ga.r0, ga.c1 + 1);
        const int32_t below = candidate(i, ga.r1 + 1, ga.c0);
        const auto good = [&](int32_t j) {
            return j >= 0 && holds_data_centre(i, pixels(area_of(j))) && !holds_item_record(area_of(j));
        };
        // A neighbour qualifies here when it holds the centre of a known data record and no item
        // record; below is preferred over right.
        const choice fallback = good(below) ? kBelow : good(right) ? kRight : kNone;

        int32_t n = 0, right_hits = 0, below_hits = 0;
        bool right_miss = false, below_miss = false;
        for (int32_t k = 0; m.char_infos && k < m.char_info_count; ++k) {
            const ls_char_info* r = m.char_infos[k];
            const ls_logical_node* o = owner_of(r);
            if (!o || o->Node_TYPE != 0) continue;
            ++n;
            // The statistics look at whatever cell lies next to the item, even one that
            // candidate() refused. The refusal takes effect further down, where a direction is
            // chosen only with a valid candidate.
            const int32_t rn = w(ga.r0, ga.c1 + 1), bn = w(ga.r1 + 1, ga.c0);
            for (int32_t c = 0; o->children && c < o->child_count; ++c) {
                const ls_logical_node* child = o->children[c];
                if (!child) continue;
                const auto counted = [&](int32_t j) {
                    const ls_map_cell& x = cell(j);
                    return x.string_counts && child->Node_ID >= 0 && x.string_counts[child->Node_ID] != 0;
                };
                if (rn >= 0) {
                    // A hit means the neighbour has a non-zero string count for this child's
                    // Node_ID. A neighbour with text but no such count is a miss, and one without
                    // text says nothing either way.
                    if (counted(rn))
                        ++right_hits;
                    else if (cell(rn).has_text)
                        right_miss = true;
                }
                if (bn >= 0) {
                    if (counted(bn))
                        ++below_hits;
                    else if (cell(bn).has_text)
                        below_miss = true;
                }
            }
            // A record less than half as wide as it is high, such as 20 by 50, leans the choice to
            // the right when no layout flag is set, by counting below as a miss and clearing the
            // miss on the right.
            if ((r->right - r->left) * 2 < r->bottom - r->top && m.layout_flags == 0) {
                below_miss = true;
                right_miss = false;
            }
        }
        choice statistics = kNone;
        // Below is tested first, so it wins when both conditions hold. With 0 hits on the right
        // and 2 below, the data goes below even if both sides also had misses.
        if (m.layout_flags == 0 && n > 0) {
            if (below >= 0 && ((right_miss && !below_miss) || (right_hits == 0 && below_hits > 0)))
                statistics = kBelow;
            else if (right >= 0 && ((!right_miss && below_miss) || (right_hits > 0 && below_hits == 0)))
                statistics = kRight;
        }
        const uint16_t lf = m.layout_flags;
        // The differences are one less than the counts because the bounds are inclusive. Three
        // rows by two columns gives 2 < 2, which is not tall, while four rows by two columns gives
        // 2 < 3, which is.
        const bool tall = 2 * (ga.c1 - ga.c0) < ga.r1 - ga.r0;
        choice chosen = fallback;
        // Here the first matching case wins: tall shape, statistics, the side where data was seen,
        // the position from the form, and last any valid neighbour, below first.
        if (sw.own_cell) {
            if (tall) {
                chosen = lf == 0 && n > 0 && right >= 0 ? kRight : fallback;
            } else if (statistics != kNone) {
                chosen = statistics;
            } else if ((lf & 0x04) && below >= 0) {
                chosen = kBelow;
            } else if ((lf & 0x02) && right >= 0) {
                chosen = kRight;
            } else if (lf & 0x100) {
                chosen = below >= 0 ? kBelow : right >= 0 ? kRight : kOwn;
            } else if (lf & 0x200) {
                chosen = right >= 0 ? kRight : below >= 0 ? kBelow : kOwn;
            } else if (lf == 0 && (below >= 0 || right >= 0)) {
                chosen = below >= 0 ? kBelow : kRight;
            }
        } else {
            // Here later lines override earlier ones, so the order runs the other way: the layout
            // flags are strongest, then the tall shape, then statistics, then the fallback.
            if (statistics != kNone) chosen = statistics;
            if (tall && lf == 0 && n > 0 && right >= 0) chosen = kRight;
            if ((lf & 0x04) && below >= 0)
                chosen = kBelow;
            else if ((lf & 0x02) && right >= 0)
                chosen = kRight;
        }

        const bool room = (m.data_hint & 4) != 0;
        // With own_cell set, room inside the item's cell outweighs any neighbour chosen above. The
        // link covers the whole table cell, and closing the item stops it from growing out of it.
        if (sw.own_cell && (room || chosen == kOwn)) {
            add_link(data_link{ga, own, i});
            m.cell_class = kClosed;
            return;
        }
        // With own_cell off, an item that has neither a neighbour nor room stays kItem on purpose,
        // because the first growth phase starts from exactly that class.
        if (chosen == kNone) {
            if (sw.own_cell) m.cell_class = kClosed;
            if (!sw.own_cell && room) {
                add_link(data_link{ga, own, i});
                m.cell_class = kClosed;
            }
            return;
        }
        const int32_t j = chosen == kRight ? right : below;
        // The neighbour's area is stored before the item's own area becomes the joint one. After
        // the relabelling the neighbour no longer appears in the working map.
        add_link(data_link{ga, area_of(j), i});
        const grid_rect joint = bound(ga, area_of(j));
        set_area(i, joint);
        relabel(joint, i);
        // Without hint bit 2 the link may grow freely. With it, a link below is final, and a link
        // to the right may go on only if the neighbour's data reaches near its right edge.
        if (!(m.data_hint & 2))
            m.cell_class = kLinked;
        else if (chosen == kBelow)
            m.cell_class = kClosed;
        else
            m.cell_class = (cell(j).layout_flags & 0x20) ? kClosed : kLinkedRight;
        // The first pipeline links a roomy item to its own cell as well, from its widened area.
        if (!sw.own_cell && room) {
            add_link(data_link{area_of(i), own, i});
            m.cell_class = kClosed;
        }
    }
    // The bounding rectangle of every map cell of the item's own table cell.
    grid_rect own_cell_area(int32_t i) {
        grid_rect all = area_of(i);
        // Map cells that got no square keep row -1 and are left out, since they would pull the
        // corner of the bound to -1.
        for (int32_t k = 0; k < count(); ++k)
            if (cell(k).cell == cell(i).cell && cell(k).grid_area[0] >= 0) all = bound(all, area_of(k));
        return all;
    }

    // region is the item's area after the step and strip the part it gained. exists stays false
    // when grow_step() refuses, so a default step means that this direction is closed.
    struct step {
        bool exists = false;
        grid_rect region{};
        grid_rect strip{};
    };
    // One step right (or down) from i: the next column's cells along i's rows, closed over
    // the working map, never reaching past i's rows.
    bool grow_step(int32_t i, bool down, const int32_t* acceptable, int n_acceptable, step* out) {
        const grid_rect ga = area_of(i);
        if (down ? ga.r1 + 1 >= rows() : ga.c1 + 1 >= columns()) return false;
        // in_set() keeps each label from being listed twice, which the fixed size of the members
        // buffer depends on.
        size_t n = 0;
        members[n++] = i;
        const auto in_set = [&](int32_t k) {
            for (size_t s = 0; s < n; ++s)
                if (members[s] == k) return true;
            return false;
        };
        const int32_t from = down ? ga.c0 : ga.r0, to = down ? ga.c1 : ga.r1;
        for (int32_t x = from; x <= to; ++x) {
            const int32_t k = down ? w(ga.r1 + 1, x) : w(x, ga.c1 + 1);
            // One gap or one cell of another class in the bordering line refuses the whole step. A
            // cell that spans several squares of the line is added once.
            if (k < 0) return false;
            bool ok = false;
            for (int a = 0; a < n_acceptable; ++a) ok = ok || cell(k).cell_class == acceptable[a];
            if (!ok) return false;
            if (!in_set(k)) members[n++] = k;
        }
        // Each added cell can widen the bound and so touch further cells, which are added in turn
        // until the rectangle cuts through none. For an item on rows 0 to 1, neighbours covering
        // columns 1 to 2 on row 0 and column 1 on row 1 also bring in the cell at row 1, column 2.
        grid_rect b = ga;
        for (bool grew = true; grew;) {
            grew = false;
            b = ga;
            for (size_t m = 0; m < n; ++m) b = bound(b, area_of(members[m]));
            for (int32_t r = b.r0; r <= b.r1 && !grew; ++r)
                for (int32_t c = b.c0; c <= b.c1 && !grew; ++c) {
                    const int32_t k = w(r, c);
                    if (k >= 0 && !in_set(k)) {
                        members[n++] = k;
                        grew = true;
                    }
                }
        }
        // A member that sticks out sideways would make the region wider than the item, so the step
        // is refused and nothing is written to out.
        for (size_t m = 0; m < n; ++m) {
            const grid_rect a = area_of(members[m]);
            if (down ? (a.c0 < ga.c0 || a.c1 > ga.c1) : (a.r0 < ga.r0 || a.r1 > ga.r1)) return false;
        }
        out->exists = true;
        out->region = b;
        out->strip = down ? grid_rect{ga.r1 + 1, b.c0, b.r1, b.c1} : grid_rect{b.r0, ga.c1 + 1, b.r1, b.c1};
        return true;
    }
    bool good_step(int32_t i, const step& s) {
        // The whole region is searched for the data centre, but only the strip for item records,
        // because the region contains the item's own records.
        return s.exists && holds_data_centre(i, pixels(s.region)) && !holds_item_record(s.strip);
    }
    data_link* link_of(int32_t i) {
        // Searches from the end, so that growth extends the newest link when a map cell has more
        // than one.
        for (size_t k = link_count; k-- > 0;)
            if (links[k].map_cell_no == i) return &links[k];
        return nullptr;
    }
    // Accepts a strip only if it adds squares beyond the data area's right or bottom edge and none
    // of them belongs to an item or linked cell. If all squares lie within both edges, nothing is
    // inspected and the answer is no.
    bool strip_clear(const grid_rect& strip, const grid_rect& da) {
        int inspected = 0;
        for (int32_t r = strip.r0; r <= strip.r1; ++r)
            for (int32_t c = strip.c0; c <= strip.c1; ++c) {
                if (c <= da.c1 && r <= da.r1) continue;
                ++inspected;
                const int32_t k = w(r, c);
                if (k < 0) continue;
                const int32_t cls = cell(k).cell_class;
                if (cls == kItem || cls == kItemData || cls == kLinked || cls == kItemsNoData) return false;
            }
        return inspected > 0;
    }

    // One round over all linked items, repeated by run() until no item changes. Each success adds
    // at least one row or column to an item's area, so the rounds end at the edge of the grid at
    // the latest.
    bool grow_pass() {
        static const int32_t kAcceptable[] = {kEmpty, kData, kItemData};
        bool changed = false;
        for (int32_t i = 0; i < count(); ++i) {
            ls_map_cell& m = cell(i);
            if ((m.cell_class != kLinked && m.cell_class != kLinkedRight) || !present(i)) continue;
            step right, down;
            grow_step(i, false, kAcceptable, 3, &right);
            if (m.cell_class == kLinked) grow_step(i, true, kAcceptable, 3, &down);
            const bool gd = good_step(i, down), gr = good_step(i, right);
            // A step backed by a known data centre and the matching layout flag comes first, then
            // any backed step, then one that is merely possible; down goes before right at each
            // level.
            const step* s = nullptr;
            if (gd && (m.layout_flags & 0x04))
                s = &down;
            else if (gr && (m.layout_flags & 0x02))
                s = &right;
            else if (gd)
                s = &down;
            else if (gr)
                s = &right;
            else if (down.exists)
                s = &down;
            else if (right.exists)
                s = &right;
            // An item that cannot step either way is closed for good, while one that fails the
            // checks below keeps its class and is tried again in the next round.
            if (!s) {
                m.cell_class = kClosed;
                continue;
            }
            data_link* l = link_of(i);
            if (!l) continue;
            // The strip must continue the data area along its top row or its left column. With the
            // item at (0,0) and its data at (0,1), a step down starts at (1,0) and matches
            // neither, so the area does not spread under the item.
            const bool aligned = s->strip.r0 == l->data_area.r0 || s->strip.c0 == l->data_area.c0;
            if (!aligned || !strip_clear(s->strip, l->data_area)) continue;
            l->data_area = bound(l->data_area, s->strip);
            set_area(i, s->region);
            m.cell_class = kLinked;
            relabel(s->region, i);
            changed = true;
        }
        return changed;
    }

    // Growth of the first pipeline: items not linked yet start a link from their own cell,
    // then linked items extend theirs.
    bool grow_pass_v1(bool first) {
        static const int32_t kFirst[] = {kEmpty, kData, kItemData, kLinked};
        static const int32_t kLater[] = {kEmpty, kData, kItemData};
        bool changed = false;
        for (int32_t i = 0; i < count(); ++i) {
            ls_map_cell& m = cell(i);
            // The first phase handles items that decide() left without a link, the second those
            // with one. Since a successful first step changes the class, an item passes through
            // the first phase once.
            const bool takes = first ? m.cell_class == kItem : (m.cell_class == kLinked || m.cell_class == kLinkedRight);
            if (!takes || !present(i)) continue;
            step right, down;
            grow_step(i, false, first ? kFirst : kLater, first ? 4 : 3, &right);
            // A data area decided to the right grows only to the right.
            if (m.cell_class != kLinkedRight) grow_step(i, true, first ? kFirst : kLater, first ? 4 : 3, &down);
            const bool gd = good_step(i, down), gr = good_step(i, right);
            const step* s = gd ? &down : gr ? &right : down.exists ? &down : right.exists ? &right : nullptr;
            if (!s) continue;
            if (first) {
                // No data area exists yet, so the whole strip becomes one. If hint bit 2 is set, a
                // step down ends the growth at once, while a step to the right may continue.
                add_link(data_link{area_of(i), s->strip, i});
                set_area(i, s->region);
                if (!(m.cell_class & (kClosed | kLinkedRight)))
                    m.cell_class = (m.data_hint & 2) && s == &down ? kClosed : kLinked;
                relabel(s->region, i);
                changed = true;
                continue;
            }
            data_link* l = link_of(i);
            if (!l || (m.cell_class & kClosed)) continue;
            const bool aligned = s->strip.r0 == l->data_area.r0 || s->strip.c0 == l->data_area.c0;
            if (!aligned) continue;
            // For a link limited to the right, the rows are scanned from the data area to the last
            // column of the grid, not just across the strip. An item or linked cell anywhere on
            // that stretch blocks the growth.
            if (m.cell_class == kLinkedRight) {
                const grid_rect rows_after{s->strip.r0, l->data_area.c1 + 1, s->strip.r1, columns() - 1};
                bool blocked = false;
                for (int32_t r = rows_after.r0; r <= rows_after.r1 && !blocked; ++r)
                    for (int32_t c = rows_after.c0; c <= rows_after.c1 && !blocked; ++c) {
                        const int32_t k = w(r, c);
                        const int32_t cls = k >= 0 ? cell(k).cell_class : 0;
                        blocked = cls == kItem || cls == kItemData || cls == kLinked || cls == kItemsNoData;
                    }
                if (blocked) continue;
            }
            l->data_area = bound(l->data_area, s->strip);
            set_area(i, s->region);
            if (m.cell_class != kLinkedRight) m.cell_class = kLinked;
            relabel(s->region, i);
            changed = true;
        }
        return changed;
    }

    // The box of the table cell behind the map cell at a grid position (its own pixel box
    // when it has none).
    ocr_rect corner_box(int32_t r, int32_t c) {
        const int32_t k = mapped(r, c);
        if (k < 0) return map->subcells[size_t(r) * columns() + c].box;
        return cell(k).cell ? cell(k).cell->rect : cell(k).pixel_box;
    }

    bool corner_on_cell(int32_t r, int32_t c) {
        const int32_t k = mapped(r, c);
        return k >= 0 && cell(k).cell != nullptr;
    }

    ocr_status attach() {
        // The watcher sees all final links before the first record changes, so it is told about
        // them even if attaching fails later.
        for (size_t li = 0; watch && watch->link && li < link_count; ++li) {
            const data_link& l = links[li];
            const int32_t item[4] = {l.item_area.r0, l.item_area.c0, l.item_area.r1, l.item_area.c1};
            const int32_t data[4] = {l.data_area.r0, l.data_area.c0, l.data_area.r1, l.data_area.c1};
            watch->link(watch->context, item, data, l.map_cell_no);
        }
        for (size_t li = 0; li < link_count; ++li) {
            const data_link l = links[li];
            // The area spans from the left top of the first corner's table cell to the right
            // bottom of the last one's, so it covers whole table cells even where a map cell is
            // only part of one.
            const ocr_rect a = corner_box(l.data_area.r0, l.data_area.c0);
            const ocr_rect b = corner_box(l.data_area.r1, l.data_area.c1);
            const ocr_rect area{a.left, a.top, b.right, b.bottom};
            const bool on_cells =
                corner_on_cell(l.data_area.r0, l.data_area.c0) && corner_on_cell(l.data_area.r1, l.data_area.c1);
            const ls_map_cell& m = cell(l.map_cell_no);
            // New records go to DATA children, never into the item cell's own list.
            for (int32_t k = 0; m.char_infos && k < m.char_info_count; ++k) {
                const ls_char_info* r = m.char_infos[k];
                // All parents are followed here, so a record shared by several items gives the
                // data area to the DATA children of each.
                for (uint32_t o = 0; r && r->parents && o < r->parent_count; ++o) {
                    ls_logical_node* owner = r->parents[o];
                    for (int32_t c = 0; owner && owner->children && c < owner->child_count; ++c) {
                        ls_logical_node* child = owner->children[c];
                        if (!child || child->Node_TYPE != 1) continue;
                        if (ocr_status s = give_record(child, area, r, m, on_cells)) return s;
                    }
                }
            }
        }
        return 0;
    }
    // Either moves the records a child already has or asks the tree for a new one, depending on
    // fill_existing. With that switch off, a child reached through several links or item records
    // gets a new one each time.
    ocr_status give_record(ls_logical_node* child, const ocr_rect& area, const ls_char_info* item,
                           const ls_map_cell& m, bool on_cells) {
        if (sw.fill_existing && node_has_records(child)) {
            // The first pipeline overwrites what the child has when the item lies in its cell
            // and the data area's corners lie on table cells.
            if (!inside(rect_of(item), m.pixel_box) || !on_cells) return 0;
            // All records of the child receive the same area, so when two links reach one child
            // the later link decides.
            for (uint32_t k = 0; k < child->connected_count; ++k)
                if (ls_char_info* r = child->connected[k]) {
                    r->left = area.left, r->top = area.top, r->right = area.right, r->bottom = area.bottom;
                    r->Area_flag = 1;
                }
            return 0;
        }
        ls_char_info* r = nullptr;
        if (ocr_status s = ls_make_tree_new_record(tree, child, &r)) return s;
        // The first pipeline goes on with a record it could not give an owner.
        if (ocr_status s = ls_make_tree_own_record(r, child))
            if (!sw.fill_existing) return s;
        r->Area_flag = 1;
        r->left = area.left, r->top = area.top, r->right = area.right, r->bottom = area.bottom;
        return 0;
    }

    ocr_status run() {
        const size_t n = squares();
        // A map without squares or cells is a success with nothing to do, and returning here also
        // avoids zero-sized buffers.
        if (!map->cell_map || !map->map_cells || !n || map->map_cell_count <= 0) return 0;
        // A map cell joins at most one step's members once; the first pipeline links twice.
        link_room = 2 * n;
        if (!(work = LS_ALLOC(int32_t, n)) || !(links = LS_ALLOC(data_link, link_room)) ||
            !(members = LS_ALLOC(int32_t, size_t(map->map_cell_count) + 1)))
            return kNoMemory;
        memcpy(work, map->cell_map, sizeof(int32_t) * n);
        prepare();
        for (int32_t k = 0; k < count(); ++k)
            if (ocr_status s = classify(k)) return s;
        merge();
        // Items choose in index order, and a taken neighbour carries the item's label afterwards,
        // so the lower index wins when two items compete for one cell.
        for (int32_t i = 0; i < count(); ++i)
            if (cell(i).cell_class == kItem && present(i)) decide(i);
        // Items without a link must start one before the second phase, because that phase only
        // extends existing links.
        if (sw.two_growths) {
            while (grow_pass_v1(true)) {
            }
            while (grow_pass_v1(false)) {
            }
        } else {
            while (grow_pass()) {
            }
        }
        return attach();
    }
};

const ls_meta_node* meta(const void* n) { return static_cast<const ls_meta_node*>(n); }

}  // namespace

// Entry point for a caller's own parameters, form view and switches. A null map counts as success.
// On an error, classes and areas already written stay in the map, and records attached by earlier
// links stay in the tree.
ocr_status fu_fixdatalocation_map_with(ls_subcell_map* map, const fu_location_params& params, const fu_form_view& form,
                                       const fu_location_switches& switches, ls_logical_tree* tree,
                                       const fu_link_watch* watch) {
    if (!map) return 0;
    locator l{map, params, form, switches, tree, watch};
    return l.run();
}

fu_form_view fu_form_view_v2(const ls_meta_logical_structure* definition) {
    fu_form_view v{};
    v.form = definition;
    // A linear search that skips empty slots and returns the first match. A null definition finds
    // nothing, which turns off the rules that need the form.
    v.find = [](const void* f, int32_t id) -> const void* {
        const auto* d = static_cast<const ls_meta_logical_structure*>(f);
        for (int32_t i = 0; d && d->nodes && i < d->node_count; ++i)
            if (d->nodes[i] && d->nodes[i]->Meta_Node_ID == id) return d->nodes[i];
        return nullptr;
    };
    v.max_str_no = [](const void* n) { return meta(n)->attributes.node ? meta(n)->attributes.node->max_str_no : 0; };
    v.data_position = [](const void* n) {
        return meta(n)->attributes.position ? meta(n)->attributes.position->f34 : 0;
    };
    v.parent = [](const void* n) -> const void* { return meta(n)->parent; };
    // Reports zero children when the array is missing, so a loop bounded by this count never lets
    // child() index a null array. The callbacks that take a node do not check it, so callers must
    // test the result of find and parent first.
    v.child_count = [](const void* n) { return meta(n)->children ? meta(n)->child_count : 0; };
    v.child = [](const void* n, int32_t i) -> const void* { return meta(n)->children[i]; };
    v.type = [](const void* n) { return meta(n)->type; };
    return v;
}

namespace {

// Missing defaults leave an item share of 900, a margin factor of 0 and a height of 0. The height
// is cut to whole units, so 17.9 becomes 17.
fu_location_params params_v2(const ls_attribute* defaults, const ls_state* state) {
    fu_location_params p{900, 0.0f, 0};
    if (defaults && defaults->cell) p.item_share_permille = defaults->cell->f8;
    if (defaults && defaults->position) p.data_margin_factor = float(defaults->position->f23);
    p.typical_height = state && state->char_height ? int32_t(*state->char_height) : 0;
    return p;
}

}  // namespace

ocr_status fu_fixdatalocation2_map(ls_subcell_map* map, const ls_attribute* defaults, ls_state* state,
                                   ls_logical_tree* tree, const ls_meta_logical_structure* definition) {
    return fu_fixdatalocation_map_with(map, params_v2(defaults, state), fu_form_view_v2(definition), kFuLocationV2,
                                       tree);
}

ocr_status fu_fixdatalocation2_all(ls_subcell_map* maps, uint16_t count, const ls_attribute* defaults,
                                   ls_state* state, ls_logical_tree* tree,
                                   const ls_meta_logical_structure* definition) {
    // Stops at the first map that fails and returns its status; maps before it stay processed and
    // those after it are not touched. A null array is a success.
    for (uint16_t i = 0; maps && i < count; ++i)
        if (ocr_status s = fu_fixdatalocation2_map(&maps[i], defaults, state, tree, definition)) return s;
    return 0;
}

// ---- The first pipeline.

namespace {

const zuvoocr_keyword_entry* entry(const void* n) { return static_cast<const zuvoocr_keyword_entry*>(n); }

fu_location_params params_v1(const ls_params_v1* params, const ls_state* state) {
    // The same fallbacks as in params_v2(), with the two settings read from other blocks.
    fu_location_params p{900, 0.0f, 0};
    if (params && params->block4) p.item_share_permille = params->block4->f16;
    if (params && params->block5) p.data_margin_factor = float(params->block5->f21);
    p.typical_height = state && state->char_height ? int32_t(*state->char_height) : 0;
    return p;
}

}  // namespace

fu_form_view fu_form_view_v1(const zuvoocr_keyword* definition) {
    fu_form_view v{};
    v.form = definition;
    v.find = [](const void* f, int32_t id) -> const void* {
        const auto* d = static_cast<const zuvoocr_keyword*>(f);
        for (int32_t i = 0; d && d->nodes && i < d->node_count; ++i)
            if (d->nodes[i] && d->nodes[i]->meta_node_id == id) return d->nodes[i];
        return nullptr;
    };
    v.max_str_no = [](const void* n) { return int32_t(entry(n)->max_str_no); };
    // This definition gives no data position, and 0 matches none of the values classify() looks
    // for, so no position flag is ever set from it.
    v.data_position = [](const void*) { return 0; };
    v.parent = [](const void* n) -> const void* { return entry(n)->parent; };
    v.child_count = [](const void* n) { return entry(n)->children ? entry(n)->child_count : 0; };
    v.child = [](const void* n, int32_t i) -> const void* { return entry(n)->children[i]; };
    v.type = [](const void* n) { return entry(n)->node_type; };
    return v;
}

ocr_status fu_fixdatalocation_map(ls_subcell_map* map, const ls_params_v1* params, ls_state* state,
                                  ls_logical_tree* tree, const zuvoocr_keyword* definition) {
    return fu_fixdatalocation_map_with(map, params_v1(params, state), fu_form_view_v1(definition), kFuLocationV1,
                                       tree);
}

ocr_status fu_fixdatalocation_all(ls_subcell_map* maps, uint16_t count, const ls_params_v1* params, ls_state* state,
                                  ls_logical_tree* tree, const zuvoocr_keyword* definition) {
    // Earlier maps keep their results when a later one fails, so an error does not mean that the
    // tree is unchanged.
    for (uint16_t i = 0; maps && i < count; ++i)
        if (ocr_status s = fu_fixdatalocation_map(&maps[i], params, state, tree, definition)) return s;
    return 0;
}
