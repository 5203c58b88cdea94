// Keyword character recognition over the text-pattern image.
#include "keywordocr.h"

#include <string.h>

#include "apitools.h"
#include "apitools_results.h"
#include "ext_recognition_services.h"
#include "memcorewrapper.h"
#include "char_code_kind.h"
#include "extractword.src/extractword.h"
#include "textpatternimage.h"
#include "win32/mbstring.h"

namespace {

// Finds character boxes in the text-pattern image, reads them with the engine and offers the
// results to the page. ocrcharacter drives this: it labels the region, joins neighbouring boxes,
// moves them to image coordinates, has read_boxes fill the target document, then scales the
// characters to the page. addocrcharacter afterwards merges such fresh characters into an existing
// list, admitting only those some keyword can use. keyword_number_areas stands apart and gives
// page characters the number of the area they lie in. Status 0 means success, and a refused block
// gives 0x10001.
const char kSource[] = "keyword.src/keywordocr";

#define KO_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(size_t(n), sizeof(T), kSource, __LINE__))
#define KO_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

// A growing array of engine blocks: every working list of these steps comes from the
// engine allocator, so a refused block is a clean 0x10001.
template <class T>
struct engine_array {
    T* data = nullptr;
    size_t size = 0, room = 0;
    engine_array() = default;
    // Copying is disabled because the destructor frees data; two copies would free the same block
    // twice.
    engine_array(const engine_array&) = delete;
    engine_array& operator=(const engine_array&) = delete;
    // Frees the array only. Where the elements are pointers, the records behind them need their
    // own release.
    ~engine_array() { KO_FREE(data); }
    bool reserve(size_t n) {
        if (n <= room) return true;
        // Elements are moved as raw bytes, so T must be a plain type. A refused request leaves
        // data and room as they were, and the old block still belongs to the array.
        T* grown = static_cast<T*>(ocr_mem_realloc(data, n * sizeof(T), kSource, __LINE__));
        if (!grown) return false;
        data = grown, room = n;
        return true;
    }
    bool push(const T& v) {
        // Capacity runs 16, 32, 64 and so on; after an adequate reserve, push cannot fail.
        if (size == room && !reserve(room ? room * 2 : 16)) return false;
        data[size++] = v;
        return true;
    }
    bool assign(const T* from, size_t n) {
        // Reserving at least one element keeps a request for zero bytes away from the allocator,
        // where a null result would look like a failure.
        if (!reserve(n ? n : 1)) return false;
        if (n) memcpy(data, from, n * sizeof(T));
        size = n;
        return true;
    }
    T& operator[](size_t i) { return data[i]; }
};

int resolution_of(const ocr_image_args* a) { return int16_t(a->resolution_and_stride & 0xFFFFu); }

// Labels, filters and merges the components of the image's region: 0 with the boxes
// (relative to the region's first byte), 8 when there is none, or a status.
ocr_status character_boxes(const ocr_image_args* image, ocr_cc_rect** out, int* out_count, ocr_status* empty) {
    *out = nullptr, *out_count = 0, *empty = 0;
    ocr_cc_rect* components = nullptr;
    int count = 0;
    // Status 8 means the region has no components; it is reported through empty with a zero
    // return, so the caller can tell it from a failure.
    ocr_status detail = textpattern_label_region(image, &components, &count);
    if (detail == 8) {
        *empty = 1;
        return 0;
    }
    if (detail) return apitools_make_status(&detail, 0x20000u);
    const int r = resolution_of(image);
    ocr_cc_rect* merged = nullptr;
    uint16_t merged_count = 0;
    if (ocr_status st = merge_sized_components(components, count, r, &merged, &merged_count)) return st;
    // Merging leaves gaps in the numbering, so labels are renumbered from 1 and the scratch fields
    // cleared for the grouping steps.
    for (int i = 0; i < merged_count; ++i) merged[i].label = uint16_t(i + 1), merged[i].attribute = 0, merged[i].work = 0;
    *out = merged;
    *out_count = merged_count;
    return 0;
}

// Picks the recognition options out of the caller's raw block, which must hold at least 10 bytes;
// a null block gives all-zero options.
ocr_recog_options reading_options(const void* options) {
    ocr_recog_options o{};
    if (!options) return o;
    const BYTE* p = static_cast<const BYTE*>(options);
    const BYTE mode = p[9];  // the second byte of the third word
    // Modes 0 and 1 pass through, and every other value becomes 2.
    o.mode = mode == 0 ? 0u : mode == 1 ? 1u : 2u;
    memcpy(&o.categories, p + 4, 4);
    o.language = p[8];
    return o;
}

// One side reaching t is enough. In whole numbers both tests mean a difference of at least t: with
// t = 30, a box 0..30 passes and 0..29 fails on either axis.
bool passes_size(const ocr_rect& b, int t) { return b.right - b.left >= t || b.bottom - b.top + 1 > t; }

// Returns a new record owned by the caller, or null when the block is refused. The line link stays
// unset until read_boxes knows that everything succeeded.
ocr_doc_char* make_record(const ocr_candidate* candidates, int n, int32_t certainty, const ocr_rect& box,
                          const ocr_rect& box2) {
    ocr_doc_char* c = KO_ALLOC(ocr_doc_char, 1);
    if (!c) return nullptr;
    for (int i = 0; i < 10 && i < n; ++i) c->candidates[i] = candidates[i];
    c->certainty = uint32_t(certainty);
    c->rect = box;
    c->rect2 = box2;
    return c;
}

// Clears the whole struct after freeing, so no stale pointer or count survives.
void free_result_arrays(ocr_result* r) {
    KO_FREE(r->chars);
    KO_FREE(r->lines);
    KO_FREE(r->boxes);
    KO_FREE(r->areas);
    *r = ocr_result{};
}

// A range kept as indexes and not as a pointer, because the records array may move while it grows.
struct box_reading {
    size_t first, count;  // of the records made
};

// Reads every box; one_char_test gives the boxes classified as one character.
ocr_status read_boxes(ocr_image_args* image, const ocr_cc_rect* boxes, int count, const void* options,
                      ocr_document_structure* target, const uint16_t* codes, int32_t code_count, bool near_labels) {
    const ocr_recog_options o = reading_options(options);
    const int r = resolution_of(image);
    // Supplying a code list halves the smallest accepted size. At resolution 400 the limit is 30
    // without a list and 15 with one; at 200 it is 15 and 7.
    const int t = code_count <= 0 ? 30 * r / 400 : 15 * r / 400;
    // The loop narrows the image to one box at a time, so the caller's window is saved here and
    // put back once the loop ends, whether or not it failed.
    const ocr_point start = image->start, end = image->end;
    engine_array<ocr_doc_char*> records;
    engine_array<box_reading> readings;
    ocr_status rc = 0;
    if (!readings.reserve(size_t(count > 0 ? count : 1))) return 0x10001u;
    readings.size = size_t(count > 0 ? count : 0);
    // Boxes that are skipped or unreadable keep this empty range and still get a line record, with
    // no characters.
    for (size_t i = 0; i < readings.size; ++i) readings[i] = box_reading{0, 0};
    const uint16_t* list = code_count > 0 ? codes : nullptr;
    for (int i = 0; i < count && rc == 0; ++i) {
        const ocr_rect box{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2};
        readings[size_t(i)].first = records.size;
        if (!passes_size(box, t)) continue;
        image->start = OCR_POINT(box.left, box.top);
        image->end = OCR_POINT(box.right, box.bottom);
        // Boxes narrower than twice their height are read as a single character, the rest as text.
        // A height of 30 sends width 50 to the character reader and width 60 to the text reader.
        if (near_labels && box.right - box.left < 2 * (box.bottom - box.top)) {
            ocr_candidate candidates[10]{};
            ocr_char_result out{};
            out.count = 10;
            out.candidates = candidates;
            const ocr_status got = zuvo_ocr_char4(*image, o, &box, &out, list, code_count);
            if (got) {
                rc = got;
                break;
            }
            const ocr_rect region{uint16_t(out.region[0]), uint16_t(out.region[1]), uint16_t(out.region[2]),
                                  uint16_t(out.region[3])};
            if (passes_size(out.box, t) && maesyori_char_code_kind(candidates[0].code) == 1) {
                ocr_doc_char* c = make_record(candidates, out.count, out.certainty, out.box, region);
                if (!c || !records.push(c)) {
                    // A record that could not be pushed is not in the list yet, so the cleanup
                    // further down would miss it.
                    KO_FREE(c);
                    rc = 0x10001u;
                    break;
                }
            }
        } else {
            ocr_text_info info{};
            // A failed text reading only skips this box, unlike a failed character reading, which
            // ends the whole run.
            if (zuvo_ocr_text3(*image, o, &info, list, code_count) & 0xFFFFu) continue;
            ocr_result result{};
            // Each argument packs two counts, the first in the low half. 12 characters on 2 lines
            // become 0x2000C.
            if (!apitools_alloc_result(uint32_t(info.char_count) | (uint32_t(info.line_count) << 16),
                                       uint32_t(info.box_count) | (uint32_t(info.area_count) << 16), &result)) {
                rc = 0x10001u;
                break;
            }
            const ocr_status got = zuvo_ocr_result(&result);
            if (got) {
                free_result_arrays(&result);
                rc = got;
                break;
            }
            // Bounded by both the announced and the delivered count, because the arrays were sized
            // from the announced one.
            for (uint32_t k = 0; result.chars && k < result.char_count && k < info.char_count; ++k) {
                const ocr_result_char& rc_char = result.chars[k];
                if (!passes_size(rc_char.box, t) || maesyori_char_code_kind(rc_char.candidates[0].code) != 1) continue;
                ocr_doc_char* c = make_record(rc_char.candidates, 10, rc_char.certainty, rc_char.box, rc_char.cut_box);
                if (!c || !records.push(c)) {
                    KO_FREE(c);
                    rc = 0x10001u;
                    // Leaves only the inner loop; the result arrays are still freed below, and rc
                    // then stops the outer loop.
                    break;
                }
            }
            free_result_arrays(&result);
        }
        readings[size_t(i)].count = records.size - readings[size_t(i)].first;
    }
    image->start = start, image->end = end;

    // The new character list and one cell-tag record per box, all or nothing.
    ocr_doc_char** chars = nullptr;
    ocr_doc_line** lines = nullptr;
    engine_array<ocr_doc_line*> made;
    if (rc == 0) {
        chars = KO_ALLOC(ocr_doc_char*, records.size ? records.size : 1);
        lines = KO_ALLOC(ocr_doc_line*, size_t(target->line_count) + size_t(count) + 1);
        // With room for every line reserved here, the push below cannot fail and lose a finished
        // line.
        if (!chars || !lines || !made.reserve(size_t(count > 0 ? count : 1))) rc = 0x10001u;
        for (int i = 0; rc == 0 && i < count; ++i) {
            const box_reading& br = readings[size_t(i)];
            ocr_doc_line* line = KO_ALLOC(ocr_doc_line, 1);
            ocr_doc_char** members = line ? KO_ALLOC(ocr_doc_char*, br.count ? br.count : 1) : nullptr;
            if (!line || !members) {
                KO_FREE(line);
                rc = 0x10001u;
                break;
            }
            line->x1 = int16_t(boxes[i].x1), line->y1 = int16_t(boxes[i].y1);
            line->x2 = int16_t(boxes[i].x2), line->y2 = int16_t(boxes[i].y2);
            line->chars = members;
            line->char_count = uint32_t(br.count);
            for (size_t k = 0; k < br.count; ++k) members[k] = records[br.first + k];
            made.push(line);
        }
    }
    // On failure everything built here is released and the target has not been touched yet.
    if (rc) {
        for (size_t i = 0; i < made.size; ++i) {
            KO_FREE(made[i]->chars);
            KO_FREE(made[i]);
        }
        for (size_t i = 0; i < records.size; ++i) KO_FREE(records[i]);
        KO_FREE(chars);
        KO_FREE(lines);
        return rc;
    }
    // Back links are set only now, when nothing can fail any more. A character belongs to the line
    // of the box it was read from.
    for (size_t i = 0; i < made.size; ++i)
        for (uint32_t k = 0; k < made[i]->char_count; ++k) made[i]->chars[k]->line = made[i];
    for (size_t i = 0; i < records.size; ++i) chars[i] = records[i];
    // Existing lines come first and the new ones follow, so line indexes already in use stay
    // valid.
    if (target->lines && target->line_count) memcpy(lines, target->lines, sizeof(ocr_doc_line*) * target->line_count);
    for (size_t i = 0; i < made.size; ++i) lines[target->line_count + i] = made[i];
    KO_FREE(target->lines);
    target->lines = lines;
    target->line_count += uint32_t(made.size);
    KO_FREE(target->chars);
    // Unlike the lines, the character list is replaced, so afterwards it holds this call's
    // characters only.
    target->chars = chars;
    target->char_count = uint32_t(records.size);
    return 0;
}

// Compares coordinates only; label, attribute and work may differ.
bool box_equal(const ocr_cc_rect& a, const ocr_cc_rect& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

// The stacking (vertical) or side-by-side phase over the working boxes; false on a failure
// (in *rc).
bool pair_mutual_partners(engine_array<ocr_cc_rect>& work, int e, bool vertical, ocr_status* rc) {
    // Repeats until a round no longer reduces the number of boxes. The count falls in every other
    // round, so the loop ends.
    for (;;) {
        const size_t m = work.size;
        engine_array<int> partner, gap;
        engine_array<char> absorbed;
        engine_array<ocr_cc_rect> kept;
        // partner, gap and absorbed are indexed directly without setting size, so this reserve is
        // what makes the accesses below valid.
        if (!partner.reserve(m + 1) || !gap.reserve(m + 1) || !absorbed.reserve(m + 1) || !kept.reserve(m + 1)) {
            *rc = 0x10001u;
            return false;
        }
        for (size_t i = 0; i < m; ++i) partner[i] = -1, gap[i] = 0, absorbed[i] = 0;
        for (size_t j = 0; j < m; ++j)
            for (size_t k = j + 1; k < m; ++k) {
                const ocr_cc_rect &a = work[j], &b = work[k];
                const bool overlap = vertical ? (b.x2 >= a.x1 && a.x2 >= b.x1) : (b.y2 >= a.y1 && a.y2 >= b.y1);
                if (!overlap) continue;
                // The far edge of each box may lie at most e from the near edge of the other, in
                // both directions. With e = 50, spans 0..20 and 25..45 pass with 45; 25..55 fails
                // with 55.
                if (b.x2 - a.x1 > e || a.x2 - b.x1 > e || b.y2 - a.y1 > e || a.y2 - b.y1 > e) continue;
                int g;
                if (vertical) g = a.y2 < b.y1 ? b.y1 - a.y2 : b.y2 < a.y1 ? a.y1 - b.y2 : 0;
                else g = a.x2 < b.x1 ? b.x1 - a.x2 : b.x2 < a.x1 ? a.x1 - b.x2 : 0;
                // The strict comparison keeps the partner found first when gaps are equal, which
                // is the one with the lower index.
                if (partner[j] < 0 || g < gap[j]) partner[j] = int(k), gap[j] = g;
                if (partner[k] < 0 || g < gap[k]) partner[k] = int(j), gap[k] = g;
            }
        for (size_t i = 0; i < m; ++i) {
            const int p = partner[i];
            // Only boxes that are each other's nearest are joined, once, from the lower index;
            // this also drops the -1 entries. If A to B is 5 and B to C is 3, B joins C and A
            // waits for the next round.
            if (p <= int(i) || partner[size_t(p)] != int(i) || absorbed[i]) continue;
            ocr_cc_rect &a = work[i], &b = work[size_t(p)];
            if (b.x1 < a.x1) a.x1 = b.x1;
            if (b.y1 < a.y1) a.y1 = b.y1;
            if (b.x2 > a.x2) a.x2 = b.x2;
            if (b.y2 > a.y2) a.y2 = b.y2;
            absorbed[size_t(p)] = 1;
        }
        for (size_t i = 0; i < m; ++i)
            if (!absorbed[i]) kept.push(work[i]);
        ocr_cc_rect* merged = KO_ALLOC(ocr_cc_rect, kept.size ? kept.size : 1);
        if (!merged) {
            *rc = 0x10001u;
            return false;
        }
        uint16_t n = 0;
        // Joined boxes may now overlap others, so overlaps are merged as well before the next
        // round.
        const int code = kept.size ? nest2d_merge_overlapping_boxes(kept.data, uint16_t(kept.size), &merged, &n) : 0;
        if (code) {
            KO_FREE(merged);
            *rc = code == 1 ? 0x10001u : ocr_status(code);
            return false;
        }
        const bool copied = work.assign(merged, n);
        KO_FREE(merged);
        if (!copied) {
            *rc = 0x10001u;
            return false;
        }
        // No box was saved in this round, so another would gain nothing.
        if (work.size >= m) return true;
    }
}

bool in_list(uint16_t c, const uint16_t* list, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (list[i] == c) return true;
    return false;
}

const uint16_t kPer[] = {0x8143, 0x2C, 0x8144, 0x2E};
const uint16_t kHyp[] = {0x817C, 0x2D};
const uint16_t kDat[] = {0x944E, 0x8C8E, 0x93FA, 0x95BD, 0x90AC};
const uint16_t kYen[] = {0x897E, 0x818F, 0x5C};

// Accepts the ASCII letters as well as two ranges of two-byte codes.
bool alphabetic(uint16_t c) {
    return (c >= 0x8260 && c <= 0x8279) || (c >= 0x41 && c <= 0x5A) || (c >= 0x8281 && c <= 0x829A) ||
           (c >= 0x61 && c <= 0x7A);
}

// Decides whether a keyword could use character c. The tests down to the hyphen class hold for any
// size; the remaining classes need a big character, which keeps small specks from entering as
// letters or digits.
bool admits(const keyword_def& k, uint16_t c, bool big) {
    // An all-class keyword takes everything, small characters included.
    if (k.all_flags[0]) return true;
    if (k.extra_codes && k.extra_code_count > 0 && in_list(c, k.extra_codes, size_t(k.extra_code_count))) return true;
    for (int32_t j = 0; k.label_matches && j < k.label_match_count; ++j) {
        const keyword_match& m = k.label_matches[j];
        // A character that occurs in one of the keyword's own labels is always wanted.
        for (int32_t i = 0; m.chars && i < m.char_count; ++i)
            if (m.chars[i].code == c) return true;
    }
    const auto flag = [&](int cls) { return k.class_flags[cls][0] != 0; };
    if (flag(KW_PER) && in_list(c, kPer, 4)) return true;
    if (flag(KW_HYP) && in_list(c, kHyp, 2)) return true;
    if (!big) return false;
    return (flag(KW_DAT) && in_list(c, kDat, 5)) || (flag(KW_YEN) && in_list(c, kYen, 3)) ||
           (flag(KW_NUM) && _ismbcdigit(c)) || (flag(KW_ALP) && alphabetic(c)) || (flag(KW_HRG) && _ismbchira(c)) ||
           (flag(KW_KTK) && _ismbckata(c)) || (flag(KW_KJI) && (_ismbcl1(c) || _ismbcl2(c)));
}

// Gives the number to the characters whose centre lies in the area, edges included. The numbers
// array needs one entry per page character; number 0 writes nothing.
void number_area(const ocr_document_structure* result, const ocr_doc_area* area, int32_t* numbers, int32_t number) {
    if (number == 0) return;
    for (uint32_t i = 0; result->chars && i < result->char_count; ++i) {
        const ocr_doc_char* c = result->chars[i];
        if (!c) continue;
        const int cx = (c->rect.left + c->rect.right) / 2, cy = (c->rect.top + c->rect.bottom) / 2;
        if (cx >= area->rect.left && cx <= area->rect.right && cy >= area->rect.top && cy <= area->rect.bottom)
            numbers[i] = number;
    }
}

}  // namespace

int group_boxes_by_gap(ocr_cc_rect* boxes, int count, int c, int d) {
    // work marks a box as absorbed during the passes, so leftovers from earlier steps have to be
    // cleared first.
    for (int i = 0; i < count; ++i) boxes[i].work = 0, boxes[i].label = uint16_t(i + 1);
    // A grown box may now reach one that was already passed over, so passes repeat until one joins
    // nothing.
    for (bool merged = true; merged;) {
        merged = false;
        for (int i = 0; i < count; ++i) {
            ocr_cc_rect& p = boxes[i];
            if (p.work) continue;
            for (int j = i + 1; j < count; ++j) {
                ocr_cc_rect& q = boxes[j];
                if (q.work) continue;
                // Gaps up to c across and d down are bridged. With c = 100, a box ending at 50
                // joins one starting at 150 but not 151; with d = 0 the rows must at least touch.
                if (q.x2 + c >= p.x1 && p.x2 + c >= q.x1 && q.y2 + d >= p.y1 && p.y2 + d >= q.y1) {
                    if (q.x1 < p.x1) p.x1 = q.x1;
                    if (q.y1 < p.y1) p.y1 = q.y1;
                    if (q.x2 > p.x2) p.x2 = q.x2;
                    if (q.y2 > p.y2) p.y2 = q.y2;
                    q.work = 1;
                    merged = true;
                }
            }
        }
    }
    // Compacts in place: kept never runs ahead of i, so no box is overwritten before it is read.
    // The return value is the new count.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (boxes[i].work) continue;
        boxes[kept] = boxes[i];
        boxes[kept].label = uint16_t(kept + 1);
        boxes[kept].work = 0;
        ++kept;
    }
    return kept;
}

