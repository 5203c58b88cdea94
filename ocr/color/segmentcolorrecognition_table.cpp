// Table areas of the colour segmentation: the table's rectangle read again by the
// layout-structure recognition and its tables, cells, lines and text copied into the
// colour document; with the version-2 recognition overlapping cells are merged first.
#include <string.h>

#include <algorithm>

#include "core_services.h"
#include "engineparam.h"
#include "profiler.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"

namespace {

constexpr ocr_status kNoMemory = OCR_STAGE_API | 1u;

struct section {
    const char* name;
    explicit section(const char* n) : name(n) { ocr_profile_begin(name); }
    ~section() { ocr_profile_end(name); }
};

// Releases blocks with everything below them by hanging them in a temporary area and freeing that
// as a tree. The pointers are copied first because the area's list must be an allocation of its
// own, while a caller may pass the middle of an array. The caller's array is left to the caller.
void free_blocks(ocr_doc_block** blocks, uint32_t count) {
    if (!count) return;
    ocr_doc_area* holder = COLOR_ALLOC(ocr_doc_area, 1);
    ocr_doc_block** list = COLOR_ALLOC(ocr_doc_block*, count);
    if (!holder || !list) {
        COLOR_FREE(holder);
        COLOR_FREE(list);
        return;
    }
    memcpy(list, blocks, sizeof *list * count);
    holder->blocks = list;
    holder->block_count = count;
    recognizedocument_free_area_tree(holder, nullptr);
}

// Takes the first match out of a pointer list, closes the gap and sets the vacated slot to null.
// The item itself is not freed, and an item that is not listed changes nothing.
template <class T>
void remove_entry(T** list, uint32_t* count, const T* item) {
    if (!list) return;
    for (uint32_t i = 0; i < *count; ++i)
        if (list[i] == item) {
            memmove(list + i, list + i + 1, sizeof(T*) * (*count - i - 1));
            list[--*count] = nullptr;
            return;
        }
}

}  // namespace

// Declared ahead because the copying is recursive: a block copies its table parts, these their
// cells, and a cell its blocks.
ocr_status segmentcolorrecognition_copy_block(const ocr_doc_block* src, ocr_doc_block* dst, ocr_doc_area* area);

// Deep copy of a cell. A cell with a negative attribute gets only its owner and attribute;
// rectangle, frames and blocks are left out.
ocr_status segmentcolorrecognition_copy_cell(const ocr_doc_area* src, ocr_doc_area* dst, ocr_doc_rule* const* src_rules,
                                             ocr_doc_rule* const* dst_rules, uint32_t rule_count,
                                             ocr_doc_block* owner) {
    dst->owner = owner;
    dst->attribute = src->attribute;
    if (src->attribute < 0) return 0;
    dst->rect = src->rect;
    for (int side = 0; side < 4; ++side) {
        dst->frames[side] = nullptr;
        // Frame pointers refer to rules of the source table and have to be translated: a side that
        // points to source rule 3 gets rule 3 of the copy. This depends on both rule lists having
        // the same order. A side without a match stays null.
        for (uint32_t i = 0; i < rule_count; ++i)
            if (src->frames[side] && src_rules[i] == src->frames[side]) {
                dst->frames[side] = dst_rules[i];
                break;
            }
    }
    if (!src->block_count) return 0;
    dst->blocks = COLOR_ALLOC(ocr_doc_block*, src->block_count);
    if (!dst->blocks) return kNoMemory;
    for (uint32_t b = 0; b < src->block_count; ++b) {
        if (!src->blocks[b]) continue;
        ocr_doc_block* k = COLOR_ALLOC(ocr_doc_block, 1);
        if (!k) return kNoMemory;
        // The new block is hung in before it is filled, so after a failed copy it can still be
        // reached from the cell and freed with it. Empty source slots are skipped, which closes
        // the gaps in the copied list.
        dst->blocks[dst->block_count++] = k;
        if (ocr_status st = segmentcolorrecognition_copy_block(src->blocks[b], k, dst)) return st;
    }
    return 0;
}

