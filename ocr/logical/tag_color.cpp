// The logical structure of a colour form: every cell area of the document's tables gets a
// cell tag, the page's characters are poured into the cells, every value cell is named after
// its headers, and the name and value records of all cells go to the caller.
#include <string.h>

#include "celltagging_color.h"
#include "logical_alloc.h"
#include "tag_engine.h"

namespace {

constexpr uint32_t kSameColourTable = 4;     // cells formed by the colour method: not tagged
constexpr int32_t kClosingRecord = int32_t(0x80000000u);
constexpr int32_t kItemCell = 3;
constexpr int32_t kContentCell = 1;

// The area, then each of its blocks and each block's cell areas, depth first.
template <class Fn>
void walk(ocr_doc_area* area, Fn& fn, int depth = 0) {
    // A null area ends its branch at once, so callers may pass a missing root. The depth limit
    // bounds the recursion: areas nested more than 64 levels below the starting one are not
    // visited.
    if (!area || depth > 64) return;
    fn(area);
    for (uint32_t b = 0; area->blocks && b < area->block_count; ++b) {
        ocr_doc_block* block = area->blocks[b];
        for (uint32_t i = 0; block && block->areas && i < block->area_count; ++i) walk(block->areas[i], fn, depth + 1);
    }
}

// Calls fn on the tables that have cell areas and are not marked kSameColourTable. A true return
// ends the whole search, not just the current block, so a caller can keep the first error in a
// captured variable without a later table overwriting it.
template <class Fn>
void each_table(ocr_document_structure* doc, Fn fn) {
    for (uint32_t b = 0; doc->blocks && b < doc->block_count; ++b) {
        ocr_doc_block* block = doc->blocks[b];
        for (uint32_t t = 0; block && block->cells && t < block->cell_count; ++t) {
            ocr_doc_cell* table = block->cells[t];
            if (!table || table->flags == kSameColourTable || !table->areas || table->area_count == 0) continue;
            if (fn(table)) return;
        }
    }
}

// Goes through both the area tree and the flat area list. Pass records as true only while no
// result has been handed over; false keeps the name and value records that an earlier result still
// points to.
void release_tags(ocr_document_structure* doc, bool records) {
    auto fn = [records](ocr_doc_area* a) { celltagging_color_free_tag(a, records); };
    walk(doc->root, fn);
    for (uint32_t i = 0; doc->areas && i < doc->area_count; ++i) celltagging_color_free_tag(doc->areas[i], records);
}

// The characters of the document into one table's cells, and the tags of its value cells.
ocr_status tag_table(ocr_doc_cell* table, const tag_char* chars, int32_t char_count, int32_t* choices,
                     const ocr_tag_options& options) {
    const int32_t n = int32_t(table->area_count);
    // The header counts and text lengths are not set before they are used, so this relies on
    // LS_ALLOC returning zeroed memory.
    tag_work_cell* work = LS_ALLOC(tag_work_cell, n);
    ocr_doc_area** areas = LS_ALLOC(ocr_doc_area*, n);
    if (!work || !areas) {
        LS_FREE(work);
        LS_FREE(areas);
        return 0x10001u;
    }
    int32_t count = 0, items = 0;
    for (int32_t i = 0; i < n; ++i) {
        ocr_doc_area* a = table->areas[i];
        // Skipped areas leave no gap: work and areas fill side by side under count, so index k
        // means the same cell in both but may be lower than its position in table->areas.
        if (!a || !a->extra || a->attribute == kClosingRecord) continue;
        const ocr_cell_tag* tag = a->extra;
        tag_work_cell& w = work[count];
        areas[count++] = a;
        w.box = a->rect;
        if (tag->kind == kItemCell) ++items;
        // Content cells both take characters and receive a tag; item cells only take characters.
        w.takes_chars = tag->kind == kItemCell || tag->kind == kContentCell;
        if (tag->values && tag->value_count > 0 && tag->values[0]) w.text = tag->values[0]->text;
        if (tag->kind != kItemCell) {
            w.tagged = true;
            if (tag->names && tag->name_count > 0 && tag->names[0]) w.tag = tag->names[0]->text;
        }
    }
    // Gives -1 for a header that was skipped above or lies in another table; a tag side that has
    // to use such a header fails in the engine.
    auto index_of = [&](const ocr_doc_area* h) {
        for (int32_t k = 0; k < count; ++k)
            if (areas[k] == h) return k;
        return int32_t(-1);
    };
    // Turns header pointers into work indexes, stopping at the first null or after kTagHeaderMax
    // entries. In a table without item cells this and the pouring are skipped, so its content
    // cells get no characters either.
    for (int32_t k = 0; items > 0 && k < count; ++k) {
        if (!work[k].tagged) continue;
        const ocr_cell_tag* tag = areas[k]->extra;
        while (work[k].row_count < kTagHeaderMax && tag->row_headers[work[k].row_count])
            work[k].rows[work[k].row_count] = index_of(tag->row_headers[work[k].row_count]), ++work[k].row_count;
        while (work[k].column_count < kTagHeaderMax && tag->column_headers[work[k].column_count])
            work[k].columns[work[k].column_count] = index_of(tag->column_headers[work[k].column_count]),
            ++work[k].column_count;
    }
    if (items > 0) {
        tag_pour_characters(work, count, chars, char_count, choices);
        // Text is set only where value_count was already above 0, so this leaves the cell with one
        // value record to hand over, the one whose text took the characters.
        for (int32_t i = 0; i < char_count; ++i)
            if (choices[i] >= 0 && work[choices[i]].text) areas[choices[i]]->extra->value_count = 1;
        tag_build_tags(work, count, options);
    }
    LS_FREE(work);
    LS_FREE(areas);
    return 0;
}

ocr_status pour_characters(ocr_document_structure* doc, const ocr_tag_options& options) {
    const int32_t n = int32_t(doc->char_count);
    tag_char* chars = LS_ALLOC(tag_char, n);
    int32_t* choices = LS_ALLOC(int32_t, n);
    ocr_status rc = chars && choices ? 0 : 0x10001u;
    // A missing character keeps its slot so that indexes still match doc->chars; tag_skipped_code
    // rejects 0xFFFF, so it never enters a cell.
    for (int32_t i = 0; !rc && i < n; ++i)
        if (const ocr_doc_char* c = doc->chars[i]) chars[i] = tag_char{c->candidates[0].code, c->rect};
        else chars[i] = tag_char{0xFFFF, ocr_rect{}};
    if (!rc)
        each_table(doc, [&](ocr_doc_cell* table) {
            rc = tag_table(table, chars, n, choices, options);
            return rc != 0;
        });
    LS_FREE(chars);
    LS_FREE(choices);
    return rc;
}

// Frees only the arrays and the result itself. The records they point to belong to the cell tags
// until success, and release_tags frees them on failure.
void free_result(ocr_logical_structure* r) {
    if (!r) return;
    LS_FREE(r->names);
    LS_FREE(r->values);
    LS_FREE(r);
}

}  // namespace

