// The registry store. One text file per hive under <root>/registry (HKLM.reg, HKCU.reg,
// HKU.reg, HKCC.reg); HKEY_CLASSES_ROOT is HKLM\Software\Classes. Every operation takes
// a lock on the hive's lock file (shared to read, exclusive to write), reloads the hive
// when the file changed since this process last saw it, and a write replaces the whole
// file at once (temporary file, then rename), so several processes can share the store.
//
// File format, one line each:
//   [Software\Vendor\App]             a key (bytes below 0x20, 0x7f and '%' as %XX)
//   @=sz:"text\0"                     the default value
//   "Name"=dword:0000001f             REG_DWORD of 4 bytes, REG_QWORD as qword:
//   "Blob"=hex(3):00,ff,10            any other type, as hex bytes
// Strings (sz, expand_sz, multi_sz) are quoted with \\ \" \0 \n \r \t and \xHH escapes,
// so embedded zero bytes survive.
#include "win32/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "win32/errors.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/strings.h"

namespace {

// First line of a saved hive. parse_hive skips it when it matches but does not demand it. If the
// text changes, the first line of existing files is read as a value, fails, and marks the hive
// corrupt.
constexpr const char* kHeader = "SCANSUITE REGISTRY 1";
// Indexes kHiveFile, so both lists must keep the same order; otherwise with_hive opens another
// hive's file.
enum Hive { kHKLM, kHKCU, kHKU, kHKCC };
const char* const kHiveFile[] = {"HKLM", "HKCU", "HKU", "HKCC"};

// The data holds plain bytes: strings as UTF-8 with their final zeros, numbers in the machine's
// byte order. An empty name is the default value, written as @.
struct Value {
    std::string name;  // as first written
    DWORD type = REG_NONE;
    std::string data;
};

// One node of the tree held in memory. A key owns its subkeys, so erasing one from the map frees
// the whole branch below it.
struct Key {
    std::string name;  // as first written
    std::map<std::string, std::unique_ptr<Key>> subkeys;  // by lower-case name, so enumeration is sorted
    std::vector<Value> values;                           // in the order first written

