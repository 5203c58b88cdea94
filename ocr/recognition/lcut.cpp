// Horizontal lines cut by the outside character cutter: each line's ink goes to the cutter,
// every character it cuts out is read alone by the character export, and the lines take
// the cut characters only when every line succeeded. Compiled into the engine core beside the
// line reading that calls it and the character export it calls.
#include <string.h>

#include <algorithm>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "globaldata.h"
#include "line_readers.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "win32/module.h"

namespace {

constexpr int kMissing = 0x3FFFF;
constexpr int kNoLines = 0x30003;
constexpr int kNoMemory = 0x30001;
constexpr int kBadCut = 0x30008;

FARPROC lookup(HMODULE module, const char* name) { return GetProcAddress(module, name); }
lcut_lookup_fn g_lookup = lookup;

// Rounds up to a multiple of four, so 5 gives 8 and 8 stays 8. Image rows built here are padded
// this way.
int round4(int v) { return (v + 3) & ~3; }
int ceil8(int v) { return (v + 7) / 8; }

// Pixels are packed with the leftmost in the top bit of a byte: x = 10 is byte 1, mask 0x20.
// set_bit uses the same order, so the two can be paired to copy ink between images of different
// strides.
bool bit(const uint8_t* image, int stride, int x, int y) { return image[size_t(y) * size_t(stride) + size_t(x / 8)] & (0x80u >> (x % 8)); }
void set_bit(uint8_t* image, int stride, int x, int y) { image[size_t(y) * size_t(stride) + size_t(x / 8)] |= uint8_t(0x80u >> (x % 8)); }

struct new_line {
    int count = 0;
    ocr_char_node* nodes = nullptr;
    ocr_candidate* cands = nullptr;
};

// Drops results that no line record has taken over yet. Clearing the entry afterwards keeps the
// freed pointers from being used again.
void release(std::vector<new_line>& lines) {
    for (new_line& l : lines) {
        ocr_mem_free(l.nodes, OCR_MEM_HERE);
        ocr_mem_free(l.cands, OCR_MEM_HERE);
        l = {};
    }
}

// One cut character read into `pairs` (ten); 0 or a status.
int read_cut(const lcut_answer_char& ch, const ocr_image_args* image, const ocr_recog_options* options,
             const lcut_params* params, ocr_candidate* pairs) {
    const int bpr = ch.bytes_per_row, rows = ch.height;
    // Offset of the bitmap inside its cell. The cell's edges are inclusive, hence the + 1 in its
    // width V and height S.
    const int dx = ch.x - ch.cell_left, dy = ch.y - ch.cell_top;
    const int V = ch.cell_right - ch.cell_left + 1, S = ch.cell_bottom - ch.cell_top + 1;
    // The cutter's answer is checked before it is written anywhere: the bitmap must lie
    // inside its cell.
    if (!ch.bits || bpr <= 0 || rows <= 0 || V <= 0 || S <= 0 || dx < 0 || dy < 0 || dy + rows > S) return kBadCut;
    // The bitmap is copied in whole bytes, so its left edge is put on a byte boundary and the
    // cell's start is shifted instead. With dx = 3, V = 20 and two bytes per row, bx is 1 and the
    // stride round4(1 + 3) = 4. The ink begins at bit 8, and the cell runs from bit 5 to bit 24.
    const int bx = ceil8(dx);
    const int stride = round4(bx + (V < 8 * bpr ? bpr : ceil8(V)));
    if (bx + bpr > stride || stride > 0x7FFF) return kBadCut;
    // Works on a copy because the bits belong to the cutter's answer and may have to be reordered.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(ch.bits),
                              static_cast<const uint8_t*>(ch.bits) + size_t(bpr) * size_t(rows));
    // Pairs are swapped through the whole buffer, not row by row; with an odd total size the last
    // byte stays where it is.
    if (ch.swapped == 1)
        for (size_t i = 0; i + 1 < copy.size(); i += 2) std::swap(copy[i], copy[i + 1]);
    // Starts blank, so the part of the cell that the bitmap does not cover is read as white.
    std::vector<uint8_t> cell(size_t(stride) * size_t(S), 0);
    for (int r = 0; r < rows; ++r)
        memcpy(&cell[size_t(dy + r) * size_t(stride) + size_t(bx)], &copy[size_t(r) * size_t(bpr)], size_t(bpr));
    ocr_image_args a{};
    a.resolution_and_stride = OCR_IMAGE_WORD(image->resolution_and_stride & 0xFFFF, stride);
    a.height = S;
    a.bits = cell.data();
    // Start and end pick the cell out of the padded buffer. Both are inclusive and count from the
    // buffer's corner, not from the page.
    a.start = OCR_POINT(8 * bx - dx, 0);
    a.end = OCR_POINT(8 * bx - dx + V - 1, S - 1);
    ocr_char_result out{};
    out.count = 10;
    out.candidates = pairs;
    return zuvo_ocr_char3_1(a, *options, nullptr, &out, params->codes, params->code_count);
}

}  // namespace

