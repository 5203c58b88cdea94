/*
 * Searches item keywords and data over a recognised page and returns the occurrences in extended
 * records that carry character copies. extract_items_all is the item path: in mode 0 it lets an
 * extra reading add characters to a temporary list, searches each item, then takes the added
 * characters and lines out again. extract_data_for_item is the data path, with one search per
 * entry and box and the excluded areas clipped to the box. Both search with plain work entries
 * that borrow their definitions, and ewe_extend_occurrences moves the finds over. A failure during
 * the searches leaves the listed entries without occurrences.
 */
#include "ewe_extract.h"

#include <string.h>

#include <initializer_list>

#include "ewe_verify.h"
#include "extractword.src/ext_chars.h"
#include "extractword.src/ext_drivers.h"
#include "extractword.src/ext_item.h"
#include "extractword.src/extractword.h"

namespace {

const char kSource[] = "extractwordevaluate.src/ewe_extract";
// A count of 0 still yields a block, so extract_items_all does not mistake a page without
// characters for memory running out.
#define EX_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(ext_at_least_one(size_t(n)), sizeof(T), kSource, __LINE__))
#define EX_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

constexpr ocr_status kNoArgument = 0x20002u;

ocr_status page_recognition(const ocr_document_input* input, const void* options, ocr_document_structure** doc,
                            const uint16_t* codes, int32_t code_count, int32_t mode) {
    return ext_makeresult(input, options, doc, codes, code_count, mode);
}
// The reading that extract_items_all calls in mode 0. There is one pointer for the whole process,
// so a replacement holds for later calls until it is set again.
ewe_makeresult_fn g_makeresult = page_recognition;

// The parts of the image argument the searches read.
struct Region {
    int32_t resolution;
    ocr_point start, end;
    const ocr_rect* hints;
    int32_t hint_count;
};
Region region_of(const ocr_bitmap_image& image) {
    // Pointer and count are made to agree: hints is null whenever hint_count is 0, also for a
    // negative count or a count without an array.
    const bool hints = image.rects && image.rect_count > 0;
    return Region{image.resolution, OCR_POINT(image.start_x, image.start_y), OCR_POINT(image.end_x, image.end_y),
                  hints ? image.rects : nullptr, hints ? image.rect_count : 0};
}

// Releases a work entry's occurrences; what they point at is never freed here (borrowed, or
// copies in the block of their list).
template <class Entry>
void release_work(Entry& e) {
    for (int32_t i = 0; e.extract_infos && i < e.extract_info_count; ++i) {
        ext_extract_info& x = e.extract_infos[i];
        EX_FREE(x.chars);
        EX_FREE(x.char_values);
        EX_FREE(x.marks_a);
        EX_FREE(x.marks_b);
    }
    EX_FREE(e.extract_infos);
    // Cleared so that a second release of the same entry finds nothing.
    e.extract_infos = nullptr;
    e.extract_info_count = 0;
}

// Starts without occurrences; verify_area is not carried over, as search_items reads it from the
// extended entry. Since the keyword is borrowed, the work entry is cleaned up by release_work,
// which frees nothing but occurrences.
ext_item_entry work_item(const ext_ex_item_entry& x) {
    ext_item_entry w{};
    w.keyword = x.keyword;  // shared, not copied
    w.vertical = x.vertical;
    w.multiple = x.multiple;
    w.consistency_permille = x.consistency_permille;
    w.min_match_permille = x.min_match_permille;
    w.node_id = x.node_id;
    w.carried1 = x.carried1;
    w.carried2 = x.carried2;
    return w;
}

// As with work_item, the labels stay the extended entry's. extract_data_for_item uses one such
// entry for all boxes.
ext_data_entry work_data(const ext_ex_data_entry& x) {
    ext_data_entry w{};
    w.labels = x.labels;  // shared, not copied
    w.label_count = x.label_count;
    w.in_cell = x.in_cell;
    w.merge_distance = x.merge_distance;
    w.min_match_permille = x.min_match_permille;
    w.take_all = x.take_all;
    w.node_id = x.node_id;
    w.carried1 = x.carried1;
    w.carried2 = x.carried2;
    return w;
}

// The work entry's occurrences replace the extended entry's.
template <class Entry, class Work>
ocr_status move_found(Work& w, Entry& x) {
    // Occurrences of an earlier search go first, so an entry that finds nothing this time does not
    // keep old ones.
    ewe_free_extended(&x.extract_infos, &x.extract_info_count);
    if (w.extract_info_count <= 0) {
        release_work(w);
        return kExtOk;
    }
    ext_ex_extract_info* out = EX_ALLOC(ext_ex_extract_info, w.extract_info_count);
    if (!out) {
        release_work(w);
        return kExtNoMemory;
    }
    // Attached before the records are filled: if extending fails half way, the part already moved
    // hangs on x for forget_all and the rest is still in w for release_work.
    x.extract_infos = out;
    x.extract_info_count = w.extract_info_count;
    const ocr_status st = ewe_extend_occurrences(w.extract_infos, w.extract_info_count, out);
    release_work(w);
    return st;
}

template <class Entry>
void forget_all(Entry* const* entries, int32_t count) {
    for (int32_t i = 0; entries && i < count; ++i)
        if (entries[i]) ewe_free_extended(&entries[i]->extract_infos, &entries[i]->extract_info_count);
}

// What verify_flagged needs besides its own arguments, packed for the void pointer of the
// callback. The pointers are borrowed and the record lives on the stack of
// sub_extract_verify_item, so it holds only for the length of that call.
struct VerifyContext {
    const void* options;
    const ocr_rect* hints;
    int32_t hint_count;
    ocr_doc_char* const* copies;
    int32_t copy_count;
};

ocr_status verify_flagged(void* context, ocr_document_structure* doc, const int32_t* areas, ext_item_entry* item,
                          int32_t* flags) {
    const VerifyContext& c = *static_cast<const VerifyContext*>(context);
    ocr_status st =
        ewe_verifyitemareaflag(c.options, doc, c.copies, c.copy_count, c.hints, c.hint_count, item, flags, 0, areas);
    // Deletes by the flags the call above has set, and so is skipped when that call failed.
    if (!st) st = ewe_deleteitemextractinfoflag(item, flags);
    return st;
}

// Each item entry searched in turn through its work item; the first failure leaves no entry
// of the list with occurrences. With verification (mode 0) an entry asking for it is searched
// with the re-admission of rejected slots against the character copies.
ocr_status search_items(int32_t resolution, const ocr_rect* hints, int32_t hint_count, const void* options,
                        ocr_document_structure* doc, bool verify, ocr_doc_char* const* copies, int32_t copy_count,
                        ocr_doc_char** chars, int32_t char_count, ext_ex_item_entry* const* items, int32_t count,
                        int32_t mode) {
    ocr_status st = kExtOk;
    for (int32_t i = 0; !st && items && i < count; ++i) {
        ext_ex_item_entry* x = items[i];
        if (!x) continue;
        ext_item_entry w = work_item(*x);
        // Both have to agree: the driver allows verification, which only sub_extract_items_v1
        // does, and the entry asks for it.
        if (verify && x->verify_area)
            st = sub_extract_verify_item(resolution, chars, char_count, doc, options, hints, hint_count, copies,
                                         copy_count, &w, mode);
        else
            st = sub_extract_item(resolution, chars, char_count, doc, &w, mode);
        if (st) {
            // Released here because move_found, which otherwise does it, is not reached.
            release_work(w);
            break;
        }
        st = move_found(w, *x);
    }
    if (st) forget_all(items, count);
    return st;
}

// Mode 0 gets copies scaled to the text image, another mode copies with unchanged boxes.
ocr_status copies_of(const ocr_document_structure* doc, int32_t mode, ocr_doc_char*** copies, int32_t* count) {
    return mode == 0 ? ewe_setcharssubpixel_v1(doc, copies, count) : ewe_setcharssubpixel_v2(doc, copies, count);
}

// Characters from `first` on are the extra reading's: released, and every source pointer
// of the items' occurrences to one of them cleared.
void drop_added(ocr_document_structure* doc, uint32_t first, ext_ex_item_entry* const* items, int32_t count) {
    // Has to run while doc->chars and doc->char_count still cover the added characters. With 120
    // characters before the reading and 150 after it, indexes 120 to 149 are released.
    for (uint32_t c = first; doc->chars && c < doc->char_count; ++c) {
        ocr_doc_char* gone = doc->chars[c];
        for (int32_t i = 0; items && i < count; ++i) {
            ext_ex_item_entry* x = items[i];
            for (int32_t o = 0; x && x->extract_infos && o < x->extract_info_count; ++o) {
                // The occurrence keeps its text and boxes, as ewe_extend_occurrences copied the
                // character into record; only the link back would be left pointing at freed
                // memory.
                ext_ex_extract_info& e = x->extract_infos[o];
                for (int32_t k = 0; e.chars && k < e.num; ++k)
                    if (e.chars[k].source_record == gone) e.chars[k].source_record = nullptr;
            }
        }
        EX_FREE(gone);
    }
}

// Lines from `first` on are the extra reading's records of its boxes, listing only its own
// characters: released, so the document's line list is the caller's again.
void drop_added_lines(ocr_document_structure* doc, uint32_t first) {
    for (uint32_t l = first; doc->lines && l < doc->line_count; ++l) {
        if (ocr_doc_line* gone = doc->lines[l]) {
            // Only the list and the line record go here; the characters it names are released by
            // drop_added.
            EX_FREE(gone->chars);
            EX_FREE(gone);
        }
        // Cleared because the lines array stays with the document, unlike the temporary character
        // list.
        doc->lines[l] = nullptr;
    }
    if (doc->line_count > first) doc->line_count = first;
}

}  // namespace