// Copies the rules before the areas, because the cells look up their frame sides in the finished
// rule list.
ocr_status segmentcolorrecognition_copy_table_parts(const ocr_doc_block* src, ocr_doc_block* dst) {
    if (src->rule_count) {
        dst->rules = COLOR_ALLOC(ocr_doc_rule*, src->rule_count);
        if (!dst->rules) return kNoMemory;
        for (uint32_t i = 0; i < src->rule_count; ++i) {
            const ocr_doc_rule* r = src->rules[i];
            ocr_doc_rule* c = COLOR_ALLOC(ocr_doc_rule, 1);
            if (!c) return kNoMemory;
            dst->rules[dst->rule_count++] = c;
            // An empty source slot still gets a record; skipping it would shift the later indices,
            // and the frame sides would be tied to the wrong rules.
            if (!r) continue;
            c->block = dst;
            c->x1 = r->x1, c->y1 = r->y1, c->x2 = r->x2, c->y2 = r->y2;
            c->kind = r->kind;
            c->thickness = r->thickness;
            c->id = r->id;
            c->orientation = r->orientation;
        }
    }
    if (src->area_count) {
        dst->areas = COLOR_ALLOC(ocr_doc_area*, src->area_count);
        if (!dst->areas) return kNoMemory;
        for (uint32_t i = 0; i < src->area_count; ++i) {
            ocr_doc_area* a = COLOR_ALLOC(ocr_doc_area, 1);
            if (!a) return kNoMemory;
            // Counted as soon as it is listed, so what has been built so far can be freed after a
            // failure. An empty source slot leaves a blank area here.
            dst->areas[dst->area_count++] = a;
            if (!src->areas[i]) continue;
            if (ocr_status st = segmentcolorrecognition_copy_cell(src->areas[i], a, src->rules, dst->rules,
                                                                  std::min(src->rule_count, dst->rule_count), dst))
                return st;
        }
    }
    return 0;
}

// Copies position, kind, direction, characters and, for a table, its parts. Lines are not copied.
// Since no pointer into the source is kept for the characters, the source can be freed afterwards.
// A source without characters leaves those of the destination in place.
ocr_status segmentcolorrecognition_copy_block(const ocr_doc_block* src, ocr_doc_block* dst, ocr_doc_area* area) {
    dst->area = area;
    dst->kind = src->kind;
    dst->rect = src->rect;
    dst->direction = src->direction;
    dst->char_size = src->char_size;
    if (src->char_count) {
        ocr_doc_char** chars = COLOR_ALLOC(ocr_doc_char*, src->char_count);
        if (!chars) return kNoMemory;
        for (uint32_t i = 0; i < src->char_count; ++i) {
            ocr_doc_char* c = COLOR_ALLOC(ocr_doc_char, 1);
            if (!c) {
                // The new list is built aside, so on failure only the copies made so far are
                // dropped and the destination keeps its characters.
                for (uint32_t k = 0; k < i; ++k) COLOR_FREE(chars[k]);
                COLOR_FREE(chars);
                return kNoMemory;
            }
            if (const ocr_doc_char* s = src->chars[i]) {
                c->direction = s->direction;
                memcpy(c->candidates, s->candidates, sizeof c->candidates);
                c->certainty = s->certainty;
                c->rect = s->rect;
                c->rect2 = s->rect2;
                c->size = s->size;
            }
            c->block = dst;
            chars[i] = c;
        }
        // The characters the block held before go with the new list.
        for (uint32_t i = 0; i < dst->char_count; ++i) COLOR_FREE(dst->chars ? dst->chars[i] : nullptr);
        COLOR_FREE(dst->chars);
        dst->chars = chars;
        dst->char_count = src->char_count;
    }
    if (src->kind != 1) return 0;
    return segmentcolorrecognition_copy_table_parts(src, dst);
}

// Empties a cell but keeps the cell itself with its rectangle and frames; list and count are reset
// so that it can be filled or freed later.
void segmentcolorrecognition_free_cell_contents(ocr_doc_area* cell) {
    free_blocks(cell->blocks, cell->block_count);
    COLOR_FREE(cell->blocks);
    cell->blocks = nullptr;
    cell->block_count = 0;
}

ocr_status segmentcolorrecognition_merge_cell(ocr_document_structure* s, ocr_doc_area* keep, ocr_doc_area* drop);

