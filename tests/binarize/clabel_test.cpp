// The component labeller on 1-bit images written as ASCII art.
#include <gtest/gtest.h>

#include <tuple>

#include "bin_images.h"
#include "clabel.h"
#include "memcorewrapper.h"
#include "support/output_hash.h"

namespace {

using bintest::Bits;

// Both labellers have this signature, so one test body can run either. The image goes in as data,
// width, height and bytes per row; records, component count, band count and band table come back
// through pointers.
typedef int (*LabelFn)(CLABELCOMP**, WORD*, const BYTE*, int, int, int, int*, int**);

// One labelling, released with the object.
struct Labelled {
    int rc = -1;
    CLABELCOMP* records = nullptr;
    WORD count = 0;
    // A value no labelling gives, so a band count that was not written can be told apart.
    int bands = -1;
    int* starts = nullptr;

    Labelled(LabelFn fn, const Bits& b) { rc = fn(&records, &count, b.data.data(), b.width, b.height, b.pitch, &bands, &starts); }
    // Runs after a failed labelling too, with whatever that call left in the members.
    ~Labelled() { clabel_free(records, count, starts); }
    // Runs of component i as (row, xs, xe).
    std::vector<std::tuple<int, int, int>> runs(int i) const {
        std::vector<std::tuple<int, int, int>> r;
        for (int j = 0; j < records[i].runCount; ++j) r.emplace_back(records[i].runs[j].row, records[i].runs[j].xs, records[i].runs[j].xe);
        return r;
    }
};

TEST(Labelling, CornerTouchingPixelsJoinOnlyWithEightConnectivity) {
    // The three rows touch only at corners, (0,0) to (1,1) to (2,2). Four-connected they are three
    // components; eight-connected they are one with a run per row.
    const Bits b = Bits::art({"#...",
                              ".#..",
                              "..##"});
    Labelled four(clabel4_label, b);
    ASSERT_EQ(CLABEL_OK, four.rc);
    EXPECT_EQ(3, four.count);
    Labelled eight(clabel8_label, b);
    ASSERT_EQ(CLABEL_OK, eight.rc);
    ASSERT_EQ(1, eight.count);
    EXPECT_EQ(1, eight.records[0].label);
    EXPECT_EQ(0, eight.records[0].xmin);
    EXPECT_EQ(0, eight.records[0].ymin);
    // The box limits are inclusive: column 3 and row 2 are the last black ones, not one past them.
    EXPECT_EQ(3, eight.records[0].xmax);
    EXPECT_EQ(2, eight.records[0].ymax);
    EXPECT_EQ(3, eight.records[0].runCount);
}

TEST(Labelling, UShapeIsOneComponentNumberedByItsFirstArmWhoseRunsComeFirst) {
    const Bits b = Bits::art({"......#",
                              "#...#..",
                              "#...#..",
                              "#####..",
                              "......#"});
    for (LabelFn fn : {clabel4_label, clabel8_label}) {
        Labelled l(fn, b);
        ASSERT_EQ(CLABEL_OK, l.rc);
        const bool eight = fn == clabel8_label;
        // Four-connected: the dot above, the U, the dot below. Eight-connected the top dot
        // stays apart (two columns away) and the bottom one too.
        ASSERT_EQ(3, l.count);
        EXPECT_EQ(1, l.records[0].label);
        EXPECT_EQ(2, l.records[1].label);
        EXPECT_EQ(3, l.records[2].label);
        // The dot in row 0 is met first and takes label 1, so the U is the second record.
        const CLABELCOMP& u = l.records[1];
        EXPECT_EQ(0, u.xmin);
        EXPECT_EQ(1, u.ymin);
        EXPECT_EQ(4, u.xmax);
        EXPECT_EQ(3, u.ymax);
        // Runs are not sorted by row. The bottom bar joins the left arm, whose runs come first,
        // and those of the right arm follow, going back to row 1.
        const std::vector<std::tuple<int, int, int>> expected = {{1, 0, 0}, {2, 0, 0}, {3, 0, 4}, {1, 4, 4}, {2, 4, 4}};
        EXPECT_EQ(expected, l.runs(1)) << (eight ? "8" : "4");
        EXPECT_EQ(0u, u.mark);
        EXPECT_EQ(0, u.pad);
    }
}

TEST(Labelling, NoBlackPixelGivesEightAndHandsNothingOver) {
    const Bits b(37, 5, 8);
    // The outputs start with values that are neither null nor zero, so the checks below prove that
    // the call itself cleared them. Plain variables are used because Labelled starts from null and
    // zero.
    CLABELCOMP* records = reinterpret_cast<CLABELCOMP*>(1);
    WORD count = 7;
    int bands = 3;
    int* starts = reinterpret_cast<int*>(1);
    EXPECT_EQ(CLABEL_NONE, clabel4_label(&records, &count, b.data.data(), 37, 5, 8, &bands, &starts));
    EXPECT_EQ(nullptr, records);
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, starts);
    EXPECT_EQ(CLABEL_NONE, clabel8_label(&records, &count, b.data.data(), 37, 5, 8, &bands, &starts));
    EXPECT_EQ(nullptr, records);
}

