/*
 * Draws text with FreeType into grey pages, where a higher value means more ink, and turns them
 * into 1-bit images with the blur, noise, threshold shift and speckle of a scan. Font holds one
 * face and a HarfBuzz font of the same file; the drawing methods set size and transform on that
 * shared face, so two threads cannot draw with one Font at once. DrawPage and DrawVerticalPage lay
 * out lines or columns, let Font stamp the glyphs and pass the result to Binarize. Random text
 * generators, font lists and edit distances serve the making and scoring of such pages. Randomness
 * comes from the caller's generator or seed, so a page can be made again.
 */
#include "font_render.h"

#include "edit_distance.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace fontrender {

namespace {

// The handles are held as void pointers; these casts give them back their library types.
FT_Library lib(void* p) { return static_cast<FT_Library>(p); }
FT_Face face(void* p) { return static_cast<FT_Face>(p); }
hb_font_t* shaper(void* p) { return static_cast<hb_font_t*>(p); }

// Only a regular file counts; a directory of that name does not.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Separable Gaussian blur of a float plane.
void Blur(std::vector<float>& v, int w, int h, double sigma) {
    // The kernel reaches 2.5 sigma to each side and at least one pixel: sigma 1.2 gives a radius
    // of 3 and 7 weights. Sigma must be above zero, as the weights divide by its square.
    const int r = std::max(1, int(std::ceil(sigma * 2.5)));
    std::vector<float> k(size_t(2 * r + 1));
    float sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[size_t(i + r)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    // With weights that sum to 1, an even area keeps its grey value.
    for (float& x : k) x /= sum;
    std::vector<float> t(v.size(), 0.f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float a = 0;
            for (int i = -r; i <= r; ++i) {
                // Beyond the edge the border pixel repeats, so the page does not fade towards its
                // margins.
                const int xx = std::clamp(x + i, 0, w - 1);
                a += k[size_t(i + r)] * v[size_t(y) * w + xx];
            }
            t[size_t(y) * w + x] = a;
        }
    // The vertical pass reads the plane of the horizontal one and writes into v. The separate
    // plane is needed, as blurring in place would feed already blurred pixels into their
    // neighbours.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float a = 0;
            for (int i = -r; i <= r; ++i) {
                const int yy = std::clamp(y + i, 0, h - 1);
                a += k[size_t(i + r)] * t[size_t(yy) * w + x];
            }
            v[size_t(y) * w + x] = a;
        }
}

// Copies glyph coverage into a page at (left, top), keeping the darker value.
void Stamp(Grey* page, const FT_Bitmap& bm, int left, int top) {
    // The source must hold one byte of coverage per pixel. Its pitch is signed, so the row offset
    // is computed in a signed type. Parts outside the page are left out pixel by pixel, which lets
    // a glyph hang over the edge.
    for (unsigned r = 0; r < bm.rows; ++r) {
        const int y = top + int(r);
        if (y < 0 || y >= page->height) continue;
        const uint8_t* src = bm.buffer + ptrdiff_t(r) * bm.pitch;
        for (unsigned c = 0; c < bm.width; ++c) {
            const int x = left + int(c);
            if (x < 0 || x >= page->width) continue;
            uint8_t& d = page->px[size_t(y) * page->width + x];
            // The boxes of neighbouring glyphs may overlap; taking the maximum keeps the empty
            // corner of one from wiping out the ink of the other.
            d = std::max(d, src[c]);
        }
    }
}

// The angle is in degrees and the matrix in 16.16 fixed point, where 65536 is 1.0. The delta is in
// 1/64 pixel. FreeType keeps the transform on the face for all later loads until it is set again.
void SetTurn(FT_Face f, double angle, FT_Vector* delta) {
    const double a = angle * M_PI / 180.0;
    FT_Matrix m;
    m.xx = FT_Fixed(std::cos(a) * 65536.0);
    m.xy = FT_Fixed(-std::sin(a) * 65536.0);
    m.yx = FT_Fixed(std::sin(a) * 65536.0);
    m.yy = FT_Fixed(std::cos(a) * 65536.0);
    FT_Set_Transform(f, &m, delta);
}

// Takes words of at most 12 ASCII letters and apostrophes: "don't" passes, a word with an accented
// letter does not, as its UTF-8 bytes lie outside both ranges. The result is never empty, which
// MakeText relies on when it picks by the size of the list.
std::vector<std::string> LoadWords() {
    std::vector<std::string> words;
    std::ifstream in("/usr/share/dict/words");
    std::string w;
    while (std::getline(in, w)) {
        if (w.empty() || w.size() > 12) continue;
        bool ascii = true;
        for (unsigned char c : w) ascii = ascii && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'');
        if (ascii) words.push_back(w);
    }
    if (words.empty()) {
        // Without the word list a few plain words still make readable lines.
        for (const char* s : {"the", "scanner", "feeds", "each", "sheet", "quickly", "over", "rollers", "while", "light",
                              "reads", "both", "sides", "of", "paper", "jumbo", "vex", "frozen", "quiz", "black",
                              "Bright", "Wolf", "Kingdom", "Zone", "yearly", "Project", "Harvest", "plough"})
            words.push_back(s);
    }
    return words;
}

}  // namespace

