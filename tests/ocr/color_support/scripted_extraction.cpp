/*
 * Answers the text-block extraction from a script that the test fills in beforehand.
 * make_emf_block flattens lines of characters into one record list with end codes, and
 * extraction() holds the single script that the whole test program shares. The replacement
 * function logs its input there, then copies the scripted blocks out. Nothing here resets the
 * script, so a test has to clear what an earlier one left.
 */
#include "scripted_extraction.h"

#include <string.h>

#include "memcorewrapper.h"

namespace colortest {

emf_block make_emf_block(ocr_rect rect, const std::vector<std::vector<emf_char>>& lines, uint8_t direction) {
    emf_block b;
    b.rect = rect;
    b.direction = direction;
    for (const auto& line : lines) {
        for (const emf_char& c : line) {
            ocr_result_char r{};
            r.candidates[0].code = c.code;
            // The distance field carries the index of the given character, not a distance.
            r.candidates[0].distance = c.given;
            r.certainty = 90;
            r.box = r.cut_box = c.rect;
            b.records.push_back(r);
        }
        ocr_result_char end{};
        end.candidates[0].code = 10;
        b.records.push_back(end);
    }
    // Lines of two and one characters thus give six records: two characters, 10, one character,
    // 10, 12.
    ocr_result_char close{};
    close.candidates[0].code = 12;
    b.records.push_back(close);
    return b;
}

extraction_script& extraction() {
    static extraction_script s;
    return s;
}

int script_blocks(ocr_segment_result* r) {
    const auto& blocks = extraction().blocks;
    memset(r, 0, sizeof *r);
    // An empty script is a success with no areas.
    if (blocks.empty()) return 0;
    r->areas = static_cast<ocr_segment_area*>(ocr_mem_calloc(blocks.size(), sizeof(ocr_segment_area), OCR_MEM_HERE));
    if (!r->areas) return 1;
    for (const emf_block& b : blocks) {
        ocr_segment_area& a = r->areas[r->area_count];
        a.x1 = int16_t(b.rect.left), a.y1 = int16_t(b.rect.top), a.x2 = int16_t(b.rect.right), a.y2 = int16_t(b.rect.bottom);
        a.direction = b.direction;
        a.chars = static_cast<ocr_result_char*>(ocr_mem_calloc(b.records.size(), sizeof(ocr_result_char), OCR_MEM_HERE));
        if (!a.chars) {
            free_script_result(r);
            return 1;
        }
        memcpy(a.chars, b.records.data(), b.records.size() * sizeof(ocr_result_char));
        // Counted only once its records are in place, so the cleanup after a failed allocation
        // walks finished areas only.
        ++r->area_count;
    }
    return 0;
}

void free_script_result(ocr_segment_result* r) {
    for (int i = 0; r->areas && i < r->area_count; ++i) ocr_mem_free(r->areas[i].chars, OCR_MEM_HERE);
    ocr_mem_free(r->areas, OCR_MEM_HERE);
    memset(r, 0, sizeof *r);
}

}  // namespace colortest

// The extraction as the colour steps call it.
int segline_make_textblocks_from_chars(const ocr_result_char* chars, int count, uint32_t* flags,
                                       ocr_segment_result* result) {
    colortest::extraction_script& s = colortest::extraction();
    ++s.calls;
    // The input is logged before the answer is looked at, so failing calls are recorded too; they
    // return without touching the result.
    s.flags_seen.assign(flags, flags + count);
    s.components_seen.assign(chars, chars + count);
    if (s.answer) return s.answer;
    return colortest::script_blocks(result);
}
