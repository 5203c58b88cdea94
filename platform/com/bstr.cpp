/*
 * Builds and measures BSTRs; every allocating call ends in allocate(), which lays out the length,
 * the data and the terminator in one malloc block and returns a pointer to the data.
 */
#include "com/bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

BSTR allocate(const void* bytes, size_t byteLength) {
    // The cap keeps the size sum below from overflowing in 32 bits and the length within its
    // prefix.
    if (byteLength > 0x7FFFFFF0u) return nullptr;
    auto* block = static_cast<BYTE*>(std::malloc(sizeof(DWORD) + byteLength + sizeof(WCHAR)));
    if (!block) return nullptr;
    const DWORD length = static_cast<DWORD>(byteLength);
    std::memcpy(block, &length, sizeof(length));
    BYTE* text = block + sizeof(DWORD);
    if (bytes)
        std::memcpy(text, bytes, byteLength);
    else
        std::memset(text, 0, byteLength);
    std::memset(text + byteLength, 0, sizeof(WCHAR));
    return reinterpret_cast<BSTR>(text);
}

}  // namespace

BSTR SysAllocString(const WCHAR* text) {
    if (!text) return nullptr;
    size_t n = 0;
    while (text[n]) ++n;
    return allocate(text, n * sizeof(WCHAR));
}

BSTR SysAllocStringLen(const WCHAR* text, UINT chars) { return allocate(text, size_t(chars) * sizeof(WCHAR)); }

BSTR SysAllocStringByteLen(LPCSTR text, UINT bytes) { return allocate(text, bytes); }

void SysFreeString(BSTR text) {
    // The malloc block starts at the length prefix, not at the characters.
    if (text) std::free(reinterpret_cast<BYTE*>(text) - sizeof(DWORD));
}

UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    DWORD length = 0;
    std::memcpy(&length, reinterpret_cast<BYTE*>(text) - sizeof(DWORD), sizeof(length));
    return length;
}

// An odd byte length rounds down: 5 bytes count as 2 characters.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(WCHAR); }
