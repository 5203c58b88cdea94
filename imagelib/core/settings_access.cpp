// ProfAccess and RegAccess: thin wrappers over the profile and registry functions.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ImpSettings.h"
#include "win32/errors.h"
#include "win32/profile.h"

#ifndef ERROR_BADKEY
#define ERROR_BADKEY 1010L
#endif

namespace {
// dst must hold MAX_PATH bytes; longer names are cut to fit.
void copy_name(char* dst, const char* src) { snprintf(dst, MAX_PATH, "%s", src); }
bool empty(const char* s) { return !s || !*s; }
const DWORD kInlineRead = 276;  // values up to this size need no heap buffer
}  // namespace

ProfAccess::ProfAccess() {
    m_file[0] = 0;
    m_section[0] = 0;
}

ProfAccess::ProfAccess(const char* section, const char* file) : ProfAccess() { Open(section, file); }

// Opens no file, it only records the names that the reads and writes pass on. A null argument
// keeps the earlier value, so the section can be switched without repeating the file.
void ProfAccess::Open(const char* section, const char* file) {
    if (section) copy_name(m_section, section);
    if (file) copy_name(m_file, file);
}

BOOL ProfAccess::Write(const char* key, int value) {
    if (empty(key)) return 0;
    // The longest value, -2147483648, takes 11 characters and a terminator.
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    return WritePrivateProfileStringA(m_section, key, text, m_file);
}

BOOL ProfAccess::Write(const char* key, const char* text) {
    // The profile function treats a null key as a request to delete the whole section, so the
    // check has to come before the call. A null text, by contrast, goes through and deletes that
    // one key.
    if (empty(key)) return 0;
    return WritePrivateProfileStringA(m_section, key, text, m_file);
}

int ProfAccess::Read(const char* key, int defaultValue) {
    if (empty(key)) return defaultValue;
    return static_cast<int>(GetPrivateProfileIntA(m_section, key, defaultValue, m_file));
}

// Returns 1 only if the text surely fits. The profile function reports size - 1 characters when it
// cuts, so with size 8 a text of 7 characters gives 0 and one of 6 gives 1. The buffer is filled
// in both cases, and a default that fits also gives 1.
int ProfAccess::Read(const char* key, char* buffer, DWORD size, const char* defaultText) {
    if (empty(key) || !buffer || size == 0) return 0;
    DWORD n = GetPrivateProfileStringA(m_section, key, defaultText ? defaultText : "", buffer, size, m_file);
    return n + 1 < size ? 1 : 0;
}

RegAccess::RegAccess() : m_key(nullptr), m_access(0) {}

// Opening an empty subkey yields a second handle to the same key, so that each object closes its
// own.
RegAccess::RegAccess(const RegAccess& other) : m_key(nullptr), m_access(other.m_access) {
    if (other.m_key) RegOpenKeyExA(other.m_key, "", 0, other.m_access, &m_key);
}

RegAccess& RegAccess::operator=(const RegAccess& other) {
    if (this != &other) {
        // The new handle is opened before the old one is closed. If that fails, this object ends
        // up without a key rather than with its former one.
        HKEY key = nullptr;
        if (other.m_key && RegOpenKeyExA(other.m_key, "", 0, other.m_access, &key) != ERROR_SUCCESS) key = nullptr;
        Close();
        m_key = key;
        m_access = other.m_access;
    }
    return *this;
}

RegAccess::~RegAccess() { Close(); }

void RegAccess::Close() {
    if (m_key) RegCloseKey(m_key);
    // Reset so that a second Close, or the destructor after it, does not close the handle again.
    m_key = nullptr;
}

namespace {
// Gives the failing methods one form: return 0, with the reason left for GetLastError.
int fail(LONG error) {
    SetLastError(static_cast<DWORD>(error));
    return 0;
}
}  // namespace

