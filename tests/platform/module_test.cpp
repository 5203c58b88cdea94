/*
 * Tests loading modules by Windows names on top of Linux shared objects: how a name is matched and
 * where it is searched, symbol lookup, reference counts, attach and detach notifications, and
 * failures switched on by a test. The modules are built beside the test program, and copies under
 * other spellings or in other folders show which file a search picked. Loaded modules, the debug
 * output and the failure switches belong to the process, so tests free what they load and reset
 * what they set. Failures are checked through both the result and the last error.
 */
#include "win32/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_root.h"
#include "win32/debug.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/strings.h"

namespace {

namespace fs = std::filesystem;

typedef int (*IntFn)();
// The type of the platmod_load export, through which a test has another module make the load call.
typedef HMODULE (*LoadFn)(const char*);

// GetProcAddress takes an ordinal as a pointer whose value is below 0x10000. It is a number only
// and must not be read as a string.
LPCSTR ordinal(uintptr_t n) { return reinterpret_cast<LPCSTR>(n); }

std::string bin(const std::string& file) { return testsupport::program_folder() + "/" + file; }

// Puts a built module into a folder under a chosen spelling, creating the folder and replacing a
// file of that name. The different spellings let the tests show that a lookup ignores case and
// reports the name on disk.
void copy_to(const std::string& file, const std::string& linuxFolder, const std::string& asName) {
    fs::create_directories(linuxFolder);
    fs::copy_file(bin(file), linuxFolder + "/" + asName, fs::copy_options::overwrite_existing);
}

// The Linux path GetModuleFileNameA gives for the module.
std::string module_file(HMODULE module) {
    // A failed call returns 0 and becomes an empty string, which matches none of the expected
    // paths.
    char buf[4096];
    DWORD n = GetModuleFileNameA(module, buf, sizeof(buf));
    return n ? plat::map_path(std::string(buf, n)) : std::string();
}

// Returns -1 when the name is not found, so the functions called through it must not return -1
// themselves. Nothing runs after a failed lookup, so its last error is still there for the caller.
int call(HMODULE module, LPCSTR name) {
    FARPROC p = GetProcAddress(module, name);
    return p ? plat::proc_cast<IntFn>(p)() : -1;
}

class ModuleTest : public testsupport::RootedTest {};

TEST_F(ModuleTest, NamesInEveryFormFindTheSameBuild) {
    // Beside the caller (this program), with any extension, none, and any case.
    HMODULE first = LoadLibraryA("platmod_main.dll");
    ASSERT_NE(nullptr, first);
    const std::string folder = plat::unmap_path(testsupport::program_folder());
    // Case, extension, folder and the "lib" prefix may all differ. Equal handles show that every
    // form led to the module already loaded.
    for (const std::string& name : std::vector<std::string>{"PLATMOD_MAIN.DLL", "PlatMod_Main.ds", "platmod_main", "platmod_main.o9u",
                                   folder + "\\platmod_main.dll", folder + "\\LIBPLATMOD_MAIN.SO"}) {
        SCOPED_TRACE(name);
        HMODULE again = LoadLibraryA(name.c_str());
        EXPECT_EQ(first, again);
        // Every successful load adds a reference, so each one is given back here and only the
        // first keeps the module loaded.
        FreeLibrary(again);
    }
    std::u16string wide = plat::utf8_to_utf16("PlatMod_Main.dll");
    HMODULE w = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    EXPECT_EQ(first, w);
    FreeLibrary(w);
    EXPECT_EQ(bin("libplatmod_main.so"), module_file(first));
    FreeLibrary(first);
}

TEST_F(ModuleTest, SearchesTheNamedFolderThenTheSystemFolder) {
    // A copy of the leaf module with another spelling in a folder of the root: the named
    // folder wins over the build beside this program.
    copy_to("libplatmod_leaf.so", root() + "/Program Files/Maker", "LibPlatMod_Leaf.SO");
    // The drive path leads into the test root. Folder case, file case, the missing prefix and the
    // extension all differ from the copy on disk, whose own spelling is expected back.
    HMODULE named = LoadLibraryA("C:\\Program Files\\maker\\PLATMOD_LEAF.dll");
    ASSERT_NE(nullptr, named);
    EXPECT_EQ(root() + "/Program Files/Maker/LibPlatMod_Leaf.SO", module_file(named));
    EXPECT_EQ(42, call(named, "leaf_value"));

    // The build beside this program is called platmod_leaf, so the name platmod_sys can be found
    // only in the system folder.
    copy_to("libplatmod_leaf.so", plat::system_folder(), "PlatMod_Sys.so");
    HMODULE sys = LoadLibraryA("platmod_sys.dll");
    ASSERT_NE(nullptr, sys);
    EXPECT_EQ(plat::system_folder() + "/PlatMod_Sys.so", module_file(sys));
    char name[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameA(sys, name, MAX_PATH));
    EXPECT_STREQ("C:\\Windows\\System32\\PlatMod_Sys.so", name);

    // Covers a bare name, a path to an existing folder without the file, an empty name, and a path
    // that ends in a separator.
    for (const char* missing : {"platmod_none.dll", "C:\\Program Files\\Maker\\platmod_none.dll", "", "C:\\dir\\"}) {
        SCOPED_TRACE(missing);
        // Cleared first, so that the code checked below must come from this call and not from an
        // earlier failure.
        SetLastError(0);
        EXPECT_EQ(nullptr, LoadLibraryA(missing));
        EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    }
    FreeLibrary(sys);
    FreeLibrary(named);
}

TEST_F(ModuleTest, APathWithAFolderIsLoadedFromThereOrNotAtAll) {
    // The leaf module lies beside this program and, under another spelling, in the system
    // folder; a folder that lacks it gives nothing, one that has it gives its own copy.
    copy_to("libplatmod_leaf.so", plat::system_folder(), "PLATMOD_LEAF.so");
    fs::create_directories(root() + "/Program Files/Empty");
    // The first two folders are the same one in both slash styles and exist without the module;
    // the third does not exist. None may fall back to the copies elsewhere.
    for (const char* given : {"C:\\Program Files\\Empty\\platmod_leaf.dll", "C:/Program Files/Empty/platmod_leaf.dll",
                              "C:\\Program Files\\Nowhere\\platmod_leaf.dll"}) {
        SCOPED_TRACE(given);
        SetLastError(0);
        EXPECT_EQ(nullptr, LoadLibraryA(given));
        EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    }
    // The same path succeeds once the file is there, so the earlier miss must not have been
    // remembered.
    copy_to("libplatmod_leaf.so", root() + "/Program Files/Empty", "libplatmod_leaf.so");
    HMODULE own = LoadLibraryA("C:\\Program Files\\Empty\\platmod_leaf.dll");
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(root() + "/Program Files/Empty/libplatmod_leaf.so", module_file(own));
    FreeLibrary(own);
}

TEST_F(ModuleTest, SearchesBesideTheCallingModule) {
    // A module that is only beside a copy of platmod_main: found when that copy asks for
    // it, not when this program does.
    const std::string folder = root() + "/Program Files/Caller";
    copy_to("libplatmod_main.so", folder, "libplatmod_main.so");
    // platmod_main needs this dependency, so the copy gets its own beside it.
    copy_to("libplatmod_dep.so", folder, "libplatmod_dep.so");
    copy_to("libplatmod_leaf.so", folder, "Platmod_Hidden.so");
    HMODULE caller = LoadLibraryA("C:\\Program Files\\Caller\\platmod_main.dll");
    ASSERT_NE(nullptr, caller);
    // The search begins in the folder of the module that makes the call, so the load has to be
    // made by code inside the copy.
    auto load = plat::proc_cast<LoadFn>(GetProcAddress(caller, "platmod_load"));
    ASSERT_NE(nullptr, load);

    // The same name asked for from this program fails first, which shows that the second call
    // succeeds because of who calls.
    EXPECT_EQ(nullptr, LoadLibraryA("PLATMOD_HIDDEN.DLL"));
    HMODULE hidden = load("PLATMOD_HIDDEN.DLL");
    ASSERT_NE(nullptr, hidden);
    EXPECT_EQ(folder + "/Platmod_Hidden.so", module_file(hidden));
    FreeLibrary(hidden);
    FreeLibrary(caller);
}

TEST_F(ModuleTest, GetProcAddressServesOnlyTheModulesOwnSymbols) {
    HMODULE main = LoadLibraryA("platmod_main.dll");
    ASSERT_NE(nullptr, main);
    // GetModuleHandleA adds no reference, so this handle is not freed and is good only while main
    // stays loaded.
    HMODULE dep = GetModuleHandleA("PLATMOD_DEP.DLL");  // loaded as main's dependency
    ASSERT_NE(nullptr, dep);
    EXPECT_NE(main, dep);
    EXPECT_EQ(7, call(dep, "dep_only"));

    struct Case {
        LPCSTR name;
        int result;  // -1: not found
    };
    // Calling the symbol, and not only finding it, shows that the right function came back.
    // Ordinal 1 gives 8, the same as main_entry.
    const Case cases[] = {
        {"main_entry", 8},
        {"dep_only", -1},          // defined by the dependency only
        {"_main_entry@4", 8},      // decorated, falls back to the plain name
        {"_dep_only@8", -1},
        {"_main_entry", -1},       // not a decorated name: no fallback
        {"Main_Entry", -1},        // symbol names keep their case
        {ordinal(1), 8},
        {ordinal(7), 77},
        {ordinal(9), -1},  // the table names a dependency's symbol
        {ordinal(3), -1},  // not in the table
    };
    for (const Case& c : cases) {
        // An ordinal is printed as a number; building a string from it would read from a tiny
        // address.
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(c.name) < 0x10000 ? "ordinal " +
                     std::to_string(reinterpret_cast<uintptr_t>(c.name)) : std::string(c.name));
        SetLastError(0);
        EXPECT_EQ(c.result, call(main, c.name));
        if (c.result < 0) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
        }
    }
    // A module without an ordinal table serves no ordinal, nor the table of its dependency.
    HMODULE leaf = LoadLibraryA("platmod_leaf.dll");
    ASSERT_NE(nullptr, leaf);
    // The same ordinal resolves in platmod_main above, so this null shows that tables are looked
    // up per module.
    EXPECT_EQ(nullptr, GetProcAddress(leaf, ordinal(1)));
    EXPECT_EQ(42, call(leaf, "leaf_value"));
    FreeLibrary(leaf);
    FreeLibrary(main);
}

