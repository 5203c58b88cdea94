// Data-area recognition: each data area of the trees is read again, on its own image, with
// the ruled lines around it erased and the recogniser restricted to what the definition
// allows for the data item.
#include "recognizedataarea.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "core_services.h"
#include "ep_common_tools.h"
#include "engineparam.h"
#include "extengine.h"
#include "memo.h"
#include "win32/strings.h"

namespace {

// Tested against the 32-bit word at byte 32 of the parameter block; when it is set, read_one lets
// the area go to the handwriting recogniser.
constexpr uint32_t kHandwritingStep = 0x010;

// A point packs x in the low 16 bits and y in the high 16, so 0x00140032 is x = 50, y = 20.
uint16_t px(ocr_point p) { return uint16_t(p & 0xFFFFu); }
uint16_t py(ocr_point p) { return uint16_t(p >> 16); }

// These codes close a line in recognizedataarea_make_lines. The text built in
// recognizedataarea_read_area leaves them out as well.
bool is_line_end(uint16_t code) { return code == 10 || code == 11 || code == 12 || code == 0xFFFE; }

// The record's first parent node of kind DATA makes it a data area.
bool is_data_area(const ls_char_info* r) {
    return r && r->parents && r->parent_count > 0 && r->parents[0] && r->parents[0]->Node_TYPE == 1;
}

// What the allowed codes are made from.
struct code_lists {
    // The texts list holds the string pointers of the definition, not copies, so the definition
    // must stay alive until build_set has run.
    ocr_collection categories, texts, codes;
    bool unrestricted = false;  // category 7 or 8, or a failed append
    code_lists() {
        collections_create(&categories, 1);
        collections_create(&texts, sizeof(const char*));
        collections_create(&codes, 2);
    }
    ~code_lists() {
        collections_destroy(&categories);
        collections_destroy(&texts);
        collections_destroy(&codes);
    }
    // Once unrestricted is set, the rest of the record is skipped. A failed insert also sets it,
    // because a list with an entry missing would forbid a character that the definition allows.
    void add(const ls_meta_char_string& record) {
        for (int32_t i = 0; !unrestricted && record.categories && i < record.category_count; ++i) {
            const BYTE c = record.categories[i];
            if (c == 7 || c == 8) unrestricted = true;
            else if (!collections_contains(&categories, &c) && !collections_insert(&categories, categories.count, &c))
                unrestricted = true;
        }
        if (!unrestricted && record.text && !collections_insert(&texts, texts.count, &record.text)) unrestricted = true;
        for (int32_t i = 0; !unrestricted && record.codes && i < record.code_count; ++i)
            if (!collections_insert(&codes, codes.count, &record.codes[i])) unrestricted = true;
    }
    void add(const ls_meta_string_set* set) {
        for (int32_t i = 0; set && set->strings && i < set->count; ++i) add(set->strings[i]);
    }
};

// A code already present counts as success, so false means that the insert failed.
bool add_code(ocr_collection* set, uint16_t code) {
    return collections_contains(set, &code) || collections_insert(set, set->count, &code);
}

// The set from the lists: category codes, text characters (not "*"), listed codes.
void build_set(ocr_collection* out, const code_lists& l) {
    // An empty result means "no limit" to the reader. Texts and listed codes therefore have no
    // effect by themselves: at least one category must have been collected before a set is built.
    if (l.unrestricted || l.categories.count == 0) return;
    bool ok = true;
    auto range = [&](uint16_t from, uint16_t to) {
        // The counter is wider than the codes, so the loop would end even with an upper bound of
        // 0xFFFF. A failed insert clears ok, which also stops the ranges that follow.
        for (uint32_t c = from; ok && c <= to; ++c) ok = add_code(out, uint16_t(c));
    };
    for (int32_t i = 0; ok && i < l.categories.count; ++i) {
        // Each category widens the same set. Category 1, for example, adds the ten ASCII digits
        // 0x30 to 0x39, and category 2 adds lower and upper case letters in two ranges. Other
        // values add nothing here.
        switch (*static_cast<const BYTE*>(collections_at(&l.categories, i))) {
            case 1: range(0x30, 0x39); break;
            case 2: range(0x61, 0x7A), range(0x41, 0x5A); break;
            case 3: range(0x2E, 0x2E), range(0x2C, 0x2C); break;
            case 4: range(0x2D, 0x2D); break;
            case 5: range(0x829F, 0x82F1); break;
            case 6: range(0x8340, 0x8396); break;
            default: break;
        }
    }
    for (int32_t i = 0; ok && i < l.texts.count; ++i) {
        const char* text = *static_cast<const char* const*>(collections_at(&l.texts, i));
        for (int32_t k = 0; ok; ++k) {
            const uint16_t code = recognizedataarea_code_at(text, k);
            if (code == 0) break;
            if (code != 0x2A) ok = add_code(out, code);
        }
    }
    for (int32_t i = 0; ok && i < l.codes.count; ++i) ok = add_code(out, *static_cast<const uint16_t*>(collections_at(&l.codes, i)));
    // A partly filled set would shut out allowed characters, so a failure falls back to the empty
    // set, which limits nothing.
    if (!ok) collections_reset(out);
}

void free_chars(ocr_doc_char** chars, uint32_t n) {
    for (uint32_t i = 0; chars && i < n; ++i) COLOR_FREE(chars[i]);
    COLOR_FREE(chars);
}
// Frees the line records and their pointer arrays but not the characters they point to; those
// belong to the character array and go through free_chars.
void free_lines(ocr_doc_line** lines, int32_t n) {
    for (int32_t i = 0; lines && i < n; ++i) {
        if (lines[i]) COLOR_FREE(lines[i]->chars);
        COLOR_FREE(lines[i]);
    }
    COLOR_FREE(lines);
}

// Reads one area into its record: 0, or 1 when the new text cannot be allocated.
ocr_status read_one(const ocr_document_input* input, const void* params, ocr_document_structure* structure,
                    ls_char_info* area, const ocr_collection* codes, const ocr_collection* rules) {
    uint32_t steps = 0;
    // The block is untyped, so the word is copied out by byte offset. Without a block the steps
    // stay 0 and the handwriting path is off.
    if (params) memcpy(&steps, static_cast<const BYTE*>(params) + 32, 4);
    ocr_doc_char** chars = nullptr;
    uint32_t char_count = 0;
    ocr_doc_line** lines = nullptr;
    int32_t line_count = 0;
    char* text = recognizedataarea_read_area(input, params, structure, OCR_POINT(area->left, area->top),
                                             OCR_POINT(area->right, area->bottom), codes, rules,
                                             (steps & kHandwritingStep) ? 1 : 0, &chars, &char_count, &lines,
                                             &line_count);
    // Characters and lines are replaced together, because the lines point into the character
    // array. When the reading gave nothing, the area keeps what it had from before.
    if (chars || lines || char_count || line_count) {
        free_chars(area->chars, area->char_count);
        free_lines(area->lines, area->line_count);
        area->chars = chars, area->char_count = char_count;
        area->lines = lines, area->line_count = line_count;
    }
    if (!text) return 0;
    ocr_status st = 0;
    // The text can be empty although characters were found, for instance when all of them are line
    // ends. The former KWD is kept in that case.
    if (text[0]) {
        const size_t n = strlen(text) + 1;
        char* copy = COLOR_ALLOC(char, n);
        // The old string is released after the copy exists, so running out of memory leaves KWD
        // valid. The new characters and lines stay in place even then.
        if (copy) {
            memcpy(copy, text, n);
            COLOR_FREE(area->KWD);
            area->KWD = copy;
        } else {
            st = 1;
        }
    }
    COLOR_FREE(text);
    return st;
}

// Common frame of both definition versions: it collects the rules, lets the callback fill the
// allowed codes, and reads the area. The collections live for this one area, so no limit or rule
// carries over to the next.
template <class Allowed>
ocr_status read_area_record(const ocr_document_input* input, const void* params, ocr_document_structure* structure,
                            ls_char_info* area, Allowed allowed) {
    ocr_collection areas, rules;
    collections_create(&areas, sizeof(ocr_rect));
    collections_create(&rules, sizeof(ocr_doc_rule*));
    recognizedataarea_collect_area_rules(&areas, structure, area, &rules);
    ocr_status st = 0;
    // The count is 0 when collecting the rules failed. The area is then left as it was and the
    // status stays 0, so the caller goes on with the next one.
    if (areas.count > 0) {
        ocr_collection codes;
        collections_create(&codes, 2);
        allowed(&codes);
        st = read_one(input, params, structure, area, &codes, &rules);
        collections_destroy(&codes);
    }
    collections_destroy(&areas);
    collections_destroy(&rules);
    return st;
}

}  // namespace

