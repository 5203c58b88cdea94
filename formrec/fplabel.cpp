// 8-connected labelling of a 1-bit image by runs with union-find. Components are closed
// whenever a blank row is reached, so none spans a blank row.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "fpcore.h"

namespace {

// Runs of set bits of one byte, most significant bit first.
struct ByteRuns {
    uint8_t count;
    uint8_t start[4];
    uint8_t end[4];
};

struct RunTable {
    ByteRuns runs[256];
    RunTable() {
        for (int v = 0; v < 256; ++v) {
            ByteRuns& r = runs[v];
            r.count = 0;
            int bit = 0;
            while (bit < 8) {
                if (v & (0x80 >> bit)) {
                    const int s = bit;
                    while (bit < 8 && (v & (0x80 >> bit))) ++bit;
                    r.start[r.count] = static_cast<uint8_t>(s);
                    r.end[r.count] = static_cast<uint8_t>(bit - 1);
                    ++r.count;
                } else {
                    ++bit;
                }
            }
        }
    }
};

const RunTable& run_table() {
    static const RunTable t;
    return t;
}

struct Run {
    int start, end, record;
};

struct Record {
    int parent;
    int left, top, right, bottom;
};

struct Box {
    int left, top, right, bottom;
    long long area() const { return static_cast<long long>(right - left + 1) * (bottom - top + 1); }
};

bool row_is_blank(const uint8_t* row, int bytes) {
    uint8_t any = 0;
    for (int i = 0; i < bytes; ++i) any |= row[i];
    return any == 0;
}

void scan_row_runs(const uint8_t* row, int bytes, int width, std::vector<Run>& runs) {
    runs.clear();
    const RunTable& t = run_table();
    for (int i = 0; i < bytes; ++i) {
        const uint8_t v = row[i];
        if (!v) continue;
        const ByteRuns& r = t.runs[v];
        for (int k = 0; k < r.count; ++k) {
            const int s = i * 8 + r.start[k];
            const int e = std::min(i * 8 + r.end[k], width - 1);
            if (s > e) continue;
            // A run that starts at the byte's first bit continues the last run when that
            // ended at the previous byte's last bit.
            if (!runs.empty() && runs.back().end == s - 1)
                runs.back().end = e;
            else
                runs.push_back({s, e, -1});
        }
    }
}

int root_of(const std::vector<Record>& rec, int i) {
    while (rec[i].parent >= 0) i = rec[i].parent;
    return i;
}

void widen(Record& r, int left, int right, int row) {
    r.left = std::min(r.left, left);
    r.right = std::max(r.right, right);
    r.bottom = std::max(r.bottom, row);
    r.top = std::min(r.top, row);
}

// Closes the band of records [first, rec.size()): each root gets a result box and its
// linked records widen it; single pixels are dropped in mode 0.
void close_band(std::vector<Record>& rec, size_t first, std::vector<int>& slot, std::vector<Box>& results,
                int mode) {
    slot.assign(rec.size() - first, -1);
    const size_t base = results.size();
    for (size_t i = first; i < rec.size(); ++i) {
        const Record& r = rec[i];
        if (r.parent < 0) {
            slot[i - first] = static_cast<int>(results.size());
            results.push_back({r.left, r.top, r.right, r.bottom});
        } else {
            Box& b = results[slot[root_of(rec, static_cast<int>(i)) - first]];
            b.left = std::min(b.left, r.left);
            b.top = std::min(b.top, r.top);
            b.right = std::max(b.right, r.right);
            b.bottom = std::max(b.bottom, r.bottom);
        }
    }
    if (mode == 0) {
        size_t out = base;
        for (size_t i = base; i < results.size(); ++i)
            if (!(results[i].left == results[i].right && results[i].top == results[i].bottom))
                results[out++] = results[i];
        results.resize(out);
    }
    rec.resize(first);
}

}  // namespace

int LabelComponents(ComponentBox** out, uint16_t* count, const uint8_t* image, uint16_t width, uint16_t height,
                    int rowBytes, int mode) {
    if (out) *out = nullptr;
    if (count) *count = 0;
    if (!out || !count || !image || width == 0 || height == 0) return 8;
    const int bytes = (width + 7) / 8;
    if (rowBytes < bytes) return 8;
    std::vector<Box> results;
    try {
        std::vector<Record> rec;
        rec.reserve(std::min(65535, (width + height) * 8));
        std::vector<Run> prev, cur;
        std::vector<int> slot;
        size_t bandFirst = 0;
        bool prevEmpty = true;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = image + static_cast<size_t>(y) * rowBytes;
            if (row_is_blank(row, bytes)) {
                if (rec.size() > bandFirst) close_band(rec, bandFirst, slot, results, mode);
                bandFirst = rec.size();
                prevEmpty = true;
                prev.clear();
                continue;
            }
            scan_row_runs(row, bytes, width, cur);
            size_t j0 = 0;
            for (Run& c : cur) {
                if (!prevEmpty) {
                    while (j0 < prev.size() && prev[j0].end < c.start - 1) ++j0;
                    for (size_t j = j0; j < prev.size() && prev[j].start <= c.end + 1; ++j) {
                        if (c.record < 0) {
                            c.record = prev[j].record;
                            widen(rec[c.record], c.start, c.end, y);
                            continue;
                        }
                        const int a = root_of(rec, c.record);
                        const int b = root_of(rec, prev[j].record);
                        if (a != b) rec[std::max(a, b)].parent = std::min(a, b);
                    }
                }
                if (c.record < 0) {
                    c.record = static_cast<int>(rec.size());
                    rec.push_back({-1, c.start, y, c.end, y});
                }
            }
            prevEmpty = false;
            std::swap(prev, cur);
        }
        if (rec.size() > bandFirst) close_band(rec, bandFirst, slot, results, mode);

        const size_t limit = mode == 0 ? 32767 : 65535;
        if (results.size() > limit) {
            std::vector<size_t> order(results.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return results[a].area() > results[b].area(); });
            order.resize(limit);
            std::sort(order.begin(), order.end());
            std::vector<Box> kept;
            kept.reserve(limit);
            for (size_t i : order) kept.push_back(results[i]);
            results.swap(kept);
        }
    } catch (const std::bad_alloc&) {
        return 34;
    }
    if (results.empty()) return 8;
    ComponentBox* boxes = static_cast<ComponentBox*>(calloc(results.size(), sizeof(ComponentBox)));
    if (!boxes) return 1;
    for (size_t i = 0; i < results.size(); ++i) {
        boxes[i].label = static_cast<int16_t>(i + 1);
        boxes[i].left = static_cast<int16_t>(results[i].left);
        boxes[i].top = static_cast<int16_t>(results[i].top);
        boxes[i].right = static_cast<int16_t>(results[i].right);
        boxes[i].bottom = static_cast<int16_t>(results[i].bottom);
    }
    *out = boxes;
    *count = static_cast<uint16_t>(results.size());
    return 0;
}
