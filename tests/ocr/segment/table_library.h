// The table library the engine binds by name, loaded from beside the program for one test
// and unbound again after it.
#pragma once

#include "globaldata.h"
#include "test_root.h"
#include "win32/module.h"

class table_library {
public:
    // Named with its folder: a bare name would be answered by the scripted build of the same
    // name when a test has that one loaded.
    table_library()
        : module_(LoadLibraryA(testsupport::from_program_folder("O9iptablecore.dll").c_str())),
          previous_(globaldata_set_table_module(module_)) {}
    ~table_library() {
        globaldata_set_table_module(previous_);
        if (module_) FreeLibrary(module_);
    }
    table_library(const table_library&) = delete;
    table_library& operator=(const table_library&) = delete;
    bool loaded() const { return module_ != nullptr; }

private:
    HMODULE module_;
    HMODULE previous_;
};

#if defined(TABLECORE_FILE) && defined(FAKE_MEMCORE_FILE)
#include <filesystem>
#include <string>
#include <unordered_set>

#include "fake_memcore.h"
#include "win32/paths.h"

// The table library copied into a fresh folder beside the fake memory-control library, which
// then records every block the library makes and the thread that asked, set as the engine's
// table handle for one test; undone on destruction (entries blocked meanwhile come back).
class counted_table_library {
public:
    counted_table_library() {
        namespace fs = std::filesystem;
        const std::string folder = root_.path() + "/tables";
        fs::create_directories(folder);
        fs::copy_file(testsupport::from_program_folder(TABLECORE_FILE), folder + "/libO9iptablecore.so");
        fs::copy_file(testsupport::from_program_folder(FAKE_MEMCORE_FILE), folder + "/libmemcore.so");
        module_ = LoadLibraryA((plat::unmap_path(folder) + "\\O9iptablecore.dll").c_str());
        // A memory-control library already in the process answers the bare name the library
        // asks for (an earlier test's copy, kept by a library loaded for good): then that one
        // records, from here on.
        HMODULE memcore = GetModuleHandleA((plat::unmap_path(folder) + "\\memcore.dll").c_str());
        if (!memcore) memcore = GetModuleHandleA("memcore.dll");
        if (memcore) {
            count_ = plat::proc_cast<fake_memcore_count_fn>(GetProcAddress(memcore, FAKE_MEMCORE_COUNT));
            call_ = plat::proc_cast<fake_memcore_call_fn>(GetProcAddress(memcore, FAKE_MEMCORE_CALL));
        }
        if (count_) first_ = count_();
        // Held for the process: the library lets its memory-control library go from its own
        // unloading, and a library unloaded from there (after a call on a worker thread)
        // left the library's exit handler behind.
        static HMODULE held = nullptr;
        if (memcore && !held) held = LoadLibraryA((plat::unmap_path(folder) + "\\memcore.dll").c_str());
        previous_ = globaldata_set_table_module(module_);
    }
    ~counted_table_library() {
        globaldata_set_table_module(previous_);
        plat::module_clear_failures();
        if (module_) FreeLibrary(module_);
    }
    counted_table_library(const counted_table_library&) = delete;
    counted_table_library& operator=(const counted_table_library&) = delete;
    bool loaded() const { return module_ && count_ && call_; }
    HMODULE module() const { return module_; }
    // Records from here on are the ones the counts below look at.
    void restart() { first_ = count_(); }
    // Allocations the library made; of them, those asked for on another thread than `thread`.
    int allocations() const { return allocations_off(0); }
    int allocations_off(unsigned long thread) const {
        int n = 0;
        for (int i = first_; i < count_(); ++i) {
            const FakeMemcoreCall* c = call_(i);
            const std::string e = c->entry;
            n += (e == "malloc__" || e == "calloc__" || e == "realloc__") && c->thread != thread;
        }
        return n;
    }
    // Blocks the library made and did not release.
    int live_blocks() const {
        std::unordered_set<void*> live;
        for (int i = first_; i < count_(); ++i) {
            const FakeMemcoreCall* c = call_(i);
            const std::string e = c->entry;
            if ((e == "malloc__" || e == "calloc__") && c->result) live.insert(c->result);
            if (e == "realloc__" && c->result) live.erase(c->block), live.insert(c->result);
            if (e == "free__" && c->block) live.erase(c->block);
        }
        return int(live.size());
    }

private:
    testsupport::TempRoot root_;
    HMODULE module_ = nullptr;
    HMODULE previous_ = nullptr;
    fake_memcore_count_fn count_ = nullptr;
    fake_memcore_call_fn call_ = nullptr;
    int first_ = 0;
};
#endif
