// Devices opened by name, the Windows version setting, BSTR, security descriptors and the
// WIA service's log object.
#include "win32/devices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "com/bstr.h"
#include "com/com.h"
#include "test_root.h"
#include "wia/wia.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/security.h"
#include "win32/version.h"

namespace {

// Echoes writes back to reads and answers one I/O control by doubling its input bytes.
class EchoDevice : public plat::DeviceFile {
public:
    // The result is a Win32 error code, not a BOOL, so a refusal here is what the caller later
    // finds in GetLastError. Access and count are recorded before the refusal is decided, so a
    // refused open changes them too.
    DWORD Open(DWORD access, DWORD) override {
        lastAccess = access;
        ++opens;
        return refuse ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    }
    BOOL IoControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned,
                   DWORD* error) override {
        // The size check has to come before the copy loop, which writes inSize bytes to out.
        // Failures are reported through *error and a zero *returned, not through SetLastError.
        if (code != 0x222000 || outSize < inSize) {
            *returned = 0;
            *error = ERROR_INVALID_PARAMETER;
            return FALSE;
        }
        // The cast back to BYTE wraps modulo 256: 3 becomes 6, but 200 would become 400 - 256 =
        // 144.
        for (DWORD i = 0; i < inSize; ++i) static_cast<BYTE*>(out)[i] = BYTE(static_cast<BYTE*>(in)[i] * 2);
        *returned = inSize;
        return TRUE;
    }
    BOOL Read(LPVOID buffer, DWORD toRead, DWORD* read, DWORD*) override {
        // A read is cut to what is held: asking for 8 bytes with 3 held gives 3. With nothing held
        // it still succeeds, with a count of 0.
        const DWORD n = toRead < held.size() ? toRead : DWORD(held.size());
        std::memcpy(buffer, held.data(), n);
        // Bytes are consumed by reading, so the next read continues after them.
        held.erase(held.begin(), held.begin() + n);
        *read = n;
        return TRUE;
    }
    BOOL Write(LPCVOID buffer, DWORD toWrite, DWORD* written, DWORD*) override {
        const BYTE* p = static_cast<const BYTE*>(buffer);
        // Writes append, so several writes before a read come back joined in order.
        held.insert(held.end(), p, p + toWrite);
        *written = toWrite;
        return TRUE;
    }
    void Close() override { ++closes; }

    std::vector<BYTE> held;
    DWORD lastAccess = 0;
    int opens = 0;
    int closes = 0;
    bool refuse = false;
};

class DevicesTest : public testsupport::RootedTest {
protected:
    // TearDown runs even when an ASSERT ended the test early, so names registered by one test
    // cannot reach the next.
    void TearDown() override {
        plat::device_unregister_all();
        testsupport::RootedTest::TearDown();
    }
};