ocr_status tag_recognize_logical_structure(uint32_t mode, const ocr_tag_options* options, uint32_t form_output,
                                           const ocr_bitmap_image* image, ocr_document_structure* document,
                                           ocr_logical_structure** result) {
    (void)form_output;
    (void)image;
    // A call refused by these checks leaves *result and the tags of an earlier call untouched.
    if (!document || !options || !result) return 0x20002u;
    if (!document->areas || document->area_count == 0) return 0x20003u;
    if (!tag_options_valid(*options)) return 0x2000eu;
    *result = nullptr;
    // Tags of an earlier call: their records are that call's result.
    release_tags(document, false);

    int d = 0;
    each_table(document, [&](ocr_doc_cell* table) {
        d = celltagging_color_tag_cells(1, &table, 0);
        return d != 0;
    });
    // Code 1 becomes the out-of-memory status and other codes go into the low bits, so 3 returns
    // 0x20003. Tables tagged before the failure are released too.
    if (d) {
        release_tags(document, true);
        return d == 1 ? 0x10001u : 0x20000u | uint32_t(d);
    }
    // Only the low 16 bits of mode count. In other modes, or with both depths 0, the cells keep
    // the tags just made and the result is still built, without poured text.
    if ((mode & 0xFFFFu) == 1 && document->chars && document->char_count > 0 &&
        (options->row_depth != 0 || options->column_depth != 0)) {
        if (pour_characters(document, *options)) {
            release_tags(document, true);
            return 0x10001u;
        }
    }
    ocr_logical_structure* out = LS_ALLOC(ocr_logical_structure, 1);
    if (!out) {
        release_tags(document, true);
        return 0x10001u;
    }
    // Counting comes after pouring because pouring changes value_count. The collecting walk
    // repeats the same conditions in the same order, so the arrays fit exactly; a count of 0
    // leaves its array null.
    uint32_t names = 0, values = 0;
    auto count = [&](ocr_doc_area* a) {
        if (!a->extra) return;
        if (a->extra->names && a->extra->name_count > 0) names += uint32_t(a->extra->name_count);
        if (a->extra->values && a->extra->value_count > 0) values += uint32_t(a->extra->value_count);
    };
    walk(document->root, count);
    if ((names && !(out->names = LS_ALLOC(ocr_item_name*, names))) ||
        (values && !(out->values = LS_ALLOC(ocr_item_value*, values)))) {
        free_result(out);
        release_tags(document, true);
        return 0x10001u;
    }
    // Copies pointers, not records: the result shares them with the tags, which is why the next
    // call releases its old tags without their records.
    auto collect = [&](ocr_doc_area* a) {
        const ocr_cell_tag* t = a->extra;
        if (!t) return;
        for (int32_t i = 0; t->names && i < t->name_count && out->name_count < names; ++i)
            out->names[out->name_count++] = t->names[i];
        for (int32_t i = 0; t->values && i < t->value_count && out->value_count < values; ++i)
            out->values[out->value_count++] = t->values[i];
    };
    walk(document->root, collect);
    *result = out;
    return 0;
}