// The index counts characters, not bytes, so the walk starts at the front on each call. With 0x82
// as a lead byte, the bytes 41 82 A0 42 give 0x41, 0x82A0 and 0x42 for indices 0, 1 and 2. Past
// the end the result is 0, which build_set uses as its stop.
uint16_t recognizedataarea_code_at(const char* text, int32_t index) {
    if (!text || index < 0) return 0;
    const BYTE* p = reinterpret_cast<const BYTE*>(text);
    for (int32_t k = 0; *p; ++k) {
        // A lead byte right before the terminator counts as a single byte; otherwise the step of
        // two would jump over the end of the string.
        const bool wide = IsDBCSLeadByte(p[0]) && p[1];
        if (k == index) return wide ? uint16_t(p[0] << 8 | p[1]) : p[0];
        p += wide ? 2 : 1;
    }
    return 0;
}

void recognizedataarea_collect_area_rules(ocr_collection* areas, const ocr_document_structure* structure,
                                          const ls_char_info* area, ocr_collection* rules) {
    const ocr_rect r{area->left, area->top, area->right, area->bottom};
    // The area's own rectangle goes in first. Its presence afterwards tells read_area_record that
    // the collection is complete, which is why a failure further down empties this list.
    if (!collections_insert(areas, areas->count, &r)) return;
    for (uint32_t i = 0; structure && structure->blocks && i < structure->block_count; ++i) {
        const ocr_doc_block* b = structure->blocks[i];
        if (!b || b->kind != 0 || !b->area) continue;
        // The block must lie wholly within the area; shared edges count as inside. A block that
        // sticks out on one side contributes none of its rules.
        if (b->rect.left < r.left || b->rect.top < r.top || b->rect.right > r.right || b->rect.bottom > r.bottom)
            continue;
        for (ocr_doc_rule* line : b->area->frames) {
            // Compared by pointer, so a rule that frames several blocks is listed, and later
            // erased, once.
            if (!line || collections_contains(rules, &line)) continue;
            if (!collections_insert(rules, rules->count, &line)) {
                collections_reset(areas);
                return;
            }
        }
    }
}