// Drops the current key first, so even a call with bad arguments leaves the object closed.
int RegAccess::Open(HKEY root, const char* subkey, REGSAM access) {
    Close();
    if (!root || empty(subkey)) return fail(ERROR_INVALID_PARAMETER);
    LONG rc = RegOpenKeyExA(root, subkey, 0, access, &m_key);
    if (rc != ERROR_SUCCESS) {
        m_key = nullptr;
        return fail(rc);
    }
    // Kept because copies reopen the key with the same rights.
    m_access = access;
    return 1;
}

// Opens the key if it exists and creates it otherwise; the caller is not told which happened.
int RegAccess::Create(HKEY root, const char* subkey, REGSAM access) {
    Close();
    if (!root || empty(subkey)) return fail(ERROR_INVALID_PARAMETER);
    DWORD disposition = 0;
    LONG rc = RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &m_key,
                              &disposition);
    if (rc != ERROR_SUCCESS) {
        m_key = nullptr;
        return fail(rc);
    }
    m_access = access;
    return 1;
}

// Removes a value of the open key. DeleteKey removes a key below the given root and does not use
// the open one.
int RegAccess::Delete(const char* name) {
    if (!m_key) return fail(ERROR_BADKEY);
    LONG rc = RegDeleteValueA(m_key, name);
    return rc == ERROR_SUCCESS ? 1 : fail(rc);
}

int RegAccess::DeleteKey(HKEY root, const char* subkey) {
    if (!root || !subkey) return fail(ERROR_INVALID_PARAMETER);
    LONG rc = RegDeleteKeyA(root, subkey);
    return rc == ERROR_SUCCESS ? 1 : fail(rc);
}

// Stores a real as a scaled whole number: 1.25 with scale 1000 is kept as 1250. Digits beyond the
// scale are dropped, not rounded, so 0.0019 becomes 1. Read it back with the same scale.
int RegAccess::Write(const char* name, double real, LONG scale) {
    double scaled = std::trunc(real * scale);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well; converting such values to LONG would be undefined.
    if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) return fail(ERROR_INVALID_PARAMETER);
    return Write(name, static_cast<LONG>(scaled));
}

int RegAccess::Write(const char* name, LONG value) {
    DWORD v = static_cast<DWORD>(value);
    return Write(name, reinterpret_cast<const BYTE*>(&v), sizeof(v), REG_DWORD);
}

int RegAccess::Write(const char* name, const char* text) {
    if (!text) return 0;
    // The terminator is part of the stored size: "abc" takes 4 bytes.
    return Write(name, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1), REG_SZ);
}

// The other Write overloads end here, so the check for an open key and the error report are in one
// place.
int RegAccess::Write(const char* name, const BYTE* data, DWORD size, DWORD type) {
    if (!m_key) return fail(ERROR_CANTWRITE);
    LONG rc = RegSetValueExA(m_key, name, 0, type, data, size);
    return rc == ERROR_SUCCESS ? 1 : fail(rc);
}

// Asks for type and size first, then reads into a temporary buffer and copies what fits. 300
// stored bytes read with size 100 give the first 100 and a result of 1, where a direct read would
// fail for lack of room.
int RegAccess::Read(const char* name, BYTE* data, DWORD size, DWORD* sizeRead, DWORD expectedType) {
    if (!m_key) return fail(ERROR_CANTREAD);
    DWORD type = 0, stored = 0;
    LONG rc = RegQueryValueExA(m_key, name, nullptr, &type, nullptr, &stored);
    if (rc != ERROR_SUCCESS) return fail(rc);
    if (type != expectedType) return fail(ERROR_INVALID_PARAMETER);
    BYTE inlineBuf[kInlineRead];
    std::vector<BYTE> heapBuf;
    BYTE* tmp = inlineBuf;
    if (stored > kInlineRead) {
        heapBuf.resize(stored);
        tmp = heapBuf.data();
    }
    // On input the capacity of tmp, on output the bytes received. A value that outgrows tmp
    // between the two queries makes the second one fail.
    DWORD got = stored > kInlineRead ? stored : kInlineRead;
    rc = RegQueryValueExA(m_key, name, nullptr, &type, tmp, &got);
    if (rc != ERROR_SUCCESS) return fail(rc);
    // Checked again because the value may have been replaced since the first query.
    if (type != expectedType) return fail(ERROR_INVALID_PARAMETER);
    DWORD n = got < size ? got : size;
    if (data && n) memcpy(data, tmp, n);
    // With null data the full size is reported, which lets a caller ask how much room it needs.
    if (sizeRead) *sizeRead = data ? n : got;
    return 1;
}

