/*
 * Keeps a plug-in's load state and wraps the host's image primitives. Attach and detach count the
 * loads, and the last detach destroys the unit lock that create_lock made. A separate mutex guards
 * the bookkeeping, so the unit lock can be held through long work without blocking it. The image
 * helpers fill their output only on success, and the caller then owns the new pixels.
 */
#include "unit_module.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/shell_folders.h"

namespace ipunit {

// The first path stays until reset, even when the count falls to zero and a later attach returns
// true again.
bool UnitModule::attach(const std::string& modulePath) {
    std::lock_guard<std::mutex> g(stateGuard_);
    if (!pathKnown_) {
        path_ = modulePath;
        pathKnown_ = true;
    }
    return ++attaches_ == 1;
}

void UnitModule::detach() {
    std::lock_guard<std::mutex> g(stateGuard_);
    const int before = attaches_--;
    // A surplus detach also lands here, so the count never stays below zero. No thread may still
    // hold or wait for the unit lock at this point.
    if (before <= 1) {
        if (lock_) {
            DeleteCriticalSection(lock_);
            delete lock_;
            lock_ = nullptr;
        }
        attaches_ = 0;
    }
}

void UnitModule::reset() {
    std::lock_guard<std::mutex> g(stateGuard_);
    if (lock_) {
        DeleteCriticalSection(lock_);
        delete lock_;
        lock_ = nullptr;
    }
    path_.clear();
    pathKnown_ = false;
    attaches_ = 0;
    folder_.clear();
    folderDone_ = false;
    failLock_ = false;
}

bool UnitModule::create_lock() {
    std::lock_guard<std::mutex> g(stateGuard_);
    // An existing lock is kept and leaves the test switch set; the switch fails one real
    // allocation and then clears itself.
    if (lock_) return true;
    if (failLock_) {
        failLock_ = false;
        return false;
    }
    CRITICAL_SECTION* cs = new (std::nothrow) CRITICAL_SECTION;
    if (!cs) return false;
    InitializeCriticalSection(cs);
    lock_ = cs;
    return true;
}

void UnitModule::lock() {
    if (lock_) EnterCriticalSection(lock_);
}

void UnitModule::unlock() {
    if (lock_) LeaveCriticalSection(lock_);
}

const std::string& UnitModule::folder() {
    std::lock_guard<std::mutex> g(stateGuard_);
    if (folderDone_) return folder_;
    folderDone_ = true;
    const size_t slash = path_.find_last_of("\\/");
    folder_ = slash == std::string::npos ? std::string() : path_.substr(0, slash);
    while (!folder_.empty() && (folder_.back() == '\\' || folder_.back() == '/') && folder_.size() > 1)
        folder_.pop_back();
    // The host's log folders; the units themselves write nothing there.
    char local[MAX_PATH + 1] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local) == S_OK) {
        const std::string omnix = std::string(local) + "\\Omnix";
        CreateDirectoryA(omnix.c_str(), nullptr);
        CreateDirectoryA((omnix + "\\Log").c_str(), nullptr);
    }
    return folder_;
}

namespace {

SharePrimitives bind_share() {
    SharePrimitives s;
    // The library is not freed, because the bound pointers must stay valid for as long as the
    // process uses them.
    HMODULE m = LoadLibraryA("O9ipShare.dll");
    if (!m) return s;
    // GetProcAddress takes a pointer whose value fits in the low 16 bits as an ordinal, not as a
    // name.
    auto ord = [m](int n) { return GetProcAddress(m, reinterpret_cast<LPCSTR>(uintptr_t(n))); };
    s.ResampleSetup = plat::proc_cast<decltype(s.ResampleSetup)>(ord(SHARE_ORD_RESAMPLE_SETUP));
    s.ResampleCreate = plat::proc_cast<decltype(s.ResampleCreate)>(ord(SHARE_ORD_RESAMPLE_CREATE));
    s.Resample = plat::proc_cast<decltype(s.Resample)>(ord(SHARE_ORD_RESAMPLE));
    s.ResampleFree = plat::proc_cast<decltype(s.ResampleFree)>(ord(SHARE_ORD_RESAMPLE_FREE));
    s.RotateByOrientation = plat::proc_cast<decltype(s.RotateByOrientation)>(ord(SHARE_ORD_ROTATE_BY_ORIENTATION));
    return s;
}

}  // namespace

