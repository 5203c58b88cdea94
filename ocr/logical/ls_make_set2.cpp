// The keyword checks of the version-2 pass: area characters, essential and prohibited
// strings, character counts, excluded areas, heights and the overlap contests of item,
// data and class keywords.
#include <string.h>

#include <algorithm>
#include <vector>

#include "bookingarea.h"
#include "keyword_checks.h"
#include "logical_alloc.h"
#include "convert_record.h"
#include "make_params.h"

namespace {

// Sizes the two stack buffers in ls_text_alignment, which refuses a longer text instead of cutting
// it.
constexpr int32_t kTextLimit = 1000;


// The character count times the rate, cut to a whole number. The added 0.01 keeps a product that
// float rounding left just under a whole number from losing one. 5 characters at rate 0.5 give
// 2.51 and so 2.
int32_t expected(const ls_keyword* k) { return int32_t(float(k->num) * k->rate + 0.01f); }

// Null when the keyword has no attributes or they carry no string block. The checks below take
// that as no limit being set.
const ls_attr_string* string_of(const ls_keyword* k) {
    const ls_attribute* a = ls_keyword_attributes(k);
    return a ? a->string : nullptr;
}

// The keyword lists of the nodes of one type, with the node each belongs to.
struct node_list {
    // Both pointers are borrowed: the node from the meta structure, the list from the caller's
    // array. An entry stays usable only as long as those two do.
    ls_meta_node* node;
    ls_node_keywords* list;
};
// Node i of the meta structure owns lists[i], so the two arrays must run in parallel. Missing
// input gives an empty result, which turns the checks built on it into no-ops.
std::vector<node_list> lists_of(const ls_meta_logical_structure* meta, ls_node_keywords* lists, int32_t type) {
    std::vector<node_list> out;
    for (int32_t i = 0; meta && meta->nodes && lists && i < meta->node_count; ++i)
        if (meta->nodes[i] && meta->nodes[i]->type == type) out.push_back({meta->nodes[i], &lists[i]});
    return out;
}

// Calls f on each keyword present, in node order, and stops at the first non-zero status. Keywords
// visited before that keep the flags they were given.
template <class F>
ocr_status each_keyword(const std::vector<node_list>& nodes, F f) {
    for (const node_list& n : nodes)
        for (int32_t k = 0; n.list->keywords && k < n.list->keyword_count; ++k)
            if (ls_keyword* kw = n.list->keywords[k])
                if (ocr_status st = f(kw)) return st;
    return 0;
}

// With a minimum of 2 and the maximum and fixed count at 0, a keyword of one character is flagged
// and one of nine passes. The flag is assigned, not added, so it replaces what earlier checks
// left; the keyword stays rejected either way, because later steps test for non-zero.
ocr_status count_limits(ls_keyword* k) {
    const ls_attr_string* s = string_of(k);
    if (!s) return 0;
    // A maximum or fixed count of 0 is "not set" as a negative one is (the default blocks
    // hold 0; taken as a limit it would reject every keyword).
    if ((s->max_char_no > 0 && k->num > s->max_char_no) || (s->min_char_no >= 0 && k->num < s->min_char_no) ||
        (s->fix_char_no > 0 && k->num != s->fix_char_no))
        k->flags = 0x20000u;
    return 0;
}

// The keyword must be at least f15 character heights tall. With a character height of 40 and f15
// at 0.5, an area 20 high passes and one 19 high is flagged. An unknown character height counts as
// 0, so the check then lets a normal area through. The flag replaces earlier ones.
ocr_status height(ls_state* state, ls_keyword* k) {
    const ls_attr_string* s = string_of(k);
    const float h = state && state->char_height ? float(*state->char_height) : 0.0f;
    if (s && h * s->f15 > float(int32_t(k->area.bottom) - k->area.top)) k->flags = 0x80000u;
    return 0;
}

ocr_status essentials(ls_keyword* k, bool item) {
    const ls_attr_string* s = string_of(k);
    if (!s || !s->essential) return 0;
    return item ? ls_make_set2_essential_item(k, s->essential_count, s->essential)
                : ls_make_set2_essential_data(k, s->essential_count, s->essential);
}

// Walks the groups and then the texts in each, handing them one at a time to the item or data form
// of the test. A non-zero status ends the walk; a keyword being flagged does not.
ocr_status prohibits(const ocr_document_structure* doc, ls_state* state, ls_keyword* k, bool item) {
    const ls_attr_string* s = string_of(k);
    for (int32_t l = 0; s && s->prohibit && l < s->prohibit_count; ++l) {
        const ls_attr_text_group* g = s->prohibit[l];
        for (int32_t t = 0; g && g->texts && t < g->count; ++t) {
            const ocr_status st = item ? ls_make_set2_prohibited_item(doc, state, k, g->texts[t])
                                       : ls_make_set2_prohibited_data(doc, state, k, g->texts[t]);
            if (st) return st;
        }
    }
    return 0;
}

// The shared rule of the overlap contests; the loser gets 0x80.
void contest(ls_keyword* a, ls_keyword* b, uint16_t oa, uint16_t ob, bool data) {
    // The shares are crossed on purpose: each rate is weighed with the other keyword's share. With
    // equal rates, the keyword with the larger share of its own loses, so a small area inside a
    // large one gives way. With oa 1000, ob 400, rate 0.9 for a and 0.8 for b, left is 360 and
    // right is 800, so a loses.
    const float left = float(ob) * a->rate, right = float(oa) * b->rate;
    ls_keyword* loser;
    if (left > right)
        loser = b;
    else if (left < right)
        loser = a;
    else if (a->rate != b->rate)
        loser = a->rate < b->rate ? a : b;
    else
        loser = data && oa > ob ? a : b;
    loser->flags |= 0x80u;
}

// True when the item's position attributes name the node in their forward, backward or eliminate
// list. The item contest uses this to spare a keyword whose node the other item refers to.
bool listed(const ls_meta_logical_item* item, const ls_meta_node* node) {
    const ls_attr_position* p = item ? item->attributes.position : nullptr;
    if (!p || !node) return false;
    const struct {
        ls_meta_node** list;
        int32_t n;
    } lists[] = {{p->forward, p->forward_no}, {p->backward, p->backward_no}, {p->eliminate, p->eliminate_no}};
    for (const auto& l : lists)
        for (int32_t i = 0; l.list && i < l.n; ++i)
            if (l.list[i] == node) return true;
    return false;
}

const ls_meta_logical_item* item_of(const ls_keyword* k) { return k->item_group ? k->item_group->candidate.item : nullptr; }

// The shape under which a node's word5 is read in the class check. The pointer is cast without a
// test, so the layout has to agree with the record stored there; only the number is used here.
struct class_record {
    int32_t number;
    char* name;
};

}  // namespace

