/*
 * Converts GUIDs to and from their braced text form. The plat functions hold the one formatter and
 * the one parser, both on narrow strings; the COM-style functions after them add null checks, the
 * change between narrow and wide characters, and the HRESULT. Nothing here keeps state between
 * calls.
 */
#include "com/guid.h"

#include <cstdio>
#include <cstring>

#include "com/com.h"
#include "win32/strings.h"

namespace plat {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[pos].
bool read_hex(const std::string& text, size_t pos, int digits, uint32_t* value) {
    // The caller must have checked that pos + digits lies within the text, since no bounds are
    // tested here.
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int h = hex_value(text[pos + static_cast<size_t>(i)]);
        if (h < 0) return false;
        // Each digit shifts the earlier ones up by four bits, so "1A" gives 1 and then 0x1A; eight
        // digits just fill the 32 bits.
        v = (v << 4) | static_cast<uint32_t>(h);
    }
    *value = v;
    return true;
}

}  // namespace

std::string guid_to_string(const GUID& g) {
    char buf[GUID_STRING_CHARS + 1];
    std::snprintf(buf, sizeof(buf), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return std::string(buf);
}

bool guid_from_string(const std::string& text, GUID* guid) {
    // The length is tested before any character is indexed, and it puts every offset used below
    // inside the text.
    if (!guid || text.size() != GUID_STRING_CHARS || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-')
        return false;
    // Filled apart from *guid, so that a bad digit near the end leaves the caller's value as it
    // was.
    GUID g;
    uint32_t v;
    if (!read_hex(text, 1, 8, &v)) return false;
    g.Data1 = v;
    if (!read_hex(text, 10, 4, &v)) return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!read_hex(text, 15, 4, &v)) return false;
    g.Data3 = static_cast<uint16_t>(v);
    // The offsets step over the dash at 24: two bytes stand before it, six after it.
    static const size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!read_hex(text, bytePos[i], 2, &v)) return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    *guid = g;
    return true;
}

}  // namespace plat

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int chars) {
    if (!buffer || chars < GUID_STRING_CHARS + 1) return 0;
    std::string s = plat::guid_to_string(guid);
    // The text is plain ASCII, so widening each char gives the right UTF-16 unit.
    for (size_t i = 0; i < s.size(); ++i) buffer[i] = static_cast<WCHAR>(s[i]);
    buffer[s.size()] = 0;
    return GUID_STRING_CHARS + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    if (!text) return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc((GUID_STRING_CHARS + 1) * sizeof(OLECHAR)));
    if (!*text) return E_OUTOFMEMORY;
    StringFromGUID2(clsid, *text, GUID_STRING_CHARS + 1);
    return S_OK;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromCLSID(iid, text); }

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!clsid) return E_INVALIDARG;
    if (!text) {
        *clsid = GUID_NULL;
        return S_OK;  // as Windows: no text is the null class
    }
    try {
        return plat::guid_from_string(plat::utf16_to_utf8(text), clsid) ? S_OK : CO_E_CLASSSTRING;
    } catch (...) {
        // The text conversion allocates and may throw; an exception must not cross the COM
        // boundary, so it becomes an HRESULT.
        return E_OUTOFMEMORY;
    }
}

HRESULT IIDFromString(LPCOLESTR text, LPIID iid) {
    if (!iid) return E_INVALIDARG;
    if (!text) {
        *iid = GUID_NULL;
        return S_OK;
    }
    try {
        return plat::guid_from_string(plat::utf16_to_utf8(text), iid) ? S_OK : E_INVALIDARG;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
