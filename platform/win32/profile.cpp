/*
 * Reads and edits INI files on disk behind the Win32 profile calls. Reads go through lookup, which
 * loads and parses the whole file on each call, and the result is then copied into the caller's
 * buffer as a string, a list or a number. Writes go through update, which locks the file, parses
 * it, lets a lambda change the lines and replaces the file only if that lambda reports a change.
 * No parsed state is kept between calls, so the file itself is the one shared state. Names are
 * compared without regard to case, and the first matching section or key wins.
 */
#include "win32/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/strings.h"

namespace {

const char kBom[] = "\xEF\xBB\xBF";

// A file held as raw lines, not as a key map, so that comments, blank lines and the order of
// entries survive an edit.
struct IniFile {
    std::vector<std::string> lines;  // without line ends
    std::string eol = "\r\n";
    bool bom = false;
};

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Strips blanks and tabs from both ends, but a carriage return only from the right end. A string
// of nothing but blanks gives an empty one.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && (is_space(s[e - 1]) || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Splits the bytes into lines and records what serialize needs to write them back in the same
// style.
IniFile parse(const std::string& bytes) {
    IniFile ini;
    size_t i = 0;
    if (bytes.compare(0, 3, kBom) == 0) {
        ini.bom = true;
        i = 3;
    }
    size_t firstNl = bytes.find('\n', i);
    // The first line end decides the style for the whole file, so a file with mixed ends is made
    // uniform at its next write. A file with no newline keeps the CRLF default.
    if (firstNl != std::string::npos) ini.eol = (firstNl > i && bytes[firstNl - 1] == '\r') ? "\r\n" : "\n";
    // Text after the last newline still counts as a line, while a newline at the very end adds no
    // empty one: "a\nb" and "a\nb\n" both give two lines.
    while (i < bytes.size()) {
        size_t nl = bytes.find('\n', i);
        if (nl == std::string::npos) nl = bytes.size();
        size_t end = nl;
        if (end > i && bytes[end - 1] == '\r') --end;
        ini.lines.push_back(bytes.substr(i, end - i));
        i = nl + 1;
    }
    return ini;
}

// Puts the line end after every line, so a last line that had none gains one when the file is
// rewritten.
std::string serialize(const IniFile& ini) {
    std::string out = ini.bom ? kBom : "";
    for (const auto& l : ini.lines) out += l + ini.eol;
    return out;
}

enum class LineKind { Blank, Section, Entry };

struct Line {
    LineKind kind = LineKind::Blank;
    std::string name;   // section or key
    std::string value;  // entry value, trimmed
};

// Decides what a raw line means without changing it. Comment lines come back as Blank, so readers
// skip them and edits of a single key leave them in place.
Line classify(const std::string& raw) {
    Line l;
    std::string t = trim(raw);
    if (t.empty() || t[0] == ';') return l;
    if (t[0] == '[') {
        size_t close = t.find(']');
        l.kind = LineKind::Section;
        // A header without its closing bracket is accepted and takes the rest of the line: "[abc"
        // and "[abc]" both name abc. Text after the bracket is ignored.
        l.name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return l;
    }
    l.kind = LineKind::Entry;
    size_t eq = t.find('=');
    l.name = trim(t.substr(0, eq));
    // Only the first '=' separates, so "a=b=c" has key a and value b=c. A line with no '=' is an
    // entry with an empty value.
    l.value = eq == std::string::npos ? std::string() : trim(t.substr(eq + 1));
    return l;
}

// Index of the first header of the section, or -1; the section's lines run to end.
long find_section(const IniFile& ini, const std::string& name, size_t& end) {
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        Line l = classify(ini.lines[i]);
        if (l.kind == LineKind::Section && plat::equals_nocase(l.name, name)) {
            // Set only when the section is found. It is one past the section's last line, which is
            // either the next header or the end of the file.
            end = i + 1;
            while (end < ini.lines.size() && classify(ini.lines[end]).kind != LineKind::Section) ++end;
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Removes one matching pair of quotes, which lets a value keep blanks at its ends. A lone quote
// character or an unmatched pair stays as it is.
std::string strip_quotes(const std::string& v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
    return v;
}

// A name without any slash is placed in C:\Windows, and a null name means win.ini there. Any other
// name is mapped as given.
std::string profile_path(const char* fileName) {
    std::string name = fileName ? fileName : "win.ini";
    if (name.find_first_of("\\/") == std::string::npos) return plat::map_path("C:\\Windows\\" + name);
    return plat::map_path(name);
}

// What a read found: a single value, or a list (section names, key names, lines).
struct Lookup {
    bool fileFound = false;
    bool isList = false;
    // Unset when the key was not found, which differs from a key with an empty value: only the
    // former makes the caller fall back to its default.
    std::optional<std::string> value;
    std::vector<std::string> list;
};

// A null section asks for all section names and a null key for the key names of one section.
// Otherwise the first entry with that key is returned without its quotes.
Lookup lookup(const char* section, const char* key, const std::string& path) {
    Lookup r;
    std::string bytes;
    if (!plat::read_file_bytes(path, bytes)) return r;
    r.fileFound = true;
    IniFile ini = parse(bytes);
    if (!section) {
        r.isList = true;
        for (const auto& raw : ini.lines) {
            Line l = classify(raw);
            if (l.kind != LineKind::Section) continue;
            bool dup = false;
            // Repeated names are listed once, in the spelling met first.
            for (const auto& n : r.list) dup = dup || plat::equals_nocase(n, l.name);
            if (!dup) r.list.push_back(l.name);
        }
        return r;
    }
    size_t end = 0;
    long h = find_section(ini, section, end);
    if (!key) r.isList = true;
    if (h < 0) return r;
    for (size_t i = static_cast<size_t>(h) + 1; i < end; ++i) {
        Line l = classify(ini.lines[i]);
        if (l.kind != LineKind::Entry) continue;
        if (!key) {
            bool dup = false;
            for (const auto& n : r.list) dup = dup || plat::equals_nocase(n, l.name);
            if (!dup) r.list.push_back(l.name);
        } else if (plat::equals_nocase(l.name, key)) {
            r.value = strip_quotes(l.value);
            return r;
        }
    }
    return r;
}

// Copies a list as zero-terminated items ended by a second zero. When it does not fit,
// the list is cut, still ends with two zeros, and size - 2 is returned, as on Windows.
template <class Ch>
DWORD put_list(const std::vector<std::basic_string<Ch>>& items, Ch* buf, DWORD size) {
    if (!buf || size == 0) return 0;
    std::basic_string<Ch> all;
    for (const auto& s : items) {
        all += s;
        all += Ch(0);
    }
    if (all.empty()) {
        buf[0] = 0;
        if (size > 1) buf[1] = 0;
        return 0;
    }
    // The list needs one more place than its items for the final zero. Items "a" and "bc" make 5
    // characters and need a size of 6; with size 5 the buffer gets a, 0, b, 0, 0 and the result is
    // 3.
    if (all.size() < size) {
        std::memcpy(buf, all.data(), all.size() * sizeof(Ch));
        buf[all.size()] = 0;
        return static_cast<DWORD>(all.size());
    }
    if (size < 2) {
        buf[0] = 0;
        return 0;
    }
    std::memcpy(buf, all.data(), (size - 2) * sizeof(Ch));
    buf[size - 2] = 0;
    buf[size - 1] = 0;
    return size - 2;
}

// Copies a string, cut to size - 1 characters when it does not fit.
template <class Ch>
DWORD put_string(const std::basic_string<Ch>& s, Ch* buf, DWORD size) {
    if (!buf || size == 0) return 0;
    // The returned length leaves out the terminator: "hello" with size 4 stores "hel" and returns
    // 3.
    size_t n = s.size() < size ? s.size() : size - 1;
    std::memcpy(buf, s.data(), n * sizeof(Ch));
    buf[n] = 0;
    return static_cast<DWORD>(n);
}

std::string default_of(const char* def) {
    std::string d = def ? def : "";
    while (!d.empty() && d.back() == ' ') d.pop_back();  // Windows drops trailing blanks of the default
    return d;
}

// Shared by the narrow and wide calls; conv turns the file's text into Ch before anything is
// measured, so size and result count characters of the caller's type.
template <class Ch, class Conv>
DWORD get_string(const char* section, const char* key, const char* def, Ch* buf, DWORD size, const char* file,
                 Conv conv) {
    Lookup r = lookup(section, key, profile_path(file));
    // Set on every call, so a caller can tell a default returned for an unreadable file from one
    // returned for a missing key.
    SetLastError(r.fileFound ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    // An empty list falls through to the default string below.
    if (r.isList && !r.list.empty()) {
        std::vector<std::basic_string<Ch>> items;
        for (const auto& s : r.list) items.push_back(conv(s));
        return put_list(items, buf, size);
    }
    if (r.value) return put_string(conv(*r.value), buf, size);
    return put_string(conv(default_of(def)), buf, size);
}

std::string same(const std::string& s) { return s; }

// Reads an optional sign and then decimal or 0x digits, stopping at the first other character:
// "12abc" gives 12 and "0x1F" gives 31. The default is used only for blank text; text without
// digits gives 0.
UINT parse_int(const std::string& s, INT def) {
    size_t i = 0;
    while (i < s.size() && (is_space(s[i]) || s[i] == '\r' || s[i] == '\n')) ++i;
    if (i >= s.size()) return static_cast<UINT>(def);
    bool neg = false;
    if (s[i] == '+' || s[i] == '-') {
        neg = s[i] == '-';
        ++i;
    }
    // Unsigned arithmetic makes large numbers wrap modulo 2^32 with no undefined behaviour, and
    // "-5" comes out as 4294967291.
    uint32_t v = 0;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        for (i += 2; i < s.size(); ++i) {
            char c = s[i];
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) break;
            v = v * 16 + static_cast<uint32_t>(d);
        }
    } else {
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + static_cast<uint32_t>(s[i] - '0');
    }
    return neg ? static_cast<UINT>(0u - v) : static_cast<UINT>(v);
}

// A line break inside a name or value would be parsed as further lines at the next read, so the
// write calls refuse it. Null counts as having none.
bool has_break(const char* s) { return s && std::strpbrk(s, "\r\n"); }

// Opens and locks the file for a read-modify-write. Writers replace the file by rename,
// so after the lock is granted the descriptor must still be the file at that name.
int lock_for_update(const std::string& path, bool create, DWORD& err) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
        if (fd < 0) {
            // With O_CREAT a missing file is created, so ENOENT then points to a missing
            // directory.
            err = errno == ENOENT ? (create ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND) : plat::win32_error_from_errno(errno);
            return -1;
        }
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
        struct stat a, b;
        // A mismatch means another writer renamed a new file into place while this one waited. The
        // lock is then on the old file, so it is dropped and the new one is opened.
        if (::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev)
            return fd;
        ::close(fd);
    }
    err = ERROR_SHARING_VIOLATION;
    return -1;
}