// Edit distance between two texts, counted in character codes and not in bytes, that also tallies
// the steps of the chosen path. Each result holds deletions, insertions, substitutions, matches
// and distance in that order. ABC against AXC gives 0, 0, 1, 2, 1. A refused call returns 1 and
// leaves both count arrays untouched.
ocr_status ls_text_alignment(const char* text1, const char* text2, int32_t length1, int32_t length2, uint16_t* counts1,
                             uint16_t* counts2) {
    // Both texts must fit the code buffers.
    if (length1 > kTextLimit || length2 > kTextLimit || length1 < 0 || length2 < 0) return 1;
    uint16_t c1[kTextLimit], c2[kTextLimit], n1 = 0, n2 = 0;
    ls_sjis_to_codes(reinterpret_cast<const uint8_t*>(text1), c1, uint16_t(length1), &n1);
    ls_sjis_to_codes(reinterpret_cast<const uint8_t*>(text2), c2, uint16_t(length2), &n2);
    struct cell {
        int32_t d, del, ins, sub, match;
    };
    // One cell per pair of prefixes, including the empty ones. Two texts of 1000 codes need 1001
    // by 1001 cells of 20 bytes, about 20 MB, which is why the table is on the heap.
    std::vector<cell> m(size_t(n1 + 1) * (n2 + 1));
    const auto at = [&](int32_t i, int32_t j) -> cell& { return m[size_t(i) * (n2 + 1) + size_t(j)]; };
    // The borders stand for aligning against an empty text: i deletions down the first column, j
    // insertions along the first row.
    for (int32_t i = 0; i <= n1; ++i) at(i, 0) = {i, i, 0, 0, 0};
    for (int32_t j = 0; j <= n2; ++j) at(0, j) = {j, 0, j, 0, 0};
    for (int32_t i = 1; i <= n1; ++i)
        for (int32_t j = 1; j <= n2; ++j) {
            cell c;
            // The cheaper neighbour is copied with its tallies and then charged one step. On a tie
            // the left one is taken, which counts as an insertion.
            if (at(i - 1, j).d < at(i, j - 1).d) {
                c = at(i - 1, j);
                c.d += 1, c.del += 1;
            } else {
                c = at(i, j - 1);
                c.d += 1, c.ins += 1;
            }
            const bool differ = c1[i - 1] != c2[j - 1];
            const cell& g = at(i - 1, j - 1);
            // The diagonal must be strictly cheaper, so on a tie the deletion or insertion path
            // stays. For AB against BA, two substitutions cost 2, as do one deletion, one match
            // and one insertion; the second path is kept and reports 1 match instead of 0. The
            // item contest relies on this match count.
            if (g.d + (differ ? 1 : 0) < c.d) {
                c = g;
                c.d += differ ? 1 : 0;
                (differ ? c.sub : c.match) += 1;
            }
            at(i, j) = c;
        }
    const cell& r = at(n1, n2);
    if (counts1) {
        const uint16_t v[5] = {uint16_t(r.del), uint16_t(r.ins), uint16_t(r.sub), uint16_t(r.match), uint16_t(r.d)};
        memcpy(counts1, v, sizeof(v));
    }
    if (counts2) {
        // Seen from the second text, deletions and insertions change places; the other three
        // counts are the same from both sides.
        const uint16_t v[5] = {uint16_t(r.ins), uint16_t(r.del), uint16_t(r.sub), uint16_t(r.match), uint16_t(r.d)};
        memcpy(counts2, v, sizeof(v));
    }
    return 0;
}

