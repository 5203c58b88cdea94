// Command blocks as the device library hands them to the link, and a scanner model on a
// loopback address that the scanner information file points at.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "ScannerModel.h"
#include "link_test_support.h"

namespace linktest {

constexpr const char* kMac = "00:11:22:33:44:55";

struct Cmd {
    BYTE cdb[kScsiEscapeCdbSize] = {};
    std::vector<BYTE> data;
    SCSI_ESCAPE_STATUS status{};

    Cmd(std::initializer_list<BYTE> bytes, size_t dataLength) : data(dataLength, 0) {
        size_t i = 0;
        for (BYTE b : bytes) cdb[i++] = b;
    }
    lanscan::CommandBlock Block() {
        lanscan::CommandBlock c;
        c.cdb = cdb;
        c.data = data.empty() ? nullptr : data.data();
        c.length = static_cast<DWORD>(data.size());
        c.status = &status;
        return c;
    }
    // The command with its data in other memory.
    lanscan::CommandBlock Block(BYTE* other, DWORD length) {
        lanscan::CommandBlock c = Block();
        c.data = other;
        c.length = length;
        return c;
    }
    // The request record the device library passes to Escape.
    SCSI_ESCAPE_COMMAND Record() {
        SCSI_ESCAPE_COMMAND r;
        std::memset(&r, 0, sizeof(r));
        r.RecordSize = sizeof(r);
        r.Function = kScsiEscapeFnExecute;
        r.CdbLength = 10;
        r.DataLength = static_cast<DWORD>(data.size());
        r.DataAddress = data.empty() ? nullptr : data.data();
        r.StatusAddress = &status;
        std::memcpy(r.Cdb, cdb, sizeof(cdb));
        return r;
    }
    DWORD Request() const { return status.RequestStatus; }
    BYTE Key() const { return status.Sense[2]; }
    BYTE Asc() const { return status.Sense[12]; }
    BYTE Ascq() const { return status.Sense[13]; }
    DWORD Residue() const {
        const BYTE* s = status.Sense;
        return (DWORD(s[3]) << 24) | (DWORD(s[4]) << 16) | (DWORD(s[5]) << 8) | s[6];
    }
};

// Bytes that end right before an inaccessible page: reading one byte past them faults.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<BYTE>& bytes) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        base_ = static_cast<BYTE*>(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + page_, page_, PROT_NONE);
        size_ = bytes.size();
        std::memcpy(data(), bytes.data(), size_);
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

// READ of the image data: side 0 front, 1 back; `length` bytes asked for.
inline Cmd ReadCmd(int side, DWORD length, BYTE type = 0x00) {
    return Cmd({0x28, 0, type, 0, 0, static_cast<BYTE>(side), static_cast<BYTE>(length >> 16),
                static_cast<BYTE>(length >> 8), static_cast<BYTE>(length)},
               length);
}

// SET WINDOW with one or two 64-byte descriptors; `fill` writes the first descriptor.
template <class Fill>
Cmd SetWindowCmd(size_t descriptors, Fill fill) {
    const size_t length = 8 + 64 * descriptors;
    Cmd c({0x24, 0, 0, 0, 0, 0, static_cast<BYTE>(length >> 16), static_cast<BYTE>(length >> 8),
           static_cast<BYTE>(length)},
          length);
    fill(c.data.data() + 8);
    return c;
}

// MODE SELECT of one page: header of 4 bytes, then the page bytes.
inline Cmd ModeSelectCmd(std::initializer_list<BYTE> page) {
    Cmd c({0x15, 0x10, 0, 0, static_cast<BYTE>(4 + page.size())}, 4 + page.size());
    size_t i = 4;
    for (BYTE b : page) c.data[i++] = b;
    return c;
}

// A link test with a scanner model on its own address, named in the information file.
class ModelTest : public LinkTest {
protected:
    bool StartModel(const std::string& ip) {
        scanner_ = std::make_unique<netscanner::LoopbackScanner>(ip);
        std::string why;
        if (!scanner_->Start(true, false, &why)) {
            skipWhy_ = why;
            return false;
        }
        model_ = std::make_unique<netscanner::ScannerModel>(*scanner_);
        WriteScannerInfo(kMac, ip);
        return true;
    }
    void TearDown() override {
        if (scanner_) scanner_->Stop();
        model_.reset();
        scanner_.reset();
        LinkTest::TearDown();
    }
    netscanner::LoopbackScanner& Scanner() { return *scanner_; }
    netscanner::ScannerModel& Model() { return *model_; }
    std::string skipWhy_;

private:
    std::unique_ptr<netscanner::LoopbackScanner> scanner_;
    std::unique_ptr<netscanner::ScannerModel> model_;
};

#define START_MODEL(ip)                                                          \
    do {                                                                         \
        if (!StartModel(ip)) GTEST_SKIP() << "loopback scanner skipped: " << skipWhy_; \
    } while (0)

}  // namespace linktest
