// "form_demo.properties2": the selection window and the text-pattern library's settings.
// Keys are taken by their beginning, in table order; numbers by the C locale's rules.
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <charconv>

#include "textpatternimage.h"

namespace {

// Integer value with leading blanks, C rules, clamped to 32 bits.
int32_t parse_integer(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v <= INT_MAX) v = v * 10 + (*s - '0');
    if (negative) v = -v;
    return int32_t(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
}

// Real value with the C locale's decimal point whatever the process locale is.
float parse_real(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    const bool negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    double v = 0;
    const auto r = std::from_chars(s, s + strlen(s), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) v = HUGE_VAL;
    else if (r.ec != std::errc()) v = 0;
    if (v > 3.4028234663852886e38) v = 3.4028234663852886e38;  // keeps the float finite
    return float(negative ? -v : v);
}

void parse_line(char* line, text_pattern_properties* p, text_pattern_window* w) {
    if (line[0] == '\0' || line[0] == '\n' || line[0] == '#') return;
    char* eq = strchr(line, '=');
    if (!eq) return;
    *eq = '\0';
    char* value = eq + 1;
    value[strcspn(value, "\r\n")] = '\0';
    if (!*value) return;
    int32_t* const ints[] = {&w->x1, &w->x2, &w->y1, &w->y2, &w->dx1, &w->dx2, &w->dy1, &w->dy2};
    static const char* const names[] = {"x1",           "x2",
                                        "y1",           "y2",
                                        "dx1",          "dx2",
                                        "dy1",          "dy2",
                                        "niblack_area", "niblack_k",
                                        "ext_char_likelyhood_th",
                                        "rm_line_likelyhood_th",
                                        "edge_th_for_line_extract",
                                        "smoothing_filter"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (strncmp(line, names[i], strlen(names[i])) != 0) continue;
        if (i < 8) *ints[i] = parse_integer(value);
        else if (i == 8) p->niblack_area = parse_integer(value);
        else if (i == 9) p->niblack_k = parse_real(value);
        else if (i == 10) p->ext_char_likelyhood_th = parse_integer(value);
        else if (i == 11) p->rm_line_likelyhood_th = parse_integer(value);
        else if (i == 12) p->edge_th_for_line_extract = parse_integer(value);
        else p->smoothing_filter = parse_integer(value);
        return;
    }
}

void reset(text_pattern_properties* p, text_pattern_window* w) {
    *p = text_pattern_properties{};
    // Lower bounds above every value and upper bounds below: a missing one empties its range.
    *w = text_pattern_window{INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN};
}

// Line reading into a 300-byte buffer: a longer line arrives in pieces of 299 bytes.
constexpr size_t kLineBuffer = 300;

}  // namespace

void textpattern_parse_properties(const char* data, size_t size, text_pattern_properties* properties,
                                  text_pattern_window* window) {
    reset(properties, window);
    char line[kLineBuffer];
    size_t at = 0;
    while (at < size) {
        size_t n = 0;
        while (at < size && n < kLineBuffer - 1) {
            const char c = data[at++];
            line[n++] = c;
            if (c == '\n') break;
        }
        line[n] = '\0';
        parse_line(line, properties, window);
    }
}

int textpattern_read_properties(const char* path, text_pattern_properties* properties, text_pattern_window* window) {
    reset(properties, window);
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    char line[kLineBuffer];
    while (fgets(line, sizeof line, f)) parse_line(line, properties, window);
    fclose(f);
    return 1;
}

