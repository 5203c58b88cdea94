// The ruled-line extraction driver under allocation failures: each failure gives out of
// memory, frees every block of the call and keeps the lines found before it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "candidate_fixture.h"
#include "ekcellline.h"
#include "fake_memcore.h"
#include "memcorewrapper.h"

extern "C" int fake_memcore_count();
extern "C" const FakeMemcoreCall* fake_memcore_call(int index);
extern "C" void fake_memcore_fail_nth(int n);

namespace {

// Blocks of the engine allocator alive now, and allocations made since call `from`.
size_t live_blocks(int* allocations = nullptr, int from = 0) {
    std::set<void*> live;
    int made = 0;
    const int n = fake_memcore_count();
    for (int i = 0; i < n; ++i) {
        const FakeMemcoreCall& c = *fake_memcore_call(i);
        const std::string e = c.entry;
        const bool alloc = e == "malloc__" || e == "calloc__" || (e == "realloc__" && c.size > 0);
        if (alloc && i >= from) ++made;
        if (e == "malloc__" || e == "calloc__") {
            if (c.result) live.insert(c.result);
        } else if (e == "realloc__") {
            if (c.result) {
                live.erase(c.block);
                live.insert(c.result);
            }
        } else if (e == "free__") {
            live.erase(c.block);
        }
    }
    if (allocations) *allocations = made;
    return live.size();
}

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