// Starts from an inside-out box, so the first black pixel sets all four sides. The sides are
// inclusive. Without ink the answer is false and the box stays at {width, height, -1, -1}.
bool Bitmap::ink_box(int box[4]) const {
    box[0] = width, box[1] = height, box[2] = -1, box[3] = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (black(x, y)) {
                box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
            }
    return box[2] >= 0;
}

// Strength scales each range. At 0.5 the blur lies between 0.15 and 0.6, the noise reaches 14 grey
// levels, the threshold lies between 97 and 159, and the angle stays within 0.75 degrees; at 0 the
// threshold is 128 and the rest is zero. The order of the draws matters: moving one changes the
// look that a given seed yields.
ScanLook RandomLook(std::mt19937& rng, double strength) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_real_distribution<double> p(0.0, 1.0);
    ScanLook l;
    l.blur = strength * (0.3 + 0.9 * p(rng));
    l.noise = strength * 28 * p(rng);
    l.threshold = 128 + strength * 62 * u(rng);
    l.angle = strength * 1.5 * u(rng);
    l.speckle = strength * 0.0015 * p(rng);
    return l;
}

// Works in floats, so noise may carry a value below 0 or above 255 without wrapping. look.angle is
// not used here; a turn has to be drawn into the grey page beforehand.
Bitmap Binarize(const Grey& grey, const ScanLook& look, std::mt19937& rng, int align) {
    const int w = grey.width, h = grey.height;
    std::vector<float> v(grey.px.begin(), grey.px.end());
    // A blur this small would hardly change a pixel, and skipping it also keeps sigma away from
    // zero, by which Blur divides.
    if (look.blur > 0.05) Blur(v, w, h, look.blur);
    if (look.noise > 0) {
        std::normal_distribution<float> n(0.f, float(look.noise));
        for (float& x : v) x += n(rng);
    }
    Bitmap b;
    b.width = w, b.height = h;
    // Whole bytes for the row, rounded up to a multiple of align: 20 pixels need 3 bytes, and with
    // align 4 the stride is 4. The bits beyond the width stay zero.
    b.stride = ((w + 7) / 8 + align - 1) / align * align;
    b.bits.assign(size_t(b.stride) * h, 0);
    std::uniform_real_distribution<double> p(0.0, 1.0);
    const float t = float(look.threshold);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A lower threshold takes more of the soft edge of a stroke as ink and so thickens it;
            // a higher one thins it.
            bool ink = v[size_t(y) * w + x] >= t;
            // A random number is drawn per pixel only when speckle is on, so a generator shared
            // between images moves on by a different amount with and without it.
            if (look.speckle > 0 && p(rng) < look.speckle) ink = !ink;
            if (ink) b.set(x, y);
        }
    return b;
}

// When FreeType does not start, library_ stays null and Open answers false.
Font::Font() {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) == 0) library_ = l;
}

// The face must go before the library that made it.
Font::~Font() {
    if (shaper_) hb_font_destroy(shaper(shaper_));
    if (face_) FT_Done_Face(face(face_));
    if (library_) FT_Done_FreeType(lib(library_));
}

// The old face is released and both handles are cleared before the new file is tried. After a
// failed Open the Font is therefore empty: Has answers false and the drawing methods do nothing.
bool Font::Open(const std::string& path) {
    if (!library_) return false;
    if (shaper_) hb_font_destroy(shaper(shaper_));
    if (face_) FT_Done_Face(face(face_));
    face_ = shaper_ = nullptr;
    FT_Face f = nullptr;
    if (FT_New_Face(lib(library_), path.c_str(), 0, &f) != 0) return false;
    face_ = f;
    path_ = path;
    // The same face (the first of a collection) for HarfBuzz, which applies the font's
    // vertical substitutions; its glyph indexes are FreeType's.
    hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
    // HarfBuzz counts references: the face keeps the blob and the font keeps the face, so the
    // local references can be dropped at once and shaper_ alone holds them all.
    hb_face_t* hf = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    shaper_ = hb_font_create(hf);
    hb_face_destroy(hf);
    return true;
}

