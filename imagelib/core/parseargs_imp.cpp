// CParseArgs: tokens of a line and named values of a tag.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "ImpParseArgs.h"
#include "win32/strings.h"

namespace {

const char kSourceName[] = "imp_cargs";
// Recognised by its address, not its content: separators are freed only when the pointer differs
// from this array.
char kDefaultSeparators[] = " ~!@#$%^&*()-+=~{}[]|:;'?/<>,";
// Shared by all CParseArgs objects; a token returned from here lasts until the next get_token call
// without a buffer.
char g_tokenBuffer[128];
const size_t kTagToken = 127;  // characters a tag token is cut to
const size_t kTagValue = 1023; // characters a tag value keeps
// Found names are bits of a 32-bit unsigned. With 31 names 1u << count is still defined; with 32
// it would not be.
const int kTagNames = 31;

// Lead bytes of Shift_JIS. The half-width katakana at 0xA1 to 0xDF lie between the two ranges and
// count as single bytes.
bool lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Bytes of the character at p: a lead byte followed by another byte makes two.
size_t char_width(const char* p) { return lead_byte(static_cast<unsigned char>(p[0])) && p[1] ? 2 : 1; }

bool full_width_space(const char* p) {
    return static_cast<unsigned char>(p[0]) == 0x81 && static_cast<unsigned char>(p[1]) == 0x40;
}

// The cast matters: isspace is undefined for negative values, which bytes above 0x7F are where
// char is signed.
bool single_space(const char* p) { return isspace(static_cast<unsigned char>(*p)) != 0; }

const char* skip_white(const char* p) {
    for (;;) {
        if (*p && single_space(p))
            ++p;
        else if (full_width_space(p))
            p += 2;
        else
            return p;
    }
}

bool is_separator(const char* p, const char* separators) {
    // strchr also finds the terminator, so without the test of *p the end of the line would pass
    // as a separator.
    return *p && char_width(p) == 1 && strchr(separators, *p) != nullptr;
}

struct Span {
    const char* start;
    size_t length;
};

// Reads one token from p; returns the position after it, or null when the line has no
// more tokens.
const char* read_token(const char* p, const char* separators, Span& token) {
    // Lets callers pass the position of an object that has no line yet; they simply get no token.
    if (!p) return nullptr;
    p = skip_white(p);
    if (!*p) return nullptr;
    // A quoted token loses its quotes and keeps blanks and separators. An empty pair gives a token
    // of length 0, which is not the end of the line. Without a closing quote the token runs to the
    // end.
    if (*p == '"') {
        const char* q = p + 1;
        while (*q && *q != '"') q += char_width(q);
        token = {p + 1, size_t(q - (p + 1))};
        return *q ? q + 1 : q;
    }
    // A separator is itself a token of one character: with the default set, x=1;y gives x, =, 1, ;
    // and y.
    if (is_separator(p, separators)) {
        token = {p, 1};
        return p + 1;
    }
    const char* q = p;
    while (*q) {
        size_t w = char_width(q);
        // A quote also ends a bare token, so ab"c d" gives ab and then c d. The first character
        // has passed the tests above, so a token here has at least one character and callers make
        // progress.
        if (w == 1 && (*q == '"' || single_space(q) || strchr(separators, *q))) break;
        if (w == 2 && full_width_space(q)) break;
        q += w;
    }
    token = {p, size_t(q - p)};
    return q;
}

// Copies at most max bytes of the token, never half of a double-byte character.
size_t copy_token(char* dst, size_t max, const Span& token) {
    size_t n = 0;
    while (n < token.length) {
        size_t w = char_width(token.start + n);
        // char_width looks at the byte after p, which may lie outside the token; this keeps a lone
        // lead byte at the end from counting as two.
        if (n + w > token.length) w = token.length - n;
        // With max 127 and 126 bytes taken, a double-byte character no longer fits and the copy
        // ends at 126. dst needs max + 1 bytes for the terminator.
        if (n + w > max) break;
        n += w;
    }
    memcpy(dst, token.start, n);
    dst[n] = 0;
    return n;
}

char* duplicate(const char* s) {
    size_t n = strlen(s);
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy) memcpy(copy, s, n + 1);
    return copy;
}

// Frees the strings but neither the array nor the count; a caller that keeps the array must reset
// its count.
void free_all(unsigned count, char** tokens) {
    for (unsigned i = 0; i < count; ++i) free(tokens[i]);
}

}  // namespace

CParseArgs::CParseArgs(const char* separators) {
    m_rec.release = free_all;
    m_rec.separators = kDefaultSeparators;
    m_rec.line = nullptr;
    m_rec.pos = nullptr;
    if (separators) SetSeparator(separators);
}

CParseArgs::~CParseArgs() {
    free(m_rec.line);
    if (m_rec.separators != kDefaultSeparators) free(m_rec.separators);
    // The token array frees each token through its release callback.
}

// Null or empty keeps the present set. The copy is made before the old set is freed, so a failed
// allocation changes nothing and the argument may be the pointer from GetSeparator().
void CParseArgs::SetSeparator(const char* separators) {
    if (!separators || !*separators) return;
    char* copy = duplicate(separators);
    if (!copy) throw CImpException(IMP_ERR_NO_MEMORY, kSourceName, __LINE__);
    if (m_rec.separators != kDefaultSeparators) free(m_rec.separators);
    m_rec.separators = copy;
}

const char* CParseArgs::GetSeparator() const { return m_rec.separators; }

// Also rewinds get_token to the start of the new line. Tokens from an earlier Parse stay until the
// next Parse.
void CParseArgs::SetLine(const char* line) {
    if (!line) return;
    char* copy = duplicate(line);
    if (!copy) throw CImpException(IMP_ERR_NO_MEMORY, kSourceName, __LINE__);
    free(m_rec.line);
    m_rec.line = copy;
    m_rec.pos = copy;
}

