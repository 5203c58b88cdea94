// Item-less placement: the expected position of a string on the page and the item-less
// passes of the first pipeline.
#include "ls_itemless.h"

#include <stdlib.h>

#include "bookingarea.h"
#include "cell_matrix.h"
#include "ls_innertable.h"
#include "logical/logical_alloc.h"
#include "logical/ls_check_items.h"
#include "logical/ls_counting_booking.h"
#include "logical/ls_make_set.h"
#include "logical/make_params.h"
#include "logical/node_info.h"
#include "logical/word_extract.h"
#include "set_records_v1.h"

namespace {

// Shrinks [lo, hi] by 30 on both ends unless that would turn it inside out.
void shrink(int32_t& lo, int32_t& hi) {
    // The test allows a length of exactly 60, which collapses to a point: 100..160 becomes
    // 130..130, while 100..159 stays as it is.
    if (hi - lo >= 60) {
        lo += 30;
        hi -= 30;
    }
}

}  // namespace

// a packs the start corner and b the end corner, x in the low 16 bits and y in the high 16, as
// ls_itemless_page_words builds them. flags picks places on the page and their mean is the
// expected point. Each output pointer may be null, and the status is always 0.
ocr_status ls_itemless_expected_position(uint32_t a, uint32_t b, uint16_t* x, uint16_t* y, float* spread_x,
                                         float* spread_y, uint32_t flags) {
    int32_t x0 = int32_t(a & 0xFFFFu), y0 = int32_t(a >> 16), x1 = int32_t(b & 0xFFFFu), y1 = int32_t(b >> 16);
    shrink(x0, x1);
    shrink(y0, y1);
    const int32_t xm = x0 + (x1 - x0) / 2, ym = y0 + (y1 - y0) / 2;
    // The spreads are squared side lengths, because score divides squared distances by them. The
    // floor of 1 keeps a page without extent from causing a division by zero.
    float sx = float(x1 - x0) * float(x1 - x0), sy = float(y1 - y0) * float(y1 - y0);
    if (sx < 1.0f) sx = 1.0f;
    if (sy < 1.0f) sy = 1.0f;

    // Each row of the page owns four bits of flags: the lowest stands for the whole band and the
    // next three for its left, middle and right point. So 0x2 is the top left point and 0x80 the
    // right end of the middle row.
    static const uint32_t kCorner[3][3] = {{0x2, 0x4, 0x8}, {0x20, 0x40, 0x80}, {0x200, 0x400, 0x800}};
    const int32_t cx[3] = {x0, xm, x1}, cy[3] = {y0, ym, y1};
    int64_t h = 0, o = 0, v = 0, m = 0;
    int32_t d = 0, e = 0;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            if (flags & kCorner[row][col]) {
                h += cx[col], o += cy[row], ++d;
            }
    const uint32_t kBand[3] = {0x1, 0x10, 0x100};
    // The outer bands sit at a quarter and three quarters of the height, not on the edges as the
    // points do. Their x is the page centre, since a band says nothing about left or right.
    const int32_t by[3] = {y0 + (y1 - y0) / 4, ym, y0 + 3 * (y1 - y0) / 4};
    for (int i = 0; i < 3; ++i)
        if (flags & kBand[i]) {
            v += xm, m += by[i], ++e;
        }

    // With flags 0 the centre and the full spreads stand, so the position hardly restricts the
    // search.
    int64_t px = xm, py = ym;
    float fx = sx, fy = sy;
    if (flags != 0) {
        // flags is set here, but with none of the twelve known bits: the point becomes 0,0 and the
        // spreads shrink to a quarter.
        if (d == 0 && e == 0) {
            px = py = 0;
            fx /= 4, fy /= 4;
        } else if (e == 0) {
            px = h / d, py = o / d;
            fx /= 4, fy /= 4;
        } else if (d != 0) {
            // Points outweigh bands five to one. On a 0..1000 page, shrunk to 30..970, flags 0x3
            // gives x = (500 + 5 * 30) / 6 = 108 and y = (265 + 5 * 30) / 6 = 69 in integer
            // division.
            px = (v / e + 5 * h / d) / 6, py = (m / e + 5 * o / d) / 6;
            fx /= 4, fy /= 4;
        } else {
            // Bands alone keep the full spreads, as they are a weaker hint than a point.
            px = v / e, py = m / e;
        }
    }
    if (x) *x = uint16_t(px);
    if (y) *y = uint16_t(py);
    // The floor is applied again because the division by 4 can take a spread of 1 below it.
    if (spread_x) *spread_x = fx < 1.0f ? 1.0f : fx;
    if (spread_y) *spread_y = fy < 1.0f ? 1.0f : fy;
    return 0;
}

