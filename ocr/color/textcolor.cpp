/*
 * Reads the characters of one text block through a text or handwriting recogniser and stores them
 * as the block's character and line records. A block without lines is read as a whole and its
 * lines are cut at the separators in the reading; a block with lines is read line by line. Either
 * way the engine's records pass through textcolor_convert_char, which brings them from image scale
 * to block scale, and the engine's buffer is then freed. While a block is being read, its request
 * sits in a thread-local pointer so that the recognition hook can reach the progress callback.
 */
#include "textcolor.h"

#include <string.h>

#include <algorithm>
#include <atomic>

#include "O9ipocrcore_recog.h"
#include "core_services.h"
#include "extengine.h"
#include "segmentcolorrecognition.h"

BYTE ocrapi_get_last_direction();

namespace {

// The engine closes a text with 0xFFFE, which is -2 in 16 bits. Conversion turns it into 10, so
// the code that splits lines has one value to look for; the line-by-line reading turns the block's
// last one back.
constexpr uint16_t kSeparator = 10, kEndOfText = 0xFFFE;
constexpr uint32_t kLineCategoryBit = 0x200000;

// The request whose block this thread is reading; the recognition hands its hook only the
// characters, so the hook finds the callback here.
thread_local const ocr_document_params* t_request = nullptr;

// Puts back the earlier request instead of null, so a reading started inside another on the same
// thread leaves the outer one its callback. As a destructor it covers every return of
// textcolor_read_block.
struct request_scope {
    const ocr_document_params* saved;
    explicit request_scope(const ocr_document_params* p) : saved(t_request) { t_request = p; }
    ~request_scope() { t_request = saved; }
};

// Works in two calls: zuvo_ocr_text recognises and tells the number of characters, then
// zuvo_ocr_result fills a buffer allocated here to that size. On success the buffer passes to the
// caller, who frees it with COLOR_FREE; on failure *records stays null.
ocr_status builtin_recognize(const ocr_image_args* region, int direction, uint32_t categories, uint32_t option,
                             textcolor_recognition_hook hook, ocr_result_char** records, int32_t* count,
                             int* read_direction) {
    *records = nullptr;
    *count = 0;
    ocr_recog_options options{};
    options.mode = uint32_t(direction);
    options.categories = categories;
    options.language = option;
    ocr_text_info info{};
    ocr_status st = zuvo_ocr_text(*region, options, &info);
    if (st) return st;
    *read_direction = ocrapi_get_last_direction();
    const uint32_t capacity = info.char_count;
    ocr_result result{};
    // With no characters the pointer stays null, which is no memory failure; the second call is
    // still made to collect the result.
    result.chars = capacity ? COLOR_ALLOC(ocr_result_char, capacity) : nullptr;
    if (capacity && !result.chars) {
        zuvo_ocr_result(&result);  // drops the pending result
        return 0x10001;
    }
    result.char_count = capacity;
    st = zuvo_ocr_result(&result);
    if (st) {
        COLOR_FREE(result.chars);
        return st;
    }
    *records = result.chars;
    *count = int32_t(result.char_count);
    // The reading is complete by now, so the hook gets all the characters in one call and its
    // answer changes nothing here.
    if (hook && *count) hook(*records, *count);
    return 0;
}

// Unpacks the image words for the handwriting recogniser: the low half of resolution_and_stride is
// the resolution, the high half the bytes per line. Note that the recogniser takes the count
// before the records.
int builtin_handwriting(const ocr_image_args* region, ocr_result_char** records, int32_t* count) {
    ocr_field_image field{};
    field.resolution = int16_t(region->resolution_and_stride & 0xFFFF);
    field.bytes_per_line = int16_t(region->resolution_and_stride >> 16);
    field.height = int16_t(region->height);
    field.bits = region->bits;
    field.start = region->start;
    field.end = region->end;
    return handwriterecogwrapper_recognize(&field, count, records);
}

// Left empty on purpose: textcolor_read_block replaces each null entry by the built-in function,
// so a test may bind one hook and keep the other.
const textcolor_reading_hooks kEngineReading = {};
std::atomic<const textcolor_reading_hooks*> g_hooks{&kEngineReading};

bool zero(const ocr_rect& r) { return !r.left && !r.top && !r.right && !r.bottom; }

// Rounds outwards so that the smaller box still covers the larger one: with s = 2, left 5 becomes
// 2 and right 9 becomes 5.
ocr_rect divide(const ocr_rect& r, int s) {
    return ocr_rect{uint16_t(r.left / s), uint16_t(r.top / s), uint16_t((r.right + s - 1) / s),
                    uint16_t((r.bottom + s - 1) / s)};
}

// Appends n zeroed character records to the block, so that a later failure leaves them to the
// block's release; the first new index into *first.
bool append_records(ocr_doc_block* block, int32_t n, uint32_t* first) {
    *first = block->char_count;
    if (n <= 0) return true;
    // The pointer array grows once for all n records, before any record is made. char_count then
    // rises one by one after each allocation, so after a failure midway it still counts just the
    // pointers that are filled.
    ocr_doc_char** grown = COLOR_ALLOC(ocr_doc_char*, size_t(block->char_count) + size_t(n));
    if (!grown) return false;
    if (block->char_count) memcpy(grown, block->chars, sizeof(ocr_doc_char*) * block->char_count);
    COLOR_FREE(block->chars);
    block->chars = grown;
    for (int32_t i = 0; i < n; ++i) {
        ocr_doc_char* c = COLOR_ALLOC(ocr_doc_char, 1);
        if (!c) return false;
        c->block = block;
        block->chars[block->char_count++] = c;
    }
    return true;
}

// Both allocations come before the block is touched, so a failure leaves its line list as it was.
// The new line takes over the block's direction.
ocr_doc_line* append_line(ocr_doc_block* block) {
    ocr_doc_line** grown = COLOR_ALLOC(ocr_doc_line*, size_t(block->line_count) + 1);
    if (!grown) return nullptr;
    ocr_doc_line* line = COLOR_ALLOC(ocr_doc_line, 1);
    if (!line) {
        COLOR_FREE(grown);
        return nullptr;
    }
    if (block->line_count) memcpy(grown, block->lines, sizeof(ocr_doc_line*) * block->line_count);
    COLOR_FREE(block->lines);
    block->lines = grown;
    block->lines[block->line_count++] = line;
    line->block = block;
    line->direction = block->direction;
    return line;
}

// A line of the block's characters first .. first + n - 1, boxed by their second boxes
// within the block's box.
bool make_line(ocr_doc_block* block, uint32_t first, uint32_t n) {
    // From here the line belongs to the block's list, so if the next allocation fails the empty
    // line is left for the block's release.
    ocr_doc_line* line = append_line(block);
    if (!line) return false;
    line->chars = COLOR_ALLOC(ocr_doc_char*, n);
    if (!line->chars) return false;
    // Copies pointers, not records: the same character is reached from the block's list and from
    // its line.
    memcpy(line->chars, block->chars + first, sizeof(ocr_doc_char*) * n);
    line->char_count = n;
    bool any = false;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (uint32_t i = 0; i < n; ++i) {
        ocr_doc_char* c = line->chars[i];
        c->line = line;
        c->direction = line->direction;
        // A character without a box would pull the line's left and top edges to 0.
        if (zero(c->rect2)) continue;
        if (!any) {
            x1 = c->rect2.left, y1 = c->rect2.top, x2 = c->rect2.right, y2 = c->rect2.bottom;
            any = true;
        } else {
            x1 = std::min<int>(x1, c->rect2.left), y1 = std::min<int>(y1, c->rect2.top);
            x2 = std::max<int>(x2, c->rect2.right), y2 = std::max<int>(y2, c->rect2.bottom);
        }
    }
    if (any) {
        const ocr_rect& b = block->rect;
        x1 = std::max<int>(x1, b.left), y1 = std::max<int>(y1, b.top);
        x2 = std::min<int>(x2, b.right), y2 = std::min<int>(y2, b.bottom);
        line->x1 = int16_t(x1), line->y1 = int16_t(y1), line->x2 = int16_t(x2), line->y2 = int16_t(y2);
    }
    return true;
}

// The region of the image at s times the box, kept inside the image.
ocr_image_args scaled_region(const ocr_image_args* image, int x1, int y1, int x2, int y2, int s) {
    ocr_image_args r = *image;
    // A row holds eight pixels to the byte, so a stride of 10 bytes gives 79 as the last column.
    const int max_x = int(int16_t(image->resolution_and_stride >> 16)) * 8 - 1;
    const int max_y = int(int16_t(image->height)) - 1;
    // The inner maximum keeps the upper bound at 0 or more when the stride or height is not
    // positive.
    auto clamp = [](int v, int hi) { return std::max(0, std::min(v, std::max(hi, 0))); };
    // With s = 2 and a last column of 79, a box edge at 45 scales to 90 and is brought back to 79.
    r.start = OCR_POINT(clamp(x1 * s, max_x), clamp(y1 * s, max_y));
    r.end = OCR_POINT(clamp(x2 * s, max_x), clamp(y2 * s, max_y));
    return r;
}

// The records of one line's reading become that line's characters.
bool add_line_chars(ocr_doc_block* block, ocr_doc_line* line, const ocr_result_char* results, int32_t count,
                    int s) {
    uint32_t first = 0;
    if (count <= 0) return true;
    if (!append_records(block, count, &first)) return false;
    // If this fails, the records just appended stay in the block, which still releases them.
    ocr_doc_char** chars = COLOR_ALLOC(ocr_doc_char*, size_t(count));
    if (!chars) return false;
    for (int32_t i = 0; i < count; ++i) {
        ocr_doc_char* c = block->chars[first + uint32_t(i)];
        textcolor_convert_char(&results[i], s, line->direction == 1, c);
        c->block = block;
        c->line = line;
        c->direction = line->direction;
        chars[i] = c;
    }
    // Frees the line's old pointer array but not the characters it pointed to, since those are
    // held by the block's list.
    COLOR_FREE(line->chars);
    line->chars = chars;
    line->char_count = uint32_t(count);
    return true;
}

// Without a request, or with a mode other than 0 and 1, the answer is 2, which lets
// textcolor_read_block take the direction the recogniser reports.
int reading_direction(const ocr_document_params* params) {
    const int mode = params ? params->reading_mode : 2;
    return mode == 0 || mode == 1 ? mode : 2;
}

}  // namespace