// Null puts the default page reading back.
void ewe_set_makeresult(ewe_makeresult_fn fn) { g_makeresult = fn ? fn : page_recognition; }

// Both arguments must be valid pointers, while *infos may be null. source_record is not freed,
// since it points at a character of the document. After the reset a second call finds nothing to
// free, which callers that clean up after success and failure alike rely on.
void ewe_free_extended(ext_ex_extract_info** infos, int32_t* count) {
    for (int32_t i = 0; *infos && i < *count; ++i) {
        EX_FREE((*infos)[i].chars);
        EX_FREE((*infos)[i].marks_a);
        EX_FREE((*infos)[i].marks_b);
    }
    EX_FREE(*infos);
    *infos = nullptr;
    *count = 0;
}

// Moves infos into out, which must have room for count zeroed records. On failure the occurrences
// before the failing one are in out and the others still in infos, so the caller has to release
// both arrays.
ocr_status ewe_extend_occurrences(ext_extract_info* infos, int32_t count, ext_ex_extract_info* out) {
    for (int32_t i = 0; infos && i < count; ++i) {
        ext_extract_info& e = infos[i];
        const int32_t n = e.num > 0 ? e.num : 0;
        ext_ex_char* chars = EX_ALLOC(ext_ex_char, n);
        if (!chars) return kExtNoMemory;
        for (int32_t k = 0; k < n; ++k) {
            ext_ex_char& c = chars[k];
            const ocr_doc_char* source = e.chars ? e.chars[k] : nullptr;
            c.rank = e.char_values ? e.char_values[k] : 0;
            // A position without a character keeps its place and rank and is marked missing, so
            // the positions after it keep their index.
            if (!source) {
                c.missing = 1;
                continue;
            }
            // Copied by value, so the occurrence can outlive the document's character.
            c.record = *source;
            // Only a character that belongs to a block keeps a link to its document record;
            // another one is marked unowned and its link is null.
            c.unowned = source->block ? 0 : 1;
            c.source_record = source->block ? const_cast<ocr_doc_char*>(source) : nullptr;
        }
        ext_ex_extract_info& x = out[i];
        ewe_move_common(e, x);
        x.chars = chars;
        x.num = n;
        EX_FREE(e.chars);
        EX_FREE(e.char_values);
        // The character arrays are freed by now; emptying e keeps release_work from freeing them a
        // second time.
        e = ext_extract_info{};
    }
    return kExtOk;
}

