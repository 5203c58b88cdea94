// Writes a small made-up recognition dictionary set (not the real dictionaries: shapes and
// codes are invented, so reading quality cannot be judged from it) into a folder:
//   reduction.bin   4608 big-endian weights of +1/-1
//   mask.bin        16 blocks, Q = 2, every category admissible at every level
//   basic.dic, basic.mng, user1.dic, user1.mng, user2.dic, user2.mng
//   mqdf.bin        categories for A..D and the digits, K 0 to 2, code-0 fallback last
//   many.dic, many.mng  80 records of the code A in varied shapes (for pre-selection counts)
//   empty.dic, empty.mng  a user dictionary without records
//   glyphs/<code>.pbm   the glyph images (P4), 28 x 36 pixels
// Usage: ocr_make_test_dictionaries <folder>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dict_maker.h"
#include "feat2.h"
#include "ocr_dictionaries.h"

namespace dictmaker {

namespace {
// 7 x 9 made-up shapes, '#' black.
struct shape {
    uint16_t code;
    // Nine strings of seven characters, read as rows[y][x]. A shorter row would make draw_glyph
    // read past its end.
    const char* rows[9];
};
// The order matters: indices 0 to 3 are letters, 4 to 13 digits, 14 and 15 symbols, 16 hiragana
// and 17 kanji. The key ranges in write_set, the loop in standard_mqdf and index numbers in the
// tests, such as 5 for '1' and 11 for '7', rely on it, so a shape inserted in the middle would
// shift them.
const shape kShapes[] = {
    {0x41, {"...#...", "..#.#..", ".#...#.", "#.....#", "#######", "#.....#", "#.....#", "#.....#", "#.....#"}},
    {0x42, {"######.", "#.....#", "#.....#", "######.", "#.....#", "#.....#", "#.....#", "#.....#", "######."}},
    {0x43, {".#####.", "#.....#", "#......", "#......", "#......", "#......", "#......", "#.....#", ".#####."}},
    {0x44, {"#####..", "#....#.", "#.....#", "#.....#", "#.....#", "#.....#", "#.....#", "#....#.", "#####.."}},
    {0x30, {".#####.", "#.....#", "#....##", "#...#.#", "#..#..#", "#.#...#", "##....#", "#.....#", ".#####."}},
    {0x31, {"...#...", "..##...", ".#.#...", "...#...", "...#...", "...#...", "...#...", "...#...", ".#####."}},
    {0x32, {".#####.", "#.....#", "......#", ".....#.", "....#..", "...#...", "..#....", ".#.....", "#######"}},
    {0x33, {"######.", "......#", "......#", "..####.", "......#", "......#", "......#", "......#", "######."}},
    {0x34, {"....##.", "...#.#.", "..#..#.", ".#...#.", "#....#.", "#######", ".....#.", ".....#.", ".....#."}},
    {0x35, {"#######", "#......", "#......", "######.", "......#", "......#", "......#", "#.....#", ".#####."}},
    {0x36, {"..####.", ".#.....", "#......", "######.", "#.....#", "#.....#", "#.....#", "#.....#", ".#####."}},
    {0x37, {"#######", "......#", ".....#.", "....#..", "...#...", "...#...", "..#....", "..#....", "..#...."}},
    {0x38, {".#####.", "#.....#", "#.....#", ".#####.", "#.....#", "#.....#", "#.....#", "#.....#", ".#####."}},
    {0x39, {".#####.", "#.....#", "#.....#", "#.....#", ".######", "......#", "......#", ".....#.", ".####.."}},
    {0x2C, {".......", ".......", ".......", ".......", ".......", "..###..", "..###..", "...#...", "..#...."}},
    {0x2D, {".......", ".......", ".......", ".......", "#######", "#######", ".......", ".......", "......."}},
    {0x82A0, {"..#....", "#######", "..#....", "..####.", ".##.#.#", "#.#.#.#", "#..#..#", "#.#..#.", ".#..#.."}},
    {0x88EA, {".......", ".......", ".......", ".......", "#######", ".......", ".......", ".......", "......."}},
};
// One cell of a shape becomes a block of 4 x 4 pixels, which turns 7 x 9 into 28 x 36.
constexpr int kScale = 4;

// Writes the low byte first whatever the byte order of the host: 0x9001 becomes 01 90.
void put16(std::string& s, uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
void put32(std::string& s, uint32_t v) {
    put16(s, uint16_t(v & 0xFFFF));
    put16(s, uint16_t(v >> 16));
}
}  // namespace

int glyph_count() { return int(sizeof kShapes / sizeof kShapes[0]); }
uint16_t glyph_code(int i) { return kShapes[i].code; }

// Renders a shape as a packed bitmap with the leftmost pixel in the top bit and black as 1. Rows
// are padded to whole bytes: 28 pixels take (28 + 7) / 8 = 4 bytes, and the last four bits stay 0.
glyph draw_glyph(int i) {
    glyph g;
    g.width = 7 * kScale;
    g.height = 9 * kScale;
    g.bytes_per_line = (g.width + 7) / 8;
    g.bits.assign(size_t(g.bytes_per_line) * g.height, 0);
    // Dividing by kScale maps a pixel back to its cell. Pixel x = 9 lies in cell 2 and sets 0x80
    // >> 1 = 0x40 in byte 1 of its row.
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (kShapes[i].rows[y / kScale][x / kScale] == '#')
                g.bits[size_t(y) * g.bytes_per_line + x / 8] |= uint8_t(0x80 >> (x % 8));
    return g;
}

// Gives -1 where the sum is divisible by 3 and +1 elsewhere: row 0 has -1 at d = 0 and d = 3, +1
// at 1 and 2. The d / 16 term shifts the pattern after every 16 positions. Since 13 leaves 1
// modulo 3, rows three apart have equal weights. reduce and reduction_bytes both call this, which
// keeps the stored reduced vectors in step with reduction.bin.
int16_t reduction_weight(int row, int d) { return ((d * 7 + row * 13 + d / 16) % 3) ? 1 : -1; }

// Uses the recognizer's own normalization and feature extraction, so templates follow any change
// made there. A nonzero result from either step turns into false.
bool glyph_feature(const glyph& g, uint8_t out[288]) {
    ocr_char_grid grid;
    ocr_bit_image im{g.bits.data(), g.bytes_per_line};
    int sizeClass = 0;
    if (feat2_normalize(&im, 0, 0, uint16_t(g.width - 1), uint16_t(g.height - 1), &grid, 40, 0, &sizeClass)) return false;
    ocr_feature_vector v{288, reinterpret_cast<int8_t*>(out)};
    return feat2_extract(&grid, &v) == 0;
}

// Multiplies the feature, read as signed bytes, by the 16 weight rows. The division drops the
// fraction toward zero: a sum of 255 gives 0 and -300 gives -1.
void reduce(const uint8_t f[288], int8_t out[16]) {
    for (int i = 0; i < 16; ++i) {
        int16_t sum = 0;
        for (int d = 0; d < 288; ++d) sum = int16_t(sum + int8_t(f[d]) * reduction_weight(i, d));
        out[i] = int8_t(sum / 256);
    }
}

std::string dictionary_bytes(bool basic, const std::vector<uint16_t>& codes, const std::vector<int>& glyphs) {
    std::vector<glyph> drawn;
    for (int g : glyphs) drawn.push_back(draw_glyph(g));
    return dictionary_bytes_of(basic, codes, drawn);
}

// The layout is a 16-byte header padded with zeros, then one record per code of 2 + 16 + 288 = 306
// bytes: code, reduced vector, full feature. The two lists run in parallel, so glyphs needs at
// least as many entries as codes.
std::string dictionary_bytes_of(bool basic, const std::vector<uint16_t>& codes, const std::vector<glyph>& glyphs) {
    std::string s(16, '\0');
    // The longer name has 13 characters, so it fits the 16 bytes together with its terminator.
    const char* h = basic ? "BASICDICFILE" : "USERDICFILE30";
    memcpy(&s[0], h, strlen(h) + 1);
    for (size_t r = 0; r < codes.size(); ++r) {
        uint8_t f[288];
        glyph_feature(glyphs[r], f);
        int8_t red[16];
        reduce(f, red);
        put16(s, codes[r]);
        s.append(reinterpret_cast<const char*>(red), 16);
        s.append(reinterpret_cast<const char*>(f), 288);
    }
    return s;
}

// Writes CRLF text: a header, the record count, then key lines with half-open record ranges. The
// two ALL keys cover [0, count) for either direction. Extra lines are passed without their line
// end.
std::string management_bytes(bool basic, int count, const std::vector<std::string>& extraLines) {
    std::string s = basic ? "BASICKANRIFILE\r\n" : "USERKANRIFILE\r\n";
    s += "MOJI_NUM " + std::to_string(count) + "\r\n";
    s += "YOKO_ALL 0 " + std::to_string(count) + "\r\n";
    s += "TATE_ALL 0 " + std::to_string(count) + "\r\n";
    for (const std::string& l : extraLines) s += l + "\r\n";
    return s;
}

std::string reduction_bytes() {
    std::string s;
    for (int i = 0; i < 16; ++i)
        for (int d = 0; d < 288; ++d) {
            // High byte first, the reverse of put16, so that helper cannot be used here: -1 is
            // written as FF FF and 1 as 00 01.
            const uint16_t v = uint16_t(reduction_weight(i, d));
            s += char(v >> 8);
            s += char(v & 0xFF);
        }
    return s;
}

// Packs the admissible categories into 32-bit words, category c at bit c % 32 of word c / 32, so c
// must be below categories. 20 categories need (20 + 31) / 32 = 1 word and 80 need 3.
std::string mask_bytes(uint32_t categories, const std::vector<uint32_t>& admissible) {
    const uint32_t words = (categories + 31) / 32;
    std::vector<uint32_t> mask(words, 0);
    for (uint32_t c : admissible) mask[c / 32] |= 1u << (c % 32);
    std::string s;
    // The same mask is repeated for both sets and all 128 levels, so the result of pre-selection
    // does not depend on the glyph. With one word a block takes 4 + 2 * 128 * 4 = 1028 bytes.
    for (int d = 0; d < 16; ++d) {
        put16(s, uint16_t(words));
        put16(s, 2);
        for (int set = 0; set < 2; ++set)
            for (int m = 0; m < 128; ++m)
                for (uint32_t w : mask) put32(s, w);
    }
    return s;
}

std::string mqdf_bytes(const std::vector<mqdf_entry>& entries) {
    std::string s;
    float variance = 40.0f;
    uint32_t v;
    // Copies the bits of the float, so that put32 can write them as an integer without converting
    // the value.
    memcpy(&v, &variance, 4);
    put32(s, v);
    put32(s, uint32_t(entries.size()));
    put32(s, 1);    // eigenvalue scale
    put32(s, 100);  // eigenvector scale
    // A category takes 294 bytes plus 578 for each of its k eigenvectors: code, length 288, mean,
    // k, the eigenvalues, then the vectors.
    for (const mqdf_entry& e : entries) {
        put16(s, e.code);
        put16(s, 288);
        uint8_t f[288] = {};
        if (e.glyph >= 0) glyph_feature(draw_glyph(e.glyph), f);
        s.append(reinterpret_cast<const char*>(f), 288);
        put16(s, uint16_t(e.k));
        for (int j = 0; j < e.k; ++j) put16(s, uint16_t(100 * (j + 1)));
        // Vector j is nonzero where d + j is a multiple of 5: d = 0, 5, 10 for j = 0 and d = 4, 9,
        // 14 for j = 1. Up to five vectors share no position and are therefore orthogonal.
        for (int j = 0; j < e.k; ++j)
            for (int d = 0; d < 288; ++d) put16(s, uint16_t(int16_t(((d + j) % 5 == 0) ? 100 : 0)));
    }
    return s;
}

std::vector<mqdf_entry> standard_mqdf() {
    std::vector<mqdf_entry> e;
    // Out of code order on purpose: the loader sorts.
    for (int i = 13; i >= 0; --i) e.push_back({glyph_code(i), i, i % 3});
    // The fallback has code 0, the mean of glyph 0 and one eigenvector. Codes without a category
    // of their own, such as user 1's 0x9001, borrow its vectors.
    e.push_back({0, 0, 1});
    return e;
}

bool write_file(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts because buffered bytes may not reach the disk until then.
    return fclose(f) == 0 && ok;
}

bool write_set(const std::string& folder) {
    // The result is not checked, because the folder may already exist. If it cannot be created,
    // the first write_file fails instead.
    mkdir(folder.c_str(), 0755);
    std::vector<uint16_t> codes;
    std::vector<int> glyphs;
    for (int i = 0; i < glyph_count(); ++i) {
        codes.push_back(glyph_code(i));
        glyphs.push_back(i);
    }
    const int n = glyph_count();
    // Half-open record ranges that follow the order of kShapes. They must end at or before n,
    // since the loader refuses a range past the record count.
    const std::vector<std::string> basicKeys = {"ALPH_UPPERF 0 4", "NUM_F 4 14", "SYMBOL_F 14 16", "SYMBOL_T 14 16",
                                                "HIRAGANA_F 16 17", "KANJI 17 18"};
    bool ok = write_file(folder + "/basic.dic", dictionary_bytes(true, codes, glyphs)) &&
              write_file(folder + "/basic.mng", management_bytes(true, n, basicKeys)) &&
              // User 1: a second shape of the digit 1 under a code of its own (no MQDF category).
              write_file(folder + "/user1.dic", dictionary_bytes(false, {0x9001}, {5})) &&
              write_file(folder + "/user1.mng", management_bytes(false, 1, {"NUM_F 0 1"})) &&
              write_file(folder + "/user2.dic", dictionary_bytes(false, {0x42}, {1})) &&
              write_file(folder + "/user2.mng", management_bytes(false, 1, {"ALPH_UPPERF 0 1"})) &&
              write_file(folder + "/reduction.bin", reduction_bytes());
    // The mask covers the 18 basic records plus one for each user dictionary, 20 categories in
    // all.
    std::vector<uint32_t> all;
    for (int c = 0; c < n + 2; ++c) all.push_back(uint32_t(c));
    ok = ok && write_file(folder + "/mask.bin", mask_bytes(uint32_t(n + 2), all)) &&
         write_file(folder + "/mqdf.bin", mqdf_bytes(standard_mqdf()));
    // The shapes repeat every 18 records, so 80 records hold shapes 0 to 7 five times and the
    // others four times.
    std::vector<uint16_t> many(80, 0x41);
    std::vector<int> manyGlyphs;
    for (int i = 0; i < 80; ++i) manyGlyphs.push_back(i % n);  // one code, varied shapes
    ok = ok && write_file(folder + "/many.dic", dictionary_bytes(true, many, manyGlyphs)) &&
         write_file(folder + "/many.mng", management_bytes(true, 80, {})) &&
         write_file(folder + "/empty.dic", dictionary_bytes(false, {}, {})) &&
         write_file(folder + "/empty.mng", "USERKANRIFILE\r\nMOJI_NUM 0\r\n");
    mkdir((folder + "/glyphs").c_str(), 0755);
    for (int i = 0; i < n && ok; ++i) {
        glyph g = draw_glyph(i);
        std::string pbm = "P4\n" + std::to_string(g.width) + " " + std::to_string(g.height) + "\n";
        // Binary PBM uses the same packing as glyph.bits, with rows padded to bytes, top bit
        // leftmost and 1 for black, so the bytes are copied unchanged.
        pbm.append(reinterpret_cast<const char*>(g.bits.data()), g.bits.size());
        char name[32];
        snprintf(name, sizeof name, "/glyphs/%04X.pbm", glyph_code(i));
        ok = write_file(folder + name, pbm);
    }
    return ok;
}

}  // namespace dictmaker