// The slightest overlap with one excluded area is enough, since a non-zero share on either side
// counts. The flag replaces the keyword's earlier ones. Without a state header or an area list the
// keyword is left as it is.
ocr_status ls_make_set2_check_excluded(ls_state* state, ls_keyword* k) {
    const ls_state_header* h = ls_state_head(state);
    if (!h || !k || !h->excluded_areas) return 0;
    for (int32_t i = 0; i < h->excluded_area_count; ++i) {
        uint16_t a = 0, b = 0;
        ls_rect_shares(h->excluded_areas[i], k->area, &a, &b);
        if (a || b) k->flags = 0x40000u;
    }
    return 0;
}

// Compares the items' defined texts, not the characters read. If the texts share enough characters
// to satisfy one keyword but not the other, the one satisfied by the shared part alone is flagged.
// Where that does not decide, only keywords of the same node go on to the rate contest.
ocr_status ls_make_set2_overlap_items(const ls_meta_logical_structure* meta, ls_node_keywords* lists) {
    const std::vector<node_list> nodes = lists_of(meta, lists, 0);
    for (const node_list& na : nodes)
        for (int32_t i = 0; na.list->keywords && i < na.list->keyword_count; ++i)
            for (const node_list& nb : nodes)
                for (int32_t j = 0; nb.list->keywords && j < nb.list->keyword_count; ++j) {
                    ls_keyword* a = na.list->keywords[i];
                    ls_keyword* b = nb.list->keywords[j];
                    // Flags are tested afresh for each pair, so a loser drops out at once and
                    // cannot defeat another keyword. The result therefore depends on list order,
                    // and the mirrored pair that comes up later is skipped.
                    if (!a || !b || a == b || a->flags || b->flags) continue;
                    uint16_t oa = 0, ob = 0;
                    ls_rect_shares(a->area, b->area, &oa, &ob);
                    if (!oa || !ob) continue;
                    const ls_meta_logical_item* ia = item_of(a);
                    const ls_meta_logical_item* ib = item_of(b);
                    const char* ta = ia && ia->text ? ia->text : "";
                    const char* tb = ib && ib->text ? ib->text : "";
                    uint16_t ca[5] = {}, cb[5] = {};
                    // A refused alignment gives no counts: the pair is passed over.
                    if (ls_text_alignment(ta, tb, int32_t(strlen(ta)), int32_t(strlen(tb)), ca, cb)) continue;
                    // Take a for TOTALTAX with 8 characters and b for TOTAL with 5, both at rate
                    // 1. The texts share m = 5 characters, which is below the 8 that a needs but
                    // reaches the 5 of b. So b is flagged, unless the item of a lists the node of
                    // b.
                    const int32_t m = ca[3], t_a = expected(a), t_b = expected(b);
                    if (m < t_a && m >= t_b) {
                        if (!listed(ia, nb.node)) b->flags |= 0x80u;
                    } else if (m >= t_a && m < t_b) {
                        if (!listed(ib, na.node)) a->flags |= 0x80u;
                    } else if (na.node == nb.node) {
                        contest(a, b, oa, ob, false);
                    }
                }
    return 0;
}

// Contests stay within one node: overlapping data keywords of different nodes do not affect each
// other here. As with items, a keyword flagged in one pair takes no part in the following ones.
ocr_status ls_make_set2_overlap_data(const ls_meta_logical_structure* meta, ls_node_keywords* lists) {
    for (const node_list& n : lists_of(meta, lists, 1))
        for (int32_t i = 0; n.list->keywords && i < n.list->keyword_count; ++i)
            for (int32_t j = 0; j < n.list->keyword_count; ++j) {
                ls_keyword* a = n.list->keywords[i];
                ls_keyword* b = n.list->keywords[j];
                if (!a || !b || a == b || a->flags || b->flags) continue;
                uint16_t oa = 0, ob = 0;
                ls_rect_shares(a->area, b->area, &oa, &ob);
                if (oa && ob) contest(a, b, oa, ob, true);
            }
    return 0;
}

// Flags a keyword that overlaps keywords of foreign classes and none of the class its node is
// bound to. Touching both its own and a foreign class is accepted, as is touching none. Nodes
// without a word5 record are passed over. The node type is not tested, so this covers more than
// data nodes.
ocr_status ls_make_set2_class_overlap(const ls_meta_logical_structure* meta, ls_node_keywords* lists) {
    if (!meta || !lists || !meta->nodes) return 0;
    for (int32_t i = 0; i < meta->node_count; ++i) {
        const ls_meta_node* node = meta->nodes[i];
        const auto* bound = node ? static_cast<const class_record*>(node->word5) : nullptr;
        if (!bound) continue;
        ls_node_keywords& own_list = lists[i];
        for (int32_t k = 0; own_list.keywords && k < own_list.keyword_count; ++k) {
            ls_keyword* a = own_list.keywords[k];
            if (!a) continue;
            bool own = false, other = false;
            for (int32_t c = 0; meta->classes && c < meta->class_count; ++c) {
                const ls_meta_class* cls = meta->classes[c];
                // Class keywords follow the node entries in the same array, so lists must hold
                // node_count + class_count entries.
                const ls_node_keywords& cl = lists[meta->node_count + c];
                for (int32_t j = 0; cls && cl.keywords && j < cl.keyword_count; ++j) {
                    const ls_keyword* b = cl.keywords[j];
                    // A class keyword that was already rejected counts neither for nor against, so
                    // class flags must be settled before this runs.
                    if (!b || b->flags) continue;
                    uint16_t oa = 0, ob = 0;
                    ls_rect_shares(a->area, b->area, &oa, &ob);
                    if (!oa || !ob) continue;
                    (cls->number == bound->number ? own : other) = true;
                }
            }
            if (other && !own) a->flags |= 0x8000u;
        }
    }
    return 0;
}

