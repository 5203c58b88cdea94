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
    std::vector<int> s(64);
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) s[j * 8 + i] = black(x1 + (2 * i + 1) * w / 16, y1 + (2 * j + 1) * h / 16) ? 1 : 0;
    return s;
}

std::vector<int> glyph_sample(const glyph_def& g) {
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
    auto black = [&](int x, int y) { return (bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1; };
    std::vector<int> s = sample(x1, y1, x2, y2, black);
    std::vector<std::pair<int, uint16_t>> ranked;
    for (const glyph_def& g : kGlyphs) {
        std::vector<int> t = glyph_sample(g);
        int d = 0;
        for (int i = 0; i < 64; ++i) d += s[i] != t[i];
        ranked.push_back({d * 50, g.code});
    }
    std::stable_sort(ranked.begin(), ranked.end());
    for (int i = 0; i < places; ++i)
        out[i] = i < int(ranked.size()) ? ocr_candidate{ranked[i].second, uint16_t(ranked[i].first)}
                                        : ocr_candidate{0, 0xffff};
}

// Components captured from the neighbour step, for the line builder.
std::vector<ocr_cc_rect> g_components;

int split(ocr_cc_rect* c, int* count, int h, ocr_cc_rect** rules, int* ruleCount, int groupCount, int32_t* groups) {
    std::vector<ocr_cc_rect> keep, out;
    std::vector<int> removedBefore(size_t(*count) + 1, 0);
    for (int i = 0; i < *count; ++i) {
        const int w = c[i].x2 - c[i].x1 + 1, ht = c[i].y2 - c[i].y1 + 1;
        const bool rule = w > 3 * h && double(ht) / w < 0.031;
        removedBefore[size_t(i) + 1] = removedBefore[size_t(i)] + (rule ? 1 : 0);
        (rule ? out : keep).push_back(c[i]);
    }
    if (groups)
        for (int g = 0; g <= groupCount; ++g) {
            int at = std::clamp<int>(groups[g], 0, *count);
            groups[g] = at - removedBefore[size_t(at)];
        }
    std::copy(keep.begin(), keep.end(), c);
    *count = int(keep.size());
    *ruleCount = int(out.size());
    *rules = nullptr;
    if (!out.empty()) {
        *rules = static_cast<ocr_cc_rect*>(ocr_mem_calloc(out.size(), sizeof(ocr_cc_rect), OCR_MEM_HERE));
        if (!*rules) return 1;
        std::copy(out.begin(), out.end(), *rules);
    }
    return 0;
}

void prune(ocr_cc_neighbour*, const ocr_cc_rect* c, int count, int) { g_components.assign(c, c + count); }

int detect(const ocr_cc_neighbour*, const ocr_cc_rect*, int, int, int* status) {
    ++line_reading_double::direction_calls;
    *status = 0;
    return line_reading_double::direction_answer;
}

// Lines: components whose spans across the line overlap, in order of position.
int build_lines(const ocr_cc_neighbour*, int count, int direction, uint16_t* ids, int* lineCount) {
    std::vector<std::pair<int, int>> spans;  // per line
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order[size_t(i)] = i;
    auto lo = [&](int i) { return direction == 1 ? g_components[size_t(i)].y1 : -g_components[size_t(i)].x2; };
    auto hi = [&](int i) { return direction == 1 ? g_components[size_t(i)].y2 : -g_components[size_t(i)].x1; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lo(a) < lo(b); });
    for (int i : order) {
        size_t line = spans.size();
        for (size_t l = 0; l < spans.size(); ++l)
            if (lo(i) <= spans[l].second && hi(i) >= spans[l].first) line = l;
        if (line == spans.size()) spans.push_back({lo(i), hi(i)});
        spans[line] = {std::min(spans[line].first, lo(i)), std::max(spans[line].second, hi(i))};
        ids[i] = uint16_t(line);
    }
    *lineCount = int(spans.size());
    return 0;
}

int fill_line(ocr_line_record* l, std::vector<ocr_cc_rect> members, int direction) {
    std::sort(members.begin(), members.end(), [&](const ocr_cc_rect& a, const ocr_cc_rect& b) {
        return direction == 1 ? a.x1 < b.x1 : a.y1 < b.y1;
    });
    const size_t n = members.size();
    l->nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(n, sizeof(ocr_char_node), OCR_MEM_HERE));
    l->candidates = static_cast<ocr_candidate*>(ocr_mem_calloc(n * 10, sizeof(ocr_candidate), OCR_MEM_HERE));
    if (!l->nodes || !l->candidates) return 1;
    l->direction = int16_t(direction);
    l->count = int16_t(n);
    l->x1 = l->y1 = 0x7fff;
    for (size_t k = 0; k < n; ++k) {
        const ocr_cc_rect& c = members[k];
        ocr_char_node& node = l->nodes[k];
        node.next = k + 1 < n ? &l->nodes[k + 1] : nullptr;
        node.prev = k ? &l->nodes[k - 1] : nullptr;
        node.x = int16_t(c.x1);
        node.y = int16_t(c.y1);
        node.width = int16_t(c.x2 - c.x1 + 1);
        node.height = int16_t(c.y2 - c.y1 + 1);
        l->x1 = std::min<int16_t>(l->x1, int16_t(c.x1));
        l->y1 = std::min<int16_t>(l->y1, int16_t(c.y1));
        l->x2 = std::max<int16_t>(l->x2, int16_t(c.x2));
        l->y2 = std::max<int16_t>(l->y2, int16_t(c.y2));
    }
    return 0;
}

