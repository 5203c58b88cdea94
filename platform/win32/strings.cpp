/*
 * Converts text between UTF-8, UTF-16 and a few legacy code pages, and supplies C-string and
 * Win32-style functions for narrow and char16_t strings. MultiByteToWideChar and
 * WideCharToMultiByte share one path: codepage_name picks either an iconv conversion or the
 * hand-written UTF-8 converters in plat, and the result is built in a temporary string before its
 * size is checked against the caller's buffer. Malformed text is replaced by U+FFFD or '?' and
 * does not make a conversion fail. Case folding covers ASCII letters alone, so other characters
 * compare by their exact value.
 */
#include "win32/strings.h"

#include <iconv.h>

#include <cerrno>

#include <cstring>
#include <vector>

#include "win32/errors.h"

namespace plat {

std::u16string utf8_to_utf16(const char* s) { return utf8_to_utf16(std::string(s ? s : "")); }

// The lead byte gives the sequence length and the top bits, and each continuation byte shifts in
// six more. For E3 81 82, cp goes 0x03, 0xC1, 0x3042, which is pushed as one unit.
std::u16string utf8_to_utf16(const std::string& s) {
    std::u16string out;
    // The byte count is enough room: one to three bytes give one unit and four bytes give two.
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            // Stray continuation bytes (0x80-0xBF) and 0xF8-0xFF cannot start a sequence.
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // A sequence cut off by the end of the input becomes a single U+FFFD and ends the
        // conversion. This check also keeps the loop below from reading past the string.
        if (i + len > n) {
            out.push_back(0xFFFD);
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Step over the lead byte alone, so that the byte that broke the sequence is decoded
            // again on its own. E3 41 42 gives U+FFFD, 'A', 'B'.
            ++i;
            continue;
        }
        i += len;
        // Code points above the 16-bit range need a surrogate pair. U+1F600 leaves 0xF600, whose
        // upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// The length is explicit, so zero units inside the range are converted like the rest and do not
// end the text.
std::string utf16_to_utf8(const WCHAR* s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = s[i];
        // The test of i + 1 < n comes before s[i + 1] is read, so a high surrogate in last place
        // falls through to the replacement below. D83D DE00 joins to 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string utf16_to_utf8(const std::u16string& s) { return utf16_to_utf8(s.data(), s.size()); }
std::string utf16_to_utf8(const WCHAR* s) { return s ? utf16_to_utf8(s, wcslen16(s)) : std::string(); }

// Bytes of 0x80 and above pass unchanged, so multibyte UTF-8 sequences are left intact.
static inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
static inline char16_t fold16(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

int compare_nocase(const std::string& a, const std::string& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Comparing as unsigned puts bytes of 0x80 and above after ASCII, whether or not char is
        // signed.
        unsigned char x = static_cast<unsigned char>(fold(a[i])), y = static_cast<unsigned char>(fold(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal common parts the shorter string sorts first: "ab" comes before "ABC".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}
bool equals_nocase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && compare_nocase(a, b) == 0;
}
bool equals_nocase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold16(a[i]) != fold16(b[i])) return false;
    return true;
}
std::string to_upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}
std::string to_lower_ascii(std::string s) {
    for (char& c : s) c = fold(c);
    return s;
}

}  // namespace plat

size_t wcslen16(const WCHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
WCHAR* wcscpy16(WCHAR* dst, const WCHAR* src) {
    WCHAR* d = dst;
    // The assignment is also the loop condition, so the terminator is copied before the loop
    // stops.
    while ((*d++ = *src++)) {}
    return dst;
}
// Fills exactly n units, padding with zeros after a short source. A source of n or more units
// leaves dst without a terminator.
WCHAR* wcsncpy16(WCHAR* dst, const WCHAR* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}
WCHAR* wcscat16(WCHAR* dst, const WCHAR* src) {
    wcscpy16(dst + wcslen16(dst), src);
    return dst;
}
int wcscmp16(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) ++a, ++b;
    return (*a < *b) ? -1 : (*a > *b);
}
int wcsncmp16(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        // Both strings end here, since the units were just found equal; going on would read past
        // the terminators.
        if (!a[i]) return 0;
    }
    return 0;
}
int wcsicmp16(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        WCHAR x = plat::fold16(*a), y = plat::fold16(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}
const WCHAR* wcschr16(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        // The match is tested before the end of the string, so searching for 0 returns the
        // terminator itself.
        if (*s == c) return s;
        if (!*s) return nullptr;
    }
}
const WCHAR* wcsrchr16(const WCHAR* s, WCHAR c) {
    const WCHAR* r = nullptr;
    for (;; ++s) {
        if (*s == c) r = s;
        if (!*s) return r;
    }
}