// Runs the item checks one after another over the whole set, not keyword by keyword, so the
// overlap contest sees the flags of the three checks before it on both sides. The count, excluded
// area and height checks come after it, so keywords they reject have still taken part in the
// contest. The first non-zero status skips the remaining checks.
ocr_status ls_make_set2_item_chars(const ocr_document_structure* doc, const ls_meta_logical_structure* meta,
                                   ls_state* state, ls_node_keywords* lists) {
    const std::vector<node_list> items = lists_of(meta, lists, 0);
    ocr_status st = each_keyword(items, [&](ls_keyword* k) -> ocr_status {
        const ls_attr_string* s = string_of(k);
        int32_t count = 0;
        if (ocr_status r = ls_collect_area_chars(doc, k, &count)) return r;
        // Allows one character beyond the expected count. With f12 at 1.0 and 4 expected, 5
        // characters in the area pass and 6 are flagged. Without a string block the factor is 0,
        // which turns the check off.
        if (float(count) * (s ? s->f12 : 0.0f) > float(expected(k) + 1)) k->flags |= 0x200000u;
        return 0;
    });
    if (!st) st = each_keyword(items, [&](ls_keyword* k) { return essentials(k, true); });
    if (!st) st = each_keyword(items, [&](ls_keyword* k) { return prohibits(doc, state, k, true); });
    if (!st) st = ls_make_set2_overlap_items(meta, lists);
    if (!st) st = each_keyword(items, count_limits);
    if (!st) st = each_keyword(items, [&](ls_keyword* k) { return ls_make_set2_check_excluded(state, k); });
    if (!st) st = each_keyword(items, [&](ls_keyword* k) { return height(state, k); });
    return st;
}

// Unlike for items, the overlap contest comes last, so a data keyword rejected by one of the
// earlier checks, the class check included, can no longer knock out a neighbour.
ocr_status ls_make_set2_data_chars(const ocr_document_structure* doc, const ls_meta_logical_structure* meta,
                                   ls_state* state, ls_node_keywords* lists) {
    const std::vector<node_list> data = lists_of(meta, lists, 1);
    ocr_status st = each_keyword(data, [&](ls_keyword* k) { return essentials(k, false); });
    if (!st) st = each_keyword(data, [&](ls_keyword* k) { return prohibits(doc, state, k, false); });
    if (!st) st = each_keyword(data, count_limits);
    if (!st) st = ls_make_set2_class_overlap(meta, lists);
    if (!st) st = each_keyword(data, [&](ls_keyword* k) { return ls_make_set2_check_excluded(state, k); });
    if (!st) st = each_keyword(data, [&](ls_keyword* k) { return height(state, k); });
    if (!st) st = ls_make_set2_overlap_data(meta, lists);
    return st;
}