TEST_F(ModuleTest, ReferencesAreCountedAndTheLastFreeUnloads) {
    HMODULE a = LoadLibraryA("platmod_main.dll");
    HMODULE b = LoadLibraryA("PLATMOD_MAIN");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, GetModuleHandleA("platmod_main.dll"));
    // The module reports its own handle from inside, and it must be the one the loader gave out.
    EXPECT_EQ(a, plat::proc_cast<HMODULE (*)()>(GetProcAddress(a, "platmod_self"))());
    HMODULE fromAddress = nullptr;
    // With this flag the name argument is an address inside the module. No flag asks to leave the
    // count unchanged, so the call adds a reference that must be freed.
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCSTR>(GetProcAddress(a, "main_entry")), &fromAddress));
    EXPECT_EQ(a, fromAddress);  // holds a third reference

    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_TRUE(FreeLibrary(b));
    // Two of three references are gone, and the module must still be listed and callable.
    EXPECT_EQ(a, GetModuleHandleA("platmod_main.dll"));
    EXPECT_EQ(8, call(a, "main_entry"));
    EXPECT_TRUE(FreeLibrary(fromAddress));
    EXPECT_EQ(nullptr, GetModuleHandleA("platmod_main.dll"));
    SetLastError(0);
    // The handle is stale from here on. The calls must notice this and report an error without
    // touching the unloaded module.
    EXPECT_EQ(nullptr, GetProcAddress(a, "main_entry"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    EXPECT_FALSE(FreeLibrary(a));
}

TEST_F(ModuleTest, ModuleFileNameIsTheRealPathInWindowsSpelling) {
    char name[4096];
    DWORD n = GetModuleFileNameA(nullptr, name, sizeof(name));
    ASSERT_GT(n, 0u);
    // The kernel's link to the running program gives the expected path independently of the module
    // code.
    EXPECT_EQ(fs::read_symlink("/proc/self/exe").string(), plat::map_path(std::string(name, n)));
    EXPECT_EQ(name[0], 'Z');  // outside the root
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(fs::path(name).filename().string().c_str()));

    WCHAR wide[4096];
    // Both calls return a length in their own units, and these agree for an ASCII path.
    EXPECT_EQ(n, GetModuleFileNameW(nullptr, wide, 4096));
    EXPECT_EQ(std::string(name, n), plat::utf16_to_utf8(wide));

    // A short buffer gets the truncated, terminated path.
    char small[8];
    SetLastError(0);
    // Truncation is reported by returning the buffer size: seven characters and the terminator are
    // stored, yet the result is 8.
    EXPECT_EQ(8u, GetModuleFileNameA(nullptr, small, sizeof(small)));
    EXPECT_EQ(std::string(name, 7), small);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());

    SetLastError(0);
    // The address of a local buffer stands in for a handle that belongs to no loaded module.
    EXPECT_EQ(0u, GetModuleFileNameA(reinterpret_cast<HMODULE>(name), name, sizeof(name)));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