// Applies an edit to the file under its lock; the edit returns false when nothing changed.
BOOL update(const char* file, bool create, const std::function<bool(IniFile&)>& edit) {
    std::string path = profile_path(file);
    DWORD err = ERROR_SUCCESS;
    int fd = lock_for_update(path, create, err);
    if (fd < 0) {
        if (!create && err == ERROR_FILE_NOT_FOUND) return TRUE;  // nothing to delete
        SetLastError(err);
        return FALSE;
    }
    std::string bytes;
    bool ok = plat::read_file_bytes(path, bytes);
    if (!ok) {
        // Recorded before close, which could overwrite errno.
        plat::set_last_error_from_errno();
        ::close(fd);
        return FALSE;
    }
    IniFile ini = parse(bytes);
    // The descriptor stays open until the new file is in place, as closing it gives up the lock.
    // An edit that returns false leaves err at success, so the call still returns TRUE.
    if (edit(ini)) err = plat::write_file_atomic(path, serialize(ini));
    ::close(fd);
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}

// Finds where a new entry goes: after the last non-blank line, so the blank lines before the next
// header stay there. For "[s]", "a=1", "", "[t]" it returns 2.
size_t last_content_line(const IniFile& ini, size_t header, size_t end) {
    size_t at = header + 1;
    for (size_t i = header + 1; i < end; ++i)
        if (!trim(ini.lines[i]).empty()) at = i + 1;
    return at;
}

