/*
 * Scores the item and data sets that compete for the same text in a cell matrix. The collision
 * pass records which sets share characters, on both sides of each pair; the rating passes read
 * those lists and lower scores or raise flags, so collisions have to be found first. The boost
 * passes then multiply scores by layout: neighbouring areas, enclosure, shared cells, cell
 * distance; another pass weighs the place on the page. Data flows only through the score and flags
 * fields of the sets, and a nonzero flag takes a set out of many later comparisons. Separate
 * helpers mark the sets or the node numbers of a subtree.
 */
#include "ls_counting_booking.h"

#include <algorithm>
#include <vector>

#include "bookingarea.h"
#include "cell_step.h"
#include "ls_check.h"
#include "ls_check_items.h"
#include "ls_make_set_common.h"
#include "word_extract.h"

using namespace ls_sets;

namespace {

// Shares are in per mille of a rectangle's area, so 850 stands for 85 percent covered.
constexpr uint16_t kEnclosed = 850;
constexpr int32_t kParentCover = 600;
constexpr int32_t kNeighbourSpan = 500;
constexpr float kItemBoost = 1.4f;
constexpr float kDataBoost = 1.3f;
constexpr int32_t kLeftoverChars = 10;
constexpr uint16_t kOutsideShare = 200;
constexpr int32_t kChildSlack = 20;
constexpr uint16_t kChildOverlap = 500;
constexpr float kPositionFactor = 20.0f;
// Bounds the recursion of the subtree walks: the starting node has depth 0, and nodes deeper than
// 64 are skipped with their children.
constexpr int32_t kNodeDepthLimit = 64;

// Null for a missing array, an index out of range or an empty slot, so callers test the result
// once.
ls_node_info* node_at(ls_cell_matrix& m, uint16_t i) { return m.node_infos && i < m.node_count ? m.node_infos[i] : nullptr; }

// One flag of any kind disqualifies a set. Flags raised during a rating pass therefore count at
// once, and results depend on the order in which nodes are visited.
template <typename S>
bool usable(const S* s) {
    return s && s->extract && s->flags == 0;
}

// Two sets share a character: their areas overlap and some character box of one overlaps
// some character box of the other.
bool share_char(const ext_word_extract* a, const ext_word_extract* b) {
    // The area test comes first because it spares the comparison of all character pairs for sets
    // that lie apart.
    if (!a || !b || !ls_rects_overlap(a->area, b->area)) return false;
    for (int32_t i = 0; a->chars && i < a->num; ++i) {
        if (!a->chars[i]) continue;
        for (int32_t j = 0; b->chars && j < b->num; ++j) {
            if (!b->chars[j]) continue;
            uint16_t sa = 0, sb = 0;
            ls_rect_shares(a->chars[i]->rect, b->chars[j]->rect, &sa, &sb);
            if (sa || sb) return true;
        }
    }
    return false;
}

// The four overloads pick the collision list by the types of both sets. The holds test keeps a
// list free of duplicates, so a repeated collision pass adds nothing.
ocr_status add_collision(ls_item_set* to, ls_item_set* s) {
    return holds(to->item_collisions, to->item_collision_count, s) ? 0
                                                                  : append(to->item_collisions, to->item_collision_count, s);
}
ocr_status add_collision(ls_item_set* to, ls_data_set* s) {
    return holds(to->data_collisions, to->data_collision_count, s) ? 0
                                                                  : append(to->data_collisions, to->data_collision_count, s);
}
ocr_status add_collision(ls_data_set* to, ls_item_set* s) {
    return holds(to->item_collisions, to->item_collision_count, s) ? 0
                                                                  : append(to->item_collisions, to->item_collision_count, s);
}
ocr_status add_collision(ls_data_set* to, ls_data_set* s) {
    return holds(to->data_collisions, to->data_collision_count, s) ? 0
                                                                  : append(to->data_collisions, to->data_collision_count, s);
}

// The collision is entered on both sides, because each set is later rated from its own list alone.
// Null sets count as not colliding.
template <typename A, typename B>
ocr_status collide(A* a, B* b) {
    if (!a || !b || !share_char(a->extract, b->extract)) return 0;
    if (ocr_status st = add_collision(a, b)) return st;
    return add_collision(b, a);
}

ocr_status collisions(ls_cell_matrix* matrix, bool outside_cells) {
    if (!matrix) return 0x10000u;
    ls_cell_matrix& m = *matrix;
    for (uint16_t i = 0; i < m.node_count; ++i) {
        ls_node_info* a = node_at(m, i);
        if (!a) continue;
        // Starting at i + 1 visits each pair of nodes once, and sets of the same kind within one
        // node are never compared. With 3 nodes the pairs are 0-1, 0-2 and 1-2.
        for (uint16_t k = uint16_t(i + 1); k < m.node_count; ++k) {
            ls_node_info* b = node_at(m, k);
            if (!b) continue;
            for (uint16_t x = 0; a->item_sets && x < a->item_set_count; ++x)
                for (uint16_t y = 0; b->item_sets && y < b->item_set_count; ++y) {
                    ls_item_set* p = a->item_sets[x];
                    ls_item_set* q = b->item_sets[y];
                    // The restriction to sets without cells applies to item pairs only; data pairs
                    // and item-data pairs are tested in both modes.
                    if (outside_cells && ((p && p->cells) || (q && q->cells))) continue;
                    if (ocr_status st = collide(p, q)) return st;
                }
            for (uint16_t x = 0; a->data_sets && x < a->data_set_count; ++x)
                for (uint16_t y = 0; b->data_sets && y < b->data_set_count; ++y)
                    if (ocr_status st = collide(a->data_sets[x], b->data_sets[y])) return st;
        }
        // Items against data needs the full range, the node itself included, because the items of
        // i with the data of k is a different pairing from the items of k with the data of i.
        for (uint16_t k = 0; k < m.node_count; ++k) {
            ls_node_info* b = node_at(m, k);
            for (uint16_t x = 0; b && a->item_sets && x < a->item_set_count; ++x)
                for (uint16_t y = 0; b->data_sets && y < b->data_set_count; ++y)
                    if (ocr_status st = collide(a->item_sets[x], b->data_sets[y])) return st;
        }
    }
    return 0;
}

// Per mille of a's and of b's area covered by their common part.
void shares(const ocr_rect& a, const ocr_rect& b, int32_t* of_a, int32_t* of_b) {
    uint16_t sa = 0, sb = 0;
    ls_rect_shares(a, b, &sa, &sb);
    *of_a = sa, *of_b = sb;
}

// The item ratings of the whole-page and nested procedures: enclosure and overlap.
void rate_item_against(ls_item_set* s, const ls_item_set* c) {
    // Three cases by the shares of s (own) and c (other). Own 900 and other 400: s lies almost
    // inside a larger c and is rejected. Own 900 and other 950: the two cover nearly the same
    // area, so the lower rate loses and a tie changes nothing. Otherwise the score is capped by
    // the covered share of c: own 300 and other 200 give at most 0.2.
    int32_t own = 0, other = 0;
    shares(s->extract->area, c->extract->area, &own, &other);
    if (own > kEnclosed && other < kEnclosed) {
        s->flags |= 0x40;
        s->score = 0;
    } else if (own > kEnclosed && other > kEnclosed) {
        if (c->extract->rate > s->extract->rate) {
            s->flags |= 0x40;
            s->score = 0;
        }
    } else {
        s->score = std::min(s->score, float(other) / 1000.0f);
    }
}

bool is_separator(const ls_params_v1* params, ls_state* state, const ocr_doc_char* c) {
    const ls_v1_characters* p = params ? params->characters : nullptr;
    // The first separator that matches ends the search; without parameters or a separator list
    // nothing counts as one.
    for (int32_t k = 0; p && p->separators && k < p->separator_count; ++k) {
        int16_t flag = 0;
        ls_check_char_code(params, state, c, p->separators[k], &flag);
        if (flag) return true;
    }
    return false;
}

// The data after an item is only a separator: the characters of both areas by left edge; the
// last in the data area stands at most one place after the first only in it and reads a
// separator. With no character only in the data area the test is not made.
ocr_status separator_test(ocr_document_structure* document, const ls_params_v1* params, ls_state* state,
                          const ls_item_set* item, ls_data_set* data) {
    // Both buffers have room for kLsCharLimit entries; the matching call fills them in step and
    // returns the number used in n.
    std::vector<ocr_doc_char*> chars(kLsCharLimit);
    std::vector<uint16_t> marks(kLsCharLimit);
    int32_t n = 0;
    const ext_word_extract* ix = item->extract;
    const ocr_status st = ls_main_match_chars_to_area(document, params, state, ix->area, ix->chars, ix->num,
                                                      data->extract->area, chars.data(), marks.data(), &n);
    if (st) return st;
    if (n <= 0) return 0;
    int32_t p = n - 1, q = -1;
    // p becomes the last character with mark bit 2, that is, one in the data area.
    for (int32_t k = n - 1; k >= 0; --k)
        if (marks[size_t(k)] & 2) {
            p = k;
            break;
        }
    // q becomes the first character marked exactly 2, that is, in the data area but not in the
    // item's.
    for (int32_t k = 0; k < n && q < 0; ++k)
        if (marks[size_t(k)] == 2) q = k;
    if (q < 0) return 0;
    // Marks 1, 3, 2 give p = 2 and q = 2, so the last character is tested. Marks 1, 2, 2, 2 give p
    // = 3 and q = 1; a distance of 2 means real data follows and no flag is set.
    if (p - q < 2 && is_separator(params, state, chars[size_t(p)])) data->flags |= 0x20;
    return 0;
}

// The per-pass marks of the boosts: every set is boosted at most once.
struct boost_pass {
    // One object serves one boost function, so factors from different functions still multiply:
    // 1.4 and then 1.5 make 2.1. Within one pass the first factor a set receives is final.
    ls_cell_matrix& m;
    void** done = nullptr;
    size_t count = 0, capacity = 0;
    explicit boost_pass(ls_cell_matrix& matrix) : m(matrix) {}
    ~boost_pass() { LS_FREE(done); }
    // Must succeed before the first boost, because with capacity 0 no mark would be kept. The
    // capacity is the number of sets in the matrix plus one, so there is room for every set and
    // the allocation is not empty for a matrix without sets.
    ocr_status init() {
        capacity = 1;
        for (uint16_t i = 0; m.node_infos && i < m.node_count; ++i)
            if (const ls_node_info* r = m.node_infos[i]) capacity += size_t(r->item_set_count) + r->data_set_count;
        done = LS_ALLOC(void*, capacity);
        return done ? 0 : 0x10001u;
    }
    template <typename S>
    void boost(S* s, float factor) {
        // Marks are compared by address, which lets item and data sets share one list.
        for (size_t k = 0; k < count; ++k)
            if (done[k] == s) return;
        s->score *= factor;
        if (count < capacity) done[count++] = s;
    }
};

// Strict comparisons: areas that merely touch at an edge do not overlap.
bool rows_overlap(const ocr_rect& a, const ocr_rect& b) { return a.top < b.bottom && b.top < a.bottom; }
bool columns_overlap(const ocr_rect& a, const ocr_rect& b) { return a.left < b.right && b.left < a.right; }

// Tries every combination of the two lists and boosts both partners of a fitting pair. The order
// matters for fits, which gets the area from the first list as its first argument.
template <typename S>
ocr_status pair_boost(boost_pass& pass, S** as, uint16_t an, S** bs, uint16_t bn, float factor, bool data,
                      bool (*fits)(const ocr_rect&, const ocr_rect&)) {
    for (uint16_t x = 0; as && x < an; ++x)
        for (uint16_t y = 0; bs && y < bn; ++y) {
            S* a = as[x];
            S* b = bs[y];
            if (!usable(a) || !usable(b)) continue;
            // For data sets a single collision with an item is enough to be left out, whatever
            // became of that item.
            if (data && (a->item_collision_count || b->item_collision_count)) continue;
            if (!fits(a->extract->area, b->extract->area)) continue;
            pass.boost(a, factor);
            pass.boost(b, factor);
        }
    return 0;
}

// b must start right of a on overlapping rows, and the span from a's left to b's right edge must
// stay under 500. With a from 100 to 250, a b from 260 to 580 fits (480), while one ending at 600
// does not.
bool side_by_side(const ocr_rect& a, const ocr_rect& b) {
    return a.top < b.bottom && b.top < a.bottom && b.left > a.right && int32_t(b.right) - a.left < kNeighbourSpan;
}
// Tests only how much of b is covered; a may be far larger.
bool enclosed_second(const ocr_rect& a, const ocr_rect& b) {
    int32_t sa = 0, sb = 0;
    shares(a, b, &sa, &sb);
    return sb > kEnclosed;
}

// Null unless the set lies in exactly one placed cell. Callers compare two results to find sets in
// the same cell and must rule out null first, since two nulls would also be equal.
ls_matrix_cell* only_cell(const ls_item_set* s) {
    return s && s->cells && s->cell_count == 1 && s->cells[0] && s->cells[0]->placed ? s->cells[0] : nullptr;
}

int32_t cell_char_count(const ls_matrix_cell* c) {
    int32_t n = 0;
    const ocr_cell* a = c ? c->source_cell : nullptr;
    // Only blocks of kind 0 contribute characters.
    for (uint32_t b = 0; a && a->blocks && b < a->block_count; ++b)
        if (a->blocks[b] && a->blocks[b]->kind == 0) n += int32_t(a->blocks[b]->char_count);
    return n;
}

ocr_status mark_subtree(ls_node_info* node, int32_t depth) {
    if (!node || depth > kNodeDepthLimit) return 0;
    // The flag is added to those already set, and from then on usable() refuses the set.
    for (uint16_t k = 0; node->item_sets && k < node->item_set_count; ++k)
        if (node->item_sets[k]) node->item_sets[k]->flags |= 0x800;
    for (uint16_t k = 0; node->data_sets && k < node->data_set_count; ++k)
        if (node->data_sets[k]) node->data_sets[k]->flags |= 0x800;
    for (uint16_t k = 0; node->children && k < node->child_count; ++k) mark_subtree(node->children[k], depth + 1);
    return 0;
}
void mark_nodes(const ls_node_info* node, uint16_t* marks, int32_t depth) {
    if (!node || depth > kNodeDepthLimit) return;
    // marks is indexed by node_no, so the caller's array must reach the highest number in the
    // subtree. Entries are only set to 1, never cleared.
    if (node->def) marks[node->def->node_no] = 1;
    for (uint16_t k = 0; node->children && k < node->child_count; ++k) mark_nodes(node->children[k], marks, depth + 1);
}

}  // namespace

