// GUIDs: literals, comparison and the "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" text form
// (upper-case hex when written, either case when read).
#pragma once

#include <string>

#include "win32/errors.h"
#include "win32/types.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

#ifndef CO_E_CLASSSTRING
#define CO_E_CLASSSTRING _HRESULT_TYPEDEF_(0x800401F3L)
#endif

// Defines a GUID constant, one definition for the whole program:
//     DEFINE_GUID(CLSID_Thing, 0x9c51d839, 0xc7ee, 0x422c, 0xa7, 0x7f, 0xc8, 0xc2, 0x58, 0x64, 0x8a, 0x1b);
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

// The length of the text form with braces, without the terminating zero.
#define GUID_STRING_CHARS 38

DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return a == b ? TRUE : FALSE; }
inline BOOL IsEqualIID(REFIID a, REFIID b) { return a == b ? TRUE : FALSE; }
inline BOOL IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b ? TRUE : FALSE; }

// Writes the text form with its terminating zero; returns the characters written (39),
// or 0 when the buffer holds fewer.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int chars);
// The text form in a block from CoTaskMemAlloc, which the caller frees with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
// Read only the braced text form: CO_E_CLASSSTRING / E_INVALIDARG for anything else.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, LPIID iid);

namespace plat {
std::string guid_to_string(const GUID& guid);
// Parses the braced text form; false (and *guid untouched) for anything else.
bool guid_from_string(const std::string& text, GUID* guid);
}  // namespace plat