void recognizedataarea_allowed_codes_v1(ocr_collection* codes, const ls_char_info* area,
                                        const zuvoocr_keyword* definition) {
    collections_reset(codes);
    // Leaving with the list empty means that the recogniser gets no code limit.
    if (get_engine_param_RecognizeDataAreaNoLimitCategory() || !definition || !area) return;
    code_lists l;
    // The lists of all parents are merged, so an area with two parents may contain what either of
    // them allows. The loop ends early once a record lifts the limit.
    for (uint32_t p = 0; area->parents && p < area->parent_count && !l.unrestricted; ++p) {
        const ls_logical_node* node = area->parents[p];
        if (!node) continue;
        const zuvoocr_keyword_entry* item = nullptr;
        for (int32_t i = 0; definition->nodes && i < definition->node_count && !item; ++i) {
            // The first DATA entry with the parent's Meta_Node_ID is taken. A parent without such
            // an entry adds nothing to the lists.
            const zuvoocr_keyword_entry* e = definition->nodes[i];
            if (e && e->node_type == 1 && e->meta_node_id == node->Meta_Node_ID) item = e;
        }
        for (int32_t s = 0; item && item->strings && s < item->string_count; ++s) {
            const zuvoocr_keyword_string* str = item->strings[s];
            for (int32_t g = 0; str && str->data && g < str->data_count; ++g) l.add(&str->data[g]);
        }
    }
    build_set(codes, l);
}

