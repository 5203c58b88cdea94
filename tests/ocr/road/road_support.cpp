/*
 * Pages are drawn in memory, handed to the engine as packed bitmaps, and the recognised characters
 * are turned back into plain strings that a test can compare. Glyph bitmaps come from the same
 * dictionary folder that the engine is started with, so drawing needs that folder but not a loaded
 * engine. The packed 1-bit forms share one darkness threshold but store opposite polarities. The
 * engine object loads the library, looks up its exports by name and starts it; a failure is kept
 * as text, to be checked before an entry is called.
 */
#include "road_support.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace roadtest {

namespace {

// The dictionaries' glyph of a character (P4, kGlyphW x kGlyphH), empty when there is none.
const std::vector<uint8_t>& glyph(char c) {
    // The map keeps glyphs for the whole run. Its nodes do not move on insertion, so a returned
    // reference stays valid while other characters are loaded. A failed load is kept too, as an
    // empty vector, and is not tried again.
    static std::map<char, std::vector<uint8_t>> loaded;
    auto it = loaded.find(c);
    if (it != loaded.end()) return it->second;
    char name[32];
    // The cast through uint8_t stops a negative char from widening to eight hex digits; 'A' gives
    // /glyphs/0041.pbm.
    snprintf(name, sizeof name, "/glyphs/%04X.pbm", unsigned(uint8_t(c)));
    const std::string file = testsupport::read_file(engine::dictionaries() + name);
    std::vector<uint8_t> bits;
    const std::string head = "P4\n" + std::to_string(kGlyphW) + " " + std::to_string(kGlyphH) + "\n";
    const size_t size = size_t((kGlyphW + 7) / 8) * kGlyphH;
    // Header and length must match exactly: 28 pixels take 4 bytes a row, so 36 rows make 144
    // bytes after the header. With anything else bits stays empty, which text() reports.
    if (file.size() == head.size() + size && file.compare(0, head.size(), head) == 0)
        bits.assign(file.begin() + long(head.size()), file.end());
    return loaded[c] = bits;
}

// An unweighted mean below 128: a grey of 128, 128, 128 sums to 384 and is light, 127, 128, 128 is
// dark.
bool dark(const rgb& p) { return p.r + p.g + p.b < 3 * 128; }

}  // namespace

// Both corners are painted. The loops are clipped to the page, so a box partly or wholly outside
// it writes nothing out of bounds, and a reversed box paints nothing.
void canvas::fill(int x1, int y1, int x2, int y2, rgb c) {
    for (int y = std::max(y1, 0); y <= std::min(y2, h_ - 1); ++y)
        for (int x = std::max(x1, 0); x <= std::min(x2, w_ - 1); ++x) px_[size_t(y) * w_ + x] = c;
}

// Both edge lists need at least one entry, since front() and back() are read. Rules run on by
// thickness - 1 so that the last corner is filled: an edge at 821 with thickness 3 ends at pixel
// 823.
void canvas::grid(const std::vector<int>& xs, const std::vector<int>& ys, int thickness, rgb c) {
    for (int x : xs) fill(x, ys.front(), x + thickness - 1, ys.back() + thickness - 1, c);
    for (int y : ys) fill(xs.front(), y, xs.back() + thickness - 1, y + thickness - 1, c);
}

// Sets ink pixels one at a time and leaves the paper between them as it was, so text can go over a
// drawing. A missing glyph fails the test without stopping it and leaves a gap of one pitch. Two
// characters at x end at x + 34 + 27 = x + 61.
box canvas::text(int x, int y, const std::string& t, rgb c) {
    const int bpl = (kGlyphW + 7) / 8;
    for (size_t i = 0; i < t.size(); ++i) {
        const std::vector<uint8_t>& g = glyph(t[i]);
        EXPECT_FALSE(g.empty()) << "no glyph of " << t[i];
        for (int j = 0; j < kGlyphH && !g.empty(); ++j)
            for (int k = 0; k < kGlyphW; ++k)
                if ((g[size_t(j) * bpl + k / 8] >> (7 - k % 8)) & 1) fill(x + kPitch * int(i) + k, y + j, x + kPitch * int(i) + k, y + j, c);
    }
    return {x, y, x + kPitch * int(t.size() - 1) + kGlyphW - 1, y + kGlyphH - 1};
}

