/*
 * Reads text lines from a file and takes numbers, tokens and character codes out of them. The
 * data-line reader repeats the plain reader until a line starts with an ASCII letter or digit, and
 * the line stays in the caller's buffer. Copying a token and decoding its first character both go
 * through token, which marks the bounds without changing the line.
 */
#include <string.h>

#include "extractword.src/extractword.h"
#include "win32/mbstring.h"

namespace {

bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Half-width katakana followed by the voiced (0xDE) or semi-voiced (0xDF) mark, and the
// voiced katakana they stand for.
struct Voiced {
    uint16_t pair;
    uint16_t wide;
};
const Voiced kVoiced[26] = {
    {0xB3DE, 0x8394}, {0xB6DE, 0x834B}, {0xB7DE, 0x834D}, {0xB8DE, 0x834F}, {0xB9DE, 0x8351}, {0xBADE, 0x8353},
    {0xBBDE, 0x8355}, {0xBCDE, 0x8357}, {0xBDDE, 0x8359}, {0xBEDE, 0x835B}, {0xBFDE, 0x835D}, {0xC0DE, 0x835F},
    {0xC1DE, 0x8361}, {0xC2DE, 0x8364}, {0xC3DE, 0x8366}, {0xC4DE, 0x8368}, {0xCADE, 0x836F}, {0xCADF, 0x8370},
    {0xCBDE, 0x8372}, {0xCBDF, 0x8373}, {0xCCDE, 0x8375}, {0xCCDF, 0x8376}, {0xCDDE, 0x8378}, {0xCDDF, 0x8379},
    {0xCEDE, 0x837B}, {0xCEDF, 0x837C},
};

}  // namespace

char* ext_read_line(char* buffer, int size, FILE* file) {
    if (!buffer || size < 2 || !file) return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = getc(file);
        if (c == EOF) break;
        // CR LF is stored as one LF; a CR before anything else is kept as an ordinary character
        // and does not end the line.
        if (c == '\r') {
            const int next = getc(file);
            if (next == '\n') c = '\n';
            else if (next != EOF) ungetc(next, file);
        }
        buffer[n++] = char(c);
        if (c == '\n') break;
    }
    // A last line without a line end is still returned; null means that nothing was left to read.
    if (n == 0) return nullptr;
    buffer[n] = '\0';
    return buffer;
}

char* ext_read_data_line(char* buffer, int size, FILE* file) {
    while (ext_read_line(buffer, size, file))
        if (is_ascii_alnum(static_cast<unsigned char>(buffer[0]))) return buffer;
    return nullptr;
}

// The pairs go first, since a single-byte conversion cannot join a kana with its mark.
uint16_t ext_to_zenkaku(uint16_t code) {
    for (const Voiced& v : kVoiced)
        if (v.pair == code) return v.wide;
    return uint16_t(_mbbtombc(code));
}

namespace extfile {

int32_t leading_count(const char* text) {
    uint32_t value = 0;
    for (const char* p = text; p && *p >= '0' && *p <= '9'; ++p) value = value * 10u + uint32_t(*p - '0');
    return int32_t(value);
}

int32_t parse_int(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    // The value is held at 2147483648, one above INT32_MAX, so that INT32_MIN can still be
    // reached; without a minus sign it then becomes INT32_MAX.
    for (; *p >= '0' && *p <= '9'; ++p)
        if ((value = value * 10 + (*p - '0')) > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    if (negative) return int32_t(-value);
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

const char* token(const char* line, size_t* length) {
    const char* p = line;
    while (*p && is_blank(static_cast<unsigned char>(*p))) ++p;
    size_t n = 0;
    while (p[n] && !is_blank(static_cast<unsigned char>(p[n]))) ++n;
    *length = n;
    return p;
}

// The copy is as long as the whole line plus one, so the token's terminator comes from the zeroed
// rest. A blank line gives an empty string.
char* copy_token(const char* line) {
    size_t n = 0;
    const char* t = token(line, &n);
    char* copy = EXT_ALLOC(char, strlen(line) + 1);
    if (copy) memcpy(copy, t, n);
    return copy;
}

uint16_t first_code(const char* line) {
    size_t n = 0;
    const char* t = token(line, &n);
    uint16_t code = 0;
    if (cp932_decode(reinterpret_cast<const uint8_t*>(t), n, &code) == 0) return 0;
    return code;
}

}  // namespace extfile