ocr_status ls_counting_booking_collisions(ls_cell_matrix* matrix) { return collisions(matrix, false); }
ocr_status ls_counting_booking_collisions_outside_cells(ls_cell_matrix* matrix) { return collisions(matrix, true); }

ocr_status ls_counting_booking_rate_items(ls_cell_matrix* matrix) {
    if (!matrix) return 0x10000u;
    for (uint16_t i = 0; i < matrix->node_count; ++i) {
        ls_node_info* r = node_at(*matrix, i);
        for (uint16_t k = 0; r && r->item_sets && k < r->item_set_count; ++k) {
            ls_item_set* s = r->item_sets[k];
            if (!s) continue;
            // Sets that were already flagged, or have no extract, drop to 0 here and are not
            // compared.
            if (s->flags || !s->extract) {
                s->score = 0;
                continue;
            }
            for (uint16_t c = 0; s->item_collisions && c < s->item_collision_count; ++c) {
                const ls_item_set* o = s->item_collisions[c];
                if (!usable(o)) continue;
                int32_t own = 0, other = 0;
                shares(s->extract->area, o->extract->area, &own, &other);
                // Unlike rate_item_against, two sets that cover each other are not decided by
                // rate; both fall through to the cap.
                if (own > kEnclosed && other < kEnclosed) {
                    s->flags |= 0x40;
                    s->score = 0;
                } else {
                    // Squaring makes partial overlap costlier: a share of 500 caps the score at
                    // 0.25, one of 900 at 0.81.
                    const float f = float(other) / 1000.0f;
                    s->score = std::min(s->score, f * f);
                }
            }
        }
    }
    return 0;
}