int make_records(const ocr_cc_neighbour*, const ocr_cc_rect* c, int count, const uint16_t* ids, int lineCount,
                 ocr_line_record* lines, int direction) {
    for (int l = 0; l < lineCount; ++l) {
        std::vector<ocr_cc_rect> members;
        for (int i = 0; i < count; ++i)
            if (ids[i] == l) members.push_back(c[i]);
        lines[l].next = l + 1 < lineCount ? &lines[l + 1] : nullptr;
        if (fill_line(&lines[l], members, direction)) return 1;
    }
    return 0;
}

int one_line(const ocr_cc_rect* c, int count, ocr_line_record** lines, int direction) {
    *lines = static_cast<ocr_line_record*>(ocr_mem_calloc(1, sizeof(ocr_line_record), OCR_MEM_HERE));
    if (!*lines) return 1;
    return fill_line(*lines, std::vector<ocr_cc_rect>(c, c + count), direction);
}

int keep_lines(ocr_line_record**, int*, int, int) { return 0; }
int keep_order(ocr_line_record**, int, int) { return 0; }
void keep_chars(ocr_line_record*) {}
int keep_strings(ocr_line_record**, int*, int, int, int, const ocr_image_args*, const ocr_recog_options*) { return 0; }
int keep_underlines(ocr_line_record*, int, BYTE*, int, int, int, int, ocr_rect*, int*) { return 0; }
int keep_underlines2(ocr_line_record**, int, BYTE*, int, int, int, int) { return 0; }
double no_slant(const ocr_line_record*, int, int, int, int* status) {
    *status = 0;
    return 0;
}
int keep_groups(ocr_line_record**, int*, double, int, int) { return 0; }

int read_lines(ocr_line_reader reader, const ocr_line_read_args* a, int* status) {
    line_reading_double::last_reader = reader;
    line_reading_double::readers.push_back(reader);
    *status = 0;
    int n = 0;
    for (ocr_line_record* l = a->lines; l; l = l->next) {
        for (int k = 0; k < l->count; ++k, ++n) {
            ocr_char_node& node = l->nodes[k];
            ocr_candidate* c = l->candidates + size_t(k) * 10;
            const auto& scripted = a->direction == 2 && !line_reading_double::vertical_codes.empty()
                                       ? line_reading_double::vertical_codes
                                       : line_reading_double::reader_codes;
            if (!scripted.empty()) {
                for (int i = 0; i < 10; ++i)
                    c[i] = i < int(scripted.size()) ? ocr_candidate{scripted[size_t(i)], uint16_t(100 + 50 * i)}
                                                    : ocr_candidate{0, 0xffff};
            } else {
                classify(node.x, node.y, node.x + node.width - 1, node.y + node.height - 1, a->region,
                         a->stride_pixels / 8, c, 10);
            }
            node.ref_left = node.x;
            node.ref_top = node.y;
            node.ref_right = int16_t(node.x + node.width - 1);
            node.ref_bottom = int16_t(node.y + node.height - 1);
        }
    }
    if (reader == OCR_READ_EQPITCH_AUTO) return line_reading_double::auto_pitch_answer;
    return line_reading_double::reader_answer_override ? line_reading_double::reader_answer_override : n;
}

int pitch(const ocr_line_record*) { return line_reading_double::pitch_answer; }
void no_save(ocr_line_record*, ocr_candidate** s) { *s = nullptr; }
void no_restore(ocr_line_record*, ocr_candidate*) {}
int ready(int, const ocr_dictionary_set*) { return 1; }