// Turns the answer round: the event gives 1 for a stop, the recognition hook must give 0. Without
// a callback it answers 1, so the reading goes on.
int textcolor_character_callback(const ocr_result_char* results, int32_t count) {
    const ocr_document_params* params = t_request;
    if (!params || !params->progress) return 1;
    // The converted copies live just for this call, so the callback must not keep them. Scale 1
    // leaves the boxes in the coordinates of the image read. If the allocation fails, the event is
    // still sent, with no characters.
    ocr_doc_char* records = count > 0 && results ? COLOR_ALLOC(ocr_doc_char, size_t(count)) : nullptr;
    for (int32_t i = 0; records && i < count; ++i) textcolor_convert_char(&results[i], 1, 0, &records[i]);
    const int stop = textcolor_event_characters(params, records, records ? count : 0);
    COLOR_FREE(records);
    return stop ? 0 : 1;
}

void textcolor_convert_char(const ocr_result_char* r, int s, int vertical, ocr_doc_char* out) {
    if (s < 1) s = 1;
    memcpy(out->candidates, r->candidates, sizeof(out->candidates));
    if (out->candidates[0].code == kEndOfText) out->candidates[0].code = kSeparator;
    out->certainty = uint32_t(r->certainty);
    out->rect = divide(r->box, s);
    out->rect2 = divide(r->cut_box, s);
    if (zero(r->box)) {
        out->size = 0;
    } else {
        // Measured on the undivided box, with both edges counted, so fractions survive: top 10 and
        // bottom 40 at s = 2 give 31 / 2 = 15.5.
        const int extent = vertical ? r->box.right - r->box.left + 1 : r->box.bottom - r->box.top + 1;
        out->size = double(extent) / double(s);
    }
}