// Adds joined boxes to the list and keeps the originals, so a character is tried both in parts and
// as a whole.
ocr_status mergenearlabel2(ocr_cc_rect** boxes, int* count, int e) {
    const int n = *count > 0 ? *count : 0;
    engine_array<ocr_cc_rect> work;
    if (!work.assign(*boxes, size_t(n))) return 0x10001u;
    ocr_status rc = 0;
    // Stacked parts are joined first, and the side-by-side phase then works on their results.
    if (!pair_mutual_partners(work, e, true, &rc) || !pair_mutual_partners(work, e, false, &rc)) return rc;
    size_t added = 0;
    for (size_t w = 0; w < work.size; ++w) {
        bool known = false;
        for (int i = 0; i < n && !known; ++i) known = box_equal(work[w], (*boxes)[i]);
        // Boxes not in the original list gather at the front of work; added never exceeds w, so
        // none is lost before it is checked.
        if (!known) work[added++] = work[w];
    }
    if (!added) return 0;
    ocr_cc_rect* grown = KO_ALLOC(ocr_cc_rect, size_t(n) + added);
    if (!grown) return 0x10001u;
    if (n > 0) memcpy(grown, *boxes, sizeof(ocr_cc_rect) * size_t(n));
    for (size_t i = 0; i < added; ++i) {
        ocr_cc_rect& b = grown[size_t(n) + i];
        b = work[i];
        b.label = uint16_t(size_t(n) + i + 1);
        b.attribute = 0;
        b.work = 0;
    }
    // The old array is released only once the new one is filled, so on any failure the caller
    // still owns a valid list.
    KO_FREE(*boxes);
    *boxes = grown;
    *count = n + int(added);
    return 0;
}