    // Linear search that ignores case. The pointer goes into the vector, so it must not be used
    // after a push_back or erase on values.
    Value* find_value(const std::string& n) {
        for (auto& v : values)
            if (plat::equals_nocase(v.name, n)) return &v;
        return nullptr;
    }
};

// The cached tree of one hive file, with the file stamp it was read at. refresh compares the stamp
// with the file to decide whether the tree can still be used.
struct HiveState {
    std::unique_ptr<Key> root = std::make_unique<Key>();
    bool loaded = false;
    // Whether the file was there at the last look; stamp has a meaning only when this is true.
    bool exists = false;
    struct stat stamp {};
    bool corrupt = false;  // some lines could not be read; kept aside before the next write
    bool backedUp = false;
};

// A handle stores a path and not a Key pointer, because refresh throws away the whole tree when
// the file changes. A handle to a deleted key therefore yields ERROR_KEY_DELETED, and works again
// once a key with the same path exists.
struct OpenKey {
    Hive hive;
    std::vector<std::string> path;  // components below the hive root
};

// Guards the two maps, the cached trees and the handle counter. The file lock cannot replace it:
// two reading threads may both hold the shared file lock, and both could rebuild the same tree in
// refresh.
std::mutex g_lock;
std::unordered_map<std::string, HiveState> g_hives;  // by hive file path
std::unordered_map<uintptr_t, OpenKey> g_open;
// Handles count up from here in steps of 4, well away from the 0x8000000x values that
// is_predefined recognises.
uintptr_t g_next_handle = 0x3f000000u;

// ---- text format -------------------------------------------------------------------

std::string escape_key_name(const std::string& s) {
    // A line break in a name would split the key's line, so control bytes are written as %XX: a
    // tab becomes %09. The percent sign itself becomes %25, so that a name such as a%41 is not
    // read back as aA.
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f || c == '%') {
            // Room for the percent sign, two digits and the closing zero.
            char b[4];
            std::snprintf(b, sizeof(b), "%%%02X", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses escape_key_name and takes digits of either case. It returns false on a percent sign
// without two hex digits after it; out then holds only the part before it.
bool unescape_key_name(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must lie inside the string: in "a%4" the sign is at 1 and the size is 3, so
        // 1 + 2 >= 3 rejects it.
        if (i + 2 >= s.size() || hex_digit(s[i + 1]) < 0 || hex_digit(s[i + 2]) < 0) return false;
        out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
        i += 2;
    }
    return true;
}

// Everything that would end the string or the line early is escaped, above all the quote, the
// backslash and the line break, since parse_hive cuts lines before unquote sees them. Bytes from
// 0x80 up pass unchanged, which keeps UTF-8 text readable in the file.
std::string quote(const std::string& s) {
    std::string out = "\"";
    // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then pass
    // the c < 0x20 test.
    for (unsigned char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case 0: out += "\\0"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char b[5];
                    std::snprintf(b, sizeof(b), "\\x%02X", c);
                    out += b;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Reads a quoted string starting at s[i] == '"'; leaves i after the closing quote.
bool unquote(const std::string& s, size_t& i, std::string& out) {
    // Success needs a closing quote; a string cut off at the line's end, or an unknown escape,
    // returns false. The caller checks what follows, because i stops just behind the quote: for
    // "ab"= it ends at 4, on the equals sign.
    out.clear();
    if (i >= s.size() || s[i] != '"') return false;
    for (++i; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= s.size()) return false;
        switch (s[i]) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            // Takes one digit only, so \01 is a zero byte followed by the character 1 and not an
            // octal number.
            case '0': out += '\0'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'x':
                if (i + 2 >= s.size() || hex_digit(s[i + 1]) < 0 || hex_digit(s[i + 2]) < 0) return false;
                out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
                i += 2;
                break;
            default: return false;
        }
    }
    return false;
}

bool is_string_type(DWORD t) { return t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ; }

// Gives one line without its line break, in the form parse_value reads back to the same name, type
// and bytes.
std::string format_value(const Value& v) {
    std::string line = v.name.empty() ? "@=" : quote(v.name) + "=";
    char b[32];
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) {
        line += v.type == REG_SZ ? "sz:" : v.type == REG_EXPAND_SZ ? "expand_sz:" : "multi_sz:";
        return line + quote(v.data);
    }
    // The short form is used only for exactly 4 bytes. A REG_DWORD with another length falls
    // through to hex(4): below, so its bytes and length are kept as set.
    if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t d;
        // Copied through a number, so the file shows the value and not its byte order: 31 is
        // written as 0000001f.
        std::memcpy(&d, v.data.data(), 4);
        std::snprintf(b, sizeof(b), "dword:%08x", d);
        return line + b;
    }
    if (v.type == REG_QWORD && v.data.size() == 8) {
        uint64_t q;
        std::memcpy(&q, v.data.data(), 8);
        std::snprintf(b, sizeof(b), "qword:%016llx", static_cast<unsigned long long>(q));
        return line + b;
    }
    std::snprintf(b, sizeof(b), "hex(%u):", v.type);
    line += b;
    for (size_t i = 0; i < v.data.size(); ++i) {
        // A comma goes before each byte but the first, so empty data leaves just the prefix, as in
        // hex(3): with nothing after it.
        std::snprintf(b, sizeof(b), i ? ",%02x" : "%02x", static_cast<unsigned char>(v.data[i]));
        line += b;
    }
    return line;
}

// Demands the exact number of digits, 8 or 16 here, so the result fits in 64 bits and a shortened
// number is refused instead of being read as a smaller one.
bool parse_hex_number(const std::string& s, size_t digits, uint64_t& out) {
    if (s.size() != digits) return false;
    out = 0;
    for (char c : s) {
        int d = hex_digit(c);
        if (d < 0) return false;
        out = out * 16 + static_cast<uint64_t>(d);
    }
    return true;
}

