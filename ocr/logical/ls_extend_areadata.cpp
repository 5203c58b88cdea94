// Area-data extension of the first pipeline: wildcard data take in the characters beside them.
#include <string.h>

#include "bookingarea.h"
#include "logical_alloc.h"
#include "ls_polate.h"
#include "make_params.h"
#include "node_info.h"

namespace {

// Lets a record whose matched text alternative starts or ends with "*" absorb page characters
// beside it on the same line. For a record whose first parent has Node_TYPE 1, record() fixes the
// largest gap allowed, looks up each parent's definition entry and asks take_left and take_right
// for neighbours; grow() then rewrites the text, the character copies and the box. The pointer
// arrays in extension are allocated once and overwritten by later takes, so their contents hold
// only until the next record or parent. The first nonzero status ends the pass, and records grown
// before it stay grown.
constexpr ocr_status kNoMemory = 0x10001u;
// Ends the pass when a record's parent has no entry in the definition; a null definition leads
// here as well.
constexpr ocr_status kMissing = 0x10000u;

// Strict on both sides, so boxes that only share an edge do not overlap: rows 10 to 20 and 20 to
// 30 give false.
bool overlaps_vertically(const ocr_rect& a, const ls_char_info* r) { return a.top < r->bottom && r->top < a.bottom; }

const zuvoocr_keyword_entry* entry_of(const zuvoocr_keyword* d, int32_t meta_node_id) {
    for (int32_t i = 0; d && d->nodes && i < d->node_count; ++i)
        if (d->nodes[i] && d->nodes[i]->meta_node_id == meta_node_id) return d->nodes[i];
    return nullptr;
}

// One string with bit 0x20 opens the whole entry, whichever alternative the record matched.
bool may_extend(const zuvoocr_keyword_entry* e) {
    for (int32_t i = 0; e->strings && i < e->string_count; ++i)
        if (e->strings[i] && (e->strings[i]->flags & 0x20)) return true;
    return false;
}

// Whether the string's text alternative that the record matched starts and ends with "*".
void wildcard_ends(const zuvoocr_keyword_entry* e, const ls_char_info* r, bool* head, bool* tail) {
    *head = *tail = false;
    const ls_meta_string_set* parts = ls_data_alternative(e, r->meta_st_no, r->meta_id_no);
    if (!parts) return;
    // An alternative may consist of several strings, so the head is read from the first and the
    // tail from the last; a lone "*" sets both.
    const char* first = parts->strings[0].text;
    const char* last = parts->strings[parts->count - 1].text;
    *head = first && first[0] == '*';
    *tail = last && *last && last[strlen(last) - 1] == '*';
}

// The take methods leave left and right ordered nearest first, and grow() depends on that order to
// rebuild the line. tree has to be set before record() runs, because clear_of_other_items walks
// its nodes.
struct extension {
    const ocr_document_structure* doc;
    ls_logical_tree* tree;
    const ocr_doc_char** candidates;  // room for every page character
    const ocr_doc_char** left;
    const ocr_doc_char** right;

    // The record's cells, or without cells no layout area but the page.
    bool placed_right(const ocr_rect& c, const ls_char_info* r) const {
        if (r->cells && r->cell_count) {
            for (uint32_t k = 0; k < r->cell_count; ++k) {
                const ocr_doc_area* cell = reinterpret_cast<const ocr_doc_area*>(r->cells[k]);
                if (cell && ls_rects_overlap(c, cell->rect)) return true;
            }
            return false;
        }
        for (uint32_t k = 1; doc->areas && k < doc->area_count; ++k)
            if (doc->areas[k] && ls_rects_overlap(c, doc->areas[k]->rect)) return false;
        return true;
    }
    // No record of the item reaches the character's left edge.
    static bool clear_of_item(const ocr_rect& c, const ls_logical_node* item) {
        for (uint32_t k = 0; item->connected && k < item->connected_count; ++k) {
            const ls_char_info* q = item->connected[k];
            // A touching edge counts as reached: a record ending at 50 blocks a character that
            // starts at 50, one ending at 49 does not.
            if (q && overlaps_vertically(c, q) && !(q->right < c.left)) return false;
        }
        return true;
    }
    // No record of another ITEM node stands between the record and the character.
    bool clear_of_other_items(const ocr_rect& c, const ls_char_info* r, const ls_logical_node* item) const {
        for (uint32_t n = 0; tree->nodes && n < tree->node_count; ++n) {
            const ls_logical_node* o = tree->nodes[n];
            if (!o || o == item || o->Node_TYPE != 0) continue;
            for (uint32_t k = 0; o->connected && k < o->connected_count; ++k) {
                const ls_char_info* q = o->connected[k];
                // With the record starting at 100 and the character at 300, a foreign record
                // starting at 200 blocks it, while one at 80 or 350 does not.
                if (q && overlaps_vertically(c, q) && q->left > r->left && q->left <= c.left) return false;
            }
        }
        return true;
    }

