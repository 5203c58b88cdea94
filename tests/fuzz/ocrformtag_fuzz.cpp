// Caller records of form tagging and form-type identification: segmentation cells with
// boxes, kinds and header numbers (also outside the cell array), characters and options;
// then text blocks of a page and form types whose Shift-JIS keywords come from the input.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "cells.h"
#include "fuzz_bytes.h"
#include "tag_engine.h"

namespace {

// Right and bottom are added to left and top, so a box is never inverted: left and top reach 255,
// right and bottom 510. The commas fix the order in which the bytes are taken.
ocr_rect box_of(fuzz_bytes& in) {
    ocr_rect r{};
    r.left = in.byte(), r.top = in.byte();
    r.right = uint16_t(r.left + in.byte()), r.bottom = uint16_t(r.top + in.byte());
    return r;
}

void tagging(fuzz_bytes& in) {
    const int cells = 1 + in.byte() % 12;
    std::vector<tbl_cell4> c(static_cast<size_t>(cells));
    for (tbl_cell4& t : c) {
        memset(&t, 0, sizeof t);
        const ocr_rect r = box_of(in);
        t.x1 = r.left, t.y1 = r.top, t.x2 = r.right, t.y2 = r.bottom;
        t.attribute = int16_t(in.byte() % 4);
        // One byte value in 256 gives row -1; all others give row 0.
        t.row = in.byte() == 0xFF ? -1 : 0;
        for (int k = 0; k < 5; ++k) t.tags.left_headers[k] = in.small();
        for (int k = 0; k < 5; ++k) t.tags.upper_headers[k] = in.small();
    }
    // Doubling the byte gives 0 to 510 characters, always an even number, so a page without
    // characters is covered too.
    const int count = in.byte() * 2;
    std::vector<ocr_result_char> chars(static_cast<size_t>(count));
    for (ocr_result_char& ch : chars) {
        memset(&ch, 0, sizeof ch);
        // The low bit of a first byte picks the form of the code, and the next byte fills it: 1
        // then 0x40 gives 0x8140, 0 then 0x41 gives 'A'.
        ch.candidates[0].code = in.byte() & 1 ? uint16_t(0x8100 | in.byte()) : in.byte();
        ch.box = box_of(in);
    }
    ocr_tag_options o{};
    o.column_separator = in.uword(), o.joiner = in.uword(), o.row_separator = in.uword();
    o.order = uint16_t(in.byte() % 3);
    o.column_depth = in.small(), o.row_depth = in.small();
    o.depth_origin = in.byte() % 3;
    ocr_segment_result result{};
    // The cell array travels through the groups pointer, with group_count counting cells. The cast
    // hides the type from the compiler, so this must stay in step with the record type tag_cells
    // reads.
    result.groups = reinterpret_cast<ocr_segment_group*>(c.data());
    result.group_count = int16_t(cells);
    tag_cells(1, &o, &result, chars.data(), uint32_t(chars.size()));
    // Every tag text must hold a terminating zero within its array. A text filled to the last byte
    // may cause no bad access here, so the check aborts explicitly.
    for (const tbl_cell4& t : c)
        if (memchr(t.tags.text, 0, sizeof t.tags.text) == nullptr) abort();
}

void identification(fuzz_bytes& in) {
    const int blocks = in.byte() % 6;
    // Each block owns eight consecutive slots, block i starting at i * 8. The count of 0 to 8
    // taken below therefore never reaches into the next block's slots.
    std::vector<ocr_doc_char> chars(size_t(blocks) * 8);
    std::vector<ocr_doc_char*> char_ptrs(chars.size());
    std::vector<ocr_doc_block> b(static_cast<size_t>(blocks));
    std::vector<ocr_doc_block*> block_ptrs(static_cast<size_t>(blocks));
    for (int i = 0; i < blocks; ++i) {
        ocr_doc_block& k = b[size_t(i)];
        k.kind = in.byte() % 3 == 2 ? 2 : 0;
        k.rect = box_of(in);
        k.char_count = in.byte() % 9;
        // The vectors get their full size before any address is taken and never grow afterwards; a
        // push_back would leave these pointers dangling.
        k.chars = &char_ptrs[size_t(i) * 8];
        for (uint32_t j = 0; j < k.char_count; ++j) {
            ocr_doc_char& ch = chars[size_t(i) * 8 + j];
            // Only the first two of the ten candidates get a code, each in single-byte or 0x82xx
            // form; the rest are set to 0.
            for (int m = 0; m < 10; ++m) ch.candidates[m].code = m < 2 ? (in.byte() & 1 ? uint16_t(0x8200 | in.byte()) : in.byte()) : 0;
            k.chars[j] = &ch;
        }
        block_ptrs[size_t(i)] = &k;
    }
    // The page is built from locals and vectors, so it must not be passed to the engine's release
    // function.
    ocr_doc_area area{};
    area.blocks = block_ptrs.data();
    area.block_count = uint32_t(blocks);
    ocr_doc_area* areas[1] = {&area};
    ocr_document_structure page{};
    page.areas = areas;
    page.area_count = 1;

    const int keywords = 1 + in.byte() % 4;
    std::vector<std::string> strings(static_cast<size_t>(keywords));
    std::vector<char*> string_ptrs(static_cast<size_t>(keywords));
    std::vector<ls_formtype_count> counts(static_cast<size_t>(keywords));
    std::vector<ls_formtype_match> matches(static_cast<size_t>(keywords));
    std::vector<ls_formtype_keyword> kw(static_cast<size_t>(keywords));
    std::vector<ls_formtype_keyword*> kw_ptrs(static_cast<size_t>(keywords));
    std::vector<ls_formtype_entry> entries(static_cast<size_t>(keywords));
    std::vector<ls_formtype_entry*> entry_ptrs(static_cast<size_t>(keywords));
    for (int i = 0; i < keywords; ++i) {
        const int length = in.byte() % 12;
        // Values 1 to 255 keep a zero out of the middle of a keyword, so its C string has the full
        // length of 0 to 11 bytes. Bytes are otherwise unrestricted, so a double-byte character
        // may be cut off at the end.
        for (int j = 0; j < length; ++j) strings[size_t(i)] += char(1 + in.byte() % 255);
        // Taken only after the string is complete, because appending could move its buffer. For an
        // empty keyword it points at the terminating zero.
        string_ptrs[size_t(i)] = &strings[size_t(i)][0];
        counts[size_t(i)].n = in.small() % 8;
        // About half the keywords start without a count record, so both the null and the preset
        // case are met.
        matches[size_t(i)].count = in.byte() & 1 ? &counts[size_t(i)] : nullptr;
        // One string for each keyword and, below, one keyword for each entry; the variety comes
        // from the number of entries.
        kw[size_t(i)] = {1, &string_ptrs[size_t(i)], &matches[size_t(i)]};
        kw_ptrs[size_t(i)] = &kw[size_t(i)];
        entries[size_t(i)] = {int32_t(in.byte() % 4), 1, &kw_ptrs[size_t(i)]};
        entry_ptrs[size_t(i)] = &entries[size_t(i)];
    }
    ls_formtype types[2]{};
    types[0].entry_count = keywords;
    types[0].entries = entry_ptrs.data();
    types[1].entry_count = keywords / 2;
    // The second type shares the last half of the first type's entries: with 4 keywords it holds
    // entries 2 and 3, with 1 it holds none and its pointer is never to be read. Shared entries
    // lead to the same match records, so both calls below can reach those through either type.
    types[1].entries = entry_ptrs.data() + keywords - keywords / 2;
    ls_formtype* type_ptrs[2] = {&types[0], &types[1]};
    ls_formtype_list list{2, type_ptrs, nullptr};
    zuvo_ocr_identify_formtype(0, 0, &page, &list);
    // Releases what the identification attached to the list, and must run while the local arrays
    // the list points into still exist.
    zuvo_ocr_identify_formtype_free_data(&list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("FUZZ_SEEDS")) {
        const uint8_t seed[] = {2, 0, 0, 40, 20, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 40, 20, 0, 1, 0, 0, 0,
                                0, 1, 0, 'A', 5, 5, 1, 1, 0, 0, 0, 0, 0, 0, 0, 255, 255, 0,
                                1, 0, 0, 0, 60, 20, 2, 'A', 'B', 2, 'A', 'B', 0, 2, 'A', 'B', 2, 1, 0};
        std::ofstream(std::string(dir) + "/table", std::ios::binary)
            .write(reinterpret_cast<const char*>(seed), sizeof seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_bytes in{data, size};
    // Both parts draw from one stream, the second starting where the first stopped. Adding or
    // removing a read in tagging shifts the meaning of all later bytes in stored inputs.
    tagging(in);
    identification(in);
    return 0;
}