ocr_status ls_counting_booking_rate_sets(ocr_document_structure* document, const ls_params_v1* params,
                                         ls_state* state, ls_cell_matrix* matrix) {
    if (!matrix) return 0x10000u;
    for (uint16_t i = 0; i < matrix->node_count; ++i) {
        ls_node_info* r = node_at(*matrix, i);
        for (uint16_t k = 0; r && r->item_sets && k < r->item_set_count; ++k) {
            ls_item_set* s = r->item_sets[k];
            // Flagged item sets are still rated here and keep their score unless a collision
            // lowers it, in contrast to the other two rating functions.
            if (!s || !s->extract) continue;
            for (uint16_t c = 0; s->item_collisions && c < s->item_collision_count; ++c)
                if (usable(s->item_collisions[c])) rate_item_against(s, s->item_collisions[c]);
        }
        for (uint16_t k = 0; r && r->data_sets && k < r->data_set_count; ++k) {
            ls_data_set* d = r->data_sets[k];
            if (!d || !d->extract) continue;
            for (uint16_t c = 0; d->item_collisions && c < d->item_collision_count; ++c) {
                const ls_item_set* it = d->item_collisions[c];
                if (!usable(it)) continue;
                int32_t dd = 0, t = 0;
                shares(d->extract->area, it->extract->area, &dd, &t);
                // Data lying mostly under an item is flagged, but its score is not changed in this
                // function.
                if (dd > kEnclosed) d->flags |= 0x20;
                // The character matching is costly and only has meaning where the two areas really
                // overlap.
                if (dd && t)
                    if (ocr_status st = separator_test(document, params, state, it, d)) return st;
            }
        }
    }
    return 0;
}