int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
int lstrlenW(LPCWSTR s) { return s ? static_cast<int>(wcslen16(s)) : 0; }
LPSTR lstrcpyA(LPSTR dst, LPCSTR src) { return std::strcpy(dst, src); }
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) { return wcscpy16(dst, src); }
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max) {
    // With no room even for a terminator, dst is left untouched.
    if (max <= 0) return dst;
    int i = 0;
    // One place is held back for the terminator, so the result is cut but still terminated: max 4
    // turns "abcdef" into "abc".
    for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
    if (max <= 0) return dst;
    int i = 0;
    for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}
LPSTR lstrcatA(LPSTR dst, LPCSTR src) { return std::strcat(dst, src); }
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) { return wcscat16(dst, src); }
int lstrcmpA(LPCSTR a, LPCSTR b) { return std::strcmp(a, b); }
int lstrcmpW(LPCWSTR a, LPCWSTR b) { return wcscmp16(a, b); }
int lstrcmpiA(LPCSTR a, LPCSTR b) { return _stricmp(a, b); }
int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return wcsicmp16(a, b); }
int _stricmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(plat::fold(*a)), y = static_cast<unsigned char>(plat::fold(*b));
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}
int _strnicmp(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(plat::fold(a[i])), y = static_cast<unsigned char>(plat::fold(b[i]));
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
    return 0;
}

namespace {

// Converts between a code page and UTF-16 with iconv; returns false when the code page
// is not known.
bool iconv_convert(const char* to, const char* from, const char* in, size_t inLen, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four output bytes per input byte plus some slack; the unused tail is cut off after the loop.
    out.assign(inLen * 4 + 16, '\0');
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLen;
    char* dst = &out[0];
    size_t dstLeft = out.size();
    // iconv moves src and dst and lowers both counts as it goes, so after a bad byte the loop
    // resumes where the conversion stopped.
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            if (errno == EILSEQ || errno == EINVAL) {
                // Skip the bad byte and put a replacement character in its place.
                ++src;
                --srcLeft;
                // The replacement has to be in the target encoding: FD FF is U+FFFD in
                // little-endian UTF-16, while the narrow code pages get '?'.
                if (dstLeft >= 2 && std::strcmp(to, "UTF-16LE") == 0) {
                    *dst++ = '\xFD';
                    *dst++ = '\xFF';
                    dstLeft -= 2;
                } else if (dstLeft >= 1) {
                    *dst++ = '?';
                    --dstLeft;
                }
                continue;
            }
            // Other errors, such as a full output buffer, end the loop and keep what has been
            // converted so far.
            break;
        }
    }
    out.resize(out.size() - dstLeft);
    iconv_close(cd);
    return true;
}

// Null sends the callers to the UTF-8 converters. That covers CP_ACP and CP_UTF8, and also a code
// page number that is not listed here.
const char* codepage_name(UINT cp) {
    switch (cp) {
        case CP_SHIFT_JIS: return "CP932";
        case 936: return "GBK";
        case 950: return "BIG5";
        case 949: return "CP949";
        case 1252: return "CP1252";
        default: return nullptr;
    }
}

}  // namespace

BOOL IsDBCSLeadByte(BYTE c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    if (!src) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length means a terminated string, and the terminator is converted and counted
    // too: "abc" with -1 returns 4. With an explicit length no terminator is added.
    size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    std::u16string w;
    const char* name = codepage_name(codePage);
    if (name) {
        std::string bytes;
        if (!iconv_convert("UTF-16LE", name, src, n, bytes)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        w.resize(bytes.size() / 2);
        // The little-endian bytes are copied straight into char16_t units, which relies on a
        // little-endian host.
        std::memcpy(&w[0], bytes.data(), w.size() * 2);
    } else {
        w = plat::utf8_to_utf16(std::string(src, n));
    }
    // A size query is answered before dst is used, so dst may be null when dstLen is 0.
    if (dstLen == 0) return static_cast<int>(w.size());
    // The whole result must fit; otherwise nothing is written to dst.
    if (static_cast<int>(w.size()) > dstLen) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, w.data(), w.size() * sizeof(WCHAR));
    return static_cast<int>(w.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR,
                        LPBOOL usedDefault) {
    if (!src) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = srcLen < 0 ? wcslen16(src) + 1 : static_cast<size_t>(srcLen);
    std::string out;
    const char* name = codepage_name(codePage);
    if (name) {
        // iconv counts bytes, so the length in units is doubled.
        if (!iconv_convert(name, "UTF-16LE", reinterpret_cast<const char*>(src), n * 2, out)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    } else {
        out = plat::utf16_to_utf8(src, n);
    }
    if (usedDefault) *usedDefault = FALSE;
    // As in MultiByteToWideChar, dstLen 0 asks for the needed size, here in bytes, and dst is not
    // touched.
    if (dstLen == 0) return static_cast<int>(out.size());
    if (static_cast<int>(out.size()) > dstLen) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size());
    return static_cast<int>(out.size());
}
