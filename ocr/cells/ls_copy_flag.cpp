// Flag copies between cell matrices: a node settled in one matrix is handed to the others, and
// of two results for one node the stronger is kept everywhere.
#include "cell_matrix.h"
#include "ls_bp.h"
#include "set_records_v1.h"
#include "logical/bookingarea.h"
#include "logical/node_info.h"
#include "logical/word_extract.h"

namespace {

constexpr int kDeepest = 4096;

// The matrices one copy works over: the array, and the page matrix in the whole-page form.
struct family {
    ls_cell_matrix* matrices;
    int32_t count;
    ls_cell_matrix* page;  // or null
    int32_t size() const { return count + (page ? 1 : 0); }
    ls_node_info* at(int32_t k, int32_t node) const {
        ls_cell_matrix& x = k < count ? matrices[k] : *page;
        return x.node_infos && node >= 0 && node < x.node_count ? x.node_infos[node] : nullptr;
    }
};

int32_t number(const ls_node_info* n) { return n && n->def ? n->def->node_no : -1; }

const ls_item_set* best_item(const ls_node_info* n) {
    const ls_item_set* b = nullptr;
    for (uint16_t k = 0; n && k < n->item_set_count; ++k) {
        const ls_item_set* s = n->item_sets[k];
        if (s && s->extract && s->certainty > n->empty_belief && (!b || s->certainty > b->certainty)) b = s;
    }
    return b;
}

ocr_status ls_bp_unsettle(const family& f, ls_node_info* n, int depth) {
    if (!n || depth > kDeepest) return 0;
    const int32_t no = number(n);
    if ((n->flags & 3) == 3) {
        ls_node_info* src = nullptr;
        for (int32_t k = 0; k < f.size() && !src; ++k) {
            ls_node_info* x = f.at(k, no);
            if (x && !(x->flags & 1)) src = x;
        }
        if (!src) return 0x10000u;
        n->flags = 2;
        n->chosen_score = src->chosen_score, n->chosen_score2 = src->chosen_score2;
    } else if (n->flags == 1) {
        for (int32_t k = 0; k < f.size(); ++k)
            if (ls_node_info* x = f.at(k, no)) x->flags = 0, x->chosen_score = x->chosen_score2 = 0;
    }
    for (uint16_t c = 0; c < n->child_count; ++c)
        if (ocr_status st = ls_bp_unsettle(f, n->children[c], depth + 1)) return st;
    return 0;
}

// Target a takes source b's result: b's scores everywhere and, when a is settled, flags 2
// when b has a result to hand on, else a is cleared in every matrix.
void copy_result(const family& f, ls_node_info* a, ls_node_info* b, bool b_result) {
    b->flags = uint16_t(b->flags & ~2u);
    const int32_t no = number(a);
    for (int32_t k = 0; k < f.size(); ++k)
        if (ls_node_info* x = f.at(k, no)) x->chosen_score = b->chosen_score, x->chosen_score2 = b->chosen_score2;
    if (!(a->flags & 1)) return;
    if (!b_result) {
        for (int32_t k = 0; k < f.size(); ++k)
            if (ls_node_info* x = f.at(k, no)) x->flags = 0, ls_nodeinfo_drop_chosen(x);
    } else {
        a->flags = 2;
        a->chosen_score = b->chosen_score, a->chosen_score2 = b->chosen_score2;
    }
}

bool table_result(const ls_node_info* b) { return (b->flags & 1) && (b->item_count || b->data_count); }
// A page node is given its chosen sets after the copy (its best usable set): settled with
// such a set, it has a result to hand on.
bool page_result(const ls_node_info* b) {
    return table_result(b) ||
           ((b->flags & 1) && (ls_nodeinfo_best_usable_item(b) >= 0 || ls_nodeinfo_best_usable_data(b) >= 0));
}

// Target a takes source b's result, over the children of both pairwise. When the source is
// of the page matrix (page: that matrix alone), a page node without a result would only
// clear the table's: the table's result becomes the page node's instead.
void ls_copy_flag_node(const family& f, ls_node_info* a, ls_node_info* b, const family* page, int depth) {
    if (!a || !b || depth > kDeepest) return;
    if (!page) copy_result(f, a, b, table_result(b));
    else if (page_result(b)) copy_result(f, a, b, true);
    else copy_result(*page, b, a, table_result(a));
    const uint16_t n = a->child_count < b->child_count ? a->child_count : b->child_count;
    for (uint16_t c = 0; c < n; ++c) ls_copy_flag_node(f, a->children[c], b->children[c], page, depth + 1);
}

// Step 1: of two settled nodes whose best areas overlap, the weaker is unsettled.
ocr_status overlapping(const family& f, ls_cell_matrix& m) {
    for (uint16_t i = 0; m.node_infos && i < m.node_count; ++i) {
        for (uint16_t j = 0; j < m.node_count; ++j) {
            ls_node_info* a = m.node_infos[i];
            ls_node_info* b = m.node_infos[j];
            if (i == j || !a || !b || !(a->flags & 1) || !(b->flags & 1) || !b->child_count) continue;
            const ls_item_set* ba = best_item(a);
            const ls_item_set* bb = best_item(b);
            if (!ba || !bb) continue;
            uint16_t of_a = 0, of_b = 0;
            ls_rect_shares(ba->extract->area, bb->extract->area, &of_a, &of_b);
            if (!of_a) continue;
            ls_node_info* loser = b->chosen_score2 < a->chosen_score2 ? b : a;
            if (ocr_status st = ls_bp_unsettle(f, loser, 0)) return st;
        }
    }
    return 0;
}

// The weights of the two results: the upper one counts 3000 times; (1, 1) when either has
// no best set.
void weights(const ls_node_info* mine, const ls_node_info* x, float* wm, float* wx) {
    const ls_item_set* a = best_item(mine);
    const ls_item_set* b = best_item(x);
    *wm = *wx = 1.0f;
    if (!a || !b) return;
    if (a->extract->area.top < b->extract->area.bottom) *wm = 3000.0f;
    else *wx = 3000.0f;
}

}  // namespace

