// CPmCounter and DllLoader.
#include "ImpUtil.h"
#include "win32/clock.h"
#include "win32/module.h"

// Without a usable counter freq_ stays 0, which getSec takes as its sign to return 0.0 instead of
// dividing by zero.
CPmCounter::CPmCounter() : start_(0), freq_(0) {
    LARGE_INTEGER f;
    if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) {
        freq_ = f.QuadPart;
        reset();
    }
}

void CPmCounter::reset() {
    LARGE_INTEGER c;
    start_ = QueryPerformanceCounter(&c) ? c.QuadPart : 0;
}

LONGLONG CPmCounter::getTick() const {
    LARGE_INTEGER c;
    if (!QueryPerformanceCounter(&c)) return 0;
    return c.QuadPart - start_;
}

double CPmCounter::getSec() const {
    if (freq_ == 0) return 0.0;
    // At 10,000,000 ticks a second, 25,000 ticks give 0.0025 s.
    return static_cast<double>(getTick()) / static_cast<double>(freq_);
}

namespace {
// Another reference to a module already held, so that each holder frees only its own.
HMODULE add_reference(HMODULE module) {
    if (!module) return nullptr;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, sizeof(path));
    if (n == 0 || n >= sizeof(path)) return nullptr;
    // Loading a module that is already loaded by its full path raises its reference count and
    // returns the same handle.
    return LoadLibraryA(path);
}
}  // namespace

DllLoader::DllLoader() : module_(nullptr) {}

DllLoader::DllLoader(const DllLoader& other) : module_(add_reference(other.module_)) {}

DllLoader& DllLoader::operator=(const DllLoader& other) {
    if (this != &other) {
        // Each object ends up with a reference of its own, so both destructors may free theirs. If
        // no reference can be had, this object becomes empty.
        HMODULE mine = add_reference(other.module_);
        if (module_) FreeLibrary(module_);
        module_ = mine;
    }
    return *this;
}

DllLoader::~DllLoader() {
    if (module_) FreeLibrary(module_);
}

bool DllLoader::Load(const char* file) {
    module_ = file ? LoadLibraryA(file) : nullptr;
    return module_ != nullptr;
}

bool DllLoader::LoadEx(const char* file, DWORD flags) {
    module_ = file ? LoadLibraryExA(file, nullptr, flags) : nullptr;
    return module_ != nullptr;
}

FARPROC DllLoader::GetProcAddress(const char* name) {
    if (!module_ || !name) return nullptr;
    // The leading :: reaches the platform's function; the bare name would find this method.
    return ::GetProcAddress(module_, name);
}
