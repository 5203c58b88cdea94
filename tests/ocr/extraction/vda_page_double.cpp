#include "vda_page_double.h"

#include "keyword.src/keywordocr.h"

namespace vdatest {
namespace {

Page* g_page = nullptr;
std::vector<Glyph> g_read;

bool centred_in(const ocr_rect& b, int32_t l, int32_t t, int32_t r, int32_t bt) {
    const int32_t cx = (int32_t(b.left) + b.right) / 2, cy = (int32_t(b.top) + b.bottom) / 2;
    return cx >= l && cx <= r && cy >= t && cy <= bt;
}

bool listed(uint16_t code, const uint16_t* codes, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (codes[i] == code) return true;
    return false;
}

ocr_status text3(const ocr_image_args image, const ocr_recog_options, ocr_text_info* info, const uint16_t* codes,
                 int32_t n) {
    ++g_page->text_calls;
    g_page->last_code_count = codes ? n : 0;
    g_page->last_start = image.start;
    g_page->last_end = image.end;
    g_read.clear();
    for (const Glyph& g : g_page->glyphs)
        if (centred_in(g.box, OCR_POINT_X(image.start), OCR_POINT_Y(image.start), OCR_POINT_X(image.end),
                       OCR_POINT_Y(image.end)) &&
            (!codes || n == 0 || listed(g.code, codes, n)))
            g_read.push_back(g);
    if (g_read.empty()) return 0x10002;  // nothing found: rejected
    info->char_count = int32_t(g_read.size());
    info->line_count = 1;
    return 0;
}

int alloc(uint32_t capacity1, uint32_t, ocr_result* r) {
    r->chars = static_cast<ocr_result_char*>(ocr_mem_calloc(capacity1 & 0xFFFF, sizeof(ocr_result_char), OCR_MEM_HERE));
    r->char_count = capacity1 & 0xFFFF;
    return r->chars != nullptr;
}

ocr_status result(ocr_result* r) {
    for (uint32_t i = 0; i < r->char_count && i < g_read.size(); ++i) {
        r->chars[i].candidates[0] = ocr_candidate{g_read[i].code, 100};
        r->chars[i].box = g_read[i].box;
        r->chars[i].cut_box = g_read[i].box;
    }
    return 0;
}

ocr_status char4(const ocr_image_args, const ocr_recog_options, const ocr_rect* box, ocr_char_result* out,
                 const uint16_t* codes, int32_t n) {
    ++g_page->char_calls;
    if (g_page->char_status) return g_page->char_status;
    out->count = 1;
    out->box = *box;
    for (const Glyph& g : g_page->glyphs)
        if (centred_in(g.box, box->left, box->top, box->right, box->bottom)) {
            const bool other = codes && n > 0 && !listed(g.code, codes, n);
            out->candidates[0] = other ? ocr_candidate{codes[0], 3000} : ocr_candidate{g.code, 100};
            out->box = g.box;
            return 0;
        }
    out->candidates[0] = ocr_candidate{0x3F, 5000};
    return 0;
}

const keyword_recognition_calls kCalls = {text3, char4, result, alloc};

}  // namespace

void bind(Page* page) {
    g_page = page;
    keyword_set_recognition_calls(&kCalls);
}

void unbind() {
    keyword_set_recognition_calls(nullptr);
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
        c.candidates[0] = ocr_candidate{g.code, 100};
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

}  // namespace vdatest