ocr_status ls_bp_reconcile_matrices(ls_cell_matrix* matrices, int32_t count, int32_t index) {
    if (!matrices || index < 0 || index >= count) return 0x10000u;
    const family f{matrices, count, nullptr};
    ls_cell_matrix& m = matrices[index];
    if (ocr_status st = overlapping(f, m)) return st;
    for (uint16_t c = 0; m.node_infos && c < m.node_count; ++c) {
        ls_node_info* n = m.node_infos[c];
        if (!n) continue;
        if ((n->flags & 3) == 1) {
            for (int32_t k = 0; k < count; ++k)
                if (ls_node_info* x = k != index ? f.at(k, c) : nullptr)
                    x->flags = 2, x->chosen_score = n->chosen_score, x->chosen_score2 = n->chosen_score2;
        } else if ((n->flags & 3) == 3) {
            ls_node_info* x = nullptr;
            for (int32_t k = 0; k < count && !x; ++k)
                if (ls_node_info* y = f.at(k, c); y && y->flags == 1) x = y;
            if (!x) return 0x10000u;
            float wm = 1, wx = 1;
            weights(n, x, &wm, &wx);
            if (x->chosen_score2 * wx <= n->chosen_score2 * wm && x->origin != 2)
                ls_copy_flag_node(f, x, n, nullptr, 0);
            else
                ls_copy_flag_node(f, n, x, nullptr, 0);
        }
    }
    return 0;
}

ocr_status ls_copy_flag(ls_cell_matrix* matrices, int32_t count, ls_cell_matrix* page) {
    if (!page || (count > 0 && !matrices)) return 0x10000u;
    const family all{matrices, count, page};
    const family tables{matrices, count, nullptr};
    const family own{page, 1, nullptr};
    if (ocr_status st = overlapping(all, *page)) return st;
    for (uint16_t c = 0; page->node_infos && c < page->node_count; ++c) {
        ls_node_info* w = page->node_infos[c];
        if (!w || (w->def && w->def->node_type != 0)) continue;
        if ((w->flags & 3) == 1) {
            for (int32_t k = 0; k < count; ++k)
                if (ls_node_info* x = tables.at(k, c))
                    x->flags = 2, x->chosen_score = w->chosen_score, x->chosen_score2 = w->chosen_score2;
        } else if ((w->flags & 3) == 3) {
            ls_node_info* x = nullptr;
            for (int32_t k = 0; k < count && !x; ++k)
                if (ls_node_info* y = tables.at(k, c); y && y->flags == 1) x = y;
            if (!x) return 0x10000u;
            if (x->origin == 16) continue;
            float ww = 1, wx = 1;
            weights(w, x, &ww, &wx);
            if (w->chosen_score2 * ww >= x->chosen_score2 * wx && x->origin != 2) ls_copy_flag_node(all, x, w, &own, 0);
            else ls_copy_flag_node(own, w, x, nullptr, 0);
        }
    }
    return 0;
}