// Same procedure as the v1 function for the other definition layout: the records are reached
// through the candidates set of each data element, and a null set is passed over by
// code_lists::add.
void recognizedataarea_allowed_codes_v2(ocr_collection* codes, const ls_char_info* area,
                                        const ls_meta_logical_structure* definition) {
    collections_reset(codes);
    if (get_engine_param_RecognizeDataAreaNoLimitCategory() || !definition || !area) return;
    code_lists l;
    for (uint32_t p = 0; area->parents && p < area->parent_count && !l.unrestricted; ++p) {
        const ls_logical_node* node = area->parents[p];
        if (!node) continue;
        const ls_meta_node* item = nullptr;
        for (int32_t i = 0; definition->nodes && i < definition->node_count && !item; ++i) {
            const ls_meta_node* m = definition->nodes[i];
            if (m && m->type == 1 && m->Meta_Node_ID == node->Meta_Node_ID) item = m;
        }
        for (int32_t s = 0; item && item->strings && s < item->string_count; ++s) {
            const ls_meta_string* str = item->strings[s];
            for (int32_t d = 0; str && str->data && d < str->data_count; ++d) l.add(str->data[d].candidates);
        }
    }
    build_set(codes, l);
}

// Cuts the area out of the page and converts it to a text image whose origin is the area's top
// left corner. On success the caller owns out->bits and must free it; on failure out and
// magnification are untouched.
int recognizedataarea_make_text_image(const ocr_document_input* input, ocr_image_args* out, ocr_point start,
                                      ocr_point end, uint32_t flags, int* magnification) {
    if (!input || !input->image || !input->image->bitmap || !out) return 0;
    const auto* page = reinterpret_cast<const BITMAPINFOHEADER*>(input->image->bitmap);
    const int resolution = input->image->resolution;
    // The area's end point is inclusive while the crop takes exclusive ends, hence the + 1.
    BITMAPINFOHEADER* crop = bitmapinfoutil_crop(page, px(start), py(start), px(end) + 1, py(end) + 1);
    if (!crop) return 0;
    const int w = crop->biWidth, h = crop->biHeight < 0 ? -crop->biHeight : crop->biHeight;
    ocr_text_image_param para{};
    int32_t W = 0, H = 0, size = 0;
    BYTE* rows = nullptr;
    BYTE* image = nullptr;
    int ok = 0;
    // The order of the conditions matters: the sizes must be known before the image is allocated,
    // and both buffers must exist before the conversion. A failure at any step falls through to
    // the shared clean-up.
    if (zuvo_ocr_ExtractTextPara(uint32_t(resolution), w, h, &para, &W, &H, &size) == 0 && W > 0 && H > 0 &&
        size > 0 && (rows = bitmapinfoutil_copy_rows_flipped(crop, 1)) != nullptr &&
        (image = COLOR_ALLOC(BYTE, size_t(size))) != nullptr &&
        zuvo_ocr_BitmapToTextImg(crop, rows, flags, para, image) == 0) {
        *out = ocr_image_args{};
        // The resolution grows with the magnification, so 200 at magnification 2 becomes 400. The
        // row length in bytes follows from the total size divided by the rows.
        out->resolution_and_stride = OCR_IMAGE_WORD(para.magnification * resolution, size / H);
        out->height = H;
        out->bits = image;
        out->start = OCR_POINT(0, 0);
        out->end = OCR_POINT(W - 1, H - 1);
        if (magnification) *magnification = para.magnification;
        // Ownership has passed to out, so the clean-up below must no longer see the buffer.
        image = nullptr;
        ok = 1;
    }
    COLOR_FREE(image);
    COLOR_FREE(rows);
    COLOR_FREE(crop);
    return ok;
}

