// BSTR: a length-prefixed UTF-16 string, as COM interfaces pass texts. The 32-bit byte
// length sits just before the characters, which end with a zero that the length does not
// count. A null BSTR is the empty string.
#pragma once

#include "win32/types.h"

typedef WCHAR* BSTR;

BSTR SysAllocString(const WCHAR* text);
// `chars` characters from `text` (or zeros when text is null), plus the terminating zero.
BSTR SysAllocStringLen(const WCHAR* text, UINT chars);
// `bytes` bytes from `text` (which may be narrow data), plus a terminating zero character.
BSTR SysAllocStringByteLen(LPCSTR text, UINT bytes);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
