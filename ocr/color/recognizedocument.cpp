/*
 * Turns a working tree of areas and blocks into a flat document structure, and releases both
 * again. The build counts the tree, allocates arrays of exactly that size, walks the tree in the
 * same order to store and scale its records, and then settles which cell borders are visible. The
 * flat arrays point at the tree's own records, so the two share ownership. Releasing therefore
 * walks the tree first and nulls the matching flat entries as it goes; what is still non-null
 * afterwards was listed in the arrays alone and is freed from there.
 */
#include "recognizedocument.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <type_traits>

#include "core_services.h"
#include "recognizedocument_color.h"

namespace {

// ---- Scaling by the reduction factor; values past the field's range stop at its limit.
uint16_t times(uint16_t v, int f) { return uint16_t(std::min<long>(long(v) * f, 0xFFFF)); }
// A signed 20000 at factor 2 gives 40000 and stops at 32767; a plain narrowing would wrap it to
// -25536.
int16_t times(int16_t v, int f) { return int16_t(std::max<long>(-0x8000, std::min<long>(long(v) * f, 0x7FFF))); }
// Works in place, so a rectangle passed twice is scaled twice.
void scale_rect(ocr_rect* r, int f) {
    r->left = times(r->left, f);
    r->top = times(r->top, f);
    r->right = times(r->right, f);
    r->bottom = times(r->bottom, f);
}

// ---- Which entries of a flat array point at a record, found by a sorted index; a
// linear search stands in when the index cannot be had.
struct pointer_index {
    // An address with the slot it came from, so that sorting leaves the flat array in its own
    // order.
    struct entry {
        const void* p;
        uint32_t at;
    };
    // Borrowed: forget writes nulls into it, release leaves it alone.
    void** array = nullptr;
    uint32_t count = 0;
    // Owned copy, freed by release. Null with a non-zero count selects the linear search.
    entry* sorted = nullptr;

