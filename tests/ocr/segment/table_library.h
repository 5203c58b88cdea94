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

#include "counted_table_library.h"
