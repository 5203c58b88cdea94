// The neighbourhood cursor and thinning: codes against a pixel-by-pixel reading, moves,
// the deletion tables, and the thinning against a plain whole-image reference.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ImpMatrix.h"
#include "analysis_test_util.h"
#include "cimp_matrix_tables.h"

namespace {

using antest::from_rows;
using antest::random_image;
using CImpMatrix::CImpMtx;
using imgtest::bit;

// The neighbour code by the book: outside the pixel columns reads white, padding bits of
// the word that holds the last column are read as stored.
unsigned code_at(const IMP_IMAGE& im, LONG x, LONG y) {
    // The order is NW, N, NE, W, E, SW, S, SE, from bit 0x80 down to 0x01.
    static const int dx[8] = {-1, 0, 1, -1, 1, -1, 0, 1}, dy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    // Rounds the width up to whole 32-pixel words: width 75 gives 96, width 64 stays 64.
    const LONG lastWordEnd = ((im.width - 1) / 32 + 1) * 32;
    unsigned c = 0;
    for (int i = 0; i < 8; i++) {
        const LONG nx = x + dx[i], ny = y + dy[i];
        // At width 75 the right neighbour of column 74 is a padding bit of the same word and is
        // read as stored; at width 64 the neighbour of column 63 lies in another word and reads
        // white. Rows are not checked, so y must have a row above and below it.
        if (nx < 0 || nx >= lastWordEnd || (nx >= im.width && x % 32 == 31)) continue;
        if (bit(im, nx, ny)) c |= 0x80u >> i;
    }
    return c;
}

TEST(Cursor, CodesMatchThePixelsAtEveryPositionAndAfterEveryMove) {
    // The widths lie just below, on and just above the 32-pixel word boundary, and at two words
    // with and without a rest.
    for (LONG w : {31L, 32L, 33L, 64L, 75L}) {
        CImpImage im = random_image(w, 9, 0.5, (unsigned)w);
        CImpMtx cur(im);
        for (LONG y = 1; y <= 7; y++)
            for (LONG x = 0; x < w; x++) {
                // GetMatrix with coordinates also moves the cursor there, which is what lets
                // GetPix below read the same pixel.
                ASSERT_EQ(cur.GetMatrix(x, y), code_at(im, x, y)) << w << " " << x << "," << y;
                ASSERT_EQ(cur.GetPix(), bit(im, x, y));
            }
        // A random walk that stays inside: every move keeps the cache right.
        std::mt19937 gen((unsigned)w);
        cur.SetPos(0, 1);
        // Directions run counter-clockwise from east, with y growing downwards: 0 is east, 2
        // north, 4 west and 6 south.
        static const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
        for (int step = 0; step < 3000; step++) {
            // Gives -8 to 7, so negative directions are walked too; d & 7 folds them, for example
            // -1 to 7.
            const int d = (int)(gen() % 16) - 8;
            const POINT p = cur.GetPos();
            const LONG nx = p.x + dx[d & 7], ny = p.y + dy[d & 7];
            if (nx < 0 || nx >= w || ny < 1 || ny > 7) {
                EXPECT_IMP_CODE(cur.MovePos(d), 0xE0002401);
                continue;
            }
            cur.MovePos(d);
            ASSERT_EQ(cur.GetPos().x, nx);
            ASSERT_EQ(cur.GetPos().y, ny);
            // Without arguments the code comes from the state carried along by the moves, so a
            // move that updates it wrongly shows here.
            ASSERT_EQ(cur.GetMatrix(), code_at(im, nx, ny)) << w << " step " << step;
        }
    }
}

TEST(Cursor, DirectionsAreTakenModuloEight) {
    CImpImage im(40, 10, 300, 300, 1);
    CImpMtx cur(im);
    cur.SetPos(5, 5).MovePos(-1);  // south-east
    EXPECT_EQ(cur.GetPos().x, 6);
    EXPECT_EQ(cur.GetPos().y, 6);
    cur.MovePos(8);  // east
    EXPECT_EQ(cur.GetPos().x, 7);
    EXPECT_EQ(cur.GetPos().y, 6);
    cur.MovePos(-6);  // 2: north
    EXPECT_EQ(cur.GetPos().x, 7);
    EXPECT_EQ(cur.GetPos().y, 5);
}

TEST(Cursor, OutsideTheColumnsReadsWhiteEvenWhenTheNeighbouringRowsBytesAreBlack) {
    // 64 columns: the word before column 0 of a row is the previous row's last word, and
    // the word after column 63 the next row's first.
    CImpImage im(64, 6, 300, 300, 1);
    std::memset(im.img, 0xFF, (size_t)im.xbyte * im.height);
    CImpMtx cur(im);
    // Column 0 loses NW, W and SW, which leaves 0x6B; column 63 loses NE, E and SE, which leaves
    // 0xD6.
    EXPECT_EQ(cur.GetMatrix(0, 2), 0xFFu & ~(0x80u | 0x10u | 0x04u));
    EXPECT_EQ(cur.GetMatrix(63, 2), 0xFFu & ~(0x20u | 0x08u | 0x01u));
    // Columns 31 and 32 touch across a word boundary inside the row, so here the other word's
    // pixels do count.
    EXPECT_EQ(cur.GetMatrix(31, 2), 0xFFu);
    EXPECT_EQ(cur.GetMatrix(32, 2), 0xFFu);
}

TEST(Cursor, MovesAndPositionsThatLeaveTheInteriorRaise) {
    CImpImage im(20, 6, 300, 300, 1);
    CImpMtx cur(&im);
    // Rows 0 and 5 lack a row on one side and are refused, while columns are valid from 0 to 19.
    EXPECT_IMP_CODE(cur.SetPos(0, 0), 0xE0002401);
    EXPECT_IMP_CODE(cur.SetPos(0, 5), 0xE0002401);
    EXPECT_IMP_CODE(cur.SetPos(-1, 2), 0xE0002401);
    EXPECT_IMP_CODE(cur.SetPos(20, 2), 0xE0002401);
    // The cast selects the overload that takes a pointer.
    EXPECT_IMP_CODE(cur.SetPos(static_cast<const POINT*>(nullptr)), 0xE0002401);
    cur.SetPos(3, 2);
    // With two arguments MovePos takes a target position, not a direction.
    cur.MovePos(3, 2);  // no move
    cur.MovePos(4, 1);  // a neighbour
    EXPECT_EQ(cur.GetPos().y, 1);
    cur.MovePos(6, 3);  // two away: a new position
    EXPECT_EQ(cur.GetPos().x, 6);
    EXPECT_IMP_CODE(cur.MovePos(8, 0), 0xE0002401);  // onto row 0
    cur.SetPos(6, 1);
    EXPECT_IMP_CODE(cur.MovePos(2), 0xE0002401);  // north of row 1
    // The refused move must leave the cursor where SetPos put it.
    EXPECT_EQ(cur.GetPos().y, 1);
    EXPECT_EQ(cur.GetPos().x, 6);

    CImpImage grey(20, 6, 300, 300, 8);
    // Attaching a cursor to an 8-bit image raises nothing; the calls that use it do.
    CImpMtx g(grey);
    EXPECT_IMP_CODE(g.SetPos(3, 2), 0xE0002401);
    EXPECT_IMP_CODE(g.GetMatrix(), 0xE0002401);
    EXPECT_IMP_CODE(g.MovePos(0), 0xE0002401);
    EXPECT_IMP_CODE(g.Erase(), 0xE0002401);
    EXPECT_IMP_CODE(g.GetPix(), 0xE0002401);
}

TEST(Cursor, EraseWritesThePixelBackAndAssignmentSharesTheOtherImage) {
    CImpImage im = from_rows({"........", ".###....", ".###....", "........"});
    CImpMtx cur(im);
    cur.SetPos(2, 1).Erase();
    EXPECT_EQ(cur.GetPix(), 0);
    // Erase has to change the image itself, not just the cursor's cached rows.
    EXPECT_EQ(bit(im, 2, 1), 0);
    EXPECT_EQ(cur.GetMatrix(2, 2), 0x80u | 0x20u | 0x10u | 0x08u);  // N erased

    CImpImage other = from_rows({"........", "....#...", "........", "........"});
    CImpImage mine(8, 4, 300, 300, 1);
    CImpMtx a(other), b(mine);
    a.SetPos(4, 1);
    b = a;
    // Assigning a cursor also assigns the image it is attached to, so mine now shares the pixel
    // buffer of other.
    EXPECT_EQ(mine.img, other.img);
    EXPECT_EQ(b.GetPos().x, 4);
    EXPECT_EQ(b.GetPix(), 1);
}

// ---- Thinning

struct Method {
    const char* name;
    const cimp_matrix::Table* table;
    int first, second;  // entries with bit 1 and bit 2
};

const Method kMethods[] = {
    {"zhang_and_suen", &cimp_matrix::kZhangSuen, 35, 35},
    {"deutsch", &cimp_matrix::kDeutsch, 40, 43},
    {"tamura", &cimp_matrix::kTamura, 33, 33},
};

TEST(Thinning, DeletionTablesHaveTheirCountsAndKeepLineEndsAndFullNeighbourhoods) {
    for (const Method& m : kMethods) {
        int first = 0, second = 0;
        // The tables are indexed by neighbour code. Bit 1 deletes the pixel in the first kind of
        // sub-iteration and bit 2 in the second, so 3 means deletion in both.
        for (unsigned c = 0; c < 256; c++) {
            first += ((*m.table)[c] & 1) != 0;
            second += ((*m.table)[c] & 2) != 0;
        }
        EXPECT_EQ(first, m.first) << m.name;
        EXPECT_EQ(second, m.second) << m.name;
        EXPECT_EQ((*m.table)[0], 3) << m.name;
        EXPECT_EQ((*m.table)[0xFF], 0) << m.name;
        for (int b = 0; b < 8; b++) EXPECT_EQ((*m.table)[1u << b], 0) << m.name << " line end " << b;
    }
    EXPECT_EQ(cimp_matrix::kA[0xFF], 0);
    // These values match the number of white-to-black changes on the way round the neighbours: two
    // for north and south alone, four for the four straight neighbours, none for a full ring.
    EXPECT_EQ(cimp_matrix::kA[0x40 | 0x02], 2);
    EXPECT_EQ(cimp_matrix::kA[0x40 | 0x08 | 0x02 | 0x10], 4);
}

// Whole-image reference: clear padding and border, then sub-iterations over a copy.
CImpImage reference_thinning(const CImpImage& src, const cimp_matrix::Table& table) {
    CImpImage work = src.Copy();
    const LONG w = work.width, h = work.height, used = ((w - 1) / 32 + 1) * 32;
    for (LONG y = 0; y < h; y++)
        for (LONG x = 0; x < used; x++)
            if (x >= w || x == 0 || y == 0 || x == w - 1 || y == h - 1) imgtest::set_bit(work, x, y, 0);
    // Fewer than three rows have no interior, so the cleared image is already the result.
    if (h < 3) return work;
    unsigned mask = 1;
    for (;;) {
        // Every decision of a sub-iteration must see the same state. Reading the image being
        // changed would let one deletion influence its neighbours in the same round.
        CImpImage before = work.Copy();
        bool changed = false;
        for (LONG y = 1; y < h - 1; y++)
            for (LONG x = 0; x < w; x++)
                if (bit(before, x, y) && (table[code_at(before, x, y)] & mask)) {
                    imgtest::set_bit(work, x, y, 0);
                    changed = true;
                }
        // Switches between 1 and 2, the table bits of the two sub-iterations.
        mask ^= 3;
        // A single sub-iteration without a deletion ends the loop, even the very first, without
        // trying the other bit. The result depends on this stopping rule.
        if (!changed) break;
    }
    return work;
}

// Compares the pixel columns and leaves padding bits out. The size is taken from a, so b must be
// at least as large.
bool same_pixels(const CImpImage& a, const CImpImage& b, std::string* where) {
    for (LONG y = 0; y < a.height; y++)
        for (LONG x = 0; x < a.width; x++)
            if (bit(a, x, y) != bit(b, x, y)) {
                *where = std::to_string(x) + "," + std::to_string(y);
                return false;
            }
    return true;
}

// Blobs of random rectangles and discs, so that strokes of many widths get thinned.
CImpImage blob_image(LONG w, LONG h, unsigned seed) {
    CImpImage im(w, h, 300, 300, 1);
    std::mt19937 gen(seed);
    for (int i = 0; i < 12; i++) {
        const LONG x = (LONG)(gen() % (unsigned)w), y = (LONG)(gen() % (unsigned)h);
        if (gen() % 2) im.Box(x, y, x + (LONG)(gen() % 20), y + (LONG)(gen() % 9), 0, 0, 1);
        else im.Circle(x, y, 2 + (LONG)(gen() % 8), (int)(gen() % 3), 1);
    }
    return im;
}

TEST(Thinning, EveryMethodMatchesTheWholeImageReference) {
    for (const Method& m : kMethods) {
        for (unsigned seed = 1; seed <= 12; seed++) {
            // Sizes vary with the seed: seed 1 gives 33 by 12, seed 6 gives 98 by 7.
            const LONG w = 20 + (LONG)(seed * 13 % 90), h = 5 + (LONG)(seed * 7 % 40);
            CImpImage src = seed % 3 == 0 ? random_image(w, h, 0.55, seed) : blob_image(w, h, seed);
            if (seed % 4 == 1) imgtest::randomize(src, seed);  // noise, padding included
            CImpImage before = src.Copy();
            CImpImage dst;
            CImpMatrix::Thinning(dst, src, m.name);
            std::string where;
            EXPECT_TRUE(same_pixels(dst, reference_thinning(src, *m.table), &where))
                << m.name << " seed " << seed << " at " << where;
            EXPECT_TRUE(same_pixels(src, before, &where)) << "source changed";
        }
    }
}

TEST(Thinning, IsolatedPixelsGoLinesStayAndTheBorderComesOutWhite) {
    CImpImage src = from_rows({
        "##########",
        "#........#",
        "#.#......#",
        "#....###.#",
        "#........#",
        "#..#####.#",
        "#..#####.#",
        "#..#####.#",
        "#........#",
        "##########",
    });
    for (const Method& m : kMethods) {
        CImpImage dst;
        CImpMatrix::Thinning(dst, src, m.name);
        EXPECT_EQ(bit(dst, 2, 2), 0) << m.name;  // isolated
        // The line's two ends have one neighbour each, a code for which the tables hold 0, so it
        // cannot shrink from its ends.
        for (LONG x = 5; x <= 7; x++) EXPECT_EQ(bit(dst, x, 3), 1) << m.name << " line " << x;
        EXPECT_EQ(bit(dst, 5, 6), 1) << m.name;  // inside the block: eight black neighbours
        for (LONG i = 0; i < 10; i++) {
            EXPECT_EQ(bit(dst, i, 0) | bit(dst, i, 9) | bit(dst, 0, i) | bit(dst, 9, i), 0) << m.name << " border";
        }
    }
}

TEST(Thinning, MethodNamesShallowImagesAndBadSources) {
    CImpImage src = from_rows({"#####", "#####"});
    CImpImage dst;
    // Method names are matched without regard to case. Two rows are all border, so the result is
    // white.
    CImpMatrix::Thinning(dst, src, "ZHANG_AND_SUEN");
    EXPECT_EQ(dst.width, 5);
    for (LONG x = 0; x < 5; x++) EXPECT_EQ(bit(dst, x, 0) | bit(dst, x, 1), 0);
    CImpMatrix::Thinning(dst, src, nullptr);  // Deutsch

    CImpImage kept = from_rows({"#"});
    // The destination starts out sharing the pixels of kept; the same pointer after a refused call
    // shows that the destination was left alone.
    CImpImage out = kept;
    EXPECT_IMP_CODE(CImpMatrix::Thinning(out, src, "median"), 0xE0002401);
    EXPECT_EQ(out.img, kept.img);
    CImpImage grey(8, 8, 300, 300, 8);
    EXPECT_IMP_CODE(CImpMatrix::Thinning(out, grey, "tamura"), 0xE0002401);
    EXPECT_IMP_CODE(CImpMatrix::Thinning(out, CImpImage(), "tamura"), 0xE0002401);
    EXPECT_EQ(out.img, kept.img);
}

}  // namespace
