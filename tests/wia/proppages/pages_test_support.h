// Shared pieces of the property-page tests: the module loaded for its strings, a scanner
// behind the minidriver listed as a still-image device, and a backend that records the
// escapes the pages send.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiagnosisPage.h"
#include "Session.h"
#include "emulated_scanner/emulated_scanner.h"
#include "emulated_scanner/minidriver_device.h"
#include "test_root.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/strings.h"
#include "ui/ui.h"

namespace pagetest {

struct EscapeRecord {
    DWORD code;
    DWORD inSize;
    DWORD outSize;
    DWORD actual;
    std::vector<BYTE> in;
};

// Hands escapes, locks and status polls to the driver and records the escapes. A test may
// still dictate the online state (`online`) where it needs a state the scanner can't give.
class RecordingBackend : public plat::StiDeviceBackend {
public:
    explicit RecordingBackend(std::shared_ptr<plat::StiDeviceBackend> next) : next_(std::move(next)) {}
    HRESULT Open(DWORD mode) override { return openFailure ? openFailure : next_ ? next_->Open(mode) : S_OK; }
    HRESULT GetStatus(PSTI_DEVICE_STATUS status) override {
        if (FAILED(statusFailure)) return statusFailure;
        ++statusPolls;
        if (next_ && !online) return next_->GetStatus(status);
        status->dwOnlineState = online.value_or(true) ? STI_ONLINESTATE_OPERATIONAL : 0;
        return S_OK;
    }
    HRESULT Escape(STI_RAW_CONTROL_CODE code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                   LPDWORD actual) override {
        DWORD got = 0;
        HRESULT hr = S_OK;
        if (next_) {
            hr = next_->Escape(code, in, inSize, out, outSize, &got);
        } else {
            got = answerSize;
            if (out && outSize) std::memset(out, 0xAB, outSize);
        }
        if (actual) *actual = got;
        const BYTE* p = static_cast<const BYTE*>(in);
        records.push_back({DWORD(code), inSize, outSize, got, std::vector<BYTE>(p, p + (p ? inSize : 0))});
        return hr;
    }
    HRESULT LockDevice(DWORD timeout) override {
        ++locks;
        return next_ ? next_->LockDevice(timeout) : S_OK;
    }
    HRESULT UnLockDevice() override { return next_ ? next_->UnLockDevice() : S_OK; }

    std::vector<EscapeRecord> records;
    std::optional<bool> online;  // unset: the driver's own poll (online without a driver)
    int statusPolls = 0;
    HRESULT statusFailure = S_OK;
    HRESULT openFailure = S_OK;
    DWORD answerSize = 0;  // without a driver: the size the escape reports
    int locks = 0;

private:
    std::shared_ptr<plat::StiDeviceBackend> next_;
};

inline HMODULE LoadPagesModule() {
    return LoadLibraryA(testsupport::from_program_folder(PROPPAGES_MODULE).c_str());
}

inline std::u16string DeviceId() { return u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0007"; }

// A rooted test with the scanner as the still-image device `DeviceId()`, described as the
// product `product` of vendor "MELKORA".
class PagesTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        std::error_code ec;
        folder_ = std::filesystem::current_path(ec);
        module_ = LoadPagesModule();
        ASSERT_NE(module_, nullptr);
        proppages::SetOwnModule(reinterpret_cast<HINSTANCE>(module_));
        proppages::SetResourceModule(nullptr);
        scanner_.reset(new emu::EmulatedScanner);
        emu::ServeAsMinidriverScanner(*scanner_);
        scanner_->eeprom.assign(511, 0);
    }
    void TearDown() override {
        plat::ui_set_dialog_hook(nullptr);
        plat::ui_set_message_box_hook(nullptr);
        CloseSheet();
        proppages::TearDownSession();
        proppages::TheSession().sti.reset();
        plat::sti_clear_system_devices();
        backend_.reset();
        driver_.backend.reset();
        // The diagnosis page keeps HwCheck loaded and makes its folder the current one.
        proppages::UnloadHwCheck();
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::current_path(folder_, ec);
        }
        if (module_) FreeLibrary(module_);
        RootedTest::TearDown();
    }
    // Lists the device; with `driver` false the escapes answer from the recorder alone.
    void ListDevice(const std::u16string& product, bool driver = true) {
        std::shared_ptr<plat::StiDeviceBackend> next;
        if (driver) {
            driver_ = emu::MakeMinidriverDevice(scanner_.get(), emu::kVq5100IoctlRowClass, "Pages");
            next = driver_.backend;
        }
        backend_ = std::make_shared<RecordingBackend>(next);
        plat::StiSystemDevice d;
        d.internalName = DeviceId();
        d.vendor = u"MELKORA";
        d.description = product;
        d.port = plat::utf8_to_utf16(driver ? driver_.portName : std::string("\\\\.\\Usbscan9"));
        d.localName = product;
        d.backend = backend_;
        plat::sti_add_system_device(d);
        proppages::TheSession().deviceId = DeviceId();
    }
    // The Windows folder's TWAIN folder, made.
    std::string TwainFolder() {
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        std::string path = std::string(windows) + "\\TWAIN_32";
        CreateDirectoryA(path.c_str(), nullptr);
        path += "\\Wqscan32";
        CreateDirectoryA(path.c_str(), nullptr);
        return path;
    }
    void TouchFile(const std::string& path) {
        HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        CloseHandle(f);
    }

    // A sheet window and a page of it made from the module's template, as the sheet makes
    // it; `object` is the page object handed over in the page record.
    HWND OpenPage(UINT templateId, DLGPROC proc, void* object) {
        if (!sheet_) sheet_ = CreateWindowExA(0, WC_DIALOG, "", 0, 0, 0, 500, 500, nullptr, nullptr, nullptr, nullptr);
        record_ = PROPSHEETPAGEA{sizeof record_, 0, proppages::OwnModule(), templateId, proc,
                                 reinterpret_cast<LPARAM>(object), nullptr};
        return CreateDialogParamA(proppages::OwnModule(), templateId, sheet_, proc, reinterpret_cast<LPARAM>(&record_));
    }
    // PSN_APPLY as the sheet sends it; answers the page's result.
    LONG_PTR Apply(HWND page) {
        NMHDR n{sheet_, 0, PSN_APPLY};
        SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
        return GetWindowLongPtrA(page, DWLP_MSGRESULT);
    }
    // What the scanner got as SEND DIAGNOSTIC texts (the 16 characters) and their payloads.
    std::vector<emu::LogEntry> Diagnostics() const { return scanner_->LogOf(0x1D); }
    static std::string TextOf(const emu::LogEntry& e) {
        return e.dataOut.size() >= 16 ? std::string(e.dataOut.begin(), e.dataOut.begin() + 16) : std::string();
    }
    void CloseSheet() {
        if (sheet_) DestroyWindow(sheet_);
        sheet_ = nullptr;
    }

    HMODULE module_ = nullptr;
    std::filesystem::path folder_;  // the current folder before the test
    HWND sheet_ = nullptr;
    PROPSHEETPAGEA record_{};
    std::unique_ptr<emu::EmulatedScanner> scanner_;
    emu::MinidriverDevice driver_;
    std::shared_ptr<RecordingBackend> backend_;
};

}  // namespace pagetest
