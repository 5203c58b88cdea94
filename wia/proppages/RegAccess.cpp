/*
 * Reads and writes single values under HKEY_LOCAL_MACHINE, with the key named by a string resource
 * id instead of a path. The id is resolved through KeyPath, the key is opened, one query or set is
 * made and the key is closed before the result is judged, so no handle outlives a call. The typed
 * write functions just prepare the bytes and the type, then meet in Write. Failure is a plain
 * false; the Windows error code is not passed on.
 */
#include "RegAccess.h"

#include <vector>

#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/resources.h"

namespace proppages {

// An id without a string gives an empty path, which the callers refuse: opening an empty subkey
// would open HKEY_LOCAL_MACHINE itself.
std::string CRegAccess::KeyPath(UINT keyId) const {
    char path[512];
    return LoadStringA(strings_, keyId, path, sizeof path) ? std::string(path) : std::string();
}

bool CRegAccess::ReadString(UINT keyId, const std::string& name, std::string* value) {
    const std::string path = KeyPath(keyId);
    HKEY key = nullptr;
    if (path.empty() || RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    std::vector<char> buffer(1024, 0);
    // One byte less than the buffer, so the last byte stays zero and ends a string stored without
    // its terminator. A value of 1,023 bytes still fits; one of 1,024 makes the query fail.
    DWORD type = 0, size = DWORD(buffer.size() - 1);
    const LONG r = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || size == 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    if (value) *value = std::string(buffer.data());
    return true;
}

bool CRegAccess::ReadDword(UINT keyId, const std::string& name, DWORD* value) {
    const std::string path = KeyPath(keyId);
    HKEY key = nullptr;
    if (path.empty() || RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, v = 0, size = sizeof v;
    const LONG r = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || size == 0 || type != REG_DWORD) return false;
    if (value) *value = v;
    return true;
}

bool CRegAccess::ReadBinary(UINT keyId, const std::string& name, BYTE* data, DWORD size, DWORD* read) {
    const std::string path = KeyPath(keyId);
    HKEY key = nullptr;
    if (!data || path.empty() ||
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    // Goes in as the room in `data` and comes back as the bytes stored; a value larger than `size`
    // fails the query instead of being cut.
    DWORD type = 0, n = size;
    const LONG r = RegQueryValueExA(key, name.c_str(), nullptr, &type, data, &n);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || n == 0 || type != REG_BINARY) return false;
    if (read) *read = n;
    return true;
}

bool CRegAccess::Write(UINT keyId, const std::string& name, DWORD type, const BYTE* data, DWORD size, bool create) {
    const std::string path = KeyPath(keyId);
    if (path.empty()) return false;
    HKEY key = nullptr;
    // With `create` a missing key is made and an existing one just opened; without it a missing
    // key fails the write.
    const LONG opened = create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr)
                               : RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (opened != ERROR_SUCCESS) return false;
    const LONG r = RegSetValueExA(key, name.c_str(), 0, type, data, size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

bool CRegAccess::WriteString(UINT keyId, const std::string& name, const std::string& value, bool create) {
    return Write(keyId, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1), create);
}

bool CRegAccess::WriteStringBuffer(UINT keyId, const std::string& name, const std::string& value, DWORD size,
                                   bool create) {
    // The terminator must fit too: with `size` 8, 7 characters pass and 8 are refused.
    if (value.size() + 1 > size) return false;
    std::vector<BYTE> buffer(size, 0);
    std::copy(value.begin(), value.end(), buffer.begin());
    return Write(keyId, name, REG_SZ, buffer.data(), size, create);
}

bool CRegAccess::WriteBinary(UINT keyId, const std::string& name, const BYTE* data, DWORD size, bool create) {
    return Write(keyId, name, REG_BINARY, data, size, create);
}

bool CRegAccess::WriteDword(UINT keyId, const std::string& name, DWORD value, bool create) {
    return Write(keyId, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value, create);
}

}  // namespace proppages
