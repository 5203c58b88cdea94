// Form discrimination: the reference form whose nodes are displaced most consistently
// against the page's nodes is chosen, and its reference tree is moved onto the page, snapped
// to the page's cells or characters, and its data areas are read again from the page image.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <set>

#include "bookingarea.h"
#include "document_services.h"
#include "extraction_helpers.h"
#include "logical_alloc.h"
#include "logical_tree.h"
#include "recognizedocument.h"

namespace {

// Two nodes are compatible when their displacements differ by less than this, so 19 passes and 20
// does not.
constexpr int32_t kCompatible = 20;
// Unlike kCompatible this limit is inclusive, and it holds for each axis on its own.
constexpr int kSnapCorner = 20;
// The ratio has to be greater than this, so exactly half inside does not count.
constexpr uint16_t kInside = 500;  // per mille
// A form with 2 of 3 nodes matched (0.667) passes; 33 of 50 gives the same float as this constant
// and fails.
constexpr float kThreshold = 0.66f;
constexpr ocr_status kNoMemory = 0x20001u;
constexpr ocr_status kCliqueNoMemory = 0x3D03E9u;
constexpr uint32_t kReadSteps = 0x00C;

// Bounding box in signed 32-bit values, so differences between two boxes can go negative. While
// set is false the zeros are not a position.
struct area {
    bool set = false;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

bool connected(const ls_logical_node* n) { return n && n->connected && n->connected_count > 0; }

// Union of the boxes of the node's connected records. Null records are skipped, and a node with no
// usable record returns set == false.
area node_area(const ls_logical_node* n) {
    area a;
    if (!connected(n)) return a;
    for (uint32_t i = 0; i < n->connected_count; ++i) {
        const ls_char_info* r = n->connected[i];
        if (!r) continue;
        // The first record found seeds the box; taking the minimum against the initial zeros would
        // pin left and top to 0.
        if (!a.set) {
            a = area{true, r->left, r->top, r->right, r->bottom};
            continue;
        }
        a.left = std::min<int32_t>(a.left, r->left);
        a.top = std::min<int32_t>(a.top, r->top);
        a.right = std::max<int32_t>(a.right, r->right);
        a.bottom = std::max<int32_t>(a.bottom, r->bottom);
    }
    return a;
}

// Halves are cut off: 10 to 15 gives 12.
int32_t centre(int32_t lo, int32_t hi) { return lo + (hi - lo) / 2; }

// Reference position minus page position, for the centre and for each edge. It stays invalid when
// either side has no area.
struct displacement {
    bool valid = false;
    int32_t cx = 0, cy = 0, left = 0, top = 0, right = 0, bottom = 0;
};

// The reference node whose identifier is id (the last one), or null.
const ls_logical_node* last_with_id(const ls_logical_tree* t, int32_t id, bool need_connected) {
    // Overwritten on each hit, so the last node with the identifier wins. With need_connected,
    // nodes without records are passed over instead of hiding an earlier usable one.
    const ls_logical_node* found = nullptr;
    for (uint32_t i = 0; t && t->nodes && i < t->node_count; ++i) {
        const ls_logical_node* n = t->nodes[i];
        if (n && n->Meta_Node_ID == id && (!need_connected || connected(n))) found = n;
    }
    return found;
}
// Stops at the first hit, connected or not, so the caller has to test the connection itself.
const ls_logical_node* first_with_id(const ls_logical_tree* t, int32_t id) {
    for (uint32_t i = 0; t && t->nodes && i < t->node_count; ++i)
        if (t->nodes[i] && t->nodes[i]->Meta_Node_ID == id) return t->nodes[i];
    return nullptr;
}

// A reference box from 100 to 200 against a page box from 90 to 190 gives 10: positive values mean
// that the reference lies further right or down.
displacement displace(const ls_logical_node* ref, const ls_logical_tree* page) {
    displacement d;
    if (!ref) return d;
    const area r = node_area(ref);
    const area p = node_area(last_with_id(page, ref->Meta_Node_ID, true));
    if (!r.set || !p.set) return d;
    d.valid = true;
    d.cx = centre(r.left, r.right) - centre(p.left, p.right);
    d.cy = centre(r.top, r.bottom) - centre(p.top, p.bottom);
    d.left = r.left - p.left;
    d.top = r.top - p.top;
    d.right = r.right - p.right;
    d.bottom = r.bottom - p.bottom;
    return d;
}

// Takes 64-bit arguments so that the squares do not overflow, and cuts the root to an integer:
// (10, 10) gives 14.
int32_t root_of(int64_t a, int64_t b) { return int32_t(sqrt(double(a * a + b * b))); }

// The node identifiers to compare; the array is the caller's and is only read here.
struct selection {
    const uint16_t* ids;
    uint32_t count;  // 0: every node
};

// Matched count and flags of one form: 0, or the clique search's failure.
ocr_status match_form(ls_form_candidate* form, const ls_logical_tree* page, const selection& sel, uint32_t mode) {
    const ls_logical_tree* ref = form->tree;
    // Reset before the early returns, so a form without nodes keeps a match count of 0 and not an
    // old one.
    form->matched = 0;
    const uint32_t ref_nodes = ref && ref->nodes ? ref->node_count : 0;
    if (form->flags)
        for (uint32_t i = 0; i < ref_nodes; ++i) form->flags[i] = 0;
    // The graph has one vertex per listed identifier, or one per reference node when nothing is
    // listed. The index v taken from a clique below has to be read the same way.
    const int32_t n = int32_t(sel.count ? sel.count : ref_nodes);
    if (n <= 0) return 0;
    displacement* d = LS_ALLOC(displacement, n);
    // Only ones are written into the matrix later, so LS_ALLOC has to deliver it zeroed.
    int32_t* matrix = LS_ALLOC(int32_t, size_t(n) * size_t(n));
    if (!d || !matrix) {
        LS_FREE(d);
        LS_FREE(matrix);
        return kNoMemory;
    }
    for (int32_t i = 0; i < n; ++i)
        d[i] = displace(sel.count ? last_with_id(ref, sel.ids[i], false) : ref->nodes[i], page);
    // Each pair is tested once and entered on both sides of the diagonal. Nodes agree when they
    // are displaced alike, however large the displacement itself is, so a shifted scan still
    // matches.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) {
            // A node missing on the page gets no edge and so cannot join a larger clique.
            if (!d[i].valid || !d[j].valid) continue;
            int32_t dist;
            if (mode == 0)
                dist = root_of(d[i].cx - d[j].cx, d[i].cy - d[j].cy);
            else if (mode == 1)
                dist = root_of(d[i].right - d[j].right, d[i].bottom - d[j].bottom) +
                       root_of(d[i].left - d[j].left, d[i].top - d[j].top);
            else
                continue;
            if (abs(dist) < kCompatible) matrix[size_t(i) * n + j] = matrix[size_t(j) * n + i] = 1;
        }
    LS_FREE(d);
    // Computed in 64 bits and capped, because n * n * n exceeds the int32_t range from n = 1291
    // on.
    const int64_t cube = int64_t(n) * n * n;
    int32_t rows = 0;
    int32_t* cliques = nullptr;
    ocr_status rc = ext_clique(n, matrix, &rows, &cliques, cube > INT32_MAX ? INT32_MAX : int32_t(cube));
    LS_FREE(matrix);
    // The list is freed on failure too, and the search's own out-of-memory code is turned into the
    // one this file returns.
    if (rc) {
        LS_FREE(cliques);
        return rc == kCliqueNoMemory ? kNoMemory : rc;
    }
    // Every maximal clique is a row of n + 1 entries ended by a negative one: the longest
    // row (the first of equal ones) is the consistent set.
    const int32_t* best = nullptr;
    int32_t best_size = 0;
    for (int32_t r = 0; cliques && r < rows; ++r) {
        const int32_t* row = cliques + size_t(r) * size_t(n + 1);
        // The bound keeps the scan within the row's n + 1 entries even when no negative entry ends
        // it.
        int32_t size = 0;
        while (size <= n && row[size] >= 0) ++size;
        if (size > best_size) best = row, best_size = size;
    }
    form->matched = best_size;
    for (int32_t k = 0; form->flags && k < best_size; ++k) {
        const int32_t v = best[k];
        // Guards the lookups below, where v indexes sel.ids or the reference nodes.
        if (v >= n) continue;
        // With a selection v is a position in the list, so each reference node carrying that
        // identifier is flagged. One clique member can therefore raise several flags, while
        // matched counts it once.
        if (sel.count) {
            for (uint32_t i = 0; i < ref_nodes; ++i)
                if (ref->nodes[i] && ref->nodes[i]->Meta_Node_ID == sel.ids[v]) form->flags[i] = 1;
        } else if (uint32_t(v) < ref_nodes) {
            form->flags[v] = 1;
        }
    }
    LS_FREE(cliques);
    return 0;
}

// Matched nodes divided by the reference nodes that have records and are listed: 4 matched of 5
// gives 0.8. Needs the matched count that match_form leaves in the form.
float form_score(const ls_form_candidate* form, const selection& sel) {
    const ls_logical_tree* ref = form->tree;
    uint32_t total = 0;
    for (uint32_t i = 0; ref && ref->nodes && i < ref->node_count; ++i) {
        const ls_logical_node* n = ref->nodes[i];
        if (!connected(n)) continue;
        // Without a selection each connected node counts.
        bool listed = sel.count == 0;
        for (uint32_t k = 0; !listed && k < sel.count; ++k) listed = sel.ids[k] == n->Meta_Node_ID;
        if (listed) ++total;
    }
    // A form without counted nodes cannot match.
    return total ? float(uint32_t(form->matched) & 0xFFFFu) / float(total) : 0.0f;
}

// The mean displacement of the matched pairs as the shift of the moved tree.
void move_tree(ls_logical_tree* tree, const ls_form_candidate* form, const ls_logical_tree* page, uint32_t mode) {
    // Other modes have no shift defined here, so the tree keeps its reference position.
    if (mode > 1) return;
    const ls_logical_tree* ref = form->tree;
    // Sums in the order centre x, centre y, left, top, right, bottom; the indexes of mean below
    // follow it.
    int64_t sum[6] = {};
    int32_t pairs = 0;
    for (uint32_t i = 0; form->flags && ref->nodes && i < ref->node_count; ++i) {
        const ls_logical_node* r = ref->nodes[i];
        // Uses the flags set by match_form, so nodes outside the consistent set do not distort the
        // mean.
        if (form->flags[i] != 1 || !connected(r)) continue;
        const ls_logical_node* p = first_with_id(page, r->Meta_Node_ID);
        if (!connected(p)) continue;
        const area ra = node_area(r), pa = node_area(p);
        // A pair is also dropped when either box has a right or top edge of 0.
        if (!ra.set || !pa.set || !ra.right || !ra.top || !pa.right || !pa.top) continue;
        sum[0] += centre(ra.left, ra.right) - centre(pa.left, pa.right);
        sum[1] += centre(ra.top, ra.bottom) - centre(pa.top, pa.bottom);
        sum[2] += ra.left - pa.left;
        sum[3] += ra.top - pa.top;
        sum[4] += ra.right - pa.right;
        sum[5] += ra.bottom - pa.bottom;
        ++pairs;
    }
    // Without a usable pair the means stay 0 and the tree is not shifted.
    int32_t mean[6] = {};
    for (int k = 0; pairs && k < 6; ++k) mean[k] = int32_t(double(sum[k]) / pairs + 0.5);
    // Mode 1 averages the shifts of the two opposite edges: 8 on the left and 12 on the right move
    // the tree by 10.
    const int32_t sx = mode == 0 ? mean[0] : (mean[2] + mean[4]) / 2;
    const int32_t sy = mode == 0 ? mean[1] : (mean[3] + mean[5]) / 2;
    // The displacement is reference minus page, so it is subtracted: 100 with a shift of 10
    // becomes 90. Results below 0 are held at 0, as they would wrap around in the unsigned field.
    auto lower = [](uint16_t v, int32_t by) { return uint16_t(std::max<int32_t>(int32_t(v) - by, 0)); };
    // A record can be connected to several nodes; the set makes sure that it is shifted once.
    std::set<ls_char_info*> moved;
    for (uint32_t i = 0; tree->nodes && i < tree->node_count; ++i) {
        const ls_logical_node* n = tree->nodes[i];
        for (uint32_t k = 0; connected(n) && k < n->connected_count; ++k) {
            ls_char_info* r = n->connected[k];
            if (!r || !moved.insert(r).second) continue;
            r->left = lower(r->left, sx);
            r->top = lower(r->top, sy);
            r->right = lower(r->right, sx);
            r->bottom = lower(r->bottom, sy);
        }
    }
}

// How far the rectangle lies in the record's box, on the scale of kInside. The ratio starts at 0,
// so a call that writes nothing counts as not inside.
uint16_t inside_ratio(const ocr_rect& a, const ls_char_info* r) {
    uint16_t ratio = 0;
    ls_calculate_bookingarea(OCR_POINT(a.left, a.top), OCR_POINT(a.right, a.bottom), OCR_POINT(r->left, r->top),
                             OCR_POINT(r->right, r->bottom), &ratio, nullptr);
    return ratio;
}

bool near(int a, int b) { return abs(a - b) <= kSnapCorner; }

// The first rectangle replaces the unset box, later ones widen it.
void grow(area* u, const ocr_rect& r) {
    if (!u->set) {
        *u = area{true, r.left, r.top, r.right, r.bottom};
        return;
    }
    u->left = std::min<int32_t>(u->left, r.left);
    u->top = std::min<int32_t>(u->top, r.top);
    u->right = std::max<int32_t>(u->right, r.right);
    u->bottom = std::max<int32_t>(u->bottom, r.bottom);
}

// Replaces the box of each node's first connected record by the union of the page rectangles that
// fit it. It compares page coordinates, so move_tree has to run before it.
void snap(ls_logical_tree* tree, const ocr_document_structure* doc) {
    for (uint32_t i = 0; tree->nodes && i < tree->node_count; ++i) {
        const ls_logical_node* n = tree->nodes[i];
        if (!connected(n) || !n->connected[0]) continue;
        ls_char_info* r = n->connected[0];
        area u;
        // Records with flag 1 snap to page areas. Overlap alone is not enough: one corner must
        // also lie near, which keeps out a small area somewhere inside a large box.
        if (r->Area_flag == 1) {
            for (uint32_t k = 0; doc->areas && k < doc->area_count; ++k) {
                const ocr_doc_area* a = doc->areas[k];
                if (!a || inside_ratio(a->rect, r) <= kInside) continue;
                const ocr_rect& b = a->rect;
                // Both coordinates of the same corner must be near: 100 against 115 and 50 against
                // 70 pass, 50 against 71 does not.
                const bool corner = (near(b.left, r->left) && near(b.top, r->top)) ||
                                    (near(b.right, r->right) && near(b.top, r->top)) ||
                                    (near(b.left, r->left) && near(b.bottom, r->bottom)) ||
                                    (near(b.right, r->right) && near(b.bottom, r->bottom));
                if (corner) grow(&u, b);
            }
        } else if (r->Area_flag == 0 && n->Node_TYPE == 0) {
            // Here the box closes around the characters that lie mostly inside it; no corner has
            // to fit.
            for (uint32_t k = 0; doc->areas && k < doc->area_count; ++k) {
                const ocr_doc_area* a = doc->areas[k];
                for (uint32_t b = 0; a && a->blocks && b < a->block_count; ++b) {
                    const ocr_doc_block* block = a->blocks[b];
                    for (uint32_t c = 0; block && block->chars && c < block->char_count; ++c)
                        if (block->chars[c] && inside_ratio(block->chars[c]->rect, r) > kInside)
                            grow(&u, block->chars[c]->rect);
                }
            }
        }
        // Nothing fitted, so the record keeps its shifted box.
        if (!u.set) continue;
        r->left = uint16_t(u.left);
        r->top = uint16_t(u.top);
        r->right = uint16_t(u.right);
        r->bottom = uint16_t(u.bottom);
    }
}

// Empties the record before a new reading. The line records themselves stay, with empty lists.
void release_chars(ls_char_info* r) {
    for (uint32_t i = 0; r->chars && i < r->char_count; ++i) LS_FREE(r->chars[i]);
    LS_FREE(r->chars);
    r->chars = nullptr;
    r->char_count = 0;
    // The lines listed those characters.
    for (int32_t i = 0; r->lines && i < r->line_count; ++i)
        if (ocr_doc_line* l = r->lines[i]) {
            // Frees the pointer array alone, as the characters in it were already freed above.
            LS_FREE(l->chars);
            l->chars = nullptr;
            l->char_count = 0;
        }
    LS_FREE(r->KWD);
    r->KWD = nullptr;
}

// The record's characters and KWD string from a document read over its area: false when
// memory runs out.
bool take_reading(ls_char_info* r, const ocr_document_structure* doc) {
    const uint32_t n = doc->chars ? doc->char_count : 0;
    // Two bytes for each character and one for the end: 3 characters get 7 bytes. No terminator is
    // written below, so the buffer has to come zeroed from LS_ALLOC.
    char* kwd = LS_ALLOC(char, size_t(n) * 2 + 1);
    ocr_doc_char** chars = n ? LS_ALLOC(ocr_doc_char*, n) : nullptr;
    if (!kwd || (n && !chars)) {
        LS_FREE(kwd);
        LS_FREE(chars);
        return false;
    }
    size_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const ocr_doc_char* s = doc->chars[i];
        // The slot stays null but is still counted, so readers of chars must expect null entries.
        if (!s) continue;
        ocr_doc_char* c = chars[i] = LS_ALLOC(ocr_doc_char, 1);
        if (!c) {
            for (uint32_t k = 0; k < i; ++k) LS_FREE(chars[k]);
            LS_FREE(chars);
            LS_FREE(kwd);
            return false;
        }
        // Copied field by field without the block and line links, which would point into the
        // document that read_data_areas frees right after this call.
        c->direction = s->direction;
        memcpy(c->candidates, s->candidates, sizeof c->candidates);
        c->certainty = s->certainty;
        c->rect = s->rect;
        c->rect2 = s->rect2;
        c->word = s->word;
        c->size = s->size;
        const uint16_t code = s->candidates[0].code;
        if (code == 10 || code == 11 || code == 12 || code == 0xFFFE) {
            kwd[at++] = '\n';
        } else if (code == 0xFFFF || code == 0xFFFD) {
            kwd[at++] = '?';
        } else {
            // The high byte goes first and is left out when zero: 0x3042 becomes the bytes 30 42,
            // and 0x0041 becomes 41 alone.
            if (code >> 8) kwd[at++] = char(code >> 8);
            kwd[at++] = char(code & 0xFF);
        }
    }
    // The record is touched only after each allocation has succeeded. Its old contents are
    // overwritten unfreed, so release_chars has to run before.
    r->chars = chars;
    r->char_count = n;
    r->KWD = kwd;
    return true;
}

