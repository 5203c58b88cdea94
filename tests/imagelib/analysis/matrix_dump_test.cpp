// Circle fitting, and the dumps of segments, arcs, strokes and labels against their
// expected texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ImpMatrix.h"
#include "analysis_test_util.h"
#include "test_root.h"

namespace {

using namespace CImpMatrix;

// Points of a circle, one every `step` degrees from `from` to `to` (both included).
std::vector<POINT> arc_points(double cx, double cy, double r, double from, double to, double step) {
    std::vector<POINT> pts;
    // The small tolerance keeps the end point when repeated adding overshoots `to` by a rounding
    // error. From 0 to 360 in steps of 5 this gives 73 points, the last equal to the first.
    for (double a = from; a <= to + 1e-9; a += step) {
        const double t = a * 3.14159265358979323846 / 180;
        // Rounding to whole pixels moves a point by up to half a pixel on each axis, so fits of
        // these points are compared with a tolerance.
        pts.push_back({(LONG)std::lround(cx + r * std::cos(t)), (LONG)std::lround(cy + r * std::sin(t))});
    }
    return pts;
}

TEST(Circle, DefaultsAndPointSetsTooSmallOrDegenerate) {
    CIMP_CIRCLE_PARAM p = {0, 0, 0};
    ApporoximateCircleParamSet(&p);
    EXPECT_EQ(p.min_radius, 11.0);
    EXPECT_EQ(p.max_error, 0.6);
    EXPECT_EQ(p.min_sagitta, 3);

    POINT c = {-1, -1};
    int r = -1;
    double err = -1, angle = -1;
    // Equal end points leave two distinct points, which do not fix a circle; the collinear set
    // below has no finite circle, and the last call passes too few points.
    const POINT closing[3] = {{0, 0}, {10, 3}, {0, 0}};
    EXPECT_EQ(ApporoximateCircle(&c, &r, &err, &angle, closing, 3, nullptr), 0);
    const POINT line[3] = {{0, 0}, {1, 1}, {2, 2}};
    EXPECT_EQ(ApporoximateCircle(&c, &r, &err, &angle, line, 3, nullptr), 0);
    EXPECT_EQ(ApporoximateCircle(&c, &r, &err, &angle, line, 2, nullptr), 0);
    EXPECT_EQ(c.x, -1);  // nothing written
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err, -1);
}

TEST(Circle, RadiusTenIsBelowTheDefaultMinimumButItsCircleIsWritten) {
    // Stopping at 350 gives 36 distinct points, with no repeated closing point.
    const std::vector<POINT> pts = arc_points(50, 40, 10, 0, 350, 10);
    POINT c = {-1, -1};
    int r = -1;
    double err = -1, angle = -1;
    // The centre and radius are stored before the radius is held against the minimum of 11, so a
    // caller must go by the return value and not by whether the outputs changed.
    EXPECT_EQ(ApporoximateCircle(&c, &r, &err, &angle, pts.data(), (int)pts.size(), nullptr), 0);
    EXPECT_EQ(c.x, 50);
    EXPECT_EQ(c.y, 40);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(err, -1);  // stopped before the error
}

