/*
 * Checks occurrences found by a search by matching the text image again around each one, and
 * rewrites them from the best-placed answer. For data entries and item entries alike, the
 * occurrence's area is first grown along its row, the grown area is matched against the character
 * copies, the answers are turned into a position table, and column 0 of that table replaces the
 * occurrence's characters, flags and scores. Matching runs in text-image pixels, while occurrences
 * stay in page pixels, so a vda_scale travels with every step. Items also carry a flag array: a
 * positive flag asks for the check, an accepted answer clears it, and the deletion pass then
 * removes the occurrences still flagged, so it has to run last.
 */
#include "ewe_verify.h"

#include <string.h>

#include "extractword.src/extractword.h"
#include "verifydataarea.src/vda_answers.h"
#include "verifydataarea.src/vda_area.h"
#include "verifydataarea.src/vda_category.h"
#include "verifydataarea.src/vda_item_area.h"
#include "verifydataarea.src/vda_kept_answers.h"
#include "verifydataarea.src/vda_matching.h"

namespace {

const char kSource[] = "extractwordevaluate.src/ewe_verify";
// The count goes through ext_at_least_one because callers read null as out of memory, even when
// they ask for no elements.
#define EV_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(ext_at_least_one(size_t(n)), sizeof(T), kSource, __LINE__))
#define EV_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

// Reach of the area growth, in mean character widths of the occurrence, or in box heights when it
// has no characters.
constexpr float kGapFactor = 2.0f;

bool same_box(const ocr_rect& a, const ocr_rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Edges are inclusive: a box lying exactly on the bounds is still inside.
bool inside(const ocr_rect& a, const ocr_rect& bounds) {
    return a.left >= bounds.left && a.top >= bounds.top && a.right <= bounds.right && a.bottom <= bounds.bottom;
}
bool shares_rows(const ocr_rect& c, const ocr_rect& a) { return c.top <= a.bottom && c.bottom >= a.top; }

// The answers kept for an occurrence; the head and tail flags of their position table are
// not needed here.
struct Answers : vda_kept_answers {
    // The pointers are cleared after the release so that the position table holds no freed memory.
    void drop_flags() {
        EV_FREE(p.tail_flags);
        EV_FREE(p.head_flags);
        p.tail_flags = p.head_flags = nullptr;
    }
    // Passes the leftmost columns, of which ewe_setextractinfo uses only the first answer.
    ocr_status rewrite(vda_scale f, ext_extract_info* occurrence) {
        return ewe_setextractinfo(chars, p.codes, p.code_counts, positions, leftmost, leftmost_count, f, occurrence);
    }
};

}  // namespace

// The pointer list and the records share one zero-filled block, list first, so freeing the list
// frees the records too and a record must not be freed alone. A negative count is taken as zero;
// null means out of memory.
ocr_doc_char** ewe_new_char_copies(int32_t n) {
    const size_t count = size_t(n > 0 ? n : 0);
    void* block = ocr_mem_calloc(1, ext_at_least_one(count * (sizeof(ocr_doc_char*) + sizeof(ocr_doc_char))), kSource,
                                 __LINE__);
    if (!block) return nullptr;
    ocr_doc_char** list = static_cast<ocr_doc_char**>(block);
    ocr_doc_char* records = reinterpret_cast<ocr_doc_char*>(list + count);
    for (size_t i = 0; i < count; ++i) list[i] = &records[i];
    return list;
}

// Grows the box sideways by taking in, one at a time, characters on its rows that lie within a
// gap, until none can be added. A candidate is passed over if the enlarged box would leave the
// bounds or hit something blocked. The unchanged box is written to out first, so it stands there
// if memory runs out or the page has no characters.
ocr_status ewe_setsearcharea(const ocr_rect* box, int32_t char_count, const ocr_rect* bounds, const ocr_rect* excluded,
                             int32_t excluded_count, float factor, const ocr_document_structure* doc, ocr_rect* out) {
    if (!box || !out) return kExtOk;
    ocr_rect a = *box;
    *out = a;
    if (!doc || !doc->chars) return kExtOk;
    const int32_t h = int32_t(a.bottom) - a.top + 1;
    // The band reaches one box height above and below: rows 100 to 119 give a height of 20 and a
    // band from 80 to 139. The top stops at 0. It is fixed from the original box and does not move
    // as the box grows.
    const int32_t band_top = a.top > h ? a.top - h : 0, band_bottom = int32_t(a.bottom) + h;
    const auto in_band = [&](const ocr_rect& c) { return c.top <= band_bottom && c.bottom >= band_top; };
    // Characters of neighbouring rows within the band. They act as obstacles, so that growth along
    // the row cannot swallow text above or below it.
    ocr_rect* off_row = EV_ALLOC(ocr_rect, doc->char_count);
    if (!off_row) return kExtNoMemory;
    int32_t off_count = 0;
    for (uint32_t i = 0; i < doc->char_count; ++i) {
        const ocr_doc_char* c = doc->chars[i];
        if (c && in_band(c->rect) && !shares_rows(c->rect, a)) off_row[off_count++] = c->rect;
    }
    const int32_t width = int32_t(a.right) - a.left + 1;
    // Mean character width times the factor; adding half the count rounds the division. A box 100
    // wide with 4 characters and factor 2 gives (200 + 2) / 4, cut to 50 pixels. Without
    // characters the height stands in for the width.
    const int32_t gap = char_count > 0 ? int32_t((float(width) * factor + float(char_count / 2)) / float(char_count))
                                       : int32_t(float(h) * factor);
    // Tests the enlarged box, which always contains the current one. An excluded box already
    // overlapping the start therefore stops all growth, whereas a page block the current box
    // already overlaps is no obstacle.
    const auto blocked = [&](const ocr_rect& u) {
        for (int32_t x = 0; excluded && x < excluded_count; ++x)
            if (ewe_overlaps(u, excluded[x])) return true;
        for (int32_t x = 0; x < off_count; ++x)
            if (ewe_overlaps(u, off_row[x])) return true;
        for (uint32_t b = 0; doc->blocks && b < doc->block_count; ++b) {
            const ocr_doc_block* blk = doc->blocks[b];
            if (!blk) continue;
            const int32_t k = blk->kind;
            if ((k == 1 || k == 2 || k == 4 || k == 5 || k == 8) && ewe_overlaps(u, blk->rect) &&
                !ewe_overlaps(a, blk->rect))
                return true;
        }
        return false;
    };
    bool taken = true;
    // The scan restarts after each character taken, because the larger box brings others into
    // reach whatever their list order. With a gap of 50 and a right edge at 200, a character at
    // 230 to 260 is taken, and then one starting at 300 is only 40 away.
    while (taken) {
        taken = false;
        for (uint32_t i = 0; i < doc->char_count && !taken; ++i) {
            const ocr_doc_char* c = doc->chars[i];
            if (!c) continue;
            const ocr_rect& r = c->rect;
            // The rows are compared with the grown box, which may have become taller; the band
            // test still holds candidates near the original rows.
            if (!shares_rows(r, a) || !in_band(r)) continue;
            const bool right_of = r.left >= a.right && int32_t(r.left) - a.right <= gap;
            const bool left_of = r.right <= a.left && int32_t(a.left) - r.right <= gap;
            if (!right_of && !left_of) continue;
            // Sideways the box follows rect, vertically rect2.
            const ocr_rect& l = c->rect2;
            const ocr_rect u{r.left < a.left ? r.left : a.left, l.top < a.top ? l.top : a.top,
                             r.right > a.right ? r.right : a.right, l.bottom > a.bottom ? l.bottom : a.bottom};
            // Refusing a character that leaves the box unchanged is what ends the loop: every
            // accepted one makes the box strictly larger.
            if (same_box(u, a) || (bounds && !inside(u, *bounds)) || blocked(u)) continue;
            a = u;
            taken = true;
        }
    }
    EV_FREE(off_row);
    *out = a;
    return kExtOk;
}

// Rewrites an occurrence from answer 0. columns[p][0] is the index in chars of the character at
// position p, negative when the position has none. With no answers, or when the answer's box
// equals the present area, the occurrence stays as the search left it.
ocr_status ewe_setextractinfo(ocr_doc_char* const* chars, uint16_t* const* codes, const int32_t* code_counts,
                              int32_t position_count, int32_t* const* columns, int32_t answer_count, vda_scale f,
                              ext_extract_info* e) {
    if (!e || !chars || !columns || answer_count <= 0 || position_count <= 0) return kExtOk;
    ocr_rect box = e->area;
    vda_answer_box(chars, position_count, columns, 0, f, &box);
    if (same_box(box, e->area)) return kExtOk;
    int32_t k = 0;
    for (int32_t p = 0; p < position_count; ++p) k += columns[p][0] >= 0;
    ocr_doc_char** list = ewe_new_char_copies(k);
    int32_t* ranks = EV_ALLOC(int32_t, k);
    int32_t* char_flags = EV_ALLOC(int32_t, k);
    // All three allocations are checked before the occurrence is touched, so a failure leaves it
    // whole.
    if (!list || !ranks || !char_flags) {
        EV_FREE(list);
        EV_FREE(ranks);
        EV_FREE(char_flags);
        return kExtNoMemory;
    }
    // The occurrence's former lists are released; borrowed records are never freed.
    EV_FREE(e->chars);
    EV_FREE(e->char_values);
    EV_FREE(e->marks_b);
    e->area = e->e_area = box;
    e->chars = list;
    e->char_values = ranks;
    e->marks_b = char_flags;
    e->num = e->mark_b_count = k;
    e->w_num = 0;
    // The position flags: a mask index moved over the runs the search wrote.
    int32_t h = 0;
    // marks_a is updated in place and keeps its length; the index is held at its last entry, and
    // -1 here keeps it from moving when there is no list.
    const int32_t last_mask = e->marks_a ? e->mark_a_count - 1 : -1;
    bool previous_fixed = false;
    for (int32_t p = 0; p < position_count; ++p) {
        // A position with exactly one code is fixed; others are open. Entries of 0 or 1 in marks_a
        // stand for fixed positions, and other values are stepped over. For marks 1, 7, 7, 0 and
        // positions fixed, open, fixed, entries 0 and 3 are written and both 7s remain.
        const bool fixed = code_counts[p] == 1;
        if (fixed) {
            if (p > 0) {
                if (h < last_mask) ++h;
                while (h < last_mask && e->marks_a[h] != 0 && e->marks_a[h] != 1) ++h;
            }
            if (e->marks_a && e->mark_a_count > 0) e->marks_a[h] = columns[p][0] >= 0 ? 1 : 0;
        } else if (previous_fixed && h < last_mask) {
            ++h;
        }
        previous_fixed = fixed;
    }
    // first and last count fixed positions only, whether matched or not, so open positions do not
    // widen the span used for the density.
    int32_t at = 0, fixed_count = 0, matched = 0, first = -1, last = -1, fixed_index = 0;
    for (int32_t p = 0; p < position_count; ++p) {
        const bool fixed = code_counts[p] == 1;
        const int32_t c = columns[p][0];
        if (fixed) {
            ++fixed_count;
            if (c >= 0) {
                ++matched;
                if (first < 0) first = fixed_index;
                last = fixed_index;
            }
            ++fixed_index;
        }
        if (c < 0) continue;
        ocr_doc_char& copy = *list[at];
        // The whole record is copied before its boxes are scaled to page pixels, so the source
        // character keeps its text-image coordinates.
        copy = *chars[c];
        ocr_rect* boxes[2] = {&copy.rect, &copy.rect2};
        for (ocr_rect* b : boxes)
            *b = ocr_rect{uint16_t(f.to_page(b->left)), uint16_t(f.to_page(b->top)), uint16_t(f.to_page(b->right)),
                          uint16_t(f.to_page(b->bottom))};
        // The rank is the first of the ten candidates whose code, in its own or its other width
        // form, is allowed at this position. It stays 0 when none is, so 0 does not prove that the
        // top candidate matched.
        int32_t rank = 0;
        for (int32_t l = 0; l < 10; ++l) {
            const uint16_t code = copy.candidates[l].code;
            const uint16_t other = code > 0xFF ? vda_to_hankaku(code) : ext_to_zenkaku(code);
            bool listed = false;
            for (int32_t i = 0; codes[p] && i < code_counts[p] && !listed; ++i)
                listed = codes[p][i] == code || codes[p][i] == other;
            if (listed) {
                rank = l;
                break;
            }
        }
        ranks[at] = rank;
        // 1 marks a character at a fixed position, 2 one at an open position; w_num counts the
        // latter.
        char_flags[at] = fixed ? 1 : 2;
        if (!fixed) ++e->w_num;
        ++at;
    }
    // With five fixed positions of which 0, 1 and 3 matched, the rate is 3/5 = 0.6 and the density
    // 3/4 = 0.75, the span running from 0 to 3. No fixed positions give 1 for both; fixed
    // positions without a match give rate 0 and density 1.
    e->rate = fixed_count ? float(matched) / float(fixed_count) : 1.0f;
    e->density = first < 0 ? 1.0f : float(matched) / float(last - first + 1);
    return kExtOk;
}

// Returns 1 if a page character overlaps the area without belonging to the occurrence. Belonging
// is decided by an identical rect, not by pointer, so copies are recognised as long as their boxes
// are in page pixels.
int32_t ewe_has_foreign_chars(const ocr_document_structure* doc, const ext_extract_info* e) {
    if (!doc || !doc->chars || !e) return 0;
    for (uint32_t i = 0; i < doc->char_count; ++i) {
        const ocr_doc_char* c = doc->chars[i];
        if (!c || !ewe_overlaps(c->rect, e->area)) continue;
        bool own = false;
        for (int32_t k = 0; e->chars && k < e->num && !own; ++k) own = e->chars[k] && same_box(e->chars[k]->rect, c->rect);
        if (!own) return 1;
    }
    return 0;
}

// Bounds for the growth around an expected box: the block found for it, widened until it contains
// the box. If the page or the box is missing, the other one is returned, or an empty box when both
// are. depth receives the visits of the last lookup only.
ocr_status ewe_find_block_area(const ocr_doc_area* page, const ocr_rect* expected, ocr_rect* out, int32_t* depth) {
    int32_t visits = 0;
    if (depth) *depth = 0;
    if (!out) return kExtOk;
    if (!page || !expected) {
        *out = page ? page->rect : expected ? *expected : ocr_rect{};
        return kExtOk;
    }
    ocr_rect area{};
    vda_find_block(page, expected, &area, &visits);
    while (!inside(*expected, area)) {
        visits = 0;
        ocr_rect wider{};
        vda_widen_block(page, expected, &area, &wider, &visits);
        bool moved = false;
        // Edges only move outwards, so each round enlarges the area or ends the loop. When
        // widening brings nothing more, the result may still not contain the expected box.
        if (wider.left < area.left) area.left = wider.left, moved = true;
        if (wider.top < area.top) area.top = wider.top, moved = true;
        if (wider.right > area.right) area.right = wider.right, moved = true;
        if (wider.bottom > area.bottom) area.bottom = wider.bottom, moved = true;
        if (!moved) break;
    }
    if (depth) *depth = visits;
    *out = area;
    return kExtOk;
}

// Collects the areas of kind 1 blocks and the whole boxes of kinds 2 to 5 into an array the caller
// frees. No such block gives null and a count of 0.
ocr_status ewe_setoutarea(const ocr_document_structure* doc, ocr_rect** boxes, int32_t* count) {
    if (!boxes || !count) return kExtOk;
    *boxes = nullptr;
    *count = 0;
    if (!doc || !doc->blocks) return kExtOk;
    size_t n = 0;
    // The first pass only counts and the second fills, so both must apply the same conditions or
    // the array would be overrun.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (n == 0) return kExtOk;
            if (!(*boxes = EV_ALLOC(ocr_rect, n))) return kExtNoMemory;
        }
        int32_t at = 0;
        for (uint32_t b = 0; b < doc->block_count; ++b) {
            const ocr_doc_block* blk = doc->blocks[b];
            if (!blk) continue;
            if (blk->kind == 1) {
                for (uint32_t s = 0; blk->areas && s < blk->area_count; ++s) {
                    if (!blk->areas[s]) continue;
                    if (pass == 1) (*boxes)[at] = blk->areas[s]->rect;
                    ++at;
                }
            } else if (blk->kind >= 2 && blk->kind <= 5) {
                if (pass == 1) (*boxes)[at] = blk->rect;
                ++at;
            }
        }
        n = size_t(at);
        *count = pass == 1 ? at : 0;
    }
    return kExtOk;
}

