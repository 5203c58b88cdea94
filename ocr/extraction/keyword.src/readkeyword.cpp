// The keyword file. Tokens are decoded as code page 932 whatever the host's locale, which is
// never read or changed.
#include <string.h>

#include "extractword.src/extractword.h"
#include "keyword.src/keyword.h"
#include "win32/mbstring.h"

namespace {

using extfile::leading_count;

constexpr size_t kMaxTokenChars = 256;

using File = extfile::line_file;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A count line's number; 0x10000 at end of file or above the limit.
ocr_status read_count(File& file, int32_t* n) {
    if (!file.data()) return kExtFailed;
    *n = leading_count(file.line);
    return *n > kExtMaxCount ? kExtFailed : kExtOk;
}

// The token of a plain line as keyword characters: full width, and in value patterns "*"
// as 0 (any number string). 0x10001 when it is not code page 932 or memory runs out.
ocr_status make_match(const char* line, bool pattern, keyword_match* m) {
    size_t n = 0;
    const char* t = extfile::token(line, &n);
    uint16_t codes[kMaxTokenChars];
    const long count = cp932_decode_all(reinterpret_cast<const uint8_t*>(t), n, codes, kMaxTokenChars);
    if (count < 0) return kExtNoMemory;
    if (count == 0) return kExtOk;
    if (!(m->chars = EXT_ALLOC(keyword_char, count))) return kExtNoMemory;
    m->char_count = int32_t(count);
    for (long i = 0; i < count; ++i) m->chars[i].code = pattern && codes[i] == '*' ? 0 : ext_to_zenkaku(codes[i]);
    return kExtOk;
}

// A label or value-label list; when a character array cannot be made, the list is released
// before the failure is returned.
ocr_status read_label_list(File& file, keyword_match** list, int32_t* list_count) {
    int32_t n = 0;
    if (ocr_status s = read_count(file, &n)) return s;
    if (n <= 0) return kExtOk;
    if (!(*list = EXT_ALLOC(keyword_match, n))) return kExtNoMemory;
    *list_count = n;
    for (int32_t i = 0; i < n; ++i) {
        if (!file.plain()) return kExtFailed;
        if (ocr_status s = make_match(file.line, false, &(*list)[i])) {
            for (int32_t j = 0; j <= i; ++j) free_keyword_match(&(*list)[j]);
            EXT_FREE(*list);
            *list = nullptr;
            *list_count = 0;
            return s;
        }
    }
    return kExtOk;
}

const char* const kClassNames[KW_CLASS_COUNT] = {"num", "alp", "per", "hyp", "dat", "yen", "hrg", "ktk", "kji"};

void take_attribute(const char* line, keyword_def* k) {
    int32_t* limit = nullptr;
    switch (line[0]) {
    case 'U': limit = &k->up; break;
    case 'D': limit = &k->down; break;
    case 'L': limit = &k->left; break;
    case 'R': limit = &k->right; break;
    default: break;
    }
    if (limit) {
        *limit = is_digit(line[1]) ? extfile::parse_int(line + 1) : -1;
        return;
    }
    if (strlen(line) < 3) return;
    for (int c = 0; c < KW_CLASS_COUNT; ++c)
        if (!strncmp(line, kClassNames[c], 3)) {
            if (line[3] == '1') k->class_flags[c][0] = 1;
            if (line[3] && line[4] == '1') k->class_flags[c][1] = 1;
            return;
        }
}

// The pattern count with its path suffix, then the pattern lines.
ocr_status read_patterns(File& file, keyword_value_def* v) {
    const int32_t n = leading_count(file.line);
    if (n > kExtMaxCount) return kExtFailed;
    if (n < 0) return kExtNoMemory;
    const char* p = file.line;
    while (is_digit(*p)) ++p;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 'V' || *p == 'v') v->date_path = 1;
    if (*p == 'W' || *p == 'w') v->company_path = 1;
    if (n == 0) return kExtOk;
    if (!(v->patterns = EXT_ALLOC(keyword_match, n))) return kExtNoMemory;
    v->pattern_count = n;
    for (int32_t i = 0; i < n; ++i) {
        if (!file.plain()) return kExtFailed;
        if (ocr_status s = make_match(file.line, true, &v->patterns[i])) return s;
    }
    return kExtOk;
}

ocr_status read_separators(File& file, keyword_def* k) {
    int32_t n = 0;
    if (ocr_status s = read_count(file, &n)) return s;
    if (n <= 0) return kExtOk;
    if (!(k->separators = EXT_ALLOC(uint16_t, n))) return kExtNoMemory;
    for (int32_t i = 0; i < n; ++i) {
        if (!file.plain()) return kExtFailed;
        const uint16_t code = extfile::first_code(file.line);
        if (code) k->separators[k->separator_count++] = ext_to_zenkaku(code);
    }
    return kExtOk;
}

ocr_status read_section(File& file, keyword_def* k, keyword_value_def* v) {
    if (!file.data()) return kExtFailed;
    if (!(k->name = extfile::copy_token(file.line))) return kExtNoMemory;
    for (;;) {
        if (!file.data()) return kExtFailed;
        if (is_digit(file.line[0])) break;
        take_attribute(file.line, k);
    }
    if (ocr_status s = read_patterns(file, v)) return s;
    if (ocr_status s = read_label_list(file, &k->label_matches, &k->label_match_count)) return s;
    if (ocr_status s = read_label_list(file, &k->value_label_matches, &k->value_label_match_count)) return s;
    return read_separators(file, k);
}

}  // namespace

ocr_status readkeyword(const char* path, keyword_def** keywords, int32_t* keyword_count, keyword_value_def** values) {
    if (!keywords || !keyword_count || !values) return kExtFailed;
    *keywords = nullptr;
    *values = nullptr;
    *keyword_count = 0;
    File file(path);
    if (!file.f) return kExtFailed;
    int32_t n = 0;
    if (ocr_status s = read_count(file, &n)) return s;
    if (n <= 0) return kExtFailed;
    *keywords = EXT_ALLOC(keyword_def, n);
    *values = EXT_ALLOC(keyword_value_def, n);
    if (!*keywords || !*values) {
        // Both arrays are released together, so a list never holds only one of them.
        EXT_FREE(*keywords);
        EXT_FREE(*values);
        *keywords = nullptr;
        *values = nullptr;
        return kExtNoMemory;
    }
    *keyword_count = n;
    for (int32_t i = 0; i < n; ++i)
        if (ocr_status s = read_section(file, &(*keywords)[i], &(*values)[i])) return s;
    return kExtOk;
}