// Packs the page corners the way ls_itemless_expected_position unpacks them. Without an input or
// image both words are 0.
void ls_itemless_page_words(const ocr_document_input* input, uint32_t* a, uint32_t* b) {
    const ocr_bitmap_image* im = input ? input->image : nullptr;
    *a = im ? uint32_t(im->start_x) | uint32_t(im->start_y) << 16 : 0;
    *b = im ? uint32_t(im->end_x) | uint32_t(im->end_y) << 16 : 0;
}

// Null entries and boxes without width or height count in none of the three means. With nothing
// left to count, every requested output is 0.
void ls_itemless_mean_size(ocr_doc_char* const* chars, int32_t count, int32_t* width, int32_t* height, int32_t* area) {
    int64_t w = 0, h = 0, s = 0, n = 0;
    for (int32_t i = 0; chars && i < count; ++i) {
        const ocr_doc_char* c = chars[i];
        if (!c) continue;
        // The absolute value lets a box with swapped edges count with its real size.
        const int64_t cw = labs(int32_t(c->rect.right) - int32_t(c->rect.left));
        const int64_t ch = labs(int32_t(c->rect.bottom) - int32_t(c->rect.top));
        if (!cw || !ch) continue;
        // The area is the mean of the products, not the product of the means: boxes of 10x20 and
        // 30x40 give 20, 30 and 700, not 600.
        w += cw, h += ch, s += cw * ch, ++n;
    }
    if (width) *width = n ? int32_t(w / n) : 0;
    if (height) *height = n ? int32_t(h / n) : 0;
    if (area) *area = n ? int32_t(s / n) : 0;
}

// A null extract gives zeros, and score takes a width of 0 as a sign to leave out its size
// correction.
ocr_status ls_itemless_char_metrics(const ext_word_extract* e, int32_t* width, int32_t* height, int32_t* area) {
    ls_itemless_mean_size(e ? e->chars : nullptr, e ? e->num : 0, width, height, area);
    return 0;
}

namespace {

constexpr ocr_status kNoMemory = 0x10001u;
// Scores are accepted only below a small limit, 0.085 by default, so one overlap with a settled
// set practically rules a candidate out. An overlap with a choice of the running pass weighs less,
// but still heavily.
constexpr double kSettledFactor = 10000000.0;
constexpr double kPassFactor = 10000.0;

// Leaves the calling function at the first non-zero status. It must not be used while a local
// allocation is held, which is why first_pass carries its status by hand.
#define LS_STEP(call)                            \
    do {                                         \
        if (ocr_status st_ = (call)) return st_; \
    } while (0)

// The factor is applied once per overlapping set, so two overlaps with kSettledFactor give 1e14.
// No sets, or none that overlaps, gives the neutral 1.
template <class S>
double overlapping(S* const* sets, uint16_t count, const ocr_rect& area, double each) {
    double f = 1.0;
    for (uint16_t i = 0; sets && i < count; ++i)
        if (sets[i] && sets[i]->extract && ls_rects_overlap(sets[i]->extract->area, area)) f *= each;
    return f;
}
// The chosen items of a settled node, or its chosen data when it has no items.
double settled(const ls_node_info* n, const ocr_rect& area) {
    return n->item_count ? overlapping(n->items, n->item_count, area, kSettledFactor)
                         : overlapping(n->data, n->data_count, area, kSettledFactor);
}
// Answers null for a missing matrix, a missing array or an index past the end, so the matrices
// compared may differ in node count.
const ls_node_info* info(const ls_cell_matrix* m, uint16_t i) {
    return m && m->node_infos && i < m->node_count ? m->node_infos[i] : nullptr;
}

}  // namespace

