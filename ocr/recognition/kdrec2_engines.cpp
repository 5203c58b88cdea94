// Lines read by the outside engines: the alphanumeric recogniser (with the online lexicon)
// and the half-width engine; their answers become the line's characters and candidates.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "engineparam.h"
#include "globaldata.h"
#include "line_readers.h"
#include "line_records.h"
#include "memcorewrapper.h"

namespace {

// Set by every line reading, on whatever thread reads, always to the same table.
std::atomic<const kdrec2_outside_engines*> g_engines{nullptr};
// Null until a table has been set, so callers test both the table and the entry they need. Relaxed
// order does not publish the table's contents, so these must be ready before other threads can
// read it.
const kdrec2_outside_engines* engines_now() { return g_engines.load(std::memory_order_relaxed); }

// Engine calls take one array of such words, in which numbers and pointers travel side by side in
// a fixed order.
typedef uintptr_t W;

// The line's new characters from boxes (x1, y1, x2 + 1, y2 + 1 as reference) and their first
// candidates; 0 or 1 (the line then has count 0).
struct new_chars {
    ocr_char_node* nodes;
    ocr_candidate* cands;
};
// Replaces the line's nodes and candidates with zeroed arrays that the line owns, ncand candidates
// to a character. The old arrays go first, so whatever is needed from them must be copied before
// the call, and after a failure the line holds null pointers.
bool allocate(ocr_line_record* line, int count, int ncand, new_chars* out) {
    ocr_mem_free(line->nodes, OCR_MEM_HERE);
    line->nodes = nullptr;
    ocr_mem_free(line->candidates, OCR_MEM_HERE);
    line->candidates = nullptr;
    line->count = 0;
    out->nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(count), sizeof(ocr_char_node), OCR_MEM_HERE));
    out->cands = static_cast<ocr_candidate*>(ocr_mem_calloc(size_t(count) * size_t(ncand), sizeof(ocr_candidate), OCR_MEM_HERE));
    if (!out->nodes || !out->cands) {
        ocr_mem_free(out->nodes, OCR_MEM_HERE);
        ocr_mem_free(out->cands, OCR_MEM_HERE);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        out->nodes[i].next = i + 1 < count ? &out->nodes[i + 1] : nullptr;
        out->nodes[i].prev = i ? &out->nodes[i - 1] : nullptr;
    }
    line->nodes = out->nodes;
    line->candidates = out->cands;
    line->count = int16_t(count);
    return true;
}

// x2 and y2 are inclusive, while the reference right and bottom lie one past them: 10..14 gives
// width 5 and ref_right 15. The coordinates must therefore leave space for that extra one in 16
// bits.
void set_box(ocr_char_node& n, int x1, int y1, int x2, int y2) {
    n.x = int16_t(x1);
    n.y = int16_t(y1);
    n.width = int16_t(x2 - x1 + 1);
    n.height = int16_t(y2 - y1 + 1);
    n.ref_left = int16_t(x1);
    n.ref_top = int16_t(y1);
    n.ref_right = int16_t(x2 + 1);
    n.ref_bottom = int16_t(y2 + 1);
}

// Takes 64 bits so that callers can add an offset to a 32-bit coordinate without overflow before
// it is limited.
int clip(int64_t v, int lo, int hi) { return int(std::min<int64_t>(std::max<int64_t>(v, lo), hi)); }

// A record's confidence x 100 as a distance; out-of-range answers are held to 0..0xFFFF.
uint16_t distance_of(float confidence) {
    const float d = confidence * 100.0f;
    // Written as a negated comparison so that NaN ends here too, together with zero and negative
    // values. Otherwise 0.5 becomes 50, and 700 would be 70000 and is held at 65535.
    if (!(d > 0.0f)) return 0;
    return d >= 65535.0f ? uint16_t(0xFFFF) : uint16_t(int(d));
}

// Blocks handed out by an engine go back through its own free function, not through ocr_mem_free.
void free_outside(W block) {
    if (engines_now() && engines_now()->free_mem && block) engines_now()->free_mem(block);
}

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

void kdrec2_set_outside_engines(const kdrec2_outside_engines* engines) {
    g_engines.store(engines, std::memory_order_relaxed);
}