TEST(Labelling, HundredBytesOfOnesAreOneRunOf800Columns) {
    Bits b(800, 2, 100);
    // Only the first row is filled; 100 bytes of 8 pixels end at column 799, as xe is inclusive.
    std::fill(b.data.begin(), b.data.begin() + 100, 0xFF);
    Labelled l(clabel4_label, b);
    ASSERT_EQ(CLABEL_OK, l.rc);
    ASSERT_EQ(1, l.count);
    ASSERT_EQ(1, l.records[0].runCount);
    EXPECT_EQ(std::make_tuple(0, 0, 799), l.runs(0)[0]);
}

TEST(Labelling, RunsFollowTheBitsAcrossByteBoundaries) {
    // Runs that start, end and continue at every position within bytes.
    Bits b(61, 1, 8);
    bintest::Lcg rng(5);
    // Black in about two columns of three. The fixed seed gives the same row on every run.
    for (int x = 0; x < 61; ++x)
        if (rng.below(3)) b.set(x, 0);
    Labelled l(clabel4_label, b);
    ASSERT_EQ(CLABEL_OK, l.rc);
    // The expected runs are found pixel by pixel through Bits::at, independently of the labeller.
    std::vector<std::tuple<int, int, int>> expected;
    for (int x = 0; x < 61;) {
        if (!b.at(x, 0)) {
            ++x;
            continue;
        }
        int e = x;
        while (e + 1 < 61 && b.at(e + 1, 0)) ++e;
        expected.emplace_back(0, x, e);
        x = e + 1;
    }
    std::vector<std::tuple<int, int, int>> got;
    // In a single row no two runs touch, so each component holds exactly one run and its first is
    // all of it.
    for (int i = 0; i < l.count; ++i) got.push_back(l.runs(i)[0]);
    EXPECT_EQ(expected, got);
}

