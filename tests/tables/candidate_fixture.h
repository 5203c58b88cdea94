// Shared pieces of the candidate-stage tests: the image information of a drawn page, the
// extraction parameters at its resolution, and candidate maps made by hand.
#pragma once

#include <string.h>

#include <vector>

#include "ekcandidate.h"
#include "ekerasechar.h"
#include "table_images.h"

namespace candtest {

struct Page {
    tabletest::WorkImages im;
    HRIMAGEINFO info{};
    KEISENPARAM kp{};
    explicit Page(const formtest::FormCanvas& c, const HRREGION* region = nullptr) : im(c) {
        built = im.build(&info, 200, region);
        InitKeisenParam(&kp, &info.param);
    }
    ~Page() { hrimageinfo_free(&info); }
    int built = -1;
};

struct Map {
    LABELMAP m{};
    Map(int w, int h) { LabelMapInit(&m, w, h, 0, 0, w - 1, h - 1); }
    ~Map() { LabelMapFree(&m); }
    LABELMAP* operator->() { return &m; }
    LABELMAP* get() { return &m; }
    // Appends an item with the box; every pixel of the box that `take` accepts gets its label.
    template <class F>
    int add(int flags, int x1, int y1, int x2, int y2, F take) {
        const int label = m.count + 1;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (take(x, y)) LabelMapSetPixel(&m, m.labels + y * m.width + x, x, y, label, flags, 0);
        if (m.count < label) {  // no pixel: an item of the box alone
            LabelMapSetPixel(&m, m.labels, 0, 0, label, flags, 0);
            LabelMapSetPixel(&m, m.labels, 0, 0, 0, 0, 0);
            m.count = label;
        }
        LABELITEM& it = m.items[label - 1];
        it.label = label, it.flags = flags, it.x1 = x1, it.y1 = y1, it.x2 = x2, it.y2 = y2;
        if (it.pixels == 0) it.pixels = 1;
        return label - 1;
    }
    int add_box(int flags, int x1, int y1, int x2, int y2) {
        return add(flags, x1, y1, x2, y2, [](int, int) { return false; });
    }
    int live() const {
        int n = 0;
        for (int i = 0; i < m.count; ++i) n += m.items[i].label == i + 1;
        return n;
    }
};

}  // namespace candtest