    // Takes a snapshot: it must run before the first record is freed, and entries added to the
    // array later are not found by the sorted search.
    void build(void** a, uint32_t n) {
        array = a;
        // A null array counts as empty whatever n says, so forget returns at once.
        count = a ? n : 0;
        if (!count) return;
        sorted = COLOR_ALLOC(entry, count);
        if (!sorted) return;
        for (uint32_t i = 0; i < count; ++i) sorted[i] = {a[i], i};
        // std::less gives a total order even for pointers into unrelated allocations, which a bare
        // < does not promise. Equal addresses end up side by side, ordered by slot.
        std::sort(sorted, sorted + count, [](const entry& x, const entry& y) {
            return std::less<const void*>()(x.p, y.p) || (x.p == y.p && x.at < y.at);
        });
    }
    // Nulls every entry equal to p.
    void forget(const void* p) {
        if (!p || !count) return;
        if (!sorted) {
            for (uint32_t i = 0; i < count; ++i)
                if (array[i] == p) array[i] = nullptr;
            return;
        }
        // Finds the first of possibly several equal addresses. For the array {B, A, B} with A
        // below B the index is (A,1), (B,0), (B,2); forgetting B starts at (B,0) and nulls slots 0
        // and 2.
        entry* first = std::lower_bound(sorted, sorted + count, p, [](const entry& e, const void* q) {
            return std::less<const void*>()(e.p, q);
        });
        for (; first != sorted + count && first->p == p; ++first) array[first->at] = nullptr;
    }
    void release() {
        COLOR_FREE(sorted);
        sorted = nullptr;
    }
};

// One index per flat array that needs clearing while a tree is freed. An index that is never built
// has count 0, and its forget does nothing.
struct free_context {
    pointer_index chars;
    pointer_index areas;
    pointer_index blocks;
    pointer_index lines;
};

// Declared ahead because free_block and free_area call each other: a block can hold nested areas,
// and these hold blocks again.
void free_area(free_context* ctx, ocr_doc_area* area);

void free_extra(ocr_doc_extra* extra) {
    if (!extra) return;
    COLOR_FREE(extra->buffer1);
    COLOR_FREE(extra->buffer2);
    COLOR_FREE(extra);
}

// Frees the block with its nested areas, depth-first. With a null ctx no flat array is updated.
// The list that holds the block is not touched, so the caller must drop or free that entry.
void free_block(free_context* ctx, ocr_doc_block* block) {
    if (!block) return;
    // The flat entry is nulled here so that a later sweep over the array cannot free the block a
    // second time.
    if (ctx) ctx->blocks.forget(block);
    for (uint32_t i = 0; block->lines && i < block->line_count; ++i)
        if (ocr_doc_line* line = block->lines[i]) {
            if (ctx) ctx->lines.forget(line);
            COLOR_FREE(line->chars);
            COLOR_FREE(line);
        }
    COLOR_FREE(block->lines);
    for (uint32_t i = 0; block->chars && i < block->char_count; ++i) {
        ocr_doc_char* c = block->chars[i];
        if (!c) continue;
        if (ctx) ctx->chars.forget(c);
        COLOR_FREE(c);
    }
    COLOR_FREE(block->chars);
    for (uint32_t i = 0; block->areas && i < block->area_count; ++i) {
        ocr_doc_area* a = block->areas[i];
        if (!a) continue;
        free_area(ctx, a);
    }
    COLOR_FREE(block->areas);
    for (uint32_t i = 0; block->rules && i < block->rule_count; ++i)
        if (ocr_doc_rule* r = block->rules[i]) {
            // These two are arrays of references; the cells and areas they point at are not freed
            // through them.
            COLOR_FREE(r->cells);
            COLOR_FREE(r->areas);
            COLOR_FREE(r);
        }
    COLOR_FREE(block->rules);
    for (uint32_t i = 0; block->cells && i < block->cell_count; ++i)
        if (ocr_doc_cell* c = block->cells[i]) {
            COLOR_FREE(c->areas);
            COLOR_FREE(c->rules);
            COLOR_FREE(c);
        }
    COLOR_FREE(block->cells);
    // The pointer array goes, the frame lines it names do not.
    COLOR_FREE(block->linked_frames);
    free_extra(block->frame);
    COLOR_FREE(block);
}

// Blocks go before the area itself, since they are reached through it. A parent's reference to
// this area stays as it was.
void free_area(free_context* ctx, ocr_doc_area* area) {
    if (!area) return;
    for (uint32_t i = 0; area->blocks && i < area->block_count; ++i) free_block(ctx, area->blocks[i]);
    COLOR_FREE(area->blocks);
    COLOR_FREE(area->hints);
    if (ocr_cell_tag* tag = area->extra) {
        COLOR_FREE(tag->names);
        COLOR_FREE(tag->values);
        COLOR_FREE(tag);
    }
    if (ctx) ctx->areas.forget(area);
    COLOR_FREE(area);
}

// The record itself is not freed, so records held by value can be passed too. Zeroing it makes a
// second call harmless.
void free_image(ocr_image_args* image) {
    if (!image) return;
    COLOR_FREE(image->bits);
    COLOR_FREE(image->rects);
    memset(image, 0, sizeof *image);
}

void free_logical(ocr_logical_structure* logical) {
    if (!logical) return;
    for (uint32_t i = 0; logical->names && i < logical->name_count; ++i)
        if (ocr_item_name* n = logical->names[i]) {
            COLOR_FREE(n->buffer1);
            COLOR_FREE(n->buffer2);
            COLOR_FREE(n->text);
            COLOR_FREE(n);
        }
    COLOR_FREE(logical->names);
    for (uint32_t i = 0; logical->values && i < logical->value_count; ++i)
        if (ocr_item_value* v = logical->values[i]) {
            COLOR_FREE(v->text);
            COLOR_FREE(v);
        }
    COLOR_FREE(logical->values);
    for (uint32_t i = 0; logical->groups && i < logical->group_count; ++i)
        if (ocr_logical_group* g = logical->groups[i]) {
            COLOR_FREE(g->buffer1);
            COLOR_FREE(g->buffer3);
            COLOR_FREE(g->buffer5);
            COLOR_FREE(g);
        }
    COLOR_FREE(logical->groups);
    COLOR_FREE(logical);
}

// The header and the six arrays only; the tree stays with the caller.
void free_header(ocr_document_structure* s) {
    COLOR_FREE(s->blocks);
    COLOR_FREE(s->areas);
    COLOR_FREE(s->rules);
    COLOR_FREE(s->cells);
    COLOR_FREE(s->lines);
    COLOR_FREE(s->chars);
    COLOR_FREE(s);
}

// A missing colour on either side counts as different.
bool same_colour(const ocr_palette_color* a, const ocr_palette_color* b) {
    return a && b && a->red == b->red && a->green == b->green && a->blue == b->blue;
}

void hide(ocr_doc_rule* rule) {
    if (rule) rule->kind = recognizedocument_hide_kind(rule->kind);
}

}  // namespace

