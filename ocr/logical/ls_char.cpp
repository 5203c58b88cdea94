// Shared characters between decided nodes of the second pipeline.
#include "ls_char.h"

#include <algorithm>

#include "bookingarea.h"
#include "convert_record.h"
#include "logical_alloc.h"

namespace {

constexpr ocr_status kNoMemory = 0x10001u;

ls_keyword* chosen_keyword(const ls_conv_node* n) {
    if (!n || !n->state.decided || !n->state.chosen_set) return nullptr;
    return n->state.chosen_set->keyword;
}


// The relation block of the keyword's candidate: the item candidate's for an ITEM node,
// else the data candidate's.
const ls_attr_position* relations_of(const ls_conv_node* n, const ls_keyword* k) {
    // The type of the node's own definition decides which candidate is read; the two groups are
    // not tried in turn.
    const bool item = n->meta_node && n->meta_node->type == 0;
    const ls_keyword_group* g = item ? k->item_group : k->data_group;
    if (!g) return nullptr;
    if (item) return g->candidate.item ? g->candidate.item->attributes.position : nullptr;
    return g->candidate.data ? g->candidate.data->attributes.position : nullptr;
}

bool coexists(const ls_attr_position* r, const ls_meta_node* other) {
    if (!r || !r->eliminate || !other) return false;
    for (int32_t i = 0; i < r->eliminate_no; ++i)
        if (r->eliminate[i] == other) return true;
    return false;
}

bool centre_inside(const ocr_rect& c, const ocr_rect& area) {
    // The edges are exclusive: a character from 100 to 120 has its centre at 110 and is outside an
    // area starting at 110, but inside one starting at 109.
    const int32_t x = (int32_t(c.left) + c.right) / 2, y = (int32_t(c.top) + c.bottom) / 2;
    return area.left < x && x < area.right && area.top < y && y < area.bottom;
}

// Keeps the characters left in `work` (kept entries non-null), in their order, with their
// values and marks. The new arrays are made first, so a refusal leaves the keyword whole;
// the characters given up are released with the old arrays.
ocr_status shrink(ls_keyword* k, ls_keyword_char* const* work, int32_t kept) {
    ls_keyword_char** chars = LS_ALLOC(ls_keyword_char*, kept);
    int32_t* values = k->char_values ? LS_ALLOC(int32_t, kept) : nullptr;
    int32_t* marks = k->char_marks ? LS_ALLOC(int32_t, kept) : nullptr;
    if (!chars || (k->char_values && !values) || (k->char_marks && !marks)) {
        LS_FREE(chars);
        LS_FREE(values);
        LS_FREE(marks);
        return kNoMemory;
    }
    int32_t n = 0;
    for (int32_t i = 0; i < k->num; ++i) {
        if (!work[i]) {
            // The keyword owns its characters, so one that is not carried over must be released
            // here, before the old pointer array goes.
            LS_FREE(k->chars[i]);
            continue;
        }
        chars[n] = k->chars[i];
        if (values) values[n] = k->char_values[i];
        // The old mark array may be shorter than the character list; characters beyond it get mark
        // 0, and the new count covers all the kept ones.
        if (marks) marks[n] = i < k->char_mark_count ? k->char_marks[i] : 0;
        ++n;
    }
    LS_FREE(k->chars);
    LS_FREE(k->char_values);
    LS_FREE(k->char_marks);
    k->chars = chars;
    k->char_values = values;
    k->char_marks = marks;
    k->num = kept;
    k->char_mark_count = marks ? kept : 0;
    return 0;
}

// The box of the keyword's characters; the area stays when it has none.
void fit_area(ls_keyword* k) {
    // An inside-out box, so that the first character sets all four edges.
    ocr_rect box{0xFFFF, 0xFFFF, 0, 0};
    bool any = false;
    for (int32_t i = 0; k->chars && i < k->num; ++i) {
        const ls_keyword_char* c = k->chars[i];
        if (!c) continue;
        box.left = std::min(box.left, c->rect.left);
        box.top = std::min(box.top, c->rect.top);
        box.right = std::max(box.right, c->rect.right);
        box.bottom = std::max(box.bottom, c->rect.bottom);
        any = true;
    }
    if (any) k->area = box;
}

ocr_status give_up(ls_keyword* k, const ls_keyword* other) {
    if (k->num <= 0 || !k->chars) {
        fit_area(k);
        return 0;
    }
    ls_keyword_char** work = LS_ALLOC(ls_keyword_char*, k->num);
    if (!work) return kNoMemory;
    int32_t left = 0;
    for (int32_t i = 0; i < k->num; ++i) {
        ls_keyword_char* c = k->chars[i];
        // Besides characters centred in the other keyword's area, empty slots and characters whose
        // right and bottom are both 0 are dropped.
        if (!c || (!c->rect.right && !c->rect.bottom) || centre_inside(c->rect, other->area)) continue;
        work[i] = c;
        ++left;
    }
    ocr_status st = 0;
    // A keyword is never emptied: if no character would remain, it keeps them all. With 5
    // characters and 2 inside the other area it shrinks to 3; with all 5 inside it stays at 5.
    if (left != 0 && left != k->num) st = shrink(k, work, left);
    // The area is fitted even when no character was given up, so it can still tighten around the
    // characters.
    if (st == 0) fit_area(k);
    // The list only borrowed the character pointers, so releasing it leaves the characters alone.
    LS_FREE(work);
    return st;
}

}  // namespace

ocr_status ls_char(ocr_document_structure*, ls_conversion* conversion) {
    if (!conversion || !conversion->nodes) return 0;
    for (int32_t i = 0; i < conversion->node_count; ++i) {
        const ls_conv_node* ni = conversion->nodes[i];
        // Both orders of a pair are visited, because the coexisting list is read from node i's
        // side alone. When two nodes list each other, the one with the lower index gives up
        // characters first, and the later visit tests against its already reduced area.
        for (int32_t j = 0; j < conversion->node_count; ++j) {
            if (j == i) continue;
            ls_keyword* ki = chosen_keyword(ni);
            const ls_conv_node* nj = conversion->nodes[j];
            const ls_keyword* kj = chosen_keyword(nj);
            if (!ki || !kj || !ls_rects_overlap(ki->area, kj->area)) continue;
            if (!coexists(relations_of(ni, ki), nj->meta_node)) continue;
            // A failure ends the pass; keywords shrunk earlier stay shrunk.
            if (ocr_status st = give_up(ki, kj)) return st;
        }
    }
    return 0;
}