TEST(Circle, TurnedAngleAndTheSagittaOfShortArcs) {
    // The sagitta is r * (1 - cos(turn / 2)). Radius 20 over 60 degrees gives 20 * 0.134 = 2.7 and
    // fails the limit of 3; radius 40 gives 5.4 and passes. Radius 100 over 30 degrees gives 3.4,
    // enough by itself, so that row is refused for its turn alone: 0.52 against 0.79.
    struct Case {
        double r, from, to;
        int result;
        double angle;  // expected turn
    } cases[] = {
        {30, 0, 360, 1, 2 * M_PI},  // closed: the last point repeats the first
        {30, 0, 180, 1, M_PI},
        {100, 0, 30, 0, M_PI / 6},  // below a quarter of pi
        {20, 0, 60, 0, M_PI / 3},   // sagitta 2.7 below 3
        {40, 0, 60, 1, M_PI / 3},   // sagitta 5.4
    };
    // Short arcs of whole pixels fit within a pixel or so.
    for (const Case& k : cases) {
        const std::vector<POINT> pts = arc_points(100, 100, k.r, k.from, k.to, 5);
        POINT c;
        int r = 0;
        double err = -1, angle = -1;
        // Refused rows go through the same checks below as accepted ones: the turn and sagitta
        // limits are applied after centre, radius, error and angle have all been written.
        EXPECT_EQ(ApporoximateCircle(&c, &r, &err, &angle, pts.data(), (int)pts.size(), nullptr), k.result) << k.to;
        EXPECT_NEAR(c.x, 100, 1);
        EXPECT_NEAR(c.y, 100, 1);
        EXPECT_NEAR(r, k.r, 1);
        // Pixel rounding at the two ends shifts the measured turn more on a short arc, so arcs
        // under 180 degrees get the wider tolerance.
        EXPECT_NEAR(angle, k.angle, k.to >= 180 ? 0.01 : 0.07) << k.to;
        EXPECT_GE(err, 0.0);
        EXPECT_LT(err, 0.5);
    }
    // A tight error limit refuses points that stray from the circle.
    std::vector<POINT> rough = arc_points(100, 100, 30, 0, 180, 5);
    // Every second point moves 3 pixels right. The resulting error is too large for the limit of
    // 0.01 but still passes the default 0.6, as the last call shows.
    for (size_t i = 0; i < rough.size(); i += 2) rough[i].x += 3;
    CIMP_CIRCLE_PARAM strict = {11.0, 0.01, 3};
    POINT c;
    int r;
    double err, angle = -1;
    EXPECT_EQ(ApporoximateCircle(&c, &r, &err, &angle, rough.data(), (int)rough.size(), &strict), 0);
    // The error limit is tested before the turn is computed, so angle keeps its start value.
    EXPECT_EQ(angle, -1);
    EXPECT_EQ(ApporoximateCircle(&c, &r, &err, &angle, rough.data(), (int)rough.size(), nullptr), 1);
}

// ---- Dumps

class Dump : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        // Fields not set below must be zero, because the text table prints them.
        std::memset(v, 0, sizeof v);
        set(0, 0, 0, 3, 4);
        set(1, 3, 4, 6, 8);
        set(2, 9, 10, 11, 12);
        // The values differ from one another so that a swapped column shows up in the expected
        // text; the table prints aux2 before aux1, hence 12 ahead of 11.
        v[0].width = 2, v[0].arc = 7, v[0].stroke = 8, v[0].aux0 = 10, v[0].aux1 = 11, v[0].aux2 = 12, v[0].mark = -1;
        // A hidden segment is left out of the SVG but stays in the text dumps, with 1 in the sixth
        // column.
        v[1].hidden = 1;
        v[1].width = 1;
    }
    void set(int i, LONG x1, LONG y1, LONG x2, LONG y2) { v[i].x1 = x1, v[i].y1 = y1, v[i].x2 = x2, v[i].y2 = y2; }
    std::string path(const char* name) const { return root() + "/" + name; }
    std::string text(const char* name) const { return testsupport::read_file(path(name)); }
    CIMP_VECTOR v[3];
};

// Short row form used inside arc, stroke and label dumps: it ends after the stroke column, without
// the aux and mark values. The seventh column is the segment length, here 5 for a step of 3 by 4.
const char kLine0[] = "    0     0     3     4   2  0     5     7     8\n";
const char kLine1[] = "    3     4     6     8   1  1     5     0     0\n";

