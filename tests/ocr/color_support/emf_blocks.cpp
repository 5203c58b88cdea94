/*
 * Flattens lines of given characters into one run of result records, with marker records for line
 * ends and the block end.
 */
#include "emf_blocks.h"

namespace colortest {

emf_block make_emf_block(ocr_rect rect, const std::vector<std::vector<emf_char>>& lines, uint8_t direction) {
    emf_block b;
    b.rect = rect;
    b.direction = direction;
    for (const auto& line : lines) {
        for (const emf_char& c : line) {
            ocr_result_char r{};
            r.candidates[0].code = c.code;
            // The distance field carries the index of the given character here.
            r.candidates[0].distance = c.given;
            r.certainty = 90;
            r.box = r.cut_box = c.rect;
            b.records.push_back(r);
        }
        // Added for an empty line too. Lines of 2 and 1 characters give 6 records: two characters,
        // 10, one character, 10, 12.
        ocr_result_char end{};
        end.candidates[0].code = 10;
        b.records.push_back(end);
    }
    ocr_result_char close{};
    close.candidates[0].code = 12;
    b.records.push_back(close);
    return b;
}

}  // namespace colortest
