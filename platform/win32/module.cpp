#include "win32/module.h"
#include "dir_handle.h"
#include "win32/module_file.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "win32/debug.h"
#include "win32/errors.h"
#include "win32/paths.h"
#include "win32/strings.h"

namespace plat {
namespace {

// What the loader knows of each handle it gave out. No dl* call is made while the table
// lock is held: module constructors run under the dynamic linker's lock and may call back
// into the loader from another thread.
struct ModuleEntry {
    std::string name;  // the module's link-map name, to ask the dynamic linker whether it is still loaded
    int refs = 0;      // references taken by LoadLibrary / GetModuleHandleEx
    bool attached = false;  // its DllMain heard DLL_PROCESS_ATTACH and no detach since
};

struct ModuleTable {
    std::mutex lock;
    std::unordered_map<void*, ModuleEntry> entries;
};

ModuleTable& table() {
    static ModuleTable* t = new ModuleTable;  // outlives static destructors of callers
    return *t;
}

void* main_handle() {
    static void* h = ::dlopen(nullptr, RTLD_LAZY);
    return h;
}

struct link_map* link_map_of(void* handle) {
    struct link_map* lm = nullptr;
    if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0) return nullptr;
    return lm;
}

struct link_map* main_link_map() {
    static struct link_map* lm = link_map_of(main_handle());
    return lm;
}

std::string program_path() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return std::string();
    buf[n] = 0;
    return std::string(buf);
}

std::string absolute(const std::string& p) {
    if (p.empty() || p[0] == '/') return p;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof(cwd))) return p;
    return std::string(cwd) + "/" + p;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void note_record(void* handle, const std::string& name, int addRefs) {
    ModuleTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.entries.find(handle);
    if (it == t.entries.end() || it->second.name != name) {
        // A new entry, or a handle value once given to another module, unloaded since. Made
        // whole before it goes in: running out of memory here changes no entry.
        ModuleEntry fresh;
        fresh.name = name;
        if (it == t.entries.end())
            it = t.entries.emplace(handle, std::move(fresh)).first;
        else
            it->second = std::move(fresh);
    }
    it->second.refs += addRefs;
}

// Whether the handle names a module that is loaded now.
bool is_live(void* handle) {
    if (!handle) return false;
    if (handle == main_handle()) return true;
    std::string name;
    {
        ModuleTable& t = table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.entries.find(handle);
        if (it == t.entries.end()) return false;
        if (it->second.refs > 0) return true;
        name = it->second.name;
    }
    void* again = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (again) ::dlclose(again);
    if (again == handle) return true;
    ModuleTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.entries.find(handle);
    if (it != t.entries.end() && it->second.refs == 0) t.entries.erase(it);
    return false;
}

// Linux path of a live module's file.
std::string module_path(void* handle) {
    if (handle == main_handle()) return program_path();
    struct link_map* lm = link_map_of(handle);
    if (!lm || !lm->l_name || !*lm->l_name) return std::string();
    return absolute(lm->l_name);
}

// The pieces of a module name as LoadLibrary and GetModuleHandle take it.
struct ModuleName {
    bool has_folder = false;
    std::string folder;  // Windows spelling, when given
    std::string file;    // "NAME.dll"
    std::string stem;    // "NAME"
};

bool parse_name(const std::string& given, ModuleName* out) {
    size_t sep = given.find_last_of("\\/");
    if (sep != std::string::npos) {
        out->has_folder = true;
        out->folder = sep == 0 ? given.substr(0, 1) : given.substr(0, sep);
        // Keep "C:\" a folder rather than the drive-relative "C:".
        if (out->folder.size() == 2 && out->folder[1] == ':') out->folder = given.substr(0, sep + 1);
        out->file = given.substr(sep + 1);
    } else {
        out->file = given;
    }
    if (out->file.empty()) return false;
    size_t dot = out->file.rfind('.');
    out->stem = dot == std::string::npos ? out->file : out->file.substr(0, dot);
    return !out->stem.empty();
}

// File names that stand for the module, best first.
std::vector<std::string> candidates(const ModuleName& n) {
    std::vector<std::string> c{"lib" + n.stem + ".so", n.stem + ".so"};
    if (n.file.find(".so") != std::string::npos && !equals_nocase(n.file, c[0]) && !equals_nocase(n.file, c[1]))
        c.push_back(n.file);
    return c;
}