ocr_status ls_counting_booking_rate_sets_inner(ocr_document_structure* document, const ls_params_v1* params,
                                               ls_state* state, ls_cell_matrix* matrix) {
    if (!matrix) return 0x10000u;
    for (uint16_t i = 0; i < matrix->node_count; ++i) {
        ls_node_info* r = node_at(*matrix, i);
        for (uint16_t k = 0; r && r->item_sets && k < r->item_set_count; ++k) {
            ls_item_set* s = r->item_sets[k];
            if (!s) continue;
            // Within nested cells a set must have a cell of its own; without one its score becomes
            // 0, just as for a flagged set.
            if (s->flags || !s->cells || !s->cell_count || !s->extract) {
                s->score = 0;
                continue;
            }
            for (uint16_t c = 0; s->item_collisions && c < s->item_collision_count; ++c)
                if (usable(s->item_collisions[c])) rate_item_against(s, s->item_collisions[c]);
        }
        for (uint16_t k = 0; r && r->data_sets && k < r->data_set_count; ++k) {
            ls_data_set* d = r->data_sets[k];
            if (!d) continue;
            // The flags are looked at once, before the collisions. A flag raised in the loop below
            // does not stop it, so later collisions can still lower the score.
            if (d->flags || !d->cells || !d->cell_count || !d->extract) {
                d->score = 0;
                continue;
            }
            const ext_word_extract* dx = d->extract;
            for (uint16_t c = 0; d->item_collisions && c < d->item_collision_count; ++c) {
                const ls_item_set* it = d->item_collisions[c];
                if (!usable(it)) continue;
                const ext_word_extract* ix = it->extract;
                int32_t dd = 0, t = 0;
                // The item is measured by its e_area here, not by the area used in
                // ls_counting_booking_rate_sets.
                shares(dx->area, ix->e_area, &dd, &t);
                // Data almost inside a clearly larger item area is rejected; if the item is
                // covered as well, the branches below decide.
                if (dd > kEnclosed && t < kEnclosed) d->flags |= 0x40;
                // An item of the parent node may overlap its child's data to some degree, so the
                // cap falls with the covered share of the data: 300 per mille leaves at most 0.7.
                if (r->parent && it->node_info == r->parent) {
                    d->score = std::min(d->score, 1.0f - float(dd) / 1000.0f);
                    // Data covered by more than 600 while the parent item is covered by more than
                    // 850 is rejected outright.
                    if (dd > kParentCover && t > kEnclosed) {
                        d->flags |= 0x40;
                    } else if (ix->area.right == ix->e_area.right && ix->marks_a && ix->mark_a_count > 0 &&
                               ix->marks_a[ix->mark_a_count - 1] == 0) {
                        std::vector<ocr_doc_char*> chars(kLsCharLimit);
                        std::vector<uint16_t> marks(kLsCharLimit);
                        int32_t n = 0;
                        if (ocr_status st = ls_main_match_chars_to_area(document, params, state, ix->area, ix->chars,
                                                                        ix->num, dx->area, chars.data(), marks.data(),
                                                                        &n))
                            return st;
                        // Looks for the place where the item's characters stop: bit 1 is set at p
                        // and missing at the next one. If the character at p reaches the right
                        // edge of the data area, the data is rejected. The bounds keep p + 1
                        // inside the n matched entries.
                        for (int32_t p = 1; p + 1 < n; ++p)
                            if ((marks[size_t(p)] & 1) && !(marks[size_t(p) + 1] & 1) && chars[size_t(p)] &&
                                chars[size_t(p)]->rect.right >= dx->area.right) {
                                d->flags |= 0x40;
                                break;
                            }
                    }
                } else {
                    // True only for a non-empty marks_b made up entirely of ones.
                    bool all_one = dx->marks_b && dx->mark_b_count > 0;
                    for (int32_t p = 0; all_one && p < dx->mark_b_count; ++p) all_one = dx->marks_b[p] == 1;
                    // For items of other nodes the cap is the covered share of the item. Only when
                    // both areas cover each other by more than 850 and the marks are not all ones
                    // is the data rejected: with dd 950 and t 900 the score falls to 0.000001 or
                    // less, while marks of all ones would leave up to 0.9.
                    if (all_one || t <= kEnclosed || dd <= kEnclosed) {
                        d->score = std::min(d->score, float(t) / 1000.0f);
                    } else {
                        d->score = std::min(d->score, 0.000001f);
                        d->flags |= 0x40;
                    }
                }
                // Runs for parent items and others alike, and can add 0x20 to a set that was
                // already rejected.
                if (dd && t)
                    if (ocr_status st = separator_test(document, params, state, it, d)) return st;
            }
        }
    }
    return 0;
}