// Hiding twice equals hiding once, as 6, 7 and 8 fall to the default: 1 becomes 7 and stays 7. The
// drawn kind can thus be recovered by recognizedocument_show_kind.
uint32_t recognizedocument_hide_kind(uint32_t kind) {
    switch (kind) {
    case 0: return 6;
    case 1: return 7;
    case 4: return 8;
    default: return kind;
    }
}

uint32_t recognizedocument_show_kind(uint32_t kind) {
    switch (kind) {
    case 6: return 0;
    case 7: return 1;
    case 8: return 4;
    default: return kind;
    }
}

// Adds to the counters, which must start at zero. Its tests have to match those of
// recognizedocument_fill_structure, because the arrays are allocated to exactly these totals and
// the fill does not check bounds.
void recognizedocument_count_structure(ocr_document_structure* s, const ocr_doc_area* area) {
    if (!s || !area) return;
    ++s->area_count;
    for (uint32_t i = 0; area->blocks && i < area->block_count; ++i) {
        const ocr_doc_block* b = area->blocks[i];
        if (!b) continue;
        ++s->block_count;
        // Null entries within a list are counted as well, since the fill copies them too; null
        // blocks are skipped in both.
        s->line_count += b->lines ? b->line_count : 0;
        s->char_count += b->chars ? b->char_count : 0;
        s->rule_count += b->rules ? b->rule_count : 0;
        s->cell_count += b->cells ? b->cell_count : 0;
        for (uint32_t k = 0; b->areas && k < b->area_count; ++k) recognizedocument_count_structure(s, b->areas[k]);
    }
}

// The counters serve as write positions, so they must be zero on entry and end at the totals
// again. Records are scaled in the tree itself: a second fill with a factor above 1 would scale
// them again.
void recognizedocument_fill_structure(ocr_document_structure* s, ocr_doc_area* area, int f) {
    if (!s || !area) return;
    s->areas[s->area_count++] = area;
    scale_rect(&area->rect, f);
    for (int32_t i = 0; area->hints && i < area->hint_count; ++i) scale_rect(&area->hints[i], f);
    for (uint32_t i = 0; area->blocks && i < area->block_count; ++i) {
        ocr_doc_block* b = area->blocks[i];
        if (!b) continue;
        for (uint32_t k = 0; b->lines && k < b->line_count; ++k) {
            ocr_doc_line* l = b->lines[k];
            s->lines[s->line_count++] = l;
            if (!l) continue;
            l->x1 = times(l->x1, f);
            l->y1 = times(l->y1, f);
            l->x2 = times(l->x2, f);
            l->y2 = times(l->y2, f);
            if (f > 1) l->char_size *= f;
        }
        for (uint32_t k = 0; b->chars && k < b->char_count; ++k) {
            ocr_doc_char* c = b->chars[k];
            s->chars[s->char_count++] = c;
            if (!c) continue;
            scale_rect(&c->rect, f);
            scale_rect(&c->rect2, f);
            if (f > 1) c->size *= f;
        }
        for (uint32_t k = 0; b->rules && k < b->rule_count; ++k) {
            ocr_doc_rule* r = b->rules[k];
            s->rules[s->rule_count++] = r;
            if (!r) continue;
            r->x1 = times(r->x1, f);
            r->y1 = times(r->y1, f);
            r->x2 = times(r->x2, f);
            r->y2 = times(r->y2, f);
        }
        for (uint32_t k = 0; b->cells && k < b->cell_count; ++k) {
            ocr_doc_cell* c = b->cells[k];
            s->cells[s->cell_count++] = c;
            if (!c) continue;
            c->x1 = times(c->x1, f);
            c->y1 = times(c->y1, f);
            c->x2 = times(c->x2, f);
            c->y2 = times(c->y2, f);
        }
        for (uint32_t k = 0; b->areas && k < b->area_count; ++k) recognizedocument_fill_structure(s, b->areas[k], f);
        // The block is stored after the blocks of its nested areas, while an area is stored before
        // its nested ones. If block A of area X has a cell area Y with block B, areas holds X, Y
        // and blocks holds B, A.
        s->blocks[s->block_count++] = b;
        scale_rect(&b->rect, f);
        if (f > 1) b->char_size *= f;
    }
}

