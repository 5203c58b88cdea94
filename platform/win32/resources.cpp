/*
 * Finds a numbered UTF-8 text in the string table that a module exports and copies it, cut to fit,
 * into the caller's buffer. Both entry points check the buffer and empty it before the search, so
 * a failed lookup leaves an empty string. The wide one converts the text before copying, so its
 * limit counts UTF-16 units.
 */
#include "win32/resources.h"

#include <cstring>
#include <string>

#include "win32/errors.h"
#include "win32/module.h"
#include "win32/strings.h"

namespace {

const char* find_string(HINSTANCE instance, UINT id) {
    HMODULE module = instance ? instance : GetModuleHandleA(nullptr);
    const auto* table = reinterpret_cast<const PLATFORM_STRING_ENTRY*>(
        module ? GetProcAddress(module, PLATFORM_STRING_TABLE_NAME) : nullptr);
    if (!table) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // The null text ends the scan, not the id, and the first of two equal ids wins.
    for (const PLATFORM_STRING_ENTRY* e = table; e->text; ++e)
        if (e->id == id) return e->text;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

template <class Char>
int copy_out(const std::basic_string<Char>& text, Char* buffer, int bufferMax) {
    // Both callers have made sure that bufferMax is at least 1.
    const size_t n = text.size() < size_t(bufferMax - 1) ? text.size() : size_t(bufferMax - 1);
    std::memcpy(buffer, text.data(), n * sizeof(Char));
    buffer[n] = 0;
    return static_cast<int>(n);
}

}  // namespace

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    if (!buffer || bufferMax < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    const char* text = find_string(instance, id);
    return text ? copy_out(std::string(text), buffer, bufferMax) : 0;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
    if (!buffer || bufferMax < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    const char* text = find_string(instance, id);
    return text ? copy_out(plat::utf8_to_utf16(text), buffer, bufferMax) : 0;
}