// Erases the rules in place, so the bits must be a writable buffer that the caller owns. The area
// and the rules are in page pixels; the offsets and the scale map them to the image. On failure 0
// is returned, and rules handled earlier stay erased.
int recognizedataarea_erase_rules(const ocr_image_args* image, ocr_point start, ocr_point end,
                                  const ocr_collection* rules, int offset_x, int offset_y, int scale) {
    const int bpl = int16_t(image->resolution_and_stride >> 16);
    // Eight pixels per byte, so the width includes the padding bits at the end of a row.
    const int width = bpl * 8, height = image->height;
    const int ax1 = px(start), ay1 = py(start), ax2 = px(end), ay2 = py(end);
    for (int32_t i = 0; rules && i < rules->count; ++i) {
        const ocr_doc_rule* l = *static_cast<ocr_doc_rule* const*>(collections_at(rules, i));
        if (!l || l->x2 < ax1 || l->y2 < ay1 || l->x1 > ax2 || l->y1 > ay2) continue;
        const int lw = l->x2 - l->x1 + 1, lh = l->y2 - l->y1 + 1;
        // 1 for a rule wider than it is tall, 3 for the rest, including a square one.
        const int direction = l->x2 - l->x1 > l->y2 - l->y1 ? 1 : 3;
        // Taken from the whole rule, not from the part inside the area. A rule of 50 x 2 pixels at
        // scale 2 gives a = 100 and the record {1, 199, 100, 100, 199, 1}.
        const int a = std::max(3, std::max(lw, lh) * scale);
        // Each rule is clipped to the area, shifted and scaled. The end takes + 1 before scaling
        // and - 1 after it, so that the last page pixel is covered in full: with offset 100 and
        // scale 3, pixels 100 to 109 become 0 to 29.
        const int x1 = (std::max<int>(ax1, l->x1) - offset_x) * scale;
        const int y1 = (std::max<int>(ay1, l->y1) - offset_y) * scale;
        const int x2 = std::min((std::min<int>(ax2, l->x2) - offset_x + 1) * scale - 1, width - 1);
        const int y2 = std::min((std::min<int>(ay2, l->y2) - offset_y + 1) * scale - 1, height - 1);
        const int32_t record[6] = {1, 2 * a - 1, a, a, 2 * a - 1, 1};
        if (!extpat_erase_line_segment(direction, const_cast<BYTE*>(image->bits), width, bpl, height, x1, y1, x2, y2,
                                   record))
            return 0;
    }
    return 1;
}

// Judges by the characters the structure already holds for the area, not by the pixels; the image
// supplies just its row length and height. The answer is 0 as well when there are no characters or
// memory runs out.
int recognizedataarea_is_handwritten(const ocr_image_args* image, ocr_point start, ocr_point end,
                                     const ocr_document_structure* structure, int offset_x, int offset_y, int scale) {
    if (!structure || !structure->chars) return 0;
    const int bpl = int16_t(image->resolution_and_stride >> 16);
    const int n = int(structure->char_count);
    // Records are numbered from 1 and entry 0 stays unused, hence the extra element.
    ocr_memo_component* records = COLOR_ALLOC(ocr_memo_component, size_t(n) + 1);
    if (!records) return 0;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        const ocr_doc_char* c = structure->chars[i];
        // Characters that cross the area's border are left out, since they may belong to a
        // neighbouring text.
        if (!c || c->rect.left < px(start) || c->rect.top < py(start) || c->rect.right > px(end) ||
            c->rect.bottom > py(end))
            continue;
        ocr_memo_component& r = records[++k];
        r.index = uint16_t(k);
        r.x1 = uint16_t((c->rect.left - offset_x) * scale);
        r.y1 = uint16_t((c->rect.top - offset_y) * scale);
        // Same mapping of inclusive ends as in recognizedataarea_erase_rules, limited to the last
        // pixel of the image.
        r.x2 = uint16_t(std::min((c->rect.right - offset_x + 1) * scale - 1, bpl * 8 - 1));
        r.y2 = uint16_t(std::min((c->rect.bottom - offset_y + 1) * scale - 1, image->height - 1));
        r.group = k;
        // The first four bytes of each candidate are carried over as they are, without a numeric
        // conversion.
        for (int j = 0; j < 10; ++j) memcpy(&r.stats[j], &c->candidates[j], 4);
        r.value = c->certainty;
    }
    ocr_memo_line* fields = nullptr;
    int count = 0;
    int answer = 0;
    // One field with a judgement other than 0 or 1 is enough for a yes. If the extraction fails,
    // the answer stays 0 and the area takes the ordinary recogniser.
    if (memo_extract_extract_fields(k, records, &fields, &count) == 0)
        for (int i = 0; fields && i < count && !answer; ++i) answer = fields[i].judgement != 0 && fields[i].judgement != 1;
    COLOR_FREE(fields);
    COLOR_FREE(records);
    return answer;
}