// Index i must mean the same node in outer, in each table matrix and in pass. The result is a
// factor for a score: 1 when nothing overlaps, and also 1 without an outer matrix, as its nodes
// drive the whole loop.
ocr_status ls_itemless_penalty(const ocr_rect& area, const ls_cell_matrix* outer, const ls_cell_matrix* matrices,
                               uint16_t count, const ls_cell_matrix* pass, double* factor) {
    double f = 1.0;
    for (uint16_t i = 0; outer && outer->node_infos && i < outer->node_count; ++i) {
        const ls_node_info* o = outer->node_infos[i];
        if (!o) continue;
        // A node settled on the page itself counts with its page sets. Other non-zero flags send
        // the search to the table matrices, where only those that settled the node exactly count.
        if (o->flags == 1) {
            f *= settled(o, area);
        } else if (o->flags != 0) {
            for (uint16_t k = 0; matrices && k < count; ++k) {
                const ls_node_info* t = info(&matrices[k], i);
                if (t && t->flags == 1) f *= settled(t, area);
            }
        }
        const ls_node_info* p = info(pass, i);
        // make gives nodes already settled on the page flags 2 in the pass matrix, so they are not
        // counted a second time here. What counts is data that the running pass has settled
        // through widen.
        if (p && p->flags == 1) f *= overlapping(p->data, p->data_count, area, kPassFactor);
    }
    if (factor) *factor = f;
    return 0;
}

namespace {

// Adds up how much of the set's area each connected record of the tree covers. Records that
// overlap each other are both counted in full. Shares of 450 and 410 make 860 and mark the set,
// while exactly 850 does not.
template <class S>
void mark_covered(S* const* sets, uint16_t count, const ls_logical_tree* tree) {
    for (uint16_t i = 0; sets && i < count; ++i) {
        S* s = sets[i];
        if (!s || !s->extract) continue;
        int32_t sum = 0;
        for (uint32_t n = 0; tree && tree->nodes && n < tree->node_count; ++n) {
            const ls_logical_node* node = tree->nodes[n];
            for (uint32_t k = 0; node && node->connected && k < node->connected_count; ++k) {
                const ls_char_info* r = node->connected[k];
                if (!r) continue;
                uint16_t of_set = 0, of_record = 0;
                ls_rect_shares(s->extract->area, ocr_rect{r->left, r->top, r->right, r->bottom}, &of_set, &of_record);
                sum += of_set;
            }
        }
        // Any non-zero flags make best pass over the set, so text the tree already uses is not
        // placed again.
        if (sum > 850) s->flags = 0x1000;
    }
}

}  // namespace

// Has to run once the sets exist and before a pass picks from them. Without a tree the sums stay 0
// and no set is marked.
ocr_status ls_itemless_mark_tree_covered(ls_cell_matrix* pass, const ls_logical_tree* tree) {
    for (uint16_t i = 0; pass && pass->node_infos && i < pass->node_count; ++i) {
        ls_node_info* n = pass->node_infos[i];
        if (!n) continue;
        mark_covered(n->item_sets, n->item_set_count, tree);
        mark_covered(n->data_sets, n->data_set_count, tree);
    }
    return 0;
}

namespace {

// One pass over what the driver hands the table procedures, its tree and the whole-page
// matrix.
struct pass_run {
    // Must stay the first member: the initializers below read it, and members are initialized in
    // the order of their declaration. It is a reference, so the ls_table_run has to outlive the
    // pass.
    const ls_table_run& run;
    ls_logical_tree* tree;
    ls_cell_matrix* outer;
    const ocr_document_input* input = run.input;
    ocr_document_structure* document = run.document;
    const zuvoocr_keyword* definition = run.definition;
    ls_params_v1* params = run.params;
    ls_state* state = run.state;
    ls_cell_matrix* matrices = run.matrices;
    uint16_t count = run.count;
    ls_node_defs* defs = run.defs;
    ext_keyword_set* sets = run.sets;
    ls_cell_matrix* m = nullptr;