TEST_F(Dump, SvgHasTheVisibleSegmentsAndTheCircles) {
    const CIMP_CIRCLE circles[1] = {{5, 6, 7, 0, 0.0, 0.0}};
    // The extension is matched without regard to case, so .SVG and .svg both select the SVG form.
    DumpVector(path("x.SVG").c_str(), v, 3, circles, 1);
    EXPECT_EQ(text("x.SVG"),
              "<svg>\n"
              "<line x1=\"0\" y1=\"0\" x2=\"3\" y2=\"4\" stroke-width=\"3\" stroke=\"#ff0000\" />\n"
              "<line x1=\"9\" y1=\"10\" x2=\"11\" y2=\"12\" stroke-width=\"3\" stroke=\"#ff0000\" />\n"
              "<circle cx=\"5\" cy=\"6\" r=\"7\" fill=\"none\" stroke-width=\"3\" stroke=\"#ff0000\" />\n"
              "</svg>\n");
    // A null circle array means no circles, even with a count of 5.
    DumpVector(path("y.svg").c_str(), v, 1, nullptr, 5);
    EXPECT_EQ(text("y.svg"),
              "<svg>\n<line x1=\"0\" y1=\"0\" x2=\"3\" y2=\"4\" stroke-width=\"3\" stroke=\"#ff0000\" />\n</svg>\n");
}

TEST_F(Dump, OtherExtensionsGiveTheTextTableWithoutCircles) {
    const CIMP_CIRCLE circles[1] = {{5, 6, 7, 0, 0.0, 0.0}};
    // The last extension decides, so x.svg.bak is written as text. In the third row the length of
    // (9,10) to (11,12), 2.83, is cut to 2, not rounded.
    for (const char* name : {"x.txt", "x.svg.bak", "noextension"}) {
        DumpVector(path(name).c_str(), v, 3, circles, 1);
        EXPECT_EQ(text(name),
                  "    0     0     3     4   2  0     5     7     8    10    12    11    -1\n"
                  "    3     4     6     8   1  1     5     0     0     0     0     0     0\n"
                  "    9    10    11    12   0  0     2     0     0     0     0     0     0\n")
            << name;
    }
}

TEST_F(Dump, ArcsStrokesAndLabels) {
    // The first two values are an inclusive range in segList, whose entries index v: 0 to 1 gives
    // nvec = 2.
    const CIMP_ARCTBL arcs[1] = {{0, 1, 0, 0, -1, -1, 0}};
    const int segList[2] = {0, 1};
    DumpArc(path("arc.txt").c_str(), arcs, 1, segList, v, 3);
    EXPECT_EQ(text("arc.txt"), std::string("Arc 0 : n1 = 0 n2 = 1 nvec = 2\n") + "\t   0: " + kLine0 + "\t   1: " + kLine1);

    const CIMP_STROKE strokes[1] = {{0, 0, {0, 0, 0, 0}}};
    // The top bit is a flag beside the arc index. It is masked off for the lookup, so arc 0 is
    // dumped, while the heading prints the raw value as a signed number.
    const int arcList[1] = {(int)0x80000000};
    DumpStroke(path("stroke.txt").c_str(), strokes, 1, arcList, arcs, 1, segList, v, 3);
    EXPECT_EQ(text("stroke.txt"), std::string("Stroke 0 : n1 = 0 n2 = 0 narc = 1\n") +
                                      "\tArc -2147483648 : n1 = 0 n2 = 1 nvec = 2\n" + "\t\t   0: " + kLine0 +
                                      "\t\t   1: " + kLine1);

    // An end one below the start marks an empty range: the second label runs from 1 to 0, giving
    // narc = 0, and labelArcs is not read for it.
    const CIMP_VECLABEL labels[2] = {{0, 0, {0, 0, 6, 8}, 0}, {1, 0, {1, 2, 3, 4}, 0}};
    const int labelArcs[1] = {0};
    DumpLabel(path("label.txt").c_str(), labels, 2, labelArcs, arcs, 1, segList, v, 3);
    EXPECT_EQ(text("label.txt"), std::string("VEC LABEL DATA\n") + "\nLbl 0: narc = 1  rect = 0 0 6 8\n" +
                                     "      Arc 0 : nvec = 2\n" + "\t   0: " + kLine0 + "\t   1: " + kLine1 +
                                     "\nLbl 1: narc = 0  rect = 1 2 3 4\n");
}