// Groups the characters into lines that point to the caller's records, so the characters must
// outlive the lines. Line ends stay in the character array but appear in no line. Null means that
// memory ran out.
ocr_doc_line** recognizedataarea_make_lines(ocr_doc_char** chars, uint32_t count, int32_t* line_count) {
    *line_count = 0;
    // Runs [from, to) of characters, each closed by a line end (not listed) or the last one.
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    uint32_t from = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The codes A, B, 10, C give the runs [0, 2) and [3, 4). Two line ends in a row give an
        // empty run, which becomes a line without characters, while a line end in last place opens
        // no further run.
        if (chars[i] && is_line_end(chars[i]->candidates[0].code)) {
            runs.emplace_back(from, i);
            from = i + 1;
        } else if (i + 1 == count) {
            runs.emplace_back(from, count);
        }
    }
    // At least one slot is allocated, so that a result without lines still differs from the null
    // that reports failure.
    ocr_doc_line** lines = COLOR_ALLOC(ocr_doc_line*, runs.empty() ? 1 : runs.size());
    if (!lines) return nullptr;
    for (size_t k = 0; k < runs.size(); ++k) {
        ocr_doc_line* l = lines[k] = COLOR_ALLOC(ocr_doc_line, 1);
        const uint32_t n = runs[k].second - runs[k].first;
        // The record is stored in the array before this test, so free_lines with k + 1 also
        // releases the one that failed halfway.
        if (!l || (n && !(l->chars = COLOR_ALLOC(ocr_doc_char*, n)))) {
            free_lines(lines, int32_t(k + 1));
            return nullptr;
        }
        for (uint32_t i = runs[k].first; i < runs[k].second; ++i) {
            ocr_doc_char* c = chars[i];
            l->chars[l->char_count++] = c;
            if (!c) continue;
            const ocr_rect& r = c->rect2;
            // The first character sets the box; taking minima against the zeros of a new record
            // would hold its left and top edges at 0.
            if (l->char_count == 1) {
                l->x1 = int16_t(r.left), l->y1 = int16_t(r.top), l->x2 = int16_t(r.right), l->y2 = int16_t(r.bottom);
            } else {
                l->x1 = std::min<int16_t>(l->x1, int16_t(r.left));
                l->y1 = std::min<int16_t>(l->y1, int16_t(r.top));
                l->x2 = std::max<int16_t>(l->x2, int16_t(r.right));
                l->y2 = std::max<int16_t>(l->y2, int16_t(r.bottom));
            }
        }
    }
    *line_count = int32_t(runs.size());
    return lines;
}

