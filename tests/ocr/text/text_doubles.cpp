/*
 * Draws test pages from a table of 5 x 7 glyphs and recognises boxes of them by comparing coarse
 * samples with that same table. services() hands out a table of functions whose replaced entries
 * read their answers from the static fields of line_reading_double and write there what they were
 * asked. Those fields are shared by the whole program, so a test calls reset() before scripting
 * its own answers. Unless codes are scripted, the line readers, the character classifier and the
 * lattice all end in classify(). The tiny dictionaries live in ocr_globals and stay there until
 * they are removed.
 */
#include "text_doubles.h"

#include <string.h>

#include <algorithm>
#include <map>

#include "apitools_categories.h"
#include "apitools_results.h"
#include "globaldata.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "ocr_cc.h"

namespace texttest {
namespace {

struct glyph_def {
    uint16_t code;
    const char* rows[7];
};
// The order of the entries has no effect on ranking, but each row must hold five characters, as
// the loops index columns 0 to 4 unchecked.
const glyph_def kGlyphs[] = {
    {0x41, {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {0x42, {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {0x43, {".####", "#....", "#....", "#....", "#....", "#....", ".####"}},
    {0x44, {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
    {0x31, {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {0x32, {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {0x2c, {".....", ".....", ".....", ".....", "..##.", "..##.", ".#..."}},
    {0x2d, {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {kKanji, {"#####", "..#..", "#####", "#.#.#", "#####", "..#..", "#####"}},
};

const glyph_def* find_glyph(uint16_t code) {
    for (const glyph_def& g : kGlyphs)
        if (g.code == code) return &g;
    return nullptr;
}

// An 8 x 8 sample of a box of a bit source.
template <class Black>
std::vector<int> sample(int x1, int y1, int x2, int y2, Black black) {
    // Each point is the middle of one of 8 x 8 equal cells, so boxes of different sizes give
    // comparable samples. For w = 20 the offsets run from 1 * 20 / 16 = 1 to 15 * 20 / 16 = 18,
    // which stays inside the box.
    std::vector<int> s(64);
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) s[j * 8 + i] = black(x1 + (2 * i + 1) * w / 16, y1 + (2 * j + 1) * h / 16) ? 1 : 0;
    return s;
}

std::vector<int> glyph_sample(const glyph_def& g) {
    // The start values lie outside the grid on the far side, so the first black cell sets all four
    // edges. The glyph is trimmed to its black cells because the boxes to be matched are expected
    // to be tight too: the comma shrinks to columns 1 to 3 and rows 4 to 6, the hyphen to row 3
    // alone.
    int x1 = 5, y1 = 7, x2 = -1, y2 = -1;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x)
            if (g.rows[y][x] == '#') {
                x1 = std::min(x1, x);
                y1 = std::min(y1, y);
                x2 = std::max(x2, x);
                y2 = std::max(y2, y);
            }
    return sample(x1 * kScale, y1 * kScale, x2 * kScale + kScale - 1, y2 * kScale + kScale - 1,
                  [&](int x, int y) { return g.rows[y / kScale][x / kScale] == '#'; });
}

// Ten candidates of a box: the glyphs by distance, then empty places.
void classify(int x1, int y1, int x2, int y2, const uint8_t* bits, int stride, ocr_candidate* out, int places) {
    // stride counts bytes here, while the callers hold a row length in pixels and divide it by 8.
    // The leftmost pixel of a byte is its highest bit.
    auto black = [&](int x, int y) { return (bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1; };
    std::vector<int> s = sample(x1, y1, x2, y2, black);
    std::vector<std::pair<int, uint16_t>> ranked;
    for (const glyph_def& g : kGlyphs) {
        std::vector<int> t = glyph_sample(g);
        int d = 0;
        for (int i = 0; i < 64; ++i) d += s[i] != t[i];
        // Each differing sample point costs 50, so 5 differences give 250 and all 64 give 3200,
        // well within 16 bits.
        ranked.push_back({d * 50, g.code});
    }
    // Pairs compare by distance first and then by code, so of two glyphs at equal distance the
    // lower code wins, whatever the table order.
    std::stable_sort(ranked.begin(), ranked.end());
    for (int i = 0; i < places; ++i)
        out[i] = i < int(ranked.size()) ? ocr_candidate{ranked[i].second, uint16_t(ranked[i].first)}
                                        : ocr_candidate{0, 0xffff};
}

// Direction: scripted, or the real detection (answer 0); every call is counted.
int detect(const ocr_cc_neighbour* t, const ocr_cc_rect* c, int count, int size, int* status) {
    // Counted before the branch, so a call passed on to the real detection counts as well. Both
    // detection functions share this one counter.
    ++line_reading_double::direction_calls;
    if (line_reading_double::direction_answer == 0) return ocr_builtin_line_reading()->detect_direction(t, c, count, size, status);
    *status = 0;
    return line_reading_double::direction_answer;
}
int detect_by_neighbours(const ocr_cc_neighbour* t, const ocr_cc_rect* c, int count, int size, int* status) {
    ++line_reading_double::direction_calls;
    if (line_reading_double::direction_answer == 0)
        return ocr_builtin_line_reading()->detect_direction_by_neighbours(t, c, count, size, status);
    *status = 0;
    return line_reading_double::direction_answer;
}

// Fills in the candidates and reference box of every node in the list. The answer is the number of
// characters over all lines, unless a scripted answer replaces it.
int read_lines(ocr_line_reader reader, const ocr_line_read_args* a, int* status) {
    line_reading_double::last_reader = reader;
    line_reading_double::readers.push_back(reader);
    *status = 0;
    int n = 0;
    for (ocr_line_record* l = a->lines; l; l = l->next) {
        // As a reader does: the line's ten candidates per character.
        if (!l->candidates && l->count > 0) {
            l->candidates =
                static_cast<ocr_candidate*>(ocr_mem_calloc(size_t(l->count) * 10, sizeof(ocr_candidate), OCR_MEM_HERE));
            if (!l->candidates) {
                *status = 1;
                // Lines handled before the failure keep their candidates, since the blocks belong
                // to the records and nothing is undone here.
                return 0;
            }
        }
        for (int k = 0; k < l->count; ++k, ++n) {
            ocr_char_node& node = l->nodes[k];
            ocr_candidate* c = l->candidates + size_t(k) * 10;
            // The vertical script wins only for direction 2 and only when it holds codes.
            // Otherwise a vertical line falls back to reader_codes, and if that is empty too, to
            // matching.
            const auto& scripted = a->direction == 2 && !line_reading_double::vertical_codes.empty()
                                       ? line_reading_double::vertical_codes
                                       : line_reading_double::reader_codes;
            if (!scripted.empty()) {
                // Scripted distances rise by 50 from 100, so three codes get 100, 150 and 200 and
                // the other seven places are empty. Codes after the tenth are ignored.
                for (int i = 0; i < 10; ++i)
                    c[i] = i < int(scripted.size()) ? ocr_candidate{scripted[size_t(i)], uint16_t(100 + 50 * i)}
                                                    : ocr_candidate{0, 0xffff};
            } else {
                classify(node.x, node.y, node.x + node.width - 1, node.y + node.height - 1, a->region,
                         a->stride_pixels / 8, c, 10);
            }
            // The reference box is the node's own box with inclusive far edges: x = 10 and width =
            // 20 give ref_right = 29.
            node.ref_left = node.x;
            node.ref_top = node.y;
            node.ref_right = int16_t(node.x + node.width - 1);
            node.ref_bottom = int16_t(node.y + node.height - 1);
        }
    }
    // The automatic pitch reader answers from its own field, so neither the character count nor
    // the override reaches its caller. An override of 0 means none, so it can't script an answer
    // of 0 for the other readers.
    if (reader == OCR_READ_EQPITCH_AUTO) return line_reading_double::auto_pitch_answer;
    return line_reading_double::reader_answer_override ? line_reading_double::reader_answer_override : n;
}

int pitch(const ocr_line_record*) { return line_reading_double::pitch_answer; }
int ready(int, const ocr_dictionary_set*) { return 1; }

int recognize_char(const ocr_rect* box, ocr_candidate* pairs, int, const BYTE* page, int32_t pageWidth, int32_t,
                   int wanted, int, int, const ocr_code_restriction*, int, ocr_matching_info*, ocr_work_area*) {
    ++line_reading_double::char_calls;
    // The box is copied before any branch, so a test can check it for scripted and empty calls
    // too.
    line_reading_double::char_box_seen = *box;
    const auto& scripted = line_reading_double::char_codes;
    if (!scripted.empty()) {
        // Exactly wanted places are written. Places beyond the script carry code 0xfffe, whereas
        // the line reader marks its empty places with code 0.
        for (int i = 0; i < wanted; ++i)
            pairs[i] = i < int(scripted.size()) ? ocr_candidate{scripted[size_t(i)], uint16_t(100 + 50 * i)}
                                                : ocr_candidate{0xfffe, 0xffff};
        return 0;
    }
    // A box whose right edge is 0 counts as empty: it gets no matching, only empty places, and the
    // call still succeeds.
    if (box->right == 0) {
        for (int i = 0; i < wanted; ++i) pairs[i] = {0xfffe, 0xffff};
        return 0;
    }
    // At least one element is kept, so the buffer has storage even when wanted is 0.
    std::vector<ocr_candidate> ten(std::max(wanted, 1));
    classify(box->left, box->top, box->right, box->bottom, page, pageWidth / 8, ten.data(), wanted);
    std::copy(ten.begin(), ten.begin() + wanted, pairs);
    return 0;
}
int no_cuts(const ocr_image_args*, const ocr_recog_options*, ocr_line_record*, int, const BYTE*, int32_t, int32_t,
            int32_t, const void* request, void*) {
    // Without a request the words seen earlier stay as they were. With one, they are replaced, so
    // only the latest request can be checked.
    if (const auto* r = static_cast<const ocr_cut_request*>(request)) {
        line_reading_double::cut_words_seen.assign(r->cut, r->cut + 6);
        uint16_t resolution[2];
        memcpy(resolution, r->resolution, sizeof resolution);
        line_reading_double::cut_resolution_seen.assign(resolution, resolution + 2);
    }
    return line_reading_double::cuts_answer;
}
// Only counts the call and releases nothing, as the cutter double allocates nothing.
void no_cut_result(void*) { ++line_reading_double::cut_frees; }
ocr_status mqdf(const char* path, ocr_dictionary_set*) {
    ++line_reading_double::mqdf_calls;
    line_reading_double::mqdf_path = path;
    return 0;
}
void lattice(ocr_eval_result* r, ocr_line_record* lines, int, const BYTE* region, int32_t pageWidth, int32_t, int,
             uint16_t*, int* status, int16_t, int16_t, ocr_work_area*) {
    *status = 0;
    int i = 0;
    // Result lines and line records advance together and the shorter list ends the loop, so result
    // lines past the last record are left untouched.
    for (ocr_line_record* l = lines; l && i < r->line_count; l = l->next, ++i) {
        ocr_eval_line& e = r->lines[i];
        e.x1 = l->x1;
        e.y1 = l->y1;
        e.x2 = l->x2;
        e.y2 = l->y2;
        e.chars = static_cast<ocr_eval_char*>(ocr_mem_calloc(size_t(l->count), sizeof(ocr_eval_char), OCR_MEM_HERE));
        if (!e.chars) {
            *status = 1;
            return;
        }
        // All three counts are equal because each node becomes one segment with one chosen
        // character. There are no alternative cuts to weigh.
        e.char_count = e.chosen_count = e.segment_count = l->count;
        for (int k = 0; k < l->count; ++k) {
            const ocr_char_node& n = l->nodes[k];
            classify(n.x, n.y, n.x + n.width - 1, n.y + n.height - 1, region, pageWidth / 8, e.chars[k].candidates, 10);
        }
    }
}

}  // namespace

// Rows are padded to whole 32-bit words: a width of 32 takes 4 bytes and a width of 33 takes 8.
// The page starts all white.
page::page(int w, int h) : width(w), height(h), stride(((w + 31) / 32) * 4), bits(size_t(stride) * h, 0) {}
// Coordinates are not checked, so they must lie on the page. For x = 10 the bit is 0x20 of byte 1.
void page::set(int x, int y) { bits[size_t(y) * stride + x / 8] |= uint8_t(0x80u >> (x % 8)); }
bool page::black(int x, int y) const { return (bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1; }
// Both corners are included, and a reversed range draws nothing.
void page::fill(int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) set(x, y);
}
int page::glyph(uint16_t code, int x, int y) {
    const glyph_def* g = find_glyph(code);
    // An unknown code draws nothing and does not advance, though text() still adds its gap after
    // it.
    if (!g) return x;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
            if (g->rows[r][c] == '#') fill(x + c * kScale, y + r * kScale, x + c * kScale + kScale - 1, y + r * kScale + kScale - 1);
    return x + kGlyphW;
}
void page::text(const std::vector<std::string>& lines, int x, int y, int gap, int lineGap) {
    for (const std::string& line : lines) {
        // With the default gaps, "AB" at x = 10 puts A at 10 and B at 10 + 20 + 4 = 34, and the
        // next line starts 28 + 12 = 40 pixels lower.
        int cx = x;
        for (char ch : line) cx = glyph(code_of(ch), cx, y) + gap;
        y += kGlyphH + lineGap;
    }
}
ocr_image_args page::args(int sx, int sy, int ex, int ey) const {
    ocr_image_args a{};
    a.resolution_and_stride = OCR_IMAGE_WORD(300, stride);
    a.height = height;
    // The arguments borrow the page's pixels, so the page must outlive them.
    a.bits = bits.data();
    a.start = OCR_POINT(sx, sy);
    a.end = OCR_POINT(ex, ey);
    return a;
}

// The step through uint8_t keeps a char above 0x7f from being sign-extended into a code such as
// 0xff80.
uint16_t code_of(char c) { return c == 'K' ? kKanji : uint16_t(uint8_t(c)); }

// Restores every field to its value at program start, both the scripted answers and the records of
// calls.
void line_reading_double::reset() {
    direction_answer = 0;
    direction_calls = 0;
    pitch_answer = 1;
    reader_answer_override = 0;
    reader_codes.clear();
    vertical_codes.clear();
    char_codes.clear();
    char_calls = 0;
    char_box_seen = {};
    mqdf_path.clear();
    mqdf_calls = 0;
    last_reader = -1;
    readers.clear();
    cuts_answer = 0;
    cut_words_seen.clear();
    cut_resolution_seen.clear();
    cut_frees = 0;
    auto_pitch_answer = 0;
}

const ocr_line_reading_services* line_reading_double::services() {
    // The recognition subsystem's line tools, post-correction and bigram models; scripted
    // direction, readers, classifier, cutter, MQDF loader and lattice.
    static const ocr_line_reading_services s = [] {
        // The table is built once, on the first call. Later changes to the script still take
        // effect, because the functions read the static fields each time they run.
        ocr_line_reading_services t = *ocr_builtin_line_reading();
        t.detect_direction = detect;
        t.detect_direction_by_neighbours = detect_by_neighbours;
        t.read_lines = read_lines;
        t.estimate_pitch = pitch;
        t.classifier_ready = ready;
        t.recognize_char = recognize_char;
        t.cut_characters = no_cuts;
        t.free_cut_result = no_cut_result;
        t.mqdf_load_dictionary = mqdf;
        t.eval_text = lattice;
        return t;
    }();
    return &s;
}

namespace {
// The category ranges set in install_tiny_dictionaries() index this array, so its order and length
// must change together with them.
uint16_t g_classes[] = {0x41, 0x42, 0x43, 0x44, 0x31, 0x32, 0x2c, 0x2d, kKanji};
}

void install_tiny_dictionaries() {
    ocr_dictionary_set& d = ocr_globals.dictionaries;
    d.class_codes = g_classes;
    d.parts[0] = {};
    d.parts[0].class_count = 9;
    // A range packs its first class in the low half and the class after its last in the high half:
    // 4 | 6 << 16 covers classes 4 and 5, the two digits.
    d.parts[0].category_ranges[OCR_KEY_ALPH_UPPERH] = 0u | (4u << 16);
    d.parts[0].category_ranges[OCR_KEY_NUMH] = 4u | (6u << 16);
    d.parts[0].category_ranges[OCR_KEY_SYMBOL_H] = 6u | (8u << 16);
    d.parts[0].category_ranges[OCR_KEY_KANJI] = 8u | (9u << 16);
    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
}

void remove_tiny_dictionaries() {
    ocr_dictionary_set& d = ocr_globals.dictionaries;
    // The pointer is only dropped, since the class codes are a static array.
    d.class_codes = nullptr;
    d.parts[0] = {};
    ocr_globals.encoding_mode = 0;
}

ocr_recog_options options(uint32_t mode, uint32_t categories, ocr_cancel_callback cancel) {
    return {mode, categories | OCR_OPTION_BASIC_DICTIONARY, 0, cancel};
}

std::vector<ocr_result_char> fetch(const ocr_text_info& info, ocr_status* status, std::vector<ocr_result_box>* boxes) {
    // One spare element keeps data() usable when a count is 0, while the counts passed on below
    // stay the true ones.
    std::vector<ocr_result_char> chars(info.char_count + 1u);
    std::vector<ocr_result_box> b(info.box_count + 1u);
    ocr_result r{};
    r.chars = chars.data();
    r.char_count = info.char_count;
    r.boxes = b.data();
    r.box_count = info.box_count;
    ocr_status s = zuvo_ocr_result(&r);
    if (status) *status = s;
    // On failure the caller's boxes are left unchanged and only the status tells a failed fetch
    // from an empty one.
    if (s) return {};
    chars.resize(r.char_count);
    b.resize(r.box_count);
    if (boxes) *boxes = b;
    return chars;
}

std::vector<uint16_t> codes(const std::vector<ocr_result_char>& chars, bool withSpaces) {
    std::vector<uint16_t> out;
    for (const ocr_result_char& c : chars)
        if (withSpaces || c.candidates[0].code != 0x20) out.push_back(c.candidates[0].code);
    return out;
}

}  // namespace texttest
