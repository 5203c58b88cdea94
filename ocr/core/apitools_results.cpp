/*
 * Allocates the record arrays of a recognition result, fills them, and turns their pointer fields
 * into real addresses. The copy routines take the room from the count and replace it with the
 * number kept; characters, lines and boxes that are cut short are closed with end records. Linking
 * must follow copying, because it takes addresses inside the final arrays. Its cursors walk from
 * one closing mark to the next and give each record the start of its own run; until then a pointer
 * field holds only a flag or an index.
 */
#include "apitools_results.h"

#include <string.h>

#include "memcorewrapper.h"

namespace {
// Closes a character array: step_chars stops at code 0xfffe.
ocr_result_char end_char() {
    ocr_result_char c{};
    c.candidates[0].code = 0xfffe;
    c.certainty = 999;
    return c;
}
// Both words are set to -1, though is_end_line accepts either one.
ocr_result_line end_line() {
    ocr_result_line l{};
    l.word1 = -1;
    l.word2 = -1;
    l.kind = 3;
    return l;
}
// Kind 12 closes a group of boxes and kind -2 ends the whole array; the other fields stay zero.
ocr_result_box box_of(int16_t kind) {
    ocr_result_box b{};
    b.kind = kind;
    return b;
}
bool is_control(uint16_t code) { return code == 10 || code == 11 || code == 12; }
bool is_end_line(const ocr_result_line& l) { return l.word1 == -1 || l.word2 == -1; }
// A pointer word before linking: -1 none, else non-zero (or an index for boxes).
intptr_t word_of(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Cursor step: past the next record whose first code is the mark; false when the end of
// the text (0xfffe) or of the array comes first.
bool step_chars(const ocr_result& r, uint32_t& cursor, uint16_t mark) {
    // The cursor moves on before the code is compared, so it comes to rest on the first record of
    // the next run. For A B 11 C and mark 11 it goes from 0 to 3. Other controls are walked over:
    // a search for 12 passes each 11. If the array runs out the cursor equals char_count, which
    // callers check before using it.
    while (cursor < r.char_count) {
        uint16_t code = r.chars[cursor].candidates[0].code;
        ++cursor;
        if (code == mark) return true;
        if (code == 0xfffe) return false;
    }
    return true;
}
}  // namespace

// Each capacity word packs two counts, the low half for characters or boxes and the high half for
// lines or areas: 0x00050064 asks for 100 characters and 5 lines. A zero count leaves its array
// null and is no failure. Whatever the result held before is overwritten without being freed.
int apitools_alloc_result(uint32_t capacity1, uint32_t capacity2, ocr_result* result) {
    memset(result, 0, sizeof *result);
    uint32_t chars = capacity1 & 0xffff, lines = capacity1 >> 16, boxes = capacity2 & 0xffff, areas = capacity2 >> 16;
    bool ok = true;
    if (chars && !(result->chars = static_cast<ocr_result_char*>(
                       ocr_mem_calloc(chars, sizeof(ocr_result_char), OCR_MEM_HERE)))) ok = false;
    if (ok && lines && !(result->lines = static_cast<ocr_result_line*>(
                             ocr_mem_calloc(lines, sizeof(ocr_result_line), OCR_MEM_HERE)))) ok = false;
    if (ok && boxes && !(result->boxes = static_cast<ocr_result_box*>(
                             ocr_mem_calloc(boxes, sizeof(ocr_result_box), OCR_MEM_HERE)))) ok = false;
    if (ok && areas && !(result->areas = static_cast<ocr_result_area*>(
                             ocr_mem_calloc(areas, sizeof(ocr_result_area), OCR_MEM_HERE)))) ok = false;
    // All or nothing: after the first failure no further array is requested, those already
    // obtained are released, and the result is zeroed so that no freed pointer remains in it.
    if (!ok) {
        ocr_mem_free(result->chars, OCR_MEM_HERE);
        ocr_mem_free(result->lines, OCR_MEM_HERE);
        ocr_mem_free(result->boxes, OCR_MEM_HERE);
        ocr_mem_free(result->areas, OCR_MEM_HERE);
        memset(result, 0, sizeof *result);
        return 0;
    }
    // The counts start out as capacities; the copy routines read them as the room available and
    // then lower them to what was stored.
    result->char_count = chars;
    result->line_count = lines;
    result->box_count = boxes;
    result->area_count = areas;
    return 1;
}

int apitools_alloc_chars(ocr_result* result, ocr_text_info* info, uint16_t textLines, uint16_t directionWord,
                         uint16_t count) {
    // The info is filled in even when the allocation below fails. A direction word of 0x0102 gives
    // direction 2 and reserved 1.
    info->text_lines = textLines;
    info->direction = static_cast<BYTE>(directionWord & 0xff);
    info->reserved = static_cast<BYTE>(directionWord >> 8);
    info->char_count = count;
    // One record is requested even for a count of 0, so a null pointer can only mean failure.
    result->chars = static_cast<ocr_result_char*>(
        ocr_mem_calloc(count ? count : 1, sizeof(ocr_result_char), OCR_MEM_HERE));
    if (!result->chars) {
        result->char_count = 0;
        return 0;
    }
    result->char_count = count;
    return 1;
}

void apitools_copy_result_chars(ocr_result_char* dest, uint32_t* count, const ocr_result_char* source,
                                uint32_t sourceCount) {
    // On entry the count is the room in dest, on return the number of records kept.
    uint32_t n = *count;
    if (!dest || n == 0 || sourceCount == 0 || !source) {
        *count = 0;
        return;
    }
    if (n >= sourceCount) {
        memcpy(dest, source, sizeof *dest * sourceCount);
        *count = sourceCount;
    } else if (n == 1) {
        dest[0] = end_char();
    } else {
        memcpy(dest, source, sizeof *dest * n);
        // The text was cut, so it needs an end mark. A control just before the last slot is
        // replaced by the mark, which saves a record. With room for 4, A B 10 C D becomes A B end
        // with count 3, while A B C D E becomes A B C end with count 4.
        if (is_control(dest[n - 2].candidates[0].code)) {
            dest[n - 2] = end_char();
            *count = n - 1;
        } else {
            dest[n - 1] = end_char();
        }
    }
}

void apitools_copy_result_lines(ocr_result_line* dest, uint32_t* count, const ocr_result_line* source,
                                uint32_t sourceCount) {
    uint32_t n = *count;
    if (!dest || n == 0 || sourceCount == 0 || !source) {
        *count = 0;
        return;
    }
    if (n >= sourceCount) {
        memcpy(dest, source, sizeof *dest * sourceCount);
        *count = sourceCount;
    } else if (n == 1) {
        dest[0] = end_line();
    } else {
        memcpy(dest, source, sizeof *dest * n);
        // If the line before the last slot is already an end line, the copy stops there instead of
        // adding a second one: with room for 3, L end L L keeps just L end.
        if (!is_end_line(dest[n - 2]))
            dest[n - 1] = end_line();
        else
            *count = n - 1;
    }
}

void apitools_copy_result_areas(ocr_result_area* dest, uint32_t* count, const ocr_result_area* source,
                                uint32_t sourceCount) {
    uint32_t n = *count;
    if (!dest || n == 0 || sourceCount == 0 || !source) {
        *count = 0;
        return;
    }
    // Areas get no end record; surplus ones are dropped and the count alone tells where the array
    // ends.
    if (n > sourceCount) n = sourceCount;
    memcpy(dest, source, sizeof *dest * n);
    *count = n;
}

void apitools_copy_result_boxes(ocr_result_box* dest, uint32_t* count, const ocr_result_box* source,
                                uint32_t sourceCount) {
    uint32_t n = *count;
    if (!dest || n == 0 || sourceCount == 0 || !source) {
        *count = 0;
        return;
    }
    if (n >= sourceCount) {
        memcpy(dest, source, sizeof *dest * sourceCount);
        *count = sourceCount;
    } else if (n == 1) {
        dest[0] = box_of(-2);
    } else if (n == 2) {
        // A cut array ends with two boxes, 12 to close the last group and -2 to end the array.
        // With room for one, only the -2 fits.
        dest[0] = box_of(12);
        dest[1] = box_of(-2);
    } else {
        memcpy(dest, source, sizeof *dest * n);
        // If the cut falls one box after a group's close, that close is reused: with room for 5, b
        // b 12 b b becomes b b 12 -2 with count 4. Otherwise the last two slots are overwritten
        // with 12 and -2.
        if (dest[n - 3].kind == 12) {
            dest[n - 2] = box_of(-2);
            *count = n - 1;
        } else {
            dest[n - 2] = box_of(12);
            dest[n - 1] = box_of(-2);
        }
    }
}

void apitools_link_result_lines(ocr_result* r) {
    if (!r->chars || r->char_count == 0 || !r->lines) return;
    // Lines take their text in array order: each gets the cursor's position, then the cursor moves
    // past the next 11. A line marked -1 gets no text and leaves the cursor where it is.
    uint32_t cursor = 0;
    bool exhausted = false;
    for (uint32_t i = 0; i < r->line_count; ++i) {
        ocr_result_line& l = r->lines[i];
        if (is_end_line(l)) {
            l.chars = nullptr;
            l.boxes = nullptr;
            continue;
        }
        if (word_of(l.chars) == -1 || exhausted || cursor >= r->char_count) {
            l.chars = nullptr;
        } else {
            l.chars = &r->chars[cursor];
            // Once the end of the text has been met, later lines get null even if more records
            // follow in the array.
            if (!step_chars(*r, cursor, 11)) exhausted = true;
        }
        // Before linking, this field holds a box index, and 0 is a valid one, so it is checked by
        // range and not for null. Link a result only once: an address already stored here would be
        // read as an index.
        intptr_t box = word_of(l.boxes);
        l.boxes = (box < 0 || static_cast<uintptr_t>(box) >= r->box_count || !r->boxes) ? nullptr : &r->boxes[box];
    }
}

void apitools_link_result_areas(ocr_result* r) {
    if (!r->areas) return;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < r->area_count; ++i) {
        ocr_result_area& a = r->areas[i];
        // A null field means the area has no text, so it must not use up a run.
        if (!a.chars) continue;
        if (!r->chars || cursor >= r->char_count) {
            a.chars = nullptr;
            continue;
        }
        a.chars = &r->chars[cursor];
        step_chars(*r, cursor, 12);
    }
}