    // Without a known character height this is 0, and score guards its division against that.
    int32_t typical() const { return state && state->char_height ? int32_t(*state->char_height) : 0; }
    // This and the next two getters fall back to fixed defaults when their parameter block is
    // missing.
    float acceptance() const { return params && params->block7 ? params->block7->f1 : 0.085f; }
    int32_t leftover() const { return params && params->block7 ? params->block7->f2 : 10; }
    float wide_factor() const { return params && params->characters ? params->characters->f16 : 5.0f; }

    // Builds the pass matrix in *out, allocating it only if the caller passes none. After a
    // failing step the matrix stays in *out, so it remains with the caller. items is false for the
    // first pass, which looks at data sets only.
    ocr_status make(ls_cell_matrix** out, int32_t entry_count, int32_t further_count, int32_t class_count,
                    bool items) {
        if (!out || !defs) return 0x10000u;
        if (!*out && !(*out = LS_ALLOC(ls_cell_matrix, 1))) return kNoMemory;
        m = *out;
        LS_STEP(ls_init_cell_matrix(m));
        m->node_count = uint16_t(entry_count);
        m->keyword_count = uint16_t(further_count);
        m->class_count = uint16_t(class_count);
        const ls_node_defs& d = *defs;
        LS_STEP(ls_make_nodeinfo_array(params, state, m, d.defs, d.node_count));
        LS_STEP(ls_make_set_class_groups(definition, params, state, m, sets, d.strings, d.node_strings));
        if (items)
            LS_STEP(ls_make_set_item_sets(document, params, state, m, sets, d.strings, d.conv_no, d.node_count,
                                          d.node_strings));
        LS_STEP(ls_make_set_data_sets(m, params, state, sets, d.strings, d.conv_no, d.node_count, d.node_strings));
        // The marking reads the extracts of the sets, so it follows both set builders.
        LS_STEP(ls_itemless_mark_tree_covered(m, tree));
        LS_STEP(ls_link_nodeinfo(params, state, m, d.node_count, d.link_count, d.parents, d.children));
        LS_STEP(ls_counting_booking_collisions(m));
        LS_STEP(ls_check_items_all(document, params, state, m));
        // What the whole page settled stays out of reach.
        for (uint16_t i = 0; outer && outer->node_infos && i < outer->node_count && i < m->node_count; ++i) {
            const ls_node_info* o = outer->node_infos[i];
            ls_node_info* n = m->node_infos[i];
            if (!o || !n) continue;
            // Comes after the checks, so that the page's state has the last word on a node. Open
            // nodes are reset to 0 and can be placed. States 1 and 2 both become 2, which keeps
            // the node out of both passes and, in the first, its children too. State 3 leaves the
            // node as the checks left it.
            const uint16_t b = o->flags & 3;
            if (b == 0) {
                n->flags = 0;
                n->chosen_score = n->chosen_score2 = 0.0f;
            } else if (b == 1 || b == 2) {
                n->flags = 2;
                n->chosen_score = o->chosen_score;
                n->chosen_score2 = o->chosen_score2;
            }
        }
        return 0;
    }

