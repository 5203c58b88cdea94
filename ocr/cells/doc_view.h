// The document structure as the logical-structure steps read it: its layout areas (entry 0
// is the page; entries 1 on are the page area's blocks), their tables, cells and lines, the
// text lines and the characters. Read only.
#pragma once

#include <stdint.h>

#include "cells_color.h"

struct ocr_doc_view {
    const ocr_document_structure* doc;

    // Layout areas, the page counted as entry 0 (it has no record here: null).
    uint32_t area_count() const { return doc && doc->root && doc->root->blocks ? doc->root->block_count + 1 : 1; }
    const ocr_doc_block* area(uint32_t i) const {
        return i >= 1 && i < area_count() ? doc->root->blocks[i - 1] : nullptr;
    }
    static int32_t kind(const ocr_doc_block* a) { return a ? a->kind : 0; }
    static uint32_t char_count(const ocr_doc_block* a) { return a && a->chars ? a->char_count : 0; }
    static ocr_rect rect(const ocr_doc_block* a) { return a ? a->rect : ocr_rect{}; }
    // A block keeps no excluded rectangles: always empty.
    static uint32_t excluded_count(const ocr_doc_block*) { return 0; }
    static const ocr_rect* excluded(const ocr_doc_block*) { return nullptr; }
    // Children of an area: the cells of a table area; a text area has none.
    static uint32_t child_count(const ocr_doc_block* a) { return a && a->areas ? a->area_count : 0; }
    static const ocr_cell* child(const ocr_doc_block* a, uint32_t i) {
        return i < child_count(a) ? a->areas[i] : nullptr;
    }
    static uint32_t table_count(const ocr_table_area* a) { return a && a->cells ? a->cell_count : 0; }
    static const ocr_table* table(const ocr_table_area* a, uint32_t i) {
        return i < table_count(a) ? a->cells[i] : nullptr;
    }

    // Tables, cells and lines.
    static int32_t excluded(const ocr_table* t) { return t ? int32_t(t->flags & OCR_CELL_FLAG_ENGINE) : 0; }
    static uint32_t cell_count(const ocr_table* t) { return t && t->areas ? t->area_count : 0; }
    static const ocr_cell* cell(const ocr_table* t, uint32_t i) { return i < cell_count(t) ? t->areas[i] : nullptr; }
    static uint32_t line_count(const ocr_table* t) { return t && t->rules ? t->rule_count : 0; }
    static const ocr_ruled_line* line(const ocr_table* t, uint32_t i) {
        return i < line_count(t) ? t->rules[i] : nullptr;
    }
    static const ocr_table_area* cell_area(const ocr_cell* c) {
        return c ? static_cast<const ocr_table_area*>(c->owner) : nullptr;
    }
    // The table of a cell: the one of its area that lists it.
    static const ocr_table* cell_table(const ocr_cell* c) {
        const ocr_table_area* a = cell_area(c);
        for (uint32_t t = 0; t < table_count(a); ++t)
            for (uint32_t i = 0; i < cell_count(a->cells[t]); ++i)
                if (a->cells[t]->areas[i] == c) return a->cells[t];
        return nullptr;
    }
    static uint32_t cell_child_count(const ocr_cell* c) { return c && c->blocks ? c->block_count : 0; }
    static const ocr_doc_block* cell_child(const ocr_cell* c, uint32_t i) {
        return i < cell_child_count(c) ? c->blocks[i] : nullptr;
    }
    // Side 0 left, 1 top, 2 right, 3 bottom.
    static const ocr_ruled_line* cell_line(const ocr_cell* c, int side) {
        return c && side >= 0 && side < 4 ? c->frames[side] : nullptr;
    }

    uint32_t text_line_count() const { return doc && doc->lines ? doc->line_count : 0; }
    const ocr_doc_line* text_line(uint32_t i) const { return i < text_line_count() ? doc->lines[i] : nullptr; }
    uint32_t char_total() const { return doc && doc->chars ? doc->char_count : 0; }
    const ocr_doc_char* character(uint32_t i) const { return i < char_total() ? doc->chars[i] : nullptr; }
};