// Copy i stands for doc->chars[i], also when that slot is null, so an index means the same in both
// lists. The copies share one block with their list, and releasing *copies frees them all.
ocr_status ewe_setcharssubpixel_v2(const ocr_document_structure* doc, ocr_doc_char*** copies, int32_t* count) {
    if (!copies || !count) return kExtOk;
    *copies = nullptr;
    *count = 0;
    if (!doc) return kExtOk;
    const int32_t n = doc->chars ? int32_t(doc->char_count) : 0;
    ocr_doc_char** list = ewe_new_char_copies(n);
    if (!list) return kExtNoMemory;
    for (int32_t i = 0; i < n; ++i)
        if (doc->chars[i]) *list[i] = *doc->chars[i];
    *copies = list;
    *count = n;
    return kExtOk;
}

ocr_status ewe_setcharssubpixel_v1(const ocr_document_structure* doc, ocr_doc_char*** copies, int32_t* count) {
    const ocr_status st = ewe_setcharssubpixel_v2(doc, copies, count);
    // A null document gives no copies and leaves here, so doc can be read below. The scaling then
    // changes the copies in place and not the document's own characters.
    if (st || !copies || !*copies) return st;
    const vda_scale f = vda_text_scale(doc);
    // A document without a text image has no region to clip to.
    const ocr_image_args* image = doc->subpixel_image;
    // 0xFFFF is the largest 16-bit coordinate, so without an image the comparisons below cut
    // nothing.
    const uint16_t end_x = image ? uint16_t(OCR_POINT_X(image->end)) : 0xFFFF;
    const uint16_t end_y = image ? uint16_t(OCR_POINT_Y(image->end)) : 0xFFFF;
    for (int32_t i = 0; i < *count; ++i) {
        ocr_doc_char& c = *(*copies)[i];
        for (ocr_rect* b : {&c.rect, &c.rect2}) {
            b->left = uint16_t(f.to_text(b->left));
            b->top = uint16_t(f.to_text(b->top));
            b->right = uint16_t(f.to_text_last(b->right));
            b->bottom = uint16_t(f.to_text_last(b->bottom));
            // Only the right and bottom edges are clipped: with end_x at 1000, a scaled right edge
            // of 1012 becomes 1000.
            if (b->right > end_x) b->right = end_x;
            if (b->bottom > end_y) b->bottom = end_y;
        }
    }
    return kExtOk;
}

