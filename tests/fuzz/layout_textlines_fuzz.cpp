// Arbitrary boxes through the input builders and the four text-line drivers. Input: one
// byte of options, then records of nine bytes (a kind byte and four u16 coordinates); bytes
// left over after the records run it as the page pass of a colour document.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "color/recognizedocument_layout.h"
#include "layout_doubles.h"
#include "memcorewrapper.h"
#include "segline_text.h"

namespace {

// The result is signed, so callers cast it back to uint16_t before masking.
int16_t u16(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

}  // namespace

// Sorts the records into boxes, characters, rules and areas, turns these into layout objects,
// drops the malformed ones and runs one of the four drivers over the rest.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t options = data[0];
    ++data, --size;
    size_t records = size / 9;
    // The cap also keeps the list sizes well inside the uint16_t counts used below.
    if (records > 400) records = 400;
    const int w = 4096, h = 4096;
    std::vector<ocr_result_char> drawn;
    std::vector<segline_cc_rect> nest;
    std::vector<segline_rule_segment> rules;
    std::vector<segline_area_box> areas[3];
    for (size_t i = 0; i < records; ++i) {
        const uint8_t* r = data + i * 9;
        // Masking keeps coordinates in 0 to 4095, inside the 4096 by 4096 page: 0x9234 becomes
        // 0x234, or 564. The corners are not put in order, so x2 may be less than x1.
        uint16_t x1 = uint16_t(u16(r + 1)) & 0xFFF, y1 = uint16_t(u16(r + 3)) & 0xFFF;
        uint16_t x2 = uint16_t(u16(r + 5)) & 0xFFF, y2 = uint16_t(u16(r + 7)) & 0xFFF;
        switch (r[0] & 7) {
            case 0:
            case 1:
            case 2:
                nest.push_back({0, x1, y1, x2, y2, 0, 0});
                break;
            case 3: {
                ocr_result_char c{};
                c.candidates[0].code = r[0] & 0x80 ? 0x20 : 0x41;
                c.box = {x1, y1, x2, y2};
                drawn.push_back(c);
                break;
            }
            case 4:
                rules.push_back({x1, y1, x2, y2, uint16_t(r[0] & 8 ? 4 : 0)});
                break;
            default:
                // Kinds 5, 6 and 7 go to area lists 0, 1 and 2.
                areas[(r[0] & 7) - 5].push_back({x1, y1, x2, y2, 0, uint16_t(r[0] >> 4)});
        }
    }
    segline_area_lists lists{};
    // The lists point into the vectors, which must not grow from here on. Pair 1 stays empty.
    lists.pairs[0] = {16, uint16_t(areas[0].size()), areas[0].data()};
    lists.pairs[2] = {32, uint16_t(areas[1].size()), areas[1].data()};
    lists.pairs[3] = {48, uint16_t(areas[2].size()), areas[2].data()};
    segline_rule_list rl{uint16_t(rules.size()), rules.data()};
    ocr_object_list all{}, figures{}, tables{}, rule_objects{}, framed{}, thin{}, input{}, C{}, L{}, B{};
    segline_make_objects_from_areas(&lists, &rl, nest.data(), int(nest.size() / 8), &all, &figures, &tables,
                                    &rule_objects, &framed, &thin, w, h);
    segline_make_text_area_objects(nest.data(), int(nest.size()), w, h, &all, &input);
    ocr_image_args region{};
    region.start = 0;
    // The corner is packed with x in the low half and y in the high half, giving 0x0FFF0FFF.
    region.end = uint32_t(w - 1) | uint32_t(h - 1) << 16;
    segline_make_char_objects(drawn.data(), int(drawn.size()), w, h, &region, &all, &input);
    // The drivers take well-formed boxes only (the builders make no other).
    for (int i = 0; i < input.count; ++i) {
        // Objects are marked first and removed after the loop, so the indexes stay valid while it
        // runs.
        ocr_layout_object* o = input.items[i];
        if (o->x2 < o->x1 || o->y2 < o->y1) o->mark = -99;
    }
    segline_list_remove_marked(&input, -99);
    segline_set_join_blocks_flag(options >> 7);
    // Bits 4 to 6 become a value from 0 to 896 in steps of 128. Options of 0xD6 turn joining on,
    // give 640 and 2 here, and pick the layout driver.
    segline_extract_args a{&input, &C, &L, &B, &all, int32_t(options & 0x70) * 8, options & 3};
    colour_pass_counter = size % 9 ? 1 : 0;
    switch ((options >> 2) & 3) {
        case 0: segline_extract_text_lines(&a); break;
        case 1: segline_extract_text_lines_layout(&a); break;
        case 2: segline_extract_text_lines_strict(&a); break;
        default: segline_extract_text_lines_hinted(&a); break;
    }
    // The counter is global and outlives this call, so it is put back to 0.
    colour_pass_counter = 0;
    ocr_object_list* free_lists[] = {&all, &figures, &tables, &rule_objects, &framed, &thin, &input, &C, &L, &B};
    for (ocr_object_list* l : free_lists) segline_free_object_list(l);
    return 0;
}