ocr_status ls_counting_booking_boost_backside(const ls_params_v1*, ls_state*, ls_cell_matrix* matrix) {
    if (!matrix) return 0x10000u;
    boost_pass pass(*matrix);
    if (ocr_status st = pass.init()) return st;
    for (uint16_t i = 0; i < matrix->node_count; ++i) {
        ls_node_info* a = node_at(*matrix, i);
        if (!a || !a->def) continue;
        for (uint16_t l = 0; a->def->backside_cllique && l < a->def->backside_cllique_no; ++l) {
            ls_node_info* b = ls_nodeinfo_of_def(matrix, a->def->backside_cllique[l]);
            // A clique entry without a node in this matrix ends the whole pass with success;
            // boosts made so far stay.
            if (!b) return 0;
            // Items take precedence; data sets are paired only when at least one of the two nodes
            // has no item sets.
            if (a->item_set_count && b->item_set_count)
                pair_boost(pass, a->item_sets, a->item_set_count, b->item_sets, b->item_set_count, kItemBoost, false,
                           side_by_side);
            else if (a->data_set_count && b->data_set_count)
                pair_boost(pass, a->data_sets, a->data_set_count, b->data_sets, b->data_set_count, kDataBoost, true,
                           side_by_side);
        }
    }
    return 0;
}

ocr_status ls_counting_booking_boost_elimination(ls_cell_matrix* matrix) {
    if (!matrix) return 0x10000u;
    boost_pass pass(*matrix);
    if (ocr_status st = pass.init()) return st;
    for (uint16_t i = 0; i < matrix->node_count; ++i) {
        ls_node_info* a = node_at(*matrix, i);
        if (!a || !a->def) continue;
        for (uint16_t l = 0; a->def->elimination_node && l < a->def->elimination_node_no; ++l) {
            ls_node_info* b = ls_nodeinfo_of_def(matrix, a->def->elimination_node[l]);
            // Here a missing partner node is reported as an error, while the clique passes return
            // 0 for it.
            if (!b) return 0x10000u;
            if (a->item_set_count && b->item_set_count)
                pair_boost(pass, a->item_sets, a->item_set_count, b->item_sets, b->item_set_count, kItemBoost, false,
                           enclosed_second);
            else
                pair_boost(pass, a->data_sets, a->data_set_count, b->data_sets, b->data_set_count, kDataBoost, true,
                           enclosed_second);
        }
    }
    return 0;
}