// Reads every data record of the tree again over its area: false when memory runs out.
bool read_data_areas(ls_logical_tree* tree, const ocr_document_input* input, const void* param) {
    // Local copies: the caller's records are not changed, so no other thread sees the reading.
    ocr_bitmap_image image{};
    if (input && input->image) image = *input->image;
    // The copy drops the caller's rectangle list, since the region is set for each record below.
    image.rects = nullptr;
    image.rect_count = 0;
    ocr_document_input in{};
    if (input) in = *input;
    in.image = input && input->image ? &image : nullptr;
    // The caller's options with the reading steps: a whole record, so that the reading finds
    // every field (its progress callback too) where the record's type has it.
    ocr_document_params params{};
    if (param) {
        // Reads a whole ocr_document_params, so param must point to a complete record.
        memcpy(&params, param, sizeof params);
        params.steps = kReadSteps;
    }
    const ocr_color_document_services* services = ocr_color_document_services_get();
    for (uint32_t i = 0; tree->records && i < tree->record_count; ++i) {
        ls_char_info* r = tree->records[i];
        if (!r) continue;
        // The first parent decides how the record is treated; a record without one is read again.
        const ls_logical_node* parent = r->parents && r->parent_count ? r->parents[0] : nullptr;
        if (parent && parent->Node_TYPE == 0) {
            // Under a node of type 0 nothing is read from the image. An empty KWD is filled from
            // the record's text instead.
            if ((!r->KWD || !r->KWD[0]) && r->text && r->text[0]) {
                char* copy = ls_strdup(r->text);
                if (!copy) return false;
                LS_FREE(r->KWD);
                r->KWD = copy;
            }
            continue;
        }
        release_chars(r);
        // Through in.image these four values set the region of the next reading, taken from the
        // moved and snapped box.
        image.start_x = r->left;
        image.start_y = r->top;
        image.end_x = r->right;
        image.end_y = r->bottom;
        ocr_document_structure* doc = nullptr;
        // Without the service the status is a failure and the record is left empty.
        const ocr_status rc = services && services->recognize_layout_structure2
                                  ? services->recognize_layout_structure2(&in, param ? &params : nullptr, &doc)
                                  : 0x20010u;
        bool ok = true;
        // A failed reading is not passed on: the record stays empty and the loop goes on. Only a
        // lack of memory ends it.
        if (rc == 0 && doc) ok = take_reading(r, doc);
        if (doc) recognizedocument_free_layout_structure(doc, nullptr);
        if (!ok) return false;
    }
    return true;
}