// Matches each data occurrence again and rewrites it where an answer is kept; without one it stays
// as found. A failure while matching or rewriting is remembered and the remaining occurrences are
// still processed, but a failure to build the category returns at once.
ocr_status ewe_verifydataarea(const void* options, ocr_document_structure* doc, ocr_doc_char* const* copies,
                              int32_t copy_count, const ocr_rect* search_box, const ocr_rect* excluded,
                              int32_t excluded_count, ext_data_entry* data) {
    if (!doc || !data || !data->extract_infos) return kExtOk;
    ocr_image_args* image = doc->subpixel_image;
    const vda_scale f = vda_text_scale(doc);
    ocr_status first_failure = kExtOk;
    for (int32_t i = 0; i < data->extract_info_count; ++i) {
        ext_extract_info& e = data->extract_infos[i];
        const bool literal = data->labels && vda_labels_literal(data->labels, data->label_count);
        uint16_t* category = nullptr;
        int32_t category_count = 0;
        ocr_status st = vda_makecategory(data->labels, data->labels ? data->label_count : 0, &category, &category_count);
        if (st) return first_failure ? first_failure : st;
        // Without a text image there is nothing to read again.
        if ((category_count > 0 || literal) && image && !ewe_has_foreign_chars(doc, &e)) {
            ocr_rect area{};
            st = ewe_setsearcharea(&e.area, e.num, search_box, excluded, excluded_count, kGapFactor, doc, &area);
            Answers a;
            if (!st)
                st = matching_area_regular_expression(image, options, OCR_POINT(area.left, area.top),
                                                      OCR_POINT(area.right, area.bottom), copies, copy_count,
                                                      data->labels, data->label_count, f, &a.table, &a.table_count);
            if (!st && a.table && a.table_count > 0) {
                st = vda_makecategorypart(data->labels, data->label_count, &a.p.codes, &a.p.code_counts,
                                          &a.p.tail_flags, &a.p.head_flags, &a.p.position_count, a.table[0].char_count);
                // Runs before the status is tested, so the flags are released even if building the
                // table failed.
                a.drop_flags();
                if (!st) st = a.keep(f, e.area);
                if (!st && a.leftmost_count > 0) st = a.rewrite(f, &e);
            }
            if (st && !first_failure) first_failure = st;
        }
        EV_FREE(category);
    }
    return first_failure;
}

