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

// Other large areas become figures; while scripted, the first one is a framed area whose
// components are segmented again.
int find_frames(const ocr_cc_rect* comps, int count, ocr_area_lists* lists, ocr_cc_rect* next, uint16_t* next_count,
                int, int, int, int, int) {
    script& s = state();
    ++s.frame_calls;
    *next_count = 0;
    if (s.frames_answer >= 0) return s.frames_answer;
    ocr_area_pair& others = lists->pairs[1];
    ocr_area_pair& figures = lists->pairs[2];
    ocr_area_pair& framed = lists->pairs[3];
    figures.kind = 2;
    framed.kind = 3;
    figures.count = framed.count = 0;
    for (int i = 0; others.boxes && i < others.count; ++i) {
        if (s.framed_passes > 0 && framed.count == 0) {
            framed.boxes[framed.count++] = others.boxes[i];
            for (int k = 0; k < count && *next_count < count; ++k) next[(*next_count)++] = comps[k];
        } else {
            figures.boxes[figures.count++] = others.boxes[i];
        }
    }
    if (s.framed_passes > 0) {
        --s.framed_passes;
        if (framed.count == 0) {
            // Nothing large: report the first component's box as framed all the same.
            if (!framed.boxes) framed.boxes = zeroed<ocr_area_box>(1);
            if (framed.boxes && count) {
                framed.boxes[0] = {comps[0].x1, comps[0].y1, comps[0].x2, comps[0].y2, 0, 15};
                framed.count = 1;
                for (int k = 0; k < count; ++k) next[(*next_count)++] = comps[k];
            }
        }
    }
    return 0;
}

bool put(ocr_area_result* r, int16_t kind, int x1, int y1, int x2, int y2, uint8_t a, uint8_t b) {
    if (r->count >= r->capacity) {
        ++state().overflow;
        return false;
    }
    r->records[r->count++] = {kind, uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), a, b, 0, nullptr};
    return true;
}

int make_area_list(ocr_area_result* r, ocr_object_list* text, ocr_object_list* figures, ocr_object_list* tables,
                   ocr_object_list* rules, ocr_object_list* framed, ocr_object_list* thin, int) {
    auto each = [&](ocr_object_list* l, auto kind_of, uint8_t a, uint8_t b) {
        for (int i = 0; l && i < l->count; ++i) {
            const ocr_layout_object* o = l->items[i];
            put(r, kind_of(o), o->x1, o->y1, o->x2, o->y2, a, b);
        }
    };
    each(figures, [](const ocr_layout_object*) { return int16_t(2); }, 255, 255);
    each(tables, [](const ocr_layout_object*) { return int16_t(1); }, 255, 255);
    each(thin, [](const ocr_layout_object*) { return int16_t(4); }, 255, 255);
    each(rules, [](const ocr_layout_object* o) { return int16_t(o->kind == OCR_KIND_HRULE ? 4 : 5); }, 255, 15);
    each(framed, [](const ocr_layout_object*) { return int16_t(3); }, 255, 0);
    each(text, [](const ocr_layout_object* o) { return int16_t(o->kind == OCR_KIND_NON_TEXT_BLOCK ? 6 : 0); }, 0, 255);
    return 0;
}

int make_area_list_simple(ocr_area_result* r, ocr_line_record* lines, const ocr_block_split*,
                          const ocr_area_lists* lists, int direction, const ocr_rule_list* rules,
                          const ocr_cc_rect* rule_components, int rule_count) {
    for (int p : {2, 0, 3}) {
        const ocr_area_pair& q = lists->pairs[p];
        for (int i = 0; q.boxes && i < q.count; ++i)
            put(r, int16_t(p == 2 ? 2 : p == 0 ? 1 : 3), q.boxes[i].x1, q.boxes[i].y1, q.boxes[i].x2, q.boxes[i].y2,
                255, 255);
    }
    for (int i = 0; rules && i < rules->count; ++i) {
        const ocr_rule_segment& s = rules->rules[i];
        put(r, int16_t(s.orientation), s.x1, s.y1, s.x2, s.y2, 255, 15);
    }
    // Rule-like components are flat: horizontal thin lines.
    for (int i = 0; rule_components && i < rule_count; ++i) {
        const ocr_cc_rect& c = rule_components[i];
        put(r, 4, c.x1, c.y1, c.x2, c.y2, 255, 15);
    }
    for (const ocr_line_record* l = lines; l; l = l->next)
        put(r, 0, l->x1, l->y1, l->x2, l->y2, uint8_t(direction - 1), 15);
    return 0;
}

// Over the built-in table: rule-like components and the line stage stay the engine's own.
const ocr_segment_services kDoubles = [] {
    const ocr_segment_services* previous = ocr_set_segment_services(nullptr);
    ocr_segment_services s = *ocr_segment_services_get();
    ocr_set_segment_services(previous);
    s.find_frames = find_frames;
    s.make_area_list = make_area_list;
    s.make_area_list_simple = make_area_list_simple;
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

}  // namespace segdouble