// Reads one value line into v. On false v may be partly filled, so the caller must drop it.
bool parse_value(const std::string& line, Value& v) {
    size_t i = 0;
    if (line.compare(0, 2, "@=") == 0) {
        v.name.clear();
        i = 2;
    } else {
        if (!unquote(line, i, v.name) || i >= line.size() || line[i] != '=') return false;
        ++i;
    }
    std::string rest = line.substr(i);
    // Cuts the prefix off rest when it matches and leaves rest alone otherwise, so the types can
    // be tried one after another.
    auto take = [&](const char* prefix) {
        size_t n = std::strlen(prefix);
        if (rest.compare(0, n, prefix) != 0) return false;
        rest = rest.substr(n);
        return true;
    };
    if (take("sz:") || take("expand_sz:") || take("multi_sz:")) {
        // take has already removed the prefix from rest, so the type is read from the untouched
        // line at i.
        v.type = line.compare(i, 3, "sz:") == 0 ? REG_SZ : line.compare(i, 10, "expand_sz:") == 0 ? REG_EXPAND_SZ : REG_MULTI_SZ;
        size_t j = 0;
        // Text behind the closing quote makes the line invalid.
        return unquote(rest, j, v.data) && j == rest.size();
    }
    uint64_t n;
    if (take("dword:")) {
        if (!parse_hex_number(rest, 8, n)) return false;
        uint32_t d = static_cast<uint32_t>(n);
        v.type = REG_DWORD;
        v.data.assign(reinterpret_cast<const char*>(&d), 4);
        return true;
    }
    if (take("qword:")) {
        if (!parse_hex_number(rest, 16, n)) return false;
        v.type = REG_QWORD;
        v.data.assign(reinterpret_cast<const char*>(&n), 8);
        return true;
    }
    if (!take("hex(")) return false;
    size_t close = rest.find("):");
    // The type is written in decimal, and the largest DWORD, 4294967295, has 10 digits, so a
    // longer number is refused. For 3):00,ff the bracket is at 1 and the type is 3.
    if (close == std::string::npos || close == 0 || close > 10) return false;
    v.type = static_cast<DWORD>(std::strtoul(rest.substr(0, close).c_str(), nullptr, 10));
    rest = rest.substr(close + 2);
    v.data.clear();
    // Takes two digits and then a comma: in 00,ff, k goes 0, 2, 3, 5. Empty text skips the loop
    // and gives empty data.
    for (size_t k = 0; k < rest.size();) {
        if (k + 2 > rest.size() || hex_digit(rest[k]) < 0 || hex_digit(rest[k + 1]) < 0) return false;
        v.data += static_cast<char>(hex_digit(rest[k]) * 16 + hex_digit(rest[k + 1]));
        k += 2;
        if (k < rest.size()) {
            if (rest[k] != ',') return false;
            ++k;
        }
    }
    return true;
}

std::vector<std::string> split_path(const std::string& p) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('\\', i);
        if (j == std::string::npos) j = p.size();
        if (j > i) out.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Finds a direct subkey without regard to ASCII case, and adds it when create is set. The first
// spelling stays: creating SOFTWARE where Software exists returns the existing key. created is
// only ever set to true, so the caller must start it at false.
Key* child(Key* k, const std::string& name, bool create, bool* created = nullptr) {
    std::string lower = plat::to_lower_ascii(name);
    auto it = k->subkeys.find(lower);
    if (it != k->subkeys.end()) return it->second.get();
    if (!create) return nullptr;
    auto nk = std::make_unique<Key>();
    nk->name = name;
    Key* raw = nk.get();
    k->subkeys.emplace(lower, std::move(nk));
    if (created) *created = true;
    return raw;
}

// Walks down from root; an empty path returns root itself. With create set, missing keys are added
// at each level and created tells whether at least one was new. Without it, the first missing part
// gives null.
Key* navigate(Key* root, const std::vector<std::string>& path, bool create, bool* created = nullptr) {
    Key* k = root;
    for (const auto& c : path) {
        k = child(k, c, create, created);
        if (!k) return nullptr;
    }
    return k;
}

// Adds the lines of a hive file to root and returns false if at least one could not be read.
// Reading goes on after a bad line, so one damaged entry does not hide the rest; save uses the
// result to keep a copy of the file.
bool parse_hive(const std::string& bytes, Key& root) {
    bool ok = true;
    // Values that come before the first key line belong to the hive root.
    Key* cur = &root;
    size_t i = 0;
    bool first = true;
    while (i < bytes.size()) {
        size_t nl = bytes.find('\n', i);
        // The last line may lack its line break.
        if (nl == std::string::npos) nl = bytes.size();
        std::string line = bytes.substr(i, nl - i);
        i = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            first = false;
            if (line == kHeader) continue;
        }
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[' && line.back() == ']') {
            std::vector<std::string> comps;
            bool good = true;
            // Only the outer brackets are removed, so a name may hold ] itself: [a]b] names a]b.
            // The line [] gives no parts and selects the root.
            for (const auto& c : split_path(line.substr(1, line.size() - 2))) {
                std::string name;
                if (!unescape_key_name(c, name)) good = false;
                comps.push_back(name);
            }
            if (!good) {
                ok = false;
                cur = nullptr;  // values of an unreadable key are skipped
                continue;
            }
            // Creating here keeps keys without values, and a key line that appears twice continues
            // the same key.
            cur = navigate(&root, comps, true);
            continue;
        }
        Value v;
        if (!cur || !parse_value(line, v)) {
            ok = false;
            continue;
        }
        // A name that appears twice keeps its first position but takes the later line's contents,
        // so there is one entry per name.
        if (Value* old = cur->find_value(v.name)) *old = v;
        else cur->values.push_back(v);
    }
    return ok;
}