int recognize_char(const ocr_rect* box, ocr_candidate* pairs, int, const BYTE* page, int32_t pageWidth, int32_t,
                   int wanted, int, int, const ocr_code_restriction*, int, ocr_matching_info*, ocr_work_area*) {
    ++line_reading_double::char_calls;
    line_reading_double::char_box_seen = *box;
    const auto& scripted = line_reading_double::char_codes;
    if (!scripted.empty()) {
        for (int i = 0; i < wanted; ++i)
            pairs[i] = i < int(scripted.size()) ? ocr_candidate{scripted[size_t(i)], uint16_t(100 + 50 * i)}
                                                : ocr_candidate{0xfffe, 0xffff};
        return 0;
    }
    if (box->right == 0) {
        for (int i = 0; i < wanted; ++i) pairs[i] = {0xfffe, 0xffff};
        return 0;
    }
    std::vector<ocr_candidate> ten(std::max(wanted, 1));
    classify(box->left, box->top, box->right, box->bottom, page, pageWidth / 8, ten.data(), wanted);
    std::copy(ten.begin(), ten.begin() + wanted, pairs);
    return 0;
}
uint16_t same(uint16_t c) { return c; }
void no_flags(int, ocr_work_area*) {}
void no_correction(const ocr_rect*, const int16_t*, ocr_candidate*, int*, ocr_work_area*) {}
int pack(ocr_candidate* p, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (p[i].code != 0xfffe) p[n++] = p[i];
    return n;
}
uint16_t no_shape(const ocr_rect*, const ocr_rect*, const ocr_result_char*, int, int, int, const BYTE*, int32_t,
                  ocr_work_area*) {
    return 0xffff;
}
int no_bigram() { return line_reading_double::bigram; }
void no_score(ocr_result*) {}
// Both readings through nested calls of the body (vertical first); the last stays pending.
int no_choice(const ocr_image_args* image, const ocr_recog_options* options, int w, int h, const uint16_t* codes,
              int count, const void* request, void* slot, ocr_bigram_reading* horizontal,
              ocr_bigram_reading* vertical, ocr_status* s, ocr_work_area* work) {
    ++line_reading_double::bigram_calls;
    for (int mode : {1, 0}) {
        ocr_bigram_reading* r = mode ? vertical : horizontal;
        ocr_recog_options o = *options;
        o.mode = uint32_t(mode);
        if ((*s = ocrapi_recognize_text(image, &o, &r->info, w, h, codes, count, request, slot, 0))) return -1;
        ocr_thread_data* t = work->thread;
        if (!ocrapi_copy_text_result(t->pending.chars, t->pending.char_count, t->pending.boxes, t->pending.box_count,
                                     &t->pending_info, &r->result, &r->info)) {
            *s = 0x10001;
            return -1;
        }
    }
    return line_reading_double::bigram_winner;
}
int no_cuts(const ocr_image_args*, const ocr_recog_options*, ocr_line_record*, int, const BYTE*, int32_t, int32_t,
            int32_t, const void*, void*) {
    return line_reading_double::cuts_answer;
}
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
        e.char_count = e.chosen_count = e.segment_count = l->count;
        for (int k = 0; k < l->count; ++k) {
            const ocr_char_node& n = l->nodes[k];
            classify(n.x, n.y, n.x + n.width - 1, n.y + n.height - 1, region, pageWidth / 8, e.chars[k].candidates, 10);
        }
    }
}

}  // namespace

page::page(int w, int h) : width(w), height(h), stride(((w + 31) / 32) * 4), bits(size_t(stride) * h, 0) {}
void page::set(int x, int y) { bits[size_t(y) * stride + x / 8] |= uint8_t(0x80u >> (x % 8)); }
bool page::black(int x, int y) const { return (bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1; }
void page::fill(int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) set(x, y);
}
int page::glyph(uint16_t code, int x, int y) {
    const glyph_def* g = find_glyph(code);
    if (!g) return x;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
            if (g->rows[r][c] == '#') fill(x + c * kScale, y + r * kScale, x + c * kScale + kScale - 1, y + r * kScale + kScale - 1);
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
    a.bits = bits.data();
    a.start = OCR_POINT(sx, sy);
    a.end = OCR_POINT(ex, ey);
    return a;
}

uint16_t code_of(char c) { return c == 'K' ? kKanji : uint16_t(uint8_t(c)); }

void line_reading_double::reset() {
    direction_answer = 1;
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
    cut_frees = 0;
    auto_pitch_answer = 0;
    bigram = 0;
    bigram_winner = 1;
    bigram_calls = 0;
}

const ocr_line_reading_services* line_reading_double::services() {
    static const ocr_line_reading_services s = {
        split,        prune,         detect,        detect,       build_lines,   make_records, one_line,
        keep_lines,   keep_lines,    keep_order,    keep_chars,   keep_strings,  keep_underlines, keep_underlines2,
        no_slant,     keep_groups,   keep_groups,   read_lines,   pitch,         no_save,      no_restore,
        ready,        recognize_char, same,         no_flags,     no_correction, pack,         no_shape,
        no_bigram,    no_score,      no_choice,     no_cuts,      no_cut_result, mqdf,         lattice,
    };
    return &s;
}

namespace {
uint16_t g_classes[] = {0x41, 0x42, 0x43, 0x44, 0x31, 0x32, 0x2c, 0x2d, kKanji};
}

void install_tiny_dictionaries() {
    ocr_dictionary_set& d = ocr_globals.dictionaries;
    d.class_codes = g_classes;
    d.parts[0] = {};
    d.parts[0].class_count = 9;
    d.parts[0].category_ranges[OCR_KEY_ALPH_UPPERH] = 0u | (4u << 16);
    d.parts[0].category_ranges[OCR_KEY_NUMH] = 4u | (6u << 16);
    d.parts[0].category_ranges[OCR_KEY_SYMBOL_H] = 6u | (8u << 16);
    d.parts[0].category_ranges[OCR_KEY_KANJI] = 8u | (9u << 16);
    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
}

void remove_tiny_dictionaries() {
    ocr_dictionary_set& d = ocr_globals.dictionaries;
    d.class_codes = nullptr;
    d.parts[0] = {};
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
    ocr_status s = zuvo_ocr_result(&r);
    if (status) *status = s;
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