// Prepares a private image of the area, erases the rules, recognises, then builds text, characters
// and lines. The caller owns the returned text and the two arrays. When null is returned, the
// outputs are empty, which read_one takes as "keep the old content".
char* recognizedataarea_read_area(const ocr_document_input* input, const void* params,
                                  const ocr_document_structure* structure, ocr_point start, ocr_point end,
                                  const ocr_collection* codes, const ocr_collection* rules, int handwriting,
                                  ocr_doc_char*** out_chars, uint32_t* out_count, ocr_doc_line*** out_lines,
                                  int32_t* out_line_count) {
    *out_chars = nullptr, *out_count = 0, *out_lines = nullptr, *out_line_count = 0;
    const int x1 = px(start), y1 = py(start), x2 = px(end), y2 = py(end);
    ocr_image_args args{};
    int ox = 0, oy = 0, scale = 1;
    BYTE* own = nullptr;
    if (structure && structure->subpixel_image && structure->text_params && structure->subpixel_image->bits) {
        // The page's sub-pixel image: the erasure works on a copy of the area's rows, so the
        // structure keeps its image and every area reads the lines as they were.
        const ocr_image_args& page = *structure->subpixel_image;
        const int t = structure->text_params->magnification > 0 ? structure->text_params->magnification : 1;
        const int bpl = int16_t(page.resolution_and_stride >> 16);
        const int height = int16_t(page.height);
        if (bpl <= 0 || height <= 0) return nullptr;
        args = page;
        // The last sub-pixel of the inclusive end, limited to the image: at t = 3, x2 = 99 gives
        // 299.
        const int ex = std::min((x2 + 1) * t - 1, bpl * 8 - 1), ey = std::min((y2 + 1) * t - 1, height - 1);
        args.start = OCR_POINT(x1 * t, y1 * t);
        args.end = OCR_POINT(ex, ey);
        // The copy has the size of the whole page although just the area's rows are filled. Page
        // coordinates therefore stay valid, and the offsets remain 0 on this path.
        own = COLOR_ALLOC(BYTE, size_t(bpl) * size_t(height));
        if (!own) return nullptr;
        const int top = std::min(y1 * t, height - 1);
        if (ey >= top)
            memcpy(own + size_t(top) * size_t(bpl), page.bits + size_t(top) * size_t(bpl),
                   size_t(ey - top + 1) * size_t(bpl));
        args.bits = own;
        scale = t;
    } else {
        int m = 1;
        if (!recognizedataarea_make_text_image(input, &args, start, end, 0, &m)) return nullptr;
        own = const_cast<BYTE*>(args.bits);
        // The cropped image starts at the area's corner, so page positions need that corner
        // subtracted before scaling.
        ox = x1, oy = y1, scale = m;
    }
    if (!recognizedataarea_erase_rules(&args, start, end, rules, ox, oy, scale)) {
        COLOR_FREE(own);
        return nullptr;
    }
    ocr_result_char* result = nullptr;
    int32_t n = 0;
    // The test and both recognisers come after the erasure, so ruled lines are not read as
    // strokes.
    if (handwriting && recognizedataarea_is_handwritten(&args, start, end, structure, ox, oy, scale)) {
        ocr_field_image field{int16_t(args.resolution_and_stride & 0xFFFF), int16_t(args.resolution_and_stride >> 16),
                              int16_t(args.height), args.bits, args.start, args.end};
        // The result may be set even on failure; n = 0 leads to the common exit below, which frees
        // it.
        if (!handwriterecogwrapper_recognize(&field, &n, &result)) n = 0;
    } else {
        ocr_recog_options options{};
        uint32_t categories = 0;
        BYTE option = 0;
        if (params) {
            memcpy(&categories, static_cast<const BYTE*>(params) + 4, 4);
            option = static_cast<const BYTE*>(params)[8];
        }
        const int32_t code_count = codes ? codes->count : 0;
        // With a code list, the low 16 category bits and bit 19 are cleared and the others pass
        // through: 0x000900FF becomes 0x00010000.
        if (code_count > 0) categories &= ~(0xFFFFu | 0x80000u);
        options.mode = 0;
        options.categories = categories;
        options.language = option;
        ocr_text_info info{};
        // An empty set reaches the recogniser as a null list with count 0, which is how the "no
        // limit" of the allowed-codes functions arrives here.
        const uint16_t* list = code_count > 0 ? static_cast<const uint16_t*>(codes->buffer) : nullptr;
        // Recognition and fetching are two steps: the first call reports how many characters there
        // are, the buffer is sized from that, and the second call fills it. The smaller of the two
        // counts is used, so reading stays inside the buffer.
        if (zuvo_ocr_text3(args, options, &info, list, code_count) == 0 && info.char_count > 0) {
            result = COLOR_ALLOC(ocr_result_char, info.char_count);
            ocr_result r{};
            r.chars = result;
            r.char_count = info.char_count;
            if (result && zuvo_ocr_result(&r) == 0) n = int32_t(std::min<uint32_t>(r.char_count, info.char_count));
        }
    }
    COLOR_FREE(own);
    if (n <= 0 || !result) {
        COLOR_FREE(result);
        return nullptr;
    }
    // The text: codes below 0xFFFD other than the line ends, one byte below 256, else two.
    char* text = COLOR_ALLOC(char, size_t(n) * 2 + 1);
    ocr_doc_char** chars = COLOR_ALLOC(ocr_doc_char*, size_t(n));
    if (!text || !chars) {
        COLOR_FREE(text);
        COLOR_FREE(chars);
        COLOR_FREE(result);
        return nullptr;
    }
    size_t len = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t code = result[i].candidates[0].code;
        // Skipped codes are missing from the text alone; the next loop still keeps them as
        // characters, because the line split depends on them.
        if (code >= 0xFFFD || code == 10 || code == 11 || code == 12) continue;
        // High byte first: 0x82A0 becomes the bytes 82 A0. Two bytes per character plus one for
        // the end therefore suffice, and that end byte is the zero left by the allocation.
        if (code >= 256) text[len++] = char(code >> 8);
        text[len++] = char(code & 0xFF);
    }
    for (int32_t i = 0; i < n; ++i) {
        ocr_doc_char* c = chars[i] = COLOR_ALLOC(ocr_doc_char, 1);
        if (!c) {
            // Entries before i exist, so just those are freed along with the array.
            free_chars(chars, uint32_t(i));
            COLOR_FREE(text);
            COLOR_FREE(result);
            return nullptr;
        }
        memcpy(c->candidates, result[i].candidates, sizeof c->candidates);
        c->certainty = uint32_t(result[i].certainty);
        c->rect = result[i].box;
        c->rect2 = result[i].cut_box;
    }
    COLOR_FREE(result);
    *out_chars = chars;
    *out_count = uint32_t(n);
    int32_t line_count = 0;
    // The lines refer to the character records made above. If they cannot be built, the outputs
    // already set are taken back, so that the caller never sees freed characters.
    ocr_doc_line** lines = recognizedataarea_make_lines(chars, uint32_t(n), &line_count);
    if (!lines) {
        free_chars(chars, uint32_t(n));
        *out_chars = nullptr;
        *out_count = 0;
        COLOR_FREE(text);
        return nullptr;
    }
    *out_lines = lines;
    *out_line_count = line_count;
    return text;
}