// out needs room for count boxes, though fewer come back when areas miss the box. As left, top,
// right and bottom, a box of 100, 50, 300, 150 and an excluded area of 250, 0, 400, 80 give 250,
// 50, 300, 80.
int32_t ewe_clip_excluded(const ocr_rect& box, const ocr_rect* excluded, int32_t count, ocr_rect* out) {
    int32_t n = 0;
    for (int32_t e = 0; excluded && e < count; ++e) {
        const ocr_rect& x = excluded[e];
        if (!ewe_overlaps(x, box)) continue;
        out[n++] = ocr_rect{x.left > box.left ? x.left : box.left, x.top > box.top ? x.top : box.top,
                            x.right < box.right ? x.right : box.right, x.bottom < box.bottom ? x.bottom : box.bottom};
    }
    return n;
}

ocr_status sub_extract_items_v1(const ocr_document_input* input, const void* options, ocr_document_structure* doc,
                                const ocr_rect* hints, int32_t hint_count, ocr_doc_char* const* copies,
                                int32_t copy_count, ocr_doc_char** chars, int32_t char_count,
                                ext_ex_item_entry* const* items, int32_t count, int32_t mode) {
    const int32_t resolution = input && input->image ? input->image->resolution : 0;
    return search_items(resolution, hints, hint_count, options, doc, true, copies, copy_count, chars, char_count, items,
                        count, mode);
}

