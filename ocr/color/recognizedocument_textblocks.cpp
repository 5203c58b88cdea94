/*
 * Turns lists of recognised character records into the blocks, lines and characters of a document
 * area, and gathers characters that no block has used yet into extra blocks. Leftover characters
 * are first numbered as component records, grouped by the segmentation step, and then pass through
 * the same block building as other segment areas. The number carried in each record leads back to
 * the caller's character, whose colours are copied. A block owns its characters, while its lines
 * hold further pointers to the same ones. Building stops at the first failure, and the error paths
 * release what was half built.
 */
#include <string.h>

#include <algorithm>

#include "core_services.h"
#include "layout_services.h"
#include "recognizedocument.h"

namespace {

// Code 10 closes a line, 12 closes a block's record list, and 0xFFFE ends the stretch in which
// lines are looked for.
constexpr uint16_t kEndOfLine = 10, kEndOfBlock = 12, kEndOfText = 0xFFFE;

bool is_real(const ocr_doc_char* c) { return c && !recognizedocument_is_control_code(c->candidates[0].code); }

// Grows the area's block list by n entries (a new list when it had none).
bool grow_blocks(ocr_doc_area* area, uint32_t n) {
    // The count stays as it was; the caller raises it as each block is stored, so freeing a partly
    // filled list touches stored entries only. If memory fails, the old list remains in the area.
    ocr_doc_block** grown = COLOR_ALLOC(ocr_doc_block*, size_t(area->block_count) + n);
    if (!grown) return false;
    if (area->blocks) memcpy(grown, area->blocks, sizeof(ocr_doc_block*) * area->block_count);
    COLOR_FREE(area->blocks);
    area->blocks = grown;
    return true;
}

// Inner arrays go before the arrays that point to them. The final clear leaves null pointers and
// zero counts, so a second call finds nothing to free.
void free_extraction(ocr_segment_result* r) {
    for (int i = 0; r->areas && i < r->area_count; ++i) COLOR_FREE(r->areas[i].chars);
    COLOR_FREE(r->areas);
    for (int i = 0; r->groups && i < r->group_count; ++i) COLOR_FREE(r->groups[i].rects);
    COLOR_FREE(r->groups);
    COLOR_FREE(r->rules);
    COLOR_FREE(r->cells);
    if (r->page_copy) {
        COLOR_FREE(r->page_copy->bits);
        COLOR_FREE(r->page_copy);
    }
    memset(r, 0, sizeof *r);
}

}  // namespace

// Code 32 counts as well, so such a character takes no given colours and does not widen its line's
// box.
int recognizedocument_is_control_code(uint16_t code) {
    switch (code) {
    case 10:
    case 11:
    case 12:
    case 32:
    case 0x8140:
    case 0xFFFD:
    case 0xFFFE:
    case 0xFFFF: return 1;
    default: return 0;
    }
}

// Makes one record for each given character, in the same order. The optional second list copies
// pointers, so the characters themselves still belong to the caller.
int recognizedocument_make_emf_components(ocr_doc_char* const* given, uint32_t count, ocr_result_char** out,
                                          ocr_doc_char*** out_given) {
    *out = nullptr;
    if (out_given) *out_given = nullptr;
    if (!count) return 0;
    ocr_result_char* comps = COLOR_ALLOC(ocr_result_char, count);
    ocr_doc_char** copy = out_given ? COLOR_ALLOC(ocr_doc_char*, count) : nullptr;
    if (!comps || (out_given && !copy)) {
        COLOR_FREE(comps);
        COLOR_FREE(copy);
        return 1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const ocr_doc_char* g = given ? given[i] : nullptr;
        if (copy) copy[i] = given ? given[i] : nullptr;
        // The position is stored in the distance field, which recognizedocument_make_chars later
        // reads to find the given character again. Null entries keep their slot too, so the
        // numbering stays in step with the given list.
        comps[i].candidates[0].distance = uint16_t(i);
        if (!g) continue;
        comps[i].candidates[0].code = g->candidates[0].code;
        comps[i].certainty = int32_t(g->certainty);
        comps[i].box = g->rect;
    }
    *out = comps;
    if (out_given) *out_given = copy;
    return 0;
}