// Returns 1 when the records were replaced by a fresh ocr_mem block. On 0 the caller's records and
// count are unchanged and still belong to the caller.
int kdrec2_online_lexicon_correct(kdrec2_alnum_record** records, int* count, int engineAllocated) {
    const int n = *count;
    if (n >= 1000 || n < 0) return 0;
    if (!engines_now() || !engines_now()->process_line) return 0;
    std::vector<char> text(size_t(n) + 1, 0);
    // The engine works on a copy, so the caller's records survive a refused call.
    std::vector<kdrec2_alnum_record> copy(*records, *records + n);
    std::vector<double> confidence(size_t(std::max(1, n)), 0.0);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        text[size_t(i)] = char((*records)[i].code);
        // Confidences are packed without the spaces, so k can fall behind i: "A B" has three codes
        // but two confidences.
        if ((*records)[i].code != ' ') confidence[size_t(k++)] = (*records)[i].confidence;
    }
    // Read on the original characters, so one change does not feed the next.
    std::vector<char> source(text);
    for (int i = 1; i + 1 < n; ++i) {
        const char p = source[size_t(i - 1)], c = source[size_t(i)], x = source[size_t(i + 1)];
        if (c == 'I' && p != ' ' && (is_lower(p) || is_lower(x))) text[size_t(i)] = 'l';
        if (c == '1' && is_lower(p) && is_lower(x)) text[size_t(i)] = 'l';
    }
    // The lexicon may answer up to twice the records it was given, never more.
    const size_t room = size_t(2 * n);
    std::vector<char> outText(room + 1, 0);
    std::vector<kdrec2_alnum_record> outRecords(std::max<size_t>(1, room));
    int32_t outCount = 0, word = 0;
    const W args[10] = {W(text.data()), W(copy.data()), W(n), W(outText.data()), W(outRecords.data()), W(&outCount),
                        W(confidence.data()), W(get_engine_param_OnlineLexiconLngSubsToRun()),
                        W(get_engine_param_OnlineLexiconApplyWordFreq() ? 1 : 0), W(&word)};
    if (engines_now()->process_line(args) < 0 || outCount <= 0) return 0;
    // Limits the copy below to what outRecords can hold, whatever count came back.
    const int m = std::min<int>(outCount, int(room));
    auto* fresh = static_cast<kdrec2_alnum_record*>(ocr_mem_calloc(size_t(m), sizeof(kdrec2_alnum_record), OCR_MEM_HERE));
    if (!fresh) return 0;
    memcpy(fresh, outRecords.data(), size_t(m) * sizeof(kdrec2_alnum_record));
    // A nonzero flag means the old records came from ocr_mem_calloc; zero means they came from the
    // outside engine. The replacement belongs to ocr_mem in both cases.
    if (engineAllocated)
        ocr_mem_free(*records, OCR_MEM_HERE);
    else
        free_outside(W(*records));
    *records = fresh;
    *count = m;
    return 1;
}