    // Characters taken on the left, nearest first.
    int32_t take_left(const ls_char_info* r, const ls_logical_node* item, int32_t e) {
        int32_t n = 0;
        for (uint32_t i = 0; doc->chars && i < doc->char_count; ++i) {
            const ocr_doc_char* c = doc->chars[i];
            if (!c || !c->block || !(c->rect.right < r->left) || !overlaps_vertically(c->rect, r)) continue;
            if (!clear_of_item(c->rect, item) || !placed_right(c->rect, r)) continue;
            int32_t at = n++;
            // Insertion sort by right edge, largest first, because the page list need not be in
            // reading order and the gap walk below must meet the closest character first.
            for (; at > 0 && candidates[at - 1]->rect.right < c->rect.right; --at) candidates[at] = candidates[at - 1];
            candidates[at] = c;
        }
        int32_t w = 0;
        for (int32_t i = 0; i < n; ++i) {
            // Each gap is measured from the character taken last. With the record at 100 and e =
            // 18, characters at 80 to 90 and 60 to 70 are taken (gaps 10 and 10), and one ending
            // at 30 stops the walk (gap 30).
            const int32_t from = w == 0 ? int32_t(r->left) : int32_t(left[w - 1]->rect.left);
            if (from - int32_t(candidates[i]->rect.right) > e) break;
            left[w++] = candidates[i];
        }
        return w;
    }
    // Characters taken on the right, nearest first.
    int32_t take_right(const ls_char_info* r, const ls_logical_node* item, int32_t e) {
        int32_t n = 0;
        for (uint32_t i = 0; doc->chars && i < doc->char_count; ++i) {
            const ocr_doc_char* c = doc->chars[i];
            // A start up to 3 units inside the record's right edge still counts as beside it: with
            // right = 200, a character at 197 qualifies and one at 196 does not.
            if (!c || !c->block || int32_t(c->rect.left) < int32_t(r->right) - 3 || !overlaps_vertically(c->rect, r))
                continue;
            if (!clear_of_other_items(c->rect, r, item) || !placed_right(c->rect, r)) continue;
            int32_t at = n++;
            for (; at > 0 && candidates[at - 1]->rect.left > c->rect.left; --at) candidates[at] = candidates[at - 1];
            candidates[at] = c;
        }
        int32_t w = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t from = w == 0 ? int32_t(r->right) : int32_t(right[w - 1]->rect.right);
            if (int32_t(candidates[i]->rect.left) - from > e) break;
            right[w++] = candidates[i];
        }
        return w;
    }

    // The record's text becomes the left characters, its old text and the right characters.
    static ocr_status grow(ls_char_info* r, const ocr_doc_char* const* left, int32_t nl, const ocr_doc_char* const* right,
                           int32_t nr) {
        const size_t old = r->KWD ? strlen(r->KWD) : 0;
        // Two bytes for each new character is the upper bound, as put() writes one or two, plus
        // one for the terminator.
        char* text = LS_ALLOC(char, old + 2 * size_t(nl + nr) + 1);
        if (!text) return kNoMemory;
        // A record that keeps copies of its characters keeps them for the new ones too.
        ocr_doc_char** codes = nullptr;
        if (r->chars) {
            codes = LS_ALLOC(ocr_doc_char*, size_t(r->char_count) + size_t(nl + nr));
            bool ok = codes != nullptr;
            for (int32_t i = 0; ok && i < nl + nr; ++i) {
                const ocr_doc_char* c = i < nl ? left[nl - 1 - i] : right[i - nl];
                ocr_doc_char* copy = LS_ALLOC(ocr_doc_char, 1);
                if (!copy) {
                    ok = false;
                    break;
                }
                *copy = *c;
                // Left copies fill the front, and right copies go behind the slots kept for the
                // old characters. With nl = 2, three old characters and nr = 1, the copies land in
                // 0, 1 and 5, leaving 2 to 4 free.
                codes[i < nl ? i : r->char_count + uint32_t(i)] = copy;
            }
            if (!ok) {
                for (uint32_t i = 0; codes && i < r->char_count + uint32_t(nl + nr); ++i) LS_FREE(codes[i]);
                LS_FREE(codes);
                LS_FREE(text);
                return kNoMemory;
            }
            // The old pointers move over only after every copy has succeeded, so the failure path
            // above never releases characters the record still owns, and the record is left
            // unchanged.
            for (uint32_t i = 0; i < r->char_count; ++i) codes[uint32_t(nl) + i] = r->chars[i];
        }
        size_t at = 0;
        const auto put = [&](const ocr_doc_char* c) {
            const uint16_t code = c->candidates[0].code;
            // Codes above 0xFF are written high byte first: 0x8260 becomes 0x82, 0x60.
            if (code > 0xFF) text[at++] = char(code >> 8);
            text[at++] = char(code & 0xFF);
        };
        // Runs backwards because the nearest left character has to end up directly before the old
        // text.
        for (int32_t i = nl - 1; i >= 0; --i) put(left[i]);
        if (old) memcpy(text + at, r->KWD, old), at += old;
        for (int32_t i = 0; i < nr; ++i) put(right[i]);
        text[at] = 0;
        LS_FREE(r->KWD);
        r->KWD = text;
        if (codes) {
            // Only the old pointer array is released; the characters it pointed to live on through
            // codes.
            LS_FREE(r->chars);
            r->chars = codes;
        }
        r->char_count += uint32_t(nl + nr);
        for (int32_t i = 0; i < nl + nr; ++i) {
            const ocr_rect& c = i < nl ? left[i]->rect : right[i - nl]->rect;
            if (c.left < r->left) r->left = c.left;
            if (c.top < r->top) r->top = c.top;
            if (c.right > r->right) r->right = c.right;
            if (c.bottom > r->bottom) r->bottom = c.bottom;
        }
        return 0;
    }

