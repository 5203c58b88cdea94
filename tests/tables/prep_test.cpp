// Table data preparation: dotted-line candidates, specks, the label table and the pipeline
// call; the line outputs of an accepted table; noise deletion of the full page.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "form_render.h"
#include "formsettings.h"
#include "memcorewrapper.h"
#include "sheetcore/tablemain1.h"
#include "srccmn/labelling.h"
#include "srctablemain/delnoise.h"
#include "srctablemain/formpipelines.h"
#include "srctablemain/sel_kk_getdata.h"
#include "tablesettings.h"

namespace {

using formtest::FormCanvas;
using formtest::kInk;

// What a pipeline double was handed.
struct Call {
    // Stays false when the preparation gives up before the pipeline, which tells a refused page
    // from a call with empty lists.
    bool called = false;
    bool colour = false;
    int32_t labelCount = 0;
    // Holds entry 0 too, so that indexes match label numbers, which start at 1.
    std::vector<XYLABEL> labels;
    // The fields that start at -1 do so to tell a 0 that was handed over from a value that was
    // never set.
    int32_t rowPixels = 0, dpi = 0, width = 0, height = 0, linesOnly = -1, zero = -1;
    bool haveInf = false, haveFrames = false, haveIso = false;
    int32_t isoCount = -1, examinedCount = -1;
    std::vector<VLINE> tate;
    std::vector<HLINE> yoko;
    std::vector<int8_t> tateDir, yokoDir;
    std::vector<TENSENBOX> tateBoxes, yokoBoxes;
    std::vector<TENSENSPAN> tateSpans, yokoSpans;
    bool tablesCleared = false;
    // The three trailing arguments differ by pipeline: label map, work image and three-pass flag
    // for the 1-bit one; grey image, its width and its height for the colour one.
    void* a28 = nullptr;
    void* a29 = nullptr;
    int32_t a30 = -1;
};
// The pipelines are plain functions with no context argument, so the doubles leave their record
// here; SetUp clears it.
Call call;

// Copies the lists while the call is running, because the caller frees the label table afterwards
// and the tests look at the record only then.
void record(uint8_t*, uint8_t*, int32_t* labelCount, XYLABEL** labels, int32_t rowPixels, LBLINF* inf,
            LBLFRAME* frames, LBLISO* iso, int32_t isoCount, int32_t examinedCount, VLINE* tate, HLINE* yoko,
            int8_t* tateDir, int8_t* yokoDir, int32_t tateCount, int32_t yokoCount, TENSENBOX* yokoBoxes,
            TENSENBOX* tateBoxes, TENSENSPAN* yokoSpans, TENSENSPAN* tateSpans, int32_t dpi, int32_t width,
            int32_t height, SELHYOU** tables, int32_t* tableCount, int32_t linesOnly, int32_t zero) {
    call.called = true;
    call.labelCount = *labelCount;
    // One more than the count, since labels 1 to labelCount follow the unused entry 0.
    call.labels.assign(*labels, *labels + *labelCount + 1);
    call.rowPixels = rowPixels;
    call.dpi = dpi;
    call.width = width;
    call.height = height;
    call.linesOnly = linesOnly;
    call.zero = zero;
    call.haveInf = inf != nullptr;
    call.haveFrames = frames != nullptr;
    call.haveIso = iso != nullptr;
    call.isoCount = isoCount;
    call.examinedCount = examinedCount;
    call.tate.assign(tate, tate + tateCount);
    call.yoko.assign(yoko, yoko + yokoCount);
    call.tateDir.assign(tateDir, tateDir + tateCount);
    call.yokoDir.assign(yokoDir, yokoDir + yokoCount);
    call.tateSpans.assign(tateSpans, tateSpans + tateCount);
    call.yokoSpans.assign(yokoSpans, yokoSpans + yokoCount);
    // A span holds the first and last index of its dashes, both inclusive, and the spans follow
    // each other. The last one therefore gives the number of boxes: two chains of five end at 9,
    // so 10. Without candidates there is no last span to read.
    const int32_t tateDashes = tateCount ? tateSpans[tateCount - 1].last + 1 : 0;
    const int32_t yokoDashes = yokoCount ? yokoSpans[yokoCount - 1].last + 1 : 0;
    call.tateBoxes.assign(tateBoxes, tateBoxes + tateDashes);
    call.yokoBoxes.assign(yokoBoxes, yokoBoxes + yokoDashes);
    // The fixture passes in a non-null pointer and a count of -1, so this holds only if the
    // preparation reset both.
    call.tablesCleared = *tables == nullptr && *tableCount == 0;
}

// Reports success without making any table, so the caller sees the empty result the preparation
// set up.
int32_t mono(FORM_PIPELINE_ARGS, int32_t* map, uint8_t* work, int32_t threePass) {
    record(imageA, imageB, labelCount, labels, rowPixels, inf, frames, iso, isoCount, examinedCount, tate, yoko,
           tateDir, yokoDir, tateCount, yokoCount, yokoBoxes, tateBoxes, yokoSpans, tateSpans, dpi, width, height,
           tables, tableCount, linesOnly, zero);
    call.a28 = map;
    call.a29 = work;
    call.a30 = threePass;
    return 0;
}

// Lets the 1-bit double do the recording, then overwrites the trailing arguments, which that
// double has just set to null and 0.
int32_t colour(FORM_PIPELINE_ARGS, uint8_t* grey, int32_t greyWidth, int32_t greyHeight) {
    mono(imageA, imageB, labelCount, labels, rowPixels, inf, frames, iso, isoCount, examinedCount, tate, yoko,
         tateDir, yokoDir, tateCount, yokoCount, yokoBoxes, tateBoxes, yokoSpans, tateSpans, dpi, width, height,
         tables, tableCount, linesOnly, zero, nullptr, nullptr, 0);
    call.colour = true;
    call.a28 = grey;
    // The slot is a pointer, so the width travels as an integer cast to one; the test casts it
    // back.
    call.a29 = reinterpret_cast<void*>(static_cast<intptr_t>(greyWidth));
    call.a30 = greyHeight;
    return 0;
}

// Allocated on first use and shared by all tests of the file; its contents do not carry meaning
// from one call to the next.
uint8_t* labelling_area() {
    static std::vector<uint8_t> area(kLabelWorkBytes);
    return area.data();
}

struct Prepared {
    // A value no test expects, so a run that never reached the preparation cannot pass for a
    // result.
    int32_t rc = -99;
    std::vector<uint8_t> work;  // the working image after the preparation
    // The number of labels before the preparation, from which a test works out how many should
    // have been removed.
    int32_t labelsBefore = 0;
};

struct Preparation : ::testing::Test {
    // Tests that loop over cases call this again by hand, because gtest runs it only once per test
    // and the record of the last case would remain.
    void SetUp() override {
        set_table_params();
        set_table_switches();
        call = Call{};
        form_pipelines() = FormPipelines{mono, colour};
    }
    // Puts the real pipelines back, since the table of pipelines is shared with other tests in the
    // same program.
    void TearDown() override { form_pipelines_reset(); }