ocr_status sub_extract_items_v2(const ocr_document_input* input, const void* options, ocr_document_structure* doc,
                                ocr_doc_char** chars, int32_t char_count, ext_ex_item_entry* const* items,
                                int32_t count, int32_t mode) {
    const int32_t resolution = input && input->image ? input->image->resolution : 0;
    // Verification is switched off, so neither hints nor copies are passed and an entry's
    // verify_area has no effect.
    return search_items(resolution, nullptr, 0, options, doc, false, nullptr, 0, chars, char_count, items, count,
                        mode);
}

ocr_status sub_extract_verify_item(int32_t resolution, ocr_doc_char** chars, int32_t char_count,
                                   ocr_document_structure* doc, const void* options, const ocr_rect* hints,
                                   int32_t hint_count, ocr_doc_char* const* copies, int32_t copy_count,
                                   ext_item_entry* item, int32_t mode) {
    // The context and the callback record are locals, so they are valid only until
    // sub_extract_item returns.
    VerifyContext context{options, hints, hint_count, copies, copy_count};
    const ext_item_readmission readmission{verify_flagged, &context};
    return sub_extract_item(resolution, chars, char_count, doc, item, mode, &readmission);
}

ocr_status extract_items_all(const ocr_document_input* input, const void* options, ocr_document_structure* doc,
                             ext_ex_item_entry* const* items, int32_t count, int32_t mode) {
    // The order below matters: the reading comes before the area selection and the copies, so both
    // include the added characters. The clean-up at the end also runs when one of these steps
    // failed.
    if (!doc || !input || !input->image) return kNoArgument;
    const Region r = region_of(*input->image);
    ocr_doc_char** own = doc->chars;
    const uint32_t own_count = doc->char_count;
    const uint32_t own_line_count = doc->line_count;
    ocr_status st = kExtOk;
    if (mode == 0) {
        // The reading adds to a private list of pointers, which leaves the caller's array as it
        // was. The records behind the pointers are shared, and so only those from own_count on are
        // released afterwards.
        ocr_doc_char** list = EX_ALLOC(ocr_doc_char*, own_count);
        if (!list) return kExtNoMemory;
        if (own_count) memcpy(list, own, sizeof(ocr_doc_char*) * own_count);
        doc->chars = list;
        ocr_document_structure* d = doc;
        st = g_makeresult(input, options, &d, nullptr, 0, 1);
    }
    ocr_doc_char** area_chars = nullptr;
    int32_t area_count = 0;
    if (!st) st = ext_extractareacharacter(r.start, r.end, r.hints, r.hint_count, doc, &area_chars, &area_count);
    ocr_doc_char** copies = nullptr;
    int32_t copy_count = 0;
    if (!st) st = copies_of(doc, mode, &copies, &copy_count);
    if (!st)
        st = mode == 0 ? sub_extract_items_v1(input, options, doc, r.hints, r.hint_count, copies, copy_count,
                                              area_chars, area_count, items, count, mode)
                       : sub_extract_items_v2(input, options, doc, area_chars, area_count, items, count, mode);
    if (mode == 0) {
        // The added characters and lines go while the temporary list is still attached. That list
        // is then freed through doc->chars, which also covers a list replaced during the reading,
        // and only after that do the caller's list and count come back; restored earlier, the
        // caller's own list would be freed.
        drop_added(doc, own_count, items, count);
        drop_added_lines(doc, own_line_count);
        EX_FREE(doc->chars);
        doc->chars = own;
        doc->char_count = own_count;
    }
    EX_FREE(copies);
    EX_FREE(area_chars);
    return st;
}