// Can show a line but never hides one. A line of kind 7 becomes 1 when its colour differs from the
// cell's or either colour is missing; with equal colours it stays 7. A border shared by two cells
// is therefore shown if it differs from either background.
void recognizedocument_settle_rule_kind(ocr_doc_rule* rule, const ocr_color_slot* cell_color) {
    if (!rule) return;
    if (cell_color && same_colour(rule->color.color, cell_color->color)) return;
    rule->kind = recognizedocument_show_kind(rule->kind);
}

ocr_document_structure* recognizedocument_build_structure(ocr_doc_area* page, int f, ocr_color_work_lists* lists) {
    ocr_document_structure* s = COLOR_ALLOC(ocr_document_structure, 1);
    if (!s) return nullptr;
    // 1. Count, then allocate each array that has entries.
    recognizedocument_count_structure(s, page);
    // Once an allocation fails, the later calls of make do nothing, so one test after all six is
    // enough.
    bool ok = true;
    auto make = [&ok](auto** array, uint32_t n) {
        using T = std::remove_pointer_t<std::remove_reference_t<decltype(*array)>>;
        // An empty kind keeps a null array and is not taken for a failure.
        if (n && ok) {
            *array = COLOR_ALLOC(T, n);
            ok = *array != nullptr;
        }
    };
    make(&s->areas, s->area_count);
    make(&s->blocks, s->block_count);
    make(&s->rules, s->rule_count);
    make(&s->cells, s->cell_count);
    make(&s->lines, s->line_count);
    make(&s->chars, s->char_count);
    if (!ok) {
        free_header(s);
        return nullptr;
    }
    // From here the counters are the fill's write positions; it brings them back to the same
    // totals.
    s->area_count = s->block_count = s->rule_count = s->cell_count = s->line_count = s->char_count = 0;
    // 2. Fill depth-first, scaling.
    recognizedocument_fill_structure(s, page, f);
    // 3. The end-of-text mark goes on the last character; a page without characters has none.
    s->root = s->area_count ? s->areas[0] : nullptr;
    // Replaces the best code of the last character in fill order. Nested areas follow their
    // block's own characters, so this can be a character inside a table cell.
    if (s->char_count && s->chars[s->char_count - 1]) s->chars[s->char_count - 1]->candidates[0].code = 0xFFFE;
    // 4. Borders against the cell's background; the cell box from its borders.
    for (uint32_t i = 0; i < s->cell_count; ++i) {
        ocr_doc_cell* c = s->cells[i];
        if (!c) continue;
        for (ocr_doc_rule* r : c->borders) recognizedocument_settle_rule_kind(r, &c->background);
        // Border order is top, bottom, left, right, unlike an area's frames, which run left, top,
        // right, bottom.
        ocr_doc_rule *top = c->borders[0], *bottom = c->borders[1], *left = c->borders[2], *right = c->borders[3];
        // The outer end of each border is taken, so the box encloses slanted lines: a left border
        // running from x 100 to 103 gives 100, a right one from 500 to 504 gives 504. Without a
        // border the cell keeps its own coordinate.
        if (left) c->x1 = std::min(left->x1, left->x2);
        if (top) c->y1 = int16_t(std::min(top->y1, top->y2));
        if (right) c->x2 = int16_t(std::max(right->x1, right->x2));
        if (bottom) c->y2 = int16_t(std::max(bottom->y1, bottom->y2));
    }
    // 5. Cells of a colour-corner class keep no visible border.
    for (uint32_t i = 0; i < s->cell_count; ++i)
        if (ocr_doc_cell* c = s->cells[i]; c && (c->flags & OCR_CELL_FLAG_CORNER_CLASS))
            for (ocr_doc_rule* r : c->borders) hide(r);
    // 6, 7. The colour method's visibility, when it gave its work lists.
    if (lists && recognizedocument_decide_hidden_lines(s, lists)) {
        // The tree goes back to the caller with its coordinates already scaled and its border
        // kinds already changed.
        free_header(s);
        return nullptr;
    }
    if (lists)
        for (uint32_t i = 0; i < s->cell_count; ++i) {
            ocr_doc_cell* c = s->cells[i];
            // Borders of these cells are not hidden on this cell's account; a neighbouring cell
            // that shares one may still hide it.
            if (!c || (c->flags & (OCR_CELL_FLAG_SAME_COLOUR | OCR_CELL_FLAG_CORNER_CLASS))) continue;
            for (ocr_doc_rule* r : c->borders)
                if (r && recognizedocument_is_split_border(lists, r)) hide(r);
        }
    // 8. Colour-corner cells drop their areas and lines.
    for (uint32_t i = 0; i < s->cell_count; ++i)
        if (ocr_doc_cell* c = s->cells[i]; c && (c->flags & OCR_CELL_FLAG_CORNER_CLASS)) {
            // Drops the cell's reference arrays; the areas and lines stay with their block. The
            // nulls and zero counts keep free_block from freeing the arrays again.
            COLOR_FREE(c->areas);
            COLOR_FREE(c->rules);
            c->areas = nullptr;
            c->rules = nullptr;
            c->area_count = c->rule_count = 0;
        }
    return s;
}