// The entry notifications of platmod_entry, as its DllMain reported them.
std::vector<std::string> entry_lines() {
    std::vector<std::string> out;
    // rfind from position 0 matches only at the start of a line, so other debug output is left out
    // and the order is kept.
    for (const auto& line : plat::debug_output())
        if (line.rfind("platmod_entry ", 0) == 0) out.push_back(line);
    return out;
}

// Builds the line expected for one notification. It includes the handle, so a comparison also
// checks which module was notified.
std::string entry_line(DWORD reason, HMODULE module) {
    char text[64];
    std::snprintf(text, sizeof(text), "platmod_entry %lu %p", static_cast<unsigned long>(reason),
                  static_cast<void*>(module));
    return text;
}

TEST_F(ModuleTest, FirstLoadAttachesAndLastFreeDetaches) {
    // The debug output outlives a single test, so lines from earlier loads would upset the counts
    // below.
    plat::debug_output_clear();
    HMODULE a = LoadLibraryA("platmod_entry.dll");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(entry_lines(), std::vector<std::string>{entry_line(DLL_PROCESS_ATTACH, a)});
    HMODULE b = LoadLibraryA("platmod_entry.dll");
    EXPECT_EQ(a, b);
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(entry_lines().size(), 1u);  // neither a second attach nor a detach yet
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(entry_lines(),
              (std::vector<std::string>{entry_line(DLL_PROCESS_ATTACH, a), entry_line(DLL_PROCESS_DETACH, a)}));
    EXPECT_EQ(nullptr, GetModuleHandleA("platmod_entry.dll"));
    // Loaded again, it hears a new attach.
    HMODULE c = LoadLibraryA("platmod_entry.dll");
    ASSERT_NE(nullptr, c);
    // The attach and detach of the first life and the new attach make three.
    EXPECT_EQ(entry_lines().size(), 3u);
    EXPECT_EQ(entry_lines().back(), entry_line(DLL_PROCESS_ATTACH, c));
    EXPECT_TRUE(FreeLibrary(c));
}

