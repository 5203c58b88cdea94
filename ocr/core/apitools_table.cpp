// Table result assembly: lines and boxes from the bridge's table list, cell text appended
// record by record, boxes regrouped so that each table group lists its cells' boxes.
#include "apitools_table.h"

#include <string.h>

#include <algorithm>

#include "O9ipocrcore_recog.h"
#include "apitools.h"
#include "apitools_results.h"
#include "cells_wire.h"
#include "memcorewrapper.h"
#include "memfree.h"
#include "ocrlang.h"

namespace {

// A count of zero still asks for one element, so a null return can be read as memory failure even
// when a list is empty.
template <class T>
T* alloc_zero(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// Turns a record index into a pointer-typed line word, the reverse of apitools_line_word. Such a
// word must not be dereferenced until the result has been linked.
template <class T>
T* as_word(intptr_t w) {
    return reinterpret_cast<T*>(w);
}

// Matches the line apitools_table_cell_results writes after each table's cells;
// apitools_table_regroup_boxes relies on it to see where one table's cells stop.
bool is_end_line(const ocr_result_line& l) { return l.word1 == -1 && l.word2 == -1; }

}  // namespace

// The region starts at the byte that holds the start x, so its width comes out in whole bytes.
// With start x 10 and end x 100, first moves on by 1 byte and the width is (13 - 1) * 8 = 96.
void apitools_table_region(ocr_image_args* request, const BYTE** first, int32_t* image_width, int32_t* region_width,
                           int32_t* region_height) {
    const int bytesPerLine = int16_t(request->resolution_and_stride >> 16);
    const int height = int16_t(request->height);
    int ex = OCR_POINT_X(request->end), ey = OCR_POINT_Y(request->end);
    const int sx = OCR_POINT_X(request->start), sy = OCR_POINT_Y(request->start);
    // The end point is inclusive, so the last valid column is one less than the row's bits,
    // padding bits included.
    ex = std::min(ex, bytesPerLine * 8 - 1);
    ey = std::min(ey, height - 1);
    request->end = OCR_POINT(ex, ey);
    request->rects = nullptr;
    request->rect_count = 0;
    *first = request->bits + size_t(sy) * size_t(bytesPerLine) + size_t(sx / 8);
    *image_width = bytesPerLine * 8;
    *region_width = ((ex + 7) / 8 - sx / 8) * 8;
    *region_height = ey - sy + 1;
}

int apitools_table_cell_results(const ocr_table_entry* tables, int table_count, int cell_total, int rule1_total,
                                int rule2_total, ocr_result* result, ocr_text_info* info, int dx, int dy) {
    // Each table adds one end line to its cells and one closing box to its rules: two tables with
    // five cells in all need seven lines.
    const long lines = long(cell_total) + table_count;
    const long boxes = long(rule1_total) + rule2_total + table_count;
    // The summary keeps both counts in 16 bits, so larger totals are refused before anything is
    // allocated.
    if (lines > 65535 || boxes > 65535) return 1;
    info->line_count = uint16_t(lines);
    info->box_count = uint16_t(boxes);
    result->lines = alloc_zero<ocr_result_line>(size_t(lines));
    result->boxes = alloc_zero<ocr_result_box>(size_t(boxes));
    if (!result->lines || !result->boxes) {
        memfree_free_result(result, info);
        return 1;
    }
    result->line_count = uint32_t(lines);
    result->box_count = uint32_t(boxes);
    uint32_t li = 0, bi = 0;
    for (int t = 0; t < table_count; ++t) {
        const ocr_table_entry& e = tables[t];
        // The totals come from the caller while the loop follows each table's own count; the test
        // against lines keeps the writes inside the array should the two disagree.
        for (int c = 0; e.cells && c < e.cell_count && li < lines; ++c) {
            ocr_result_line& l = result->lines[li++];
            l = {};
            l.box = e.cells[c].box;
            apitools_offset_rect_nonempty(&l.box, dx, dy);
            l.word1 = e.cells[c].word1;
            l.word2 = e.cells[c].word2;
            l.kind = 3;
        }
        if (li < lines) {
            ocr_result_line& end = result->lines[li++];
            end = {};
            end.word1 = end.word2 = -1;
            end.kind = 3;
        }
        // A table's two rule lists go into one run of boxes, rules1 first, with nothing between
        // them.
        for (const auto& list : {std::make_pair(e.rules1, e.rule1_count), std::make_pair(e.rules2, e.rule2_count)})
            for (int r = 0; list.first && r < list.second && bi < boxes; ++r) {
                ocr_result_box& b = result->boxes[bi++];
                b.box = list.first[r].box;
                b.kind = list.first[r].kind;
                apitools_offset_rect_nonempty(&b.box, dx, dy);
            }
        // Kind 12 closes the table's group even when it has no rules. apitools_table_regroup_boxes
        // counts these boxes to learn how many tables there are.
        if (bi < boxes) result->boxes[bi++] = {{0, 0, 0, 0}, 12};
    }
    // A table whose list pointer is null adds to the totals but writes no records, so the counts
    // are set again to what was really written.
    result->line_count = li;
    result->box_count = bi;
    info->line_count = uint16_t(li);
    info->box_count = uint16_t(bi);
    return 0;
}

// Gets the table list from the bridge, sums its counts and has apitools_table_cell_results turn it
// into records. The list is freed on every path, since the records hold copies of its values.
int apitools_table_recognize(ocr_result* result, ocr_text_info* info, const ocr_image_args* request,
                             const BYTE* first, int image_width, int region_width, int region_height, ocr_point start) {
    ocr_table_list list{};
    int rc = cells_extract_table_cells(request, first, image_width, region_width, region_height, &list);
    if (rc) {
        cells_free_table_list(list);
        return rc;
    }
    long cells = 0, r1 = 0, r2 = 0;
    for (int t = 0; list.tables && t < list.count; ++t) {
        // A negative count adds nothing here, just as the loops that write the records run zero
        // times for it.
        cells += std::max(0, list.tables[t].cell_count);
        r1 += std::max(0, list.tables[t].rule1_count);
        r2 += std::max(0, list.tables[t].rule2_count);
    }
    const int count = list.tables ? std::max(0, list.count) : 0;
    // Each sum is checked before it is narrowed to int; the limit on the combined totals is tested
    // later. The x offset is rounded down to a byte as the region's start was, so start x 10
    // shifts the records by 8.
    rc = (cells > 65535 || r1 > 65535 || r2 > 65535)
             ? 1
             : apitools_table_cell_results(list.tables, count, int(cells), int(r1), int(r2), result, info,
                                           OCR_POINT_X(start) / 8 * 8, OCR_POINT_Y(start));
    cells_free_table_list(list);
    return rc;
}

// Recognition comes first and yields the counts, then the records are fetched into a local result
// of that size and appended to the running one. The local result is freed on every path after its
// allocation, so running owns only its own arrays.
int apitools_run_cell_text(const ocr_image_args& cell, const ocr_recog_options& options, ocr_result* running,
                           int32_t* first_char, int32_t* first_box, uint32_t* char_total, BYTE* direction) {
    *first_box = -1;
    ocr_text_info info{};
    ocr_status st = zuvo_ocr_text(cell, options, &info);
    if (st & 0xFFFF) return int(st & 0xFFFF);
    ocr_result local{};
    if (!apitools_alloc_result(uint32_t(info.char_count) | (uint32_t(info.line_count) << 16),
                               uint32_t(info.box_count) | (uint32_t(info.area_count) << 16), &local)) {
        ocr_result none{};
        zuvo_ocr_result(&none);
        return 1;
    }
    local.char_count = info.char_count;
    local.line_count = info.line_count;
    local.box_count = info.box_count;
    local.area_count = info.area_count;
    st = zuvo_ocr_result(&local);
    if (st & 0xFFFF) {
        memfree_free_result(&local, nullptr);
        return int(st & 0xFFFF);
    }
    const uint32_t n = local.chars ? local.char_count : 0;
    // The old and new characters go into a fresh array, and the old one is freed only after the
    // copy. If this allocation fails, running is unchanged.
    auto* chars = alloc_zero<ocr_result_char>(size_t(*char_total) + n);
    if (!chars) {
        memfree_free_result(&local, nullptr);
        return 1;
    }
    if (*char_total && running->chars) memcpy(chars, running->chars, sizeof(ocr_result_char) * *char_total);
    if (n) memcpy(chars + *char_total, local.chars, sizeof(ocr_result_char) * n);
    ocr_mem_free(running->chars, OCR_MEM_HERE);
    running->chars = chars;
    *first_char = int32_t(*char_total);
    *char_total += n;
    running->char_count = *char_total;
    *direction = info.direction;
    const uint32_t boxes = local.boxes ? local.box_count : 0;
    // The last fetched box is left off, so a list of one adds nothing and *first_box stays -1.
    // With 10 boxes present and 4 fetched, *first_box becomes 10 and the count 13.
    if (boxes > 1) {
        auto* grown = alloc_zero<ocr_result_box>(size_t(running->box_count) + boxes - 1);
        // By now the new characters are already in running and counted in *char_total, so the two
        // still agree after this failure.
        if (!grown) {
            memfree_free_result(&local, nullptr);
            return 1;
        }
        if (running->box_count && running->boxes)
            memcpy(grown, running->boxes, sizeof(ocr_result_box) * running->box_count);
        memcpy(grown + running->box_count, local.boxes, sizeof(ocr_result_box) * (boxes - 1));
        ocr_mem_free(running->boxes, OCR_MEM_HERE);
        running->boxes = grown;
        *first_box = int32_t(running->box_count);
        running->box_count += boxes - 1;
    }
    memfree_free_result(&local, nullptr);
    return 0;
}

namespace {

// The leftmost pixel is the highest bit of its byte: x = 10 is read from byte 1, shifted right by
// 5.
bool black(const BYTE* bits, int stride, int x, int y) { return (bits[size_t(y) * size_t(stride) + size_t(x >> 3)] >> (7 - (x & 7))) & 1; }
void clear(BYTE* bits, int stride, int x, int y) { bits[size_t(y) * size_t(stride) + size_t(x >> 3)] &= BYTE(~(0x80u >> (x & 7))); }

// Blanks the rule lines running along one side: line i of count lines (columns for the left
// and right sides, rows for the top and bottom), walked from the side inwards.
template <class Black, class Clear>
void blank_side(int lines, int length, int limit, Black is_black, Clear wipe) {
    bool found = false;
    // The limit counts lines from the side, including white ones before the rule, so a rule lying
    // deeper than that is left alone.
    for (int i = 0; i < std::min(limit, lines); ++i) {
        int n = 0;
        for (int k = 0; k < length; ++k) n += is_black(i, k);
        // This is the 80 % test in whole numbers: of 12 pixels 10 must be black, since 50 >= 48,
        // while 9 give only 45.
        if (n * 5 >= length * 4) {
            found = true;
            for (int k = 0; k < length; ++k) wipe(i, k);
        } else if (found) {
            // The first thinner line after a rule ends the walk, so dense strokes of the text
            // further in are not wiped.
            break;
        }
    }
}

}  // namespace

void apitools_blank_cell_rules(BYTE* bits, int width, int height, int stride, int limit) {
    if (!bits || width <= 0 || height <= 0) return;
    // Columns first: the horizontal rules then still count for every column they cross.
    blank_side(width, height, limit, [&](int i, int k) { return black(bits, stride, i, k); },
               [&](int i, int k) { clear(bits, stride, i, k); });
    blank_side(width, height, limit, [&](int i, int k) { return black(bits, stride, width - 1 - i, k); },
               [&](int i, int k) { clear(bits, stride, width - 1 - i, k); });
    // Columns wiped above now count as white, yet the test still uses the full width. In a cell 40
    // wide that lost 2 columns on each side, a full rule has 36 black pixels left and still
    // passes.
    blank_side(height, width, limit, [&](int i, int k) { return black(bits, stride, k, i); },
               [&](int i, int k) { clear(bits, stride, k, i); });
    blank_side(height, width, limit, [&](int i, int k) { return black(bits, stride, k, height - 1 - i); },
               [&](int i, int k) { clear(bits, stride, k, height - 1 - i); });
}

// Copies the cell's pixels, blanks the rules in the copy, has apitools_run_cell_text read it and
// moves the new records back to page positions. The page bitmap itself is never written.
int apitools_read_cell(const ocr_image_args& page, const ocr_rect& box, const ocr_recog_options& options,
                       ocr_result* running, int32_t* first_char, int32_t* first_box, uint32_t* char_total,
                       BYTE* direction) {
    *first_char = -1;
    *first_box = -1;
    const int pageStride = int16_t(page.resolution_and_stride >> 16);
    const int pageHeight = int16_t(page.height);
    const int x1 = box.left, y1 = box.top;
    const int x2 = std::min<int>(box.right, pageStride * 8 - 1), y2 = std::min<int>(box.bottom, pageHeight - 1);
    // Nothing has been allocated yet and both indexes are already -1, so an empty cell leaves
    // running as it was.
    if (!page.bits || pageStride <= 0 || x2 < x1 || y2 < y1) return OCR_DETAIL_EMPTY;
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    // Rows of the copy are padded to 4 bytes: a cell 33 pixels wide takes 8 bytes a row.
    const int stride = (w + 31) / 32 * 4;
    auto* copy = alloc_zero<BYTE>(size_t(stride) * size_t(h));
    if (!copy) return 1;
    // Only the cell's own pixels: none of the bytes it shares with its neighbours.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (black(page.bits, pageStride, x1 + x, y1 + y)) copy[size_t(y) * stride + size_t(x >> 3)] |= BYTE(0x80u >> (x & 7));
    // Rules are at most a twentieth of an inch thick, and never a quarter of the cell.
    const int resolution = int16_t(page.resolution_and_stride & 0xFFFF);
    // At resolution 200 a 300 by 24 cell gets min(10, 6) = 6, and a 300 by 6 cell gets 1, raised
    // to 2. Taking the resolution as at least 20 keeps a zero or negative value from spoiling the
    // first term.
    const int limit = std::max(2, std::min(std::max(resolution, 20) / 20, std::min(w, h) / 4));
    apitools_blank_cell_rules(copy, w, h, stride, limit);
    ocr_image_args cell{};
    // The copy keeps the page's resolution but has its own stride, and its start and end cover it
    // completely.
    cell.resolution_and_stride = OCR_IMAGE_WORD(resolution, stride);
    cell.height = h;
    cell.bits = copy;
    cell.start = OCR_POINT(0, 0);
    cell.end = OCR_POINT(w - 1, h - 1);
    // These marks separate the records of earlier cells, which are already in page pixels, from
    // those added below. Without them the earlier ones would be shifted a second time.
    const uint32_t before = *char_total;
    const uint32_t boxesBefore = running->boxes ? running->box_count : 0;
    const int rc = apitools_run_cell_text(cell, options, running, first_char, first_box, char_total, direction);
    // Freed before the result code is looked at, so failure and success both release the copy.
    ocr_mem_free(copy, OCR_MEM_HERE);
    if (rc) return rc;
    // Back into page pixels.
    for (uint32_t i = before; running->chars && i < *char_total; ++i) {
        apitools_offset_rect_nonempty(&running->chars[i].box, x1, y1);
        apitools_offset_rect_nonempty(&running->chars[i].cut_box, x1, y1);
    }
    for (uint32_t i = boxesBefore; running->boxes && i < running->box_count; ++i)
        apitools_offset_rect_nonempty(&running->boxes[i].box, x1, y1);
    return 0;
}

// Rebuilds the box array so that each table lists its rules, an 11, every cell's boxes followed by
// an 11, then a 12. Two tables with one rule each and one boxed cell in the first turn r, 12, r,
// 12, b into r, 11, b, 11, 12, r, 11, 12, -2, and the cell's word changes from 4 to 2. It must run
// before the lines are linked, while their words are still indexes.
int apitools_table_regroup_boxes(ocr_result* r) {
    const uint32_t in = r->boxes ? r->box_count : 0;
    uint32_t groups = 0;
    for (uint32_t i = 0; i < in; ++i) groups += r->boxes[i].kind == 12;
    // Every cell adds one separator at most; lines bound them.
    const size_t capacity = size_t(in) + groups + 1 + r->line_count;
    auto* out = alloc_zero<ocr_result_box>(capacity);
    if (!out) return 0;
    size_t o = 0;
    uint32_t at = 0, line = 0;
    auto put = [&](const ocr_result_box& b) {
        if (o < capacity) out[o++] = b;
    };
    for (uint32_t g = 0; g < groups; ++g) {
        while (at < in && r->boxes[at].kind != 12) put(r->boxes[at++]);
        ++at;  // the group's closing box
        put({{0, 0, 0, 0}, 11});
        // The line index is kept from group to group, so each table goes on after the end line
        // that stopped the one before.
        for (; r->lines && line < r->line_count; ++line) {
            ocr_result_line& l = r->lines[line];
            if (is_end_line(l)) {
                ++line;
                break;
            }
            const intptr_t from = apitools_line_word(l.boxes);
            // A cell without boxes keeps its -1 and gets no separator.
            if (from < 0) continue;
            // The new index is taken before the copy, while o is still the place where the cell's
            // first box will land.
            l.boxes = as_word<ocr_result_box>(intptr_t(o));
            for (uint32_t k = uint32_t(from); k < in && r->boxes[k].kind != 11; ++k) put(r->boxes[k]);
            put({{0, 0, 0, 0}, 11});
        }
        put({{0, 0, 0, 0}, 12});
    }
    put({{0, 0, 0, 0}, -2});
    // The old array is read until the last group is done, so it can be freed only here.
    ocr_mem_free(r->boxes, OCR_MEM_HERE);
    r->boxes = out;
    r->box_count = uint32_t(o);
    return 1;
}

// Runs the language step only when the low two bits of the language option are set and the module
// is 1; otherwise it reports success and changes nothing.
ocr_status apitools_table_language_pass(ocr_result* result, ocr_text_info* info, const ocr_recog_options* options,
                                        int language_module) {
    const BYTE mode = BYTE(options->language & 3);
    if (!mode || language_module != 1) return 0;
    uint32_t mask = options->categories & 0xFFFF;
    // The step is handed addresses, not values. mask and mode are locals, so the addresses are
    // good only until this function returns.
    ocrlang_language lang{{reinterpret_cast<uintptr_t>(&info->direction), reinterpret_cast<uintptr_t>(&mask),
                           reinterpret_cast<uintptr_t>(&mode)},
                          1};
    int rc = ocrlang_process(options, result, &lang);
    if (rc == 1) return OCR_STATUS_NO_MEMORY;
    if (rc) return ocr_status(rc);
    // Takes the count back from the result, so that the summary agrees with it after the step.
    info->char_count = uint16_t(result->char_count);
    return 0;
}