    // The score of a candidate set: its squared distance from the expected point in the
    // spreads, corrected by its character size, its penalty, weight and rate.
    template <class S>
    ocr_status score(const S* s, int32_t ex, int32_t ey, float sx, float sy, bool first, double* out) {
        // The extract is used without a test, as best drops sets that have none.
        const ocr_rect& a = s->extract->area;
        const int32_t cx = a.left + (a.right - a.left) / 2, cy = a.top + (a.bottom - a.top) / 2;
        const float dy = float(ey - cy), dx = float(ex - cx);
        // With sx 220900, a centre 100 off in x alone gives about 0.045, under the default limit
        // of 0.085. One 235 off gives 0.25 and fails unless the factors below help.
        double R = double(dy * dy / sy + dx * dx / sx);
        int32_t L = 0;
        ls_itemless_char_metrics(s->extract, &L, nullptr, nullptr);
        // L is the mean character width, and it is compared with twice the typical height.
        const double S2 = 2.0 * typical();
        if (L >= 1) {
            // near grows as characters get narrower than twice the typical height: with a height
            // of 20, a width of 40 gives 0.01, 20 gives 0.51 and 10 gives 1.135.
            const double near = S2 > 0 ? (S2 - L) * (S2 - L) / (2.0 * typical() * typical()) + 0.01 : 0.0;
            // The first pass hardly weighs the size: widths up to wide_factor times the typical
            // height get about 0.9, and wider ones no bonus.
            if (first) {
                if (S2 >= L)
                    R *= near / 100000.0 + 0.9;
                else if (L <= double(wide_factor()) * typical())
                    R *= 0.9;
            } else {
                // The second pass lets size decide much more: anything wider than twice the
                // typical height has its distance cut to a hundredth, while narrow characters keep
                // most of theirs or even gain some.
                R *= S2 < L ? 0.01 : near;
            }
        }
        double X = 1.0;
        LS_STEP(ls_itemless_penalty(a, outer, matrices, count, m, &X));
        // A higher weight or rate lowers the score, and lower is better. If either is 0.01 or
        // less, the result is 100, which best never takes because it asks for less than 100. This
        // also avoids dividing by values near zero.
        const float w = s->weight, r = s->extract->rate;
        *out = w > 0.01f && r > 0.01f ? X * R / (double(r) * w) : 100.0;
        return 0;
    }

    // Any overlap with a candidate's character is enough here, unlike the marking of sets, which
    // adds up shares of connected records.
    bool covered_by_tree(const ocr_rect& area) const {
        for (uint32_t n = 0; tree && tree->nodes && n < tree->node_count; ++n) {
            const ls_logical_node* node = tree->nodes[n];
            for (int32_t c = 0; node && node->candidates && c < node->candidate_count; ++c) {
                const ls_candidate* cand = node->candidates[c];
                for (int32_t k = 0; cand && cand->chars && k < cand->char_count; ++k) {
                    const ls_char_info* r = cand->chars[k];
                    if (r && ls_rects_overlap(area, ocr_rect{r->left, r->top, r->right, r->bottom})) return true;
                }
            }
        }
        return false;
    }
    // Characters of the page inside the layout area that the current area leaves out.
    int32_t left_over(const ocr_rect& layout, const ocr_rect& current) const {
        int32_t n = 0;
        for (uint32_t i = 0; document && document->chars && i < document->char_count; ++i) {
            const ocr_doc_char* c = document->chars[i];
            if (!c || !c->block) continue;
            uint16_t of_char = 0, of_layout = 0;
            ls_rect_shares(c->rect, layout, &of_char, &of_layout);
            // A character belongs to the layout area when its share inside is above 500, and it is
            // left out only if it does not touch the current area at all.
            if (of_char > 500 && !ls_rects_overlap(c->rect, current)) ++n;
        }
        return n;
    }
    // The chosen set widens over the layout areas it lies in; the node is settled when they
    // hold it.
    template <class S>
    void widen(ls_node_info* n, S* s, bool count_chars) {
        // cur grows during the loop, so later layout areas are measured against the widened area
        // and their order matters. The extract gets the new area only if the node is settled at
        // the end.
        ocr_rect cur = s->extract->area;
        uint16_t sum = 0;
        // The loop starts at 1, so area 0 takes no part in the widening or the sum.
        for (uint32_t k = 1; document && document->areas && k < document->area_count; ++k) {
            const ocr_doc_area* la = document->areas[k];
            if (!la) continue;
            uint16_t p = 0, q = 0;
            ls_rect_shares(cur, la->rect, &p, &q);
            // A layout area is taken in only if the set reaches into it and the tree uses none of
            // it. With count_chars, it must also not bring in more than leftover() characters the
            // set does not touch, which keeps a short string from swallowing a whole paragraph.
            if (q > 0 && !covered_by_tree(la->rect) &&
                !(count_chars && left_over(la->rect, cur) > leftover())) {
                s->widened = 1;
                const ocr_rect& r = la->rect;
                cur = ocr_rect{r.left < cur.left ? r.left : cur.left, r.top < cur.top ? r.top : cur.top,
                               r.right > cur.right ? r.right : cur.right, r.bottom > cur.bottom ? r.bottom : cur.bottom};
            }
            // The share counts even when the layout area was not taken in, so a set can settle
            // without growing.
            sum = uint16_t(sum + p);
        }
        if (sum > 850) {
            s->extract->area = cur;
            // From here on ls_itemless_penalty counts the node's data against later candidates,
            // and the first pass skips its children because their parent is no longer open.
            n->flags = 1;
            n->origin = 8;
        }
    }