// The flat counts do not shrink: cleared slots stay as nulls, so readers of the arrays must test
// each entry.
void recognizedocument_free_structure_area(ocr_document_structure* s, ocr_doc_area* area) {
    free_context ctx;
    if (s) {
        ctx.chars.build(reinterpret_cast<void**>(s->chars), s->char_count);
        ctx.areas.build(reinterpret_cast<void**>(s->areas), s->area_count);
        ctx.blocks.build(reinterpret_cast<void**>(s->blocks), s->block_count);
        ctx.lines.build(reinterpret_cast<void**>(s->lines), s->line_count);
    }
    free_area(&ctx, area);
    ctx.chars.release();
    ctx.areas.release();
    ctx.blocks.release();
    ctx.lines.release();
}

void recognizedocument_free_area_tree(ocr_doc_area* area, ocr_document_structure* s) {
    free_context ctx;
    if (s) {
        ctx.chars.build(reinterpret_cast<void**>(s->chars), s->char_count);
        ctx.blocks.build(reinterpret_cast<void**>(s->blocks), s->block_count);
        ctx.lines.build(reinterpret_cast<void**>(s->lines), s->line_count);
    }
    free_area(&ctx, area);
    ctx.chars.release();
    ctx.blocks.release();
    ctx.lines.release();
}

int recognizedocument_free_layout_structure(ocr_document_structure* s, ocr_logical_structure* logical) {
    if (s) {
        free_context ctx;
        ctx.chars.build(reinterpret_cast<void**>(s->chars), s->char_count);
        ctx.areas.build(reinterpret_cast<void**>(s->areas), s->area_count);
        // Read before the root is nulled below. Without a tree the next loop frees the array's
        // blocks one by one and does not return to them, so no block index is needed.
        const bool tree_blocks = s->root != nullptr;
        if (tree_blocks) ctx.blocks.build(reinterpret_cast<void**>(s->blocks), s->block_count);
        ctx.lines.build(reinterpret_cast<void**>(s->lines), s->line_count);
        // Without an area tree (the layout analysis' result) the blocks are the array's own.
        for (uint32_t i = 0; !s->root && s->blocks && i < s->block_count; ++i) free_block(&ctx, s->blocks[i]);
        // Freeing the tree nulls the flat slots of the areas, blocks, lines and characters it
        // reaches. The sweeps below rely on that: a non-null slot then means the record has not
        // been freed yet.
        const bool tree = s->root != nullptr;
        free_area(&ctx, s->root);
        s->root = nullptr;
        // Areas listed only in the flat array (the closing record of the colour segmentation)
        // are the array's own.
        for (uint32_t i = 0; tree && s->areas && i < s->area_count; ++i)
            if (ocr_doc_area* a = s->areas[i]) free_area(&ctx, a);
        // Blocks appended to the flat array but to no area (keyword extraction stopped before
        // attaching them) are the array's own.
        for (uint32_t i = 0; tree_blocks && s->blocks && i < s->block_count; ++i)
            if (ocr_doc_block* b = s->blocks[i]) free_block(&ctx, b);
        // Characters listed only in the flat array: each freed once.
        for (uint32_t i = 0; s->chars && i < s->char_count; ++i)
            if (ocr_doc_char* c = s->chars[i]) {
                // Nulls all slots with this address, the current one included. For {C, C} the
                // first pass clears both slots and the second finds null.
                ctx.chars.forget(c);
                COLOR_FREE(c);
            }
        // Cell-tag records of no block (those of keyword recognition) are the array's own.
        for (uint32_t i = 0; s->lines && i < s->line_count; ++i)
            if (ocr_doc_line* l = s->lines[i]) {
                ctx.lines.forget(l);
                COLOR_FREE(l->chars);
                COLOR_FREE(l);
            }
        ctx.chars.release();
        ctx.areas.release();
        ctx.blocks.release();
        ctx.lines.release();
        free_extra(s->attachment);
        // free_image releases the contents, then the heap record itself goes.
        for (ocr_image_args* image : {s->page_image, s->subpixel_image}) {
            free_image(image);
            COLOR_FREE(image);
        }
        COLOR_FREE(s->text_params);
        for (uint32_t i = 0; s->color_table && i < s->color_count; ++i) COLOR_FREE(s->color_table[i]);
        COLOR_FREE(s->color_table);
        COLOR_FREE(s->page_dib);
        free_header(s);
    }
    // Runs without a structure too, so a logical structure can be released alone.
    free_logical(logical);
    return 0;
}

