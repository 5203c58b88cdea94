// Wide (UTF-16, char16_t) string helpers and conversions to and from UTF-8.
#pragma once

#include <string>

#include "win32/types.h"

typedef std::u16string wstring16;

namespace plat {
std::u16string utf8_to_utf16(const std::string& s);
std::u16string utf8_to_utf16(const char* s);
std::string utf16_to_utf8(const std::u16string& s);
std::string utf16_to_utf8(const WCHAR* s);
std::string utf16_to_utf8(const WCHAR* s, size_t n);
// ASCII case folding, as the Windows name comparisons need for the names used here.
int compare_nocase(const std::string& a, const std::string& b);
bool equals_nocase(const std::string& a, const std::string& b);
bool equals_nocase(const std::u16string& a, const std::u16string& b);
std::string to_upper_ascii(std::string s);
std::string to_lower_ascii(std::string s);
}  // namespace plat

// Wide C-string functions over char16_t.
size_t wcslen16(const WCHAR* s);
WCHAR* wcscpy16(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncpy16(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* wcscat16(WCHAR* dst, const WCHAR* src);
int wcscmp16(const WCHAR* a, const WCHAR* b);
int wcsncmp16(const WCHAR* a, const WCHAR* b, size_t n);
int wcsicmp16(const WCHAR* a, const WCHAR* b);
const WCHAR* wcschr16(const WCHAR* s, WCHAR c);
const WCHAR* wcsrchr16(const WCHAR* s, WCHAR c);

int lstrlenA(LPCSTR s);
int lstrlenW(LPCWSTR s);
LPSTR lstrcpyA(LPSTR dst, LPCSTR src);
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max);
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);
LPSTR lstrcatA(LPSTR dst, LPCSTR src);
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiA(LPCSTR a, LPCSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t n);

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define CP_SHIFT_JIS 932
// Narrow strings are UTF-8 here, so CP_ACP converts as UTF-8; CP_SHIFT_JIS goes through iconv.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
// Lead byte of a double-byte character of the engines' multibyte texts, which are Shift-JIS
// (code page 932): 0x81-0x9F and 0xE0-0xFC.
BOOL IsDBCSLeadByte(BYTE testChar);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefault);