// Every box that is large enough goes to the text reader.
ocr_status idet_ocr_char(ocr_image_args* image, const ocr_cc_rect* boxes, int count, const void* options,
                         ocr_document_structure* target, const uint16_t* codes, int32_t code_count) {
    return read_boxes(image, boxes, count, options, target, codes, code_count, false);
}

// Narrow boxes go to the single-character reader here, which suits the joined boxes from
// mergenearlabel2.
ocr_status idet_ocr_char3(ocr_image_args* image, const ocr_cc_rect* boxes, int count, const void* options,
                          ocr_document_structure* target, const uint16_t* codes, int32_t code_count) {
    return read_boxes(image, boxes, count, options, target, codes, code_count, true);
}

ocr_status ocrcharacter(ocr_image_args* image, const void* options, const ocr_text_image_param* param,
                        ocr_document_structure* target, int32_t factor, const uint16_t* codes, int32_t code_count,
                        int near_labels) {
    ocr_cc_rect* boxes = nullptr;
    int count = 0;
    ocr_status empty = 0;
    ocr_status rc = character_boxes(image, &boxes, &count, &empty);
    if (rc) return rc;
    // Nothing to read counts as success and leaves the target as it was.
    if (empty) return 0;
    const int r = resolution_of(image);
    if (near_labels) {
        // At resolution 400 the reach grows through 50, 100 and 150. Each pass also sees the boxes
        // added by the one before, so larger characters build up from joined parts.
        for (int k = 1; k <= 3 && rc == 0; ++k) rc = mergenearlabel2(&boxes, &count, 50 * k * r / 400);
    } else {
        // Only horizontal gaps are bridged, 100 pixels at resolution 400, which forms runs of text
        // along a line.
        count = group_boxes_by_gap(boxes, count, 100 * r / 400, 0);
    }
    if (rc) {
        KO_FREE(boxes);
        return rc;
    }
    // The labeller's boxes start at the region's first byte, a whole byte of pixels.
    const int ox = OCR_POINT_X(image->start) & ~7, oy = OCR_POINT_Y(image->start);
    // Has to happen before reading, since read_boxes uses these coordinates as the image window. A
    // region starting at x = 21 has offset 16, so box x 5 becomes 21.
    for (int i = 0; i < count; ++i) {
        boxes[i].x1 = uint16_t(boxes[i].x1 + ox), boxes[i].x2 = uint16_t(boxes[i].x2 + ox);
        boxes[i].y1 = uint16_t(boxes[i].y1 + oy), boxes[i].y2 = uint16_t(boxes[i].y2 + oy);
    }
    rc = near_labels ? idet_ocr_char3(image, boxes, count, options, target, codes, code_count)
                     : idet_ocr_char(image, boxes, count, options, target, codes, code_count);
    KO_FREE(boxes);
    if (rc) return rc;
    const int z = param && param->magnification > 0 ? param->magnification : 1;
    const int f = factor > 0 ? factor : 1;
    // Near edges round down and far edges round up, so the page box never cuts the character. With
    // z = 3 and f = 2, a left edge of 10 becomes 6 and a right edge of 10 becomes 8.
    const auto to_page = [&](ocr_rect& b) {
        b.left = uint16_t(b.left / z * f);
        b.top = uint16_t(b.top / z * f);
        b.right = uint16_t((b.right + z - 1) / z * f);
        b.bottom = uint16_t((b.bottom + z - 1) / z * f);
    };
    // Covers only characters read just now, because read_boxes replaced the list; earlier ones
    // would otherwise be scaled twice.
    for (uint32_t i = 0; i < target->char_count; ++i) {
        to_page(target->chars[i]->rect);
        to_page(target->chars[i]->rect2);
    }
    return 0;
}

