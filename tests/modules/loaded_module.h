#pragma once
// A filter library loaded by name for one test, and let go again when the test ends: a
// module left loaded would be found by the later tests that expect it absent.
#include <cstdint>

#include "win32/module.h"

namespace filterpages {

class LoadedModule {
public:
    explicit LoadedModule(const char* name) : module_(LoadLibraryA(name)) {}
    ~LoadedModule() {
        if (module_) FreeLibrary(module_);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    template <typename F>
    F by_name(const char* name) const {
        return module_ ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
    }
    template <typename F>
    F by_ordinal(int ordinal) const {
        return by_name<F>(reinterpret_cast<const char*>(uintptr_t(ordinal)));
    }

private:
    HMODULE module_;
};

}  // namespace filterpages