// Writes a key, its values, then its subkeys, depth first. Values must directly follow their own
// key line, because parse_hive assigns them to the last key line it read.
void write_key(const Key& k, const std::string& path, std::string& out) {
    // Keys below the root get a line even when empty, or they would vanish on the next load. The
    // root gets its line [] only when it has values.
    if (!path.empty() || !k.values.empty()) out += "[" + path + "]\n";
    for (const auto& v : k.values) out += format_value(v) + "\n";
    for (const auto& it : k.subkeys) {
        const Key& c = *it.second;
        write_key(c, path.empty() ? escape_key_name(c.name) : path + "\\" + escape_key_name(c.name), out);
    }
}

// ---- hive files ---------------------------------------------------------------------

std::string registry_folder() {
    // The folder is requested on each call; when it already exists mkdir fails and nothing
    // changes. If it cannot be made, opening the lock file in with_hive reports the error.
    std::string d = plat::root() + "/registry";
    ::mkdir(d.c_str(), 0777);
    return d;
}

// Size and modification time alone could miss a change. A file put in place by rename normally has
// another inode, and the change time moves even when a program sets the modification time back.
bool same_stamp(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Brings the cached tree up to date, and must run under the file lock. Pointers into the old tree
// are invalid after a reload.
void refresh(const std::string& file, HiveState& h) {
    struct stat st;
    bool exists = ::stat(file.c_str(), &st) == 0;
    // A file that was missing and still is missing also counts as unchanged, so the empty tree
    // stays in use.
    if (h.loaded && exists == h.exists && (!exists || same_stamp(st, h.stamp))) return;
    h.root = std::make_unique<Key>();
    h.corrupt = false;
    h.backedUp = false;
    h.exists = exists;
    h.loaded = true;
    if (exists) {
        // The stamp was taken before the read. If a program that ignores the lock changes the file
        // in between, the stamp is the older one and the next refresh loads again.
        h.stamp = st;
        std::string bytes;
        if (plat::read_file_bytes(file, bytes)) h.corrupt = !parse_hive(bytes, *h.root);
        else h.corrupt = true;
    }
}

// Writes the whole tree and takes over the new file's stamp, so the next refresh does not read
// back this process's own change. It needs the exclusive lock, from the refresh before the change
// up to the end.
LONG save(const std::string& file, HiveState& h) {
    if (h.corrupt && !h.backedUp && h.exists) {
        // Keep the unreadable original; the rewrite would drop the lines that failed.
        std::string bytes;
        if (plat::read_file_bytes(file, bytes)) plat::write_file_atomic(file + ".corrupt", bytes);
        h.backedUp = true;
    }
    std::string out = std::string(kHeader) + "\n";
    write_key(*h.root, "", out);
    DWORD e = plat::write_file_atomic(file, out);
    if (e != ERROR_SUCCESS) {
        // The change is already in the tree but not on disk; clearing loaded makes the next
        // refresh drop it, so a failed write does not show up as stored data.
        h.loaded = false;  // the tree in memory no longer matches the file
        return static_cast<LONG>(e);
    }
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) {
        h.stamp = st;
        h.exists = true;
        // The new file was written from the tree alone, so it holds no unreadable lines.
        h.corrupt = false;
    } else {
        h.loaded = false;
    }
    return ERROR_SUCCESS;
}

// Runs fn on the hive under the lock; fn sets dirty when it changed the tree.
// The caller holds g_lock.
template <class Fn>
LONG with_hive(Hive hive, bool write, Fn fn) {
    std::string dir = registry_folder();
    std::string file = dir + "/" + kHiveFile[hive] + ".reg";
    // The lock sits on a separate file because saving replaces the hive file by rename: a process
    // waiting on the old file would lock one that is no longer in use. O_CLOEXEC keeps the
    // descriptor, and the lock with it, out of programs started meanwhile.
    int lock = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0) return static_cast<LONG>(plat::win32_error_from_errno(errno));
    // A signal can interrupt the wait, which is then started again.
    while (::flock(lock, write ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {}
    HiveState& h = g_hives[file];
    // Must come after the lock and before fn: the change is made to the current contents, so a
    // write by another process just before is kept and not overwritten.
    refresh(file, h);
    bool dirty = false;
    LONG r = fn(*h.root, dirty);
    // Saved before the descriptor is closed, since closing it releases the lock. An error from fn,
    // or dirty left false, skips the write.
    if (r == ERROR_SUCCESS && write && dirty) r = save(file, h);
    ::close(lock);
    return r;
}

bool predefined(HKEY key, Hive& hive, std::vector<std::string>& path) {
    path.clear();
    // Only the low 32 bits are compared, so both spellings accepted by is_predefined arrive at the
    // same case.
    switch (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key))) {
        case 0x80000000u: hive = kHKLM; path = {"Software", "Classes"}; return true;
        case 0x80000001u: hive = kHKCU; return true;
        case 0x80000002u: hive = kHKLM; return true;
        case 0x80000003u: hive = kHKU; return true;
        case 0x80000005u: hive = kHKCC; return true;
        // Reached by values such as 0x80000004, which is_predefined accepts but which have no
        // hive; resolve turns this into ERROR_INVALID_HANDLE.
        default: return false;
    }
}

