#include "segment_doubles.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>


#include "globaldata.h"
#include "memcorewrapper.h"

namespace segdouble {
namespace {

template <class T>
T* zeroed(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

bool meets(const ocr_rect& r, int x1, int y1, int x2, int y2) {
    return r.left <= x2 && x1 <= r.right && r.top <= y2 && y1 <= r.bottom;
}

bool near(int a, int b) { return a - b <= 8 && b - a <= 8; }

ocr_rect moved(const ocr_rect& r, int dx, int dy) {
    return {uint16_t(r.left - dx), uint16_t(r.top - dy), uint16_t(r.right - dx), uint16_t(r.bottom - dy)};
}

// Frames of the page script for one area, in region coordinates with their records.
int answer_page_frames(ocr_point start, ocr_point end, int dx, int dy, int* count, ocr_table_frame** frames,
                       void* patches) {
    script& s = state();
    const int x1 = OCR_POINT_X(start) + dx, y1 = OCR_POINT_Y(start) + dy;
    const int x2 = OCR_POINT_X(end) + dx, y2 = OCR_POINT_Y(end) + dy;
    if (s.patch && patches) {
        auto* list = static_cast<ocr_segment_patch_list*>(patches);
        auto* items = zeroed<ocr_segment_patch>(size_t(list->count) + 1);
        if (list->count) memcpy(items, list->items, sizeof(ocr_segment_patch) * size_t(list->count));
        ocr_mem_free(list->items, OCR_MEM_HERE);
        list->items = items;
        BYTE* pixels = zeroed<BYTE>(2);
        pixels[0] = pixels[1] = 0xFF;
        items[list->count++] = {pixels, 1, 2, x1 / 8, y1};
        list->capacity = list->count;
    }
    std::vector<const frame_spec*> hits;
    for (const frame_spec& f : s.page_frames)
        if (near(f.match.left, x1) && near(f.match.top, y1) && near(f.match.right, x2) && near(f.match.bottom, y2))
            hits.push_back(&f);
    *count = int(hits.size());
    *frames = nullptr;
    if (hits.empty()) return 8;
    *frames = zeroed<ocr_table_frame>(hits.size());
    for (size_t i = 0; i < hits.size(); ++i) {
        const frame_spec& f = *hits[i];
        ocr_table_frame& t = (*frames)[i];
        ocr_rect b = moved(f.box, dx, dy);
        t = {1, b.left, b.top, b.right, b.bottom, nullptr, 0, nullptr, 0, nullptr, 0};
        t.groups = zeroed<ocr_segment_group>(f.groups.size());
        t.group_count = int32_t(f.groups.size());
        for (size_t g = 0; g < f.groups.size(); ++g) {
            ocr_rect r = moved(f.groups[g], dx, dy);
            ocr_segment_group& d = t.groups[g];
            d.x1 = int16_t(r.left);
            d.y1 = int16_t(r.top);
            d.x2 = int16_t(r.right);
            d.y2 = int16_t(r.bottom);
            d.rects = zeroed<ocr_rect>(1);
            d.rects[0] = {uint16_t(r.left + 1), uint16_t(r.top + 1), uint16_t(r.left + 2), uint16_t(r.top + 2)};
            d.rect_count = 1;
        }
        t.rules = zeroed<ocr_segment_rule>(size_t(f.rules));
        t.rule_count = f.rules;
        for (int r = 0; r < f.rules; ++r) t.rules[r] = {b, 4, {}};
        t.cells = zeroed<ocr_segment_cell>(size_t(f.cells));
        t.cell_count = f.cells;
        for (int c = 0; c < f.cells; ++c) t.cells[c] = {b, {b, b, b, b}, 1, 0, 0};
    }
    return 0;
}

int extract_table(const uint8_t*, int, int, int, ocr_point start, ocr_point end, int* count, ocr_table_frame** frames,
                  int, int mode2, int mode3, void* patches, int, int) {
    script& s = state();
    ++s.table_calls;
    if (pthread_mutex_trylock(&ocr_globals.area_lock) == 0) {
        ++s.table_calls_unlocked;
        pthread_mutex_unlock(&ocr_globals.area_lock);
    }
    if (!s.page_frames.empty() || s.patch) return answer_page_frames(start, end, mode2, mode3, count, frames, patches);
    std::vector<ocr_table_frame> out;
    for (const ocr_rect& t : s.tables)
        if (meets(t, OCR_POINT_X(start), OCR_POINT_Y(start), OCR_POINT_X(end), OCR_POINT_Y(end)))
            out.push_back({1, t.left, t.top, t.right, t.bottom, nullptr, 0, nullptr, 0, nullptr, 0});
    *count = int(out.size());
    *frames = nullptr;
    if (out.empty()) return 8;
    *frames = zeroed<ocr_table_frame>(out.size());
    memcpy(*frames, out.data(), sizeof(ocr_table_frame) * out.size());
    return 0;
}
void free_frames(int count, ocr_table_frame* frames) {
    for (int i = 0; frames && i < count; ++i) {
        for (int g = 0; frames[i].groups && g < frames[i].group_count; ++g)
            ocr_mem_free(frames[i].groups[g].rects, OCR_MEM_HERE);
        ocr_mem_free(frames[i].groups, OCR_MEM_HERE);
        ocr_mem_free(frames[i].rules, OCR_MEM_HERE);
        ocr_mem_free(frames[i].cells, OCR_MEM_HERE);
    }
    ocr_mem_free(frames, OCR_MEM_HERE);
}

// Over the built-in table: rule-like components and the line stage stay the engine's own.
const ocr_segment_services kDoubles = [] {
    const ocr_segment_services* previous = ocr_set_segment_services(nullptr);
    ocr_segment_services s = *ocr_segment_services_get();
    ocr_set_segment_services(previous);
    s.extract_table = extract_table;
    s.free_frames = free_frames;
    return s;
}();

}  // namespace

script& state() {
    static script s;
    return s;
}

void install() {
    state() = script{};
    ocr_set_segment_services(&kDoubles);
}

void install_real_steps() {
    static ocr_segment_services real;
    real = *ocr_segment_services_built_in();
    real.extract_table = extract_table;
    real.free_frames = free_frames;
    state() = script{};
    ocr_set_segment_services(&real);
}

int WINAPI binarize_green(const BITMAPINFOHEADER* h, const BYTE* pixels, int, float, float, float, int, char** out,
                          int* pitch, int, int, int, int) {
    const int w = h->biWidth, rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    const size_t in_row = (size_t(w) * 3 + 3) / 4 * 4;
    *pitch = (w + 31) / 32 * 4;
    auto* bits = static_cast<char*>(calloc(size_t(*pitch) * size_t(rows) + 1, 1));
    for (int y = 0; y < rows; ++y) {
        const BYTE* r = pixels + size_t(y) * in_row;
        char* o = bits + size_t(y) * size_t(*pitch);
        for (int x = 0; x < w; ++x) o[x >> 3] |= char((r[3 * x + 1] < 128) << (7 - (x & 7)));
    }
    *out = bits;
    return 0;
}

int WINAPI free_bits(void* p) {
    free(p);
    return 0;
}

int text_image_para(int resolution, int width, int height, ocr_text_image_para* p, int* text_width,
                    int* text_height, int* size) {
    const int n = resolution <= 125 ? 3 : resolution <= 275 ? 2 : 1;
    *p = {uint32_t(n), 0, 1.0, -0.1};
    *text_width = n * (width - 1) + 1;
    *text_height = n * (height - 1) + 1;
    *size = *text_height * ((*text_width + 31) / 32) * 4;
    return 0;
}

int text_image_magnify(const BITMAPINFOHEADER* h, const BYTE* rows, int, uint32_t n, uint32_t, double, double,
                       BYTE* out) {
    const int w = h->biWidth, hh = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    const int tw = int(n) * (w - 1) + 1, th = int(n) * (hh - 1) + 1, stride = (tw + 31) / 32 * 4;
    const size_t in_row = (size_t(w) * 3 + 3) / 4 * 4;
    for (int y = 0; y < th; ++y) {
        const BYTE* r = rows + size_t(y / int(n)) * in_row;
        BYTE* o = out + size_t(y) * size_t(stride);
        for (int x = 0; x < tw; ++x) o[x >> 3] |= BYTE((r[3 * (x / int(n))] < 128) << (7 - (x & 7)));
    }
    return 0;
}

}  // namespace segdouble