// Copies the line with a border of 8 pixels into a buffer of one byte per pixel, has it recognised
// and replaces the line's characters with the answer. Returns 0 when read, 8 when not read and 1
// when memory runs out.
int kdrec2_alnum_engine_line(ocr_line_record* line, int ncand, const uint8_t* image, int width, int height) {
    const int x1 = line->x1, y1 = line->y1;
    // Inclusive corners give one pixel and the two borders sixteen more: a line from 100 to 199
    // makes a window 116 wide.
    const int w = line->x2 - line->x1 + 17, h = line->y2 - line->y1 + 17;
    if (w <= 0 || h <= 0) return 8;
    auto* pixels = static_cast<uint8_t*>(ocr_mem_calloc(size_t(w) * size_t(h), 1, OCR_MEM_HERE));
    if (!pixels) return 1;
    const int stride = width / 8;
    // The limits keep the source inside the page; parts of the window beyond it stay 0 from the
    // calloc. Source pixels are bits, the highest bit of a byte being the leftmost.
    for (int y = std::max(0, y1 - 8); y < std::min(height, y1 - 8 + h); ++y)
        for (int x = std::max(0, x1 - 8); x < std::min(width, x1 - 8 + w); ++x)
            if (image[size_t(y) * size_t(stride) + size_t(x / 8)] & (0x80u >> (x % 8)))
                pixels[size_t(y - y1 + 8) * size_t(w) + size_t(x - x1 + 8)] = 1;
    uint8_t blocks[4][16] = {};
    W aux = 0, auxWord = 0, recs = 0;
    int32_t count = 0;
    const W args[12] = {W(get_engine_param_CenparmiClassifierType()), W(pixels), W(w), W(h), W(blocks[0]),
                        W(blocks[1]), W(blocks[2]), W(blocks[3]), W(&aux), W(&auxWord), W(&recs), W(&count)};
    const int answer = engines_now() && engines_now()->alnum_string ? engines_now()->alnum_string(args) : -1;
    ocr_mem_free(pixels, OCR_MEM_HERE);
    // No answer (the recogniser is missing or refused the line): the line is not read, and
    // its characters say so rather than carry no candidates at all.
    if (answer < 0) return kdrec2_set_unrecognised_codes(line, ncand) ? 8 : 1;
    free_outside(aux);
    auto* records = reinterpret_cast<kdrec2_alnum_record*>(recs);
    int n = std::max(0, int(count));
    if (!records) n = 0;
    // Tells which allocator owns records. It turns true once the lexicon has swapped the block,
    // and release depends on it.
    bool ours = false;
    if (get_engine_param_UseOnlineLexicon() && n > 0) {
        if (!kdrec2_online_lexicon_correct(&records, &n, 0)) {
            free_outside(W(records));
            return 8;
        }
        ours = true;
    }
    auto release = [&]() {
        if (ours)
            ocr_mem_free(records, OCR_MEM_HERE);
        else
            free_outside(W(records));
    };
    if (n == 0) {
        release();
        return kdrec2_set_unrecognised_codes(line, ncand) ? 8 : 1;
    }
    new_chars out;
    if (!allocate(line, n, ncand, &out)) {
        release();
        return 1;
    }
    for (int j = 0; j < n; ++j) {
        const kdrec2_alnum_record& r = records[j];
        // Boxes of the outside engine are held within the page.
        const int ax1 = clip(int64_t(r.x1) + x1 - 8, 0, width - 1), ay1 = clip(int64_t(r.y1) + y1 - 8, 0, height - 1);
        // Engine boxes count from the window's corner, 8 pixels outside the line: with the line at
        // x1 = 100, a box at 20 lands at 112. Using ax1 and ay1 as lower limits keeps the width
        // and height at 1 or more.
        const int ax2 = clip(int64_t(r.x2) + x1 - 8, ax1, width - 1), ay2 = clip(int64_t(r.y2) + y1 - 8, ay1, height - 1);
        set_box(out.nodes[j], ax1, ay1, ax2, ay2);
        // Fills the first candidate; the others of the row stay zero from the allocation.
        out.cands[size_t(j) * size_t(ncand)] = {r.code, distance_of(r.confidence)};
    }
    release();
    return 0;
}

int kdrec2_recognize_lines_alnum_engine(ocr_line_record* lines, const uint8_t* image, int width, int height,
                                        int ncand, int* status) {
    int sum = 0;
    *status = 0;
    for (ocr_line_record* l = lines; l; l = l->next) {
        const int rc = kdrec2_alnum_engine_line(l, ncand, image, width, height);
        *status = rc;
        // An unread line (8) does not stop the run, and its characters still count. Other failures
        // give up the total, and otherwise status ends as that of the last line.
        if (rc != 0 && rc != 8) return 0;
        sum += l->count;
    }
    return sum;
}

// Passes characters already read through the lexicon. The nodes are indexed as one array, so they
// must lie next to each other in list order.
int kdrec2_online_lexicon_line(ocr_line_record* line, int ncand) {
    const int n = line->count;
    if (n <= 0 || !line->nodes) return kdrec2_set_unrecognised_codes(line, ncand) ? 8 : 1;
    auto* records = static_cast<kdrec2_alnum_record*>(ocr_mem_calloc(size_t(n), sizeof(kdrec2_alnum_record), OCR_MEM_HERE));
    if (!records) return 1;
    for (int i = 0; i < n; ++i) {
        const ocr_char_node& c = line->nodes[i];
        kdrec2_alnum_record& r = records[i];
        // The records carry one byte per character, so a code 0x0141 would go in as 0x41.
        r.code = line->candidates ? uint8_t(line->candidates[size_t(i) * size_t(ncand)].code & 0xFF) : 0;
        // No confidence is known here; if the lexicon hands -1 back, distance_of turns it into 0.
        r.confidence = -1.0f;
        r.x1 = c.x, r.y1 = c.y, r.x2 = c.x + c.width - 1, r.y2 = c.y + c.height - 1;
    }
    int m = n;
    // The 1 marks the records as an ocr_mem block. If the lexicon declines, they are still ours
    // and are freed here.
    if (!kdrec2_online_lexicon_correct(&records, &m, 1)) {
        ocr_mem_free(records, OCR_MEM_HERE);
        return 8;
    }
    if (m == 0) {
        ocr_mem_free(records, OCR_MEM_HERE);
        return kdrec2_set_unrecognised_codes(line, ncand) ? 8 : 1;
    }
    new_chars out;
    // This frees the nodes that the records were built from, which is harmless because the records
    // hold their own copies of the boxes.
    if (!allocate(line, m, ncand, &out)) {
        ocr_mem_free(records, OCR_MEM_HERE);
        return 1;
    }
    for (int j = 0; j < m; ++j) {
        const kdrec2_alnum_record& r = records[j];
        // The lexicon's boxes are held within the line's 16-bit coordinates.
        const int bx1 = clip(r.x1, 0, 0x7FFE), by1 = clip(r.y1, 0, 0x7FFE);
        // The limit is 0x7FFE rather than 0x7FFF because set_box also stores the value plus one in
        // 16 bits.
        set_box(out.nodes[j], bx1, by1, clip(r.x2, bx1, 0x7FFE), clip(r.y2, by1, 0x7FFE));
        out.cands[size_t(j) * size_t(ncand)] = {r.code, distance_of(r.confidence)};
    }
    ocr_mem_free(records, OCR_MEM_HERE);
    return 0;
}