namespace {
// Types 5 and 6: areas with lines; charsToo links kind-0 areas' and lines' characters.
void link_areas_lines(ocr_result* r, bool charsToo) {
    if (!r->areas) return;
    // Each array has its own cursor, so areas must appear in the same order as their runs. Kind 0
    // takes characters up to a 12; kind 1 takes lines up to an end line and boxes up to a kind 12.
    uint32_t charCursor = 0, lineCursor = 0, boxCursor = 0;
    for (uint32_t i = 0; i < r->area_count; ++i) {
        ocr_result_area& a = r->areas[i];
        if (a.kind == 0) {
            if (!charsToo) continue;
            if (!a.chars) continue;
            if (!r->chars || charCursor >= r->char_count) {
                a.chars = nullptr;
                continue;
            }
            a.chars = &r->chars[charCursor];
            step_chars(*r, charCursor, 12);
        } else if (a.kind == 1) {
            if (a.lines) {
                if (!r->lines || lineCursor >= r->line_count) {
                    a.lines = nullptr;
                } else {
                    a.lines = &r->lines[lineCursor];
                    // The increment inside the test also steps over the end line, so the next area
                    // starts right behind it. The box loop below does the same with kind 12.
                    while (lineCursor < r->line_count && !is_end_line(r->lines[lineCursor++])) {
                    }
                }
            }
            if (a.boxes) {
                if (!r->boxes || boxCursor >= r->box_count) {
                    a.boxes = nullptr;
                } else {
                    a.boxes = &r->boxes[boxCursor];
                    while (boxCursor < r->box_count && r->boxes[boxCursor++].kind != 12) {
                    }
                }
            }
        } else if (charsToo) {
            // Any other kind ends the area pass here; without charsToo it is merely passed over.
            break;
        }
    }
    // Lines go on from where the last kind-0 area left the character cursor, so this pass must
    // follow the area pass, and area text must come before line text in the array.
    if (!charsToo || !r->lines) return;
    for (uint32_t i = 0; i < r->line_count; ++i) {
        ocr_result_line& l = r->lines[i];
        if (!l.chars) continue;
        if (!r->chars || charCursor >= r->char_count) {
            l.chars = nullptr;
            continue;
        }
        l.chars = &r->chars[charCursor];
        step_chars(*r, charCursor, 11);
    }
}
}  // namespace

