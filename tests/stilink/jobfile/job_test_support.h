// Shared pieces of the job link's tests: a fresh root with the scan manager's folders,
// command records as the device library builds them, and data that ends right before an
// inaccessible page.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "JobScanFunc.h"
#include "test_root.h"
#include "win32/clock.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/profile.h"
#include "win32/threads.h"

namespace jobtest {

inline std::string tmp_folder() { return "C:\\ProgramData\\Melkora\\QzManager\\Application\\Tmp"; }
inline std::string job_file() {
    char name[32];
    std::snprintf(name, sizeof(name), "\\QZManager_%x.json", static_cast<unsigned>(GetCurrentProcessId()));
    return tmp_folder() + name;
}
inline std::string settings_file() {
    return plat::unmap_path(plat::local_appdata_folder()) + "\\Omnix\\QZMGRJSONCOM.ini";
}
inline std::string trace_folder() { return plat::temp_folder() + "/{334B196F-22B8-4633-8D5D-5FBA5B6966B7}"; }
inline std::string trace_file() { return trace_folder() + "/QZManager_OutputJSON.log"; }
inline std::string read_windows_file(const std::string& path) { return testsupport::read_file(plat::map_path(path)); }

inline void make_folder(const std::string& windowsPath) {
    std::filesystem::create_directories(plat::map_path(windowsPath));
}

inline void write_log_mode(int mode) {
    make_folder(plat::unmap_path(plat::local_appdata_folder()) + "\\Omnix");
    WritePrivateProfileStringA("Common", "LOGMODE", std::to_string(mode).c_str(), settings_file().c_str());
}

// One command block with its data and status block.
struct Cmd {
    BYTE cdb[kScsiEscapeCdbSize] = {};
    std::vector<BYTE> data;
    SCSI_ESCAPE_STATUS status{};

    Cmd(std::initializer_list<BYTE> bytes, size_t dataLength, BYTE fill = 0) : data(dataLength, fill) {
        size_t i = 0;
        for (BYTE b : bytes) cdb[i++] = b;
    }
    // The record the device library passes to Escape; `data`/`length` override the own data.
    SCSI_ESCAPE_COMMAND Record(BYTE* other = nullptr, DWORD length = 0) {
        SCSI_ESCAPE_COMMAND r;
        std::memset(&r, 0, sizeof(r));
        r.RecordSize = sizeof(r);
        r.Function = kScsiEscapeFnExecute;
        r.CdbLength = 10;
        r.DataLength = other ? length : static_cast<DWORD>(data.size());
        r.DataAddress = other ? other : data.empty() ? nullptr : data.data();
        r.StatusAddress = &status;
        std::memcpy(r.Cdb, cdb, sizeof(cdb));
        return r;
    }
    DWORD Request() const { return status.RequestStatus; }
    BYTE Code() const { return status.Sense[0]; }
    BYTE Key() const { return status.Sense[2]; }
    BYTE Asc() const { return status.Sense[12]; }
    BYTE Ascq() const { return status.Sense[13]; }
};

// SET WINDOW of `descriptors` 64-byte descriptors; `fill` writes the first.
template <class Fill>
Cmd SetWindowCmd(size_t descriptors, Fill fill) {
    const size_t length = 8 + 64 * descriptors;
    Cmd c({0x24, 0, 0, 0, 0, 0, static_cast<BYTE>(length >> 16), static_cast<BYTE>(length >> 8),
           static_cast<BYTE>(length)},
          length);
    fill(c.data.data() + 8);
    return c;
}

// MODE SELECT of one page after the 4-byte header.
inline Cmd ModeSelectCmd(std::initializer_list<BYTE> page) {
    Cmd c({0x15, 0x10, 0, 0, static_cast<BYTE>(4 + page.size())}, 4 + page.size());
    size_t i = 4;
    for (BYTE b : page) c.data[i++] = b;
    return c;
}

// Bytes that end right before an inaccessible page: reading one byte past them faults.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<BYTE>& bytes) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        base_ = static_cast<BYTE*>(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + page_, page_, PROT_NONE);
        size_ = bytes.size();
        if (size_) std::memcpy(data(), bytes.data(), size_);
    }
    ~GuardedBytes() { munmap(base_, 2 * page_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    BYTE* data() { return base_ + page_ - size_; }
    DWORD size() const { return static_cast<DWORD>(size_); }

private:
    size_t page_;
    BYTE* base_ = nullptr;
    size_t size_ = 0;
};

// Every test: a fresh root, the virtual clock, the scan manager's Tmp folder, no loader
// switches.
class JobTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        plat::clock_set_virtual(true);
        plat::module_clear_failures();
        make_folder(tmp_folder());
    }
    void TearDown() override {
        plat::module_clear_failures();
        plat::clock_set_virtual(false);
        RootedTest::TearDown();
    }
};

}  // namespace jobtest