// Checks the flagged item occurrences. Those that are vertical by tate, have a lineage other than
// 1 or have no text image are skipped with their flag still set, and so count as unverified.
// Unlike the data check, the first failure ends the loop.
ocr_status ewe_verifyitemareaflag(const void* options, ocr_document_structure* doc, ocr_doc_char* const* copies,
                                  int32_t copy_count, const ocr_rect* hints, int32_t hint_count, ext_item_entry* item,
                                  int32_t* flags, int32_t restricted, const int32_t* area_numbers) {
    if (!doc || !item || !flags || !item->extract_infos) return kExtOk;
    ocr_rect* objects = nullptr;
    int32_t object_count = 0;
    ocr_status st = ewe_setoutarea(doc, &objects, &object_count);
    if (st) return st;
    if (hint_count < 0 || !hints) hint_count = 0;
    // Room for the worst case: the hints stay at the front, and each occurrence writes its own
    // selection of objects behind them.
    ocr_rect* excluded = EV_ALLOC(ocr_rect, size_t(hint_count) + size_t(object_count));
    if (!excluded) {
        EV_FREE(objects);
        return kExtNoMemory;
    }
    if (hint_count) memcpy(excluded, hints, sizeof(ocr_rect) * size_t(hint_count));
    ocr_image_args* image = doc->subpixel_image;
    const vda_scale f = vda_text_scale(doc);
    for (int32_t i = 0; !st && i < item->extract_info_count; ++i) {
        ext_extract_info& e = item->extract_infos[i];
        if (flags[i] <= 0 || e.tate != 0 || e.lineage != 1 || !image) continue;
        ocr_rect bounds{};
        // Without a page root the bounds are the occurrence's own area, which rules out any
        // growth.
        ewe_find_block_area(doc->root, &e.area, &bounds, nullptr);
        int32_t n = hint_count;
        // Objects overlapping the occurrence are left out, since an excluded box touching the
        // start would block every enlargement.
        for (int32_t o = 0; o < object_count; ++o)
            if (!ewe_overlaps(objects[o], e.area)) excluded[n++] = objects[o];
        ocr_rect area{};
        st = ewe_setsearcharea(&e.area, e.num, &bounds, excluded, n, kGapFactor, doc, &area);
        Answers a;
        if (!st)
            st = matching_area_item(image, options, OCR_POINT(area.left, area.top), OCR_POINT(area.right, area.bottom),
                                    copies, copy_count, item->keyword, f, &a.table, &a.table_count, restricted);
        if (!st && a.table && a.table_count > 0) {
            st = vda_makecategorypartitem(item->keyword, &a.p.codes, &a.p.code_counts, &a.p.tail_flags,
                                          &a.p.head_flags, &a.p.position_count);
            a.drop_flags();
        }
        if (!st && a.table && a.table_count > 0) {
            // Both scores of the first table row must reach the item's minimum; the outcome is
            // handed to keep, which settles the answers.
            const bool gate = a.table[0].flag_score >= item->min_match_permille &&
                              a.table[0].density_score >= item->min_match_permille;
            st = a.keep(f, e.area, gate);
            if (!st && a.leftmost_count > 0) {
                st = a.rewrite(f, &e);
                if (!st) vda_complete_item_area(doc, area_numbers, &e);
                // A kept answer clears the flag even when its box equals the old area and the
                // rewrite changed nothing.
                flags[i] = 0;
            }
        }
    }
    EV_FREE(objects);
    EV_FREE(excluded);
    return st;
}

// Removes the occurrences whose flag is 1 or more and closes the gaps in order. Flags 0, 1, 0 move
// the third occurrence to index 1 and leave a count of 2. The flags are not moved along, so
// afterwards they no longer match the occurrences by index.
ocr_status ewe_deleteitemextractinfoflag(ext_item_entry* item, const int32_t* flags) {
    if (!item || !flags || !item->extract_infos) return kExtOk;
    int32_t kept = 0;
    for (int32_t i = 0; i < item->extract_info_count; ++i) {
        ext_extract_info& e = item->extract_infos[i];
        if (flags[i] < 1) {
            if (kept != i) item->extract_infos[kept] = e;
            ++kept;
            continue;
        }
        EV_FREE(e.chars);
        EV_FREE(e.char_values);
        EV_FREE(e.marks_a);
        EV_FREE(e.marks_b);
        e = ext_extract_info{};
    }
    // A moved occurrence was copied with its list pointers; clearing the old slots leaves each
    // list with a single owner.
    for (int32_t i = kept; i < item->extract_info_count; ++i) item->extract_infos[i] = ext_extract_info{};
    item->extract_info_count = kept;
    return kExtOk;
}
