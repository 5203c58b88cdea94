// Categories and position tables of data labels and item texts, and the half-width form of
// double-byte codes.
#include "vda_category.h"

#include <string.h>

#include "extractword.src/extractword.h"
#include "win32/mbstring.h"

namespace {

#define VDA_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(size_t(n), sizeof(T), OCR_MEM_HERE))
#define VDA_FREE(p) ocr_mem_free((void*)(p), OCR_MEM_HERE)

// The eight code ranges: kind 1 the first two, kind 2 the next four, kinds 5 and 6 one each.
const uint16_t kRanges[8][2] = {{0x824F, 0x8258}, {0x30, 0x39},     {0x8260, 0x8279}, {0x41, 0x5A},
                                {0x8281, 0x829A}, {0x61, 0x7A},     {0x829F, 0x82F1}, {0x8340, 0x8396}};
const uint16_t kPeriods[4] = {0x8143, 0x2C, 0x8144, 0x2E};
const uint16_t kHyphens[2] = {0x817C, 0x2D};

// Must agree with the array size in the declaration of vda_text_codes, since callers size their
// buffers by this constant.
constexpr int32_t kMaxTextCodes = 256;
// A run of a label never takes more than this many positions unless the area holds more
// characters (a definition's "max" is not trusted to size the table).
constexpr int32_t kMaxRunFloor = 256;

int32_t put_range(int r, uint16_t* out) {
    int32_t n = 0;
    for (uint32_t c = kRanges[r][0]; c <= kRanges[r][1]; ++c) out[n++] = uint16_t(c);
    return n;
}

bool contains(const uint16_t* list, int32_t n, uint16_t c) {
    for (int32_t i = 0; i < n; ++i)
        if (list[i] == c) return true;
    return false;
}

// Kinds 1 to 8 named by a label, as flags [1..8].
void label_kinds(const ext_data_label& label, bool kinds[9]) {
    if (!label.categories) return;
    for (int32_t i = 0; i < label.category_count; ++i) {
        const int k = label.categories[i];
        // Flags are only set here, so calls for several labels accumulate; the caller clears the
        // array first. Numbers outside 1 to 8 are ignored.
        if (k >= 1 && k <= 8) kinds[k] = true;
    }
}

// 0x2A is the asterisk, the wildcard that a label's kinds and own codes stand for.
bool has_star(const uint16_t* codes, int32_t n) { return contains(codes, n, 0x2A); }

// Positions a wildcard run takes.
int32_t run_length(const ext_data_label& label, int32_t n) {
    // A maximum above 1 gives the length, exactly 1 gives one position, and anything smaller means
    // no maximum, so n is used. With n = 12 a maximum of 0 yields 12; with n = 40 a maximum of
    // 1000 is cut to 256. The result is at least 1, so each wildcard has a first position.
    int64_t r = 1;
    if (label.max_length > 1)
        r = label.max_length;
    else if (label.max_length < 1 && n > 1)
        r = n;
    const int32_t cap = n > kMaxRunFloor ? n : kMaxRunFloor;
    return r > cap ? cap : int32_t(r);
}

}  // namespace

// These counts size the buffers that vda_kind_codes fills, so they must change together with the
// code tables: kind 1 is 2 x 10 codes, kind 2 is 4 x 26, kind 5 is 0x82F1 - 0x829F + 1 = 83.
int32_t vda_kind_code_count(int kind) {
    switch (kind) {
    case 1: return 20;
    case 2: return 104;
    case 3: return 4;
    case 4: return 2;
    case 5: return 83;
    case 6: return 87;
    default: return 0;
    }
}

int32_t vda_kind_codes(int kind, uint16_t* out) {
    switch (kind) {
    // The fixed offset matters: the order in which the two calls run is unspecified, so the second
    // cannot rely on the first one's count.
    case 1: return put_range(0, out) + put_range(1, out + 10);
    case 2: {
        int32_t n = 0;
        for (int r = 2; r < 6; ++r) n += put_range(r, out + n);
        return n;
    }
    case 3: memcpy(out, kPeriods, sizeof kPeriods); return 4;
    case 4: memcpy(out, kHyphens, sizeof kHyphens); return 2;
    case 5: return put_range(6, out);
    case 6: return put_range(7, out);
    default: return 0;
    }
}