void CParseArgs::free_tokens() {
    free_all(m_rec.count, m_rec.data);
    // Without this reset the release callback would free the same strings again.
    m_rec.count = 0;
}

// Splits the whole line from its start, whatever get_token has consumed; null parses the stored
// line again. Tokens are kept at full length.
void CParseArgs::Parse(const char* line) {
    if (line) SetLine(line);
    if (!m_rec.line) throw CImpException(IMP_ERR_INVALID_ARG, kSourceName, __LINE__);
    free_tokens();
    Span token;
    for (const char* p = m_rec.line; (p = read_token(p, m_rec.separators, token)) != nullptr;) {
        char* copy = static_cast<char*>(malloc(token.length + 1));
        if (!copy) throw CImpException(IMP_ERR_NO_MEMORY, kSourceName, __LINE__);
        memcpy(copy, token.start, token.length);
        copy[token.length] = 0;
        try {
            m_rec.resize(m_rec.count + 1);
        } catch (LONG code) {
            // The array does not hold this string yet, so nothing else would free it.
            free(copy);
            throw CImpException(code, kSourceName, __LINE__);
        }
        m_rec.data[m_rec.count - 1] = copy;
    }
}

int CParseArgs::size() const { return static_cast<int>(m_rec.count); }

// The string belongs to this object and is gone after the next Parse or the destructor.
char* CParseArgs::GetAt(int i) const {
    if (i < 0 || static_cast<unsigned>(i) >= m_rec.count) return nullptr;
    return m_rec.data[i];
}

// Walks the line with its own position, apart from the Parse array. A null buffer selects the
// shared one and ignores the given size. A token too long for the buffer is cut, and the next call
// starts after the whole token, not at the rest.
char* CParseArgs::get_token(char* buffer, unsigned size, const char* separators) {
    if (!buffer) {
        buffer = g_tokenBuffer;
        size = sizeof(g_tokenBuffer);
    }
    if (size == 0) return nullptr;
    Span token;
    const char* next = read_token(m_rec.pos, separators ? separators : m_rec.separators, token);
    if (!next) return nullptr;
    copy_token(buffer, size - 1, token);
    m_rec.pos = next;
    return buffer;
}

// Scans the stored line from its start for name = value pairs up to ">", comparing names without
// case. For <IMG SRC=a.bmp WIDTH=10> and the names src and width, the buffers receive a.bmp and
// 10. The position of get_token is not touched.
int CParseArgs::get_tag_string(int count, TOKEN* tokens, int requireAll) {
    if (count < 0 || count > kTagNames || (count > 0 && !tokens)) return 0;
    // Buffers are emptied first, so a name that does not occur reads as an empty string.
    for (int i = 0; i < count; ++i)
        if (tokens[i].buffer && tokens[i].size) tokens[i].buffer[0] = 0;

    // One bit per name: three names give 7. With none, found equals all at once and the scan is
    // skipped.
    const unsigned all = count ? (1u << count) - 1u : 0u;
    unsigned found = 0;
    const char* p = m_rec.line;
    const char* seps = m_rec.separators;
    char word[kTagToken + 1];
    Span token;
    // Reads the next token, cut to 127 characters, into `word`; false at the end.
    auto next = [&](const char*& at) {
        const char* after = read_token(at, seps, token);
        if (!after) return false;
        copy_token(word, kTagToken, token);
        at = after;
        return true;
    };

    while (found != all && next(p)) {
        if (strcmp(word, ">") == 0) break;
        if (strcmp(word, "=") == 0) continue;
        int which = -1;
        for (int i = 0; i < count && which < 0; ++i)
            if (tokens[i].name && _stricmp(word, tokens[i].name) == 0) which = i;
        if (which < 0) continue;

        const char* mark = p;
        if (!next(p) || strcmp(word, ">") == 0) break;
        if (strcmp(word, "=") != 0) {
            // No "=" followed, so the token just read is given back and examined as a name itself:
            // in NOWRAP WIDTH=5, with both names wanted, WIDTH is not lost.
            p = mark;
            continue;
        }
        if (!next(p) || strcmp(word, ">") == 0) break;
        char value[kTagValue + 1];
        size_t len = copy_token(value, kTagValue, Span{word, strlen(word)});
        for (;;) {
            // Remembers the place before looking for a continuation; whatever does not belong to
            // the value goes back to the outer loop, which then sees a closing ">" too.
            mark = p;
            if (!next(p) || strcmp(word, ";") != 0 || !next(p) || strcmp(word, ">") == 0) {
                p = mark;
                break;
            }
            if (len < kTagValue) value[len++] = ':';
            len += copy_token(value + len, kTagValue - len, Span{word, strlen(word)});
            value[len] = 0;
        }
        value[len] = 0;
        TOKEN& t = tokens[which];
        if (t.buffer && t.size) copy_token(t.buffer, t.size - 1, Span{value, len});
        // Set even without a buffer, so a null buffer can be used to test only whether a name has
        // a value.
        found |= 1u << which;
    }
    return requireAll && found != all ? 0 : 1;
}

// Stores the pointers only; name and buffer must stay valid until get_tag_string has run.
void CParseArgs::set_token(TOKEN* token, const char* name, char* buffer, unsigned size) {
    if (!token) return;
    token->name = name;
    token->buffer = buffer;
    token->size = size;
}

// Returns a pointer into the given text, or null when only white space is left.
const char* CParseArgs::skip_space(const char* text) {
    if (!text) return nullptr;
    const char* p = skip_white(text);
    return *p ? p : nullptr;
}

int CParseArgs::test() { return 1; }