void append_section(IniFile& ini, const std::string& section, const std::vector<std::string>& body) {
    ini.lines.push_back("[" + section + "]");
    for (const auto& l : body) ini.lines.push_back(l);
}

// A null key deletes the section, a null value deletes the key, and otherwise the entry is set.
// Only setting may create the file.
BOOL write_string(const char* section, const char* key, const char* value, const char* file) {
    if (!section) {
        if (!key && !value) return TRUE;  // a request to flush the cache; there is none
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string sec = trim(section);
    std::string k = key ? trim(key) : std::string();
    // Refuses names that would read back differently. A key "a=b" would return as key a, and one
    // starting with '[' or ';' would become a header or a comment.
    if (has_break(section) || sec.find(']') != std::string::npos || has_break(key) || has_break(value) ||
        (key && (k.find('=') != std::string::npos || (!k.empty() && (k[0] == '[' || k[0] == ';'))))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!key) {
        return update(file, false, [&](IniFile& ini) {
            size_t end = 0;
            long h = find_section(ini, sec, end);
            if (h < 0) return false;
            ini.lines.erase(ini.lines.begin() + h, ini.lines.begin() + static_cast<long>(end));
            return true;
        });
    }
    if (!value) {
        return update(file, false, [&](IniFile& ini) {
            size_t end = 0;
            long h = find_section(ini, sec, end);
            if (h < 0) return false;
            bool changed = false;
            // Goes backwards so that an erase does not shift the lines still to be visited. All
            // duplicates go, because a later one would otherwise become the visible value.
            for (size_t i = end; i-- > static_cast<size_t>(h) + 1;) {
                Line l = classify(ini.lines[i]);
                if (l.kind == LineKind::Entry && plat::equals_nocase(l.name, k)) {
                    ini.lines.erase(ini.lines.begin() + static_cast<long>(i));
                    changed = true;
                }
            }
            return changed;
        });
    }
    std::string v = value;
    return update(file, true, [&](IniFile& ini) {
        size_t end = 0;
        long h = find_section(ini, sec, end);
        if (h < 0) {
            append_section(ini, sec, {k + "=" + v});
            return true;
        }
        for (size_t i = static_cast<size_t>(h) + 1; i < end; ++i) {
            Line l = classify(ini.lines[i]);
            if (l.kind == LineKind::Entry && plat::equals_nocase(l.name, k)) {
                std::string line = l.name + "=" + v;  // keeps the key's spelling in the file
                // An identical line needs no write, so the file is left untouched.
                if (ini.lines[i] == line) return false;
                ini.lines[i] = line;
                return true;
            }
        }
        ini.lines.insert(ini.lines.begin() + static_cast<long>(last_content_line(ini, static_cast<size_t>(h), end)),
                         k + "=" + v);
        return true;
    });
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName) {
    return get_string<char>(section, key, defaultValue, buffer, size, fileName, same);
}

// Null arguments must stay null after conversion, since a null section or key asks for a list
// while an empty string is an ordinary name.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName) {
    std::string s = section ? plat::utf16_to_utf8(section) : "";
    std::string k = key ? plat::utf16_to_utf8(key) : "";
    std::string d = defaultValue ? plat::utf16_to_utf8(defaultValue) : "";
    std::string f = fileName ? plat::utf16_to_utf8(fileName) : "";
    return get_string<char16_t>(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr, d.c_str(), buffer, size,
                                fileName ? f.c_str() : nullptr,
                                [](const std::string& v) { return plat::utf8_to_utf16(v); });
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    if (!section || !key) return static_cast<UINT>(defaultValue);
    Lookup r = lookup(section, key, profile_path(fileName));
    if (!r.value) return static_cast<UINT>(defaultValue);
    return parse_int(*r.value, defaultValue);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
    if (!section || !key) return static_cast<UINT>(defaultValue);
    std::string f = fileName ? plat::utf16_to_utf8(fileName) : "";
    return GetPrivateProfileIntA(plat::utf16_to_utf8(section).c_str(), plat::utf16_to_utf8(key).c_str(), defaultValue,
                                 fileName ? f.c_str() : nullptr);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    return write_string(section, key, value, fileName);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    std::string s = section ? plat::utf16_to_utf8(section) : "";
    std::string k = key ? plat::utf16_to_utf8(key) : "";
    std::string v = value ? plat::utf16_to_utf8(value) : "";
    std::string f = fileName ? plat::utf16_to_utf8(fileName) : "";
    return write_string(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr, value ? v.c_str() : nullptr,
                        fileName ? f.c_str() : nullptr);
}