// Frees with a null context: a flat array that lists the block or its records keeps those entries,
// so the caller must not use them afterwards.
void recognizedocument_remove_block(ocr_doc_block* block) {
    if (!block) return;
    if (ocr_doc_area* area = block->area; area && area->blocks) {
        for (uint32_t i = 0; i < area->block_count; ++i)
            if (area->blocks[i] == block) {
                // Closes the gap and keeps the order: removing index 1 of 5 moves three pointers
                // down and leaves a count of 4.
                memmove(area->blocks + i, area->blocks + i + 1, sizeof(ocr_doc_block*) * (area->block_count - i - 1));
                --area->block_count;
                break;
            }
    }
    free_block(nullptr, block);
}

void recognizedocument_free_image_pair(ocr_image_args* first, ocr_image_args* second) {
    free_image(first);
    free_image(second);
}

// Can be run again, since each text block's earlier list is replaced.
int recognizedocument_link_frame_lines(ocr_doc_area* area) {
    // A null area counts as success, so an empty entry in a cell's list does not end the
    // recursion.
    if (!area) return 1;
    for (uint32_t i = 0; area->blocks && i < area->block_count; ++i) {
        ocr_doc_block* b = area->blocks[i];
        if (!b || b->kind != 0) continue;
        COLOR_FREE(b->linked_frames);
        // Four slots are enough: each side adds at most one frame.
        b->linked_frames = COLOR_ALLOC(ocr_doc_rule*, 4);
        b->linked_frame_count = 0;
        // The list is null and its count 0 at this point, so the block stays consistent. Blocks
        // handled earlier keep their links.
        if (!b->linked_frames) return 0;
        // Both side arrays must follow the order of area->frames, because one index reads all
        // three.
        const int area_side[4] = {area->rect.left, area->rect.top, area->rect.right, area->rect.bottom};
        const int block_side[4] = {b->rect.left, b->rect.top, b->rect.right, b->rect.bottom};
        for (int side = 0; side < 4; ++side) {
            ocr_doc_rule* frame = area->frames[side];
            // With the area's edge at 100, a block edge at 99 to 101 passes and one at 102 does
            // not.
            if (!frame || abs(area_side[side] - block_side[side]) > 1) continue;
            bool listed = false;
            for (int32_t k = 0; frame->areas && k < frame->area_count && !listed; ++k) listed = frame->areas[k] == area;
            if (listed) b->linked_frames[b->linked_frame_count++] = frame;
        }
        // No match is stored as a null list, not as an empty allocation.
        if (!b->linked_frame_count) {
            COLOR_FREE(b->linked_frames);
            b->linked_frames = nullptr;
        }
    }
    // A second pass over blocks of all kinds, because the cells that lead to nested areas may
    // belong to blocks the first pass skipped.
    for (uint32_t i = 0; area->blocks && i < area->block_count; ++i) {
        ocr_doc_block* b = area->blocks[i];
        for (uint32_t c = 0; b && b->cells && c < b->cell_count; ++c) {
            ocr_doc_cell* cell = b->cells[c];
            for (uint32_t k = 0; cell && cell->areas && k < cell->area_count; ++k)
                if (!recognizedocument_link_frame_lines(cell->areas[k])) return 0;
        }
    }
    return 1;
}