// Removes a block that did not fit into the kept cell. Each line, rule, cell and character is
// taken out of the structure's lists before it is freed, so these lists never hold a pointer to
// freed memory. A nested table is not lost as a whole: its cells are merged into keep, which saves
// the blocks lying inside it. The block is freed even when such a merge fails, and the first error
// is returned.
ocr_status segmentcolorrecognition_delete_block(ocr_document_structure* s, ocr_doc_area* keep, ocr_doc_block* b) {
    remove_entry(s->blocks, &s->block_count, b);
    for (uint32_t i = 0; i < b->line_count; ++i) {
        if (b->lines[i]) remove_entry(s->lines, &s->line_count, b->lines[i]);
        if (b->lines[i]) COLOR_FREE(b->lines[i]->chars);
        COLOR_FREE(b->lines[i]);
    }
    COLOR_FREE(b->lines);
    for (uint32_t i = 0; i < b->rule_count; ++i)
        if (ocr_doc_rule* r = b->rules[i]) {
            remove_entry(s->rules, &s->rule_count, r);
            COLOR_FREE(r->cells);
            COLOR_FREE(r->areas);
            COLOR_FREE(r);
        }
    COLOR_FREE(b->rules);
    for (uint32_t i = 0; i < b->cell_count; ++i)
        if (ocr_doc_cell* c = b->cells[i]) {
            remove_entry(s->cells, &s->cell_count, c);
            COLOR_FREE(c->areas);
            COLOR_FREE(c->rules);
            COLOR_FREE(c);
        }
    COLOR_FREE(b->cells);
    ocr_status rc = 0;
    // Goes back into the cell merge, which may call this function again for deeper tables; each
    // level frees its own area, so only the pointer array is left to free here.
    for (uint32_t i = 0; i < b->area_count; ++i)
        if (b->areas[i] && !rc) rc = segmentcolorrecognition_merge_cell(s, keep, b->areas[i]);
    COLOR_FREE(b->areas);
    for (uint32_t i = 0; i < b->char_count; ++i)
        if (ocr_doc_char* c = b->chars[i]) {
            remove_entry(s->chars, &s->char_count, c);
            COLOR_FREE(c);
        }
    COLOR_FREE(b->chars);
    COLOR_FREE(b->linked_frames);
    if (b->frame) {
        COLOR_FREE(b->frame->buffer1);
        COLOR_FREE(b->frame->buffer2);
        COLOR_FREE(b->frame);
    }
    COLOR_FREE(b);
    return rc;
}

// Joins drop into keep: blocks of drop lying wholly inside keep change over, the others are
// deleted, and drop is freed. The rectangle of keep does not grow. The caller must take drop out
// of its table's area list afterwards, as that list is not touched here. If the first allocation
// fails, both cells are unchanged.
ocr_status segmentcolorrecognition_merge_cell(ocr_document_structure* s, ocr_doc_area* keep, ocr_doc_area* drop) {
    // Room for the blocks of both cells, however many change over; the extra slot keeps the size
    // above zero when both are empty.
    ocr_doc_block** grown = COLOR_ALLOC(ocr_doc_block*, keep->block_count + drop->block_count + 1);
    if (!grown) return kNoMemory;
    if (keep->block_count) memcpy(grown, keep->blocks, sizeof *grown * keep->block_count);
    COLOR_FREE(keep->blocks);
    keep->blocks = grown;
    for (uint32_t i = 0; i < drop->block_count; ++i) {
        ocr_doc_block* b = drop->blocks[i];
        if (!b) continue;
        // With keep spanning 0 to 100 in both directions, a block from 10 to 90 moves over, while
        // one from 80 to 120 sticks out and is deleted.
        if (b->rect.left >= keep->rect.left && b->rect.top >= keep->rect.top && b->rect.right <= keep->rect.right &&
            b->rect.bottom <= keep->rect.bottom) {
            b->area = keep;
            keep->blocks[keep->block_count++] = b;
            // Cleared so that the deleting loop below passes over the blocks that have moved.
            drop->blocks[i] = nullptr;
        }
    }
    remove_entry(s->areas, &s->area_count, drop);
    ocr_status rc = 0;
    for (uint32_t i = 0; i < drop->block_count; ++i)
        if (drop->blocks[i] && !rc) rc = segmentcolorrecognition_delete_block(s, keep, drop->blocks[i]);
    COLOR_FREE(drop->blocks);
    if (drop->hint_count) COLOR_FREE(drop->hints);
    COLOR_FREE(drop);
    return rc;
}