int32_t vda_text_codes(const char* text, uint16_t codes[256]) {
    if (!text) return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t left = strlen(text);
    int32_t n = 0;
    // Text beyond 256 codes is dropped silently, whereas one undecodable sequence discards the
    // whole text, even after codes have been written.
    while (left > 0 && n < kMaxTextCodes) {
        uint16_t c = 0;
        const size_t len = cp932_decode(p, left, &c);
        if (len == 0) return 0;
        codes[n++] = c;
        p += len;
        left -= len;
    }
    return n;
}

uint16_t vda_to_hankaku(uint16_t code) {
    static const uint16_t kVoiced[] = {0x834B, 0x834D, 0x834F, 0x8351, 0x8353, 0x8355, 0x8357,
                                       0x8359, 0x835B, 0x835D, 0x835F, 0x8361, 0x8364, 0x8366,
                                       0x8368, 0x836F, 0x8372, 0x8375, 0x8378, 0x837B, 0x8394};
    static const uint16_t kSemiVoiced[] = {0x8370, 0x8373, 0x8376, 0x8379, 0x837C};
    // In half-width form the voiced mark is a byte of its own, so base and mark are packed into
    // one value: 0x834B has the base 0x834A, half-width 0xB6, and becomes 0xB6DE.
    for (uint16_t v : kVoiced)
        if (v == code) {
            // The voiced katakana follows its base, except vu (after u, far back).
            const uint16_t base = code == 0x8394 ? 0x8345 : uint16_t(code - 1);
            return uint16_t(((_mbctombb(base) & 0xFF) << 8) | 0xDE);
        }
    // Here the base lies two codes back, with the voiced form between: 0x8370 goes to 0x836E,
    // half-width 0xCA, and gives 0xCADF.
    for (uint16_t v : kSemiVoiced)
        if (v == code) return uint16_t(((_mbctombb(uint16_t(code - 2)) & 0xFF) << 8) | 0xDF);
    return uint16_t(_mbctombb(code));
}

// Works in two passes over the labels: the first adds up an upper bound that ignores duplicates,
// the second fills the list without them. Literal characters count for each label, kinds and own
// codes only for labels with a wildcard.
ocr_status vda_makecategory(const ext_data_label* labels, int32_t label_count, uint16_t** codes, int32_t* count) {
    *codes = nullptr;
    bool kinds[9] = {};
    int64_t size = 0;
    uint16_t text[kMaxTextCodes];
    for (int32_t l = 0; l < label_count; ++l) {
        const int32_t n = vda_text_codes(labels[l].text, text);
        for (int32_t i = 0; i < n; ++i)
            if (text[i] != 0x2A) ++size;
        if (has_star(text, n)) {
            label_kinds(labels[l], kinds);
            if (labels[l].code_count > 0) size += labels[l].code_count;
        }
    }
    // One wildcard that allows any character lifts the restriction for the whole list. This return
    // leaves codes null and count untouched.
    if (kinds[7] || kinds[8]) return 0;
    for (int k = 1; k <= 6; ++k)
        if (kinds[k]) size += vda_kind_code_count(k);
    if (size == 0) return 0;
    uint16_t* list = VDA_ALLOC(uint16_t, size);
    if (!list) return 0x10001;
    int32_t m = 0;
    // The kind lists share no code with each other, so they are laid down unchecked; what follows
    // is tested for duplicates.
    for (int k = 1; k <= 6; ++k)
        if (kinds[k]) m += vda_kind_codes(k, list + m);
    for (int32_t l = 0; l < label_count; ++l) {
        const int32_t n = vda_text_codes(labels[l].text, text);
        for (int32_t i = 0; i < n; ++i)
            if (text[i] != 0x2A && !contains(list, m, text[i])) list[m++] = text[i];
        if (has_star(text, n) && labels[l].codes)
            for (int32_t i = 0; i < labels[l].code_count; ++i)
                if (!contains(list, m, labels[l].codes[i])) list[m++] = labels[l].codes[i];
    }
    *codes = list;
    *count = m;
    return 0;
}

