// The ruled-line extraction driver under allocation failures: each failure gives out of
// memory, frees every block of the call and keeps the lines found before it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "candidate_fixture.h"
#include "ekcellline.h"
#include "memcore_blocks.h"
#include "memcorewrapper.h"


namespace {

using memtest::live_blocks;

TEST(KeisenMemory, EveryFailureGivesOneFreesTheCallAndKeepsTheLinesFound) {
    formtest::FormCanvas c(360, 300);
    for (int i = 0; i < 4; ++i) {
        if (i == 2) c.dashed_hrule(40, 311, 40 + 70 * i, 3, 3, 6);
        else c.hrule(40, 311, 40 + 70 * i, 2);
        c.vrule(40 + 90 * i, 40, 251, 2);
    }
    candtest::Page p(c);
    ASSERT_EQ(0, p.built);
    int total = 0;
    {
        // The first run succeeds and measures how many allocations one call makes; that total
        // bounds the failing index n below. The count is read first so that blocks allocated while
        // building the page stay out of it.
        const int from = fake_memcore_count();
        int hc = 0, vc = 0;
        WORKKEISEN *h = nullptr, *v = nullptr;
        ASSERT_EQ(0, ExtractKeisen(&p.info, &hc, &h, &vc, &v));
        EXPECT_EQ(4, hc);
        EXPECT_EQ(4, vc);
        ocr_mem_free(h, OCR_MEM_HERE);
        ocr_mem_free(v, OCR_MEM_HERE);
        live_blocks(&total, from);
    }
    ASSERT_GT(total, 10);
    // Up to 300 allocations each one is failed in turn. Above that they are sampled: 450
    // allocations give a step of 3 and 150 runs.
    const int step = total > 300 ? total / 150 : 1;
    int keptDotted = 0;
    for (int n = 1; n <= total; n += step) {
        const size_t before = live_blocks();
        int hc = 0, vc = 0;
        WORKKEISEN *h = nullptr, *v = nullptr;
        fake_memcore_fail_nth(n);
        const int rc = ExtractKeisen(&p.info, &hc, &h, &vc, &v);
        fake_memcore_fail_nth(0);
        EXPECT_EQ(1, rc) << "allocation " << n;
        // Of the failed call just the two returned arrays may stay allocated, one block for each
        // that is not null; a leaked work block would make the right side larger.
        EXPECT_EQ(before + (h != nullptr) + (v != nullptr), live_blocks()) << n;
        EXPECT_EQ(hc > 0, h != nullptr) << n;
        EXPECT_EQ(vc > 0, v != nullptr) << n;
        for (int i = 0; i < hc; ++i) {
            EXPECT_EQ(i, h[i].index) << n;
            keptDotted += h[i].kind == WORKKEISEN_DOTTED;
        }
        ocr_mem_free(h, OCR_MEM_HERE);
        ocr_mem_free(v, OCR_MEM_HERE);
    }
    EXPECT_GT(keptDotted, 0);  // failures after the dotted stage return its line
}

}  // namespace