// Builds a list of the existing characters followed by the admitted fresh ones. It holds the same
// record pointers as the two documents, so the records must outlive it.
ocr_status addocrcharacter(int32_t a, const ocr_document_structure* result, const ocr_document_structure* fresh,
                           const keyword_list* keywords, ocr_doc_char*** out, int32_t* out_count) {
    *out = nullptr, *out_count = 0;
    const uint32_t own = result && result->chars ? result->char_count : 0;
    const uint32_t fresh_count = fresh && fresh->chars ? fresh->char_count : 0;
    ocr_doc_char** list = KO_ALLOC(ocr_doc_char*, size_t(own) + fresh_count + 1);
    if (!list) return 0x10001u;
    // Existing characters keep their indexes, so data indexed by page character still fits the
    // first part.
    for (uint32_t k = 0; k < own; ++k) list[k] = result->chars[k];
    size_t total = own;
    // A character is big from 20 pixels at resolution 400, or 10 at 200.
    const int big = a * 20 / 400;
    for (uint32_t i = 0; i < fresh_count; ++i) {
        ocr_doc_char* n = fresh->chars[i];
        if (!n) continue;
        const uint16_t c = ext_to_zenkaku(n->candidates[0].code);
        bool duplicate = false;
        // Fresh characters are compared with the existing ones only, so overlapping readings of
        // one spot can both be added.
        for (uint32_t k = 0; k < own && !duplicate; ++k) {
            const ocr_doc_char* e = result->chars[k];
            if (!e) continue;
            const ocr_rect &nb = n->rect, &eb = e->rect;
            // An identical box is a duplicate whatever its code, while a partial overlap also
            // needs the same converted code. The equality test matters for boxes of zero width,
            // which never strictly overlap themselves.
            const bool same = nb.left == eb.left && nb.top == eb.top && nb.right == eb.right && nb.bottom == eb.bottom;
            const bool overlap = nb.left < eb.right && nb.right > eb.left && nb.top < eb.bottom && nb.bottom > eb.top;
            duplicate = same || (overlap && ext_to_zenkaku(e->candidates[0].code) == c);
        }
        if (duplicate) continue;
        const bool is_big = n->rect.right - n->rect.left >= big || n->rect.bottom - n->rect.top >= big;
        bool ok = false;
        // One willing keyword is enough; without keywords no fresh character is admitted.
        for (int32_t k = 0; keywords && keywords->keywords && k < keywords->keyword_count && !ok; ++k)
            ok = admits(keywords->keywords[k], c, is_big);
        if (ok) list[total++] = n;
    }
    *out = list;
    *out_count = int32_t(total);
    return 0;
}

int keyword_number_areas(const ocr_document_structure* result, const ocr_doc_area* area, int32_t* numbers,
                         int32_t* counter) {
    if (!result || !area || !numbers || !counter) return 0;
    // The area is numbered before those nested in it, so a character in a nested area ends up with
    // the inner number.
    number_area(result, area, numbers, *counter);
    for (uint32_t b = 0; area->blocks && b < area->block_count; ++b) {
        const ocr_doc_block* block = area->blocks[b];
        // Only blocks of kind 1 are searched for nested areas.
        if (!block || block->kind != 1 || !block->areas) continue;
        for (uint32_t s = 0; s < block->area_count; ++s) {
            if (!block->areas[s]) continue;
            // The counter is shared by the whole recursion, so each area gets its own number in
            // the order visited. Starting at 0, the outer area writes nothing and the first nested
            // one becomes 1.
            ++*counter;
            keyword_number_areas(result, block->areas[s], numbers, counter);
        }
    }
    return 0;
}