ocr_status textcolor_add_block_chars(ocr_doc_block* block, const ocr_result_char* results, int32_t count, int s) {
    uint32_t first = 0;
    if (!append_records(block, count, &first)) return 0x10001;
    const int vertical = block->direction == 1;
    for (int32_t i = 0; i < count; ++i) {
        ocr_doc_char* c = block->chars[first + uint32_t(i)];
        textcolor_convert_char(&results[i], s, vertical, c);
        c->block = block;
        c->direction = block->direction;
    }
    // A separator ends its line and belongs to none; empty runs make no line.
    uint32_t run = first;
    // Runs one step past the last character to close a run that has no separator after it; end is
    // tested first, so that index is not read. For A, B, separator, C from index 0, i = 2 makes a
    // line of two, run becomes 3, and i = 4 makes a line of one.
    for (uint32_t i = first; i <= block->char_count; ++i) {
        const bool end = i == block->char_count;
        if (!end && block->chars[i]->candidates[0].code != kSeparator) continue;
        if (i > run && !make_line(block, run, i - run)) return 0x10001;
        run = i + 1;
    }
    segmentcolorrecognition_update_line_sizes(block);
    return 0;
}

void textcolor_set_reading_hooks(const textcolor_reading_hooks* hooks) {
    // Stores the pointer, not a copy, so the table must outlive every reading that may use it.
    g_hooks.store(hooks ? hooks : &kEngineReading);
}