// A file of the module in one folder, the name compared without case (an exact spelling
// wins over another one of the same rank).
std::string find_in_folder(const std::string& folder, const std::vector<std::string>& names) {
    if (folder.empty()) return std::string();
    plat::DirHandle d(::opendir(folder.c_str()));
    if (!d) return std::string();
    size_t bestRank = names.size() * 2;
    std::string best;
    while (struct dirent* e = ::readdir(d.get())) {
        std::string entry = e->d_name;
        for (size_t i = 0; i < names.size(); ++i) {
            if (!equals_nocase(entry, names[i])) continue;
            size_t rank = i * 2 + (entry == names[i] ? 0 : 1);
            std::string full = (folder == "/" ? "" : folder) + "/" + entry;
            if (rank < bestRank && is_regular_file(full)) {
                bestRank = rank;
                best = full;
            }
            break;
        }
    }
    return best;
}

// Folder of the module that holds the code address.
std::string folder_of_caller(const void* address) {
    Dl_info info;
    struct link_map* lm = nullptr;
    if (!address || !::dladdr1(address, &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP) || !lm)
        return std::string();
    if (lm == main_link_map() || !lm->l_name || !*lm->l_name) return folder_of(program_path());
    return folder_of(absolute(lm->l_name));
}

struct LoadedModule {
    std::string name;  // link-map name; empty for the program
    bool is_main = false;
};

std::vector<LoadedModule> loaded_modules() {
    std::vector<LoadedModule> out;
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) -> int {
            auto* list = static_cast<std::vector<LoadedModule>*>(data);
            LoadedModule m;
            m.is_main = list->empty();  // the program comes first
            if (info->dlpi_name) m.name = info->dlpi_name;
            list->push_back(std::move(m));
            return 0;
        },
        &out);
    return out;
}

bool same_folder(const std::string& a, const std::string& b) {
    char ra[PATH_MAX], rb[PATH_MAX];
    if (::realpath(a.c_str(), ra) && ::realpath(b.c_str(), rb)) return std::strcmp(ra, rb) == 0;
    return a == b;
}

// A loaded module of that name; NULL when none. Takes no reference.
void* find_loaded(const ModuleName& n) {
    std::vector<std::string> names = candidates(n);
    std::string program = program_path();
    std::string programBase = base_of(program);
    std::string wantedFolder = n.has_folder ? map_path(n.folder) : std::string();
    for (const LoadedModule& m : loaded_modules()) {
        std::string path = m.is_main ? program : absolute(m.name);
        if (path.empty()) continue;
        std::string base = base_of(path);
        bool match = false;
        for (const auto& c : names) match = match || equals_nocase(base, c);
        if (m.is_main) match = match || equals_nocase(base, n.stem) || equals_nocase(base, n.file);
        if (!match) continue;
        if (n.has_folder && !same_folder(folder_of(path), wantedFolder)) continue;
        if (m.is_main) return main_handle();
        void* h = ::dlopen(m.name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (!h) continue;
        ::dlclose(h);
        note_record(h, m.name, 0);
        return h;
    }
    return nullptr;
}

// Loads the file and takes one reference.
HMODULE open_module(const std::string& path) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = ::dlerror();
        OutputDebugStringA((std::string("LoadLibrary: ") + (why ? why : path)).c_str());
        return nullptr;
    }
    if (h != main_handle()) {
        struct link_map* lm = link_map_of(h);
        try {
            note_record(h, lm && lm->l_name ? lm->l_name : path, 1);
        } catch (...) {
            // Not recorded, so not kept loaded.
            ::dlclose(h);
            throw;
        }
    }
    return static_cast<HMODULE>(h);
}

// The test switches of module.h, by lower-case stem (and "stem\nentry" for entries).
struct FailureSwitches {
    std::mutex lock;
    std::set<std::string> loads;
    std::set<std::string> procs;
};

FailureSwitches& failures() {
    static FailureSwitches* f = new FailureSwitches;
    return *f;
}

bool load_fails(const std::string& stem) {
    FailureSwitches& f = failures();
    std::lock_guard<std::mutex> g(f.lock);
    return !f.loads.empty() && f.loads.count(to_lower_ascii(stem)) != 0;
}