// The records come without a count, so the list must contain a code 12 record to end the scan. A
// null list gives an empty result and success; after a memory failure the outputs are null and
// zero.
int recognizedocument_make_chars(const ocr_result_char* chars, ocr_doc_char* const* given, uint32_t given_count,
                                 ocr_doc_char*** out, uint32_t* count) {
    *out = nullptr;
    *count = 0;
    if (!chars) return 0;
    uint32_t n = 0;
    while (chars[n].candidates[0].code != kEndOfBlock) ++n;
    ++n;  // the end-of-block record is kept
    ocr_doc_char** list = COLOR_ALLOC(ocr_doc_char*, n);
    if (!list) return 1;
    for (uint32_t i = 0; i < n; ++i) {
        ocr_doc_char* c = COLOR_ALLOC(ocr_doc_char, 1);
        if (!c) {
            // Just the first i entries exist at this point, so the cleanup stops there.
            for (uint32_t k = 0; k < i; ++k) COLOR_FREE(list[k]);
            COLOR_FREE(list);
            return 1;
        }
        const ocr_result_char& r = chars[i];
        c->candidates[0].code = r.candidates[0].code;
        c->certainty = uint32_t(r.certainty);
        c->rect = r.box;
        c->rect2 = r.cut_box;
        if (!recognizedocument_is_control_code(r.candidates[0].code)) {
            c->candidates[0].distance = 1;
            // On input the distance is an index into the given list, while the new character's own
            // distance is simply set to 1. A record with distance 7 takes the colours of given[7];
            // if given_count is 5 or that entry is null, no colours are copied.
            const uint32_t from = r.candidates[0].distance;
            if (given && from < given_count && given[from]) {
                const ocr_doc_char* g = given[from];
                // The caller's colours, without the palette references of its own run.
                c->color = g->color;
                c->color.color = nullptr;
                c->color.index = 0;
                c->color.valid = 1;
                c->color2 = g->color2;
                c->color2.color = nullptr;
                c->color2.index = 0;
                c->color2.valid = 1;
            }
        }
        list[i] = c;
    }
    *out = list;
    *count = n;
    return 0;
}

// The line gets its own pointer array over characters that the block owns, and each character is
// pointed back to the line. The sole failure is that array's allocation, so a failed line holds
// nothing further to free.
int recognizedocument_make_line(ocr_doc_char** chars, uint32_t count, ocr_doc_block* block, ocr_doc_line* line) {
    line->block = block;
    line->direction = block->direction;
    line->char_count = 0;
    line->chars = nullptr;
    if (count) {
        line->chars = COLOR_ALLOC(ocr_doc_char*, count);
        if (!line->chars) return 1;
        memcpy(line->chars, chars, sizeof(ocr_doc_char*) * count);
        line->char_count = count;
    }
    // The first character that is not a control code sets the box and later ones widen it:
    // (10,5,20,15) and (18,3,30,14) give (10,3,30,15). Without such a character the box is left
    // untouched.
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        ocr_doc_char* c = chars[i];
        if (!c) continue;
        c->line = line;
        c->direction = line->direction;
        if (!is_real(c)) continue;
        if (!any) {
            line->x1 = int16_t(c->rect.left);
            line->y1 = int16_t(c->rect.top);
            line->x2 = int16_t(c->rect.right);
            line->y2 = int16_t(c->rect.bottom);
            any = true;
        } else {
            line->x1 = std::min<int16_t>(line->x1, int16_t(c->rect.left));
            line->y1 = std::min<int16_t>(line->y1, int16_t(c->rect.top));
            line->x2 = std::max<int16_t>(line->x2, int16_t(c->rect.right));
            line->y2 = std::max<int16_t>(line->y2, int16_t(c->rect.bottom));
        }
    }
    return 0;
}

// Lines give up their pointer arrays only; the characters are freed once, through the block's own
// list. Null lists and null lines are skipped, so a partly built block can be passed as well.
int recognizedocument_free_color_document(ocr_doc_block* block) {
    if (!block) return 0;
    for (uint32_t i = 0; block->lines && i < block->line_count; ++i)
        if (ocr_doc_line* l = block->lines[i]) {
            COLOR_FREE(l->chars);
            COLOR_FREE(l);
        }
    COLOR_FREE(block->lines);
    for (uint32_t i = 0; block->chars && i < block->char_count; ++i) COLOR_FREE(block->chars[i]);
    COLOR_FREE(block->chars);
    COLOR_FREE(block);
    return 0;
}

// The area itself stays and is reset to an empty list, ready to be filled again.
void recognizedocument_free_block_list(ocr_doc_area* area) {
    if (!area) return;
    for (uint32_t i = 0; area->blocks && i < area->block_count; ++i) recognizedocument_free_color_document(area->blocks[i]);
    COLOR_FREE(area->blocks);
    area->blocks = nullptr;
    area->block_count = 0;
}

