// The first check on the class sets, the release of the keyword lists and the nearest cell
// of an area.
#include "bookingarea.h"
#include "convert_record.h"
#include "keyword_records.h"
#include "logical_alloc.h"

namespace {

// Nesting deeper than this is not followed.
constexpr int kMaxDepth = 64;

// Releases the pointer array but not the keywords in it, since those belong to the list's own
// keyword array.
void free_group(ls_keyword_group* g) {
    if (!g) return;
    LS_FREE(g->keywords);
    LS_FREE(g);
}

// The tolerance is capped at 11 and shrinks to half the side for small cells: 8 gives 4, 11 gives
// 5, 40 gives 11.
int32_t margin(int32_t side) { return side <= 11 ? side / 2 : 11; }

// Widened before multiplying, as a difference of 60000 squares to 3.6 billion, too much for a
// signed 32-bit value.
int64_t square(int64_t v) { return v * v; }

void nearest(const ocr_doc_area** best, const ocr_rect& a, const ocr_doc_area* o, int depth) {
    if (!o) return;
    const int32_t cx = (uint32_t(a.left) + a.right) >> 1, cy = (uint32_t(a.top) + a.bottom) >> 1;
    const int32_t l = o->rect.left, t = o->rect.top, r = o->rect.right, b = o->rect.bottom;
    const int32_t mx = margin(r - l), my = margin(b - t);
    // A cell qualifies if the area's centre lies within 11 units of it, or if the area nearly
    // covers it. An area from 100 to 140 has its centre at 120, so horizontally a cell starting at
    // 125 still qualifies (114 <= 120).
    const bool centre = l - 11 <= cx && cx <= r + 11 && t - 11 <= cy && cy <= b + 11;
    const bool covers = a.left <= l + mx && a.right >= r - mx && a.top <= t + my && a.bottom >= b - my;
    if (centre || covers) {
        const auto distance = [&](const ocr_doc_area* c) {
            return square(c->rect.left - a.left) + square(c->rect.top - a.top) + square(c->rect.right - a.right) +
                   square(c->rect.bottom - a.bottom);
        };
        // The strict comparison keeps the earlier cell on a tie, and a cell already in *best
        // competes like any other.
        if (!*best || distance(o) < distance(*best)) *best = o;
    }
    if (depth >= kMaxDepth) return;
    // Nested cells are searched even if this one did not qualify, so a small inner cell can still
    // win.
    for (uint32_t i = 0; o->blocks && i < o->block_count; ++i) {
        const ocr_doc_block* area = o->blocks[i];
        if (!area || area->kind != 1) continue;
        for (uint32_t t = 0; area->cells && t < area->cell_count; ++t) {
            const ocr_doc_cell* table = area->cells[t];
            for (uint32_t c = 0; table && table->areas && c < table->area_count; ++c)
                nearest(best, a, table->areas[c], depth + 1);
        }
    }
}

}  // namespace

// Compares the keywords of every two class sets. When either booking result is 1000, the keyword
// of the earlier set has its flags replaced by 0x10000, and sets built on it then fail usable() in
// the table grouping code.
ocr_status ls_make_set2_check_sets(ls_conversion* conv) {
    if (!conv || !conv->class_sets) return 0;
    for (int32_t a = 0; a < conv->class_set_count; ++a)
        for (int32_t b = a + 1; b < conv->class_set_count; ++b) {
            const ls_class_set* sa = conv->class_sets[a];
            const ls_class_set* sb = conv->class_sets[b];
            if (!sa || !sb || !sa->members || !sb->members) continue;
            for (int32_t i = 0; i < sa->member_count; ++i)
                for (int32_t j = 0; j < sb->member_count; ++j) {
                    ls_keyword* ka = sa->members[i] ? sa->members[i]->keyword : nullptr;
                    const ls_keyword* kb = sb->members[j] ? sb->members[j]->keyword : nullptr;
                    if (!ka || !kb) continue;
                    uint16_t x = 0, y = 0;
                    ls_calculate_bookingarea(OCR_POINT(ka->area.left, ka->area.top),
                                             OCR_POINT(ka->area.right, ka->area.bottom),
                                             OCR_POINT(kb->area.left, kb->area.top),
                                             OCR_POINT(kb->area.right, kb->area.bottom), &x, &y);
                    if (x == 1000 || y == 1000) ka->flags = 0x10000u;
                }
        }
    return 0;
}

// Keywords go first and the groups after them, which works because free_group never looks into the
// keywords. Pointers and counts are cleared, so the emptied struct can be passed here again.
void ls_free_node_keywords_contents(ls_node_keywords* l) {
    if (!l) return;
    for (int32_t k = 0; l->keywords && k < l->keyword_count; ++k) {
        ls_free_keyword_contents(l->keywords[k]);
        LS_FREE(l->keywords[k]);
    }
    LS_FREE(l->keywords);
    l->keywords = nullptr;
    l->keyword_count = 0;
    for (int32_t g = 0; l->item_groups && g < l->item_group_count; ++g) free_group(l->item_groups[g]);
    LS_FREE(l->item_groups);
    l->item_groups = nullptr;
    l->item_group_count = 0;
    for (int32_t g = 0; l->data_groups && g < l->data_group_count; ++g) free_group(l->data_groups[g]);
    LS_FREE(l->data_groups);
    l->data_groups = nullptr;
    l->data_group_count = 0;
}

// Releases the list structs as well and clears their slots; the array holding them stays with the
// caller.
void ls_free_convert_sets(ls_node_keywords** lists, int32_t count) {
    for (int32_t i = 0; lists && i < count; ++i) {
        ls_node_keywords* l = lists[i];
        if (!l) continue;
        ls_free_node_keywords_contents(l);
        LS_FREE(l);
        lists[i] = nullptr;
    }
}

// Set *best to null before the first call, or to an earlier result to continue that search; it
// stays as it was when nothing qualifies.
ocr_status ls_find_nearest_cell(const ocr_doc_area** best, ocr_rect area, const ocr_doc_area* object) {
    if (best) nearest(best, area, object, 0);
    return 0;
}