TEST(Labelling, RunsFollowTheBitsAcrossWordsToTheRowsLastByte) {
    // Rows of every length about whole words of eight bytes, sparse, dense and black to the
    // last bit of the last byte: the runs of one row are its components, in order.
    for (int width : {1, 7, 8, 9, 56, 63, 64, 65, 72, 127, 128, 129, 136, 200}) {
        // The share of black pixels is about fill sixths; 6 blackens the whole row without drawing
        // a number.
        for (int fill : {1, 2, 5, 6}) {
            // Widths are rounded up to whole bytes and the image uses all their bits: 65 gives 9
            // bytes, 72 columns and, with rows padded to 4 bytes, a pitch of 12.
            const int bytes = (width + 7) / 8;
            Bits b(8 * bytes, 1, (bytes + 3) / 4 * 4);
            // As fill stays below 7, each pair of width and fill has its own seed.
            bintest::Lcg rng(uint32_t(width * 7 + fill));
            for (int x = 0; x < 8 * bytes; ++x)
                if (fill == 6 || rng.below(6) < fill) b.set(x, 0);
            std::vector<std::tuple<int, int, int>> expected, got;
            for (int x = 0; x < 8 * bytes;) {
                if (!b.at(x, 0)) {
                    ++x;
                    continue;
                }
                int e = x;
                while (e + 1 < 8 * bytes && b.at(e + 1, 0)) ++e;
                expected.emplace_back(0, x, e);
                x = e + 1;
            }
            Labelled l(clabel4_label, b);
            // A sparse short row may come out blank. The labeller must then answer CLABEL_NONE,
            // and both run lists stay empty.
            ASSERT_EQ(expected.empty() ? CLABEL_NONE : CLABEL_OK, l.rc) << width << " " << fill;
            for (int i = 0; i < l.count; ++i) got.push_back(l.runs(i)[0]);
            EXPECT_EQ(expected, got) << width << " " << fill;
        }
    }
}

TEST(Labelling, EmptyRowsSeparateBandsAndTheTableEndsWithTheTotal) {
    // Bands are row 0 with two components, rows 3 and 4 with one, and row 6 with two. The two
    // empty rows in the middle separate once and make no band of their own.
    const Bits b = Bits::art({"#.#.",
                              "....",
                              "....",
                              ".##.",
                              ".#..",
                              "....",
                              "#..#"});
    Labelled l(clabel4_label, b);
    ASSERT_EQ(CLABEL_OK, l.rc);
    ASSERT_EQ(5, l.count);
    ASSERT_EQ(3, l.bands);
    // The table has bands + 1 entries, and band k owns the records from starts[k] up to but not
    // including starts[k + 1]: here 0, 2, 3 and the total 5.
    EXPECT_EQ(0, l.starts[0]);
    EXPECT_EQ(2, l.starts[1]);
    EXPECT_EQ(3, l.starts[2]);
    EXPECT_EQ(5, l.starts[3]);
    EXPECT_EQ(2, l.records[2].runCount);
    EXPECT_EQ(6, l.records[4].ymin);
}

TEST(Labelling, MergedLabelsAddTheirBoxesAndRunsInLabelOrder) {
    // Three arms (three labels) meeting in one bottom bar; the middle arm starts lowest.
    const Bits b = Bits::art({"#...#",
                              "#.#.#",
                              "#####"});
    Labelled l(clabel4_label, b);
    ASSERT_EQ(CLABEL_OK, l.rc);
    ASSERT_EQ(1, l.count);
    // The right arm starts in row 0 and so gets its label before the middle arm, which starts in
    // row 1. The bar goes to the left arm's label, hence the middle arm's single run comes last.
    const std::vector<std::tuple<int, int, int>> expected = {{0, 0, 0}, {1, 0, 0}, {2, 0, 4}, {0, 4, 4}, {1, 4, 4}, {1, 2, 2}};
    EXPECT_EQ(expected, l.runs(0));
}

TEST(Labelling, SixtyThousandComponentsAtMost) {
    // Isolated pixels every other column of every other row: 60500 of them.
    Bits b(1000, 241, 128);
    // 121 rows of 500 pixels. White rows lie between them, so each band holds only 500 labels and
    // it is the total that goes over.
    for (int y = 0; y < 241; y += 2)
        for (int x = 0; x < 1000; x += 2) b.set(x, y);
    Labelled over(clabel4_label, b);
    // Too many components give the same code as a blank image, and no partial result is handed
    // over.
    EXPECT_EQ(CLABEL_NONE, over.rc);
    EXPECT_EQ(nullptr, over.records);
    // 60000 exactly fit.
    Bits fit(1000, 239, 128);
    // 120 rows of 500 pixels.
    for (int y = 0; y < 239; y += 2)
        for (int x = 0; x < 1000; x += 2) fit.set(x, y);
    Labelled ok(clabel4_label, fit);
    ASSERT_EQ(CLABEL_OK, ok.rc);
    EXPECT_EQ(60000, ok.count);
    EXPECT_EQ(60000, ok.records[59999].label);
}

