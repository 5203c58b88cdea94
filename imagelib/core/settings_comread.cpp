// CRSettings::ComReadSettings: one reading interface over a registry key or an ini file.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ImpSettings.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/profile.h"
#include "win32/strings.h"

namespace CRSettings {

// State behind the reading interface. The methods look at mode: the registry mode passes calls on
// to reg, the ini mode reads from section of iniFile through IniText. ChangeMode picks the source
// and Open the key or section, so both come before the first ini read.
struct ComReadSettings::Record {
    RegAccess reg;
    char iniFile[MAX_PATH] = "";
    char keyPrefix[MAX_PATH] = "";
    char section[MAX_PATH] = "";
    int mode = MODE_REGISTRY;
    DWORD options = 0;
};

}  // namespace CRSettings

namespace {

const LONG kInvalidArgument = LONG(0xE0002401);
const LONG kMissingBuffer = LONG(0xE0002402);
const LONG kOutOfMemory = LONG(0xC0000008);
const DWORD kIniText = 1536;    // characters a value is read with
const size_t kNumberText = 127; // characters of it a number is parsed from
// Stands for a missing key; no setting is written with control characters.
const char kMissing[] = "\x01<missing>\x01";

bool lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool is_sep(char c) { return c == '\\' || c == '/'; }

// Hexadecimal after "0x" or "0X", decimal otherwise (a leading 0 included).
bool parse_integer(const char* text, LONG& out) {
    // Text beyond 127 characters is cut off before parsing.
    char buf[kNumberText + 1];
    snprintf(buf, sizeof(buf), "%s", text);
    const char* p = buf;
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    errno = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // strtoull would accept blanks or a sign here, so the first digit after the prefix is
        // checked by hand: "0x" and "0x-1" are refused.
        if (!isxdigit(static_cast<unsigned char>(p[2]))) return false;
        unsigned long long v = strtoull(p + 2, &end, 16);
        if (errno || v > 0xFFFFFFFFull) return false;
        // The bits are kept: 0xFFFFFFFF becomes -1.
        out = static_cast<LONG>(static_cast<DWORD>(v));
        return true;
    }
    // The fixed base 10 makes "010" ten, not eight. Text after the digits is ignored, so "12px"
    // gives 12.
    long long v = strtoll(p, &end, 10);
    // The upper limit is that of a DWORD, so a setting written as unsigned is accepted too:
    // 4294967295 yields -1.
    if (end == p || errno || v < -2147483648LL || v > 0xFFFFFFFFLL) return false;
    out = static_cast<LONG>(static_cast<DWORD>(v));
    return true;
}

// Blank- or comma-separated hexadecimal bytes.
bool parse_bytes(const char* text, DWORD size, std::vector<BYTE>& out) {
    const char* p = text;
    // Stops after size bytes; text beyond them is not examined.
    while (out.size() < size) {
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        if (!*p) break;
        char* end = nullptr;
        if (!isxdigit(static_cast<unsigned char>(*p))) return false;
        unsigned long v = strtoul(p, &end, 16);
        // Each number must fit a byte and end at a blank, a tab, a comma or the end of the text.
        // "0A 1f,FF" gives 10, 31 and 255, while "100" and "1G" are refused.
        if (v > 0xFF || (*end && *end != ' ' && *end != '\t' && *end != ',')) return false;
        out.push_back(static_cast<BYTE>(v));
        p = end;
    }
    return true;
}

}  // namespace