int recognizedocument_make_block(const ocr_segment_area* record, ocr_doc_char* const* given, uint32_t given_count,
                                 ocr_doc_area* area, ocr_doc_block** out) {
    *out = nullptr;
    // The line counter is never set before it is raised below, so this code relies on COLOR_ALLOC
    // returning zeroed memory.
    ocr_doc_block* b = COLOR_ALLOC(ocr_doc_block, 1);
    if (!b) return 1;
    b->area = area;
    b->kind = 0;
    b->rect = {uint16_t(record->x1), uint16_t(record->y1), uint16_t(record->x2), uint16_t(record->y2)};
    b->direction = record->direction;
    if (recognizedocument_make_chars(record->chars, given, given_count, &b->chars, &b->char_count)) {
        COLOR_FREE(b);
        return 1;
    }
    for (uint32_t i = 0; i < b->char_count; ++i) b->chars[i]->block = b;
    if (b->char_count && b->chars[0]->candidates[0].code != kEndOfText) {
        // Lines are counted first to size the array. For the codes A, B, 10, C, 10, 12 there are
        // two lines, holding entries 0 to 1 and entry 3. The code 10 records stay in the block but
        // in no line, as do characters after the last of them.
        uint32_t lines = 0, end = 0;
        while (end < b->char_count && b->chars[end]->candidates[0].code != kEndOfText) {
            if (b->chars[end]->candidates[0].code == kEndOfLine) ++lines;
            ++end;
        }
        if (lines) {
            b->lines = COLOR_ALLOC(ocr_doc_line*, lines);
            if (!b->lines) {
                recognizedocument_free_color_document(b);
                return 1;
            }
            uint32_t first = 0;
            for (uint32_t i = 0; i < end && b->line_count < lines; ++i) {
                if (b->chars[i]->candidates[0].code != kEndOfLine) continue;
                ocr_doc_line* l = COLOR_ALLOC(ocr_doc_line, 1);
                if (!l || recognizedocument_make_line(b->chars + first, i - first, b, l)) {
                    // The new line is not yet in the block's list, so freeing the block would miss
                    // it.
                    COLOR_FREE(l);
                    recognizedocument_free_color_document(b);
                    return 1;
                }
                b->lines[b->line_count++] = l;
                first = i + 1;
            }
        }
    }
    *out = b;
    return 0;
}

// A failure empties the area's whole list, including blocks it held before the call. An empty or
// null input counts as success and changes nothing.
int recognizedocument_add_emf_textblocks(const ocr_segment_area* blocks, int count, ocr_doc_char* const* given,
                                         uint32_t given_count, ocr_doc_area* area) {
    if (!area || count <= 0 || !blocks) return 0;
    if (!grow_blocks(area, uint32_t(count))) {
        recognizedocument_free_block_list(area);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        ocr_doc_block* b = nullptr;
        if (int rc = recognizedocument_make_block(&blocks[i], given, given_count, area, &b)) {
            recognizedocument_free_block_list(area);
            return rc;
        }
        area->blocks[area->block_count++] = b;
    }
    return 0;
}

// A flag of 1 marks a character already placed; if all are, the page is left alone. Otherwise the
// full list is passed on with its flags, not just the unused part, so that positions still match
// the given list.
int recognizedocument_add_leftover_characters(ocr_doc_char* const* given, uint32_t count, uint32_t* used,
                                              ocr_doc_area* page) {
    if (!page || !count || !used) return 0;
    bool all_used = true;
    for (uint32_t i = 0; i < count && all_used; ++i) all_used = used[i] == 1;
    if (all_used) return 0;
    ocr_result_char* comps = nullptr;
    if (recognizedocument_make_emf_components(given, count, &comps, nullptr)) {
        recognizedocument_free_block_list(page);
        return 1;
    }
    // Starts zeroed so that the release below also works when the grouping step fails before
    // filling it.
    ocr_segment_result result{};
    int rc = segline_make_textblocks_from_chars(comps, int(count), used, &result);
    // The blocks copy what they need from the records, so the extraction can be freed afterwards.
    // If grouping fails with 1 the page loses its blocks; with another status it keeps them.
    if (!rc) rc = recognizedocument_add_emf_textblocks(result.areas, result.area_count, given, count, page);
    else if (rc == 1) recognizedocument_free_block_list(page);
    free_extraction(&result);
    COLOR_FREE(comps);
    return rc;
}