TEST(Labelling, ProvisionalLabelsOfOneBandAreLimited) {
    // A four-connected checkerboard has no empty row: one band of single-pixel labels.
    Bits b(800, 320, 100);
    // Each row holds 400 pixels, shifted by one column from the row above, so neighbours meet only
    // at corners.
    for (int y = 0; y < 320; ++y)
        for (int x = y % 2; x < 800; x += 2) b.set(x, y);
    Labelled l(clabel4_label, b);
    EXPECT_EQ(CLABEL_NONE, l.rc);
    EXPECT_EQ(nullptr, l.records);
    // Eight-connected it is one component, but one of 128000 runs.
    Labelled e(clabel8_label, b);
    // The number of finished components cannot be the cause here, since there is just one.
    EXPECT_EQ(CLABEL_NONE, e.rc);
}

}  // namespace

namespace {

// Random images of every density, as wide as several machine words, with long white and
// black stretches: the labelling's whole output (records, runs in order, band table) hashed.
uint64_t labelling_hash(LabelFn fn, uint32_t seed) {
    // Size, density and every pixel come from this one generator. Adding, removing or reordering a
    // draw changes the images and with them the hashes expected below.
    bintest::Lcg rng(seed);
    const int w = 1 + rng.below(400), h = 1 + rng.below(60);
    Bits b(w, h, (w + 31) / 32 * 4);
    const int density = rng.below(101);
    for (int y = 0; y < h; ++y) {
        // Two rows in three have no white stretch; the others get one of 0 to 199 columns. The
        // black stretch is drawn the same way.
        const int gap = rng.below(w + 1), gapLength = rng.below(3) ? 0 : rng.below(200);
        const int fill = rng.below(w + 1), fillLength = rng.below(3) ? 0 : rng.below(200);
        for (int x = 0; x < w; ++x) {
            // The black stretch wins over the white one and uses no draw for its columns.
            // Elsewhere a number is drawn even inside the white stretch, where the pixel stays
            // white whatever it is.
            const bool black = (x >= fill && x < fill + fillLength) || (rng.below(100) < density && (x < gap || x >= gap + gapLength));
            if (black) b.set(x, y);
        }
    }
    testsupport::OutputHash hash;
    auto add = [&](int64_t v) { hash.add(v); };
    Labelled l(fn, b);
    add(l.rc);
    add(l.count);
    add(l.bands);
    // The band table is read only after success, as a failed call may leave it null; <= takes in
    // the closing total.
    for (int i = 0; l.rc == CLABEL_OK && i <= l.bands; ++i) add(l.starts[i]);
    for (int i = 0; i < l.count; ++i) {
        const CLABELCOMP& c = l.records[i];
        // The pad field is not part of the hash.
        for (int64_t v : {int64_t(c.label), int64_t(c.xmin), int64_t(c.ymin), int64_t(c.xmax), int64_t(c.ymax),
                          int64_t(c.mark), int64_t(c.runCount)})
            add(v);
        for (int j = 0; j < c.runCount; ++j) {
            add(c.runs[j].row);
            add(c.runs[j].xs);
            add(c.runs[j].xe);
        }
    }
    return hash.value;
}

}  // namespace

// The 120 hashes are folded in seed order into one value per connectivity, so a mismatch tells
// that some image changed but not which one.
TEST(Labelling, RandomImagesKeepTheirLabellingsHashes) {
    testsupport::OutputHash four, eight;
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        four.add(labelling_hash(clabel4_label, seed));
        eight.add(labelling_hash(clabel8_label, seed));
    }
    // The expected values depend on Lcg, the draws in labelling_hash and OutputHash as well as on
    // the labellers, so a change to any of these can move them.
    EXPECT_EQ(four.value, 0xe1d9114b8d0fda3full);
    EXPECT_EQ(eight.value, 0x8a8aafb2662bed2cull);
}