// Shapes a string of just this one character as vertical Japanese text and takes the glyph that
// comes out. The result is the font's plain glyph when nothing is substituted, and 0 when the font
// lacks the character.
unsigned Font::VerticalIndex(uint32_t codepoint, bool* substituted) {
    if (substituted) *substituted = false;
    if (!face_) return 0;
    const unsigned plain = FT_Get_Char_Index(face(face_), codepoint);
    if (!plain || !shaper_) return plain;
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_codepoints(buf, &codepoint, 1, 0, 1);
    hb_buffer_set_direction(buf, HB_DIRECTION_TTB);
    hb_buffer_set_language(buf, hb_language_from_string("ja", -1));
    // Fills in only what is still unset, here the script; the direction and language set above
    // remain.
    hb_buffer_guess_segment_properties(buf);
    // Both features for vertical forms are switched on over the whole buffer, since a font may
    // carry either.
    const hb_feature_t features[2] = {{HB_TAG('v', 'e', 'r', 't'), 1, 0, ~0u}, {HB_TAG('v', 'r', 't', '2'), 1, 0, ~0u}};
    hb_shape(shaper(shaper_), buf, features, 2);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    // After shaping, the codepoint field holds a glyph index. Several glyphs or index 0 cannot
    // stand for the character, so the plain glyph is used then.
    const unsigned index = count == 1 && info[0].codepoint ? info[0].codepoint : plain;
    hb_buffer_destroy(buf);
    if (substituted) *substituted = index != plain;
    return index;
}

// With quarterTurn the plain glyph is turned clockwise by 90 degrees, as Latin letters lie in
// vertical text; otherwise the font's own vertical form is drawn upright. The extra angle applies
// to both. On failure *out is left untouched.
bool Font::VerticalGlyph(uint32_t codepoint, int pixels, double angle, int margin, bool quarterTurn, Grey* out) {
    if (!face_ || !Has(codepoint) || pixels < 4) return false;
    const unsigned index = quarterTurn ? FT_Get_Char_Index(face(face_), codepoint) : VerticalIndex(codepoint);
    FT_Face f = face(face_);
    if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixels)) != 0) return false;
    FT_Vector zero{0, 0};
    SetTurn(f, quarterTurn ? angle - 90 : angle, &zero);
    const bool loaded = FT_Load_Glyph(f, index, FT_LOAD_RENDER) == 0;
    // The turn is taken off again before the result is checked. The rendered bitmap stays valid,
    // since a transform affects later loads only.
    SetTurn(f, 0, &zero);
    if (!loaded) return false;
    const FT_Bitmap& bm = f->glyph->bitmap;
    // A blank character such as the space has no bitmap and counts as a failure. Stamp needs the
    // 8-bit grey format.
    if (bm.rows == 0 || bm.width == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
    // The margin goes on both sides: a glyph 20 pixels wide with a margin of 3 gives an image 26
    // wide.
    out->width = int(bm.width) + 2 * margin;
    out->height = int(bm.rows) + 2 * margin;
    out->px.assign(size_t(out->width) * out->height, 0);
    Stamp(out, bm, margin, margin);
    return true;
}

// Index 0 is the font's glyph for missing characters.
bool Font::Has(uint32_t codepoint) const { return face_ && FT_Get_Char_Index(face(face_), codepoint) != 0; }

// As VerticalGlyph, but with the glyph the font maps to the character. The turn stays on the face
// afterwards, so code that loads glyphs must set its own transform first, as the other drawing
// methods do.
bool Font::Glyph(uint32_t codepoint, int pixels, double angle, int margin, Grey* out) {
    if (!face_ || !Has(codepoint) || pixels < 4) return false;
    FT_Face f = face(face_);
    if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixels)) != 0) return false;
    FT_Vector zero{0, 0};
    SetTurn(f, angle, &zero);
    if (FT_Load_Char(f, codepoint, FT_LOAD_RENDER) != 0) return false;
    const FT_Bitmap& bm = f->glyph->bitmap;
    if (bm.rows == 0 || bm.width == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
    out->width = int(bm.width) + 2 * margin;
    out->height = int(bm.rows) + 2 * margin;
    out->px.assign(size_t(out->width) * out->height, 0);
    Stamp(out, bm, margin, margin);
    return true;
}

