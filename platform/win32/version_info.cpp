/*
 * Finds a module's version record by parsing its ELF file from disk, then answers queries from a
 * copy of that record. The size and data calls each read the whole file again through
 * record_of_file, which turns failures into last-error codes, while version_info_from_image does
 * the bounds-checked search of the section table. VerQueryValueA works on the caller's block alone
 * and checks it anew, so it needs no earlier call in this process, only a block as large as the
 * full record.
 */
#include "win32/version_info.h"

#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/paths.h"

#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif

namespace {

constexpr char kSection[] = "plat_version";

bool equal_nocase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Checks a record's marks and that its strings end inside it.
bool valid(const PLATFORM_VERSION_RECORD& r) {
    if (std::memcmp(r.magic, PLATFORM_VERSION_MAGIC, 8) != 0) return false;
    if (r.fixed.dwSignature != VS_FFI_SIGNATURE) return false;
    // Zero is refused first because the next line indexes stringBytes - 1. The final NUL it
    // demands keeps later string scans inside the record.
    if (r.stringBytes == 0 || r.stringBytes > PLATFORM_VERSION_STRINGS_MAX) return false;
    return r.strings[r.stringBytes - 1] == 0;
}

// An empty file counts as read; it then fails the header size check and is reported as having no
// version resource, not as missing.
bool read_whole(const std::string& path, std::vector<BYTE>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool record_of_file(LPCSTR fileName, PLATFORM_VERSION_RECORD* out) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::vector<BYTE> image;
    if (!read_whole(plat::map_path(fileName), &image)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (!plat::version_info_from_image(image.data(), image.size(), out)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    return true;
}

}  // namespace

// Returns false for a malformed image, but `out` may already be overwritten when the record itself
// proves invalid, so use it only on true.
bool plat::version_info_from_image(const BYTE* image, size_t bytes, PLATFORM_VERSION_RECORD* out) {
    if (!image || !out || bytes < sizeof(Elf64_Ehdr)) return false;
    Elf64_Ehdr eh;
    // Headers are copied out because the image bytes need not be aligned for the ELF structs.
    std::memcpy(&eh, image, sizeof(eh));
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return false;
    // header() steps by sizeof(Elf64_Shdr), so the file's entry size must match, and the name
    // table's index must lie within the table.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum) return false;
    // Dividing the remaining bytes avoids a product or sum that could overflow; once this holds,
    // header(i) is in bounds for i below e_shnum.
    if (eh.e_shoff > bytes || (bytes - eh.e_shoff) / sizeof(Elf64_Shdr) < eh.e_shnum) return false;
    auto header = [&](size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, image + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof(sh));
        return sh;
    };
    const Elf64_Shdr names = header(eh.e_shstrndx);
    if (names.sh_type == SHT_NOBITS || names.sh_offset > bytes || names.sh_size > bytes - names.sh_offset)
        return false;
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = header(i);
        if (sh.sh_name >= names.sh_size) continue;
        const char* name = reinterpret_cast<const char*>(image + names.sh_offset + sh.sh_name);
        const size_t room = names.sh_size - sh.sh_name;
        // The size counts the NUL, so 13 bytes are compared and a longer name such as
        // "plat_version2" does not match. The room check keeps the comparison inside the name
        // table.
        if (room < sizeof(kSection) || std::memcmp(name, kSection, sizeof(kSection)) != 0) continue;
        if (sh.sh_type == SHT_NOBITS || sh.sh_offset > bytes || sh.sh_size > bytes - sh.sh_offset ||
            sh.sh_size < sizeof(PLATFORM_VERSION_RECORD))
            return false;
        std::memcpy(out, image + sh.sh_offset, sizeof(PLATFORM_VERSION_RECORD));
        // The first section of this name decides the result; a later one is not tried if its
        // record is invalid.
        return valid(*out);
    }
    return false;
}

// The size is always that of the whole record, 1092 bytes, however few string bytes are in use.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    PLATFORM_VERSION_RECORD r;
    return record_of_file(fileName, &r) ? DWORD(sizeof(r)) : 0;
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD size, LPVOID data) {
    if (!data || size < sizeof(PLATFORM_VERSION_RECORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    PLATFORM_VERSION_RECORD r;
    if (!record_of_file(fileName, &r)) return FALSE;
    std::memcpy(data, &r, sizeof(r));
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length) {
    if (!block || !subBlock || !value) return FALSE;
    auto* r = static_cast<PLATFORM_VERSION_RECORD*>(const_cast<LPVOID>(block));
    if (!valid(*r)) return FALSE;
    std::string path(subBlock);
    for (char& c : path)
        if (c == '/') c = '\\';
    // An empty path is treated like the root path.
    if (path.empty() || path == "\\") {
        *value = &r->fixed;
        if (length) *length = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    static const char kTranslation[] = "\\VarFileInfo\\Translation";
    if (path.size() == sizeof(kTranslation) - 1 && equal_nocase(path.c_str(), kTranslation, path.size())) {
        *value = &r->language;  // language and code page follow each other
        if (length) *length = 2 * sizeof(WORD);
        return TRUE;
    }
    static const char kStrings[] = "\\StringFileInfo\\";
    const size_t prefix = sizeof(kStrings) - 1;
    // The prefix is 16 characters, followed by 8 hex digits, a backslash at index 24 and a name of
    // at least one character from index 25.
    if (path.size() <= prefix + 9 || !equal_nocase(path.c_str(), kStrings, prefix) || path[prefix + 8] != '\\')
        return FALSE;
    char table[9];
    // Language 0x0411 and code page 0x04b0 give "041104b0", which with its NUL fills the 9 bytes
    // exactly.
    std::snprintf(table, sizeof(table), "%04x%04x", r->language, r->codePage);
    if (!equal_nocase(path.c_str() + prefix, table, 8)) return FALSE;
    const std::string name = path.substr(prefix + 9);
    size_t at = 0;
    const size_t end = r->stringBytes;
    // Walks name and value pairs until an empty name or the end. For "A\0B\0" stringBytes is 5:
    // the name is at 0, its value at 2, and the next name at 4 is empty, so the walk stops.
    while (at < end && r->strings[at]) {
        const size_t nameLen = strnlen(r->strings + at, end - at);
        const size_t valueAt = at + nameLen + 1;
        // A name that ends on the last byte has no value after it.
        if (valueAt >= end) break;
        const size_t valueLen = strnlen(r->strings + valueAt, end - valueAt);
        if (nameLen == name.size() && equal_nocase(r->strings + at, name.c_str(), nameLen)) {
            *value = r->strings + valueAt;
            if (length) *length = UINT(valueLen + 1);
            return TRUE;
        }
        at = valueAt + valueLen + 1;
    }
    return FALSE;
}