ocr_status textcolor_read_block(const ocr_image_args* image, int s, const ocr_document_params* params,
                                ocr_doc_block* block) {
    if (!image || !block) return 0x20002;
    if (s < 1) s = 1;
    // Loaded once, so both recognisers for this block come from the same table even if another
    // thread changes the hooks meanwhile.
    const textcolor_reading_hooks& hooks = *g_hooks.load();
    const auto recognize_text = hooks.recognize_text ? hooks.recognize_text : builtin_recognize;
    const auto recognize_handwriting = hooks.recognize_handwriting ? hooks.recognize_handwriting : builtin_handwriting;
    request_scope scope(params);
    const ocr_rect& b = block->rect;

    if (block->kind == 6) {
        if (!block->line_count) {
            const ocr_image_args region = scaled_region(image, b.left, b.top, b.right, b.bottom, s);
            ocr_result_char* records = nullptr;
            int32_t n = 0;
            // Handwriting that yields nothing is no error: the block stays as it was and the
            // answer is 0.
            if (!recognize_handwriting(&region, &records, &n) || !records) return 0;
            const ocr_status st = textcolor_add_block_chars(block, records, n, s);
            COLOR_FREE(records);
            return st;
        }
        for (uint32_t i = 0; i < block->line_count; ++i) {
            ocr_doc_line* line = block->lines[i];
            const ocr_image_args region = scaled_region(image, line->x1, line->y1, line->x2, line->y2, s);
            ocr_result_char* records = nullptr;
            int32_t n = 0;
            // A line that yields nothing keeps the characters it had, and the next line is tried.
            if (!recognize_handwriting(&region, &records, &n) || !records) continue;
            const bool ok = add_line_chars(block, line, records, n, s);
            COLOR_FREE(records);
            if (!ok) return 0x10001;
        }
    } else {
        const uint32_t categories = params ? params->categories : 0;
        const uint32_t option = params ? params->recogniser_option : 0;
        const textcolor_recognition_hook hook = params && params->progress ? textcolor_character_callback : nullptr;
        if (!block->line_count) {
            const int direction = reading_direction(params);
            const ocr_image_args region = scaled_region(image, b.left, b.top, b.right, b.bottom, s);
            ocr_result_char* records = nullptr;
            int32_t n = 0;
            // Starts as the direction asked for, so a recogniser that does not set it leaves the
            // block's direction alone.
            int read = direction;
            const ocr_status st = recognize_text(&region, direction, categories, option, hook, &records, &n, &read);
            if (st) {
                COLOR_FREE(records);
                return st;
            }
            // Must come before the characters are added: the new lines copy the block's direction,
            // and it decides whether a character's size is its height or its width.
            if (direction == 2 && (read == 0 || read == 1)) block->direction = BYTE(read);
            const ocr_status made = textcolor_add_block_chars(block, records, n, s);
            COLOR_FREE(records);
            return made;
        }
        for (uint32_t i = 0; i < block->line_count; ++i) {
            ocr_doc_line* line = block->lines[i];
            const ocr_image_args region = scaled_region(image, line->x1, line->y1, line->x2, line->y2, s);
            ocr_result_char* records = nullptr;
            int32_t n = 0;
            int read = line->direction;
            // A line is read in its own direction, not in the request's mode, and with the line
            // bit added to the categories.
            const ocr_status st = recognize_text(&region, line->direction, categories | kLineCategoryBit, option,
                                                    hook, &records, &n, &read);
            if (st) {
                COLOR_FREE(records);
                // The low half of a status is its detail, so 0x40008 gives 8. Details 8 and 3 skip
                // this line; any other ends the block, with the lines read so far left in place.
                const uint32_t detail = st & 0xFFFF;
                if (detail == 8 || detail == 3) continue;
                return st;
            }
            const bool ok = add_line_chars(block, line, records, n, s);
            COLOR_FREE(records);
            if (!ok) return 0x10001;
        }
    }
    // The characters were appended line by line, so the block's list already runs through its
    // lines in order; only its last separator becomes the end of the text.
    if (block->char_count && block->chars[block->char_count - 1]->candidates[0].code == kSeparator)
        block->chars[block->char_count - 1]->candidates[0].code = kEndOfText;
    segmentcolorrecognition_update_line_sizes(block);
    return 0;
}