    // The best usable set of the list below the start value 100, or -1.
    template <class S>
    ocr_status best(S* const* sets, uint16_t n, int32_t ex, int32_t ey, float sx, float sy, bool first,
                    int32_t* at, double* value) {
        *at = -1;
        *value = 100.0;
        // The comparison is strict, so the earlier of two equal sets wins. Sets marked as covered
        // by the tree are passed over.
        for (uint16_t k = 0; sets && k < n; ++k) {
            const S* s = sets[k];
            if (!s || s->flags != 0 || !s->extract) continue;
            double v = 0;
            LS_STEP(score(s, ex, ey, sx, sy, first, &v));
            if (v < *value) *value = v, *at = k;
        }
        return 0;
    }

    // Places data sets of open nodes whose parent is open too, the closest matches first. Taking a
    // set changes the penalties of the nodes that follow, so the order of nodes and rounds affects
    // the result.
    ocr_status first_pass() {
        uint32_t a = 0, b = 0;
        ls_itemless_page_words(input, &a, &b);
        const uint16_t nodes = outer ? outer->node_count : 0;
        // Remembers nodes that already took a set, since widen may leave their flags at 0 and a
        // later round would then add another. The loop reads the entries before it writes them, so
        // the memory has to start zeroed. The minimum of 1 avoids an empty allocation.
        uint8_t* chosen = LS_ALLOC(uint8_t, nodes ? nodes : 1);
        if (!chosen) return kNoMemory;
        ocr_status st = 0;
        // Ten rounds, 1, 3, 5 up to 19, multiply the spreads and so divide the distance. A score
        // of 0.25 fails in round 1 but comes to about 0.083 in round 3 and passes the default
        // limit.
        for (int32_t round = 1; st == 0 && round <= 19; round += 2)
            for (uint16_t i = 0; st == 0 && i < nodes; ++i) {
                ls_node_info* n = m->node_infos && i < m->node_count ? m->node_infos[i] : nullptr;
                const ls_node_def* d = n ? n->def : nullptr;
                if (!d || d->node_type != 1 || d->independent_flag != 1 || n->flags != 0 || chosen[i]) continue;
                // A DATA node without a parent has no parent to be open.
                if (!n->parent || n->parent->flags != 0) continue;
                uint16_t ex = 0, ey = 0;
                float sx = 1, sy = 1;
                ls_itemless_expected_position(a, b, &ex, &ey, &sx, &sy, uint32_t(d->position_flag));
                int32_t k = -1;
                double v = 0;
                // A failing status also takes the continue. Both loop conditions then see it and
                // stop, so chosen is still freed below.
                if ((st = best(n->data_sets, n->data_set_count, ex, ey, sx * float(round), sy * float(round), true, &k,
                               &v)) != 0 || k < 0 || !(v < acceptance()))
                    continue;
                if ((st = ls_nodeinfo_add_data(n, k)) != 0) break;
                chosen[i] = 1;
                widen(n, n->data_sets[k], true);
            }
        LS_FREE(chosen);
        return st;
    }