// The count has to match the codes array, since that many rows are freed. A row is null where a
// position allows any character or was not built, so ocr_mem_free is relied on to take null.
void vda_freecategorypart(uint16_t*** codes, int32_t** code_counts, BYTE** tail_flags, BYTE** head_flags,
                          int32_t* position_count) {
    if (*codes) {
        for (int32_t i = 0; i < *position_count; ++i) VDA_FREE((*codes)[i]);
        VDA_FREE(*codes);
    }
    VDA_FREE(*code_counts);
    VDA_FREE(*tail_flags);
    VDA_FREE(*head_flags);
    *codes = nullptr;
    *code_counts = nullptr;
    *tail_flags = nullptr;
    *head_flags = nullptr;
    *position_count = 0;
}

ocr_status vda_makecategorypart(const ext_data_label* labels, int32_t label_count, uint16_t*** codes,
                                int32_t** code_counts, BYTE** tail_flags, BYTE** head_flags,
                                int32_t* position_count, int32_t n) {
    *codes = nullptr;
    *code_counts = nullptr;
    *tail_flags = nullptr;
    *head_flags = nullptr;
    *position_count = 0;
    uint16_t text[kMaxTextCodes];
    int64_t total = 0;
    for (int32_t l = 0; l < label_count; ++l) {
        const int32_t len = vda_text_codes(labels[l].text, text);
        // A wildcard takes a run of positions, any other code takes one. The fill below calls
        // run_length with the same arguments, so pos ends at total.
        for (int32_t i = 0; i < len; ++i) total += text[i] == 0x2A ? run_length(labels[l], n) : 1;
    }
    if (total == 0) return 0;
    uint16_t** c = VDA_ALLOC(uint16_t*, total);
    int32_t* cc = VDA_ALLOC(int32_t, total);
    BYTE* tf = VDA_ALLOC(BYTE, total);
    BYTE* hf = VDA_ALLOC(BYTE, total);
    int32_t pos = 0;
    bool failed = !c || !cc || !tf || !hf;
    for (int32_t l = 0; l < label_count && !failed; ++l) {
        const ext_data_label& label = labels[l];
        const int32_t len = vda_text_codes(label.text, text);
        for (int32_t i = 0; i < len && !failed; ++i) {
            if (text[i] != 0x2A) {
                c[pos] = VDA_ALLOC(uint16_t, 1);
                if (!c[pos]) { failed = true; break; }
                c[pos][0] = text[i];
                cc[pos] = 1;
                tf[pos] = 'O';
                hf[pos] = 'O';
                ++pos;
                continue;
            }
            bool kinds[9] = {};
            label_kinds(label, kinds);
            const int32_t extra = label.codes && label.code_count > 0 ? label.code_count : 0;
            // Twice the label's own codes, as each may bring its form in the other width.
            int32_t size = 2 * extra;
            for (int k = 1; k <= 6; ++k)
                if (kinds[k]) size += vda_kind_code_count(k);
            // With size 0 the row stays null and its count 0, meaning any character; a wildcard
            // with neither kinds nor codes ends up the same way.
            if (kinds[7] || kinds[8]) size = 0;
            const int32_t first = pos;
            cc[first] = 0;
            tf[first] = label.min_length >= 1 && label.max_length <= label.min_length ? 'O' : 'A';
            hf[first] = label.min_length <= 0 ? 'A' : 'O';
            if (size > 0) {
                uint16_t* list = VDA_ALLOC(uint16_t, size);
                if (!list) { failed = true; break; }
                c[first] = list;
                int32_t m = 0;
                // Digits and letters, then full stops, hyphens and the kana.
                for (int k = 1; k <= 6; ++k)
                    if (kinds[k]) m += vda_kind_codes(k, list + m);
                for (int32_t e = 0; e < extra; ++e) {
                    const uint16_t code = label.codes[e];
                    if (!contains(list, m, code)) list[m++] = code;
                    // Both widths of a code are accepted, so a label listing 0x8260 also admits
                    // 0x41. A conversion that returns the code itself adds nothing.
                    const uint16_t w = code <= 0xFF ? ext_to_zenkaku(code) : vda_to_hankaku(code);
                    if (w != code && !contains(list, m, w)) list[m++] = w;
                }
                cc[first] = m;
            }
            const int32_t r = run_length(label, n);
            ++pos;
            // Head flags demand the first min_length positions, tail flags the last ones. A
            // minimum of 2 and a maximum of 5 give r = 5, head flags O O A A A and tail flags A A
            // A O O. The 64-bit sum keeps a huge minimum from overflowing.
            for (int32_t j = 1; j < r; ++j, ++pos) {
                cc[pos] = cc[first];
                tf[pos] = int64_t(label.min_length) + j < r ? 'A' : 'O';
                hf[pos] = j < label.min_length ? 'O' : 'A';
                if (c[first]) {
                    // Each position gets its own copy because vda_freecategorypart frees row by
                    // row; a shared row would be freed repeatedly.
                    c[pos] = VDA_ALLOC(uint16_t, cc[first] > 0 ? cc[first] : 1);
                    if (!c[pos]) { failed = true; break; }
                    memcpy(c[pos], c[first], size_t(cc[first]) * sizeof(uint16_t));
                }
            }
        }
    }
    if (failed) {
        // The count passed is total, not pos: rows not reached are still null from the zeroed
        // allocation, and those already built are all covered.
        int32_t built = int32_t(total);
        vda_freecategorypart(&c, &cc, &tf, &hf, &built);
        return 0x10001;
    }
    *codes = c;
    *code_counts = cc;
    *tail_flags = tf;
    *head_flags = hf;
    *position_count = pos;
    return 0;
}