    // Labels the page (width a multiple of 8) and runs the preparation on it.
    Prepared run(const FormCanvas& page, uint8_t* grey = nullptr, int32_t threePass = 0, int32_t linesOnly = 0) {
        Prepared out;
        const int W = page.width(), H = page.height();
        out.work = page.bits1(W / 8);
        // Comes from the engine's allocator because both the labelling and the preparation get the
        // address of this pointer; whatever it holds at the end is freed by the matching call.
        XYLABEL* labels = static_cast<XYLABEL*>(ocr_mem_calloc(kLabelRecords, sizeof(XYLABEL), OCR_MEM_HERE));
        int32_t count = 0;
        EXPECT_GE(lbefs_xy2(out.work.data(), nullptr, labelling_area(), W, 0, 0, W - 1, H - 1, &count, &labels), 0);
        out.labelsBefore = count;
        int32_t map = 0;
        // Deliberately not null, and never dereferenced here: it shows whether the preparation
        // clears the output before the pipeline sees it. The count of -1 serves the same purpose.
        SELHYOU* tables = reinterpret_cast<SELHYOU*>(&map);
        int32_t tableCount = -1;
        // The same buffer goes in for all three images, so every pixel the preparation erases
        // shows up in the returned work image. A null grey image comes with a size of 0 x 0.
        out.rc = sel_kk_getdata(out.work.data(), out.work.data(), out.work.data(), W, H, 200, &labels, count,
                                &tables, &tableCount, 0, grey, grey ? W : 0, grey ? H : 0,
                                threePass ? &map : nullptr, linesOnly, threePass);
        ocr_mem_free(labels, OCR_MEM_HERE);
        return out;
    }
};

// n dashes down from (x, y): each w x h, `gap` white rows apart, x1 shifted by the offsets.
void vertical_dashes(FormCanvas& c, int x, int y, int n, int w, int h, int gap, std::vector<int> offsets = {}) {
    for (int i = 0; i < n; ++i) {
        // The offsets repeat: with {0, 1, 2, 1} the fifth dash is back at offset 0.
        const int dx = offsets.empty() ? 0 : offsets[i % offsets.size()];
        c.fill(x + dx, y, x + dx + w - 1, y + h - 1, kInk);
        // The next dash starts h + gap rows down; 10 and 8 give a pitch of 18.
        y += h + gap;
    }
}

void horizontal_dashes(FormCanvas& c, int x, int y, int n, int w, int h, int gap) {
    for (int i = 0; i < n; ++i) c.fill(x + i * (w + gap), y, x + i * (w + gap) + w - 1, y + h - 1, kInk);
}

// Counts whole bytes, padding bits at the row ends included, so those have to be white for the
// totals to hold.
int black(const std::vector<uint8_t>& bits) {
    int n = 0;
    for (uint8_t b : bits) n += __builtin_popcount(b);
    return n;
}

TEST_F(Preparation, VerticalDashChainsNeedFiveDashesWithinTheGapAndXTolerance) {
    struct Case {
        int dashes, secondDashes;  // a second chain 40 rows below the first, 0 for none
        size_t candidates;
    };
    // Five dashes make a candidate and four do not. The last two cases show that each chain is
    // counted on its own: a second chain of four is not joined to the five above it.
    for (const Case k : {Case{5, 0, 1}, Case{4, 0, 0}, Case{5, 5, 2}, Case{5, 4, 1}}) {
        SetUp();
        FormCanvas page(400, 400);
        vertical_dashes(page, 100, 20, k.dashes, 3, 10, 8, {0, 1, 2, 1});
        // Five dashes from row 20 end at row 101, so 20 + 90 - 8 = 102 is the first row below
        // them; 40 more white rows put the second chain at 142, too far away to continue the
        // first.
        const int second = 20 + k.dashes * 18 - 8 + 40;
        if (k.secondDashes) vertical_dashes(page, 100, second, k.secondDashes, 3, 10, 8);
        const Prepared p = run(page);
        ASSERT_EQ(0, p.rc);
        ASSERT_TRUE(call.called);
        ASSERT_EQ(k.candidates, call.tate.size()) << k.dashes << " " << k.secondDashes;
        // Only the dashes of chains that became candidates leave the label table; those of a short
        // chain stay.
        const int chained = (k.dashes >= 5 ? k.dashes : 0) + (k.secondDashes >= 5 ? k.secondDashes : 0);
        EXPECT_EQ(p.labelsBefore - chained, call.labelCount);
        EXPECT_TRUE(call.yoko.empty());
        if (k.candidates == 0) {
            EXPECT_EQ(k.dashes * 30, black(p.work));  // the dashes stay on the image and in the labels
            continue;
        }
        const VLINE& v = call.tate[0];
        // The candidate's box is the union of its dashes: offsets 0 to 2 and a width of 3 give 100
        // to 104, and the fifth dash ends at 20 + 72 + 9 = 101.
        EXPECT_EQ(100, v.x1);
        EXPECT_EQ(104, v.x2);
        EXPECT_EQ(20, v.topY);
        EXPECT_EQ(20 + 4 * 18 + 9, v.bottomY);
        EXPECT_EQ(0, v.y1);
        EXPECT_EQ(0, v.y2);
        EXPECT_EQ(1, v.kind);
        EXPECT_EQ(0, v.order);
        EXPECT_EQ(0, v.link);
        // The last dash (x1 = 100) lies on the left of the box: towards x1.
        EXPECT_EQ(-1, call.tateDir[0]);
        EXPECT_EQ(0, call.tateSpans[0].first);
        EXPECT_EQ(4, call.tateSpans[0].last);
        ASSERT_EQ(static_cast<size_t>(chained), call.tateBoxes.size());
        // Each dash keeps its own box beside the candidate's: the third one is shifted by 2 and
        // starts 2 * 18 rows down.
        EXPECT_EQ(102, call.tateBoxes[2].x1);
        EXPECT_EQ(20 + 36, call.tateBoxes[2].y1);
        if (k.candidates == 2) {
            EXPECT_EQ(second, call.tate[1].topY);
            EXPECT_EQ(1, call.tate[1].order);
            // The second candidate's dashes follow the first one's in the shared box list, so its
            // span starts at 5.
            EXPECT_EQ(5, call.tateSpans[1].first);
        }
        // Each dash has 3 * 10 = 30 black pixels. Dashes of a candidate are erased from the image,
        // so only a chain that was too short adds to the total: 4 * 30 = 120 in the last case.
        EXPECT_EQ((k.dashes >= 5 ? 0 : k.dashes * 30) + (k.secondDashes && k.secondDashes < 5 ? k.secondDashes * 30 : 0),
                  black(p.work));
    }
}

TEST_F(Preparation, HorizontalDashRowsNeedFifteenDashes) {
    // The two sides of the limit: 15 dashes make a row, 14 remain ordinary components.
    for (const int n : {15, 14}) {
        SetUp();
        FormCanvas page(400, 200);
        horizontal_dashes(page, 10, 50, n, 10, 3, 5);
        page.fill(30, 120, 80, 160, kInk);  // a larger component stays
        const Prepared p = run(page);
        ASSERT_EQ(0, p.rc);
        EXPECT_TRUE(call.tate.empty());
        if (n == 14) {
            EXPECT_TRUE(call.yoko.empty());
            // The 14 dashes and the large component are all still labelled.
            EXPECT_EQ(15, call.labelCount);
            continue;
        }
        ASSERT_EQ(1u, call.yoko.size());
        const HLINE& l = call.yoko[0];
        EXPECT_EQ(10, l.leftX);
        // The dashes have a pitch of 10 + 5 = 15, so the last starts at 10 + 14 * 15 = 220 and
        // ends at 229.
        EXPECT_EQ(10 + 14 * 15 + 9, l.rightX);
        EXPECT_EQ(50, l.y1);
        EXPECT_EQ(52, l.y2);
        EXPECT_EQ(0, l.x1);
        EXPECT_EQ(0, l.x2);
        EXPECT_EQ(1, l.kind);
        EXPECT_EQ(1, l.pairing);
        EXPECT_EQ(-1, call.yokoDir[0]);
        EXPECT_EQ(14, call.yokoSpans[0].last);
        ASSERT_EQ(15u, call.yokoBoxes.size());
        EXPECT_EQ(10 + 15 * 7, call.yokoBoxes[7].x1);
        EXPECT_EQ(1, call.labelCount);
        // Only the large component is left: 30 to 80 and 120 to 160, both ends included.
        EXPECT_EQ(51 * 41, black(p.work));
    }
}

TEST(DottedOverlaps, TheShorterVerticalCandidateGoesAndTheLongerOneTooWhenAboveAFifteenthOfIt) {
    set_table_params();
    // Against a line of length 100, a neighbour of 10 goes alone, while one of 20 takes the longer
    // line with it.
    for (const int shortLength : {10, 20}) {
        VLINE lines[3] = {};
        lines[0].x1 = 100, lines[0].x2 = 102, lines[0].topY = 0, lines[0].bottomY = 100;
        // Lies 15 columns to the right of the first line and within its rows, so the two compete;
        // the line at 300 is far from both and has to survive in either case.
        lines[1].x1 = 117, lines[1].x2 = 119, lines[1].topY = 40, lines[1].bottomY = 40 + shortLength;
        lines[2].x1 = 300, lines[2].x2 = 302, lines[2].topY = 0, lines[2].bottomY = 50, lines[2].order = 2;
        int8_t dir[3] = {1, -1, 1};
        TENSENSPAN spans[3] = {{0, 4}, {5, 9}, {10, 14}};
        const int32_t left = drop_tate_tensen_overlaps(lines, dir, spans, 3);
        // Closes up the three parallel arrays in place and returns how many candidates are left;
        // entries from there on no longer count.
        if (shortLength == 10) {
            ASSERT_EQ(2, left);
            EXPECT_EQ(100, lines[0].bottomY);
            EXPECT_EQ(300, lines[1].x1);
            // The order number travels with its line and is not renumbered, and the span still
            // points at dashes 10 to 14.
            EXPECT_EQ(2, lines[1].order);
            EXPECT_EQ(10, spans[1].first);
        } else {
            ASSERT_EQ(1, left);
            EXPECT_EQ(300, lines[0].x1);
            EXPECT_EQ(1, dir[0]);
        }
    }
}

TEST(DottedOverlaps, HorizontalCandidatesOverlappingInXTwentyApartInYBothGo) {
    HLINE lines[3] = {};
    // The first two lines share columns 150 to 200 and are 20 rows apart from box to box. The
    // third has the first one's columns but lies far below, so nothing conflicts with it.
    lines[0].leftX = 10, lines[0].rightX = 200, lines[0].y1 = 50, lines[0].y2 = 52;
    lines[1].leftX = 150, lines[1].rightX = 400, lines[1].y1 = 72, lines[1].y2 = 74;
    lines[2].leftX = 10, lines[2].rightX = 200, lines[2].y1 = 300, lines[2].y2 = 302;
    int8_t dir[3] = {};
    TENSENSPAN spans[3] = {};
    ASSERT_EQ(1, drop_yoko_tensen_overlaps(lines, dir, spans, 3));
    // The survivor moves to the front of the array.
    EXPECT_EQ(300, lines[0].y1);
}

TEST_F(Preparation, MoreThanTheLabelLimitLeftGivesTwentyWithoutCallingThePipeline) {
    // The limit itself is still accepted; one label more is refused.
    for (const int32_t n : {150001, 150000}) {
        SetUp();
        std::vector<uint8_t> work(8 * 8);
        // One entry more than the labels, for the unused entry 0. The table is filled by hand
        // because an image this small could not hold so many components.
        XYLABEL* labels = static_cast<XYLABEL*>(ocr_mem_calloc(n + 1, sizeof(XYLABEL), OCR_MEM_HERE));
        for (int32_t i = 1; i <= n; ++i) labels[i] = XYLABEL{i, 0, 0, 40, 40, 0};  // neither dash nor dot
        SELHYOU* tables = nullptr;
        int32_t count = 0;
        // With a grey image the preparation builds no label table, which keeps 150000 labels out
        // of that step.
        const int32_t rc = sel_kk_getdata(work.data(), work.data(), work.data(), 64, 8, 200, &labels, n, &tables,
                                          &count, 0, reinterpret_cast<uint8_t*>(work.data()), 64, 8, nullptr, 0, 0);
        ocr_mem_free(labels, OCR_MEM_HERE);
        // The count is judged by what is left after dashes and dots are removed. These boxes of 41
        // x 41 are neither, so none of them drop out.
        EXPECT_EQ(n > 150000 ? 20 : 0, rc);
        EXPECT_EQ(n <= 150000, call.called);
    }
}

TEST_F(Preparation, SinglePixelComponentsLeaveTheImageAndTheLabels) {
    FormCanvas page(128, 64);
    // Three of the five dots sit in page corners, where looking at neighbours must not run off the
    // image.
    for (const auto& xy : {std::pair<int, int>{0, 0}, {127, 63}, {5, 30}, {60, 2}, {127, 0}}) page.set(xy.first, xy.second, kInk);
    page.fill(40, 20, 41, 20, kInk);  // two pixels: stays
    page.fill(80, 30, 100, 50, kInk);
    const Prepared p = run(page);
    ASSERT_EQ(0, p.rc);
    // Five dots, the two-pixel dash and the square.
    EXPECT_EQ(7, p.labelsBefore);
    ASSERT_EQ(2, call.labelCount);
    // The dash keeps its 2 pixels and the square its 21 * 21 = 441.
    EXPECT_EQ(2 + 21 * 21, black(p.work));
    for (int i = 1; i <= call.labelCount; ++i)
        EXPECT_FALSE(call.labels[i].x1 == call.labels[i].x2 && call.labels[i].y1 == call.labels[i].y2);
    // The fast path builds the label table over what is left: every label isolated or examined.
    EXPECT_TRUE(call.haveInf && call.haveFrames && call.haveIso);
    EXPECT_EQ(2, call.isoCount + call.examinedCount);
    EXPECT_FALSE(call.colour);
    // On this path the pipeline gets no label map, no work image and a three-pass flag of 0.
    EXPECT_EQ(nullptr, call.a28);
    EXPECT_EQ(nullptr, call.a29);
    EXPECT_EQ(0, call.a30);
    EXPECT_TRUE(call.tablesCleared);
    EXPECT_EQ(128, call.rowPixels);
    EXPECT_EQ(128, call.width);
    EXPECT_EQ(64, call.height);
    EXPECT_EQ(200, call.dpi);
    EXPECT_EQ(0, call.zero);
}

TEST_F(Preparation, AGreyPageSkipsTheLabelTableAndRunsTheColourPipeline) {
    FormCanvas page(400, 200);
    horizontal_dashes(page, 10, 50, 15, 10, 3, 5);
    page.fill(30, 120, 80, 160, kInk);
    // One byte per pixel, all white: only its presence matters here, as the double does not read
    // it.
    std::vector<uint8_t> grey(400 * 200, 255);
    run(page, grey.data());
    ASSERT_TRUE(call.called);
    EXPECT_TRUE(call.colour);
    EXPECT_FALSE(call.haveInf || call.haveFrames || call.haveIso);
    // The record starts at -1, so 0 means that the preparation passed empty counts along with the
    // null tables.
    EXPECT_EQ(0, call.isoCount);
    EXPECT_EQ(0, call.examinedCount);
    EXPECT_EQ(grey.data(), call.a28);
    EXPECT_EQ(400, reinterpret_cast<intptr_t>(call.a29));
    EXPECT_EQ(200, call.a30);
    EXPECT_EQ(1u, call.yoko.size());  // the dotted-line search still runs
}

TEST_F(Preparation, TheThreePassPathSkipsTheDottedLineSearchAndTheTable) {
    FormCanvas page(400, 400);
    vertical_dashes(page, 100, 20, 5, 3, 10, 8);
    page.set(300, 300, kInk);
    // The last two arguments switch on the three-pass path and the lines-only result.
    const Prepared p = run(page, nullptr, 1, 1);
    ASSERT_TRUE(call.called);
    EXPECT_FALSE(call.colour);
    // These five dashes would form a candidate on the ordinary path.
    EXPECT_TRUE(call.tate.empty());
    EXPECT_EQ(5, call.labelCount);  // the dot alone goes
    EXPECT_FALSE(call.haveInf || call.haveFrames || call.haveIso);
    // The run hands back its vector without copying the buffer, so the address can still be
    // compared. The label map was a local of that run, so only its being non-null is checked.
    EXPECT_EQ(p.work.data(), call.a29);
    EXPECT_NE(nullptr, call.a28);
    EXPECT_EQ(1, call.a30);
    EXPECT_EQ(1, call.linesOnly);
}

// Line outputs: old records carry segment lists that move with kept lines.
SELKEISEN* old_outputs(int n) {
    auto* a = static_cast<SELKEISEN*>(ocr_mem_calloc(n, sizeof(SELKEISEN), OCR_MEM_HERE));
    for (int i = 0; i < n; ++i) {
        a[i].segments = static_cast<SELSEGMENT*>(ocr_mem_calloc(1, sizeof(SELSEGMENT), OCR_MEM_HERE));
        // A mark that tells which record a segment list came from: 1002 belongs to record 2.
        a[i].segments->x1 = 1000 + i;
        a[i].segmentCount = 1;
    }
    return a;
}

// Takes the count left after the call, not the one allocated: each remaining record owns its list,
// and a null array comes with a count of 0.
void release_outputs(SELKEISEN* a, int n) {
    for (int i = 0; i < n; ++i) ocr_mem_free(a[i].segments, OCR_MEM_HERE);
    ocr_mem_free(a, OCR_MEM_HERE);
}

TEST(LineOutputs, KeptLinesAreReportedWithTheirEndsAndSegmentLists) {
    set_table_switches();
    // With lines only, each line that is not withdrawn is reported; otherwise a line needs the
    // cell flag or has to be a diagonal.
    for (const int linesOnly : {1, 0}) {
        HLINE h[4] = {};
        VLINE v[2] = {};
        for (int i = 0; i < 4; ++i) {
            // Every end coordinate gets a value of its own, so a swapped pair would show.
            // Horizontal lines report leftY and rightY as their y ends, vertical ones topX and
            // bottomX as their x ends.
            h[i].x1 = 10 * i, h[i].x2 = 10 * i + 50, h[i].leftY = 100 + i, h[i].rightY = 200 + i;
            h[i].thickness = 1.5f;
        }
        h[0].usedByCell = 1;
        h[1].link = -1;  // withdrawn: never reported
        // Set to show that the withdrawal wins over the cell flag.
        h[1].usedByCell = 1;
        h[2].kind = 3;   // a diagonal stroke: kept also without the flag
        for (int i = 0; i < 2; ++i) v[i].topX = 7 + i, v[i].bottomX = 9 + i, v[i].y1 = 20, v[i].y2 = 80;
        SELHYOU t{};
        t.hlines = old_outputs(4);
        t.hlineCount = 4;
        t.vlines = old_outputs(2);
        t.vlineCount = 2;
        ASSERT_EQ(0, sel_kk_lines(h, 4, v, 2, 0, 0, 0, 0, &t, linesOnly));
        ASSERT_EQ(linesOnly ? 3 : 2, t.hlineCount);
        const SELKEISEN& first = t.hlines[0];
        EXPECT_EQ(0, first.x1);
        EXPECT_EQ(100, first.y1);
        EXPECT_EQ(50, first.x2);
        EXPECT_EQ(200, first.y2);
        EXPECT_EQ(1, first.one);
        EXPECT_EQ(0, first.line);
        EXPECT_FLOAT_EQ(1.5f, first.thickness);
        ASSERT_NE(nullptr, first.segments);
        EXPECT_EQ(1000, first.segments->x1);
        EXPECT_EQ(2, t.hlines[1].line);
        EXPECT_EQ(3, t.hlines[1].kind);
        // The segment list moved up from record 2 together with its line.
        EXPECT_EQ(1002, t.hlines[1].segments->x1);
        EXPECT_EQ(-1, h[1].link);
        if (linesOnly) {
            EXPECT_EQ(3, t.hlines[2].line);
            ASSERT_EQ(2, t.vlineCount);
            EXPECT_EQ(8, t.vlines[1].x1);
            EXPECT_EQ(20, t.vlines[1].y1);
            EXPECT_EQ(10, t.vlines[1].x2);
            EXPECT_EQ(80, t.vlines[1].y2);
            EXPECT_EQ(1, t.vlines[1].segments->x1 - 1000);
        } else {
            // Neither vertical line is used by a cell, so the array itself goes and the pointer
            // becomes null.
            EXPECT_EQ(0, t.vlineCount);
            EXPECT_EQ(nullptr, t.vlines);
        }
        release_outputs(t.hlines, t.hlineCount);
        release_outputs(t.vlines, t.vlineCount);
    }
}

TEST_F(Preparation, TableMain1HandsTheRealPreparationsCandidatesAndLabelTableToThePipeline) {
    FormCanvas page(400, 400);
    vertical_dashes(page, 100, 20, 6, 3, 10, 8);
    page.grid(200, 100, {60, 60}, {40, 40}, 2);
    page.set(350, 350, kInk);
    std::vector<uint8_t> bits = page.bits1();
    HYOUALL out{};
    // The same buffer serves as page images A and B. The pipeline is still the double, so the run
    // succeeds without tables and only what reached the double is checked.
    ASSERT_EQ(0, TableMain1(bits.data(), bits.data(), 400, 400, 0, 100, &out, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0));
    FreeHYOUALL(out);
    ASSERT_TRUE(call.called);
    ASSERT_EQ(1u, call.tate.size());
    EXPECT_EQ(6u, call.tateBoxes.size());
    // The six dashes became a candidate and the dot was erased, while the rules of the grid touch
    // and form a single component.
    EXPECT_EQ(1, call.labelCount);  // the grid alone
    EXPECT_EQ(1, call.isoCount + call.examinedCount);
    EXPECT_EQ(100, call.dpi);
}

struct Noise : ::testing::Test {
    // Allocated by the noise deletion and owned by the fixture, which frees it before the next
    // call and at the end.
    uint8_t* work = nullptr;
    void SetUp() override { set_table_params(); }
    void TearDown() override { ocr_mem_free(work, OCR_MEM_HERE); }
    int32_t clean(std::vector<uint8_t>& page, int w, int h, int R, const std::vector<VLINE>& tate = {},
                  const std::vector<HLINE>& yoko = {}) {
        // The page size and reduction reach the noise deletion through globals, so they are set
        // before each call.
        page_width = w;
        page_height = h;
        page_reduction = R;
        ocr_mem_free(work, OCR_MEM_HERE);
        work = nullptr;
        // The resolution is that of the reduced image: a 300 dpi page at reduction 2 gives 150.
        return delnoise(page.data(), static_cast<int32_t>(tate.size()), static_cast<int32_t>(yoko.size()),
                        tate.data(), yoko.data(), &work, R == 1 ? 100 : 150, labelling_area(), nullptr);
    }
};

// Rows are padded to whole bytes and the leftmost pixel is the highest bit: x = 10 is bit 5 of
// byte 1.
bool at(const std::vector<uint8_t>& page, int w, int x, int y) {
    return (page[static_cast<size_t>(y) * ((w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
}

TEST_F(Noise, DotsGoEverywhereAndSmallDashesOnlyInsideACandidatesBand) {
    const int w = 61, h = 60;  // rows of 8 bytes, not 61 / 8
    FormCanvas c(w, h);
    // Pixel 60 lies in the last, partly used byte of its row, so a row length of 61 / 8 = 7 bytes
    // would miss it.
    for (const auto& xy : {std::pair<int, int>{0, 0}, {60, 0}, {0, 59}, {60, 59}, {30, 5}}) c.set(xy.first, xy.second, kInk);
    c.fill(21, 30, 24, 30, kInk);  // inside the vertical band
    c.fill(40, 30, 43, 30, kInk);  // outside every band
    c.fill(10, 41, 13, 41, kInk);  // inside the horizontal band
    c.fill(2, 12, 2, 50, kInk);    // a tall stroke, not small
    std::vector<uint8_t> page = c.bits1();
    VLINE v{};
    v.x1 = 20, v.x2 = 25, v.topY = 10, v.bottomY = 50;
    HLINE l{};
    l.leftX = 5, l.rightX = 55, l.y1 = 40, l.y2 = 42;
    ASSERT_EQ(0, clean(page, w, h, 1, {v}, {l}));
    // What stays is the dash outside the bands with 4 pixels and the tall stroke with 39, rows 12
    // to 50.
    EXPECT_EQ(4 + 39, black(page));
    for (int x = 40; x <= 43; ++x) EXPECT_TRUE(at(page, w, x, 30));
    EXPECT_TRUE(at(page, w, 2, 30));
    ASSERT_NE(nullptr, work);
    // The work image is as wide as the padded row: 8 bytes, 64 pixels.
    EXPECT_EQ(64, work_width);
    EXPECT_EQ(60, work_height);
}

TEST_F(Noise, ASpeckClearsItsWholeBoxAlsoOverAnotherComponent) {
    FormCanvas c(64, 32);
    c.fill(10, 10, 10, 12, kInk);  // an L-shaped speck, box 10..12 x 10..12
    c.fill(10, 12, 12, 12, kInk);
    // Two columns and two rows separate the bar's first pixel from the nearest pixels of the
    // speck, so they are labelled apart although their boxes overlap.
    c.fill(12, 10, 40, 10, kInk);  // a bar starting inside the speck's box, not touching it
    std::vector<uint8_t> page = c.bits1();
    ASSERT_EQ(0, clean(page, 64, 32, 1));
    EXPECT_FALSE(at(page, 64, 12, 10));
    EXPECT_TRUE(at(page, 64, 13, 10));
    // The bar loses the one pixel at x = 12 that lies in the speck's box: 29 - 1 = 28. The speck's
    // own 5 are gone.
    EXPECT_EQ(28, black(page));
}

TEST_F(Noise, AtReductionTwoA26PixelWideComponentIsNeverSmall) {
    FormCanvas c(128, 100);
    c.fill(10, 10, 35, 21, kInk);  // 26 x 12: 52 > 50
    c.fill(50, 40, 74, 51, kInk);  // 25 x 12: erased inside the band
    std::vector<uint8_t> page = c.bits1();
    VLINE v{};
    v.x1 = 0, v.x2 = 40, v.topY = 0, v.bottomY = 40;
    ASSERT_EQ(0, clean(page, 128, 100, 2, {v}));
    // The wider component remains whole, with its 312 pixels, although it lies inside the
    // candidate's box.
    EXPECT_EQ(26 * 12, black(page));
    EXPECT_EQ(64, work_width);  // 300 dpi page stretched by 2
    EXPECT_EQ(50, work_height);
}

TEST_F(Noise, ABlankPageGoesStraightToTheStretch) {
    std::vector<uint8_t> page(16 * 40);
    // With nothing to label, the work image is still made and halved, since later steps depend on
    // it: 128 x 40 becomes 64 x 20.
    ASSERT_EQ(0, clean(page, 128, 40, 2));
    ASSERT_NE(nullptr, work);
    EXPECT_EQ(64, work_width);
    EXPECT_EQ(20, work_height);
}

}  // namespace
