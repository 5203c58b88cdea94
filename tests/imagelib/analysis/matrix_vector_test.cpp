// Vectorization of skeletons, the polyline approximation and stroke widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// Equality includes direction: a segment and its reverse differ, so the expected lists below also
// fix which way each chain was traced.
struct Seg {
    LONG x1, y1, x2, y2;
    bool operator==(const Seg& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};

// Lets a failed comparison print the coordinates.
std::ostream& operator<<(std::ostream& os, const Seg& s) {
    return os << "(" << s.x1 << "," << s.y1 << ")-(" << s.x2 << "," << s.y2 << ")";
}

// Vectorizes the image and checks that every field but the ends is 0.
std::vector<Seg> vectorize(CImpImage& im, double tolerance) {
    // Starts the outputs at values no call would return, so that a call that leaves them unset is
    // noticed.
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
    // With no black neighbour there is no first step, so no chain starts and nothing is erased.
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
    // Chains start in row order: from the left end, then from the junction itself, then from the
    // foot at (4, 4). The third therefore runs up to the junction.
    EXPECT_EQ(vectorize(im, 1.0), (std::vector<Seg>{{1, 1, 4, 1}, {4, 1, 7, 1}, {4, 4, 4, 1}}));
    EXPECT_TRUE(all_white(im));
}

TEST(Vectorization, RingWithinTheToleranceGivesNothingAndIsErased) {
    const std::vector<std::string> ring = {".....", "..#..", ".#.#.", "..#..", "....."};
    CImpImage im = from_rows(ring);
    // The chain is closed at (2, 1), and its farthest point (2, 3) lies exactly 2 away. A distance
    // equal to the tolerance does not split, so nothing is left.
    EXPECT_TRUE(vectorize(im, 2.0).empty());
    EXPECT_TRUE(all_white(im));
    // Tighter tolerances keep the farthest point, then the corners between.
    CImpImage tight = from_rows(ring);
    // The distance 2 now splits the ring at (2, 3), while the corners (1, 2) and (3, 2) lie
    // exactly 1 from that chord and are dropped. At 0.5 below they are kept.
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
        // Compares whole rows of bytes, padding included, so the check for black border rows must
        // come before the first erased pixel.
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
        // Vectorization erases the chains it follows, so the skeleton has to be kept for the
        // checks.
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
    // The log is checked with the debug level at 1; it goes back to 0 so that later tests do not
    // run with it raised.
    CImpStatus::SetDebugLevel(1);
    const std::vector<Seg> segs = vectorize(im, 1.0);
    CImpStatus::SetDebugLevel(0);
    EXPECT_FALSE(segs.empty());
    const std::string log = testsupport::read_file(plat::temp_folder() + "/PICTKIT.log");
    EXPECT_NE(log.find("Vectorization: trace from (3, 3) came back to (3, 4)"), std::string::npos) << log;
}

// ---- The whole vectorizer against a plain reference: pixel reads, a stop list with holes
// searched from the front, recursion for the split.

namespace ref {

// kDx, kDy and kBit share one index: direction 0 is east and the rest follow counter-clockwise.
// kBit[d] is the bit that the neighbour in direction d has in a neighbour code.
const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
const int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
const unsigned kBit[8] = {0x08, 0x20, 0x40, 0x80, 0x10, 0x04, 0x02, 0x01};

int transitions(unsigned c) {
    // Goes round the neighbours clockwise from north and counts the changes from white to black,
    // which is the number of separate black runs. An empty ring and a full one both give 0.
    const unsigned ring[8] = {0x40, 0x20, 0x08, 0x01, 0x02, 0x04, 0x10, 0x80};
    int t = 0;
    for (int i = 0; i < 8; i++) t += !(c & ring[i]) && (c & ring[(i + 1) % 8]);
    return t;
}
int ones(unsigned c) { return __builtin_popcount(c); }
bool block(unsigned c) {
    // Each mask holds two straight neighbours and the diagonal between them, so a match means that
    // the pixel is a corner of a black 2 by 2 square. 0x0B, for example, is east, south and
    // south-east.
    for (unsigned m : {0x0Bu, 0x16u, 0xD0u, 0x68u})
        if ((c & m) == m) return true;
    return false;
}

struct P {
    LONG x, y;
    bool operator==(const P& o) const { return x == o.x && y == o.y; }
};

class Vectorizer {
public:
    Vectorizer(CImpImage& im, double tol) : im_(im), tol_(tol) {
        // Rows 0 to 7 stand for the direction by which a trace entered the pixel; row 8 is for the
        // first pixel of a chain.
        for (int row = 0; row <= 8; row++)
            for (unsigned c = 0; c < 256; c++) {
                // Whoever enters by direction row left the pixel at row + 4, which counts as black
                // whatever the code says. Entering eastwards sets the west bit.
                unsigned pos = row == 8 ? c : c | kBit[(row + 4) % 8];
                // The value 8 means that the trace cannot go on from here.
                int d = 8;
                const int a = transitions(pos);
                // Going on takes exactly two black runs, one for the way in and one for the way
                // out; a start needs at least one. Corners of 2 by 2 squares stop the trace in
                // both cases.
                if ((a == 2 || (row == 8 && a >= 1)) && !block(pos)) {
                    if (row != 8)
                        for (int k = 3; k <= 5; k++) pos &= ~kBit[(row + k) % 8];
                    // Straight steps are preferred to diagonal ones, and the first match in this
                    // order wins.
                    for (int cand : {0, 2, 4, 6, 1, 3, 5, 7})
                        if (d == 8 && (pos & kBit[cand])) d = cand;
                }
                step_[row][c] = (uint8_t)d;
            }
        for (unsigned c = 0; c < 256; c++) {
            unsigned p = c;
            // Drops a diagonal neighbour when a black straight neighbour lies beside it, so that
            // one branch is not entered twice. North with north-east, 0x60, becomes 0x40.
            if (c & 0x48) p &= ~0x20u;  // NE: N or E
            if (c & 0x50) p &= ~0x80u;  // NW: N or W
            if (c & 0x12) p &= ~0x04u;  // SW: W or S
            if (c & 0x0A) p &= ~0x01u;  // SE: S or E
            prune_[c] = (uint8_t)p;
        }
    }