// Words rather than bytes keep the header aligned. Rows are padded to 4 bytes: 1100 pixels take
// 140 bytes at 1 bit and 3300 at 24. The zero fill also makes 1-bit pixels start as palette entry
// 0, black, so the loop sets bits for light pixels alone.
std::vector<uint32_t> canvas::dib(int bits) const {
    const int stride = (w_ * bits + 31) / 32 * 4;
    const int palette = bits == 1 ? 2 : 0;
    const size_t bytes = sizeof(BITMAPINFOHEADER) + 4 * size_t(palette) + size_t(stride) * h_;
    std::vector<uint32_t> words((bytes + 3) / 4, 0);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(words.data());
    h->biSize = sizeof *h;
    h->biWidth = w_;
    h->biHeight = h_;  // bottom-up, as most hosts hand pages over
    h->biPlanes = 1;
    h->biBitCount = WORD(bits);
    h->biClrUsed = DWORD(palette);
    BYTE* table = reinterpret_cast<BYTE*>(h + 1);
    if (bits == 1) memset(table + 4, 0xFF, 3);  // entry 0 black, entry 1 white
    BYTE* pixels = table + 4 * palette;
    for (int y = 0; y < h_; ++y) {
        // Page row 0 goes to the last stored row, as a positive biHeight demands.
        BYTE* row = pixels + size_t(h_ - 1 - y) * stride;
        for (int x = 0; x < w_; ++x) {
            const rgb& p = px_[size_t(y) * w_ + x];
            if (bits == 24) {
                row[3 * x] = p.b, row[3 * x + 1] = p.g, row[3 * x + 2] = p.r;
            } else if (!dark(p)) {
                row[x / 8] |= BYTE(0x80 >> (x % 8));
            }
        }
    }
    return words;
}

// Polarity is the reverse of dib(1): here a set bit is ink, and the zero fill is paper. The stride
// is written back because the caller needs it to describe the rows.
std::vector<uint8_t> canvas::rows(int* stride) const {
    *stride = (w_ + 31) / 32 * 4;
    std::vector<uint8_t> out(size_t(*stride) * h_, 0);
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x)
            if (dark(px_[size_t(y) * w_ + x])) out[size_t(y) * *stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    return out;
}

std::string engine::dictionaries() { return testsupport::from_program_folder(OCR_TEST_DICTIONARIES); }

// A constructor has no status to return, so each early exit leaves its reason in failure_ and
// started_ false; the destructor then skips the end call but still frees a loaded module.
engine::engine() {
    // A bare name: found beside the calling program, where the build puts every library.
    module_ = LoadLibraryA("O9ipocrcore.dll");
    if (!module_) {
        failure_ = "O9ipocrcore.dll does not load";
        return;
    }
    auto init = entry<zuvo_ocr_init_globalization_fn>("zuvo_ocr_init_globalization");
    if (!init) {
        failure_ = "no zuvo_ocr_init_globalization";
        return;
    }
    // The language module is not part of the suite.
    static const ocr_init_options kNoLanguageModule{8, 0};
    const char* files[8] = {"reduction.bin", "mask.bin", "basic.dic", "basic.mng",
                            "user1.dic",     "user1.mng", "user2.dic", "user2.mng"};
    // The strings have to outlive the init call, which receives pointers into them.
    std::string p[8];
    for (int i = 0; i < 8; ++i) p[i] = dictionaries() + "/" + files[i];
    const ocr_status st = init(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(), p[5].c_str(),
                               p[6].c_str(), p[7].c_str(), nullptr, nullptr, "SHIFT_JIS", &kNoLanguageModule);
    if (st) {
        char why[64];
        snprintf(why, sizeof why, "the engine did not start (0x%X)", unsigned(st));
        failure_ = why;
        return;
    }
    started_ = true;
}

engine::~engine() {
    // The end export lives in the module, so it has to run before FreeLibrary.
    if (started_) entry<zuvo_ocr_end_fn>("zuvo_ocr_end")();
    if (module_) FreeLibrary(module_);
}

// Keeps codes 0x21 to 0x7E of the first candidates; a double-byte code is dropped without a trace.
// A null block, list or entry adds nothing.
std::string text_of(const ocr_doc_block* block) {
    std::string s;
    for (uint32_t i = 0; block && block->chars && i < block->char_count; ++i) {
        const ocr_doc_char* c = block->chars[i];
        if (!c) continue;
        const uint16_t code = c->candidates[0].code;
        if (code > 0x20 && code < 0x7F) s += char(code);
    }
    return s;
}

// A character belongs to the box when its centre does, borders included, so one that sticks out by
// less than half still counts.
std::string text_inside(const ocr_document_structure* doc, const box& b) {
    std::string s;
    for (uint32_t i = 0; doc && doc->chars && i < doc->char_count; ++i) {
        const ocr_doc_char* c = doc->chars[i];
        if (!c) continue;
        const uint16_t code = c->candidates[0].code;
        const int cx = (c->rect.left + c->rect.right) / 2, cy = (c->rect.top + c->rect.bottom) / 2;
        if (code > 0x20 && code < 0x7F && cx >= b.x1 && cx <= b.x2 && cy >= b.y1 && cy <= b.y2) s += char(code);
    }
    return s;
}

// Each edge is compared by itself, so a box shifted by the tolerance passes and one wider by twice
// the tolerance may pass too.
bool near(const ocr_rect& r, const box& b, int tolerance) {
    return abs(r.left - b.x1) <= tolerance && abs(r.top - b.y1) <= tolerance && abs(r.right - b.x2) <= tolerance &&
           abs(r.bottom - b.y2) <= tolerance;
}

std::string str(const ocr_rect& r) {
    char s[64];
    snprintf(s, sizeof s, "(%d,%d)-(%d,%d)", r.left, r.top, r.right, r.bottom);
    return s;
}

}  // namespace roadtest
