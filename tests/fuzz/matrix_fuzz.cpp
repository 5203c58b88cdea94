// Fuzz target: the bytes as a 1-bit drawing (size and method in the first bytes, then the
// pixel rows, padding included) that is thinned, vectorized and turned into arcs, strokes
// and labels; the same bytes also as a segment table and as a point chain.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ImpMatrix.h"

namespace {

using namespace CImpMatrix;

// Arcs, strokes and labels of a table, every returned array released.
void graph(std::vector<CIMP_VECTOR> v, double cosLimit) {
    int n = (int)v.size();
    if (n == 0) return;
    CIMP_ARCTBL* arcs = nullptr;
    int narc = 0;
    int* segList = nullptr;
    CIMP_STROKE* strokes = nullptr;
    int nstroke = 0;
    int* arcList = nullptr;
    CIMP_VECLABEL* labels = nullptr;
    int nlabel = 0;
    int* labelArcs = nullptr;
    CIMP_TXTBL* tx = nullptr;
    CIMP_TYTBL* ty = nullptr;
    int ntx = 0;
    try {
        MakeTxTy(&tx, &ntx, &ty, v.data(), n, 0);
        DoubleDelete(v.data(), &n, tx, ntx, ty, 1);
        ZeroDelete(v.data(), &n);
        MakeArc(&arcs, &narc, &segList, v.data(), n);
        MakeStroke(&strokes, &nstroke, &arcList, arcs, narc, segList, v.data(), n, cosLimit);
        MakeLabel(&labels, &nlabel, &labelArcs, arcs, narc, segList, v.data(), n);
        if (n > 0) (void)vec_kakudo_cos(segList[0] | (int)0x80000000, segList[n - 1], v.data(), 1);
    } catch (const CImpException&) {
    } catch (long) {
    }
    Free(tx);
    Free(ty);
    Free(arcs);
    Free(segList);
    Free(strokes);
    Free(arcList);
    Free(labels);
    Free(labelArcs);
}

}  // namespace

// With FUZZ_SEEDS naming a folder, a few small drawings are written there first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    for (int s = 0; s < 4; s++) {
        const int w = 20 + 17 * s, h = 12 + 5 * s, stride = ((w + 31) / 32) * 4;
        std::vector<uint8_t> bytes = {(uint8_t)w, (uint8_t)h, (uint8_t)s, 0};
        for (int y = 0; y < h; y++)
            for (int b = 0; b < stride; b++) {
                uint8_t v = 0;
                for (int k = 0; k < 8; k++) {
                    const int x = 8 * b + k;
                    const bool black = x < w && y > 0 && y < h - 1 &&
                                       (y == h / 2 || x == w / 3 || (x - y) % 11 == 0 || (x + y) % 7 < 2 * s);
                    v |= (uint8_t)(black << (7 - k));
                }
                bytes.push_back(v);
            }
        FILE* f = std::fopen((std::string(dir) + "/seed" + std::to_string(s)).c_str(), "wb");
        if (!f) continue;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const LONG w = 1 + data[0], h = 1 + data[1];
    const int opts = data[2];
    const double tolerance = (data[3] & 0x7F) / 16.0 - 1.0;  // negative ones included
    data += 4;
    size -= 4;

    CImpImage src(w, h, 300, 300, 1);
    const size_t bytes = (size_t)src.xbyte * h;
    std::memcpy(src.img, data, size < bytes ? size : bytes);

    static const char* const methods[5] = {"deutsch", "zhang_and_suen", "TAMURA", nullptr, "other"};
    CImpImage thin;
    try {
        Thinning(thin, src, methods[opts % 5]);
    } catch (const CImpException&) {
        thin = src.Copy();
    }
    // Unthinned drawings too: blocks, thick spots and chains that run into themselves.
    CImpImage work = (opts & 0x10) ? src.Copy() : thin;
    if (opts & 0x20) {
        std::memset(work.img, 0, (size_t)work.xbyte);
        std::memset(work.img + (size_t)work.xbyte * (h - 1), 0, (size_t)work.xbyte);
    }
    std::vector<CIMP_VECTOR> table;
    CIMP_VECTOR* vecs = nullptr;
    int n = 0;
    try {
        Vectorization(&vecs, &n, work, tolerance);
        table.assign(vecs, vecs + n);
        SetVectorWidth(vecs, n, src, 1 + (opts >> 6));
    } catch (const CImpException&) {
    } catch (long) {
    }
    Free(vecs);
    graph(table, (opts & 0x40) ? 1.5 : 0.7);

    // The rest as a segment table of small coordinates, negative ones included.
    std::vector<CIMP_VECTOR> raw;
    for (size_t i = 0; i + 4 <= size && raw.size() < 64; i += 4) {
        CIMP_VECTOR v;
        std::memset(&v, 0, sizeof v);
        v.x1 = (int8_t)data[i] / 8;
        v.y1 = (int8_t)data[i + 1] / 8;
        v.x2 = (int8_t)data[i + 2] / 8;
        v.y2 = (int8_t)data[i + 3] / 8;
        raw.push_back(v);
    }
    graph(raw, 0.0);

    // And as a point chain.
    std::vector<POINT> pts;
    for (size_t i = 0; i + 2 <= size && pts.size() < 256; i += 2) pts.push_back(POINT{(int8_t)data[i], (int8_t)data[i + 1]});
    try {
        CIMP_VECTOR* p = nullptr;
        int np = 0;
        PointsToVecs(&p, &np, pts.data(), (int)pts.size(), tolerance);
        Free(p);
    } catch (const CImpException&) {
    }
    POINT centre;
    int radius = 0;
    double error = 0, angle = 0;
    (void)ApporoximateCircle(&centre, &radius, &error, &angle, pts.data(), (int)pts.size(), nullptr);
    return 0;
}
