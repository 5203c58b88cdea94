// The ruled-line extraction of the second engine after the candidates: dotted lines, cell
// lines and their evidence, ruled-line assembly, pseudo border lines and the whole driver.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "candidate_fixture.h"
#include "ekcellline.h"
#include "memcorewrapper.h"

namespace {

using candtest::Map;
using candtest::Page;
using formtest::FormCanvas;

// The lines of one extraction, freed with the engine allocator.
struct Lines {
    int hCount = 0, vCount = 0;
    WORKKEISEN* h = nullptr;
    WORKKEISEN* v = nullptr;
    ~Lines() {
        ocr_mem_free(h, OCR_MEM_HERE);
        ocr_mem_free(v, OCR_MEM_HERE);
    }
    std::string show() const {
        std::string s;
        char b[160];
        for (int pass = 0; pass < 2; ++pass) {
            const WORKKEISEN* a = pass ? v : h;
            for (int i = 0; i < (pass ? vCount : hCount); ++i) {
                snprintf(b, sizeof b, "%c (%d,%d)-(%d,%d) t%d k%d/%d s%d i%d\n", pass ? 'V' : 'H', a[i].x1, a[i].y1,
                         a[i].x2, a[i].y2, a[i].thickness, a[i].kind, a[i].kind2, a[i].score, a[i].index);
                s += b;
            }
        }
        return s;
    }
};

WORKKEISEN line(int x1, int y1, int x2, int y2, int kind = WORKKEISEN_SOLID, int thickness = 2) {
    WORKKEISEN k{};
    k.x1 = static_cast<uint16_t>(x1), k.y1 = static_cast<uint16_t>(y1);
    k.x2 = static_cast<uint16_t>(x2), k.y2 = static_cast<uint16_t>(y2);
    k.thickness = thickness;
    k.kind = k.kind2 = kind;
    k.score = 100;
    return k;
}

void add(Lines& l, bool horizontal, const WORKKEISEN& k) {
    ASSERT_EQ(0, horizontal ? AppendWorkLine(&l.hCount, &l.h, &k) : AppendWorkLine(&l.vCount, &l.v, &k));
}

KEISENPARAM params200() {
    HRIMAGEPARAM p;
    hrimageinfo_init_param(&p, 200, -0.1, 5, 10);
    KEISENPARAM kp;
    InitKeisenParam(&kp, &p);
    return kp;
}

// The dotted-line stage on a drawn page: erasure first, as the driver runs it.
struct Dotted {
    std::vector<uint8_t> colour, flags;
    Map chars{1, 1}, page{1, 1};
    KEISENAREA area{};
    Lines out;
    DOTSET h{}, v{};
    int rc = -1;
    Dotted(Page& p, bool sets) : colour(p.im.rgb), flags(static_cast<size_t>(p.info.stride8) * p.info.height) {
        EXPECT_EQ(0, InitKeisenArea(&area, &p.info));
        EXPECT_EQ(0, EraseChar(&p.info, colour.data(), chars.get(), page.get(), flags.data(), &p.kp));
        rc = sets ? CollectDottedLines(&p.info, page.get(), &area, flags.data(), &p.kp, &h, &v)
                  : ExtractTensen(&p.info, page.get(), &out.hCount, &out.h, &out.vCount, &out.v, &area,
                                  flags.data(), &p.kp);
    }
    ~Dotted() {
        FreeDotSet(&h);
        FreeDotSet(&v);
        FreeKeisenArea(&area);
    }
};

void dots(FormCanvas& c, int x, int y, int count, int pitch, int len = 4, int cross = 4,
          uint32_t colour = formtest::kInk) {
    for (int i = 0; i < count; ++i) c.fill(x + i * pitch, y, x + i * pitch + len - 1, y + cross - 1, colour);
}

// ---------------------------------------------------------------------------------------
// The driver.

FormCanvas three_by_three(bool dottedInner) {
    FormCanvas c(700, 560);
    const int xs[4] = {100, 250, 400, 550}, ys[4] = {100, 220, 340, 460};
    for (int i = 0; i < 4; ++i) {
        if (dottedInner && i == 2) c.dashed_hrule(100, 551, ys[i], 3, 3, 6);
        else c.hrule(100, 551, ys[i], 2);
        c.vrule(xs[i], 100, 461, 2);
    }
    return c;
}

TEST(Driver, AThreeByThreeFormWithOneDottedRule) {
    Page p(three_by_three(true));
    ASSERT_EQ(0, p.built);
    Lines l;
    ASSERT_EQ(0, ExtractKeisen(&p.info, &l.hCount, &l.h, &l.vCount, &l.v));
    printf("%s", l.show().c_str());
}

}  // namespace