// Null puts the GetProcAddress lookup back.
void lcut_set_lookup(lcut_lookup_fn fn) { g_lookup = fn ? fn : lookup; }

// Works in three passes: build one image per line in the holder, cut and read into `fresh`, then
// move the results into the line records. A failure before the last pass leaves the records as
// they were. Once the holder has entries they stay there on success and failure alike, until
// lcut_free_cut_result releases them.
int lcut_cut_characters(const ocr_image_args* image, const ocr_recog_options* options, ocr_line_record* lines,
                        int direction, const uint8_t* region, int width, int height, int stride,
                        const lcut_params* params, ocr_char_cut_result* holder, int* status) {
    *status = 0;
    lcut_cut_fn cut = nullptr;
    lcut_free_fn freeAnswer = nullptr;
    // The lock covers reading the module handle and looking up both entries; it is released before
    // the cutter is called.
    if (ocr_globals.engine_lock_made) EnterCriticalSection(&ocr_globals.engine_lock);
    if (ocr_globals.auxcore) {
        cut = plat::proc_cast<lcut_cut_fn>(g_lookup(ocr_globals.auxcore, "zuvo_ocr_CharCut"));
        freeAnswer = plat::proc_cast<lcut_free_fn>(g_lookup(ocr_globals.auxcore, "zuvo_ocr_CharCutMemoryFree"));
    }
    if (ocr_globals.engine_lock_made) LeaveCriticalSection(&ocr_globals.engine_lock);
    // Both entries are required, because an answer from the cutter has to be given back through
    // the second one.
    if (!cut || !freeAnswer) return *status = kMissing, 0;
    int n = 0;
    for (ocr_line_record* l = lines; l; l = l->next) ++n;
    if (n == 0) return *status = kNoLines, 0;
    holder->count = uint16_t(std::min(n, 0xFFFF));
    holder->entries = static_cast<ocr_char_cut_line*>(ocr_mem_calloc(size_t(n), sizeof(ocr_char_cut_line), OCR_MEM_HERE));
    if (!holder->entries) return *status = kNoMemory, 0;
    // Other directions still leave the holder with zeroed entries and its own direction code (2
    // becomes 3, the rest 1), though nothing is cut.
    if (direction != 1) {
        holder->direction = direction == 2 ? 3 : 1;
        return *status = kMissing, 0;
    }
    holder->direction = 2;
    const int rowBytes = round4(stride);
    int j = 0;
    for (ocr_line_record* l = lines; l; l = l->next, ++j) {
        ocr_char_cut_line& e = holder->entries[j];
        // The extra byte keeps the request above zero bytes when the region has no rows.
        auto* im = static_cast<uint8_t*>(ocr_mem_calloc(size_t(height) * size_t(rowBytes) + 1, 1, OCR_MEM_HERE));
        if (!im) return *status = kNoMemory, 0;
        // Copying box by box keeps ink outside this line's characters away from the cutter. Boxes
        // are clipped to the region: x = -2 with width 10 copies columns 0 to 7.
        for (const ocr_char_node* c = l->nodes; c; c = c->next)
            for (int y = std::max<int>(0, c->y); y < std::min(height, c->y + c->height); ++y)
                for (int x = std::max<int>(0, c->x); x < std::min(width, c->x + c->width); ++x)
                    if (bit(region, stride, x, y)) set_bit(im, rowBytes, x, y);
        const int16_t corners[8] = {l->x1, l->y1, l->x2, l->y1, l->x1, l->y2, l->x2, l->y2};
        memcpy(e.corners, corners, sizeof corners);
        memcpy(e.resolution, params->resolution, sizeof e.resolution);
        memcpy(e.reserved, params->reserved, sizeof e.reserved);
        e.image = im;
        e.width = uint16_t(width);
        e.height = uint16_t(height);
        e.bytes_per_row = uint16_t(rowBytes);
    }
    // Value-initialised, so lines not reached before a failure hold null arrays and release can
    // walk the whole vector.
    std::vector<new_line> fresh(static_cast<size_t>(n));
    j = 0;
    for (ocr_line_record* l = lines; l; l = l->next, ++j) {
        lcut_request req{};
        memcpy(req.corners, holder->entries[j].corners, sizeof req.corners);
        req.cut1 = params->cut[0], req.cut2 = params->cut[1], req.cut3 = params->cut[2];
        req.cut4 = params->cut[3], req.cut5 = params->cut[4], req.cut6 = params->cut[5];
        req.direction = holder->direction;
        // Points at the slot inside the holder's entry, so the entries must stay in place during
        // the call.
        req.image = &holder->entries[j].image;
        req.codes = params->codes;
        req.code_count = uint16_t(std::max(0, params->code_count));
        lcut_answer answer{};
        int rc = cut(&req, &answer);
        new_line& nl = fresh[size_t(j)];
        // A count without an array is taken as no characters. Such a line still succeeds, and ends
        // with null arrays and a count of 0.
        const int m = answer.chars ? answer.count : 0;
        if (!rc && m > 0) {
            nl.nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(m), sizeof(ocr_char_node), OCR_MEM_HERE));
            nl.cands = static_cast<ocr_candidate*>(ocr_mem_calloc(size_t(m) * 10, sizeof(ocr_candidate), OCR_MEM_HERE));
            if (!nl.nodes || !nl.cands) rc = kNoMemory;
        }
        for (int k = 0; !rc && k < m; ++k) {
            const lcut_answer_char& ch = answer.chars[k];
            ocr_char_node& node = nl.nodes[k];
            node.x = int16_t(ch.x), node.y = int16_t(ch.y);
            node.width = int16_t(ch.width), node.height = int16_t(ch.height);
            // The nodes share one block and are linked inside it, so they are freed together
            // through the first one.
            node.next = k + 1 < m ? &nl.nodes[k + 1] : nullptr;
            node.prev = k ? &nl.nodes[k - 1] : nullptr;
            // Character k owns ten consecutive candidates: k = 3 fills entries 30 to 39.
            rc = read_cut(ch, image, options, params, nl.cands + size_t(k) * 10);
        }
        nl.count = m;
        // Must come after read_cut, which reads the answer's bitmaps, and before the error return,
        // so that a failed line gives its answer back too.
        if (answer.chars || answer.count) freeAnswer(&answer);
        if (rc) {
            release(fresh);
            return *status = rc, 0;
        }
    }
    // Nothing in this pass can fail, so the records change together. Clearing `nl` marks that the
    // line now owns the arrays.
    j = 0;
    for (ocr_line_record* l = lines; l; l = l->next, ++j) {
        new_line& nl = fresh[size_t(j)];
        ocr_mem_free(l->nodes, OCR_MEM_HERE);
        ocr_mem_free(l->candidates, OCR_MEM_HERE);
        l->nodes = nl.nodes;
        l->candidates = nl.cands;
        l->count = int16_t(nl.count);
        nl = {};
    }
    return 1;
}

// Images go before the array that points to them. Nulling `entries` makes a second call do
// nothing.
int lcut_free_cut_result(ocr_char_cut_result* holder) {
    if (!holder || !holder->entries) return 0;
    for (int i = 0; i < holder->count; ++i) ocr_mem_free(holder->entries[i].image, OCR_MEM_HERE);
    ocr_mem_free(holder->entries, OCR_MEM_HERE);
    holder->entries = nullptr;
    return 0;
}