int Font::LineHeight(int pixels) {
    if (!face_) return 0;
    FT_Face f = face(face_);
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixels));
    // The metrics are in 1/64 pixel and the descender is negative, so the difference spans both
    // parts: an ascender of 1920 and a descender of -512 give 2432, which is 38 pixels.
    return int((f->size->metrics.ascender - f->size->metrics.descender) >> 6);
}

// Draws as many lines as have a baseline and adds one box for each, so boxes match lines by index.
// A box is inclusive and covers the glyph bitmaps; a line that draws nothing keeps {width, height,
// -1, -1}.
void Font::DrawLines(Grey* page, const std::vector<std::string>& lines, int x, const std::vector<int>& baselines,
                     int pixels, double angle, std::vector<std::vector<int>>* boxes) {
    if (!face_) return;
    FT_Face f = face(face_);
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixels));
    const double a = angle * M_PI / 180.0;
    const double cx = page->width / 2.0, cy = page->height / 2.0;
    for (size_t i = 0; i < lines.size() && i < baselines.size(); ++i) {
        std::vector<int> box = {page->width, page->height, -1, -1};
        // Pen in 26.6 units along the line; the whole page turns about its centre.
        long pen = 0;
        FT_UInt previous = 0;
        for (char32_t ch : Utf32(lines[i])) {
            // A character the font lacks has index 0: the font's missing-character glyph is drawn,
            // and kerning is left out on both sides of it.
            const FT_UInt index = FT_Get_Char_Index(f, ch);
            if (previous && index && FT_HAS_KERNING(f)) {
                FT_Vector k;
                // The kerning comes in 1/64 pixel, the unit of the pen.
                if (FT_Get_Kerning(f, previous, index, FT_KERNING_DEFAULT, &k) == 0) pen += k.x;
            }
            // The position is taken relative to the page centre, turned there and moved back.
            const double px = x + pen / 64.0 - cx, py = baselines[i] - cy;
            const double tx = cx + px * std::cos(a) - py * std::sin(a), ty = cy + px * std::sin(a) + py * std::cos(a);
            // The whole pixels of the position go into the stamp's place and the fraction into the
            // glyph's shift, so letters are not all snapped to the pixel grid. FreeType's y axis
            // points up, hence the minus: tx 10.25 and ty 20.5 give a delta of (16, -32) and whole
            // parts 10 and 20.
            FT_Vector delta{FT_Pos(std::lround((tx - std::floor(tx)) * 64)), FT_Pos(-std::lround((ty - std::floor(ty)) * 64))};
            SetTurn(f, angle, &delta);
            // A glyph that does not load leaves the pen and the previous index as they were.
            if (FT_Load_Glyph(f, index, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = f->glyph;
            // bitmap_top counts upwards from the baseline to the first row, while page rows count
            // downwards, so it is subtracted.
            const int left = int(std::floor(tx)) + g->bitmap_left, top = int(std::floor(ty)) - g->bitmap_top;
            Stamp(page, g->bitmap, left, top);
            if (g->bitmap.width && g->bitmap.rows) {
                box[0] = std::min(box[0], left), box[1] = std::min(box[1], top);
                box[2] = std::max(box[2], left + int(g->bitmap.width) - 1);
                box[3] = std::max(box[3], top + int(g->bitmap.rows) - 1);
            }
            // The unturned advance keeps the pen on the line.
            FT_Vector none{0, 0};
            SetTurn(f, 0, &none);
            // This second load replaces the contents of the glyph slot, so the stamp and the box
            // must be finished before it.
            if (FT_Load_Glyph(f, index, FT_LOAD_DEFAULT) == 0) pen += g->advance.x;
            previous = index;
        }
        if (boxes) boxes->push_back(box);
    }
    // When the last glyph failed to load, its turn is still on the face; this clears it for the
    // next user.
    FT_Vector none{0, 0};
    SetTurn(f, 0, &none);
}

// Adds one inclusive box per column drawn, in the order given. The columns are upright: there is
// no angle to pass.
void Font::DrawColumns(Grey* page, const std::vector<std::string>& columns, const std::vector<int>& centres, int y,
                       int pixels, std::vector<std::vector<int>>* boxes) {
    if (!face_) return;
    FT_Face f = face(face_);
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixels));
    FT_Vector none{0, 0};
    SetTurn(f, 0, &none);
    // Each character in a square cell of one em, centred across the column; the baseline of
    // the cell sits at the font's share of the ascender in the em.
    const double asc = double(f->ascender) / double(f->ascender - f->descender);
    for (size_t i = 0; i < columns.size() && i < centres.size(); ++i) {
        std::vector<int> box = {page->width, page->height, -1, -1};
        int cell = y;
        for (char32_t ch : Utf32(columns[i])) {
            const FT_UInt index = VerticalIndex(ch);
            if (FT_Load_Glyph(f, index, FT_LOAD_RENDER) == 0) {
                const FT_GlyphSlot g = f->glyph;
                const int advance = int(g->advance.x >> 6);
                // The advance width is centred on the column: with a centre of 200 and an advance
                // of 40 the glyph's origin is at 180, to which its own left bearing is added.
                const int left = centres[i] - advance / 2 + g->bitmap_left;
                // With an ascender share of 0.88 and 40 pixels per em, the baseline lies 35 pixels
                // below the top of the cell.
                const int top = cell + int(std::lround(pixels * asc)) - g->bitmap_top;
                Stamp(page, g->bitmap, left, top);
                if (g->bitmap.width && g->bitmap.rows) {
                    box[0] = std::min(box[0], left), box[1] = std::min(box[1], top);
                    box[2] = std::max(box[2], left + int(g->bitmap.width) - 1);
                    box[3] = std::max(box[3], top + int(g->bitmap.rows) - 1);
                }
            }
            // Stands outside the test, so a character that does not load still takes up its cell
            // and the following ones keep their places.
            cell += pixels;
        }
        if (boxes) boxes->push_back(box);
    }
}