// Keyword areas, the extension of item keywords over a following delimiter and the trimming
// of wildcard data keywords.
namespace {

constexpr int32_t kParentLimit = 100;

// Asks for real width and height, whereas has_corner below accepts a flat rectangle as long as its
// right and bottom are not 0.
bool has_box(const ocr_rect& r) { return r.right > r.left && r.bottom > r.top; }
bool has_corner(const ocr_rect& r) { return r.right != 0 && r.bottom != 0; }

// The layout area (page block) that holds a nested one: the table area owning its cell.
const ocr_doc_block* parent_of(const ocr_doc_block* b) {
    return b && b->area && b->area->owner ? static_cast<const ocr_doc_block*>(b->area->owner) : nullptr;
}

// Swaps in an area list of n entries (the other three arrays zeroed alike); on a refusal the
// keyword keeps its arrays.
ocr_status store_areas(ls_keyword* k, const std::vector<const ocr_doc_block*>& found) {
    const size_t n = found.size();
    ls_cell_matrix** matrices = nullptr;
    int32_t* groups = nullptr;
    const ocr_doc_block** areas = nullptr;
    ls_matrix_cell** cells = nullptr;
    if (n) {
        matrices = LS_ALLOC(ls_cell_matrix*, n);
        groups = LS_ALLOC(int32_t, n);
        areas = LS_ALLOC(const ocr_doc_block*, n);
        cells = LS_ALLOC(ls_matrix_cell*, n);
        // The old arrays are released only after the four allocations have succeeded, so a failure
        // here leaves the keyword consistent.
        if (!matrices || !groups || !areas || !cells) {
            LS_FREE(matrices), LS_FREE(groups), LS_FREE(areas), LS_FREE(cells);
            return 0x10001u;
        }
        std::copy(found.begin(), found.end(), areas);
    }
    // The four arrays run parallel with area_count entries and must be exchanged together with it.
    // An empty list leaves null pointers and a count of 0, which on_keyword_line reads as standing
    // on the page itself.
    LS_FREE(k->area_matrices), LS_FREE(k->table_groups), LS_FREE(k->areas), LS_FREE(k->area_cells);
    k->area_matrices = matrices, k->table_groups = groups, k->areas = areas, k->area_cells = cells;
    k->area_count = int32_t(n);
    return 0;
}

// A keyword of origin 0 gets the blocks its characters stand in; one of another origin gets the
// blocks that overlap its area. Both paths go through add, which drops null and repeated blocks
// and returns 1 once the limit is reached, before the keyword's stored arrays are touched.
ocr_status areas_of(const ocr_document_structure* doc, ls_keyword* k) {
    std::vector<const ocr_doc_block*> found;
    const auto add = [&](const ocr_doc_block* b) -> ocr_status {
        if (!b || std::find(found.begin(), found.end(), b) != found.end()) return 0;
        if (int32_t(found.size()) >= kLsKeywordCharLimit) return 1;
        found.push_back(b);
        return 0;
    };
    if (k->origin == 0) {
        const ocr_doc_area* page = doc ? doc->root : nullptr;
        for (int32_t i = 0; k->chars && i < k->num; ++i) {
            const ocr_doc_char* c = k->chars[i];
            if (!c || !has_box(c->rect)) continue;
            if (c->line) {
                // A line without a block stands on the page area, which is not listed.
                if (ocr_status st = add(c->line->block)) return st;
                continue;
            }
            // A character without a line is placed by geometry: the page block with the largest
            // share of it wins.
            const ocr_doc_block* best = nullptr;
            int32_t best_share = 0;
            for (uint32_t a = 0; page && page->blocks && a < page->block_count; ++a) {
                const ocr_doc_block* b = page->blocks[a];
                if (!b) continue;
                uint16_t share = 0, other = 0;
                ls_rect_shares(c->rect, b->rect, &share, &other);
                if (share <= 0) continue;
                // A block nested in the current best replaces it even with a smaller share, so a
                // table cell is preferred to its table when the table comes first.
                bool take = !best || (parent_of(b) == best) || share > best_share;
                if (!take && share == best_share) {
                    uint16_t of_best = 0, of_b = 0;
                    ls_rect_shares(best->rect, b->rect, &of_best, &of_b);
                    // With equal shares of the character, the two blocks are compared with each
                    // other and the one covered more by the other, so normally the smaller, is
                    // taken.
                    take = of_b > of_best;
                }
                if (take) best = b, best_share = share;
            }
            if (ocr_status st = add(best)) return st;
        }
    } else {
        const ocr_doc_block** list = nullptr;
        int32_t n = 0;
        if (ocr_status st = ls_find_overlapping_areas(doc, &k->area, &list, &n)) return st;
        // The status is held back instead of returned from the loop, because the list belongs to
        // this function and must be freed first.
        ocr_status st = 0;
        for (int32_t i = 0; i < n && !st; ++i) st = add(list[i]);
        LS_FREE(list);
        if (st) return st;
    }
    return store_areas(k, found);
}

ocr_status areas_by_type(const ocr_document_structure* doc, const ls_meta_logical_structure* meta,
                         ls_node_keywords* lists, int32_t type) {
    for (int32_t i = 0; meta && meta->nodes && i < meta->node_count; ++i)
        if (meta->nodes[i] && meta->nodes[i]->type == type)
            if (ocr_status st = ls_make_set2_keyword_areas(doc, meta, lists, i)) return st;
    return 0;
}

// Relies on the keyword's areas having been set by ls_make_set2_keyword_areas. With none listed,
// only characters outside a block match; otherwise the character's block must be among those
// listed.
bool on_keyword_line(const ocr_doc_char* c, const ls_keyword* k) {
    const ocr_doc_block* b = c->line ? c->line->block : nullptr;
    if (k->area_count <= 0 || !k->areas) return b == nullptr;
    for (int32_t i = 0; i < k->area_count; ++i)
        if (k->areas[i] == b) return true;
    return false;
}

// Compares a one- or two-byte code with the start of a mark. Code 0x8146 needs the bytes 0x81
// 0x46; code 0x003A needs a mark that is exactly ":", since a second byte makes n 2.
bool code_reads(uint16_t code, const char* mark) {
    if (!mark) return false;
    const size_t n = strnlen(mark, 2);
    const uint8_t lead = uint8_t(code >> 8), trail = uint8_t(code & 0xFF);
    if (lead) return n == 2 && uint8_t(mark[0]) == lead && uint8_t(mark[1]) == trail;
    return n == 1 && uint8_t(mark[0]) == trail;
}

// Cuts characters 0 to cut of the keyword (the kept arrays first), then sets its areas.
ocr_status cut_front(ls_keyword* r, int32_t cut) {
    // The number of characters kept. With 6 characters and cut at 1, positions 0 and 1 go and n is
    // 4.
    const int32_t n = r->num - (cut + 1);
    if (n > 0) {
        ls_keyword_char** chars = LS_ALLOC(ls_keyword_char*, n);
        int32_t* values = r->char_values ? LS_ALLOC(int32_t, n) : nullptr;
        // The marks have their own count, which may be shorter than the characters, so the
        // remainder is held at 0 or above.
        const int32_t mn = r->char_marks ? std::max(r->char_mark_count - (cut + 1), 0) : 0;
        int32_t* marks = mn ? LS_ALLOC(int32_t, mn) : nullptr;
        // Nothing in the keyword has changed up to here, so a failed allocation can return with it
        // intact.
        if (!chars || (r->char_values && !values) || (mn && !marks)) {
            LS_FREE(chars), LS_FREE(values), LS_FREE(marks);
            return 0x10001u;
        }
        std::copy(r->chars + cut + 1, r->chars + r->num, chars);
        if (values) std::copy(r->char_values + cut + 1, r->char_values + r->num, values);
        if (marks) std::copy(r->char_marks + cut + 1, r->char_marks + r->char_mark_count, marks);
        // A removed record goes once, and only when no kept position holds it.
        for (int32_t i = 0; i <= cut; ++i)
            if (r->chars[i] && std::find(chars, chars + n, r->chars[i]) == chars + n &&
                std::find(r->chars, r->chars + i, r->chars[i]) == r->chars + i)
                LS_FREE(r->chars[i]);
        LS_FREE(r->chars), LS_FREE(r->char_values);
        r->chars = chars, r->char_values = values;
        if (r->char_marks) {
            LS_FREE(r->char_marks);
            r->char_marks = marks;
            r->char_mark_count = mn;
        }
        r->num = n;
        r->w_num -= cut + 1;
    } else {
        for (int32_t i = 0; i < r->num; ++i) {
            bool earlier = false;
            for (int32_t j = 0; j < i; ++j) earlier = earlier || r->chars[j] == r->chars[i];
            if (r->chars[i] && !earlier) LS_FREE(r->chars[i]);
            r->chars[i] = nullptr;
        }
        // These two subtractions read num, so they must come before it is zeroed.
        r->w_num -= r->num;
        r->char_mark_count = std::max(r->char_mark_count - r->num, 0);
        r->num = 0;
        r->flags = 0x400000u;
    }
    // Starts inverted so that the first character with a corner sets all four sides. If there is
    // none, the box is emptied and the keyword flagged, as after a complete cut.
    ocr_rect box{0xFFFF, 0xFFFF, 0, 0};
    bool any = false;
    for (int32_t i = 0; i < r->num; ++i) {
        const ls_keyword_char* c = r->chars[i];
        if (!c || !has_corner(c->rect)) continue;
        any = true;
        box.left = std::min(box.left, c->rect.left);
        box.top = std::min(box.top, c->rect.top);
        box.right = std::max(box.right, c->rect.right);
        box.bottom = std::max(box.bottom, c->rect.bottom);
    }
    if (!any) {
        box = ocr_rect{};
        r->flags = 0x400000u;
    }
    // Both areas shrink to the characters left, so an extension that e_area had before the cut is
    // dropped.
    r->area = r->e_area = box;
    return 0;
}

// Steps 4 to 6 of the trimming: cuts R's characters up to the last one over B's e-area.
ocr_status trim_against(ls_keyword* r, const ls_keyword* b, int32_t limit) {
    int32_t cut = -1;
    for (int32_t i = 0; r->chars && i < r->num; ++i) {
        const ls_keyword_char* c = r->chars[i];
        if (!c) continue;
        uint16_t oc = 0, ob = 0;
        ls_rect_shares(c->rect, b->e_area, &oc, &ob);
        if (oc > limit || ob > limit)
            cut = i;
        else if (cut >= 0 && !oc && !ob)
            break;
    }
    return cut >= 0 ? cut_front(r, cut) : 0;
}

// Only the first candidate string decides, and only by its first character.
bool wildcard_data(const ls_meta_logical_data* d) {
    return d && d->candidates && d->candidates->count > 0 && d->candidates->strings &&
           d->candidates->strings[0].text && d->candidates->strings[0].text[0] == '*';
}

}  // namespace