    ocr_status record(ls_char_info* r, const zuvoocr_keyword* def, int32_t gap) {
        const uint32_t n = r->char_count;
        // Without a configured gap, one and a half times the average character width is used. For
        // left 100, right 147 and 4 characters, (47 + 4) / 4 gives 12 in integer division, so e =
        // 18. The character count must not be 0, which the caller checks. The value stays fixed
        // while the record grows through several parents.
        const int32_t e = gap ? gap : int32_t(double((int32_t(r->right) - r->left + int32_t(n)) / int32_t(n)) * 1.5);
        for (uint32_t k = 0; k < r->parent_count; ++k) {
            const ls_logical_node* d = r->parents[k];
            if (!d) continue;
            const zuvoocr_keyword_entry* entry = entry_of(def, d->Meta_Node_ID);
            if (!entry) return kMissing;
            const ls_logical_node* item = d->parent;
            if (!may_extend(entry) || !item) continue;
            bool head = false, tail = false;
            wildcard_ends(entry, r, &head, &tail);
            // Growing to the left also needs a parent item of Node_TYPE 0; growing to the right
            // does not.
            const int32_t nl = head && item->Node_TYPE == 0 ? take_left(r, item, e) : 0;
            const int32_t nr = tail ? take_right(r, item, e) : 0;
            if (nl + nr)
                if (ocr_status s = grow(r, left, nl, right, nr)) return s;
        }
        return 0;
    }
};

}  // namespace

ocr_status ls_extend_areadata(ls_logical_tree** trees, uint32_t count, const zuvoocr_keyword* definition,
                              const ocr_document_structure* document, const ls_params_v1* params, ls_state*) {
    if (!trees || !count || !document) return 0;
    // The data-extension gap of block 5; 0 derives it per record.
    const int32_t gap = params && params->block5 ? params->block5->f19 : 0;
    // Any character can become a candidate, so each array has room for the whole page; an empty
    // page still requests one slot.
    const size_t room = document->char_count ? document->char_count : 1;
    extension x{document, nullptr, LS_ALLOC(const ocr_doc_char*, room), LS_ALLOC(const ocr_doc_char*, room),
                LS_ALLOC(const ocr_doc_char*, room)};
    ocr_status st = x.candidates && x.left && x.right ? 0 : kNoMemory;
    for (uint32_t t = 0; st == 0 && t < count; ++t) {
        x.tree = trees[t];
        for (uint32_t i = 0; st == 0 && x.tree && x.tree->records && i < x.tree->record_count; ++i) {
            ls_char_info* r = x.tree->records[i];
            if (!r || !r->parents || !r->parent_count || !r->parents[0] || r->parents[0]->Node_TYPE != 1 ||
                !r->char_count)
                continue;
            st = x.record(r, definition, gap);
        }
    }
    LS_FREE(x.candidates);
    LS_FREE(x.left);
    LS_FREE(x.right);
    return st;
}
