// Directory change notifications, folder creation with parents, process memory counters,
// GDI+ bitmaps and modal dialogs of the platform layer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "gdiplus/gdiplus.h"
#include "shell/shell_dirs.h"
#include "test_root.h"
#include "ui/ui.h"
#include "win32/dirwatch.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/psapi.h"
#include "win32/strings.h"
#include "win32/sync.h"
#include "win32/threads.h"

namespace {

namespace fs = std::filesystem;

// Adds to the rooted fixture a way to open a folder for overlapped change requests and a parser
// for the packed records those requests fill in.
class FolderWatchTest : public testsupport::RootedTest {
protected:
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a folder at all, and
    // FILE_FLAG_OVERLAPPED lets a request return while it is still pending. All three share modes
    // are given so that the open handle does not block the tests' own writes and renames. The
    // caller closes the handle; failure is INVALID_HANDLE_VALUE, not null.
    HANDLE OpenFolder(const std::string& path) {
        return CreateFileA(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    }
    // The (action, name) records of a buffer.
    static std::vector<std::pair<DWORD, std::string>> Records(const std::vector<BYTE>& buffer, DWORD size) {
        std::vector<std::pair<DWORD, std::string>> out;
        // Each record is a 12 byte header followed by the name. The bound asks for a whole header,
        // so a size of 0 gives an empty list.
        for (size_t at = 0; at + 12 <= size;) {
            FILE_NOTIFY_INFORMATION r;
            // Copies the header only. The name has variable length and is taken from the buffer,
            // not from the struct's own name member.
            std::memcpy(&r, &buffer[at], 12);
            // FileNameLength counts bytes, not characters: "new.txt" is 14 bytes and 7 UTF-16
            // units. The name has no terminator, so this length is its only end.
            std::u16string name(r.FileNameLength / 2, u'\0');
            std::memcpy(&name[0], &buffer[at + 12], r.FileNameLength);
            out.emplace_back(r.Action, plat::utf16_to_utf8(name));
            // A zero offset marks the last record. Without the break the loop would read that
            // record again for ever, since the position would no longer move.
            if (!r.NextEntryOffset) break;
            at += r.NextEntryOffset;
        }
        return out;
    }
};

TEST_F(FolderWatchTest, ReportsNamesAddedAfterTheFirstRequestAlsoInNewSubfolders) {
    const std::string dir = root() + "/w";
    fs::create_directories(dir);
    testsupport::write_file(dir + "/old.txt", "x");
    HANDLE h = OpenFolder(dir);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // An auto-reset event: a wait that succeeds clears it, so one event can serve several requests
    // in turn.
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::vector<BYTE> buffer(4096);
    OVERLAPPED ovl{};
    ovl.hEvent = done;
    ASSERT_TRUE(ReadDirectoryChangesW(h, buffer.data(), DWORD(buffer.size()), TRUE, FILE_NOTIFY_CHANGE_FILE_NAME,
                                      nullptr, &ovl, nullptr));
    DWORD size = 0;
    // FALSE asks without waiting. Nothing has changed in the folder yet, so the request must still
    // be pending.
    EXPECT_FALSE(GetOverlappedResult(h, &ovl, &size, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_INCOMPLETE));
    fs::create_directories(dir + "/sub");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the new folder is watched
    // Written outside the watched folder and then moved in, so the name reaches the watch as one
    // arrival in a subfolder that did not exist when the request was made.
    testsupport::write_file(root() + "/elsewhere.bin", "y");
    fs::rename(root() + "/elsewhere.bin", dir + "/sub/m\xC3\xBC.bin");
    testsupport::write_file(dir + "/new.txt", "z");
    ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(h, &ovl, &size, TRUE));
    // Parsed before the buffer is handed to another request, which would overwrite the records.
    auto records = Records(buffer, size);
    // Possibly more in the next request: collect until both are there.
    for (int i = 0; i < 5 && records.size() < 2; ++i) {
        // How many changes one completion carries depends on timing. The loop asks again only
        // while a record is missing, since a request with nothing left to report would block the
        // wait below.
        ASSERT_TRUE(ReadDirectoryChangesW(h, buffer.data(), DWORD(buffer.size()), TRUE,
                                          FILE_NOTIFY_CHANGE_FILE_NAME, nullptr, &ovl, nullptr));
        ASSERT_TRUE(GetOverlappedResult(h, &ovl, &size, TRUE));
        for (auto& r : Records(buffer, size)) records.push_back(r);
    }
    ASSERT_EQ(records.size(), 2u);  // the folder itself is not a file name
    // Names are relative to the watched folder, with a backslash between parts, and come in the
    // order of the changes: the rename first, then new.txt.
    EXPECT_EQ(records[0], std::make_pair(DWORD(FILE_ACTION_ADDED), std::string("sub\\m\xC3\xBC.bin")));
    EXPECT_EQ(records[1], std::make_pair(DWORD(FILE_ACTION_ADDED), std::string("new.txt")));