TEST_F(DevicesTest, RegisteredNamesOpenAsDevices) {
    // The test keeps its own shared_ptr, so it can still look at the counters after the handle is
    // closed and the name is unregistered.
    auto device = std::make_shared<EchoDevice>();
    plat::device_register("\\\\.\\Usbscan7", device);
    // The upper-case spelling has to find the name registered as Usbscan7, so the lookup must
    // ignore case.
    HANDLE h = CreateFileA("\\\\.\\USBSCAN7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_SYSTEM, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(device->lastAccess, GENERIC_READ | GENERIC_WRITE);
    DWORD n = 0;
    const BYTE bytes[3] = {1, 2, 3};
    EXPECT_TRUE(WriteFile(h, bytes, 3, &n, nullptr));
    EXPECT_EQ(n, 3u);
    // The buffer is larger than the 3 bytes written, which makes this a short read: n has to
    // report 3, not 8.
    BYTE back[8] = {};
    EXPECT_TRUE(ReadFile(h, back, sizeof(back), &n, nullptr));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(back[2], 3);
    BYTE doubled[3] = {};
    // The cast is needed because the input parameter is not const; the device only reads from it.
    EXPECT_TRUE(DeviceIoControl(h, 0x222000, const_cast<BYTE*>(bytes), 3, doubled, 3, &n, nullptr));
    EXPECT_EQ(doubled[2], 6);
    // Any code but 0x222000 is refused by the device, and the error it sets must come out as the
    // last error.
    EXPECT_FALSE(DeviceIoControl(h, 0x222004, nullptr, 0, nullptr, 0, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(device->closes, 1);

    // Unregistered names are missing devices; a device may refuse the open.
    EXPECT_EQ(CreateFileA("\\\\.\\Usbscan8", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    device->refuse = true;
    // The forward-slash form names the same device. Access denied, not file not found, shows that
    // the name was matched and the device itself refused.
    EXPECT_EQ(CreateFileA("//./usbscan7", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // The bare name is enough to unregister. Clearing refuse next means the failure below can only
    // come from the missing name.
    plat::device_unregister("Usbscan7");
    device->refuse = false;
    EXPECT_EQ(CreateFileA("\\\\.\\Usbscan7", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST_F(DevicesTest, DeviceIoControlOnOtherHandles) {
    const std::string path = "C:\\plain.bin";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Starting at 5 makes the later check for 0 show that the failing call wrote the count.
    DWORD n = 5;
    EXPECT_FALSE(DeviceIoControl(file, 0x222000, nullptr, 0, nullptr, 0, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(n, 0u);
    CloseHandle(file);
    // The handle value is the same but now closed, so the error moves from a wrong kind of object
    // to an invalid handle.
    EXPECT_FALSE(DeviceIoControl(file, 0x222000, nullptr, 0, nullptr, 0, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(VersionTest, GetVersionExAnswersTheSetting) {
    OSVERSIONINFOA v;
    std::memset(&v, 0, sizeof(v));
    // The size field is still 0 here, and the call must refuse a structure whose size was not
    // filled in.
    EXPECT_FALSE(GetVersionExA(&v));
    v.dwOSVersionInfoSize = sizeof(v);
    ASSERT_TRUE(GetVersionExA(&v));
    EXPECT_EQ(v.dwMajorVersion, 6u);
    EXPECT_EQ(v.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    plat::set_windows_version(4, 10, 1998);
    ASSERT_TRUE(GetVersionExA(&v));
    EXPECT_EQ(v.dwMajorVersion, 4u);
    EXPECT_EQ(v.dwMinorVersion, 10u);
    // Major version sits in the low byte, minor in the next, build in the high word: 4, 10 and
    // 1998 pack to 0x07CE0A04.
    EXPECT_EQ(GetVersion(), 4u | (10u << 8) | (1998u << 16));
}

TEST(BstrTest, LengthPrefixAndTerminator) {
    BSTR s = SysAllocString(u"scan");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 4u);
    // Four UTF-16 units of two bytes each; the terminator checked below is not counted in either
    // length.
    EXPECT_EQ(SysStringByteLen(s), 8u);
    EXPECT_EQ(s[4], 0);
    SysFreeString(s);
    // A null source with a length gives a string of that many zero units, so the length cannot
    // come from searching for a terminator.
    BSTR zeros = SysAllocStringLen(nullptr, 3);
    EXPECT_EQ(SysStringLen(zeros), 3u);
    EXPECT_EQ(zeros[1], 0);
    SysFreeString(zeros);
    // A null BSTR counts as an empty string: its length is 0 and freeing it does nothing.
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
}

TEST(SecurityTest, NullDaclDescriptor) {
    SECURITY_DESCRIPTOR sd;
    EXPECT_FALSE(InitializeSecurityDescriptor(&sd, 2));
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    // A DACL that is present but null is not the same as no DACL, so the control bit must be set
    // although the pointer stays null.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
    EXPECT_EQ(sd.Control & SE_DACL_PRESENT, SE_DACL_PRESENT);
    EXPECT_EQ(sd.Dacl, nullptr);
}

TEST(WiaLogTest, EveryProcessCanCreateTheServiceLog) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // The records are kept outside the log object, so older ones are dropped first to make the
    // count of 3 below exact.
    plat::wia_log_clear();
    IWiaLog* log = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WiaLog, nullptr, CLSCTX_INPROC_SERVER, IID_IWiaLog,
                               reinterpret_cast<void**>(&log)),
              S_OK);
    HINSTANCE self = reinterpret_cast<HINSTANCE>(0x1000);
    EXPECT_EQ(log->InitializeLog(self), S_OK);
    // The caller owns the formatted BSTR. It is freed before the records are read, so the log must
    // have kept its own copy of the text.
    BSTR text = wiasFormatArgs("%s, entering", "CWIAScannerDevice::Escape");
    EXPECT_EQ(log->Log(WIALOG_TRACE, 0, 3, text), S_OK);
    SysFreeString(text);
    // S_OK says that the logging worked; E_FAIL is only the value being logged and shows up in the
    // third record.
    EXPECT_EQ(log->hResult(E_FAIL), S_OK);
    log->Release();
    const auto records = plat::wia_log_records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].instance, self);
    EXPECT_EQ(records[1].text, "CWIAScannerDevice::Escape, entering");
    EXPECT_EQ(records[1].detail, 3);
    EXPECT_EQ(records[2].hr, E_FAIL);
    CoUninitialize();
}

}  // namespace