ocr_status extract_data_for_item(const ocr_document_input* input, const void* options, ocr_document_structure* doc,
                                 const ocr_rect* boxes, int32_t box_count, const ocr_rect* excluded,
                                 int32_t excluded_count, ext_ex_data_entry* const* data, int32_t count, int32_t mode) {
    if (!doc || !input || !input->image) return kNoArgument;
    const Region r = region_of(*input->image);
    // A missing array or a negative count becomes 0. No boxes means that each entry ends without
    // occurrences, no excluded areas that the boxes are searched whole.
    if (!boxes || box_count < 0) box_count = 0;
    if (!excluded || excluded_count < 0) excluded_count = 0;
    // Sized for the worst case, in which each excluded area overlaps the box; it is filled anew
    // for each box.
    ocr_rect* clipped = EX_ALLOC(ocr_rect, excluded_count);
    ext_extract_info** found = EX_ALLOC(ext_extract_info*, box_count);
    int32_t* found_count = EX_ALLOC(int32_t, box_count);
    ocr_status st = clipped && found && found_count ? kExtOk : kExtNoMemory;
    ocr_doc_char** copies = nullptr;
    int32_t copy_count = 0;
    if (!st) st = copies_of(doc, mode, &copies, &copy_count);
    for (int32_t i = 0; !st && data && i < count; ++i) {
        ext_ex_data_entry* x = data[i];
        if (!x) continue;
        ext_data_entry w = work_data(*x);
        int32_t total = 0;
        for (int32_t b = 0; !st && b < box_count; ++b) {
            const ocr_rect& box = boxes[b];
            const int32_t n = ewe_clip_excluded(box, excluded, excluded_count, clipped);
            // A different function from the template of the same name in ewe_evaluate.cpp, which
            // is local to that file.
            st = extract_data(r.resolution, OCR_POINT(box.left, box.top), OCR_POINT(box.right, box.bottom),
                              n ? clipped : nullptr, n, doc, &w);
            if (!st && mode == 0 && x->verify_area)
                st = ewe_verifydataarea(options, doc, copies, copy_count, &box, n ? clipped : nullptr, n, &w);
            // Stored before the status is looked at, so the finds of a failed step are still
            // released below. w is then emptied so that the next box starts without them.
            found[b] = w.extract_infos;
            found_count[b] = w.extract_info_count;
            total += w.extract_info_count;
            w.extract_infos = nullptr;
            w.extract_info_count = 0;
        }
        ewe_free_extended(&x->extract_infos, &x->extract_info_count);
        if (!st && total > 0) {
            x->extract_infos = EX_ALLOC(ext_ex_extract_info, total);
            if (!x->extract_infos) st = kExtNoMemory;
            else x->extract_info_count = total;
        }
        // Finds of 2 and 3 in two boxes fill places 0 to 1 and 2 to 4 of a block of 5.
        int32_t at = 0;
        // Goes over all boxes even after a failure: the extending stops, the releasing goes on.
        for (int32_t b = 0; b < box_count; ++b) {
            ext_data_entry held{};
            held.extract_infos = found[b];
            held.extract_info_count = found_count[b];
            if (!st && held.extract_infos) st = ewe_extend_occurrences(held.extract_infos, found_count[b], x->extract_infos + at);
            at += found_count[b];
            release_work(held);
            // Reset for the next entry: if that one fails before its last box, this loop would
            // otherwise meet pointers it has already freed.
            found[b] = nullptr;
            found_count[b] = 0;
        }
    }
    // Entries finished before the failure are emptied as well, so no partial result is returned.
    if (st) forget_all(data, count);
    EX_FREE(copies);
    EX_FREE(clipped);
    EX_FREE(found);
    EX_FREE(found_count);
    return st;
}