    // Closing the handle ends a pending request.
    ASSERT_TRUE(ReadDirectoryChangesW(h, buffer.data(), DWORD(buffer.size()), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME,
                                      nullptr, &ovl, nullptr));
    // The close has to come before the waiting call below: no further change is made in the
    // folder, so only the abort can end that wait.
    CloseHandle(h);
    EXPECT_FALSE(GetOverlappedResult(h, &ovl, &size, TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
    CloseHandle(done);

    EXPECT_FALSE(ReadDirectoryChangesW(nullptr, buffer.data(), 4096, FALSE, 1, nullptr, nullptr, nullptr));
}

TEST_F(FolderWatchTest, ARequestEndsWithItsThreadAndLeavesLaterChangesToTheNextRequest) {
    const std::string dir = root() + "/w";
    fs::create_directories(dir);
    HANDLE h = OpenFolder(dir);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::vector<BYTE> first(4096), second(4096);
    // Carries the request's arguments into the thread. It lives in the test body, not in the
    // thread, because the OVERLAPPED and the buffer must outlast the thread that issues the
    // request.
    struct Asker {
        HANDLE folder;
        std::vector<BYTE>* buffer;
        OVERLAPPED ovl;
        BOOL asked;
    } asker{h, &first, {}, FALSE};
    asker.ovl.hEvent = done;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* a = static_cast<Asker*>(p);
            a->asked = ReadDirectoryChangesW(a->folder, a->buffer->data(), DWORD(a->buffer->size()), FALSE,
                                             FILE_NOTIFY_CHANGE_FILE_NAME, nullptr, &a->ovl, nullptr);
            return 0;
        },
        &asker, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    ASSERT_TRUE(asker.asked);
    // The zero timeout shows that the event was already set, and the successful wait clears it
    // again for the next request on the same event.
    EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);  // completed by the time the thread counts as ended
    // Made while no request is pending. The aborted request must not report it; the open handle
    // has to keep it for the next one.
    testsupport::write_file(dir + "/after.txt", "x");
    DWORD size = 0;
    EXPECT_FALSE(GetOverlappedResult(h, &asker.ovl, &size, TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));

    OVERLAPPED next{};
    next.hEvent = done;
    ASSERT_TRUE(ReadDirectoryChangesW(h, second.data(), DWORD(second.size()), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME,
                                      nullptr, &next, nullptr));
    // No file is touched after this request was issued, so it can complete only with the change
    // kept from before.
    ASSERT_TRUE(GetOverlappedResult(h, &next, &size, TRUE));
    EXPECT_EQ(Records(second, size),
              (std::vector<std::pair<DWORD, std::string>>{{DWORD(FILE_ACTION_ADDED), "after.txt"}}));
    CloseHandle(h);
    CloseHandle(done);
}

TEST_F(FolderWatchTest, CreatesFoldersWithTheirParents) {
    const std::string deep = root() + "/a/b/c";
    // The return value is the error code itself, not a BOOL, so ERROR_SUCCESS means that a, a/b
    // and a/b/c are there.
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, deep.c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, deep.c_str(), nullptr), ERROR_ALREADY_EXISTS);
    testsupport::write_file(root() + "/file", "x");
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, (root() + "/file").c_str(), nullptr), ERROR_FILE_EXISTS);
    // A file at the end of the path counts as existing, but a file in the place of a parent makes
    // the path unreachable.
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, (root() + "/file/below").c_str(), nullptr), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, "", nullptr), ERROR_BAD_PATHNAME);

    PROCESS_MEMORY_COUNTERS_EX counters{};
    // The size passed tells the call that it was given the extended struct, which is the one that
    // has PrivateUsage.
    ASSERT_TRUE(GetProcessMemoryInfo(nullptr, &counters, sizeof(counters)));
    EXPECT_GT(counters.PrivateUsage, 0u);
    EXPECT_GT(counters.WorkingSetSize, 0u);
}