int kdrec2_recognize_lines_halfwidth_engine(ocr_line_record* lines, const uint8_t* image, int width, int height,
                                            int ncand, int* status, ocr_work_area* work) {
    int sum = 0;
    *status = 0;
    const uint32_t categories = work && work->thread ? work->thread->category_mask : 0;
    for (ocr_line_record* l = lines; l; l = l->next) {
        W recs = 0;
        int32_t count = 0;
        // Each corner travels in one word, x in the low and y in the high 16 bits: x 0x10 and y
        // 0x20 give 0x00200010.
        const uint32_t topLeft = uint32_t(uint16_t(l->x1)) | (uint32_t(uint16_t(l->y1)) << 16);
        const uint32_t bottomRight = uint32_t(uint16_t(l->x2)) | (uint32_t(uint16_t(l->y2)) << 16);
        const W args[10] = {W(image), W(width), W(height), W(categories), W(topLeft), W(bottomRight),
                            W(get_engine_param_DeskewByANKS()), W(get_engine_param_DeslantByANKS()), W(&recs),
                            W(&count)};
        if (engines_now() && engines_now()->recog_anks) engines_now()->recog_anks(args);
        auto release = [&](int n) {
            if (engines_now() && engines_now()->free_anks_result) engines_now()->free_anks_result(recs, W(n));
        };
        const auto* records = reinterpret_cast<const kdrec2_anks_record*>(recs);
        const int n = records ? std::max(0, int(count)) : 0;
        if (n == 0) {
            release(0);
            // The comma expression sets status to 1 and then returns 0 as the total.
            if (!kdrec2_set_unrecognised_codes(l, ncand)) return *status = 1, 0;
            *status = 8;
            sum += l->count;
            continue;
        }
        new_chars out;
        if (!allocate(l, n, ncand, &out)) {
            release(int(count));
            return *status = 1, 0;
        }
        for (int j = 0; j < n; ++j) {
            // Entries 22 to 25 hold the box and 26 to 29 the reference box, both as offsets from
            // the line's top left corner. The first six entries are three pairs of code and
            // distance.
            const int16_t* r = records[j].e;
            ocr_char_node& c = out.nodes[j];
            const int ax1 = clip(l->x1 + r[22], 0, width - 1), ay1 = clip(l->y1 + r[23], 0, height - 1);
            const int ax2 = clip(l->x1 + r[24], ax1, width - 1), ay2 = clip(l->y1 + r[25], ay1, height - 1);
            set_box(c, ax1, ay1, ax2, ay2);
            c.ref_left = int16_t(clip(l->x1 + r[26], 0, width - 1));
            c.ref_top = int16_t(clip(l->y1 + r[27], 0, height - 1));
            // Overrides what set_box stored. Right and bottom may reach width and height
            // themselves, since the reference box ends one past its last pixel.
            c.ref_right = int16_t(clip(l->x1 + r[28], 0, width));
            c.ref_bottom = int16_t(clip(l->y1 + r[29], 0, height));
            // Stops at ncand so that a narrow row does not spill into the next character's
            // candidates.
            for (int k = 0; k < 3 && k < ncand; ++k)
                out.cands[size_t(j) * size_t(ncand) + size_t(k)] = {uint16_t(r[2 * k]), uint16_t(r[2 * k + 1])};
        }
        // Must follow the loop, because r points into the engine's own records.
        release(int(count));
        *status = 0;
        sum += l->count;
    }
    return sum;
}