TEST_F(ModuleTest, RefusedAttachFailsTheLoad) {
    plat::debug_output_clear();
    ASSERT_TRUE(SetEnvironmentVariableA("PLATMOD_ENTRY_REFUSE", "1"));
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadLibraryA("platmod_entry.dll"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DLL_INIT_FAILED), GetLastError());
    const auto lines = entry_lines();
    // The refused attach is followed by a detach. The load returned no handle to compare, so only
    // the first 16 characters are checked: the name, the reason digit and the spaces.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 16), "platmod_entry 1 ");
    EXPECT_EQ(lines[1].substr(0, 16), "platmod_entry 0 ");
    EXPECT_EQ(nullptr, GetModuleHandleA("platmod_entry.dll"));
    // A null value removes the variable. While it is set, the load below would be refused as well.
    SetEnvironmentVariableA("PLATMOD_ENTRY_REFUSE", nullptr);
    HMODULE m = LoadLibraryA("platmod_entry.dll");
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(7, call(m, "entry_value"));
    EXPECT_TRUE(FreeLibrary(m));
}

}  // namespace

namespace {

TEST_F(ModuleTest, FailureSwitchesRefuseALoadOrAnEntry) {
    // The switch takes the name without its extension and in any case, and the load it blocks
    // spells the name differently.
    plat::module_set_load_failure("PlatMod_Leaf", true);
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadLibraryA("platmod_leaf.dll"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    EXPECT_NE(nullptr, GetModuleHandleA(nullptr)) << "other names still load";
    plat::module_set_load_failure("platmod_leaf", false);
    HMODULE leaf = LoadLibraryA("platmod_leaf.dll");
    ASSERT_NE(nullptr, leaf);

    // Acts on a module that is already loaded: only this symbol lookup fails, while the handle
    // stays valid.
    plat::module_set_proc_failure("PLATMOD_LEAF", "leaf_value", true);
    SetLastError(0);
    EXPECT_EQ(-1, call(leaf, "leaf_value"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
    HMODULE main = LoadLibraryA("platmod_main.dll");
    EXPECT_EQ(8, call(main, "main_entry")) << "another module's entries stay";
    // Removes the symbol switch that is still set, so the same handle serves the entry again
    // without a reload.
    plat::module_clear_failures();
    EXPECT_EQ(42, call(leaf, "leaf_value"));
    FreeLibrary(main);
    FreeLibrary(leaf);
}

// "shell32.dll" defines the folder entry itself, so that it can be looked up there.
TEST_F(ModuleTest, ShellLibraryServesSpecialFolderPaths) {
    HMODULE shell = LoadLibraryA("shell32.dll");
    ASSERT_NE(nullptr, shell);
    using PathA = BOOL (*)(HWND, LPSTR, int, BOOL);
    auto a = plat::proc_cast<PathA>(GetProcAddress(shell, "SHGetSpecialFolderPathA"));
    ASSERT_NE(nullptr, a);
    char path[MAX_PATH] = {};
    // Mapping the returned Windows path back to Linux lets it be compared with the platform
    // layer's own folder, which must be the common one for 0x23 and the local one for 0x1C.
    ASSERT_TRUE(a(nullptr, path, 0x23, TRUE));
    EXPECT_EQ(plat::common_appdata_folder(), plat::map_path(path));
    ASSERT_TRUE(a(nullptr, path, 0x1C, FALSE));
    EXPECT_EQ(plat::local_appdata_folder(), plat::map_path(path));
    // A folder number that is not served must give FALSE, even with the create flag set.
    EXPECT_FALSE(a(nullptr, path, 0x7F, TRUE));
    using PathW = BOOL (*)(HWND, LPWSTR, int, BOOL);
    auto w = plat::proc_cast<PathW>(GetProcAddress(shell, "SHGetSpecialFolderPathW"));
    ASSERT_NE(nullptr, w);
    WCHAR wide[MAX_PATH] = {};
    // The wide entry is looked up separately and must name the same folder as the narrow one.
    ASSERT_TRUE(w(nullptr, wide, 0x23, TRUE));
    EXPECT_EQ(plat::common_appdata_folder(), plat::map_path(wide));
    FreeLibrary(shell);
}

}  // namespace