    // Places item sets of open nodes of type 0 that have no children. Each node gets one try with
    // the plain spreads, so no record of chosen nodes is needed, and nothing is allocated that an
    // early return could leak.
    ocr_status second_pass() {
        uint32_t a = 0, b = 0;
        ls_itemless_page_words(input, &a, &b);
        for (uint16_t i = 0; outer && i < outer->node_count; ++i) {
            ls_node_info* n = m->node_infos && i < m->node_count ? m->node_infos[i] : nullptr;
            const ls_node_def* d = n ? n->def : nullptr;
            if (!d || d->node_type != 0 || n->child_count || n->flags != 0) continue;
            uint16_t ex = 0, ey = 0;
            float sx = 1, sy = 1;
            ls_itemless_expected_position(a, b, &ex, &ey, &sx, &sy, uint32_t(d->position_flag));
            int32_t k = -1;
            double v = 0;
            LS_STEP(best(n->item_sets, n->item_set_count, ex, ey, sx, sy, false, &k, &v));
            if (k < 0 || !(v < acceptance())) continue;
            LS_STEP(ls_nodeinfo_add_item(n, k));
            // The left-over limit is switched off here, so an item may widen over a layout area
            // however many other characters it holds.
            widen(n, n->item_sets[k], false);
        }
        return 0;
    }
};

}  // namespace

namespace {

ocr_status pass_entry(bool first, const ocr_document_input* input, ocr_document_structure* document,
                      const zuvoocr_keyword* definition, ls_logical_tree* tree, ls_params_v1* params, ls_state* state,
                      ls_cell_matrix** out, ls_cell_matrix* outer, ls_cell_matrix* matrices, uint16_t count,
                      ls_node_defs* defs, int32_t entry_count, int32_t further_count, ext_keyword_set* sets,
                      int32_t* counts, int32_t class_count) {
    // The values are given by position, so their order must match the fields of ls_table_run. run
    // lives until this function returns, which covers the reference pass_run keeps.
    const ls_table_run run{input, document, definition, params, state, matrices, count, defs, entry_count, sets, counts};
    pass_run r{run, tree, outer};
    // The passes read m without a null test, so make has to succeed before either one runs.
    LS_STEP(r.make(out, entry_count, further_count, class_count, !first));
    return first ? r.first_pass() : r.second_pass();
}

}  // namespace

// Runs the pass for data nodes. Its matrix is built without a call for item sets, and entry_count
// becomes the matrix's node count, cut to 16 bits.
ocr_status ls_itemless_first_pass(const ocr_document_input* input, ocr_document_structure* document,
                                  const zuvoocr_keyword* definition, ls_logical_tree* tree, ls_params_v1* params,
                                  ls_state* state, ls_cell_matrix** out, ls_cell_matrix* outer,
                                  ls_cell_matrix* matrices, uint16_t count, ls_node_defs* defs, int32_t entry_count,
                                  int32_t further_count, ext_keyword_set* sets, int32_t* counts, int32_t class_count) {
    return pass_entry(true, input, document, definition, tree, params, state, out, outer, matrices, count, defs,
                      entry_count, further_count, sets, counts, class_count);
}

// Runs the pass for childless item nodes on a matrix built with item sets as well. Given the same
// *out as an earlier pass, it initializes that matrix again, so results still needed from it must
// be read before.
ocr_status ls_itemless_second_pass(const ocr_document_input* input, ocr_document_structure* document,
                                   const zuvoocr_keyword* definition, ls_logical_tree* tree, ls_params_v1* params,
                                   ls_state* state, ls_cell_matrix** out, ls_cell_matrix* outer,
                                   ls_cell_matrix* matrices, uint16_t count, ls_node_defs* defs, int32_t entry_count,
                                   int32_t further_count, ext_keyword_set* sets, int32_t* counts, int32_t class_count) {
    return pass_entry(false, input, document, definition, tree, params, state, out, outer, matrices, count, defs,
                      entry_count, further_count, sets, counts, class_count);
}