TEST_F(Dump, InvalidIndexesAreReportedInTheFileAndRaise) {
    const CIMP_ARCTBL arcs[1] = {{0, 1, 0, 0, -1, -1, 0}};
    // Index 5 lies past the three segments. Entry 0 is valid and comes first, so its row is
    // already in the file when the dump stops.
    const int badSeg[2] = {0, 5};
    EXPECT_IMP_CODE(DumpArc(path("arc.txt").c_str(), arcs, 1, badSeg, v, 3), 0xE0002402);
    EXPECT_EQ(text("arc.txt"), std::string("Arc 0 : n1 = 0 n2 = 1 nvec = 2\n") + "\t   0: " + kLine0 +
                                   "Invalid vector index: nv = 5 nvec = 3\n");

    const CIMP_STROKE strokes[1] = {{0, 0, {0, 0, 0, 0}}};
    // The message shows the index with the flag removed: 3, against a count of 1. The arc index is
    // checked before its segments, so the bad entry in badSeg is not reached.
    const int badArc[1] = {3 | (int)0x80000000};
    EXPECT_IMP_CODE(DumpStroke(path("stroke.txt").c_str(), strokes, 1, badArc, arcs, 1, badSeg, v, 3), 0xE0002402);
    EXPECT_EQ(text("stroke.txt"), "Stroke 0 : n1 = 0 n2 = 0 narc = 1\nInvalid arc index: na = 3 narc = 1\n");

    const CIMP_VECLABEL labels[1] = {{0, 0, {0, 0, 6, 8}, 0}};
    const int badLabelArc[1] = {4};
    EXPECT_IMP_CODE(DumpLabel(path("label.txt").c_str(), labels, 1, badLabelArc, arcs, 1, badSeg, v, 3), 0xE0002402);
    EXPECT_EQ(text("label.txt"), "VEC LABEL DATA\n\nLbl 0: narc = 1  rect = 0 0 6 8\nInvalid arc index: na = 4 narc = 1\n");
    // With a valid arc the dump goes one level deeper and stops at the bad segment instead, after
    // the arc heading and its first row.
    const int goodLabelArc[1] = {0};
    EXPECT_IMP_CODE(DumpLabel(path("label.txt").c_str(), labels, 1, goodLabelArc, arcs, 1, badSeg, v, 3), 0xE0002402);
    EXPECT_EQ(text("label.txt"), std::string("VEC LABEL DATA\n\nLbl 0: narc = 1  rect = 0 0 6 8\n") +
                                     "      Arc 0 : nvec = 2\n" + "\t   0: " + kLine0 +
                                     "Invalid vector index: nv = 5 nvec = 3\n");
}

TEST_F(Dump, UnwritablePathRaises) {
    // The parent folders do not exist, and the dump does not create them, so opening the file
    // fails.
    const std::string missing = path("no/such/folder/x.svg");
    try {
        DumpVector(missing.c_str(), v, 3, nullptr, 0);
        ADD_FAILURE() << "no exception";
    } catch (const CImpException& e) {
        EXPECT_EQ((uint32_t)e.code, 0xE0002411u);
        // A find result of 0 means the text starts with this prefix. The part between the prefix
        // and the reason is not compared.
        EXPECT_EQ(std::string(e.text).find("cimp_matrix : "), 0u) << e.text;
        EXPECT_NE(std::string(e.text).find(": cannot open or write"), std::string::npos) << e.text;
    }
    const CIMP_ARCTBL arcs[1] = {{0, 1, 0, 0, -1, -1, 0}};
    const int segList[2] = {0, 1};
    EXPECT_IMP_CODE(DumpArc(missing.c_str(), arcs, 1, segList, v, 3), 0xE0002411);
    // A null path raises the same code as a file that cannot be opened; the null label arrays do
    // no harm with a count of 0.
    EXPECT_IMP_CODE(DumpLabel(nullptr, nullptr, 0, nullptr, arcs, 1, segList, v, 3), 0xE0002411);
}

}  // namespace
