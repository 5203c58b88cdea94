// Vectorization of skeletons, the polyline approximation and stroke widths.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ImpMatrix.h"
#include "ImpSettings.h"
#include "analysis_test_util.h"
#include "test_root.h"
#include "win32/paths.h"

namespace {

using antest::from_rows;
using CImpMatrix::CIMP_VECTOR;
using imgtest::bit;

struct Seg {
    LONG x1, y1, x2, y2;
    bool operator==(const Seg& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};

std::ostream& operator<<(std::ostream& os, const Seg& s) {
    return os << "(" << s.x1 << "," << s.y1 << ")-(" << s.x2 << "," << s.y2 << ")";
}

// Vectorizes the image and checks that every field but the ends is 0.
std::vector<Seg> vectorize(CImpImage& im, double tolerance) {
    CIMP_VECTOR* v = reinterpret_cast<CIMP_VECTOR*>(1);
    int n = -1;
    CImpMatrix::Vectorization(&v, &n, im, tolerance);
    EXPECT_NE(v, nullptr);  // also for no segment
    std::vector<Seg> out;
    for (int i = 0; i < n; i++) {
        out.push_back({v[i].x1, v[i].y1, v[i].x2, v[i].y2});
        EXPECT_EQ(v[i].crs1 | v[i].crs2 | v[i].arc | v[i].stroke | v[i].width | v[i].mark | v[i].hidden, 0);
    }
    CImpMatrix::Free(v);
    return out;
}

bool all_white(const CImpImage& im) {
    for (LONG y = 0; y < im.height; y++)
        for (LONG x = 0; x < im.width; x++)
            if (bit(im, x, y)) return false;
    return true;
}

TEST(Vectorization, IsolatedPixelStaysAndGivesNothing) {
    CImpImage im = from_rows({".....", "..#..", "....."});
    EXPECT_TRUE(vectorize(im, 1.0).empty());
    EXPECT_EQ(bit(im, 2, 1), 1);
}

TEST(Vectorization, HorizontalLineIsOneSegmentEndToEnd) {
    CImpImage im = from_rows({"..........", ".########.", ".........."});
    EXPECT_EQ(vectorize(im, 0.0), (std::vector<Seg>{{1, 1, 8, 1}}));
    EXPECT_TRUE(all_white(im));
}

TEST(Vectorization, TJunctionGivesThreeChainsMeetingAtTheErasedJunction) {
    CImpImage im = from_rows({
        ".........",
        ".#######.",
        "....#....",
        "....#....",
        "....#....",
        ".........",
    });
    EXPECT_EQ(vectorize(im, 1.0), (std::vector<Seg>{{1, 1, 4, 1}, {4, 1, 7, 1}, {4, 4, 4, 1}}));
    EXPECT_TRUE(all_white(im));
}

TEST(Vectorization, RingWithinTheToleranceGivesNothingAndIsErased) {
    const std::vector<std::string> ring = {".....", "..#..", ".#.#.", "..#..", "....."};
    CImpImage im = from_rows(ring);
    EXPECT_TRUE(vectorize(im, 2.0).empty());
    EXPECT_TRUE(all_white(im));
    // Tighter tolerances keep the farthest point, then the corners between.
    CImpImage tight = from_rows(ring);
    EXPECT_EQ(vectorize(tight, 1.0), (std::vector<Seg>{{2, 1, 2, 3}, {2, 3, 2, 1}}));
    CImpImage tighter = from_rows(ring);
    EXPECT_EQ(vectorize(tighter, 0.5), (std::vector<Seg>{{2, 1, 1, 2}, {1, 2, 2, 3}, {2, 3, 3, 2}, {3, 2, 2, 1}}));
}

TEST(Vectorization, BlackOnTheFirstOrLastRowIsRefusedBeforeAnythingChanges) {
    for (const auto& rows : {std::vector<std::string>{"..#..", ".###.", "....."},
                             std::vector<std::string>{".....", ".###.", "...#."}}) {
        CImpImage im = from_rows(rows);
        CImpImage before = im.Copy();
        CIMP_VECTOR* v = reinterpret_cast<CIMP_VECTOR*>(1);
        int n = 5;
        EXPECT_IMP_CODE(CImpMatrix::Vectorization(&v, &n, im, 1.0), 0xE0002401);
        EXPECT_EQ(v, nullptr);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(std::memcmp(im.img, before.img, (size_t)im.xbyte * im.height), 0);
    }
    CImpImage grey(8, 8, 300, 300, 8);
    CIMP_VECTOR* v;
    int n;
    EXPECT_IMP_CODE(CImpMatrix::Vectorization(&v, &n, grey, 1.0), 0xE0002401);
}

TEST(Vectorization, ThinnedShapesGiveSegmentsBetweenTheirBlackPixels) {
    for (unsigned seed = 1; seed <= 40; seed++) {
        CImpImage src = antest::random_image(30 + (LONG)seed, 24, 0.45, seed);
        CImpImage thin;
        CImpMatrix::Thinning(thin, src, seed % 3 == 0 ? "deutsch" : seed % 3 == 1 ? "tamura" : "zhang_and_suen");
        CImpImage before = thin.Copy();
        for (const Seg& s : vectorize(thin, 1.5)) {
            EXPECT_EQ(bit(before, s.x1, s.y1), 1) << seed << " " << s;
            EXPECT_EQ(bit(before, s.x2, s.y2), 1) << seed << " " << s;
        }
    }
}

class VectorizationLog : public testsupport::RootedTest {};

// A Deutsch skeleton on which the step table leads a trace back into its own chain.
TEST_F(VectorizationLog, TraceThatComesBackIntoItsChainStopsAndIsLogged) {
    CImpImage im = from_rows({
        "........",
        ".#...##.",
        "..#.#...",
        "...##...",
        "..##.#..",
        ".#..#...",
        "........",
    });
    CImpStatus::SetDebugLevel(1);
    const std::vector<Seg> segs = vectorize(im, 1.0);
    CImpStatus::SetDebugLevel(0);
    EXPECT_FALSE(segs.empty());
    const std::string log = testsupport::read_file(plat::temp_folder() + "/PICTKIT.log");
    EXPECT_NE(log.find("Vectorization: trace from (3, 3) came back to (3, 4)"), std::string::npos) << log;
}

// ---- Polylines

std::vector<Seg> polyline(const std::vector<POINT>& pts, double tolerance) {
    CIMP_VECTOR* v = reinterpret_cast<CIMP_VECTOR*>(1);
    int n = -1;
    CImpMatrix::PointsToVecs(&v, &n, pts.data(), (int)pts.size(), tolerance);
    std::vector<Seg> out;
    for (int i = 0; i < n; i++) out.push_back({v[i].x1, v[i].y1, v[i].x2, v[i].y2});
    if (n == 0) {
        EXPECT_EQ(v, nullptr);
    }
    CImpMatrix::Free(v);
    return out;
}

TEST(PointsToVecs, SplitsAtTheFarthestPointBeyondTheTolerance) {
    const std::vector<POINT> bend = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 2}};
    struct Case {
        std::vector<POINT> pts;
        double tolerance;
        std::vector<Seg> want;
    } cases[] = {
        {{}, 1.0, {}},
        {{{3, 3}}, 1.0, {}},
        {{{3, 3}, {3, 3}}, 1.0, {}},  // equal ends give no segment
        {{{1, 2}, {5, 2}}, 1.0, {{1, 2, 5, 2}}},
        {bend, 1.0, {{0, 0, 4, 2}}},  // 4 / sqrt(20) is within 1
        {bend, 0.5, {{0, 0, 2, 0}, {2, 0, 4, 2}}},
        {bend, 0.0, {{0, 0, 2, 0}, {2, 0, 4, 2}}},
        // Closed: the farthest point from the start against the tolerance squared.
        {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, 5.0, {{0, 0, 4, 4}, {4, 4, 0, 0}}},
        {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, 6.0, {}},
        {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, 0.0, {{0, 0, 4, 0}, {4, 0, 4, 4}, {4, 4, 0, 4}, {0, 4, 0, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(polyline(c.pts, c.tolerance), c.want) << c.pts.size() << " " << c.tolerance;
}

// ---- Widths

TEST(PixelWidth, RunsAcrossAndAlongTheStroke) {
    CImpImage im(12, 14, 300, 300, 1);
    im.Line(3, 1, 3, 11, 0, 1, 1);   // vertical line, 11 pixels
    im.Box(6, 4, 9, 6, 0, 0, 1);     // bar 4 wide, 3 high
    int h = -7, v = -7;
    EXPECT_EQ(CImpMatrix::GetPixelWidth(im, 0, 0, 5, &h, &v), 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(CImpMatrix::GetPixelWidth(im, 3, 6, 2, &h, &v), 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(v, 5);  // 2 maxRun + 1
    EXPECT_EQ(CImpMatrix::GetPixelWidth(im, 3, 6, 50, &h, &v), 1);
    EXPECT_EQ(v, 11);
    EXPECT_EQ(CImpMatrix::GetPixelWidth(im, 7, 5, 50, &h, &v), 3);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(CImpMatrix::GetPixelWidth(im, 7, 5, 50, nullptr, nullptr), 3);
    EXPECT_EQ(CImpMatrix::GetPixelWidth(im, -1, 5, 50, &h, &v), 0);
    EXPECT_EQ(CImpMatrix::GetPixelWidth(im, 3, 14, 50, &h, &v), 0);
    CImpImage grey(8, 8, 300, 300, 8);
    EXPECT_IMP_CODE(CImpMatrix::GetPixelWidth(grey, 1, 1, 5, &h, &v), 0xE0002401);

    // The bar at the midpoint, nothing at all, the bar at the quarter point, the bar at
    // the three-quarter point.
    const LONG ends[4][4] = {{5, 5, 10, 5}, {0, 13, 11, 13}, {5, 3, 13, 11}, {13, -1, 5, 7}};
    CIMP_VECTOR segs[4];
    std::memset(segs, 0, sizeof segs);
    for (int i = 0; i < 4; i++) segs[i].x1 = ends[i][0], segs[i].y1 = ends[i][1], segs[i].x2 = ends[i][2], segs[i].y2 = ends[i][3];
    CImpMatrix::SetVectorWidth(segs, 4, im, 10);
    EXPECT_EQ(segs[0].width, 3);
    EXPECT_EQ(segs[1].width, 1);
    EXPECT_EQ(segs[2].width, 3);
    EXPECT_EQ(segs[3].width, 3);
}

}  // namespace