const SharePrimitives& share() {
    // Bound once, on first use; a library missing then stays missing for this process.
    static const SharePrimitives s = bind_share();
    return s;
}

int resample(const PageImageInfo& src, int32_t width, int32_t height, uint16_t resolution, double factor,
             int32_t channels, PageImageInfo* dst) {
    const SharePrimitives& s = share();
    if (!s.ResampleSetup || !s.ResampleCreate || !s.Resample || !s.ResampleFree) return IPUNIT_RESAMPLE_FAILED;
    // The copied header carries over the source's remaining fields; size, layout and data are
    // cleared so that the new image never shares the source's pixels.
    PageImageInfo d = src;
    d.byte7 = 0;
    d.resolution = resolution;
    d.width = width;
    d.height = height;
    d.bytesPerLine = 0;  // the host lays out the new rows
    d.imageSize = 0;
    d.data = nullptr;
    int r = O9ipCommonAllocImage(&d);
    if (r != 0) return r;
    int32_t size = 0;
    // Setup reports the size of the work buffer that ResampleCreate then allocates, so the order
    // is fixed.
    s.ResampleSetup({0, 0, src.width, src.height}, {0, 0, width, height}, channels, 2, &size);
    void* work = s.ResampleCreate(size);
    if (!work) {
        O9ipCommonFreeMem(d.data);
        return IPUNIT_NO_MEMORY;
    }
    r = s.Resample(src.data, src.width, src.height, src.bytesPerLine, {0, 0, src.width, src.height}, d.data,
                   d.bytesPerLine, {0, 0, width, height}, factor, factor, 0.0, 0.0, 2, work);
    // The work buffer goes on both paths, the image only on failure.
    s.ResampleFree(work);
    if (r != 0) {
        O9ipCommonFreeMem(d.data);
        return r == SHARE_E_MEMORY ? IPUNIT_NO_MEMORY : IPUNIT_RESAMPLE_FAILED;
    }
    *dst = d;
    return 0;
}

int copy_image(const PageImageInfo& src, PageImageInfo* dst) {
    // Works on a local header, so a failed allocation leaves the caller's record untouched.
    PageImageInfo d = src;
    d.data = nullptr;
    d.imageSize = 0;
    const int r = O9ipCommonAllocImage(&d);
    if (r != 0) return r;
    // Never read past the source: the host may lay the copy out larger.
    if (src.data && src.imageSize > 0) std::memcpy(d.data, src.data, size_t(std::min(d.imageSize, src.imageSize)));
    *dst = d;
    return 0;
}

double now_ms() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? f.QuadPart : 1;
    }();
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    // Ticks times 1000 over the frequency, scaled by ten: 20,000,000 ticks at 10,000,000 a second
    // give 2000 ms. The added 5 shifts this by a negligible 0.5/frequency ms.
    return (double(c.QuadPart) * 10000.0 + 5.0) / (10.0 * double(frequency));
}

int32_t fill_unit_info(IpunitInfo* info, const UnitIdentity& id, std::atomic<bool>& initLogged) {
    if (!info) return IPUNIT_NULL_ARGUMENT;
    if (info->size != sizeof(IpunitInfo)) return IPUNIT_BAD_SIZE;
    const uint16_t* v = id.version;
    // Comes after the checks, so a refused record does not use up the single log line; exchange
    // lets just one of several threads write it.
    if (!initLogged.exchange(true))
        O9Log(O9LOG_INFO, "%s initialized %u.%u.%u.%u", id.name, unsigned(v[0]), unsigned(v[1]), unsigned(v[2]),
              unsigned(v[3]));
    info->version1 = uint32_t(v[0]) | uint32_t(v[1]) << 16;
    info->version2 = uint32_t(v[2]) | uint32_t(v[3]) << 16;
    info->contract = 1;
    info->counts = id.counts;
    info->units = id.units;
    info->params = id.params;
    info->terminate = id.terminate;
    return 0;
}

}  // namespace ipunit
