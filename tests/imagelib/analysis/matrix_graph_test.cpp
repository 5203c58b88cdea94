// The vector graph: end-point tables, crossings, clean-up, arcs, strokes and labels, on
// segment tables written as data and on vectorized drawings.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "ImpMatrix.h"
#include "analysis_test_util.h"

namespace {

using namespace CImpMatrix;

// The top bit of a 32-bit LONG has two uses below. Or-ed into a segment number it names the start
// (x1, y1), while the bare number names the end (x2, y2); alone in a column's n1 it marks a column
// without ends.
constexpr LONG kStart = (LONG)0x80000000;

CIMP_VECTOR seg(LONG x1, LONG y1, LONG x2, LONG y2) {
    CIMP_VECTOR v;
    // Clears the fields not set here, so that mark, arc, stroke and the crossing numbers start at
    // 0.
    std::memset(&v, 0, sizeof v);
    v.x1 = x1, v.y1 = y1, v.x2 = x2, v.y2 = y2;
    return v;
}

// Everything one graph call hands back, freed at the end.
struct Graph {
    // The graph calls rewrite these segments in place: they turn some round and store arc and
    // stroke numbers in them.
    std::vector<CIMP_VECTOR> v;
    CIMP_ARCTBL* arcs = nullptr;
    int narc = 0;
    int* segList = nullptr;
    CIMP_STROKE* strokes = nullptr;
    int nstroke = 0;
    int* arcList = nullptr;
    CIMP_VECLABEL* labels = nullptr;
    int nlabel = 0;
    int* labelArcs = nullptr;