ocr_status vda_makecategoryitem(const char* item, uint16_t** codes, int32_t* count) {
    *codes = nullptr;
    *count = 0;
    uint16_t text[kMaxTextCodes];
    const int32_t n = vda_text_codes(item, text);
    // An empty or undecodable item yields an allocated list with a count of 0, unlike
    // vda_makecategory, which then returns no array.
    uint16_t* list = VDA_ALLOC(uint16_t, n > 0 ? n : 1);
    if (!list) return 0x10001;
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i)
        if (!contains(list, m, text[i])) list[m++] = text[i];
    *codes = list;
    *count = m;
    return 0;
}

ocr_status vda_makecategorypartitem(const char* item, uint16_t*** codes, int32_t** code_counts, BYTE** tail_flags,
                                    BYTE** head_flags, int32_t* position_count) {
    *codes = nullptr;
    *code_counts = nullptr;
    *tail_flags = nullptr;
    *head_flags = nullptr;
    *position_count = 0;
    uint16_t text[kMaxTextCodes];
    const int32_t n = vda_text_codes(item, text);
    if (n == 0) return 0;
    uint16_t** c = VDA_ALLOC(uint16_t*, n);
    int32_t* cc = VDA_ALLOC(int32_t, n);
    BYTE* tf = VDA_ALLOC(BYTE, n);
    BYTE* hf = VDA_ALLOC(BYTE, n);
    bool failed = !c || !cc || !tf || !hf;
    // One position per code, an asterisk included, since item text is taken literally; each must
    // be filled from either end.
    for (int32_t i = 0; i < n && !failed; ++i) {
        c[i] = VDA_ALLOC(uint16_t, 1);
        if (!c[i]) { failed = true; break; }
        c[i][0] = text[i];
        cc[i] = 1;
        tf[i] = 'O';
        hf[i] = 'O';
    }
    if (failed) {
        int32_t built = n;
        vda_freecategorypart(&c, &cc, &tf, &hf, &built);
        return 0x10001;
    }
    *codes = c;
    *code_counts = cc;
    *tail_flags = tf;
    *head_flags = hf;
    *position_count = n;
    return 0;
}