// Compares each pair of cells in a table and merges the later one into the earlier when they
// overlap by more than a sliver. Tables nested in a cell are handled before that cell is compared
// with its neighbours. On an error the structure may be partly merged, and the caller frees it.
ocr_status segmentcolorrecognition_merge_overlapping_cells(int32_t resolution, ocr_document_structure* s,
                                                           ocr_doc_block** blocks, uint32_t count) {
    for (uint32_t b = 0; b < count; ++b) {
        ocr_doc_block* t = blocks[b];
        if (!t || !t->area_count) continue;
        for (uint32_t j = 0; j < t->area_count; ++j) {
            ocr_doc_area* J = t->areas[j];
            if (!J) continue;
            if (ocr_status st = segmentcolorrecognition_merge_overlapping_cells(resolution, s, J->blocks, J->block_count))
                return st;
            // k stays put after a merge, because the next cell has moved into its place and has to
            // be compared as well.
            for (uint32_t k = j + 1; k < t->area_count;) {
                ocr_doc_area* K = t->areas[k];
                bool merged = false;
                if (K && J->rect.right >= K->rect.left && K->rect.right >= J->rect.left &&
                    J->rect.bottom >= K->rect.top && K->rect.bottom >= J->rect.top) {
                    // The test above lets only pairs through that share at least one pixel each
                    // way, so both sizes are 1 or more and the division below cannot be by zero.
                    const int w = std::min(J->rect.right, K->rect.right) - std::max(J->rect.left, K->rect.left) + 1;
                    const int h = std::min(J->rect.bottom, K->rect.bottom) - std::max(J->rect.top, K->rect.top) + 1;
                    // Integer division makes the limit scale with the resolution: at 300 an
                    // overlap of 6 pixels gives 50 and is left alone, 7 pixels give 42 and the
                    // cells are merged. The smaller of the two sizes decides, so a long but thin
                    // overlap is tolerated.
                    if (resolution / std::min(w, h) < 50) {
                        if (ocr_status st = segmentcolorrecognition_merge_cell(s, J, K)) return st;
                        // The merge has freed K, so its slot in the table's own list must be
                        // closed at once.
                        memmove(t->areas + k, t->areas + k + 1, sizeof(ocr_doc_area*) * (t->area_count - k - 1));
                        t->areas[--t->area_count] = nullptr;
                        merged = true;
                    }
                }
                if (!merged) ++k;
            }
        }
    }
    return 0;
}