// Decodes leniently: each byte that begins no complete sequence becomes U+FFFD and decoding
// resumes at the next byte. Bad input thus raises the character count rather than stopping the
// work.
std::u32string Utf32(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The first byte gives the length; 0 marks a continuation byte standing where a character
        // should begin.
        const int n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (n == 0 || i + size_t(n) > s.size()) {
            out += char32_t(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the payload of the first byte: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. E3 81 82 starts as 3, becomes 0xC1 and then 0x3042.
        char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
            ok = ok && (d & 0xC0) == 0x80;
            cp = cp << 6 | (d & 0x3F);
        }
        out += ok ? cp : char32_t(0xFFFD);
        // A broken sequence moves on by one byte only, so a good character right behind it is not
        // swallowed: C3 41 gives U+FFFD and then "A".
        i += ok ? size_t(n) : 1;
    }
    return out;
}

// The reverse of Utf32, with 6 bits in each following byte: U+3042 becomes E3 81 82. The value is
// not checked, so it must be a code point of at most 0x10FFFF.
std::string Utf8(char32_t cp) {
    std::string o;
    if (cp < 0x80) {
        o += char(cp);
    } else if (cp < 0x800) {
        o += char(0xC0 | cp >> 6), o += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        o += char(0xE0 | cp >> 12), o += char(0x80 | ((cp >> 6) & 0x3F)), o += char(0x80 | (cp & 0x3F));
    } else {
        o += char(0xF0 | cp >> 18), o += char(0x80 | ((cp >> 12) & 0x3F)), o += char(0x80 | ((cp >> 6) & 0x3F));
        o += char(0x80 | (cp & 0x3F));
    }
    return o;
}

// This list and the held-out one share no file, which a test on unseen fonts depends on; keep it
// so when adding a font. Noto Serif CJK appears in both, in different weights.
const std::vector<std::string>& JapaneseTrainingFonts() {
    static const std::vector<std::string> fonts = {
        "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",  "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
        "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf",  "/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
        "/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc"};
    return fonts;
}

const std::vector<std::string>& JapaneseHeldOutFonts() {
    static const std::vector<std::string> fonts = {"/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf",
                                                   "/usr/share/fonts/opentype/ipaexfont-mincho/ipaexm.ttf",
                                                   "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc"};
    return fonts;
}

// Built once, on first use. The paths are not checked here; Present picks out those that exist on
// the machine.
const std::vector<std::string>& TrainingFonts() {
    static const std::vector<std::string> fonts = [] {
        std::vector<std::string> v;
        const std::string dv = "/usr/share/fonts/truetype/dejavu/", ff = "/usr/share/fonts/truetype/freefont/",
                          urw = "/usr/share/fonts/opentype/urw-base35/";
        for (const char* n : {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSans-BoldOblique",
                              "DejaVuSerif", "DejaVuSerif-Bold", "DejaVuSerif-Italic", "DejaVuSerif-BoldItalic",
                              "DejaVuSansMono", "DejaVuSansMono-Bold", "DejaVuSansMono-Oblique",
                              "DejaVuSansCondensed", "DejaVuSerifCondensed"})
            v.push_back(dv + n + ".ttf");
        for (const char* n : {"FreeSerif", "FreeSerifBold", "FreeSerifItalic", "FreeSans", "FreeSansBold",
                              "FreeSansOblique", "FreeMono", "FreeMonoBold", "FreeMonoOblique"})
            v.push_back(ff + n + ".ttf");
        for (const char* n : {"NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusRoman-Italic", "NimbusSans-Regular",
                              "NimbusSans-Bold", "NimbusSans-Italic", "NimbusMonoPS-Regular", "NimbusMonoPS-Bold",
                              "NimbusSansNarrow-Regular", "P052-Roman", "P052-Bold", "P052-Italic",
                              "URWBookman-Light", "URWBookman-Demi", "URWGothic-Book", "URWGothic-Demi"})
            v.push_back(urw + n + ".otf");
        return v;
    }();
    return fonts;
}