namespace CRSettings {

// The allocation may leave m_rec null instead of throwing. GetStatus reports this, and the other
// methods that use m_rec check it first.
ComReadSettings::ComReadSettings() : m_rec(new (std::nothrow) Record) {}
ComReadSettings::~ComReadSettings() { delete m_rec; }

LONG ComReadSettings::GetStatus() const { return m_rec ? 0 : kOutOfMemory; }

// Arguments are checked before anything is stored, so a refused call keeps the old mode. The ini
// mode needs a file name; the key prefix may be empty but not null. The section stays as it was,
// so call Open after switching.
LONG ComReadSettings::ChangeMode(int mode, DWORD options, const char* iniFile, const char* keyPrefix) {
    if (!m_rec) return kOutOfMemory;
    if (mode == MODE_REGISTRY) {
        m_rec->mode = MODE_REGISTRY;
        m_rec->options = options;
        return 0;
    }
    if (mode != MODE_INI || !iniFile || !*iniFile || !keyPrefix) return kInvalidArgument;
    snprintf(m_rec->iniFile, MAX_PATH, "%s", iniFile);
    snprintf(m_rec->keyPrefix, MAX_PATH, "%s", keyPrefix);
    m_rec->mode = MODE_INI;
    m_rec->options = options;
    return 0;
}

// In ini mode turns a registry path into a section name: with the prefix Software\App, the subkey
// Software\App\View\Zoom selects the section View.Zoom. A path with nothing left after the prefix
// selects COMMON.
int ComReadSettings::Open(HKEY root, const char* subkey, REGSAM access) {
    if (!m_rec) return 0;
    if (m_rec->mode == MODE_REGISTRY) return m_rec->reg.Open(root, subkey, access);

    const char* rest = subkey ? subkey : "";
    size_t pl = strlen(m_rec->keyPrefix);
    // The prefix must end at a path boundary: Software\App must not match Software\Apple. The last
    // test allows for a prefix that itself ends in a separator.
    if (pl && _strnicmp(rest, m_rec->keyPrefix, pl) == 0 &&
        (rest[pl] == 0 || is_sep(rest[pl]) || is_sep(m_rec->keyPrefix[pl - 1]))) {
        rest += pl;
        if (is_sep(*rest)) ++rest;
    }
    char section[MAX_PATH];
    snprintf(section, sizeof(section), "%s", *rest ? rest : "COMMON");
    for (char* p = section; *p; ++p) {
        if (lead_byte(static_cast<unsigned char>(*p)) && p[1]) {
            ++p;  // the second byte of a double-byte character is never a separator
            continue;
        }
        if (is_sep(*p)) *p = '.';
    }
    // Stored before the section is looked up, so later reads use it even if Open returns 0.
    memcpy(m_rec->section, section, sizeof(section));

    char entries[64];
    // Only the presence of entries matters. A section too long for 64 bytes is cut but still gives
    // a count above 0.
    return GetPrivateProfileSectionA(m_rec->section, entries, sizeof(entries), m_rec->iniFile) > 0 ? 1 : 0;
}

// Passing kMissing as the default separates an absent key from one with an empty value. Without a
// section from Open there is nothing to read. After a false result text may hold the marker, so
// callers must not use it.
bool ComReadSettings::IniText(const char* name, char* text, DWORD size) const {
    if (!name || !*name || !m_rec->section[0]) return false;
    GetPrivateProfileStringA(m_rec->section, name, kMissing, text, size, m_rec->iniFile);
    return strcmp(text, kMissing) != 0;
}

// The parsed value goes through a local, so in ini mode a failure leaves *out untouched.
int ComReadSettings::Read(const char* name, LONG* out) {
    if (!m_rec || !out) return 0;
    if (m_rec->mode == MODE_REGISTRY) return m_rec->reg.Read(name, out);
    char text[kIniText + 1];
    LONG v = 0;
    if (!IniText(name, text, sizeof(text)) || !parse_integer(text, v)) return 0;
    *out = v;
    return 1;
}

// An ini file can hold a real in two forms. With OPTION_DECIMAL_REALS, "1.25" is taken as it
// stands and scale is ignored; otherwise "1250" with scale 1000 gives 1.25.
int ComReadSettings::Read(const char* name, double* out, LONG scale) {
    if (!m_rec || !out) return 0;
    if (m_rec->mode == MODE_REGISTRY) return m_rec->reg.Read(name, out, scale);
    char text[kIniText + 1];
    if (!IniText(name, text, sizeof(text))) return 0;
    // Gives strtod the same length limit that parse_integer applies by itself.
    text[kNumberText] = 0;
    if (m_rec->options & OPTION_DECIMAL_REALS) {
        char* end = nullptr;
        double d = strtod(text, &end);
        if (end == text) return 0;
        *out = d;
        return 1;
    }
    LONG v = 0;
    if (scale == 0 || !parse_integer(text, v)) return 0;
    *out = static_cast<double>(v) / scale;
    return 1;
}

int ComReadSettings::Read(const char* name, float* out, LONG scale) {
    double d = 0;
    if (!out || !Read(name, &d, scale)) return 0;
    *out = static_cast<float>(d);
    return 1;
}

int ComReadSettings::Read(const char* name, char* buffer, DWORD size) {
    if (!m_rec || !buffer || size < 1) return 0;
    if (m_rec->mode == MODE_REGISTRY) return m_rec->reg.Read(name, buffer, size);
    // Read in full first, then cut to the caller's size. A failed ini read therefore leaves the
    // buffer alone, while the registry read empties it.
    std::vector<char> text(size > kIniText + 1 ? size : kIniText + 1);
    if (!IniText(name, text.data(), static_cast<DWORD>(text.size()))) return 0;
    snprintf(buffer, size, "%s", text.data());
    return 1;
}

// In ini mode expectedType plays no part, and null data is refused instead of reporting a size.
// The bytes are parsed completely before the copy, so bad text changes nothing in data. An empty
// value succeeds with 0 bytes.
int ComReadSettings::Read(const char* name, BYTE* data, DWORD size, DWORD* sizeRead, DWORD expectedType) {
    if (!m_rec) return 0;
    if (m_rec->mode == MODE_REGISTRY) return m_rec->reg.Read(name, data, size, sizeRead, expectedType);
    char text[kIniText + 1];
    std::vector<BYTE> bytes;
    if (!data || !IniText(name, text, sizeof(text)) || !parse_bytes(text, size, bytes)) return 0;
    if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
    if (sizeRead) *sizeRead = static_cast<DWORD>(bytes.size());
    return 1;
}

int ComReadSettings::GetData(const char* name, double* out, LONG scale, double defaultValue) {
    if (!m_rec) return 0;
    if (m_rec->mode == MODE_REGISTRY) return m_rec->reg.GetData(name, out, scale, defaultValue);
    return Read(name, out, scale);
}

int ComReadSettings::GetData(const char* name, LONG* out, LONG defaultValue) {
    if (!m_rec) return 0;
    if (m_rec->mode == MODE_REGISTRY) return m_rec->reg.GetData(name, out, defaultValue);
    return Read(name, out);
}

int ComReadSettings::GetData(const char* name, char* buffer, DWORD size, const char* defaultText) {
    if (!m_rec) return 0;
    if (m_rec->mode == MODE_REGISTRY) return m_rec->reg.GetData(name, buffer, size, defaultText);
    return Read(name, buffer, size);
}

// The ini branch can use the plain Read because that already leaves the buffer untouched on
// failure, as GetData2 of RegAccess does.
int ComReadSettings::GetData2(const char* name, char* buffer, DWORD size) {
    if (!m_rec) return 0;
    if (m_rec->mode == MODE_REGISTRY) return m_rec->reg.GetData2(name, buffer, size);
    return Read(name, buffer, size);
}

int ComReadSettings::GetData2(const char* name, LONG* out) {
    if (!m_rec) return 0;
    if (m_rec->mode == MODE_REGISTRY) return m_rec->reg.GetData2(name, out);
    return Read(name, out);
}

int ComReadSettings::GetData2(const char* name, double* out, LONG scale) {
    if (!m_rec) return 0;
    if (m_rec->mode == MODE_REGISTRY) return m_rec->reg.GetData2(name, out, scale);
    return Read(name, out, scale);
}

// Puts fileName into the directory of the module: for C:\App\a.dll and set.ini the result is
// C:\App\set.ini. A null module stands for the executable of the process. A result longer than the
// buffer is cut, and 0 is still returned.
LONG ComReadSettings::MakeFullPath(char* buffer, size_t size, const char* fileName, HMODULE module) {
    if (!buffer || !size || !fileName) return kInvalidArgument;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, sizeof(path));
    // A path that does not fit is reported by a length equal to the buffer size, so that counts as
    // failure too.
    if (n == 0 || n >= sizeof(path)) return kMissingBuffer;
    char drive[_MAX_DRIVE], dir[_MAX_DIR];
    _splitpath(path, drive, dir, nullptr, nullptr);
    // dir keeps its trailing backslash, so no separator is added.
    snprintf(buffer, size, "%s%s%s", drive, dir, fileName);
    return 0;
}

void ComReadSettings::Test(HMODULE) {}

}  // namespace CRSettings