// Runs the layout-structure recognition on the rectangle of one table and copies what it finds
// into the colour document. A single table without other content refills the given block; a mixed
// result is appended behind the existing blocks; an empty one changes nothing. The temporary
// result is freed on every way out, so all copies are deep.
ocr_status segmentcolorrecognition_recognize_table_area(const BYTE* binary, const ocr_document_input* input,
                                                        const ocr_document_params* options,
                                                        ocr_document_structure* structure, uint32_t index) {
    (void)binary;
    ocr_doc_block* table = structure->blocks[index];
    // 1.
    ocr_bitmap_image image = *input->image;
    // The image record is a local copy narrowed to the table, sharing the pixels with the page;
    // the caller's record keeps its full extent.
    image.start_x = table->rect.left;
    image.start_y = table->rect.top;
    image.end_x = table->rect.right;
    image.end_y = table->rect.bottom;
    // The region list belongs to the whole page and is dropped for this narrower reading.
    image.rects = nullptr;
    image.rect_count = 0;
    ocr_document_input in = *input;
    in.image = &image;
    // 2.
    ocr_document_params p = *options;
    p.steps = 15;
    // 3.
    ocr_document_structure* result = nullptr;
    ocr_status st = 0;
    {
        section sec("ocr_recognize_layout_structure");
        const auto* dib = reinterpret_cast<const BITMAPINFOHEADER*>(input->image->bitmap);
        // The version-2 recognition needs its switch to be on and, for a 1-bit page, the second
        // switch as well; otherwise the plain recognition is used.
        if (!get_engine_param_UseLayoutStructure2OnSegmentColorRecognition() ||
            (!get_engine_param_ForceBinaryWhenUseLayoutStructure2OnSegmentColorRecognition() && dib->biBitCount == 1)) {
            st = recognizedocument_recognize_layout_structure(&in, &p, &result);
        } else {
            p.steps = 15u | 0xC0u;
            recognizedocument_bin_page page{};
            const ocr_image_args* pi = structure->page_image;
            if (pi) {
                // Two 16-bit values share one field: 13107500 is 200 * 65536 + 300, so the
                // resolution is 300 and the row takes 200 bytes. Without a page image the
                // recognition gets a null pointer.
                page.resolution = int16_t(pi->resolution_and_stride & 0xFFFF);
                page.bytes_per_line = int16_t(pi->resolution_and_stride >> 16);
                page.height = uint32_t(pi->height);
                page.bits = pi->bits;
                page.rect = {OCR_POINT_X(pi->start), OCR_POINT_Y(pi->start), OCR_POINT_X(pi->end),
                             OCR_POINT_Y(pi->end)};
            }
            st = recognizedocument_recognize_layout_structure_with_image(&in, &p, pi ? &page : nullptr, &result);
            if (!st && result && result->root) {
                // Done before anything is copied, so the colour document receives the merged
                // cells.
                st = segmentcolorrecognition_merge_overlapping_cells(input->image->resolution, result,
                                                                     result->root->blocks,
                                                                     result->root->block_count);
                if (st) {
                    // The guard that frees the result is set up only further down, so this exit
                    // has to free it by hand.
                    recognizedocument_free_layout_structure(result, nullptr);
                    return st;
                }
            }
        }
    }
    // 4.
    if (st) return st;
    if (!result) return 0;
    // From here each return frees the recognition result, also those in the middle of copying.
    struct result_guard {
        ocr_document_structure* s;
        ~result_guard() { recognizedocument_free_layout_structure(s, nullptr); }
    } guard{result};
    const ocr_doc_area* root = result->root;
    if (!root) return 0;
    // 5.
    uint32_t tables = 0, others = 0;
    // Counts what can be taken over: tables, and blocks of kind 0 or 2 to 5. Other kinds are
    // ignored and do not stop a result from counting as a single table.
    for (uint32_t i = 0; i < root->block_count; ++i) {
        const ocr_doc_block* b = root->blocks[i];
        if (!b) continue;
        if (b->kind == 1) ++tables;
        else if (b->kind == 0 || (b->kind >= 2 && b->kind <= 5)) ++others;
    }
    // 6.
    if (tables == 1 && others == 0) {
        for (uint32_t i = 0; i < root->block_count; ++i)
            if (root->blocks[i] && root->blocks[i]->kind == 1)
                return segmentcolorrecognition_copy_block(root->blocks[i], table, nullptr);
    }
    if (!tables && !others) return 0;
    // 7.
    const uint32_t n = structure->block_count;
    // Tables and others together cover the kinds 0 to 5 that the loop below accepts, so the list
    // is large enough.
    ocr_doc_block** list = COLOR_ALLOC(ocr_doc_block*, n + tables + others);
    if (!list) return kNoMemory;
    memcpy(list, structure->blocks, sizeof *list * n);
    uint32_t added = 0;
    for (uint32_t i = 0; i < root->block_count; ++i) {
        const ocr_doc_block* b = root->blocks[i];
        if (!b || !(b->kind >= 0 && b->kind <= 5)) continue;
        ocr_doc_block* k = COLOR_ALLOC(ocr_doc_block, 1);
        // Listed before it is filled, so that a copy that fails halfway is released with the rest.
        if (k) list[n + added++] = k;
        st = k ? segmentcolorrecognition_copy_block(b, k, nullptr) : kNoMemory;
        if (st) {
            // Frees only the new blocks behind the first n; the page still uses its old list,
            // which is replaced only once all copies have succeeded.
            free_blocks(list + n, added);
            COLOR_FREE(list);
            return st;
        }
    }
    COLOR_FREE(structure->blocks);
    // The table block itself stays in the list. Text added behind it has kind 0 and is read again
    // with the other page text later on.
    structure->blocks = list;
    structure->block_count = n + added;
    return 0;
}