ocr_status ls_counting_booking_boost_single_cell(const ls_params_v1*, ls_state*, ls_cell_matrix* matrix) {
    if (!matrix) return 0x10000u;
    boost_pass pass(*matrix);
    if (ocr_status st = pass.init()) return st;
    for (uint16_t i = 0; i < matrix->node_count; ++i) {
        ls_node_info* r = node_at(*matrix, i);
        for (uint16_t k = 0; r && r->item_sets && k < r->item_set_count; ++k) {
            ls_item_set* s = r->item_sets[k];
            const ls_matrix_cell* c = only_cell(s);
            if (!c || !s->extract || !c->source_cell) continue;
            int32_t outside = 0;
            const ocr_cell* a = c->source_cell;
            for (uint32_t b = 0; a->blocks && b < a->block_count; ++b) {
                const ocr_doc_block* blk = a->blocks[b];
                if (!blk || blk->kind != 0) continue;
                for (uint32_t h = 0; blk->chars && h < blk->char_count; ++h) {
                    const ocr_doc_char* ch = blk->chars[h];
                    // A zero right or bottom edge is taken as a character without a box and is not
                    // counted.
                    if (!ch || !ch->rect.right || !ch->rect.bottom) continue;
                    int32_t of_char = 0, of_area = 0;
                    shares(ch->rect, s->extract->e_area, &of_char, &of_area);
                    // A character counts as outside when less than 20 percent of its own box lies
                    // in the set's e_area.
                    if (of_char < kOutsideShare) ++outside;
                }
            }
            // Up to 10 characters may be left over. In a cell of 12 characters, a set covering 4
            // leaves 8 outside and gets the factor 5.
            if (outside <= kLeftoverChars) pass.boost(s, 5.0f);
        }
    }
    return 0;
}

ocr_status ls_counting_booking_boost_shared_cell(const ls_params_v1*, ls_state*, ls_cell_matrix* matrix) {
    if (!matrix) return 0x10000u;
    boost_pass pass(*matrix);
    if (ocr_status st = pass.init()) return st;
    for (uint16_t i = 0; i < matrix->node_count; ++i) {
        ls_node_info* r = node_at(*matrix, i);
        if (!r || !r->item_sets) continue;
        // Two sets of one node alone in one cell.
        for (uint16_t x = 0; x < r->item_set_count; ++x)
            for (uint16_t y = uint16_t(x + 1); y < r->item_set_count; ++y) {
                ls_item_set* a = r->item_sets[x];
                ls_item_set* b = r->item_sets[y];
                const ls_matrix_cell* c = only_cell(a);
                if (!c || c != only_cell(b) || !a->extract || !b->extract) continue;
                // A cell of 30 characters holding sets of 12 and 11 leaves 7, under the limit of
                // 10, so both sets are boosted. Exactly 10 left over is too many here.
                if (cell_char_count(c) - a->extract->num - b->extract->num < kLeftoverChars) {
                    pass.boost(a, 1.5f);
                    pass.boost(b, 1.5f);
                }
            }
        // A set and a set of a child below and right of it in one cell.
        for (uint16_t ch = 0; r->children && ch < r->child_count; ++ch) {
            ls_node_info* child = r->children[ch];
            for (uint16_t x = 0; child && x < r->item_set_count; ++x)
                for (uint16_t y = 0; child->item_sets && y < child->item_set_count; ++y) {
                    ls_item_set* a = r->item_sets[x];
                    ls_item_set* b = child->item_sets[y];
                    const ls_matrix_cell* c = only_cell(a);
                    if (!c || c != only_cell(b) || !a->extract || !b->extract) continue;
                    const ocr_rect& ra = a->extract->area;
                    const ocr_rect& rb = b->extract->area;
                    // A parent area within 20 of the left or top page edge is left out, so the
                    // subtraction below never gives a negative bound.
                    if (ra.left < kChildSlack || ra.top < kChildSlack) continue;
                    // The child may start slightly before the parent: with the parent's left at
                    // 300, a child's left of 281 passes and 280 does not.
                    if (!(rb.left > ra.left - kChildSlack && rb.top > ra.top - kChildSlack)) continue;
                    int32_t sa = 0, sb = 0;
                    shares(ra, rb, &sa, &sb);
                    // Both shares must be under half, so that a child lying mostly on its parent
                    // gains nothing. A set already boosted in the sibling loop is not boosted
                    // again, since both loops use the same pass.
                    if (sa < kChildOverlap && sb < kChildOverlap) {
                        pass.boost(a, 1.5f);
                        pass.boost(b, 1.5f);
                    }
                }
        }
    }
    return 0;
}

