/*
 * Answers the engine's text and single-box readings from the page a test has bound. Both readers
 * record the call in that page, then copy its glyphs and rules into the shared fake recogniser and
 * delegate to it, so a test may change the page between readings. They dereference the bound page,
 * so bind must come first and the page must stay alive until unbind.
 */
#include "vda_page_double.h"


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
    // A null list records 0, which tells a free reading from a restricted one; -1 remains until
    // the first text reading.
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
    // The scripted failure still counts as a call and precedes the options check.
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
        // For left 10, the fifth glyph starts at 10 + 20 * 4 = 90 and ends at 100.
        const uint16_t l = uint16_t(left + 20 * i);
        out.push_back(Glyph{uint16_t(static_cast<unsigned char>(text[i])), ocr_rect{l, 10, uint16_t(l + 10), 30}});
    }
    return out;
}

std::vector<ocr_doc_char> records(const std::vector<Glyph>& glyphs) {
    // Static, so the address stored in the records stays valid after the return; it only makes
    // block non-null and must not be read as a block.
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

// The pointers refer to the vector's own elements, so it must outlive them and not be resized.
std::vector<ocr_doc_char*> pointers(std::vector<ocr_doc_char>& records) {
    std::vector<ocr_doc_char*> out;
    for (auto& r : records) out.push_back(&r);
    return out;
}

}  // namespace vdatest