// The stem of a module's file: "libNAME.so" and "NAME.so" are NAME.
std::string stem_of_file(const std::string& path) {
    std::string file = base_of(path);
    const size_t so = file.find(".so");
    if (so != std::string::npos) file = file.substr(0, so);
    if (file.size() > 3 && file.compare(0, 3, "lib") == 0) file = file.substr(3);
    return to_lower_ascii(file);
}

bool proc_fails(void* handle, const char* name) {
    FailureSwitches& f = failures();
    {
        std::lock_guard<std::mutex> g(f.lock);
        if (f.procs.empty()) return false;
    }
    const std::string key = stem_of_file(module_path(handle)) + "\n" + name;
    std::lock_guard<std::mutex> g(f.lock);
    return f.procs.count(key) != 0;
}

HMODULE load_library(const std::string& given, const void* caller) {
    ModuleName n;
    if (!parse_name(given, &n) || load_fails(n.stem)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::vector<std::string> names = candidates(n);
    std::string found;
    if (n.has_folder) {
        // A name with a folder is loaded from that folder or not at all: nothing of the
        // same name planted beside the caller, in the system folder or on the library path
        // stands in for it.
        found = find_in_folder(map_path(n.folder), names);
        if (found.empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    } else if (void* loaded = find_loaded(n)) {
        // A module of that name is loaded already: it is the one, as on Windows.
        if (loaded == main_handle()) return static_cast<HMODULE>(loaded);
        found = module_path(loaded);
    }
    if (found.empty()) found = find_in_folder(folder_of_caller(caller), names);
    if (found.empty()) found = find_in_folder(system_folder(), names);
    HMODULE h = nullptr;
    if (!found.empty()) {
        h = open_module(found);
    } else {
        // The library path: dlopen's own search, the names spelled as given.
        for (size_t i = 0; i < 2 && !h; ++i) {
            void* p = ::dlopen(names[i].c_str(), RTLD_NOW | RTLD_LOCAL);
            if (p) {
                struct link_map* lm = link_map_of(p);
                note_record(p, lm && lm->l_name ? lm->l_name : names[i], 1);
                h = static_cast<HMODULE>(p);
            }
        }
    }
    if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
    return h;
}

void* own_symbol(void* handle, const char* name);

// Entry notifications are made one at a time, as under the Windows loader lock; a DllMain
// may load other modules from its own thread.
std::recursive_mutex& loader_lock() {
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}

typedef BOOL (*DllEntry)(HINSTANCE, DWORD, LPVOID);

DllEntry entry_of(void* handle) {
    void* sym = own_symbol(handle, "DllMain");
    return sym ? reinterpret_cast<DllEntry>(sym) : nullptr;
}

// Marks the module attached; true when it was not (so its DllMain is to hear the attach).
bool begin_attach(void* handle) {
    ModuleTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.entries.find(handle);
    if (it == t.entries.end() || it->second.refs <= 0 || it->second.attached) return false;
    it->second.attached = true;
    return true;
}

// Drops one reference (*dropped says whether there was one); true when it was the last and
// the module had been attached.
bool drop_reference(void* handle, bool* dropped) {
    ModuleTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.entries.find(handle);
    *dropped = it != t.entries.end() && it->second.refs > 0;
    if (!*dropped) return false;
    if (--it->second.refs > 0 || !it->second.attached) return false;
    it->second.attached = false;
    return true;
}

// After LoadLibrary took its reference: a module's first load calls its DllMain with
// DLL_PROCESS_ATTACH. A module that refuses is told to detach and let go again, and the
// load fails with ERROR_DLL_INIT_FAILED.
HMODULE attach_loaded(HMODULE h) {
    if (!h || h == main_handle()) return h;
    // The entry is looked up before the notification lock is taken, and a module without one
    // never takes it: dlsym and dlclose take the dynamic linker's own lock, which a static
    // initialiser calling LoadLibrary already holds when it comes here, so holding ours
    // around them could deadlock the two.
    DllEntry entry = entry_of(h);
    if (!entry) {
        begin_attach(h);
        return h;
    }
    {
        std::lock_guard<std::recursive_mutex> g(loader_lock());
        if (!begin_attach(h)) return h;
        if (entry(h, DLL_PROCESS_ATTACH, nullptr)) return h;
        entry(h, DLL_PROCESS_DETACH, nullptr);
        bool dropped = false;
        drop_reference(h, &dropped);
    }
    ::dlclose(h);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
}

HMODULE load_library_guarded(const std::string& given, const void* caller) {
    try {
        return attach_loaded(load_library(given, caller));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// The symbol, when this very module defines it.
void* own_symbol(void* handle, const char* name) {
    ::dlerror();
    void* sym = ::dlsym(handle, name);
    if (!sym) return nullptr;
    Dl_info info;
    struct link_map* lm = nullptr;
    if (!::dladdr1(sym, &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP) || !lm) return nullptr;
    return lm == link_map_of(handle) ? sym : nullptr;
}

// "_Name@8" -> "Name"; empty when the name is not decorated.
std::string undecorated(const std::string& name) {
    size_t at = name.rfind('@');
    if (name.size() < 4 || name[0] != '_' || at == std::string::npos || at < 2 || at + 1 == name.size())
        return std::string();
    for (size_t i = at + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return std::string();
    return name.substr(1, at - 1);
}

void* symbol_by_name(void* handle, const char* name) {
    if (void* sym = own_symbol(handle, name)) return sym;
    std::string plain = undecorated(name);
    return plain.empty() ? nullptr : own_symbol(handle, plain.c_str());
}

void* symbol_by_ordinal(void* handle, WORD ordinal) {
    auto* entries = static_cast<const PLATFORM_ORDINAL_ENTRY*>(own_symbol(handle, PLATFORM_ORDINAL_TABLE_NAME));
    if (!entries || ordinal == 0) return nullptr;
    for (const PLATFORM_ORDINAL_ENTRY* e = entries; e->ordinal != 0; ++e)
        if (e->ordinal == ordinal) return e->name ? symbol_by_name(handle, e->name) : nullptr;
    return nullptr;
}

BOOL module_handle_ex(DWORD flags, const std::string* name, const void* address, HMODULE* out) {
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = nullptr;
    void* h = nullptr;
    std::string linkName;
    if (address) {
        Dl_info info;
        struct link_map* lm = nullptr;
        if (::dladdr1(address, &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP) && lm) {
            if (lm == main_link_map()) {
                h = main_handle();
            } else if (lm->l_name && *lm->l_name) {
                linkName = lm->l_name;
                h = ::dlopen(linkName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
                if (h) ::dlclose(h);
            }
        }
    } else if (!name) {
        h = main_handle();
    } else {
        ModuleName n;
        if (parse_name(*name, &n)) h = find_loaded(n);
        if (h && h != main_handle()) {
            struct link_map* lm = link_map_of(h);
            linkName = lm && lm->l_name ? lm->l_name : std::string();
        }
    }
    if (!h) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (h != main_handle()) {
        int mode = RTLD_LAZY | RTLD_NOLOAD | ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) ? RTLD_NODELETE : 0);
        bool keepRef = !(flags & (GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_PIN));
        void* again = ::dlopen(linkName.c_str(), mode);
        if (again != h) {
            if (again) ::dlclose(again);
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        if (!keepRef) ::dlclose(again);
        note_record(h, linkName, keepRef ? 1 : 0);
    }
    *out = static_cast<HMODULE>(h);
    return TRUE;
}

template <class Char>
DWORD copy_out(const std::basic_string<Char>& s, Char* buf, DWORD size) {
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (s.size() < size) {
        std::memcpy(buf, s.data(), s.size() * sizeof(Char));
        buf[s.size()] = 0;
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(s.size());
    }
    std::memcpy(buf, s.data(), (size - 1) * sizeof(Char));
    buf[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

// Windows spelling of the module's path; empty when the handle is not a live module.
std::string module_file_name(HMODULE module) {
    void* h = module ? static_cast<void*>(module) : main_handle();
    if (!is_live(h)) return std::string();
    std::string path = module_path(h);
    return path.empty() ? path : unmap_path(path);
}

}  // namespace

void module_set_load_failure(const std::string& stem, bool fail) {
    FailureSwitches& f = failures();
    std::lock_guard<std::mutex> g(f.lock);
    if (fail)
        f.loads.insert(to_lower_ascii(stem));
    else
        f.loads.erase(to_lower_ascii(stem));
}

void module_set_proc_failure(const std::string& stem, const std::string& proc, bool fail) {
    FailureSwitches& f = failures();
    const std::string key = to_lower_ascii(stem) + "\n" + proc;
    std::lock_guard<std::mutex> g(f.lock);
    if (fail)
        f.procs.insert(key);
    else
        f.procs.erase(key);
}

void module_clear_failures() {
    FailureSwitches& f = failures();
    std::lock_guard<std::mutex> g(f.lock);
    f.loads.clear();
    f.procs.clear();
}

}  // namespace plat

bool plat::module_file_exists(LPCSTR path) {
    plat::ModuleName n;
    if (!path || !plat::parse_name(path, &n) || !n.has_folder) return false;
    return !plat::find_in_folder(plat::map_path(n.folder), plat::candidates(n)).empty();
}

std::string plat::module_file_of(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return std::string();
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(module, path, sizeof(path));
    return n && n < sizeof(path) ? std::string(path, n) : std::string();
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return plat::load_library_guarded(fileName, __builtin_return_address(0));
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return plat::load_library_guarded(plat::utf16_to_utf8(fileName), __builtin_return_address(0));
}

HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE, DWORD) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return plat::load_library_guarded(fileName, __builtin_return_address(0));
}

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return plat::load_library_guarded(plat::utf16_to_utf8(fileName), __builtin_return_address(0));
}

BOOL FreeLibrary(HMODULE module) {
    void* h = module;
    if (h && h == plat::main_handle()) return TRUE;
    {
        plat::ModuleTable& t = plat::table();
        std::lock_guard<std::mutex> tg(t.lock);
        auto it = t.entries.find(h);
        if (it == t.entries.end()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        // A module that only came as a dependency (no reference of ours) stays.
        if (it->second.refs == 0) return TRUE;
    }
    // Looked up outside the notification lock, as in attach_loaded; the reference held
    // keeps the module loaded meanwhile.
    plat::DllEntry entry = plat::entry_of(h);
    bool dropped = false;
    {
        // The last reference of an attached module: its DllMain hears DLL_PROCESS_DETACH
        // while it is still loaded.
        std::unique_lock<std::recursive_mutex> g(plat::loader_lock(), std::defer_lock);
        if (entry) g.lock();
        if (plat::drop_reference(h, &dropped) && entry)
            entry(static_cast<HMODULE>(h), DLL_PROCESS_DETACH, nullptr);
    }
    // Another thread may have let go of the last reference since the check above.
    if (dropped) ::dlclose(h);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    void* h = module ? static_cast<void*>(module) : plat::main_handle();
    if (!plat::is_live(h)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* sym = nullptr;
    try {
        uintptr_t v = reinterpret_cast<uintptr_t>(procName);
        if (v < 0x10000)
            sym = plat::symbol_by_ordinal(h, static_cast<WORD>(v));
        else if (!plat::proc_fails(h, procName))
            sym = plat::symbol_by_name(h, procName);
    } catch (...) {
        sym = nullptr;
    }
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    HMODULE h = nullptr;
    try {
        std::string name = moduleName ? std::string(moduleName) : std::string();
        plat::module_handle_ex(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, moduleName ? &name : nullptr, nullptr,
                               &h);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return h;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    HMODULE h = nullptr;
    try {
        std::string name = moduleName ? plat::utf16_to_utf8(moduleName) : std::string();
        plat::module_handle_ex(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, moduleName ? &name : nullptr, nullptr,
                               &h);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return h;
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module) {
    try {
        if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
            if (!moduleName) {
                if (module) *module = nullptr;
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            return plat::module_handle_ex(flags, nullptr, moduleName, module);
        }
        std::string name = moduleName ? std::string(moduleName) : std::string();
        return plat::module_handle_ex(flags, moduleName ? &name : nullptr, nullptr, module);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
        return GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(moduleName), module);
    try {
        std::string name = moduleName ? plat::utf16_to_utf8(moduleName) : std::string();
        return plat::module_handle_ex(flags, moduleName ? &name : nullptr, nullptr, module);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    try {
        std::string path = plat::module_file_name(module);
        if (path.empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        if (!fileName && size) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return plat::copy_out(path, fileName, size);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    try {
        std::string path = plat::module_file_name(module);
        if (path.empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        if (!fileName && size) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return plat::copy_out(plat::utf8_to_utf16(path), fileName, size);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL DisableThreadLibraryCalls(HMODULE module) {
    // Thread attach and detach notifications are never sent here.
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