// Returns the entries as whole trimmed lines. Unlike a lookup by key, it keeps quotes and
// duplicates; comments and blank lines are left out.
DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName) {
    if (!buffer || size == 0) return 0;
    std::vector<std::string> items;
    std::string bytes;
    if (section && plat::read_file_bytes(profile_path(fileName), bytes)) {
        IniFile ini = parse(bytes);
        size_t end = 0;
        long h = find_section(ini, section, end);
        // When the section is missing, h is -1 and the loop ends at once, which leaves an empty
        // list.
        for (size_t i = static_cast<size_t>(h + 1); h >= 0 && i < end; ++i) {
            Line l = classify(ini.lines[i]);
            if (l.kind == LineKind::Entry) items.push_back(trim(ini.lines[i]));
        }
    }
    return put_list(items, buffer, size);
}

// Replaces everything below the section's header, comments included, or appends the section if it
// is absent. Null data deletes the section, while an empty list keeps a bare header.
BOOL WritePrivateProfileSectionA(LPCSTR section, LPCSTR data, LPCSTR fileName) {
    if (!section || has_break(section)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string sec = trim(section);
    if (sec.find(']') != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!data) return write_string(section, nullptr, nullptr, fileName);
    std::vector<std::string> body;
    // The data is a run of zero-terminated strings closed by an empty one: "a=1\0b=2\0\0" gives
    // two lines. Without the second zero the loop would read past the end.
    for (const char* p = data; *p; p += std::strlen(p) + 1) {
        if (has_break(p)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::string line = p;
        // Such a line would start a new section when the file is next parsed.
        if (!trim(line).empty() && trim(line)[0] == '[') {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        body.push_back(line);
    }
    return update(fileName, true, [&](IniFile& ini) {
        size_t end = 0;
        long h = find_section(ini, sec, end);
        if (h < 0) {
            append_section(ini, sec, body);
            return true;
        }
        ini.lines.erase(ini.lines.begin() + h + 1, ini.lines.begin() + static_cast<long>(end));
        ini.lines.insert(ini.lines.begin() + h + 1, body.begin(), body.end());
        return true;
    });
}

// The bare name win.ini has no slash, so profile_path resolves it to the Windows directory.
DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size) {
    return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, "win.ini");
}

UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue) {
    return GetPrivateProfileIntA(section, key, defaultValue, "win.ini");
}

BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value) {
    return WritePrivateProfileStringA(section, key, value, "win.ini");
}