ocr_status ls_counting_booking_boost_cell_distance(const ls_params_v1*, ls_state*, ls_cell_matrix* matrix) {
    if (!matrix) return 0x10000u;
    boost_pass pass(*matrix);
    if (ocr_status st = pass.init()) return st;
    // Indexed by the number of steps between two cells, so the closest siblings gain the most; the
    // test before its use keeps the index within 0 to 4.
    static const float kFactors[5] = {1.7f, 1.5f, 1.2f, 1.1f, 1.1f};
    for (uint16_t i = 0; i < matrix->node_count; ++i) {
        ls_node_info* r = node_at(*matrix, i);
        if (!r || !r->children) continue;
        for (uint16_t j = 0; j < r->child_count; ++j)
            for (uint16_t l = uint16_t(j + 1); l < r->child_count; ++l) {
                ls_node_info* nj = r->children[j];
                ls_node_info* nl = r->children[l];
                for (uint16_t x = 0; nj && nl && nj->item_sets && x < nj->item_set_count; ++x)
                    for (uint16_t y = 0; nl->item_sets && y < nl->item_set_count; ++y) {
                        ls_item_set* a = nj->item_sets[x];
                        ls_item_set* b = nl->item_sets[y];
                        if (!usable(a) || !usable(b) || !a->cells || !a->cell_count || !b->cells || !b->cell_count)
                            continue;
                        // Only the first cell of each set is measured, even if the set spans
                        // several.
                        const ls_matrix_cell* c1 = a->cells[0];
                        const ls_matrix_cell* c2 = b->cells[0];
                        if (!c1 || !c2) continue;
                        // The large start value stands for "not in line" and fails the limit below
                        // unless one of the two alignment tests replaces it.
                        int32_t g = c1 == c2 ? 0 : 10000000;
                        // Same columns: the steps are counted downwards and upwards and the
                        // smaller count is used. Starting from 0x7FFF keeps a direction that
                        // yields no distance from winning.
                        if (c1->start_x == c2->start_x && c1->end_x == c2->end_x) {
                            int16_t d1 = 0x7FFF, d2 = 0x7FFF;
                            ls_cell_step_distance_y(matrix, c1, c2, &d1);
                            ls_cell_step_distance_y(matrix, c2, c1, &d2);
                            g = std::min(d1, d2);
                        }
                        // Same rows, measured sideways. For two sets in one cell both tests hold,
                        // so this result replaces the vertical one.
                        if (c1->start_y == c2->start_y && c1->end_y == c2->end_y) {
                            int16_t d1 = 0x7FFF, d2 = 0x7FFF;
                            ls_cell_step_distance_x(matrix, c1, c2, &d1);
                            ls_cell_step_distance_x(matrix, c2, c1, &d2);
                            g = std::min(d1, d2);
                        }
                        // Siblings may be no further apart than their number allows: with 3
                        // children, distances 0, 1 and 2 qualify with factors 1.7, 1.5 and 1.2. As
                        // the pass keeps the first boost, a closer pair found later does not raise
                        // the factor.
                        if (g < r->child_count && g >= 0 && g <= 4) {
                            pass.boost(a, kFactors[g]);
                            pass.boost(b, kFactors[g]);
                        }
                    }
            }
    }
    return 0;
}

ocr_status ls_counting_booking_boost_neighbours(const ls_params_v1*, ls_cell_matrix* matrix, int16_t* changed) {
    if (!matrix) return 0x10000u;
    boost_pass pass(*matrix);
    if (ocr_status st = pass.init()) return st;
    // Boosts only the neighbour's sets, not the reference set itself. Flags are not tested here,
    // so flagged sets are multiplied as well.
    auto boost_sets = [&](ls_node_info* k, const ocr_rect& ref, bool right) {
        auto fits = [&](const ocr_rect& s) {
            // The neighbour must share rows with the reference but no columns, so it stands
            // strictly beside it.
            if (columns_overlap(s, ref) || !rows_overlap(s, ref)) return false;
            return right ? s.left > ref.right && int32_t(s.right) - ref.left < kNeighbourSpan
                         : s.right < ref.left && int32_t(ref.right) - s.left < kNeighbourSpan;
        };
        for (uint16_t x = 0; k->item_sets && x < k->item_set_count; ++x)
            if (k->item_sets[x] && k->item_sets[x]->extract && fits(k->item_sets[x]->extract->area)) {
                pass.boost(k->item_sets[x], kItemBoost);
                // changed is only ever set to 1, so the caller has to clear it before the call;
                // null is accepted.
                if (changed) *changed = 1;
            }
        for (uint16_t x = 0; k->data_sets && x < k->data_set_count; ++x)
            if (k->data_sets[x] && k->data_sets[x]->extract && fits(k->data_sets[x]->extract->area)) {
                pass.boost(k->data_sets[x], kDataBoost);
                if (changed) *changed = 1;
            }
    };
    for (uint16_t i = 0; i < matrix->node_count; ++i) {
        ls_node_info* r = node_at(*matrix, i);
        if (!r || !r->def) continue;
        const ext_word_extract* ref = nullptr;
        // The best set of the node serves as the fixed reference, taken from items for type 0 and
        // from data for type 1. Other types have none and are skipped.
        if (r->def->node_type == 0) {
            ls_item_set* best = nullptr;
            ls_nodeinfo_best_item_set(r, &best);
            ref = best ? best->extract : nullptr;
        } else if (r->def->node_type == 1) {
            ls_data_set* best = nullptr;
            ls_nodeinfo_best_data_set(r, &best);
            ref = best ? best->extract : nullptr;
        }
        if (!ref) continue;
        for (uint16_t l = 0; r->def->backside_cllique && l < r->def->backside_cllique_no; ++l) {
            ls_node_info* k = ls_nodeinfo_of_def(matrix, r->def->backside_cllique[l]);
            if (!k) return 0;
            // Backside partners are looked for on the right of the reference, foreside partners on
            // the left.
            boost_sets(k, ref->area, true);
        }
        for (uint16_t l = 0; r->def->foreside_cllique && l < r->def->foreside_cllique_no; ++l) {
            ls_node_info* k = ls_nodeinfo_of_def(matrix, r->def->foreside_cllique[l]);
            if (!k) return 0;
            boost_sets(k, ref->area, false);
        }
    }
    return 0;
}