// The index may also point past the nodes at a class list, up to node_count + class_count. Outside
// that range 0x10000 is returned. Keywords handled before a failure keep their new areas.
ocr_status ls_make_set2_keyword_areas(const ocr_document_structure* doc, const ls_meta_logical_structure* meta,
                                      ls_node_keywords* lists, int32_t node) {
    if (!lists || !meta || node < 0 || node >= meta->node_count + meta->class_count) return 0x10000u;
    ls_node_keywords& l = lists[node];
    for (int32_t k = 0; l.keywords && k < l.keyword_count; ++k)
        if (l.keywords[k])
            if (ocr_status st = areas_of(doc, l.keywords[k])) return st;
    return 0;
}

ocr_status ls_make_set2_item_areas(const ocr_document_structure* doc, const ls_meta_logical_structure* meta,
                                   ls_node_keywords* lists) {
    return areas_by_type(doc, meta, lists, 0);
}
ocr_status ls_make_set2_data_areas(const ocr_document_structure* doc, const ls_meta_logical_structure* meta,
                                   ls_node_keywords* lists) {
    return areas_by_type(doc, meta, lists, 1);
}

// Collects characters that share some height with the keyword and start to the right of its
// e_area, sorted by left edge. out needs room for kLsKeywordCharLimit entries. On one more match
// the function returns 1 with a count of 0, so the partly filled array must not be used.
ocr_status ls_following_chars(const ocr_document_structure* doc, const ls_keyword* k, const ocr_doc_char** out,
                              int32_t* count) {
    *count = 0;
    int32_t n = 0;
    for (uint32_t i = 0; doc && doc->chars && k && i < doc->char_count; ++i) {
        const ocr_doc_char* c = doc->chars[i];
        if (!c || !c->line) continue;
        if (!(k->e_area.top < c->rect.bottom && c->rect.top < k->e_area.bottom) || c->rect.left <= k->e_area.right)
            continue;
        if (n >= kLsKeywordCharLimit) return 1;
        const int32_t a = c->rect.left;
        int32_t p = -1;
        // Keeps the last gap that fits. With left edges 10, 20, 30 and a new 25, p becomes 2 and
        // the 30 moves up.
        for (int32_t q = 1; q < n; ++q)
            if (out[q - 1]->rect.left <= a && a <= out[q]->rect.left) p = q;
        // No gap fitted, so the character goes before the first entry or after the last one.
        if (p < 0) p = n && a < out[n - 1]->rect.left ? 0 : n;
        std::memmove(out + p + 1, out + p, size_t(n - p) * sizeof(*out));
        out[p] = c;
        ++n;
    }
    *count = n;
    return 0;
}

