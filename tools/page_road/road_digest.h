// One number for everything a road gives for a page but its times: every stage's answer and
// result text, the position, the cut, cleaned and binary pages, rules, cells, areas and the
// lines read. Roads running side by side must give the digest one road gives alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "page_road.h"

namespace pageroad {

struct RoadDigest {
    uint64_t value = 1469598103934665603ull;
    // FNV-1a over words of 8 bytes, then the last bytes one by one: a page's images are
    // hashed in a few milliseconds, beside a page that takes a hundred.
    void bytes(const void* data, size_t size) {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            value = (value ^ w) * 1099511628211ull;
        }
        for (; i < size; ++i) value = (value ^ b[i]) * 1099511628211ull;
    }
    void number(int64_t v) { bytes(&v, sizeof v); }
    void text(const std::string& s) {
        number(int64_t(s.size()));
        bytes(s.data(), s.size());
    }
    void box(const Box& b) {
        for (int v : {b.x1, b.y1, b.x2, b.y2}) number(v);
    }
    void image(const Image& im) {
        for (int v : {im.width, im.height, im.bpp, im.stride, im.dpi, im.ydpi}) number(v);
        number(int64_t(im.px.size()));
        bytes(im.px.data(), im.px.size());
    }
};

inline uint64_t Digest(const RoadResult& r) {
    RoadDigest d;
    d.number(int64_t(r.stages.size()));
    for (const Stage& s : r.stages) {
        d.text(s.name);
        d.number(s.code);
        d.number(s.ok);
        d.text(s.result);
    }
    d.number(r.located);
    uint64_t skew;
    std::memcpy(&skew, &r.skew, sizeof skew);
    d.number(int64_t(skew));
    for (const Point& p : r.corners) d.number(p.x), d.number(p.y);
    d.image(r.cut);
    d.image(r.cleaned);
    d.image(r.binary);
    for (const auto* list : {&r.hrules, &r.vrules, &r.areas}) {
        d.number(int64_t(list->size()));
        for (const Box& b : *list) d.box(b);
    }
    d.number(int64_t(r.cells.size()));
    for (const FoundCell& c : r.cells) d.box(c.box);
    d.number(int64_t(r.lines.size()));
    for (const FoundLine& l : r.lines) {
        d.box(l.box);
        d.number(l.area);
        d.text(l.text);
    }
    return d.value;
}

}  // namespace pageroad