ocr_status ls_counting_booking_position(const ocr_document_structure* document, const ls_params_v1* params,
                                        ls_state* state, ls_cell_matrix* matrix) {
    if (!matrix) return 0x10000u;
    // Only characters taller than this threshold shape the page frame, so small marks near the
    // edges do not stretch it.
    const float tall = height_factor(params) * float(typical_height(state));
    bool any = false;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (uint32_t k = 0; document && document->chars && k < document->char_count; ++k) {
        const ocr_doc_char* c = document->chars[k];
        if (!c || !c->rect.right || !c->rect.bottom) continue;
        if (!(float(int32_t(c->rect.bottom) - c->rect.top) > tall)) continue;
        // The first accepted character starts the frame; without one it stays a single point at
        // 0,0.
        if (!any) x0 = c->rect.left, y0 = c->rect.top, x1 = c->rect.right, y1 = c->rect.bottom, any = true;
        x0 = std::min<int32_t>(x0, c->rect.left), y0 = std::min<int32_t>(y0, c->rect.top);
        x1 = std::max<int32_t>(x1, c->rect.right), y1 = std::max<int32_t>(y1, c->rect.bottom);
    }
    const int32_t W = x1 - x0, H = y1 - y0;
    // The borders of the thirds: a frame from 100 to 1000 has W = 900, X1 = 400 and X2 = 700.
    const int32_t X1 = x0 + W / 3, X2 = x0 + 2 * W / 3, Y1 = y0 + H / 3, Y2 = y0 + 2 * H / 3;
    struct zone {
        uint32_t bit;
        int32_t ya, yb, xa, xb;          // main zone
        bool near;
        int32_t nya, nyb, nxa, nxb;      // near zone
    };
    // Each bit of position_flag selects one zone. 0x1, 0x10 and 0x100 take a whole horizontal
    // third at any x and have no near zone; the other bits take one ninth of the frame.
    const zone zones[] = {
        {0x1, y0, Y1, INT32_MIN, INT32_MAX, false, 0, 0, 0, 0},
        {0x2, y0, Y1, x0, X1, true, y0, H / 2, x0, W / 2},
        {0x4, y0, Y1, X1, X2, true, y0, H / 2, W / 4, 3 * W / 4},
        {0x8, y0, Y1, X2, x1, true, y0, H / 2, x0, x1},
        {0x10, Y1, Y2, INT32_MIN, INT32_MAX, false, 0, 0, 0, 0},
        {0x20, Y1, Y2, x0, X1, true, H / 4, 3 * H / 4, x0, W / 2},
        {0x40, Y1, Y2, X1, X2, true, H / 4, 3 * H / 4, W / 4, 3 * W / 4},
        {0x80, Y1, Y2, X2, x1, true, H / 4, 3 * H / 4, W / 2, x1},
        {0x100, Y2, y1, INT32_MIN, INT32_MAX, false, 0, 0, 0, 0},
        {0x200, Y2, y1, x0, X1, true, H / 2, y1, x0, W / 2},
        {0x400, Y2, y1, X1, X2, true, H / 2, y1, W / 4, 3 * W / 4},
        {0x800, Y2, y1, X2, x1, true, H / 2, y1, W / 2, x1},
    };
    for (uint16_t i = 0; i < matrix->node_count; ++i) {
        ls_node_info* r = node_at(*matrix, i);
        // A flag of 0 means no wish about the position, and the node's scores stay as they are.
        // Data sets are not weighed by position.
        if (!r || !r->def || r->def->position_flag == 0) continue;
        const uint32_t flag = uint32_t(r->def->position_flag);
        for (uint16_t k = 0; r->item_sets && k < r->item_set_count; ++k) {
            ls_item_set* s = r->item_sets[k];
            if (!s || !s->extract) continue;
            // The top left corner alone decides the zone, whatever the size of the area.
            const int32_t x = s->extract->area.left, y = s->extract->area.top;
            bool hit = false;
            for (const zone& z : zones) {
                if (!(flag & z.bit)) continue;
                // Borders are inclusive and each requested zone counts on its own. A set in the
                // upper left ninth of a node with flag 0x3 matches 0x1 and 0x2 and gains 20 * 20 =
                // 400.
                if (z.ya <= y && y <= z.yb && z.xa <= x && x <= z.xb) {
                    s->score *= kPositionFactor;
                    hit = true;
                } else if (z.near && z.nya <= y && y <= z.nyb && z.nxa <= x && x <= z.nxb) {
                    // A near hit leaves the score alone; it only spares the set the division
                    // below.
                    hit = true;
                }
            }
            // Outside all requested zones the score falls to a twentieth, so a misplaced set stays
            // possible but weak.
            if (!hit) s->score /= kPositionFactor;
        }
    }
    return 0;
}

ocr_status ls_counting_booking_mark_subtree_sets(ls_node_info* node) { return mark_subtree(node, 0); }

ocr_status ls_counting_booking_mark_subtree_nodes(const ls_node_info* node, uint16_t* marks) {
    // Without a marks array there is nothing to record, and the call still succeeds.
    if (marks) mark_nodes(node, marks, 0);
    return 0;
}