// The mark is set to 1 on a hit and otherwise left alone, so the caller clears it once and can
// test several separators in a row.
ocr_status ls_match_delimiter(const ls_attribute* a, ls_state*, const ocr_doc_char* c, const char* delimiter,
                              uint16_t* mark) {
    const ls_attr_string* s = a ? a->string : nullptr;
    if (!s || !c || !mark) return 0;
    // Reads at most the first 10 recognition candidates, however large f17 is, and accepts one
    // only when its distance is below f20.
    for (int32_t d = 0; d < std::min(s->f17, 10); ++d)
        if (c->candidates[d].distance < uint32_t(s->f20) && code_reads(c->candidates[d].code, delimiter)) *mark = 1;
    return 0;
}

// Runs after the keyword areas are set, since on_keyword_line reads them. Keywords with flags are
// left as they are, and without a string block both the walk and the limit are 0, so nothing is
// widened.
ocr_status ls_make_set2_extend_items(const ocr_document_structure* doc, const ls_meta_logical_structure* meta,
                                     ls_state* state, ls_node_keywords* lists) {
    if (!lists || !meta) return 0;
    const int32_t h = state && state->char_height ? int32_t(*state->char_height) : 0;
    std::vector<const ocr_doc_char*> following(kLsKeywordCharLimit);
    for (int32_t l = 0; l < meta->node_count + meta->class_count; ++l)
        for (int32_t g = 0; lists[l].item_groups && g < lists[l].item_group_count; ++g) {
            const ls_keyword_group* group = lists[l].item_groups[g];
            const ls_meta_logical_item* item = group ? group->candidate.item : nullptr;
            const ls_attr_string* s = item ? item->attributes.string : nullptr;
            for (int32_t k = 0; group && group->keywords && k < group->keyword_count; ++k) {
                ls_keyword* kw = group->keywords[k];
                if (!kw || kw->flags) continue;
                int32_t n = 0;
                if (ocr_status st = ls_following_chars(doc, kw, following.data(), &n)) return st;
                // The largest allowed gap is f27 character heights. With height 30 and f27 at 2
                // the limit is 60, so a character starting 20 after the keyword is followed and
                // one starting 60 after it ends the walk.
                const int32_t limit = (s ? s->f27 : 0) * h;
                const int32_t walk = std::min(s ? s->f26 : 0, n);
                int32_t marked = -1;
                // Goes from character to character, measuring each gap from the one before, until
                // the first separator. If the walk ends without one, marked stays -1 and the
                // keyword keeps its size.
                for (int32_t d = 0; d < walk && marked < 0; ++d) {
                    const ocr_doc_char* c = following[size_t(d)];
                    const int32_t gap = int32_t(c->rect.left) - (d == 0 ? kw->e_area.right : following[size_t(d - 1)]->rect.right);
                    if (!on_keyword_line(c, kw) || gap >= limit) break;
                    uint16_t mark = 0;
                    for (int32_t t = 0; s && s->separators && t < s->separator_count; ++t)
                        ls_match_delimiter(&item->attributes, state, c, s->separators[t], &mark);
                    if (mark) marked = d;
                }
                // Takes in the characters before the separator as well, so the keyword grows as
                // one connected area.
                for (int32_t d = 0; d <= marked; ++d) {
                    const ocr_doc_char* c = following[size_t(d)];
                    if (!(int32_t(kw->e_area.right) - c->rect.right < limit)) break;
                    for (ocr_rect* r : {&kw->area, &kw->e_area}) {
                        r->right = std::max(r->right, c->rect.right);
                        r->top = std::min(r->top, c->rect.top);
                        r->bottom = std::max(r->bottom, c->rect.bottom);
                    }
                }
            }
        }
    return 0;
}

