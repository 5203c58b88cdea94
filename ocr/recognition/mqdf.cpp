// The MQDF dictionary: loading, lookup by code and the distances.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "globaldata.h"
#include "memcorewrapper.h"
#include "ocr_dictionaries.h"
#include "win32/paths.h"

namespace {

constexpr int kDims = OCR_FEATURE_DIMS;

// load gets the array zeroed, so categories that a failed read never reached still hold null
// pointers here.
void free_categories(ocr_mqdf_category* c, int32_t count) {
    if (!c) return;
    for (int32_t i = 0; i < count; ++i) {
        ocr_mem_free(c[i].mean, OCR_MEM_HERE);
        ocr_mem_free(c[i].eigenvalues, OCR_MEM_HERE);
        ocr_mem_free(c[i].eigenvectors, OCR_MEM_HERE);
    }
    ocr_mem_free(c, OCR_MEM_HERE);
}

// Cuts off the fraction and clamps to 0..0xFFFF: 1234.9 gives 1234, -3 gives 0. Testing for not >=
// 0 is what catches NaN before the integer conversion, which is undefined for it.
uint16_t saturate(double v) {
    if (!(v >= 0)) return v < 0 ? 0 : 0xFFFF;  // NaN counts as far
    return v >= 65535.0 ? 0xFFFF : uint16_t(v);
}

// Returns 0 or an error code. On failure it leaves dic partly filled and frees nothing;
// mqdf_load_dictionary does that cleanup.
int load(FILE* f, ocr_mqdf_dic* dic) {
    auto fail = [f] { return ferror(f) ? 0x20005 : 0x20006; };
    int32_t header[4];
    if (fread(header, 4, 4, f) != 4) return fail();
    // The bytes after the header bound the category count before anything is allocated from it: a
    // category takes at least 294 bytes, so 100 of them need 29400.
    const long start = ftell(f);
    fseek(f, 0, SEEK_END);
    const long remaining = ftell(f) - start;
    fseek(f, start, SEEK_SET);
    const int32_t n = header[1];
    // Every category holds at least its code, L, L mean bytes and K.
    if (n < 0 || remaining < 0 || int64_t(n) * (6 + kDims) > remaining) return 0x20006;
    memcpy(&dic->variance, &header[0], 4);
    dic->count = n;
    dic->eigenvalue_scale = header[2];
    dic->eigenvector_scale = header[3];
    dic->categories = static_cast<ocr_mqdf_category*>(ocr_mem_calloc(n ? n : 1, sizeof(ocr_mqdf_category), OCR_MEM_HERE));
    if (!dic->categories) return 0x20001;
    int64_t left = remaining;
    for (int32_t i = 0; i < n; ++i) {
        ocr_mqdf_category& c = dic->categories[i];
        uint16_t w[2];
        if (fread(w, 2, 2, f) != 2) return fail();
        c.code = w[0];
        c.dimension = w[1];
        // The distance always runs over 288 dimensions.
        if (c.dimension != kDims) return 0x20006;
        if (!(c.mean = static_cast<uint8_t*>(ocr_mem_malloc(kDims, OCR_MEM_HERE)))) return 0x20001;
        if (fread(c.mean, 1, kDims, f) != size_t(kDims)) return fail();
        if (fread(&c.eigen_count, 2, 1, f) != 1) return fail();
        left -= 6 + kDims;
        // An eigenvalue and its vector take 2 + 576 = 578 bytes, so K = 40 asks for 23120. The
        // check against the bytes left keeps K from driving allocations larger than the file.
        const int64_t bytes = int64_t(c.eigen_count) * (2 + 2 * kDims);
        if (bytes > left) return 0x20006;
        left -= bytes;
        // The 2 extra bytes keep both sizes above zero when K is 0.
        c.eigenvalues = static_cast<uint16_t*>(ocr_mem_malloc(size_t(c.eigen_count) * 2 + 2, OCR_MEM_HERE));
        c.eigenvectors = static_cast<int16_t*>(ocr_mem_malloc(size_t(c.eigen_count) * kDims * 2 + 2, OCR_MEM_HERE));
        if (!c.eigenvalues || !c.eigenvectors) return 0x20001;
        if (fread(c.eigenvalues, 2, c.eigen_count, f) != c.eigen_count) return fail();
        if (fread(c.eigenvectors, 2, size_t(c.eigen_count) * kDims, f) != size_t(c.eigen_count) * kDims) return fail();
    }
    // A trailing code-0 category is the fallback and stays last.
    int32_t sorted = n > 0 && dic->categories[n - 1].code == 0 ? n - 1 : n;
    // mqdf_find_category needs ascending codes for its binary search. Among equal codes the order
    // is unspecified, since std::sort is not stable.
    std::sort(dic->categories, dic->categories + sorted,
              [](const ocr_mqdf_category& a, const ocr_mqdf_category& b) { return a.code < b.code; });
    return 0;
}

}  // namespace

void mqdf_free_dictionary(ocr_mqdf_dic* dic) {
    if (!dic) return;
    free_categories(dic->categories, dic->count);
    memset(dic, 0, sizeof *dic);
}

// Clears *dic without freeing what it held, so a loaded dictionary has to go through
// mqdf_free_dictionary first. A null path gives the same code as a file that cannot be opened.
int mqdf_load_dictionary(const char* path, ocr_mqdf_dic* dic) {
    memset(dic, 0, sizeof *dic);
    FILE* f = path ? fopen(plat::map_path(std::string(path)).c_str(), "rb") : nullptr;
    if (!f) return 0x20004;
    int rc = load(f, dic);
    fclose(f);
    if (rc) {
        // Nothing half-loaded stays: every category read so far goes with the array.
        free_categories(dic->categories, dic->count);
        memset(dic, 0, sizeof *dic);
    }
    return rc;
}

