// The candidate stage under allocation failures: every failure is reported as out of memory
// and leaves both maps freed and nothing allocated.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "candidate_fixture.h"
#include "memcore_blocks.h"
#include "memcorewrapper.h"


namespace {

using memtest::live_blocks;

TEST(CandidateMemory, EveryFailureGivesOneAndFreesBothMaps) {
    formtest::FormCanvas c(360, 300);
    c.grid(40, 40, {90, 90, 90}, {70, 70, 70}, 2);
    candtest::Page p(c);
    ASSERT_EQ(0, p.built);
    KEISENAREA area{};
    ASSERT_EQ(0, InitKeisenArea(&area, &p.info));
    std::vector<uint8_t> flags(static_cast<size_t>(p.info.stride8) * p.info.height);
    auto run = [&](LABELMAP* h, LABELMAP* v) {
        return ExtractKeisenCandidate(&p.info, nullptr, h, v, nullptr, 0, nullptr, 0, &p.kp, &area, flags.data());
    };
    int total = 0;
    {
        const int from = fake_memcore_count();
        LABELMAP h{}, v{};
        ASSERT_EQ(0, run(&h, &v));
        ASSERT_EQ(4, h.count);
        ASSERT_EQ(4, v.count);
        LabelMapFree(&h);
        LabelMapFree(&v);
        live_blocks(&total, from);
    }
    ASSERT_GT(total, 10);
    const int step = total > 300 ? total / 150 : 1;
    for (int n = 1; n <= total; n += step) {
        const size_t before = live_blocks();
        LABELMAP h{}, v{};
        fake_memcore_fail_nth(n);
        const int rc = run(&h, &v);
        fake_memcore_fail_nth(0);
        EXPECT_EQ(1, rc) << "allocation " << n;
        EXPECT_EQ(nullptr, h.labels) << n;
        EXPECT_EQ(nullptr, v.labels) << n;
        EXPECT_EQ(before, live_blocks()) << n;
        LabelMapFree(&h);
        LabelMapFree(&v);
    }
    FreeKeisenArea(&area);
}

TEST(CandidateMemory, ARowLostInARecursiveSearchIsAnError) {
    HRIMAGEPARAM prm;
    hrimageinfo_init_param(&prm, 200, -0.1, 5, 10);
    KEISENPARAM kp;
    InitKeisenParam(&kp, &prm);
    // Under U: a middle line makes the first row; the full-width line below it makes the
    // row left of the middle line in the recursive search.
    const HLINEREF list[3] = {{0, 0, 100, 1000, 101, 0, 1}, {1, 300, 200, 600, 201, 1, 1}, {2, 0, 300, 1000, 301, 2, 1}};
    for (int fail : {0, 2}) {
        TABLEROW* rows = nullptr;
        int n = 0;
        fake_memcore_fail_nth(fail);
        const int rc = FindRowsBelow(list, 0, 3, 0, 1000, 1, &rows, &n, &kp);
        fake_memcore_fail_nth(0);
        EXPECT_EQ(fail ? 1 : 0, rc);
        EXPECT_EQ(fail ? 1 : 3, n);
        ocr_mem_free(rows, OCR_MEM_HERE);
    }
}

TEST(CandidateMemory, AFlatCheckWithoutWorkSpaceFails) {
    formtest::FormCanvas c(300, 120);
    c.hrule(40, 239, 50, 4);
    candtest::Page p(c);
    candtest::Map m(300, 120);
    m.add(1 | CAND_CLASS4, 40, 50, 239, 53, [](int, int) { return true; });
    for (int fail : {1, 2}) {  // the work record, then the first segment
        int why = 0;
        fake_memcore_fail_nth(fail);
        EXPECT_EQ(0, chkFlatLabel(&p.info, m.get(), 0, m->count, &p.kp, 1, CAND_CLASS4, &why));
        fake_memcore_fail_nth(0);
        EXPECT_EQ(1, why);
    }
}

}  // namespace