    std::vector<Seg> run() {
        struct Feature {
            P p;
            // Doubles as the number of chain ends the pixel may take, as left is filled from it
            // below.
            int kind;
        };
        std::vector<Feature> feat;
        for (LONG y = 1; y <= im_.height - 2; y++)
            for (LONG x = 0; x < im_.width; x++) {
                if (!bit(im_, x, y)) continue;
                const unsigned c = code({x, y});
                int kind = transitions(c);
                // Isolated and fully enclosed pixels are no features, nor are ordinary line pixels
                // with two runs unless they have four or more neighbours and form a square.
                if (kind == 0 || (kind == 2 && (ones(c) < 4 || !block(c)))) continue;
                if (kind == 2) kind = 5;
                // The upper left corner of a black square gets kind 6 whatever its number of runs;
                // chain ends next to it are pulled onto it later.
                if ((c & 0x0B) == 0x0B) kind = 6;
                feat.push_back({{x, y}, kind});
            }
        std::vector<int> left;
        std::vector<unsigned> mask;
        // A mask holds the directions not yet taken from a feature. It only loses bits, so later
        // passes must leave by another way.
        for (const Feature& f : feat) left.push_back(f.kind), mask.push_back(0xFF);
        std::vector<P> stops;
        // (0, 0) can mark an empty place because row 0 holds no black pixel, so a trace cannot
        // arrive there.
        const P hole = {0, 0};
        for (int pass = 0; pass < 4; pass++) {
            bool any = false;
            for (size_t i = 0; i < feat.size(); i++) {
                if (left[i] <= 0) continue;
                // The neighbours are read afresh, because chains traced earlier have erased pixels
                // around this feature.
                mask[i] &= prune_[code(feat[i].p)];
                if (!trace(feat[i].p, mask[i], &stops)) continue;
                any = true;
                approximate();
                // Erases just the inside of the chain. Its two ends may be junctions that other
                // chains still have to reach, so features go after the passes.
                for (size_t k = 1; k + 1 < pts_.size(); k++) erase(pts_[k]);
                int e = -1;
                for (size_t j = 0; j < feat.size() && e < 0; j++)
                    if (feat[j].p == pts_.back()) e = (int)j;
                // A closed chain has the same feature at both ends, which is then counted twice.
                const int both[2] = {(int)i, e};
                for (int b : both) {
                    if (b < 0 || left[b] <= 0) continue;
                    // With one chain end left the feature comes off the stop list, and a hole is
                    // left in its place for a later entry.
                    if (--left[b] == 1) {
                        auto it = std::find(stops.begin(), stops.end(), feat[b].p);
                        if (it != stops.end()) *it = hole;
                    }
                }
                for (int b : both) {
                    // At two remaining ends a junction can look like an ordinary line pixel,
                    // because its erased branches are gone, so a trace would run through it.
                    // Listing it as a stop prevents that. A junction of kind 3 is listed after its
                    // first chain and taken off after its second.
                    if (b < 0 || left[b] != 2) continue;
                    auto it = std::find(stops.begin(), stops.end(), hole);
                    if (it != stops.end()) *it = feat[b].p;
                    else stops.push_back(feat[b].p);
                }
            }
            if (!any) break;
            if (stops.size() >= 128) stops.erase(std::remove(stops.begin(), stops.end(), hole), stops.end());
        }
        for (const Feature& f : feat) erase(f.p);
        // Nearness is judged by the ends as they were before this step; otherwise an end moved to
        // one square could be pulled on to the next.
        const std::vector<Seg> before = out_;
        for (const Feature& f : feat) {
            if (f.kind != 6) continue;
            for (size_t i = 0; i < out_.size(); i++) {
                auto near = [&](LONG x, LONG y) {
                    return std::abs(x - f.p.x) <= 1 && std::abs(y - f.p.y) <= 1 && !(x == f.p.x && y == f.p.y);
                };
                if (near(before[i].x1, before[i].y1)) out_[i].x1 = f.p.x, out_[i].y1 = f.p.y;
                if (near(before[i].x2, before[i].y2)) out_[i].x2 = f.p.x, out_[i].y2 = f.p.y;
            }
        }
        // Pulling both ends of a short segment onto one square can reduce it to a point.
        out_.erase(std::remove_if(out_.begin(), out_.end(), [](const Seg& s) { return s.x1 == s.x2 && s.y1 == s.y2; }),
                   out_.end());
        // What is still black now belongs to no feature chain, such as a plain ring. It is traced
        // word by word without a stop list.
        for (LONG y = 1; y <= im_.height - 2; y++)
            for (LONG x0 = 0; x0 < im_.width; x0 += 32) {
                bool stuck = false;
                while (!stuck && word_black(x0, y))
                    for (LONG x = x0; x < x0 + 32 && x < im_.width && !stuck; x++) {
                        if (!bit(im_, x, y)) continue;
                        unsigned m = prune_[code({x, y})];
                        if (!trace({x, y}, m, nullptr)) {
                            // A pixel with no step, such as an isolated one, ends the work on this
                            // word and stays black; without this the while loop would not finish.
                            stuck = true;
                            break;
                        }
                        approximate();
                        // Here the ends are erased as well, since no other chain is waiting for
                        // them.
                        for (const P& p : pts_) erase(p);
                    }
            }
        return out_;
    }

private:
    unsigned code(const P& p) const {
        unsigned c = 0;
        const int order[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
        for (int i = 0; i < 8; i++) {
            const LONG x = p.x + order[i][0];
            // Columns outside the image, padding included, read white. Rows are not checked, so
            // the callers must stay off the first and last row.
            if (x >= 0 && x < im_.width && bit(im_, x, p.y + order[i][1])) c |= 0x80u >> i;
        }
        return c;
    }
    bool word_black(LONG x0, LONG y) const {
        for (LONG x = x0; x < x0 + 32 && x < im_.width; x++)
            if (bit(im_, x, y)) return true;
        return false;
    }
    void erase(const P& p) { imgtest::set_bit(im_, p.x, p.y, 0); }

    // Fills pts_ with the chain from s and returns false if there is no first step. The direction
    // taken is removed from the caller's mask, which is how a feature sends out different chains
    // in later passes.
    bool trace(const P& s, unsigned& mask, const std::vector<P>* stops) {
        pts_.clear();
        int d = step_[8][code(s) & mask];
        if (d == 8) return false;
        pts_.push_back(s);
        mask &= ~kBit[d];
        P p = s;
        for (;;) {
            p = {p.x + kDx[d], p.y + kDy[d]};
            d = step_[d][code(p)];
            pts_.push_back(p);
            // The pixel is added before the test, so a junction or the start itself becomes the
            // chain's last point.
            if (d == 8 || p == s || (stops && std::find(stops->begin(), stops->end(), p) != stops->end())) break;
            // Looks for the new pixel among the earlier ones, without the start and without
            // itself. Such a chain ends on the repeated pixel; otherwise it could circle for ever.
            if (std::find(pts_.begin() + 1, pts_.end() - 1, p) != pts_.end() - 1) break;
        }
        return true;
    }

    void approximate() {
        std::vector<P> q;
        const size_t n = pts_.size();
        // Drops a point lying exactly midway between its neighbours, which thins straight runs
        // before the split. First and last point stay.
        for (size_t i = 0; i < n; i++)
            if (i == 0 || i + 1 == n || pts_[i - 1].x + pts_[i + 1].x != 2 * pts_[i].x ||
                pts_[i - 1].y + pts_[i + 1].y != 2 * pts_[i].y)
                q.push_back(pts_[i]);
        std::vector<bool> keep(q.size());
        split(q, keep, 0, (int)q.size() - 1);
        const P* prev = nullptr;
        for (size_t i = 0; i < q.size(); i++) {
            if (!keep[i]) continue;
            if (prev && !(*prev == q[i])) out_.push_back({prev->x, prev->y, q[i].x, q[i].y});
            prev = &q[i];
        }
    }
    void split(const std::vector<P>& q, std::vector<bool>& keep, int first, int last) {
        keep[first] = keep[last] = true;
        if (last - first + 1 <= 2) return;
        // Recursion handles the part before the split point and the loop goes on with the part
        // after it.
        while (last - first >= 2) {
            const P f = q[first], l = q[last];
            int e = first + 1;
            // Equal ends give no chord to measure from, so the distance from the start point is
            // used, squared on both sides.
            if (f == l) {
                LONG best = -1;
                for (int i = first + 1; i < last; i++) {
                    const LONG d2 = (q[i].x - f.x) * (q[i].x - f.x) + (q[i].y - f.y) * (q[i].y - f.y);
                    if (d2 > best) best = d2, e = i;
                }
                if (best <= tol_ * tol_) return;
            } else {
                LONG best = -1;
                for (int i = first + 1; i < last; i++) {
                    // The cross product is the distance from the chord times the chord's length.
                    // For (2, 0) against (0, 0)-(4, 2) it is 4, and 4 / sqrt(20) is about 0.89.
                    // Comparing it with tolerance times length avoids the division.
                    const LONG c = std::abs((q[i].x - f.x) * (l.y - f.y) - (q[i].y - f.y) * (l.x - f.x));
                    // Strictly greater, so the first of several equally far points is kept; this
                    // decides which segments come out.
                    if (c > best) best = c, e = i;
                }
                if (best <= 0 || best <= tol_ * std::hypot(l.x - f.x, l.y - f.y)) return;
            }
            split(q, keep, first, e);
            keep[e] = true;
            first = e;
        }
    }

    CImpImage& im_;
    double tol_;
    uint8_t step_[9][256];
    uint8_t prune_[256];
    std::vector<P> pts_;
    std::vector<Seg> out_;
};

}  // namespace ref

// Skeletons of every method, and unthinned noise full of blocks, thick spots and chains
// that run back into themselves; widths across word boundaries.
TEST(Vectorization, MatchesThePlainReferenceOnSkeletonsAndNoise) {
    const char* methods[3] = {"deutsch", "zhang_and_suen", "tamura"};
    for (unsigned seed = 1; seed <= 60; seed++) {
        const LONG w = 8 + (LONG)(seed * 37 % 120), h = 4 + (LONG)(seed * 11 % 50);
        CImpImage src = antest::random_image(w, h, seed % 5 == 0 ? 0.25 : 0.5, seed);
        CImpImage im;
        if (seed % 4 == 3) {
            im = src;  // as it is, with the first and last rows cleared
            for (LONG x = 0; x < w; x++) imgtest::set_bit(im, x, 0, 0), imgtest::set_bit(im, x, h - 1, 0);
        } else {
            CImpMatrix::Thinning(im, src, methods[seed % 3]);
        }
        CImpImage mine = im.Copy(), theirs = im.Copy();
        // Runs through 0, 0.75, 1.5 and 2.25; the unthinned seeds all get 2.25.
        const double tol = (double)(seed % 4) * 0.75;
        const std::vector<Seg> got = vectorize(mine, tol);
        const std::vector<Seg> want = ref::Vectorizer(theirs, tol).run();
        EXPECT_EQ(got, want) << "seed " << seed;
        // The images must agree too, because both sides erase what they trace and leave the same
        // pixels behind.
        for (LONG y = 0; y < h; y++)
            for (LONG x = 0; x < w; x++) ASSERT_EQ(bit(mine, x, y), bit(theirs, x, y)) << seed << " " << x << "," << y;
    }
}

// ---- Polylines

std::vector<Seg> polyline(const std::vector<POINT>& pts, double tolerance) {
    CIMP_VECTOR* v = reinterpret_cast<CIMP_VECTOR*>(1);
    int n = -1;
    CImpMatrix::PointsToVecs(&v, &n, pts.data(), (int)pts.size(), tolerance);
    std::vector<Seg> out;
    for (int i = 0; i < n; i++) out.push_back({v[i].x1, v[i].y1, v[i].x2, v[i].y2});
    // No segment means a null pointer here, whereas Vectorization returns a pointer even then.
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
    // In the closed square (4, 4) is farthest from the start with a squared distance of 32. That
    // exceeds 25, so tolerance 5 splits there, but not 36, so tolerance 6 leaves nothing.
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
    // The result is the smaller of the horizontal and the vertical run through the pixel.
    EXPECT_EQ(CImpMatrix::GetPixelWidth(im, 3, 6, 2, &h, &v), 1);
    EXPECT_EQ(h, 1);
    // The run is followed at most maxRun pixels to either side: 2 + 1 + 2 gives 5 of the line's 11
    // pixels.
    EXPECT_EQ(v, 5);  // 2 maxRun + 1
    EXPECT_EQ(CImpMatrix::GetPixelWidth(im, 3, 6, 50, &h, &v), 1);
    EXPECT_EQ(v, 11);
    EXPECT_EQ(CImpMatrix::GetPixelWidth(im, 7, 5, 50, &h, &v), 3);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(CImpMatrix::GetPixelWidth(im, 7, 5, 50, nullptr, nullptr), 3);
    EXPECT_EQ(CImpMatrix::GetPixelWidth(im, -1, 5, 50, &h, &v), 0);
    // Row 14 is the first one below the image; positions outside give 0 and do not raise.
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
    // A segment that meets no black pixel at the points tried gets width 1, not 0.
    EXPECT_EQ(segs[1].width, 1);
    EXPECT_EQ(segs[2].width, 3);
    EXPECT_EQ(segs[3].width, 3);
}

}  // namespace