void release_tree(ls_logical_tree* tree) {
    ls_free_logical_tree_contents(tree);
    LS_FREE(tree);
}

}  // namespace

// Runs match, score, move, snap and read in that order. A return of 0 does not mean that a form
// was found: result stays null when none passes the threshold, so callers must test it.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_form_discrimination_by_logical_structure(
    const ocr_document_input* input, const void* param, ocr_document_structure* const* holder, uint32_t,
    ls_logical_tree* const* page_trees, ls_form_candidate* const* forms, uint32_t form_count,
    const uint16_t* node_ids, uint32_t node_count, uint32_t mode, ls_logical_tree** result) try {
    if (!result) return 0x20002u;
    *result = nullptr;
    if (!forms || form_count == 0) return 0;
    const ls_logical_tree* page = page_trees ? page_trees[0] : nullptr;
    // The count is cut to 16 bits, and a null list selects every node.
    const selection sel{node_ids, node_ids ? node_count & 0xFFFFu : 0u};
    for (uint32_t f = 0; f < form_count; ++f) {
        if (!forms[f]) continue;
        if (ocr_status rc = match_form(forms[f], page, sel, mode)) return rc;
    }
    // Starts below 0 so that a form scoring 0 can still be chosen and is then refused by the
    // threshold. Of equal scores the earlier form wins.
    float best = -1.0f;
    const ls_form_candidate* chosen = nullptr;
    for (uint32_t f = 0; f < form_count; ++f) {
        if (!forms[f]) continue;
        const float s = form_score(forms[f], sel);
        if (s > best) best = s, chosen = forms[f];
    }
    // Scores are single-precision ratios: 0.66 itself does not pass.
    if (!chosen || !chosen->tree || double(best) <= double(kThreshold)) return 0;
    // The steps below rewrite boxes and text, so they work on this tree and not on the
    // candidate's.
    ls_logical_tree* tree = ls_copy_logical_tree(chosen->tree);
    if (!tree) return kNoMemory;
    move_tree(tree, chosen, page, mode);
    if (holder && *holder) snap(tree, *holder);
    if (!read_data_areas(tree, input, param)) {
        // The partly read tree is dropped, so the caller gets either a finished tree or null.
        release_tree(tree);
        return kNoMemory;
    }
    *result = tree;
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