// Works on data whose first candidate string starts with "*" and whose node has a parent. Its
// keywords may have swallowed characters of the parent's item; those are cut from the front,
// unless another parent keyword already stands in the expected place.
ocr_status ls_make_set2_trim_wildcards(const ocr_document_structure*, const ls_meta_logical_structure* meta, ls_state*,
                                       ls_node_keywords* lists) {
    if (!lists || !meta || !meta->nodes) return 0;
    for (int32_t l = 0; l < meta->node_count; ++l)
        for (int32_t g = 0; lists[l].data_groups && g < lists[l].data_group_count; ++g) {
            const ls_keyword_group* group = lists[l].data_groups[g];
            const ls_meta_logical_data* data = group ? group->candidate.data : nullptr;
            if (!wildcard_data(data) || !data->owner || !data->owner->owner) continue;
            const ls_meta_node* parent = data->owner->owner->parent;
            int32_t p = -1;
            for (int32_t i = 0; parent && i < meta->node_count; ++i)
                if (meta->nodes[i] == parent) p = i;
            if (p < 0) continue;
            const ls_attr_position* pos = data->attributes.position;
            const int32_t limit = pos ? pos->f34 : 0;
            for (int32_t k = 0; group->keywords && k < group->keyword_count; ++k) {
                ls_keyword* r = group->keywords[k];
                if (!r || r->origin != 0 || r->flags) continue;
                std::vector<const ls_keyword*> hits;
                bool placed_item = false;
                const ls_node_keywords& pl = lists[p];
                for (int32_t j = 0; pl.keywords && j < pl.keyword_count; ++j) {
                    const ls_keyword* kk = pl.keywords[j];
                    if (!kk || kk->flags) continue;
                    uint16_t a = 0, b = 0;
                    ls_rect_shares(kk->e_area, r->area, &a, &b);
                    if (a && b) {
                        // More than kParentLimit overlapping parent keywords end the pass with
                        // status 1; trims already made stay.
                        if (int32_t(hits.size()) >= kParentLimit) return 1;
                        hits.push_back(kk);
                        continue;
                    }
                    if (!pos) continue;
                    // Distance from the parent's right edge to the data's left edge, negative when
                    // the parent ends before it. With f36 at -50 and f37 at 10, a parent ending at
                    // 180 and data starting at 200 give -20, which counts as placed if their
                    // heights overlap. dy does the same for a parent above.
                    const int32_t dx = int32_t(kk->e_area.right) - r->area.left;
                    const int32_t dy = int32_t(kk->e_area.bottom) - r->area.top;
                    if ((pos->f36 < dx && dx < pos->f37 && kk->e_area.bottom > r->area.top &&
                         r->area.bottom > kk->e_area.top) ||
                        (pos->f38 < dy && dy < pos->f39 && kk->e_area.right > r->area.left &&
                         r->area.right > kk->e_area.left))
                        placed_item = true;
                }
                // A parent item found beside or above explains the data as it stands, so an
                // overlapping one is then not used for trimming.
                if (placed_item || hits.empty()) continue;
                // Of several overlapping parents, one further left is preferred, and at the same
                // left edge the one reaching further right.
                const ls_keyword* best = hits[0];
                for (const ls_keyword* kk : hits)
                    if (kk->area.left < best->e_area.left ||
                        (kk->e_area.left == best->e_area.left && kk->e_area.right > best->e_area.right))
                        best = kk;
                if (ocr_status st = trim_against(r, best, limit)) return st;
            }
        }
    return 0;
}

// The same trimming for a single pair, without the search for a parent or the test for one placed
// nearby. The overlap is tested on the plain areas, while the cut itself measures against the
// ancestor's e_area.
ocr_status ls_make_set2_trim_member(const ls_set* ancestor, ls_set_member* member) {
    ls_keyword* r = member ? member->keyword : nullptr;
    const ls_keyword* b = ancestor ? ancestor->keyword : nullptr;
    if (!r || !b || r->origin != 0 || r->flags || b->flags) return 0;
    const ls_meta_logical_data* data = r->data_group ? r->data_group->candidate.data : nullptr;
    if (!wildcard_data(data)) return 0;
    uint16_t x = 0, y = 0;
    ls_rect_shares(r->area, b->area, &x, &y);
    if (!x || !y) return 0;
    return trim_against(r, b, data->attributes.position ? data->attributes.position->f34 : 0);
}
