/*
 * Draws test pages with the glyph shapes of dictmaker and loads dictionary files into ocr_globals
 * for the engine to read those pages. install_dictionaries() takes the generated set from one
 * folder, and install_basic_with() first writes a basic set with extra shapes and then loads that
 * in its place. Each successful load is to be paired with remove_dictionaries(), as the set is
 * global. After recognition, fetch() collects the pending result and codes() reduces it to plain
 * codes for comparison.
 */
#include "text_pages.h"

#include <string.h>

#include "dict_maker.h"
#include "globaldata.h"
#include "ocr_dictionaries.h"
#ifdef OCR_TEST_DICTIONARIES
#include "test_root.h"
#endif

namespace texttest {
namespace {

int glyph_index(uint16_t code) {
    for (int i = 0; i < dictmaker::glyph_count(); ++i)
        if (dictmaker::glyph_code(i) == code) return i;
    return -1;
}

// Kept for the whole run once set. A folder given by use_dictionary_folder() replaces it for later
// loads, even after the default was filled in.
std::string g_folder;

// The glyph image of a page (the page is drawn to the shape's black box).
dictmaker::glyph shape_of(const page& p) {
    dictmaker::glyph g;
    g.width = p.width;
    g.height = p.height;
    g.bytes_per_line = p.stride;
    g.bits = p.bits;
    return g;
}

// The set the build wrote beside the program, unless another folder was given.
std::string generated(const char* file) {
#ifdef OCR_TEST_DICTIONARIES
    if (g_folder.empty()) g_folder = testsupport::from_program_folder(OCR_TEST_DICTIONARIES);
#endif
    return g_folder + "/" + file;
}

}  // namespace

page::page(int w, int h) : width(w), height(h), stride(((w + 31) / 32) * 4), bits(size_t(stride) * h, 0) {}
// Pixels off the page are dropped, so that a glyph may reach past its edge.
void page::set(int x, int y) {
    if (x >= 0 && y >= 0 && x < width && y < height) bits[size_t(y) * stride + x / 8] |= uint8_t(0x80u >> (x % 8));
}
// Unlike set(), this does not check the coordinates, and neither does black(), so both need a
// point on the page.
void page::clear(int x, int y) { bits[size_t(y) * stride + x / 8] &= uint8_t(~(0x80u >> (x % 8))); }
bool page::black(int x, int y) const { return (bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1; }
void page::fill(int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) set(x, y);
}
// Calls plot for each black pixel and returns the drawn size, or {0, 0} for an unknown code. scale
// is a divisor of at least 1: at 2, every second pixel of every second row is taken, so the glyph
// comes out at half size and strokes one pixel wide may vanish.
std::pair<int, int> plot_glyph(uint16_t code, int x, int y, int scale, const std::function<void(int, int)>& plot) {
    const int i = glyph_index(code);
    if (i < 0) return {0, 0};
    const dictmaker::glyph g = dictmaker::draw_glyph(i);
    const int w = g.width / scale, h = g.height / scale;
    for (int j = 0; j < h; ++j)
        for (int k = 0; k < w; ++k)
            if ((g.bits[size_t(scale * j) * g.bytes_per_line + (scale * k) / 8] >> (7 - (scale * k) % 8)) & 1)
                plot(x + k, y + j);
    return {w, h};
}
int page::glyph(uint16_t code, int x, int y) {
    // A width of 0 is the sign of an unknown code, which leaves x where it was. A known glyph
    // advances by the fixed kGlyphW, whatever width was drawn.
    if (plot_glyph(code, x, y, 1, [&](int px, int py) { set(px, py); }).first == 0) return x;
    return x + kGlyphW;
}
void page::text(const std::vector<std::string>& lines, int x, int y, int gap, int lineGap) {
    for (const std::string& line : lines) {
        int cx = x;
        for (char ch : line) cx = glyph(code_of(ch), cx, y) + gap;
        y += kGlyphH + lineGap;
    }
}
ocr_image_args page::args(int sx, int sy, int ex, int ey) const {
    ocr_image_args a{};
    a.resolution_and_stride = OCR_IMAGE_WORD(300, stride);
    a.height = height;
    // Points into this page's own storage, so the page has to stay alive and keep its size while
    // the arguments are in use.
    a.bits = bits.data();
    a.start = OCR_POINT(sx, sy);
    a.end = OCR_POINT(ex, ey);
    return a;
}

uint16_t code_of(char c) { return c == 'K' ? kKanji : c == 'H' ? kHiragana : uint16_t(uint8_t(c)); }

// A dot over the glyph of code (across = false), or left of it (true), as one shape.
page dotted(uint16_t code, bool across, int gap) {
    // The page is exactly as large as dot, gap and glyph together, because shape_of() takes the
    // whole page as the shape.
    page p(across ? kDotH + gap + kGlyphW : kGlyphW, across ? kGlyphH : kDotH + gap + kGlyphH);
    if (across) {
        // Beside the glyph the dot is turned as well: it is kDotH wide and kDotW high, the reverse
        // of the dot above.
        p.fill(0, 0, kDotH - 1, kDotW - 1);
        p.glyph(code, kDotH + gap, 0);
    } else {
        p.fill(0, 0, kDotW - 1, kDotH - 1);
        p.glyph(code, 0, kDotH + gap);
    }
    return p;
}

// The generated basic shapes and these, under their codes, as the engine's basic set (files
// written to folder); 0 or the loader's status.
int install_basic_with(const std::string& folder, const std::vector<std::pair<uint16_t, page>>& extra) {
    std::vector<uint16_t> codes;
    std::vector<dictmaker::glyph> shapes;
    const int n = dictmaker::glyph_count();
    for (int i = 0; i < n; ++i) {
        codes.push_back(dictmaker::glyph_code(i));
        shapes.push_back(dictmaker::draw_glyph(i));
    }
    // Each key names a category, its first class and the class after its last. The numbers are
    // positions in codes, so they must follow the order of the dictmaker glyphs; SYMBOL_F and
    // SYMBOL_T share classes 14 and 15.
    std::vector<std::string> keys = {"ALPH_UPPERF 0 4", "NUM_F 4 14", "SYMBOL_F 14 16", "SYMBOL_T 14 16",
                                     "HIRAGANA_F 16 17", "KANJI 17 18"};
    for (const auto& e : extra) {
        // The position is taken before the push and so becomes the class of the new shape. With 18
        // generated glyphs the first extra one gets "18 19".
        const int at = int(codes.size());
        codes.push_back(e.first);
        shapes.push_back(shape_of(e.second));
        keys.push_back((e.first >= 0x8800 ? "KANJI " : "ALPH_LOWERF ") + std::to_string(at) + " " +
                       std::to_string(at + 1));
    }
    std::vector<uint32_t> all;
    // The mask lists every class number and two beyond: 19 codes give 0 to 20.
    for (uint32_t c = 0; c < codes.size() + 2; ++c) all.push_back(c);
    const std::string d = folder + "/own.dic", m = folder + "/own.mng", k = folder + "/own.bin";
    // A failed write returns before the installed set is touched, so the old dictionaries stay
    // loaded.
    if (!dictmaker::write_file(d, dictmaker::dictionary_bytes_of(true, codes, shapes)) ||
        !dictmaker::write_file(m, dictmaker::management_bytes(true, int(codes.size()), keys)) ||
        !dictmaker::write_file(k, dictmaker::mask_bytes(uint32_t(all.size()), all)))
        return -1;
    // The old set is freed first because the new one is loaded into the same global structure.
    remove_dictionaries();
    return install_dictionaries(true, true, {{1, k}, {2, d}, {3, m}});
}

void use_dictionary_folder(const std::string& folder) { g_folder = folder; }

int install_dictionaries(bool reduction, bool masks, const std::vector<std::pair<int, std::string>>& replaced) {
    // The position in this list is the index that callers use in replaced: 1 for the mask, 2 and 3
    // for the basic pair.
    static const char* const kNames[8] = {"reduction.bin", "mask.bin", "basic.dic", "basic.mng",
                                          "user1.dic",     "user1.mng", "user2.dic", "user2.mng"};
    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
    ocr_globals.dictionaries.sse2 = 1;
    std::string paths[8];
    const char* p[8];
    // The strings are kept in paths because p holds only pointers into them, which must stay valid
    // until the loader returns.
    for (int i = 0; i < 8; ++i) p[i] = (paths[i] = generated(kNames[i])).c_str();
    for (const auto& r : replaced) p[r.first] = r.second.c_str();
    // Done after the replacements, so a false flag drops the file even if the caller gave another
    // one for it.
    if (!reduction) p[0] = nullptr;
    if (!masks) p[1] = nullptr;
    return init_load_dictionaries(p, 7, &ocr_globals.dictionaries);
}

void remove_dictionaries() {
    init_free_dictionaries(&ocr_globals.dictionaries);
    ocr_globals.dictionaries.sse2 = 0;
    ocr_globals.encoding_mode = 0;
}

ocr_recog_options options(uint32_t mode, uint32_t categories, ocr_cancel_callback cancel) {
    return {mode, categories | OCR_OPTION_BASIC_DICTIONARY, 0, cancel};
}

std::vector<ocr_result_char> fetch(const ocr_text_info& info, ocr_status* status, std::vector<ocr_result_box>* boxes) {
    std::vector<ocr_result_char> chars(info.char_count + 1u);
    std::vector<ocr_result_box> b(info.box_count + 1u);
    ocr_result r{};
    r.chars = chars.data();
    r.char_count = info.char_count;
    r.boxes = b.data();
    r.box_count = info.box_count;
    // The result structure goes in with the room available and comes back with the counts that the
    // vectors are then cut to.
    ocr_status s = zuvo_ocr_result(&r);
    if (status) *status = s;
    if (s) return {};
    chars.resize(r.char_count);
    b.resize(r.box_count);
    if (boxes) *boxes = b;
    return chars;
}

// Turns full-width Shift-JIS capitals and digits into ASCII, so 0x8262 becomes 'C' and 0x8251
// becomes '2'. Any other code passes unchanged, full-width symbols included.
uint16_t narrow(uint16_t code) {
    if (code >= 0x8260 && code <= 0x8279) return uint16_t('A' + code - 0x8260);
    if (code >= 0x824F && code <= 0x8258) return uint16_t('0' + code - 0x824F);
    return code;
}

std::vector<uint16_t> codes(const std::vector<ocr_result_char>& chars, bool withSpaces) {
    std::vector<uint16_t> out;
    // Only the first candidate counts. The space test looks at the code before narrowing, so only
    // the ASCII space is dropped.
    for (const ocr_result_char& c : chars)
        if (withSpaces || c.candidates[0].code != 0x20) out.push_back(narrow(c.candidates[0].code));
    return out;
}

}  // namespace texttest
