// Character services of the first pipeline: areas' characters in left-edge order, code tests,
// the label/value cut of a shared run and the growth of a data area.
#include "ls_check.h"

#include <algorithm>
#include <cstring>

#include "bookingarea.h"
#include "logical_services.h"

namespace {

ocr_rect rect_of(const ls_char_info& r) { return ocr_rect{r.left, r.top, r.right, r.bottom}; }
void set_rect(ls_char_info& r, const ocr_rect& a) { r.left = a.left, r.top = a.top, r.right = a.right, r.bottom = a.bottom; }

// The share of c that lies in the area, on the scale of the limits below (700 by default). The
// share of the area covered by c is dropped.
uint16_t inside_ratio(const ocr_rect& c, const ocr_rect& area) {
    uint16_t rc = 0, ra = 0;
    ls_rect_shares(c, area, &rc, &ra);
    return rc;
}
// Touching edges count as overlap here and in intersect: rows ending at 50 and rows starting at 50
// overlap.
bool rows_overlap(const ocr_rect& a, const ocr_rect& b) { return a.top <= b.bottom && b.top <= a.bottom; }
bool intersect(const ocr_rect& a, const ocr_rect& b) {
    return a.left <= b.right && b.left <= a.right && rows_overlap(a, b);
}
ocr_rect unite(const ocr_rect& a, const ocr_rect& b) {
    return ocr_rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
}

int32_t inside_limit(const ls_params_v1* p) { return p && p->block5 ? p->block5->f18 : 700; }
int32_t duplicate_limit(const ls_params_v1* p) { return p && p->block4 ? p->block4->f15 : 800; }

// Inserts after the last entry whose left edge is not greater; false past the limit.
bool insert_by_left(ocr_doc_char** chars, uint16_t* flags, int32_t* count, ocr_doc_char* c, uint16_t flag,
                    int32_t* at = nullptr) {
    // The callers' chars and flags arrays must have room for kLsCharLimit entries; this test is
    // what keeps the insertion inside them.
    if (*count >= kLsCharLimit) return false;
    // Searching from the end keeps characters with equal left edges in document order: a new 30
    // among 10, 30, 30, 40 lands at index 3.
    int32_t k = *count;
    while (k > 0 && chars[k - 1]->rect.left > c->rect.left) --k;
    std::memmove(chars + k + 1, chars + k, sizeof(*chars) * size_t(*count - k));
    // Flags run parallel to the characters and must shift with them, otherwise a flag would
    // describe its neighbour.
    std::memmove(flags + k + 1, flags + k, sizeof(*flags) * size_t(*count - k));
    chars[k] = c;
    flags[k] = flag;
    ++*count;
    if (at) *at = k;
    return true;
}
// Takes the entry out of both parallel arrays without releasing the character, which still belongs
// to the document. k must be below *count.
void remove_at(ocr_doc_char** chars, uint16_t* flags, int32_t* count, int32_t k) {
    std::memmove(chars + k, chars + k + 1, sizeof(*chars) * size_t(*count - k - 1));
    std::memmove(flags + k, flags + k + 1, sizeof(*flags) * size_t(*count - k - 1));
    --*count;
}

// All ten candidate codes must agree in order; their distances are not compared.
bool same_codes(const ocr_doc_char& a, const ocr_doc_char& b) {
    for (int i = 0; i < 10; ++i)
        if (a.candidates[i].code != b.candidates[i].code) return false;
    return true;
}
bool same_rect(const ocr_rect& a, const ocr_rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// An item of another node with a connected record on the character's rows, left of it and
// right of the current record's left edge, stands in the way.
bool blocked(const ocr_rect& c, const ls_char_info& current, const ls_logical_tree* tree, const ls_logical_node* node) {
    for (uint32_t i = 0; tree && tree->nodes && i < tree->node_count; ++i) {
        const ls_logical_node* n = tree->nodes[i];
        if (!n || n == node || n->Node_TYPE != 0) continue;
        for (uint32_t k = 0; n->connected && k < n->connected_count; ++k) {
            const ls_char_info* r = n->connected[k];
            // With the current record starting at 100 and another node's item at 300 on the same
            // rows, a character at 320 is blocked and one at 280 is not.
            if (r && rows_overlap(rect_of(*r), c) && r->left > current.left && r->left <= c.left) return true;
        }
    }
    return false;
}

}  // namespace

// The flag is only ever set to 1 and never cleared, so the caller must start it at 0. That lets
// several codes be tried in turn with one flag.
ocr_status ls_check_char_code(const ls_params_v1* params, ls_state*, const ocr_doc_char* character, const char* code,
                              int16_t* flag) {
    if (!character || !code || !flag) return 0;
    const int32_t tested = params && params->characters ? params->characters->f18 : 4;
    const int32_t limit = params && params->characters ? params->characters->f21 : 1700;
    // The second byte is read only when the first is not the terminator. Two bytes form one code,
    // so 81 46 is looked for as 0x8146, and a single byte is looked for as itself.
    const BYTE b0 = BYTE(code[0]), b1 = b0 ? BYTE(code[1]) : 0;
    const uint16_t wanted = b1 ? uint16_t(b0 << 8 | b1) : b0;
    // The configured number of candidates is capped at ten, the number each character holds.
    for (int32_t i = 0; i < tested && i < 10; ++i) {
        const ocr_candidate& c = character->candidates[i];
        if (c.distance < limit && c.code == wanted) {
            *flag = 1;
            break;
        }
    }
    return 0;
}

// Gathers the characters of an overlapping label and value into one run ordered by left edge. Flag
// 1 means label, 2 value and 3 both; characters in neither area are left out. Returns 1 when the
// run exceeds kLsCharLimit.
ocr_status ls_main_match_chars_to_area(const ocr_document_structure* document, const ls_params_v1* params,
                                       ls_state*, const ocr_rect& item, ocr_doc_char* const* keyword,
                                       int32_t keyword_count, const ocr_rect& data, ocr_doc_char** chars,
                                       uint16_t* flags, int32_t* count) {
    *count = 0;
    const int32_t inside = inside_limit(params), duplicate = duplicate_limit(params);
    for (uint32_t i = 0; document && document->chars && i < document->char_count; ++i) {
        ocr_doc_char* c = document->chars[i];
        if (!c) continue;
        uint16_t flag = 0;
        if (inside_ratio(c->rect, item) > inside) {
            bool own = false, touches = false;
            for (int32_t k = 0; keyword && k < keyword_count; ++k) {
                const ocr_doc_char* kc = keyword[k];
                if (!kc) continue;
                if (same_rect(kc->rect, c->rect) && same_codes(*kc, *c)) own = true;
                if (ls_rects_overlap(kc->rect, c->rect)) touches = true;
            }
            // A character in the label area counts as label when it is one of the keyword's own,
            // same box and same codes. Any other one counts only if it touches no keyword
            // character and belongs to a block, which keeps out second readings of a keyword
            // character.
            if (own || (!touches && c->block)) flag = 1;
        }
        if (c->block && inside_ratio(c->rect, data) > inside) flag = uint16_t(flag + 2);
        if (!flag) continue;
        int32_t at = 0;
        if (!insert_by_left(chars, flags, count, c, flag, &at)) return 1;
        // Of a block character and a block-less one lying on each other, the block one goes.
        for (int side : {-1, 1}) {
            const int32_t other = at + side;
            if (other < 0 || other >= *count) continue;
            ocr_doc_char* a = chars[at];
            ocr_doc_char* b = chars[other];
            // Only a pair in which exactly one of the two has a block is a candidate for removal;
            // two of the same sort both stay.
            if ((a->block != nullptr) == (b->block != nullptr)) continue;
            uint16_t ra = 0, rb = 0;
            ls_rect_shares(a->rect, b->rect, &ra, &rb);
            if (ra <= duplicate && rb <= duplicate) continue;
            const int32_t gone = a->block ? at : other;
            remove_at(chars, flags, count, gone);
            // at must follow the survivor, since the right neighbour is tested next. If entry 4
            // goes because of entry 3, at becomes 3; if it goes because of entry 5, the survivor
            // slides into place 4 and at stays 4.
            if (gone == at) at = other < at ? other : other - 1;
            else if (other < at) --at;
        }
    }
    return 0;
}

// Each character gets a single flag here, with the label area tested first. Characters that only
// lie in the box around both areas are kept with flag 0, so that ls_mark_item_tail can still add
// them to the label and the cut can fall between them.
ocr_status ls_collect_pair_chars(const ocr_document_structure* document, const ls_params_v1* params, ls_state*,
                                 const ocr_rect& item, const ocr_rect& data, ocr_doc_char** chars, uint16_t* flags,
                                 int32_t* count) {
    *count = 0;
    const int32_t inside = inside_limit(params);
    const ocr_rect both = unite(item, data);
    for (uint32_t i = 0; document && document->chars && i < document->char_count; ++i) {
        ocr_doc_char* c = document->chars[i];
        if (!c || !c->block) continue;
        uint16_t flag;
        if (inside_ratio(c->rect, item) > inside) flag = 1;
        else if (inside_ratio(c->rect, data) > inside) flag = 2;
        else if (inside_ratio(c->rect, both) > inside) flag = 0;
        else continue;
        if (!insert_by_left(chars, flags, count, c, flag)) return 1;
    }
    return 0;
}

ocr_status ls_main_collect_inside_chars(const ocr_document_structure* document, const ls_params_v1* params,
                                        ls_state*, const ocr_rect& item, const ocr_rect& data, ocr_doc_char** chars,
                                        uint16_t* flags, int32_t* count) {
    *count = 0;
    const int32_t inside = inside_limit(params);
    for (uint32_t i = 0; document && document->chars && i < document->char_count; ++i) {
        ocr_doc_char* c = document->chars[i];
        if (!c || !c->block) continue;
        // The two areas are tested independently, so a character in both gets 3, where
        // ls_collect_pair_chars would give it 1.
        const uint16_t flag = uint16_t((inside_ratio(c->rect, item) > inside ? 1 : 0) |
                                       (inside_ratio(c->rect, data) > inside ? 2 : 0));
        if (flag && !insert_by_left(chars, flags, count, c, flag)) return 1;
    }
    return 0;
}

// Empty slots at the end of the keyword stand for label characters without a match, and as many
// characters after the leading label run are marked as label too. With five slots, the last two
// empty, flags 1 1 1 0 2 2 become 1 1 1 1 3 2. A keyword with no character at all gives 0x10000.
ocr_status ls_mark_item_tail(ocr_doc_char** chars, int32_t count, uint16_t* flags, ocr_doc_char* const* keyword,
                             int32_t keyword_count, int32_t* all_flagged) {
    if (all_flagged) *all_flagged = 0;
    int32_t last = -1;
    for (int32_t k = 0; keyword && k < keyword_count; ++k)
        if (keyword[k]) last = k;
    if (last < 0) return 0x10000u;
    int32_t tail = keyword_count - 1 - last;
    (void)chars;
    int32_t i = 0;
    while (i < count && (flags[i] & 1)) ++i;
    // The whole run is already label, which is also the answer for an empty run; nothing is left
    // to extend.
    if (i == count) {
        if (all_flagged) *all_flagged = 1;
        return 0;
    }
    for (; i < count && tail > 0; ++i, --tail) flags[i] = uint16_t(flags[i] | 1);
    return 0;
}

// Scores every gap between neighbouring characters and returns the best one; result g means the
// cut lies between characters g and g + 1. The score is the product of position, colour change,
// gap width and separator factors. The answer is -1 for fewer than two characters, too many, or no
// label flag. If products is given, it needs room for count - 1 values.
int32_t ls_split_choose_cut(const ls_params_v1* params, ls_state* state, ocr_doc_char* const* chars, int32_t count,
                            const uint16_t* flags, int colour, double* products) {
    if (count < 2 || count > kLsCharLimit) return -1;
    const int32_t gaps = count - 1, last_gap = gaps - 1;
    // The end of the label and the start of the value.
    int32_t i = -1, j0 = -1;
    for (int32_t k = 0; k < count && i < 0; ++k)
        if ((flags[k] & 1) && (k + 1 == count || !(flags[k + 1] & 1))) i = k;
    for (int32_t k = 0; k < count && j0 < 0; ++k)
        if (flags[k] & 2) j0 = k;
    if (i < 0) return -1;
    const int32_t a = std::max(j0 - 1, i);
    // The window reaches three gaps beyond the label's end and the value's start. With 10
    // characters, i = 3 and j0 = 6, a is 5 and the window runs from 0 to 8.
    const int32_t from = std::max(0, std::min(i, a) - 3), to = std::min(std::max(a, i) + 3, last_gap);

    double position[kLsCharLimit], colours[kLsCharLimit], gap[kLsCharLimit], separator[kLsCharLimit];
    for (int32_t l = 0; l < gaps; ++l) {
        // The gap right after the label is favoured with 1.5, gaps before it get 0.5 and later
        // ones 1.0. Outside the window the 0 makes the whole product 0, and such a gap cannot win.
        position[l] = l < from || l > to ? 0.0 : l == i ? 1.5 : l < i ? 0.5 : 1.0;
        colours[l] = 1.0;
    }
    bool coloured = colour != 0;
    // One character without a palette colour switches the colour factor off for the whole run; it
    // then stays 1 everywhere.
    for (int32_t k = 0; coloured && k < count; ++k) coloured = chars[k] && chars[k]->color.color;
    if (coloured) {
        const int32_t scale = params && params->characters && params->characters->f17 ? params->characters->f17 : 30;
        double d[kLsCharLimit + 1];
        for (int32_t l = 0; l < gaps; ++l) {
            const ocr_palette_color& p = *chars[l]->color.color;
            const ocr_palette_color& q = *chars[l + 1]->color.color;
            d[l] = 0.0;
            // The mean square of the three channel differences in units of scale squared: with the
            // default 30, a difference of 30 in each channel gives 1.0.
            for (const int diff : {int(p.red) - int(q.red), int(p.green) - int(q.green), int(p.blue) - int(q.blue)})
                d[l] += double(diff) * diff / 3.0 / (double(scale) * scale);
        }
        // An end value for the smoothing below, which reads one entry past the last gap.
        d[gaps] = 0.0;
        colours[0] = (3 * d[1] + d[0]) * 0.25 * 10 + 1;
        // A gap's own colour change weighs three times as much as each neighbour's. A lone change
        // of 1.0 gives 3 / 5 * 10 + 1 = 7 at its gap and 3 at the next one; with no change the
        // factor is 1.
        for (int32_t l = 1; l < gaps; ++l) colours[l] = (3 * d[l] + d[l - 1] + d[l + 1]) / 5 * 10 + 1;
    }
    double largest = 0;
    for (int32_t l = 0; l < gaps; ++l) {
        // The 1 keeps the width above zero, so characters that just touch do not wipe out the
        // product.
        gap[l] = std::abs(double(chars[l + 1]->rect.left) - double(chars[l]->rect.right)) + 1;
        largest = std::max(largest, gap[l]);
    }
    for (int32_t l = 0; l < gaps; ++l) {
        // When all widths are under 20, spacing says nothing and the factor is 1. Otherwise the
        // widest gap gets 4 and the rest in proportion: widths 5 and 40 give 0.5 and 4.
        gap[l] = largest < 20 ? 1.0 : gap[l] / (0.5 * largest) * 2;
        int16_t sep = 0;
        const ls_v1_characters* cs = params ? params->characters : nullptr;
        for (int32_t s = 0; cs && cs->separators && s < cs->separator_count && !sep; ++s)
            ls_check_char_code(params, state, chars[l], cs->separators[s], &sep);
        // A separator multiplies the gap after it by 11, so the separator itself tends to stay
        // with the label.
        separator[l] = sep * 10 + 1;
    }
    int32_t best = -1;
    double top = 0;
    for (int32_t l = 0; l < gaps; ++l) {
        const double p = position[l] * colours[l] * gap[l] * separator[l];
        if (products) products[l] = p;
        // Strictly greater, so the leftmost of equal gaps wins and an all-zero row leaves -1.
        if (p > top) top = p, best = l;
    }
    return best;
}

ocr_status ls_split_item_data(const ls_params_v1* params, ls_state* state, ocr_doc_char* const* chars,
                              int32_t count, const uint16_t* flags, ls_char_info* item, ls_char_info* data,
                              int colour) {
    // Records that do not meet are already separate and keep their areas. Touching edges count as
    // meeting.
    if (!item || !data || !intersect(rect_of(*item), rect_of(*data))) return 0;
    if (count > kLsCharLimit) return 1;
    const int32_t g = ls_split_choose_cut(params, state, chars, count, flags, colour, nullptr);
    // Without a usable cut both records stay as they were, and the call still succeeds.
    if (g < 0) return 0;
    ocr_rect box = chars[0]->rect;
    for (int32_t k = 1; k <= g; ++k) box = unite(box, chars[k]->rect);
    set_rect(*item, box);
    int32_t j0 = -1;
    for (int32_t k = 0; k < count && j0 < 0; ++k)
        if (flags[k] & 2) j0 = k;
    // The value starts at its first flagged character but never before the cut. With g = 3 and j0
    // = 6, characters 4 and 5 go to neither area; with j0 = 2 the value starts at 4.
    const int32_t start = std::max(j0, g + 1);
    if (start < count) {
        box = chars[start]->rect;
        for (int32_t k = start + 1; k < count; ++k) box = unite(box, chars[k]->rect);
        set_rect(*data, box);
    }
    return 0;
}

// Looks for a block of kind 4 that shares columns with the area and starts 0 to 199 below its
// bottom. Among several the topmost wins, and *box is written only when one is found.
bool ls_find_box_below(const ocr_rect& area, const ocr_document_structure* document, ocr_rect* box) {
    bool found = false;
    for (uint32_t i = 0; document && document->blocks && i < document->block_count; ++i) {
        const ocr_doc_block* b = document->blocks[i];
        if (!b || b->kind != 4) continue;
        const ocr_rect& r = b->rect;
        if (r.left > area.right || area.left > r.right) continue;
        if (r.top < area.bottom || r.top - area.bottom > 199) continue;
        // The box and the gap above it hold no character.
        const ocr_rect span{std::min(area.left, r.left), area.bottom, std::max(area.right, r.right), r.bottom};
        bool empty = true;
        for (uint32_t k = 0; empty && document->chars && k < document->char_count; ++k) {
            // Only a character lying wholly inside the span makes the box count as filled; one
            // that crosses its edge does not.
            const ocr_doc_char* c = document->chars[k];
            if (c && c->rect.left >= span.left && c->rect.top >= span.top && c->rect.right <= span.right &&
                c->rect.bottom <= span.bottom)
                empty = false;
        }
        if (!empty) continue;
        if (!found || r.top < box->top) *box = r;
        found = true;
    }
    return found;
}

ocr_status ls_extend_area_to_box(ls_char_info* record, const ocr_document_structure* document, const ocr_rect& box,
                                 const ls_logical_tree* tree, const ls_logical_node* node, int full_width) {
    if (!record || !document) return 0;
    const ocr_rect area = rect_of(*record);
    // Normally the search region starts at the area's right edge, so only text beside and below to
    // the right is taken. With full_width it also covers the columns under the area.
    const ocr_rect region{full_width ? std::min(box.left, area.left) : area.right, area.top,
                          std::max(area.right, box.right), box.bottom};
    ocr_rect grown = area;
    for (uint32_t i = 0; document->chars && i < document->char_count; ++i) {
        const ocr_doc_char* c = document->chars[i];
        // The blocking test uses the record as it was on entry, because the new area is stored
        // only after the loop. The result therefore does not depend on the order of the
        // characters.
        if (c && ls_rects_overlap(c->rect, region) && !blocked(c->rect, *record, tree, node)) grown = unite(grown, c->rect);
    }
    set_rect(*record, grown);
    return 0;
}

ocr_status ls_grow_area_adjacent(ls_char_info* record, const ocr_document_structure* document,
                                 const ls_logical_tree* tree, const ls_logical_node* node) {
    if (!record || !document) return 0;
    // Characters need not come in left-edge order, so passes repeat until one adds nothing. Each
    // addition moves the right edge further right, which makes the loop end.
    for (bool changed = true; changed;) {
        changed = false;
        ocr_rect area = rect_of(*record);
        for (uint32_t i = 0; document->chars && i < document->char_count; ++i) {
            const ocr_doc_char* c = document->chars[i];
            if (!c || !rows_overlap(c->rect, area) || blocked(c->rect, *record, tree, node)) continue;
            // The character must start 0 to 19 right of the current edge. From a right edge of
            // 200, one at 210 to 230 joins, and then one at 245 does too, though it was out of
            // reach before.
            const int d = int(c->rect.left) - int(area.right);
            if (d < 0 || d > 19 || c->rect.right <= area.right) continue;
            area = unite(area, c->rect);
            changed = true;
        }
        set_rect(*record, area);
    }
    return 0;
}

// ---- The refinement of a matrix's item and data areas.

namespace {

ls_logical_node* node_with(ls_logical_tree* tree, int32_t id) {
    for (uint32_t i = 0; tree && tree->nodes && i < tree->node_count; ++i)
        if (tree->nodes[i] && tree->nodes[i]->Meta_Node_ID == id) return tree->nodes[i];
    return nullptr;
}
ls_char_info* connected_at(ls_logical_node* n, int32_t j) {
    return n && n->connected && j >= 0 && uint32_t(j) < n->connected_count ? n->connected[j] : nullptr;
}
// The view is cleared first and a negative index is refused without a call, so a record without a
// partner simply gives false.
bool view_of(ls_cell_matrix* m, int32_t index, ls_refine_record_view* v) {
    *v = ls_refine_record_view{};
    return index >= 0 && ls_steps().ls_nodeinfo_refine_view(m, index, v) == 0;
}
// Set j of record index (an empty set when the record has none there).
ls_refine_set_view set_of(ls_cell_matrix* m, int32_t index, int32_t j) {
    ls_refine_set_view v{};
    // Whatever a failed call may have written is wiped, so callers see an empty set.
    if (ls_steps().ls_nodeinfo_refine_set(m, index, j, &v) != 0) v = ls_refine_set_view{};
    return v;
}
// The first character of a text and its last one (a trail byte counts as its character's).
char first_char(const char* t) { return t ? t[0] : 0; }
// The callers only compare this byte with '*'. In Shift-JIS text 0x2A cannot be a trail byte, so a
// double-byte character at the end is not mistaken for it.
char last_char(const char* t) {
    if (!t || !*t) return 0;
    return t[std::strlen(t) - 1];
}
// Two sets belong together when their keywords begin with the same character object, compared by
// address. Two sets without keywords also match; one with and one without do not.
bool same_start(const ls_refine_set_view& a, const ls_refine_set_view& b) {
    const bool ka = a.keyword && a.keyword_count > 0, kb = b.keyword && b.keyword_count > 0;
    if (!ka && !kb) return true;
    return ka && kb && a.keyword[0] == b.keyword[0];
}

}  // namespace

// Pairs each data record with its label record and redraws the areas of their connected records,
// set by set. Overlapping pairs, pairs on common rows and pairs on different rows are treated
// differently. An error ends the work at once, and areas already written stay changed.
ocr_status ls_refine_data_areas(ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix, int32_t entry_count,
                                ls_logical_tree* tree, const zuvoocr_keyword*, ocr_document_structure* document,
                                int32_t table_kind) {
    ocr_doc_char* chars[kLsCharLimit];
    uint16_t flags[kLsCharLimit];
    for (int32_t e = 0; e < entry_count; ++e) {
        ls_refine_record_view data;
        if (!view_of(matrix, e, &data) || !data.has_sets || data.kind != table_kind) continue;
        int32_t p = data.partner;
        ls_refine_record_view partner;
        if (!view_of(matrix, p, &partner)) continue;
        // A partner without sets is stepped over once, to its own partner; the chain is followed
        // no further.
        if (!partner.has_sets) {
            p = partner.partner;
            if (!view_of(matrix, p, &partner) || !partner.has_sets) continue;
        }
        ls_logical_node* data_node = node_with(tree, data.definition_id);
        ls_logical_node* item_node = node_with(tree, partner.definition_id);
        // Set j of the value goes with set j of the label, so sets beyond the shorter list stay
        // untouched.
        for (int32_t j = 0; j < data.set_count && j < partner.set_count && partner.kind == table_kind; ++j) {
            const ls_refine_set_view is = set_of(matrix, p, j);
            const ls_refine_set_view ds = set_of(matrix, e, j);
            if (!same_start(is, ds)) continue;
            ls_char_info* item = connected_at(item_node, j);
            ls_char_info* value = connected_at(data_node, j);
            uint16_t rd = 0, ri = 0;
            ls_rect_shares(ds.area, is.area, &rd, &ri);
            int32_t n = 0, all = 0;
            ocr_status st;
            ocr_rect box{};
            if (rd && ri) {
                if ((st = ls_main_match_chars_to_area(document, params, state, is.area, is.keyword, is.keyword_count,
                                                      ds.area, chars, flags, &n)) != 0)
                    return st;
                if ((st = ls_mark_item_tail(chars, n, flags, is.keyword, is.keyword_count, &all)) != 0) return st;
                // Value characters before the label's first one go.
                int32_t k = 0;
                // The value is taken to follow its label, so leading entries flagged only as value
                // are removed before the cut is chosen.
                while (k < n && !(flags[k] & 1)) {
                    if (flags[k] == 2) remove_at(chars, flags, &n, k);
                    else ++k;
                }
                if ((st = ls_split_item_data(params, state, chars, n, flags, item, value, 1)) != 0) return st;
                // The search starts from the value's area after the split, so the split has to
                // come first.
                if (value && ls_find_box_below(rect_of(*value), document, &box))
                    ls_extend_area_to_box(value, document, box, tree, data_node, 0);
                if (value) ls_grow_area_adjacent(value, document, tree, data_node);
            } else if (rows_overlap(is.area, ds.area)) {
                const char F = first_char(ds.first_text), L = last_char(ds.last_text);
                if ((st = ls_collect_pair_chars(document, params, state, is.area, ds.area, chars, flags, &n)) != 0)
                    return st;
                if ((st = ls_mark_item_tail(chars, n, flags, is.keyword, is.keyword_count, &all)) != 0) return st;
                bool found = false;
                // The colour factor and the search for a box are used only when the value's first
                // text starts with '*'. The extension below therefore needs the '*' at both ends.
                if (F == '*') {
                    if ((st = ls_split_item_data(params, state, chars, n, flags, item, value, 1)) != 0) return st;
                    found = value && ls_find_box_below(rect_of(*value), document, &box);
                } else if ((st = ls_split_item_data(params, state, chars, n, flags, item, value, 0)) != 0) {
                    return st;
                }
                if (L == '*' && found) ls_extend_area_to_box(value, document, box, tree, data_node, 0);
                if (value) ls_grow_area_adjacent(value, document, tree, data_node);
            } else if (value && ls_find_box_below(ds.area, document, &box)) {
                // The work is done on a copy that starts from the set's area rather than the
                // record's current one. The record then receives only the four edges.
                ls_char_info copy{};
                set_rect(copy, ds.area);
                ls_extend_area_to_box(&copy, document, box, tree, data_node, 1);
                ls_grow_area_adjacent(&copy, document, tree, data_node);
                set_rect(*value, rect_of(copy));
            }
        }
    }
    // Runs last because it moves edges taken from the records as the steps above left them.
    return ls_adjust_linked_areas(matrix, entry_count, tree, document, table_kind);
}

// Trims the first of two linked records where their sets overlap, on the side where its text has a
// '*'.
ocr_status ls_adjust_linked_areas(ls_cell_matrix* matrix, int32_t entry_count, ls_logical_tree* tree,
                                  const ocr_document_structure*, int32_t table_kind) {
    for (int32_t e = 0; e < entry_count; ++e) {
        ls_refine_record_view first;
        if (!view_of(matrix, e, &first) || !first.has_sets || first.kind != table_kind) continue;
        ls_logical_node* first_node = node_with(tree, first.definition_id);
        for (int32_t l = 0; l < first.linked_count; ++l) {
            int32_t other = -1;
            ls_refine_record_view second;
            if (ls_steps().ls_nodeinfo_refine_linked(matrix, e, l, &other) != 0 || !view_of(matrix, other, &second) ||
                !second.has_sets || second.kind != table_kind)
                continue;
            ls_logical_node* second_node = node_with(tree, second.definition_id);
            for (int32_t a = 0; a < first.set_count; ++a)
                for (int32_t b = 0; b < second.set_count; ++b) {
                    const ls_refine_set_view s1 = set_of(matrix, e, a);
                    const ls_refine_set_view s2 = set_of(matrix, other, b);
                    uint16_t r1 = 0, r2 = 0;
                    ls_rect_shares(s1.area, s2.area, &r1, &r2);
                    // The first record gives way only if the second is covered at least as much as
                    // the first: shares of 200 and 600 pass, 600 and 200 do not.
                    if (!r1 || !r2 || r2 < r1) continue;
                    ls_char_info* mine = connected_at(first_node, 0);
                    ls_char_info* theirs = connected_at(second_node, 0);
                    if (!mine || !theirs) continue;
                    const bool starts = first_char(s1.first_text) == '*', ends = last_char(s1.last_text) == '*';
                    // With the second record spanning 100 to 300, a '*' only at the start puts the
                    // first one's left edge at 299, and a '*' only at the end puts its right edge
                    // at 99. With a '*' at both ends or at neither, nothing moves.
                    if (starts && !ends) mine->left = uint16_t(theirs->right - 1);
                    else if (ends && !starts) mine->right = uint16_t(theirs->left - 1);
                }
        }
    }
    return 0;
}
