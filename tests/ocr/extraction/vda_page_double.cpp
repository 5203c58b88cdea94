#include "vda_page_double.h"

#include <algorithm>
#include <utility>

#include "engine_double.h"

namespace vdatest {
namespace {

Page* g_page = nullptr;

// The page as the fake recogniser's script, taken afresh at every reading.
void script() {
    fakeocr::recogniser_state& s = fakeocr::recogniser();
    s.table.clear();
    for (const Glyph& g : g_page->glyphs) s.table.push_back(fakeocr::table_entry{g.box, {g.code}, {g.distance}, 0});
    s.restricted = g_page->restricted;
}

ocr_status text3(const ocr_image_args image, const ocr_recog_options options, ocr_text_info* info,
                 const uint16_t* codes, int32_t n) {
    ++g_page->text_calls;
    g_page->last_code_count = codes ? n : 0;
    g_page->last_start = image.start;
    g_page->last_end = image.end;
    script();
    const ocr_status st = fakeocr::text3(image, options, info, codes, n);
    if (st == 0 && info->char_count == 0) return 0x10002;  // nothing found: rejected
    info->line_count = 1;
    return st;
}

ocr_status char4(const ocr_image_args image, const ocr_recog_options options, const ocr_rect* box,
                 ocr_char_result* out, const uint16_t* codes, int32_t n) {
    ++g_page->char_calls;
    if (g_page->char_status) return g_page->char_status;
    // A code list replaces the category bits.
    if (codes && n > 0 && (options.categories & 0xFFFFu)) return 0x10000;
    script();
    return fakeocr::char4(image, options, box, out, codes, n);
}

const enginedouble::readers kReaders = {text3, char4, fakeocr::result};

}  // namespace

void bind(Page* page) {
    g_page = page;
    fakeocr::reset();
    fakeocr::recogniser().unlisted_distance = 3000;
    fakeocr::recogniser().char4_empty = 0;
    fakeocr::recogniser().unmatched = fakeocr::answer{0x3F, 0, 5000};
    enginedouble::answering = &kReaders;
}

void unbind() {
    enginedouble::answering = nullptr;
    fakeocr::reset();
    g_page = nullptr;
}

std::vector<Glyph> row(const char* text, uint16_t left) {
    std::vector<Glyph> out;
    for (int i = 0; text[i]; ++i) {
        const uint16_t l = uint16_t(left + 20 * i);
        out.push_back(Glyph{uint16_t(static_cast<unsigned char>(text[i])), ocr_rect{l, 10, uint16_t(l + 10), 30}});
    }
    return out;
}

std::vector<ocr_doc_char> records(const std::vector<Glyph>& glyphs) {
    static char line_owner;
    std::vector<ocr_doc_char> out;
    for (const Glyph& g : glyphs) {
        ocr_doc_char c{};
        c.block = reinterpret_cast<ocr_doc_block*>(&line_owner);
        c.candidates[0] = ocr_candidate{g.code, g.distance};
        c.rect = g.box;
        c.rect2 = g.box;
        out.push_back(c);
    }
    return out;
}

std::vector<ocr_doc_char*> pointers(std::vector<ocr_doc_char>& records) {
    std::vector<ocr_doc_char*> out;
    for (auto& r : records) out.push_back(&r);
    return out;
}

std::vector<Glyph> glyphs_of(const ocr_image_args& image, const char* text) {
    const int stride = int16_t(image.resolution_and_stride >> 16), h = image.height, w = stride * 8;
    auto black = [&](int x, int y) { return (image.bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1; };
    std::vector<char> seen(size_t(w) * h, 0);
    std::vector<ocr_rect> boxes;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (seen[size_t(y) * w + x] || !black(x, y)) continue;
            ocr_rect b{uint16_t(x), uint16_t(y), uint16_t(x), uint16_t(y)};
            std::vector<std::pair<int, int>> todo{{x, y}};
            seen[size_t(y) * w + x] = 1;
            while (!todo.empty()) {
                const auto [cx, cy] = todo.back();
                todo.pop_back();
                b.left = std::min<uint16_t>(b.left, cx), b.right = std::max<uint16_t>(b.right, cx);
                b.top = std::min<uint16_t>(b.top, cy), b.bottom = std::max<uint16_t>(b.bottom, cy);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[size_t(ny) * w + nx] || !black(nx, ny))
                            continue;
                        seen[size_t(ny) * w + nx] = 1;
                        todo.push_back({nx, ny});
                    }
            }
            boxes.push_back(b);
        }
    std::sort(boxes.begin(), boxes.end(), [](const ocr_rect& a, const ocr_rect& b) { return a.left < b.left; });
    std::vector<vdatest::Glyph> out;
    for (size_t i = 0; i < boxes.size() && text[i]; ++i)
        out.push_back(Glyph{uint16_t(static_cast<unsigned char>(text[i])), boxes[i]});
    return out;
}

}  // namespace vdatest