// The roots are sign-extended 32-bit values; a zero-extended spelling names them too.
bool is_predefined(HKEY key) {
    uintptr_t v = reinterpret_cast<uintptr_t>(key);
    // The upper half must be all ones or all zeros and the lower half 0x80000000 to 0x8000000F:
    // 0xFFFFFFFF80000002 and 0x80000002 both name the same root.
    return ((v >> 32) == 0xFFFFFFFFu || (v >> 32) == 0) && (static_cast<uint32_t>(v) & 0xFFFFFFF0u) == 0x80000000u;
}

// Finds the hive and path behind a key handle. Caller holds g_lock.
LONG resolve(HKEY key, Hive& hive, std::vector<std::string>& path) {
    // The predefined values never enter g_open, so they are decoded first. Success says nothing
    // about the key's existence, only that the handle is known; the tree is looked at later, under
    // the file lock.
    if (is_predefined(key)) return predefined(key, hive, path) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    auto it = g_open.find(reinterpret_cast<uintptr_t>(key));
    if (it == g_open.end()) return ERROR_INVALID_HANDLE;
    hive = it->second.hive;
    path = it->second.path;
    return ERROR_SUCCESS;
}

HKEY new_handle(Hive hive, std::vector<std::string> path) {
    uintptr_t v;
    // After the counter starts over, numbers may belong to handles still open, so these are passed
    // over.
    do {
        v = g_next_handle;
        g_next_handle += 4;
        if (g_next_handle >= 0x3ff00000u) g_next_handle = 0x3f000000u;
    } while (g_open.count(v));
    g_open[v] = OpenKey{hive, std::move(path)};
    return reinterpret_cast<HKEY>(v);
}

// The key a handle names inside the loaded tree; null when it was deleted meanwhile.
Key* key_at(Key& root, const std::vector<std::string>& path) { return navigate(&root, path, false); }

std::string narrow(const char* s) { return s ? std::string(s) : std::string(); }
std::string narrow(const WCHAR* s) { return s ? plat::utf16_to_utf8(s) : std::string(); }

// Data as stored: strings as UTF-8, always zero-terminated (a list with its final zero),
// so callers that read them as C strings are safe.
std::string normalize_string(DWORD type, std::string data) {
    // A string that already ends in zero is left alone, so setting it with or without its
    // terminator stores the same bytes.
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        if (data.empty() || data.back() != '\0') data += '\0';
    } else if (type == REG_MULTI_SZ) {
        // A list needs a zero after its last string and one more for its end: "a" gets two, "a\0"
        // gets one, "a\0\0" stays. An empty list is a single zero.
        if (data.empty()) data = std::string(1, '\0');
        else if (data.back() != '\0') data += std::string(2, '\0');
        else if (data.size() >= 2 && data[data.size() - 2] != '\0') data += '\0';
    }
    return data;
}

// Common size rules for queries and enumeration. Without a buffer the needed size is returned with
// success; with one that is too small, ERROR_MORE_DATA and the needed size, and no bytes are
// copied. The type is set in these cases too.
LONG deliver(DWORD type, const std::string& bytes, LPDWORD typeOut, LPBYTE data, LPDWORD size) {
    if (typeOut) *typeOut = type;
    // With neither a buffer nor a size, the call just asks for the type or tests that the value
    // exists.
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD need = static_cast<DWORD>(bytes.size());
    if (!data) {
        *size = need;
        return ERROR_SUCCESS;
    }
    if (*size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, bytes.data(), need);
    *size = need;
    return ERROR_SUCCESS;
}

// The size is in bytes and includes the stored final zeros: "ab" with its zero, 3 bytes as UTF-8,
// gives 6.
std::string wide_bytes(const std::string& utf8) {
    std::u16string w = plat::utf8_to_utf16(utf8);
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(WCHAR));
}

// Copies a name out in the caller's character type. len counts characters: on entry with room for
// the final zero, on success without it.
template <class Ch>
LONG put_name(const std::string& name, Ch* buf, LPDWORD len);