// The previous dictionary is gone before the new file is opened, so after a failure the set has
// none.
int mqdf_load_into_set(const char* path, ocr_dictionary_set* set) {
    mqdf_free_set(set);
    auto* dic = static_cast<ocr_mqdf_dic*>(ocr_mem_calloc(1, sizeof(ocr_mqdf_dic), OCR_MEM_HERE));
    if (!dic) return 0x20001;
    int rc = mqdf_load_dictionary(path, dic);
    if (rc) {
        ocr_mem_free(dic, OCR_MEM_HERE);
        return rc;
    }
    set->mqdf = dic;
    return 0;
}

void mqdf_free_set(ocr_dictionary_set* set) {
    if (!set->mqdf) return;
    mqdf_free_dictionary(set->mqdf);
    ocr_mem_free(set->mqdf, OCR_MEM_HERE);
    set->mqdf = nullptr;
}

// Finds the first entry not below code by halving [lo, hi). With codes 10, 20, 30 and a trailing
// 0, end is 3; a search for 20 sets hi = 1, then lo = 1, and returns 1.
int mqdf_find_category(const ocr_mqdf_dic* dic, uint16_t code) {
    if (!dic || !dic->categories || dic->count <= 0) return -1;
    int end = dic->count;
    if (dic->categories[end - 1].code == 0) --end;
    int lo = 0, hi = end;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (dic->categories[mid].code < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < end && dic->categories[lo].code == code ? lo : -1;
}

// The squared distance to the mean, lowered along each eigenvector, goes through a logarithm, and
// the summed logs of u are added. When x equals the mean, q and r are 0, arg is 1 and 1.5 * g
// remains, clamped.
uint16_t mqdf_distance(const uint8_t* x, const ocr_mqdf_category* c, const ocr_mqdf_dic* dic) {
    const double s = dic->variance, b = dic->eigenvalue_scale, cs = dic->eigenvector_scale;
    if (b == 0 || cs == 0 || !(s > 0)) return 0xFFFF;
    int32_t d[kDims];
    uint32_t q = 0;
    for (int i = 0; i < kDims; ++i) {
        d[i] = int32_t(x[i]) - int32_t(c->mean[i]);
        q += uint32_t(d[i] * d[i]);
    }
    double r = 0, g = 0;
    for (int j = 0; j < c->eigen_count; ++j) {
        const int16_t* e = c->eigenvectors + size_t(j) * kDims;
        // 64 bits are needed: 288 products of up to 32768 * 255 can reach about 2.4e9, beyond
        // int32_t.
        int64_t p = 0;
        for (int i = 0; i < kDims; ++i) p += int64_t(e[i]) * d[i];
        const double l = 0.030000000000000027 * c->eigenvalues[j] / b;
        // u mixes 3 percent of the scaled eigenvalue with 97 percent of the variance. For a scaled
        // eigenvalue of 2 and s = 1, l is 0.06, u is 1.03 and the squared projection counts with l
        // / u, about 0.058.
        const double u = l + 0.97 * s;
        if (!(u > 0)) return 0xFFFF;
        r += double(p) * double(p) * l / u;
        g += log(u);
    }
    const double arg = 1 + (double(q) - r / (cs * cs)) / (32333.333 * s);
    if (!(arg > 0)) return 0xFFFF;
    return saturate(1.5 * (33334.333 * log(arg) + g));
}

// The integer parts are the same sums; only their order differs from the plain form.
uint16_t mqdf_distance_simd(const uint8_t* x, const ocr_mqdf_category* c, const ocr_mqdf_dic* dic) {
    return mqdf_distance(x, c, dic);
}

// Takes the mean from the caller and leaves c->mean unread. It works in float with slightly
// different constants, so its result can differ from mqdf_distance for the same data.
int32_t mqdf_distance_with_mean(const uint8_t* x, const uint8_t* mean, const ocr_mqdf_category* c,
                                const ocr_mqdf_dic* dic) {
    auto* d = static_cast<int32_t*>(ocr_mem_malloc(kDims * sizeof(int32_t), OCR_MEM_HERE));
    if (!d) return -1;
    const float s = dic->variance, b = float(dic->eigenvalue_scale), cs = float(dic->eigenvector_scale);
    uint32_t q = 0;
    for (int i = 0; i < kDims; ++i) {
        d[i] = int32_t(x[i]) - int32_t(mean[i]);
        q += uint32_t(d[i] * d[i]);
    }
    float r = 0, g = 0;
    // Bad values are flagged rather than returned at once, so that d is freed in one place below.
    bool bad = b == 0 || cs == 0 || !(s > 0);
    for (int j = 0; j < c->eigen_count && !bad; ++j) {
        const int16_t* e = c->eigenvectors + size_t(j) * kDims;
        int64_t p = 0;
        for (int i = 0; i < kDims; ++i) p += int64_t(e[i]) * d[i];
        const float l = float(c->eigenvalues[j]) / b * 0.029999971f;
        const float u = 0.97f * s + l;
        if (!(u > 0)) {
            bad = true;
            break;
        }
        r += l / u * float(p) * float(p) / (cs * cs);
        g += logf(u);
    }
    ocr_mem_free(d, OCR_MEM_HERE);
    if (bad) return 0xFFFF;
    const double arg = 1.0 + (double(q) - double(r)) / (32333.363 * double(s));
    if (!(arg > 0)) return 0xFFFF;
    return saturate(1.5 * (33334.36328125 * log(arg) + double(g)));
}