    explicit Graph(std::vector<CIMP_VECTOR> segs) : v(std::move(segs)) {}
    // A Graph must not be copied, because both copies would free the same tables. Stages that were
    // not run leave null pointers, so Free is handed null for them.
    ~Graph() {
        for (void* p : {(void*)arcs, (void*)segList, (void*)strokes, (void*)arcList, (void*)labels, (void*)labelArcs})
            Free(p);
    }
    // Has to run before stroke() and label(), which both read the arc table and segList. Returning
    // the object allows chains such as arc().stroke().label().
    Graph& arc() {
        MakeArc(&arcs, &narc, &segList, v.data(), (int)v.size());
        return *this;
    }
    // The default 0.0 lies outside the accepted range of limits, so the built-in limit applies;
    // the limit test below shows it to fall between 0.6 and 0.8.
    Graph& stroke(double cosLimit = 0.0) {
        MakeStroke(&strokes, &nstroke, &arcList, arcs, narc, segList, v.data(), (int)v.size(), cosLimit);
        return *this;
    }
    Graph& label() {
        MakeLabel(&labels, &nlabel, &labelArcs, arcs, narc, segList, v.data(), (int)v.size());
        return *this;
    }
    // Compares with direction, so a segment that was turned round no longer equals its old ends.
    bool same_ends(int i, LONG x1, LONG y1, LONG x2, LONG y2) const {
        return v[i].x1 == x1 && v[i].y1 == y1 && v[i].x2 == x2 && v[i].y2 == y2;
    }
};

TEST(EndPointTables, IndexByXThenYAndRefuseCoordinatesOutsideTheTable) {
    const std::vector<CIMP_VECTOR> v = {seg(100, 7, 3, 2), seg(3, 9, 3, 2), seg(50, 1, 100, 0)};
    CIMP_TXTBL* tx;
    CIMP_TYTBL* ty;
    int ntx;
    // With maxX 0 the call chooses the table size itself, 132 entries for a largest x of 100. A
    // positive maxX gives maxX + 1 entries.
    MakeTxTy(&tx, &ntx, &ty, v.data(), 3, 0);
    ASSERT_EQ(ntx, 132);
    EXPECT_EQ(tx[0].n1, kStart);
    EXPECT_EQ(tx[3].n1, 0);
    // n1 and n2 are both inclusive: ends 0 to 2 make three ends in column 3.
    EXPECT_EQ(tx[3].n2, 2);
    // x = 3: the ends at y 2 (two of them, in segment order), then y 9.
    EXPECT_EQ(ty[0].y, 2);
    EXPECT_EQ(ty[0].vec, 0);
    EXPECT_EQ(ty[1].vec, 1);
    EXPECT_EQ(ty[2].y, 9);
    EXPECT_EQ(ty[2].vec, 1 | kStart);
    EXPECT_EQ(tx[50].n1, 3);
    EXPECT_EQ(tx[100].n1, 4);
    EXPECT_EQ(tx[100].n2, 5);
    // In column 100 the order is by y before segment number: (100, 0) of segment 2 comes ahead of
    // (100, 7) of segment 0.
    EXPECT_EQ(ty[4].y, 0);
    EXPECT_EQ(ty[5].y, 7);
    Free(tx);
    Free(ty);

    struct Case {
        int maxX;
        int entries;  // 0: refused
    } cases[] = {{100, 101}, {250, 251}, {-5, 132}, {99, 0}, {1, 0}};
    // The largest x is 100 and needs index 100, so 100 is the smallest positive maxX accepted; 99
    // would give a table one entry short. Zero and negative values leave the size to the call.
    for (const Case& c : cases) {
        if (c.entries) {
            MakeTxTy(&tx, &ntx, &ty, v.data(), 3, c.maxX);
            EXPECT_EQ(ntx, c.entries);
            Free(tx);
            Free(ty);
        } else {
            EXPECT_IMP_CODE(MakeTxTy(&tx, &ntx, &ty, v.data(), 3, c.maxX), 0xE0002401);
            EXPECT_EQ(tx, nullptr);
            // After the -5 case ntx stood at 132, so the 0 shows that a refused call still resets
            // its outputs.
            EXPECT_EQ(ntx, 0);
        }
    }
    const std::vector<CIMP_VECTOR> negative = {seg(4, 4, -1, 4)};
    EXPECT_IMP_CODE(MakeTxTy(&tx, &ntx, &ty, negative.data(), 1, 0), 0xE0002401);
    CIMP_ARCTBL* arcs;
    int narc;
    int* list;
    // MakeArc takes the segments as writable data, hence the copy of the const table.
    std::vector<CIMP_VECTOR> neg = negative;
    EXPECT_IMP_CODE(MakeArc(&arcs, &narc, &list, neg.data(), 1), 0xE0002401);
    // No segments is no error: the call returns normally with a null table and a count of 0.
    MakeTxTy(&tx, &ntx, &ty, v.data(), 0, 0);
    EXPECT_EQ(tx, nullptr);
    EXPECT_EQ(ntx, 0);
}

TEST(Crossings, EndsMeetingAtOnePointShareACrossing) {
    std::vector<CIMP_VECTOR> v = {seg(0, 0, 5, 5), seg(5, 5, 9, 1), seg(20, 20, 30, 20)};
    CIMP_CRSTBL* crs;
    CIMP_TXTBL* tx;
    CIMP_TYTBL* ty;
    int ncrs, ntx;
    MakeTxTyCrs(&crs, &ncrs, &tx, &ntx, &ty, v.data(), 3, 0);
    ASSERT_EQ(ncrs, 2);  // the placeholder and the joint
    EXPECT_EQ(crs[1].n2 - crs[1].n1 + 1, 2);
    EXPECT_EQ(v[0].crs1, 0);
    EXPECT_EQ(v[0].crs2, 1);
    EXPECT_EQ(v[1].crs1, 1);
    // Entry 0 of crs is the placeholder, so crossing number 0 on an end means that it meets no
    // other end. The or of the three numbers is 0 just when each of them is.
    EXPECT_EQ(v[1].crs2 | v[2].crs1 | v[2].crs2, 0);
    Free(crs);
    Free(tx);
    Free(ty);
}

TEST(CleanUp, RepeatedZeroAndMarkedSegmentsGo) {
    // Segment 1 is segment 0 reversed, 2 repeats it, 3 is distinct, and 4 has no length.
    std::vector<CIMP_VECTOR> v = {seg(0, 0, 5, 5), seg(5, 5, 0, 0), seg(0, 0, 5, 5), seg(5, 5, 9, 9), seg(9, 9, 9, 9)};
    v[3].mark = -1;
    CIMP_TXTBL* tx;
    CIMP_TYTBL* ty;
    int ntx;
    MakeTxTy(&tx, &ntx, &ty, v.data(), 5, 0);
    int n = 5;
    DoubleDelete(v.data(), &n, tx, ntx, ty, 1);  // marks reset: segment 3 stays
    Free(tx);
    Free(ty);
    // A reversed copy counts as a repeat too, so segments 1 and 2 go and the first one keeps its
    // direction. The rest close up in order, which is why the old segment 3 is now v[1]. The
    // end-point tables still carry the old numbers and must not be used after this.
    ASSERT_EQ(n, 3);
    EXPECT_EQ(v[0].x2, 5);
    EXPECT_EQ(v[1].x1, 5);
    EXPECT_EQ(v[1].x2, 9);
    // DoubleDelete left the point (9, 9)-(9, 9) standing; removing it is a step of its own.
    ZeroDelete(v.data(), &n);
    ASSERT_EQ(n, 2);
    v[0].mark = -1;
    VecDelete(v.data(), &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(v[0].x1, 5);
}

TEST(Arcs, ChainOfJointsIsOneArcFromFreeEndToFreeEnd) {
    // The middle segment points the wrong way; the arc turns it round.
    Graph g({seg(0, 0, 10, 0), seg(20, 0, 10, 0), seg(20, 0, 30, 5)});
    g.arc();
    ASSERT_EQ(g.narc, 1);
    // n1 and n2 are inclusive positions in segList, not segment numbers.
    EXPECT_EQ(g.arcs[0].n1, 0);
    EXPECT_EQ(g.arcs[0].n2, 2);
    EXPECT_EQ(g.arcs[0].kind1, 0);
    EXPECT_EQ(g.arcs[0].kind2, 0);
    EXPECT_EQ(g.arcs[0].tag, 0);
    EXPECT_EQ(std::vector<int>(g.segList, g.segList + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(g.same_ends(1, 10, 0, 20, 0));
    for (const CIMP_VECTOR& s : g.v) EXPECT_EQ(s.arc, 0);
}

TEST(Arcs, ClosedSquareIsOneClosedArcThatStrokesNeverLink) {
    Graph g({seg(0, 0, 10, 0), seg(10, 0, 10, 10), seg(10, 10, 0, 10), seg(0, 10, 0, 0)});
    g.arc().stroke();
    ASSERT_EQ(g.narc, 1);
    // A side's kind is 0 at a free end, 1 on a closed arc and 2 at a node where several arcs meet.
    EXPECT_EQ(g.arcs[0].kind1, 1);
    EXPECT_EQ(g.arcs[0].kind2, 1);
    EXPECT_EQ(g.arcs[0].link1, -1);
    EXPECT_EQ(g.arcs[0].link2, -1);
    // An arc without links still gets a stroke of its own.
    EXPECT_EQ(g.nstroke, 1);
}

// Three arms from free ends, given as offsets, to the node (30, 30).
Graph three_arms(LONG ax, LONG ay, LONG bx, LONG by, LONG cx, LONG cy) {
    // Built in the return expression, so that C++17 constructs it directly in the caller's
    // variable and no copy shares the tables.
    return Graph({seg(30 + ax, 30 + ay, 30, 30), seg(30 + bx, 30 + by, 30, 30), seg(30 + cx, 30 + cy, 30, 30)});
}

TEST(Strokes, CollinearArmsOfATJoinAndArmsAt120DegreesStayApart) {
    Graph t = three_arms(-10, 0, 10, 0, 0, 20);
    t.arc();
    ASSERT_EQ(t.narc, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(t.arcs[i].kind1, 0) << i;  // free side
        EXPECT_EQ(t.arcs[i].kind2, 2) << i;  // node side: 3 ends
    }
    t.stroke();
    ASSERT_EQ(t.nstroke, 2);
    // A link holds the number of the partner arc on that side. Both arcs end at the node, so they
    // name each other through link2.
    EXPECT_EQ(t.arcs[0].link2, 1);
    EXPECT_EQ(t.arcs[1].link2, 0);
    // The and of two ints is -1 only if both are -1, so this checks both sides for having no link.
    EXPECT_EQ(t.arcs[2].link1 & t.arcs[2].link2, -1);
    EXPECT_EQ(t.strokes[0].n1, 0);
    EXPECT_EQ(t.strokes[0].n2, 1);
    EXPECT_EQ(std::vector<int>(t.arcList, t.arcList + 3), (std::vector<int>{0, 1, 2}));
    // The second arm is travelled backwards, so it is turned round.
    EXPECT_TRUE(t.same_ends(1, 30, 30, 40, 30));
    EXPECT_EQ(t.v[0].stroke, 0);
    EXPECT_EQ(t.v[1].stroke, 0);
    EXPECT_EQ(t.v[2].stroke, 1);

    // The score is the cosine between the arms' directions away from the node, negated. Arms (0,
    // -20) and (17, 10) give 200 / (20 * 19.72), about 0.51; the two lower arms give 189 / 389,
    // about 0.49. Both miss the built-in limit.
    Graph y = three_arms(0, -20, 17, 10, -17, 10);  // about 120 degrees apart: scores near 0.5
    y.arc().stroke();
    EXPECT_EQ(y.nstroke, 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(y.arcs[i].link1 & y.arcs[i].link2, -1);
}

TEST(Strokes, CosineLimitOutsideZeroToOneMeansSevenTenths) {
    // Arm 0 away (-10, 0); arm 1 away (8, 6) scores 0.8 or (6, 8) 0.6; arm 2 away (0, 10)
    // pairs with neither.
    struct Case {
        LONG bx, by;
        double limit;
        bool linked;
    } cases[] = {
        {8, 6, 0.0, true}, {8, 6, 1.5, true}, {8, 6, -1.0, true}, {8, 6, 0.75, true}, {8, 6, 0.9, false},
        {6, 8, 0.0, false}, {6, 8, 1.5, false}, {6, 8, 0.5, true},
    };
    for (const Case& c : cases) {
        Graph g = three_arms(-10, 0, c.bx, c.by, 0, 10);
        g.arc().stroke(c.limit);
        // A linked pair makes one stroke and arm 2 a second; without the link each of the three
        // arms is its own stroke.
        EXPECT_EQ(g.nstroke, c.linked ? 2 : 3) << c.bx << " " << c.limit;
    }
}

TEST(Strokes, AngleCosineOfTwoSegmentEnds) {
    const std::vector<CIMP_VECTOR> v = {seg(0, 0, 10, 0), seg(10, 0, 20, 0), seg(10, 0, 10, 10), seg(3, 3, 3, 3)};
    EXPECT_DOUBLE_EQ(vec_kakudo_cos(0, 1 | kStart, v.data(), 1), 1.0);   // straight on
    EXPECT_DOUBLE_EQ(vec_kakudo_cos(0, 0, v.data(), 0), -1.0);           // itself
    EXPECT_DOUBLE_EQ(vec_kakudo_cos(0, 2 | kStart, v.data(), 0), 0.0);   // a right angle
    // With a last argument of 1 a score that is not positive comes back as -1, so the right angle
    // that gave 0 above now reads as no match.
    EXPECT_DOUBLE_EQ(vec_kakudo_cos(0, 2 | kStart, v.data(), 1), -1.0);  // not positive
    EXPECT_DOUBLE_EQ(vec_kakudo_cos(0, 3, v.data(), 0), -1.0);           // no length
}

TEST(Labels, ArcsThatTouchShareALabelWithOneBox) {
    Graph g({seg(0, 10, 10, 10), seg(20, 10, 10, 10), seg(10, 30, 10, 10), seg(50, 50, 60, 55)});
    g.arc().label();
    ASSERT_EQ(g.narc, 4);
    ASSERT_EQ(g.nlabel, 2);
    EXPECT_EQ(g.labels[0].n1, 0);
    EXPECT_EQ(g.labels[0].n2, 2);
    EXPECT_EQ(g.labels[0].rect.left, 0);
    EXPECT_EQ(g.labels[0].rect.top, 10);
    // The box is inclusive: right and bottom are the largest coordinates that occur, not one past
    // them.
    EXPECT_EQ(g.labels[0].rect.right, 20);
    EXPECT_EQ(g.labels[0].rect.bottom, 30);
    EXPECT_EQ(g.labels[1].n1, 3);
    EXPECT_EQ(g.labels[1].rect.right, 60);
    EXPECT_EQ(std::vector<int>(g.labelArcs, g.labelArcs + 4), (std::vector<int>{0, 1, 2, 3}));
    // Arcs of one label carry the same tag, here the lowest arc number among them.
    for (int i = 0; i < 3; i++) EXPECT_EQ(g.arcs[i].tag, 0);
    EXPECT_EQ(g.arcs[3].tag, 3);
}

// Arcs, strokes and labels of vectorized drawings and of random tables on a small grid
// (repeats, loops and points included): every segment once, each arc and each stroke a
// connected path, every label's box holding its segments.
TEST(Graph, VectorizedDrawingsAndRandomTablesGiveConsistentArcsStrokesAndLabels) {
    for (unsigned seed = 1; seed <= 80; seed++) {
        int n;
        std::vector<CIMP_VECTOR> table;
        if (seed <= 30) {
            CImpImage src = antest::random_image(60, 40, 0.4, seed);
            CImpImage thin;
            Thinning(thin, src, "zhang_and_suen");
            CIMP_VECTOR* vecs;
            Vectorization(&vecs, &n, thin, 1.0);
            table.assign(vecs, vecs + n);
            Free(vecs);
        } else {
            std::mt19937 gen(seed);
            n = 1 + (int)(gen() % 14);
            // Coordinates 0 to 3 make shared points, repeats and zero-length segments frequent.
            // The compiler chooses the order of the four draws, so a seed's table may differ
            // between builds; the checks rely on no particular table.
            for (int i = 0; i < n; i++)
                table.push_back(seg((LONG)(gen() % 4), (LONG)(gen() % 4), (LONG)(gen() % 4), (LONG)(gen() % 4)));
        }
        Graph g(std::move(table));
        if (seed <= 30) {
            ZeroDelete(g.v.data(), &n);
            // ZeroDelete closes up the array and lowers n but cannot shrink the vector, and the
            // later calls take their count from its size.
            g.v.resize((size_t)n);
        }
        if (n == 0) continue;
        g.arc().stroke().label();

        std::multiset<int> listed(g.segList, g.segList + n);
        for (int i = 0; i < n; i++) ASSERT_EQ(listed.count(i), 1u) << seed;
        for (int a = 0; a < g.narc; a++) {
            for (LONG p = g.arcs[a].n1; p < g.arcs[a].n2; p++) {
                const CIMP_VECTOR &s = g.v[g.segList[p]], &t = g.v[g.segList[p + 1]];
                ASSERT_TRUE(s.x2 == t.x1 && s.y2 == t.y1) << seed << " arc " << a;
            }
        }
        std::vector<int> arcStroke(g.narc, -1);
        for (int s = 0; s < g.nstroke; s++) {
            for (LONG p = g.strokes[s].n1; p <= g.strokes[s].n2; p++) {
                const int a = g.arcList[p];
                ASSERT_EQ(arcStroke[a], -1) << "arc in two strokes";
                arcStroke[a] = s;
                if (p == g.strokes[s].n1) continue;
                // Both arcs and their segments have been turned into the direction of travel, so
                // the last segment of one arc must end exactly where the first of the next starts.
                const CIMP_VECTOR& last = g.v[g.segList[g.arcs[g.arcList[p - 1]].n2]];
                const CIMP_VECTOR& first = g.v[g.segList[g.arcs[a].n1]];
                ASSERT_TRUE(last.x2 == first.x1 && last.y2 == first.y1) << seed << " stroke " << s;
            }
        }
        for (int i = 0; i < n; i++) ASSERT_EQ(g.v[i].stroke, arcStroke[g.v[i].arc]);
        int labelled = 0;
        for (int l = 0; l < g.nlabel; l++) {
            for (LONG p = g.labels[l].n1; p <= g.labels[l].n2; p++, labelled++) {
                const CIMP_ARCTBL& a = g.arcs[g.labelArcs[p]];
                EXPECT_EQ(a.tag, g.arcs[g.labelArcs[g.labels[l].n1]].tag);
                for (LONG q = a.n1; q <= a.n2; q++) {
                    const CIMP_VECTOR& s = g.v[g.segList[q]];
                    const RECT& r = g.labels[l].rect;
                    ASSERT_TRUE(std::min(s.x1, s.x2) >= r.left && std::max(s.x1, s.x2) <= r.right &&
                                std::min(s.y1, s.y2) >= r.top && std::max(s.y1, s.y2) <= r.bottom);
                }
            }
        }
        EXPECT_EQ(labelled, g.narc);
    }
}

}  // namespace