TEST_F(FolderWatchTest, GdiPlusReadsBitFieldBmpsAndLocksThemAs24BitRgb) {
    // 2x1, 16 bits, 5-6-5 masks, bottom first; pixels pure red and pure blue.
    std::string bmp = "BM";
    // BMP fields are little-endian, so the lowest byte is pushed first: 0xF800 becomes 00 F8 00
    // 00.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bmp.push_back(char(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { bmp.push_back(char(v)), bmp.push_back(char(v >> 8)); };
    // With "BM" these complete the 14 byte file header: a total size of 70, a reserved field, and
    // pixels starting at 66, after the 40 byte info header and the three masks.
    put32(14 + 40 + 12 + 4), put32(0), put32(14 + 40 + 12);
    // Compression 3 says that the channel masks follow the header. The positive height of 1 means
    // rows are stored bottom first.
    put32(40), put32(2), put32(1), put16(1), put16(16), put32(3), put32(4), put32(3780), put32(3780), put32(0),
        put32(0);
    put32(0xF800), put32(0x07E0), put32(0x001F);
    // Two 16 bit pixels fill 4 bytes, which is already the row alignment of a BMP, so no padding
    // is added.
    put16(0xF800), put16(0x001F);
    testsupport::write_file(root() + "/bf.bmp", bmp);
    const std::u16string name = plat::utf8_to_utf16(root() + "/bf.bmp");
    Gdiplus::Bitmap bitmap(name.c_str());
    ASSERT_EQ(bitmap.GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(bitmap.GetWidth(), 2u);
    // The header gives 3780 pixels per metre; times 0.0254 that is 96.012 per inch, hence the
    // tolerance.
    EXPECT_NEAR(bitmap.GetHorizontalResolution(), 96.0, 0.1);
    Gdiplus::BitmapData data{};
    Gdiplus::Rect all(0, 0, 2, 1);
    ASSERT_EQ(bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat24bppRGB, &data), Gdiplus::Ok);
    const auto* p = static_cast<const uint8_t*>(data.Scan0);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{0, 0, 255, 255, 0, 0}));  // blue, green, red
    bitmap.UnlockBits(&data);

    testsupport::write_file(root() + "/bad.bmp", "BM\x10");
    const std::u16string bad = plat::utf8_to_utf16(root() + "/bad.bmp");
    EXPECT_NE(Gdiplus::Bitmap(bad.c_str()).GetLastStatus(), Gdiplus::Ok);
    const std::u16string missing = plat::utf8_to_utf16(root() + "/none.bmp");
    EXPECT_EQ(Gdiplus::Bitmap(missing.c_str()).GetLastStatus(), Gdiplus::FileNotFound);
}

// Ends the dialog with the command id plus 100, so the result shows which command closed it: 7
// gives 107. TRUE for WM_INITDIALOG leaves the initial focus to the system.
INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) {
        EndDialog(dialog, INT_PTR(wParam) + 100);
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

TEST_F(FolderWatchTest, ModalDialogsEndAsTheHookAnswersOrAsWithEscape) {
    const DLGCONTROL_ENTRY controls[] = {{7, WC_BUTTONA, "&Go", 0, 0, 10, 10, TRUE}};
    const DLGTEMPLATE_ENTRY t = {42, "Box", controls, 1};
    UINT seen = 0;
    // The hook receives the dialog and its template id. It answers with a command as if control 7
    // had been pressed, which DialogProc turns into the end of the modal call.
    plat::ui_set_dialog_hook([&](HWND dialog, UINT id) {
        seen = id;
        SendMessageA(dialog, WM_COMMAND, 7, 0);
    });
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &t, nullptr, DialogProc, 0), 107);
    EXPECT_EQ(seen, 42u);
    // Also drops the lambda, which refers to a local of this test. Without a hook the dialog ends
    // as cancelled: 100 + 2.
    plat::ui_set_dialog_hook(nullptr);
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &t, nullptr, DialogProc, 0), 100 + IDCANCEL);
    EXPECT_EQ(DialogBoxParamA(nullptr, 4242, nullptr, DialogProc, 0), -1);  // no such template
}

}  // namespace