// Walks the records of each tree and reads the data areas among them. It stops with 1 as soon as a
// new text cannot be allocated; areas read before that keep their new content.
ocr_status recognizedataarea_recognize_areas_v1(const ocr_document_input* input, const void* params,
                                                ocr_document_structure* structure, ls_logical_tree** trees,
                                                uint32_t count, const zuvoocr_keyword* definition) {
    for (uint32_t t = 0; trees && t < count; ++t) {
        ls_logical_tree* tree = trees[t];
        for (uint32_t i = 0; tree && tree->records && i < tree->record_count; ++i) {
            ls_char_info* area = tree->records[i];
            if (!is_data_area(area)) continue;
            if (read_area_record(input, params, structure, area, [&](ocr_collection* codes) {
                    recognizedataarea_allowed_codes_v1(codes, area, definition);
                }) != 0)
                return 1;
        }
    }
    return 0;
}

// Reaches the areas through the connected records of each node instead of the tree's record list,
// so an area connected to two nodes is read for both. The stop on a failed allocation is the same
// as in v1.
ocr_status recognizedataarea_recognize_areas(const ocr_document_input* input, const void* params,
                                             ocr_document_structure* structure, ls_logical_tree** trees,
                                             uint32_t count, const ocr_extended_param* ext) {
    // Without extended parameters the definition is null, and the areas are read with no code
    // limit.
    const ls_meta_logical_structure* definition = ext ? ext->definition_v2 : nullptr;
    for (uint32_t t = 0; trees && t < count; ++t) {
        ls_logical_tree* tree = trees[t];
        for (uint32_t k = 0; tree && tree->nodes && k < tree->node_count; ++k) {
            const ls_logical_node* node = tree->nodes[k];
            for (uint32_t i = 0; node && node->connected && i < node->connected_count; ++i) {
                ls_char_info* area = node->connected[i];
                if (!is_data_area(area)) continue;
                if (read_area_record(input, params, structure, area, [&](ocr_collection* codes) {
                        recognizedataarea_allowed_codes_v2(codes, area, definition);
                    }) != 0)
                    return 1;
            }
        }
    }
    return 0;
}