// Has no path in common with TrainingFonts. From the directory that both use, only the C059 faces
// are taken here.
const std::vector<std::string>& HeldOutFonts() {
    static const std::vector<std::string> fonts = [] {
        std::vector<std::string> v;
        const std::string lib = "/usr/share/fonts/truetype/liberation2/", urw = "/usr/share/fonts/opentype/urw-base35/";
        for (const char* n : {"LiberationSerif-Regular", "LiberationSerif-Bold", "LiberationSerif-Italic",
                              "LiberationSans-Regular", "LiberationSans-Bold", "LiberationSans-Italic",
                              "LiberationMono-Regular", "LiberationMono-Bold"})
            v.push_back(lib + n + ".ttf");
        for (const char* n : {"C059-Roman", "C059-Bold", "C059-Italic"}) v.push_back(urw + n + ".otf");
        return v;
    }();
    return fonts;
}

// Keeps the order of the list; the result may be empty.
std::vector<std::string> Present(const std::vector<std::string>& fonts) {
    std::vector<std::string> v;
    for (const std::string& f : fonts)
        if (Exists(f)) v.push_back(f);
    return v;
}

// Fills each line with random pieces up to `columns` characters: of 100 draws about 8 are numbers,
// 2 amounts, 2 other signs and the rest words. All pieces are ASCII, so bytes equal characters.
// `columns` must be at least 1, since a first word cut to nothing would leave the line empty and
// the loop without an end.
std::vector<std::string> MakeText(std::mt19937& rng, int count, int columns) {
    // Read once per process. With another word list the same seed gives other text.
    static const std::vector<std::string> words = LoadWords();
    static const char* const kSigns[] = {",", ".", ";", ":", "!", "?"};
    // The remainder of the raw generator value gives the same picks with any standard library,
    // which the standard distributions do not promise. n must be above zero.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::vector<std::string> lines;
    for (int l = 0; l < count; ++l) {
        std::string line;
        for (;;) {
            std::string w;
            const int kind = pick(100);
            if (kind < 8) {
                w = std::to_string(pick(10000));
                if (pick(3) == 0) w += "." + std::to_string(pick(100));
            } else if (kind < 10) {
                w = (pick(2) ? "$" : "") + std::to_string(pick(1000)) + (pick(2) ? "%" : "");
            } else if (kind < 12) {
                static const char* const kOther[] = {"&", "-", "#", "@", "+", "=", "*", "/", "<", ">", "[a]", "{b}",
                                                     "~", "^", "_", "|", "\\", "`", "\"so\"", "'it'"};
                w = kOther[pick(int(sizeof kOther / sizeof kOther[0]))];
            } else {
                w = words[size_t(pick(int(words.size())))];
                if (pick(8) == 0) w[0] = char(std::toupper(static_cast<unsigned char>(w[0])));
                if (pick(40) == 0)
                    for (char& c : w) c = char(std::toupper(static_cast<unsigned char>(c)));
                if (pick(25) == 0) w = "(" + w + ")";
                if (pick(7) == 0) w += kSigns[pick(6)];
            }
            // The piece that does not fit ends the line and is thrown away: with 10 columns, "the
            // quick" has 9 characters and "of" would make 12.
            if (!line.empty() && int(line.size() + 1 + w.size()) > columns) break;
            // A first piece longer than the whole line is cut to fit, so that each line gets
            // something.
            if (line.empty() && int(w.size()) > columns) w.resize(size_t(columns));
            line += (line.empty() ? "" : " ") + w;
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> MakeJapaneseText(std::mt19937& rng, int count, int columns,
                                          const std::vector<std::u32string>& pools) {
    // Runs of kana between kanji, now and then a number or a word in full-width letters and a
    // sign: the mix of printed Japanese prose, drawn from the pools (hiragana, katakana, kanji,
    // digits, letters, signs; an empty pool is skipped). Small kana and the long-vowel bar
    // come where the spelling puts them: a small ya, yu or yo after a kana of the i row, a
    // small tsu before a kana, small vowels and the bar after katakana.
    static const std::u32string kSmall = U"\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E"
                                         U"\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7\u30EE\u30F5\u30F6";
    static const std::u32string kIRow = U"\u304D\u3057\u3061\u306B\u3072\u307F\u308A\u304E\u3058\u3073\u3074";
    // Weights of the six pools in their order, 100 together. Pools without usable characters drop
    // out of the total: with no kanji the draw is out of 74.
    static const int kShare[6] = {45, 14, 26, 5, 4, 6};
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto has = [](const std::u32string& pool, char32_t c) { return pool.find(c) != std::u32string::npos; };
    std::vector<std::u32string> plain(pools.size());
    // Small kana and the bar are taken out of the pools for free drawing, as they may appear only
    // where the rules further down put them.
    for (size_t k = 0; k < pools.size(); ++k)
        for (char32_t c : pools[k])
            if (!has(kSmall, c) && c != 0x30FC) plain[k] += c;
    int total = 0;
    for (size_t k = 0; k < 6 && k < plain.size(); ++k)
        if (!plain[k].empty()) total += kShare[k];
    std::vector<std::string> lines;
    // With nothing to draw from, the result has no lines at all, rather than `count` empty ones.
    // The return also keeps pick from dividing by zero.
    if (total == 0) return lines;
    // Looks in the full pools, not the reduced ones, because the small kana and the bar are no
    // longer in the latter. A mark outside the caller's character set is therefore never written.
    auto present = [&](char32_t c) {
        for (const std::u32string& p : pools)
            if (has(p, c)) return true;
        return false;
    };
    for (int l = 0; l < count; ++l) {
        std::u32string line;
        while (int(line.size()) < columns) {
            // A weighted choice: each usable pool takes its share off r until r falls within one.
            // With all six present, 50 less 45 leaves 5, which is below 14, so katakana is chosen.
            // As r is below the total, the loop ends at a usable pool and k stays below 6.
            int r = pick(total);
            size_t k = 0;
            for (; k < 6; ++k) {
                if (k >= plain.size() || plain[k].empty()) continue;
                if (r < kShare[k]) break;
                r -= kShare[k];
            }
            const std::u32string& pool = plain[k];
            // Signs come singly, hiragana in runs of 1 to 4, the others in runs of 1 to 3.
            const int run = k == 5 ? 1 : 1 + pick(k == 0 ? 4 : 3);
            for (int i = 0; i < run && int(line.size()) < columns; ++i) {
                const char32_t c = pool[size_t(pick(int(pool.size())))];
                // The small tsu goes in before the kana it belongs to, and not at the start of a
                // line.
                if (k <= 1 && pick(16) == 0 && present(k == 0 ? 0x3063 : 0x30C3) && !line.empty())
                    line += k == 0 ? char32_t(0x3063) : char32_t(0x30C3);
                line += c;
                // One table of the i row thus serves both scripts: katakana U+30AD less 0x60 is
                // hiragana U+304D.
                const char32_t hira = k == 1 ? c - 0x60 : c;  // katakana sit 0x60 above hiragana
                if (k <= 1 && has(kIRow, hira) && pick(4) == 0) {
                    // Small and full-size kana alternate in the code table, so steps of 2 reach
                    // the small ya, yu and yo: 0x3083, 0x3085, 0x3087.
                    const char32_t y = char32_t((k == 0 ? 0x3083 : 0x30E3) + 2 * pick(3));
                    if (present(y)) line += y;
                } else if (k == 1 && pick(8) == 0 && present(0x30FC)) {
                    line += char32_t(0x30FC);
                } else if (k == 1 && (c == 0x30D5 || c == 0x30C6 || c == 0x30C7 || c == 0x30A6) && pick(3) == 0) {
                    // One of the five small vowels, again in steps of 2, from 0x30A1 to 0x30A9.
                    const char32_t v = char32_t(0x30A1 + 2 * pick(5));
                    if (present(v)) line += v;
                }
            }
        }
        // One round can add up to three characters, so a line may overrun by two; here each is cut
        // to exactly `columns` characters, which are more bytes in UTF-8.
        line.resize(size_t(columns));
        std::string utf8;
        for (char32_t c : line) utf8 += Utf8(c);
        lines.push_back(utf8);
    }
    return lines;
}

// Sizes the page to its text, with half an inch of margin all round, draws the columns and
// binarises the result. The columns stay upright, as look.angle is not used here. The seed governs
// noise and speckle only.
TextPage DrawVerticalPage(Font& font, const std::vector<std::string>& columns, double points, int dpi,
                          const ScanLook& look, uint32_t seed) {
    TextPage p;
    p.dpi = dpi;
    p.lines = columns;
    // A point is 1/72 inch: 10.5 points at 300 dpi are 43.75, rounded to 44 pixels per em. Very
    // small sizes are raised to 6.
    const int pixels = std::max(6, int(std::lround(points * dpi / 72.0)));
    const int pitch = pixels * 3 / 2 + 1;
    const int margin = dpi / 2;
    size_t longest = 0;
    // Counted in characters, not bytes, because each takes one cell of an em.
    for (const std::string& c : columns) longest = std::max(longest, Utf32(c).size());
    Grey g;
    g.width = margin * 2 + pitch * int(columns.size());
    g.height = margin * 2 + int(longest) * pixels;
    g.px.assign(size_t(g.width) * g.height, 0);
    // Columns run right to left.
    std::vector<int> centres;
    // With a pitch of 67, a margin of 150 and two columns the page is 434 wide, and the centres
    // lie at 251 and 184.
    for (size_t i = 0; i < columns.size(); ++i) centres.push_back(g.width - margin - pitch * int(i) - pitch / 2);
    font.DrawColumns(&g, columns, centres, margin, pixels, &p.boxes);
    std::mt19937 rng(seed);
    p.image = Binarize(g, look, rng, 4);
    return p;
}

// Lays out horizontal lines, turned by look.angle, on a page sized to fit them. The boxes come
// from the grey page, so blur, threshold or speckle can make the ink of the final image differ a
// little from them. The font must be open, since the line pitch comes from its metrics.
TextPage DrawPage(Font& font, const std::vector<std::string>& lines, double points, int dpi, const ScanLook& look,
                  uint32_t seed) {
    TextPage p;
    p.dpi = dpi;
    p.lines = lines;
    const int pixels = std::max(6, int(std::lround(points * dpi / 72.0)));
    // A fifth of the line height is added as space: a height of 50 gives a pitch of 61.
    const int pitch = font.LineHeight(pixels) * 6 / 5 + 1;
    const int margin = dpi / 2;
    // Wide enough for a line of full-width characters as for one of proportional Latin.
    int longest = 0;
    for (const std::string& l : lines) {
        int w = 0;
        // Widths are estimated in thirds of an em, 2 for ASCII and 3 for anything else. Thirty
        // Latin letters make 60 thirds, which is 880 pixels at 44 pixels per em.
        for (char32_t c : Utf32(l)) w += c < 0x80 ? 2 : 3;
        longest = std::max(longest, w);
    }
    Grey g;
    g.width = margin * 2 + longest * pixels / 3 + pixels;
    g.height = margin * 2 + pitch * int(lines.size());
    g.px.assign(size_t(g.width) * g.height, 0);
    std::vector<int> baselines;
    // The baseline sits three quarters down its strip, leaving room for descenders: with a margin
    // of 150 and a pitch of 61 the first two are at 195 and 256.
    for (size_t i = 0; i < lines.size(); ++i) baselines.push_back(margin + pitch * int(i) + pitch * 3 / 4);
    font.DrawLines(&g, lines, margin, baselines, pixels, look.angle, &p.boxes);
    std::mt19937 rng(seed);
    p.image = Binarize(g, look, rng, 4);
    return p;
}

// Widens byte by byte without decoding, so a kana of three UTF-8 bytes counts as three units. To
// count characters, pass text through Utf32 and use the other overload.
size_t EditDistance(const std::string& a, const std::string& b) {
    return EditDistance(std::u32string(a.begin(), a.end()), std::u32string(b.begin(), b.end()));
}

size_t EditDistance(const std::u32string& a, const std::u32string& b) { return textcompare::edit_distance(a, b); }

namespace {
// Runs of blanks and line breaks separate words, and no empty word results from them.
std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> w;
    std::string cur;
    for (char c : s) {
        if (c == ' ' || c == '\n' || c == '\t') {
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}
}  // namespace

// The unit is the whole word, so one wrong letter costs as much as a wholly different word. A line
// break in place of a space costs nothing.
size_t WordEditDistance(const std::string& a, const std::string& b) { return textcompare::edit_distance(Split(a), Split(b)); }

size_t WordCount(const std::string& a) { return Split(a).size(); }

}  // namespace fontrender