template <>
LONG put_name<char>(const std::string& name, char* buf, LPDWORD len) {
    if (!len || !buf) return ERROR_INVALID_PARAMETER;
    // A name of 3 bytes needs *len of at least 4 and returns 3. On ERROR_MORE_DATA *len is left as
    // it was.
    if (*len <= name.size()) return ERROR_MORE_DATA;
    std::memcpy(buf, name.c_str(), name.size() + 1);
    *len = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

template <>
LONG put_name<WCHAR>(const std::string& name, WCHAR* buf, LPDWORD len) {
    if (!len || !buf) return ERROR_INVALID_PARAMETER;
    // Converted before the size test, because the UTF-16 length can be smaller than the stored
    // UTF-8 length.
    std::u16string w = plat::utf8_to_utf16(name);
    if (*len <= w.size()) return ERROR_MORE_DATA;
    std::memcpy(buf, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    *len = static_cast<DWORD>(w.size());
    return ERROR_SUCCESS;
}

// Keys carry no time of their own, so the hive file's modification time stands for each of them: a
// write to one key moves the time of all keys in that hive. Without a file the time is zero.
FILETIME hive_time(Hive hive) {
    struct stat st;
    std::string file = registry_folder() + "/" + kHiveFile[hive] + ".reg";
    if (::stat(file.c_str(), &st) != 0) return FILETIME{0, 0};
    return plat::filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// ---- operations shared by the A and W forms ------------------------------------------

LONG open_key(HKEY key, const std::string& sub, PHKEY result) {
    // Opening only looks the key up, under a shared lock, and hands out a new handle when it
    // exists. An empty sub gives a second handle to the same key, to be closed separately.
    if (!result) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(g_lock);
    Hive hive;
    std::vector<std::string> path;
    LONG r = resolve(key, hive, path);
    if (r != ERROR_SUCCESS) return r;
    for (auto& c : split_path(sub)) path.push_back(c);
    r = with_hive(hive, false, [&](Key& root, bool&) -> LONG {
        return key_at(root, path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (r != ERROR_SUCCESS) return r;
    *result = new_handle(hive, path);
    return ERROR_SUCCESS;
}

LONG create_key(HKEY key, const std::string& sub, PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(g_lock);
    Hive hive;
    std::vector<std::string> base;
    LONG r = resolve(key, hive, base);
    if (r != ERROR_SUCCESS) return r;
    std::vector<std::string> path = base;
    for (auto& c : split_path(sub)) path.push_back(c);
    bool created = false;
    r = with_hive(hive, true, [&](Key& root, bool& dirty) -> LONG {
        // Without this test, navigate would rebuild the path of a key deleted meanwhile.
        // Predefined roots are exempt, since their path may be missing from a new hive.
        if (!is_predefined(key) && !key_at(root, base)) return ERROR_KEY_DELETED;
        navigate(&root, path, true, &created);
        // Opening an existing key changes nothing, so the file is not rewritten.
        dirty = created;
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS) return r;
    // Reports a new key when at least one part of the path had to be added.
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = new_handle(hive, path);
    return ERROR_SUCCESS;
}

// Runs fn on the key a handle names.
template <class Fn>
LONG on_key(HKEY key, bool write, Fn fn) {
    // g_lock is held while fn runs and is not recursive, so fn must not call open_key, create_key
    // or on_key again.
    std::lock_guard<std::mutex> g(g_lock);
    Hive hive;
    std::vector<std::string> path;
    LONG r = resolve(key, hive, path);
    if (r != ERROR_SUCCESS) return r;
    bool pre = is_predefined(key);
    return with_hive(hive, write, [&](Key& root, bool& dirty) -> LONG {
        // A predefined root exists from the start (HKCR's Software\Classes included).
        Key* k = pre ? navigate(&root, path, true) : key_at(root, path);
        if (!k) return ERROR_KEY_DELETED;
        return fn(*k, dirty, hive);
    });
}

// Replaces a value in place or appends a new one; a replaced value keeps its position and the
// first spelling of its name.
LONG set_value(HKEY key, const std::string& name, DWORD type, std::string data) {
    // Done before the comparison below, so that a string given without its zero still equals the
    // stored one.
    if (is_string_type(type)) data = normalize_string(type, std::move(data));
    return on_key(key, true, [&](Key& k, bool& dirty, Hive) -> LONG {
        if (Value* v = k.find_value(name)) {
            // Setting the same value again leaves the file and its time untouched, and spares
            // other processes a reload.
            if (v->type == type && v->data == data) return ERROR_SUCCESS;
            v->type = type;
            v->data = data;
        } else {
            k.values.push_back(Value{name, type, data});
        }
        dirty = true;
        return ERROR_SUCCESS;
    });
}

// Strings are converted for wide callers before deliver, so the reported size fits the form the
// caller receives. Other types are returned byte for byte.
LONG query_value(HKEY key, const std::string& name, bool wide, LPDWORD type, LPBYTE data, LPDWORD size) {
    return on_key(key, false, [&](Key& k, bool&, Hive) -> LONG {
        Value* v = k.find_value(name);
        if (!v) return ERROR_FILE_NOT_FOUND;
        return deliver(v->type, wide && is_string_type(v->type) ? wide_bytes(v->data) : v->data, type, data, size);
    });
}

LONG delete_value(HKEY key, const std::string& name) {
    return on_key(key, true, [&](Key& k, bool& dirty, Hive) -> LONG {
        for (auto it = k.values.begin(); it != k.values.end(); ++it) {
            if (plat::equals_nocase(it->name, name)) {
                k.values.erase(it);
                dirty = true;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

// Deletes sub below key: only when it has no subkeys unless tree is set. With tree and no
// sub, empties the key itself.
LONG delete_key(HKEY key, const char* subOrNull, bool tree) {
    // A null name gives an empty list, which stands for the key behind the handle.
    std::vector<std::string> sub = split_path(narrow(subOrNull));
    if (sub.empty() && !tree && is_predefined(key)) return ERROR_ACCESS_DENIED;
    return on_key(key, true, [&](Key& k, bool& dirty, Hive) -> LONG {
        if (sub.empty() && tree) {
            // Emptying a key that is already empty does not rewrite the file.
            if (!k.subkeys.empty() || !k.values.empty()) dirty = true;
            k.subkeys.clear();
            k.values.clear();
            return ERROR_SUCCESS;
        }
        if (sub.empty()) return ERROR_ACCESS_DENIED;  // deleting an open key by itself is not served
        Key* parent = &k;
        // Stops at the parent of the last part, since erasing needs the map that holds the key:
        // for A\B\C it goes down to B and erases C there.
        for (size_t i = 0; i + 1 < sub.size(); ++i) {
            parent = child(parent, sub[i], false);
            if (!parent) return ERROR_FILE_NOT_FOUND;
        }
        auto it = parent->subkeys.find(plat::to_lower_ascii(sub.back()));
        if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
        // Values do not prevent deletion, only subkeys do.
        if (!tree && !it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->subkeys.erase(it);
        dirty = true;
        return ERROR_SUCCESS;
    });
}

template <class Ch>
LONG enum_key(HKEY key, DWORD index, Ch* name, LPDWORD nameLen, Ch* cls, LPDWORD clsLen, PFILETIME lastWrite) {
    return on_key(key, false, [&](Key& k, bool&, Hive hive) -> LONG {
        // The index counts in the sorted order of the lower-case names. Each call takes the lock
        // afresh, so a key added or removed between calls shifts the positions after it.
        if (index >= k.subkeys.size()) return ERROR_NO_MORE_ITEMS;
        auto it = k.subkeys.begin();
        std::advance(it, index);
        LONG r = put_name<Ch>(it->second->name, name, nameLen);
        if (r != ERROR_SUCCESS) return r;
        // Classes are not stored, so an empty one is returned.
        if (cls && clsLen && *clsLen) cls[0] = 0;
        if (clsLen) *clsLen = 0;
        if (lastWrite) *lastWrite = hive_time(hive);
        return ERROR_SUCCESS;
    });
}

template <class Ch>
LONG enum_value(HKEY key, DWORD index, Ch* name, LPDWORD nameLen, LPDWORD type, LPBYTE data, LPDWORD dataLen) {
    return on_key(key, false, [&](Key& k, bool&, Hive) -> LONG {
        // The index is the position in the order of first writing. Deleting a value moves the
        // later ones down by one, so a loop that deletes as it goes must ask for the same index
        // again.
        if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
        const Value& v = k.values[index];
        // The name is copied before the data. If deliver then returns ERROR_MORE_DATA, *nameLen
        // already holds the name's length and must be set to the buffer size again before a retry.
        LONG r = put_name<Ch>(v.name, name, nameLen);
        if (r != ERROR_SUCCESS) return r;
        const bool wide = sizeof(Ch) == 2;
        return deliver(v.type, wide && is_string_type(v.type) ? wide_bytes(v.data) : v.data, type, data, dataLen);
    });
}

// Brings data from wide callers into the stored form. Only strings are converted, with embedded
// zeros counted by size and not taken as the end; other types are kept as bytes.
std::string from_wide_data(DWORD type, const BYTE* data, DWORD size) {
    if (!data) return std::string();
    if (!is_string_type(type)) return std::string(reinterpret_cast<const char*>(data), size);
    // size is in bytes, so an odd last byte is dropped: 5 bytes give 2 characters.
    std::u16string w(size / 2, u'\0');
    std::memcpy(&w[0], data, w.size() * sizeof(WCHAR));
    return plat::utf16_to_utf8(w);
}

}  // namespace

// The options and the access mask are ignored, so a handle opened for reading can also be used to
// write. A null subKey opens the key itself again.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) { return open_key(key, narrow(subKey), result); }
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) { return open_key(key, narrow(subKey), result); }
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) { return open_key(key, narrow(subKey), result); }

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
    // Unlike RegCreateKeyA below, the Ex forms refuse a null name; an empty one is accepted and
    // gives a handle to the key itself.
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return create_key(key, subKey, result, disposition);
}
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return create_key(key, narrow(subKey), result, disposition);
}
LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) { return create_key(key, narrow(subKey), result, nullptr); }

LONG RegCloseKey(HKEY key) {
    // Predefined roots are not in g_open, so closing one succeeds and changes nothing.
    if (is_predefined(key)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> g(g_lock);
    // Only the handle goes; the key and other handles to it stay. Closing the same handle twice
    // gives ERROR_INVALID_HANDLE, unless its number has been given out again.
    return g_open.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    return query_value(key, narrow(name), false, type, data, size);
}
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    return query_value(key, narrow(name), true, type, data, size);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    // A null pointer is accepted only with size 0; a string type then still gets its final zero in
    // set_value.
    if (!data && size) return ERROR_NOACCESS;
    return set_value(key, narrow(name), type, data ? std::string(reinterpret_cast<const char*>(data), size) : std::string());
}
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size) return ERROR_NOACCESS;
    return set_value(key, narrow(name), type, from_wide_data(type, data, size));
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) { return delete_value(key, narrow(name)); }
LONG RegDeleteValueW(HKEY key, LPCWSTR name) { return delete_value(key, narrow(name)); }

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    // Refused here because delete_key takes null to mean the key itself.
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return delete_key(key, subKey, false);
}
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    // Kept in a local because delete_key receives a pointer into it.
    std::string s = narrow(subKey);
    return delete_key(key, s.c_str(), false);
}
// A null or empty subKey empties the key but keeps it, so its handle stays usable.
LONG RegDeleteTreeA(HKEY key, LPCSTR subKey) { return delete_key(key, subKey, true); }

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLen, LPDWORD, LPSTR cls, LPDWORD clsLen,
                   PFILETIME lastWrite) {
    return enum_key<char>(key, index, name, nameLen, cls, clsLen, lastWrite);
}
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLen, LPDWORD, LPWSTR cls, LPDWORD clsLen,
                   PFILETIME lastWrite) {
    return enum_key<WCHAR>(key, index, name, nameLen, cls, clsLen, lastWrite);
}
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLen, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD dataLen) {
    return enum_value<char>(key, index, name, nameLen, type, data, dataLen);
}
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLen, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD dataLen) {
    return enum_value<WCHAR>(key, index, name, nameLen, type, data, dataLen);
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR cls, LPDWORD clsLen, LPDWORD, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                      LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                      LPDWORD securityDescriptor, PFILETIME lastWrite) {
    // Lengths are in bytes as stored: names without a final zero, so a caller adds 1 for its
    // buffer, and string data with its zeros. A key without subkeys or values reports 0.
    return on_key(key, false, [&](Key& k, bool&, Hive hive) -> LONG {
        if (cls && clsLen && *clsLen) cls[0] = 0;
        if (clsLen) *clsLen = 0;
        if (maxClassLen) *maxClassLen = 0;
        if (securityDescriptor) *securityDescriptor = 0;
        DWORD maxSub = 0, maxName = 0, maxData = 0;
        for (const auto& it : k.subkeys) maxSub = std::max<DWORD>(maxSub, static_cast<DWORD>(it.second->name.size()));
        for (const auto& v : k.values) {
            maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
            maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v.data.size()));
        }
        if (subKeys) *subKeys = static_cast<DWORD>(k.subkeys.size());
        if (maxSubKeyLen) *maxSubKeyLen = maxSub;
        if (values) *values = static_cast<DWORD>(k.values.size());
        if (maxValueNameLen) *maxValueNameLen = maxName;
        if (maxValueLen) *maxValueLen = maxData;
        if (lastWrite) *lastWrite = hive_time(hive);
        return ERROR_SUCCESS;
    });
}