void apitools_link_result_areas_lines(ocr_result* r) { link_areas_lines(r, true); }
// Leaves the character fields of areas and lines as they came.
void apitools_link_result_areas_lines2(ocr_result* r) { link_areas_lines(r, false); }

int ocrapi_copy_text_result(const ocr_result_char* chars, uint32_t charCount, const ocr_result_box* boxes,
                            uint32_t boxCount, const ocr_text_info* summary, ocr_result* out, ocr_text_info* outInfo) {
    uint32_t words[2];
    // Bytes 4 to 11 of the summary are read as the two packed capacity words of
    // apitools_alloc_result, so this relies on the field layout of ocr_text_info.
    memcpy(words, reinterpret_cast<const BYTE*>(summary) + 4, sizeof words);
    if (!apitools_alloc_result(words[0], words[1], out)) return 0;
    apitools_copy_result_chars(out->chars, &out->char_count, chars, charCount);
    apitools_copy_result_boxes(out->boxes, &out->box_count, boxes, boxCount);
    *outInfo = *summary;
    return 1;
}

// Replaces the record at the index with k records and leaves the index on the last of them, so
// that a caller's increment reaches the next old record. With count 5, index 2 and k 3, the count
// becomes 7, the index 4, and old records 3 and 4 move to 5 and 6.
int ocrapi_insert_char_records(ocr_result_char** array, uint32_t* count, uint32_t* index,
                               const ocr_result_char* records, uint32_t k) {
    if (*index >= *count) return 0;
    // With k 0 the old record stays and the call still succeeds; with k 1 it is overwritten in
    // place without a new array.
    if (k <= 1) {
        if (k == 1) (*array)[*index] = records[0];
        return 1;
    }
    // Added in 64 bits so that the sum cannot wrap before the allocation.
    uint64_t grown = static_cast<uint64_t>(*count) + k - 1;
    auto* fresh = static_cast<ocr_result_char*>(ocr_mem_malloc(sizeof(ocr_result_char) * grown, OCR_MEM_HERE));
    if (!fresh) return 0;
    memcpy(fresh, *array, sizeof(ocr_result_char) * *index);
    memcpy(fresh + *index, records, sizeof(ocr_result_char) * k);
    memcpy(fresh + *index + k, *array + *index + 1, sizeof(ocr_result_char) * (*count - *index - 1));
    // The old array is freed only after all copying, so a failed allocation leaves array, count
    // and index untouched. Other pointers into the old array are invalid from here on, so linking
    // has to come later.
    ocr_mem_free(*array, OCR_MEM_HERE);
    *array = fresh;
    *count = static_cast<uint32_t>(grown);
    *index += k - 1;
    return 1;
}
