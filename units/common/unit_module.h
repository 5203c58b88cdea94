// Module state that every unit plug-in keeps once per plug-in file: its own path, the
// attach counter, the unit lock and the module folder; and the host's image primitives,
// which the plug-ins bind by ordinal.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "O9ipIpunit.h"
#include "O9ipShare.h"
#include "win32/sync.h"

namespace ipunit {

class UnitModule {
public:
    // The load of the plug-in file: records the path on the first call, counts the attach.
    // Returns true on the first attach.
    bool attach(const std::string& modulePath);
    // The unload: drops the count; the last one releases the unit lock.
    void detach();
    int attach_count() const { return attaches_; }
    const std::string& module_path() const { return path_; }

    bool has_lock() const { return lock_ != nullptr; }
    // Allocates the unit lock when missing; false when it cannot be allocated.
    bool create_lock();
    void lock();
    void unlock();

    // The plug-in's folder (worked out once, with the "Omnix\Log" folders made on the way).
    const std::string& folder();

    // Back to the state before the first load: no path, no attach, no lock, no folder worked
    // out. For a process that reuses the linked-in unit code for several hosts one after the
    // other (a test program); a loaded plug-in file never needs it.
    void reset();

    // Test switch: the next lock allocation fails.
    void fail_next_lock_allocation() { failLock_ = true; }

private:
    std::mutex stateGuard_;
    std::string path_;
    bool pathKnown_ = false;
    int attaches_ = 0;
    CRITICAL_SECTION* lock_ = nullptr;
    std::string folder_;
    bool folderDone_ = false;
    bool failLock_ = false;
};

// What a plug-in's IpunitInit hands the host about itself.
struct UnitIdentity {
    const char* name;         // for the first-initialisation log line
    const uint16_t* version;  // major, minor, build, revision
    uint32_t counts;          // units | parameters << 16
    const IpunitDescriptor* units;
    const IpunitParamDescriptor* params;
    IpunitTerminateProc terminate;
};

// The common part of IpunitInit: checks the record (null, size), logs the first
// initialisation once per plug-in and fills in the versions, counts, tables and the terminate
// entry. 0, or the contract's code when the record is refused (then it is left unchanged).
int32_t fill_unit_info(IpunitInfo* info, const UnitIdentity& id, std::atomic<bool>& initLogged);

// Holds the unit lock for a scope; does nothing when the plug-in has no lock.
class UnitLock {
public:
    explicit UnitLock(UnitModule& m) : m_(m) { m_.lock(); }
    ~UnitLock() { m_.unlock(); }
    UnitLock(const UnitLock&) = delete;
    UnitLock& operator=(const UnitLock&) = delete;

private:
    UnitModule& m_;
};

// The host's primitives by ordinal; null entries when the share library is missing.
struct SharePrimitives {
    int (*ResampleSetup)(ShareRect, ShareRect, int32_t, int32_t, int32_t*) = nullptr;
    void* (*ResampleCreate)(int32_t) = nullptr;
    int (*Resample)(const unsigned char*, int32_t, int32_t, int32_t, ShareRect, unsigned char*, int32_t, ShareRect,
                    double, double, double, double, int32_t, void*) = nullptr;
    void (*ResampleFree)(void*) = nullptr;
    int (*RotateByOrientation)(PageInfo*, PageImageInfo*, int32_t) = nullptr;
};
const SharePrimitives& share();

// Resamples `src` into a new host image of `width` x `height` at `resolution` with the
// factor f in both directions (bilinear). 0, the host's allocation code, 34 (no work buffer
// or out of memory) or 0x701 (the primitive failed); on failure nothing is left allocated.
int resample(const PageImageInfo& src, int32_t width, int32_t height, uint16_t resolution, double factor,
             int32_t channels, PageImageInfo* dst);

// A new host image holding a copy of `src` (as many bytes as both buffers hold). 0 or the
// host's code.
int copy_image(const PageImageInfo& src, PageImageInfo* dst);

// Milliseconds on the performance counter.
double now_ms();

}  // namespace ipunit