int RegAccess::Read(const char* name, LONG* out) {
    if (!out) return fail(ERROR_INVALID_PARAMETER);
    DWORD v = 0, n = 0;
    if (!Read(name, reinterpret_cast<BYTE*>(&v), sizeof(v), &n, REG_DWORD)) return 0;
    // The registry does not enforce the length of a REG_DWORD, so a shorter value is refused
    // instead of being used half filled.
    if (n != sizeof(v)) return fail(ERROR_INVALID_DATA);
    *out = static_cast<LONG>(v);
    return 1;
}

int RegAccess::Read(const char* name, double* out, LONG scale) {
    if (!out || scale == 0) return fail(ERROR_INVALID_PARAMETER);
    LONG v = 0;
    if (!Read(name, &v)) return 0;
    *out = static_cast<double>(v) / scale;
    return 1;
}

int RegAccess::Read(const char* name, float* out, LONG scale) {
    if (!out) return fail(ERROR_INVALID_PARAMETER);
    double d = 0;
    if (!Read(name, &d, scale)) return 0;
    *out = static_cast<float>(d);
    return 1;
}

// Cuts text that is too long and still returns 1; on failure the buffer becomes an empty string.
int RegAccess::Read(const char* name, char* buffer, DWORD size) {
    if (!buffer || size < 1) return fail(ERROR_INVALID_PARAMETER);
    DWORD n = 0;
    if (!Read(name, reinterpret_cast<BYTE*>(buffer), size, &n, REG_SZ)) {
        buffer[0] = 0;
        return 0;
    }
    // Registry text may be stored without a terminator. With size 4, "hello" fills all 4 bytes,
    // and the last one is replaced to give "hel".
    buffer[n < size ? n : size - 1] = 0;
    return 1;
}

// The default is filled in when nothing could be read, and the result 0 tells the caller so.
int RegAccess::GetData(const char* name, char* buffer, DWORD size, const char* defaultText) {
    if (!buffer || size < 1) return 0;
    if (m_key && Read(name, buffer, size)) return 1;
    snprintf(buffer, size, "%s", defaultText ? defaultText : "");
    return 0;
}

int RegAccess::GetData(const char* name, LONG* out, LONG defaultValue) {
    if (!out) return 0;
    if (m_key && Read(name, out)) return 1;
    *out = defaultValue;
    return 0;
}

int RegAccess::GetData(const char* name, double* out, LONG scale, double defaultValue) {
    if (!out) return 0;
    if (m_key && Read(name, out, scale)) return 1;
    *out = defaultValue;
    return 0;
}

// Unlike GetData, leaves the buffer as it was on failure. Read would empty it, hence the temporary
// copy. All size bytes are copied back, so the buffer must really be that large.
int RegAccess::GetData2(const char* name, char* buffer, DWORD size) {
    if (!buffer || size < 1) return 0;
    std::vector<char> tmp(size);
    if (!Read(name, tmp.data(), size)) return 0;
    memcpy(buffer, tmp.data(), size);
    return 1;
}

int RegAccess::GetData2(const char* name, LONG* out) {
    LONG v = 0;
    if (!out || !Read(name, &v)) return 0;
    *out = v;
    return 1;
}

int RegAccess::GetData2(const char* name, double* out, LONG scale) {
    double v = 0;
    if (!out || !Read(name, &v, scale)) return 0;
    *out = v;
    return 1;
}
