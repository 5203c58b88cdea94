// What happens to a file after its import (renamed or moved), the error box with its
// automatic answers by the error-handling mode, and the daily error log.
#include <cstdio>
#include <cstring>

#include "DebugLog.h"
#include "DiskImportApp.h"
#include "DiskImportFiles.h"
#include "shell/shell_dirs.h"
#include "ui/ui.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"

using tvip::CMyLog;
using tvip::kLogError;
using tvip::kLogInfo;

namespace CDiskImport {
namespace {

// Carries out what follows an import and turns a failure into an answer the caller can act on.
// AfterImport renames or moves the current file; each failure on that path goes to the daily log
// and to ShowMessage, which answers from the error mode or shows the box. A Retry answer comes
// back as a result code and drives the do-while loops of the rename and the move. The Move button
// leads from ShowMessage to MoveToExceptionFolder and so back into MoveImportedFile, this time
// without offering Move, which keeps the nesting to one level. Successful renames and moves leave
// the new path in m_newPath, which the log lines for moved files read.
constexpr UINT kDialogBox = 3001;
constexpr int kEditText = 3002;
constexpr int kIcon = 4004;
// Stop and Ignore have the ids of IDOK and IDCANCEL (1 and 2), so the dialog manager's handling of
// Enter and Escape can arrive here as these buttons.
constexpr int kStop = 1;
constexpr int kRetry = 4001;
constexpr int kMove = 4002;
constexpr int kIgnore = 2;

// BoxProc finds the controls by these ids, so a dialog in the language module must use the same
// ones as this built-in table.
const DLGCONTROL_ENTRY kBoxControls[] = {
    {kEditText, WC_EDITA, "", 53, 7, 340, 50, TRUE},  {kIcon, WC_STATICA, "", 15, 18, 21, 20, TRUE},
    {kStop, WC_BUTTONA, "&Stop", 32, 69, 88, 32, TRUE},  {kRetry, WC_BUTTONA, "&Retry", 123, 69, 88, 32, TRUE},
    {kMove, WC_BUTTONA, "&Move to Exception Folder", 214, 69, 88, 32, TRUE},
    {kIgnore, WC_BUTTONA, "&Ignore", 305, 69, 88, 32, TRUE},
};
const DLGTEMPLATE_ENTRY kBoxTemplate = {kDialogBox, "Tavolin IP", kBoxControls,
                                        int(sizeof(kBoxControls) / sizeof(kBoxControls[0]))};

// CMyMsgBox: the text, the enabled buttons and the exception folder.
struct CMyMsgBox {
    std::string text;
    // A mask of BoxButton bits, not control ids: 9 means Stop and Ignore are enabled while Retry
    // and Move stay grey.
    int buttons;
    std::string exceptionFolder;
};

// Dialog procedure for both forms of the box. It ends the dialog with a BoxButton bit, which
// ShowBox hands back, so control ids never reach ShowMessage.
INT_PTR BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* box = reinterpret_cast<CMyMsgBox*>(lParam);
        // Only WM_INITDIALOG brings the pointer in lParam; it is stored with the window so that
        // WM_COMMAND can still find the text. The box lives on ShowBox's stack, which outlasts the
        // modal dialog.
        SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
        SetDlgItemTextA(dialog, kEditText, box->text.c_str());
        EnableWindow(GetDlgItem(dialog, kStop), (box->buttons & kButtonStop) != 0);
        EnableWindow(GetDlgItem(dialog, kRetry), (box->buttons & kButtonRetry) != 0);
        EnableWindow(GetDlgItem(dialog, kMove), (box->buttons & kButtonMove) != 0);
        EnableWindow(GetDlgItem(dialog, kIgnore), (box->buttons & kButtonIgnore) != 0);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    auto* box = reinterpret_cast<CMyMsgBox*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
    const int id = LOWORD(wParam);
    struct {
        int id;
        const char* name;
        // The value given to EndDialog: pressing Retry arrives as id 4001 and leaves as 2.
        int end;
    } const kButtons[] = {{kStop, "OnStop", kButtonStop},
                          {kRetry, "OnRetry", kButtonRetry},
                          {kMove, "OnMove", kButtonMove},
                          {kIgnore, "OnIgnore", kButtonIgnore}};
    for (const auto& b : kButtons) {
        if (b.id != id) continue;
        // A disabled button cannot be pressed; Escape (IDCANCEL) is Ignore, always offered.
        HWND control = GetDlgItem(dialog, id);
        // Returning TRUE without EndDialog leaves the box open, so Escape has no effect while
        // Ignore is disabled.
        if (control && !IsWindowEnabled(control)) return TRUE;
        CMyLog::Print(kLogError, "%s Msg-\"%s\"", b.name, box ? box->text.c_str() : "");
        EndDialog(dialog, b.end);
        return TRUE;
    }
    return FALSE;
}

// Formats into a fixed buffer: text beyond 4095 characters is cut off, still terminated. The
// caller keeps ownership of args and must call va_end itself.
std::string Format(const char* format, va_list args) {
    char buffer[4096];
    vsnprintf(buffer, sizeof(buffer), format, args);
    return buffer;
}

// Returns the part before the last separator, without that separator: C:\in\a.tif gives C:\in, a
// bare file name gives an empty string.
std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

bool IsFolder(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass as a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// True for a folder as well as for a file, since either one occupies the name.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// Shows the box modally and returns the BoxButton bit pressed. If neither dialog can be created
// the result is -1, which ShowMessage treats as Stop.
int CSupply::ShowBox(const std::string& text, int buttons) {
    CMyMsgBox box{text, buttons, m_core.m_exceptionFolder};
    INT_PTR end = DialogBoxParamA(TheApp().ResourceHandle(), kDialogBox, nullptr, BoxProc,
                                  reinterpret_cast<LPARAM>(&box));
    if (end == -1)  // no dialog of that number in the language module: the built-in one
        end = DialogBoxIndirectParamA(TheApp().ResourceHandle(), &kBoxTemplate, nullptr, BoxProc,
                                      reinterpret_cast<LPARAM>(&box));
    return int(end);
}

// Decides what happens after error n and returns kResultStop, kResultSkipped, kResultRetry or the
// code of a failed move to the exception folder. The three flags say which answers make sense for
// this error; the format and its arguments supply the details under the message text, usually the
// paths.
TW_UINT16 CSupply::ShowMessage(UINT n, bool retry, bool skippable, bool move, const char* format, ...) {
    std::string message = LoadText(6000 + n);
    // Without a text for 6000 + n the error counts as skipped, with no box and no log entry, even
    // where skippable is false or the mode asks for a stop.
    if (message.empty()) return kResultSkipped;
    char code[32];
    // The first digit tells whether the error can be skipped: n = 110 gives DI30110 when it can
    // and DI60110 when it cannot.
    snprintf(code, sizeof(code), " (Code:DI%d%04u)", skippable ? 3 : 6, n);
    if (m_suppressed.count(n)) return kResultSkipped;
    va_list args;
    va_start(args, format);
    std::string details = Format(format, args);
    va_end(args);
    if (details.size() > 520) details.resize(520);

    TW_UINT16 answer;
    // Stays -1 when the mode answers without a box, which is how the log line below tells
    // automatic answers from pressed buttons.
    int end = -1;
    const TW_UINT32 mode = m_core.m_errorMode;
    // Mode 1 stops on any error. Mode 3 skips where it can and otherwise stops. Mode 2 does the
    // same, but only for errors that allow a move; the rest still get a box. In mode 2, error 104
    // is skipped silently, while error 121 (no target folder set) asks the user.
    if (mode == 1) {
        answer = kResultStop;
    } else if (mode == 3 || (mode == 2 && move)) {
        answer = skippable ? kResultSkipped : kResultStop;
    } else {
        // Stop is offered in every box. With retry, skippable, move and an exception folder set,
        // the mask becomes 1 + 2 + 8 + 4 = 15; without that folder it is 11.
        int buttons = kButtonStop;
        if (retry) buttons |= kButtonRetry;
        if (skippable) buttons |= kButtonIgnore;
        if (move && !m_core.m_exceptionFolder.empty()) buttons |= kButtonMove;
        end = ShowBox(message + code + "\r\n\r\n" + details, buttons);
        switch (end) {
            case kButtonRetry: answer = kResultRetry; break;
            case kButtonMove: {
                const TW_UINT16 moved = MoveToExceptionFolder();
                // A completed move means this file is finished, so 0 becomes a skip. A non-zero
                // result is the answer to a failure during the move itself and is passed on; it is
                // never Retry, because MoveImportedFile's own loop uses that up.
                answer = moved ? moved : kResultSkipped;
                break;
            }
            case kButtonIgnore: answer = kResultSkipped; break;
            default: answer = kResultStop; break;
        }
    }
    CMyLog::Print(kLogError, "%s ans=%d msg=%d%s %s", "CSupply::ShowMessage", end, int(n + 6000), code,
                  details.c_str());
    // Puts the wait start back to its clear value whatever the answer was; the two early returns
    // above leave it alone.
    m_waitStart = 0;
    return answer;
}

// Maps a Windows error to a message number n and uses it twice: 7000 + n for the daily log and
// 6000 + n for the box. A missing file gives n = 110, so texts 7110 and 6110. The result is
// ShowMessage's answer.
TW_UINT16 CSupply::ShowFileError(DWORD error, bool folder, bool rename, const std::string& path) {
    const char* current = m_core.m_currentImagePath.c_str();
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case 64: {
            const UINT n = folder ? 107 : 110;
            WriteDailyLog(7000 + n, path.c_str());
            return ShowMessage(n, true, true, true, "%s", path.c_str());
        }
        case ERROR_ACCESS_DENIED: {
            const UINT n = folder ? 111 : 104;
            WriteDailyLog(7000 + n, path.c_str());
            // A folder that denies access gets no Retry button, a file does.
            return ShowMessage(n, !folder, true, true, "%s", path.c_str());
        }
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            WriteDailyLog(7103, path.c_str());
            return ShowMessage(103, true, true, true, "\n%s", path.c_str());
        case ERROR_ALREADY_EXISTS:
            // The clash concerns the new name of the current image, so its path is reported here
            // instead of the path argument.
            WriteDailyLog(7108, current);
            return ShowMessage(108, true, true, true, "\n%s", current);
        default:
            // The rename flag matters only for errors without a case of their own: it selects
            // message 106 with the current image instead of 102 with the given path.
            if (rename) {
                WriteDailyLog(7106, current);
                return ShowMessage(106, true, true, true, "%s\n(%d)", current, int(error));
            }
            WriteDailyLog(7102, path.c_str());
            return ShowMessage(102, true, true, true, "%s\n(%d)", path.c_str(), int(error));
    }
}

// Appends one line to the log of the local day. The text for id supplies the format, so the
// arguments must match its placeholders in type and order. Nothing is written when the folder is
// unset or missing, the text is empty or the file cannot be opened.
void CSupply::WriteDailyLog(UINT id, ...) {
    const std::string& folder = m_core.m_logFolder;
    if (folder.empty() || !IsFolder(folder)) return;
    const std::string format = LoadText(id);
    if (format.empty()) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char name[32];
    snprintf(name, sizeof(name), "\\%04u-%02u-%02u.log", now.wYear, now.wMonth, now.wDay);
    // OPEN_ALWAYS creates the day's file on its first entry. Other programs may read it meanwhile,
    // but a second writer is refused.
    HANDLE file = CreateFileA((folder + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char head[64];
    // The code is the id less 7000: 7110 appears as DI00110.
    snprintf(head, sizeof(head), "%02u:%02u:%02u (Code:DI0%04u) ", now.wHour, now.wMinute, now.wSecond, id - 7000);
    va_list args;
    va_start(args, id);
    std::string line = head + Format(format.c_str(), args);
    va_end(args);
    // Leaves room for the line end, so an entry is at most 4096 bytes. The head and a full format
    // buffer together can exceed that.
    if (line.size() > 4094) line.resize(4094);
    line += "\r\n";
    // An existing file opens with its pointer at the start, so writing without this step would
    // overwrite the day's first entries.
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(file);
}

// Actions 1 and 2 rename the file, 3 moves it, and other values leave it where it is, as does an
// empty affix for 1 and 2.
TW_UINT16 CSupply::AfterImport() {
    TW_UINT16 result = 0;
    const TW_UINT32 action = m_core.m_afterImport;
    if ((action == 1 || action == 2) && !m_core.m_renameAffix.empty()) {
        result = RenameImportedFile();
    } else if (action == 3) {
        result = MoveImportedFile(false, m_core.m_moveFolder, m_core.m_currentImagePath);
        if (result == 0) WriteDailyLog(7003, m_newPath.c_str());
    }
    // The page is already loaded when this runs. A skip passed on would make ImageMemXfer release
    // that page, so a file that merely could not be renamed or moved reports 0.
    return result == kResultSkipped ? 0 : result;
}

// Builds the new name in the same folder, with the affix before the base name for action 1 and
// after it for action 2. With affix x, C:\in\a.b.tif becomes C:\in\xa.b.tif or C:\in\a.bx.tif,
// since only the last dot starts the extension.
TW_UINT16 CSupply::RenameImportedFile() {
    const std::string& path = m_core.m_currentImagePath;
    const size_t cut = path.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    const std::string file = path.substr(folder.size());
    if (file.empty()) return 1;
    const size_t dot = file.rfind('.');
    const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
    const std::string& affix = m_core.m_renameAffix;
    const std::string newPath = folder + (m_core.m_afterImport == 1 ? affix + base : base + affix) + ext;
    TW_UINT16 answer;
    do {
        // MAX_PATH counts the terminating null, so 259 characters is the longest name tried. This
        // message offers no Retry, because the same name would fail again.
        if (newPath.size() >= MAX_PATH) {
            WriteDailyLog(7112, path.c_str(), newPath.c_str());
            answer = ShowMessage(112, false, true, true, "%s\r\n%s", path.c_str(), newPath.c_str());
        } else {
            answer = RenameWithRetry(newPath);
        }
    } while (answer == kResultRetry);
    return answer;
}

// Returns 0 after a rename or a skip, otherwise the answer from the box. A Retry goes back to
// RenameImportedFile, which calls again with a fresh count.
TW_UINT16 CSupply::RenameWithRetry(const std::string& newPath) {
    const std::string& path = m_core.m_currentImagePath;
    for (int retry = 0;; ++retry) {
        if (MoveFileA(path.c_str(), newPath.c_str())) {
            m_newPath = newPath;
            WriteDailyLog(7002, newPath.c_str());
            return 0;
        }
        const DWORD error = GetLastError();
        // A file still held by another program is tried again every 100 ms up to 100 times, so the
        // calling thread can block for about 10 seconds before the user is asked.
        if ((error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) && retry < 100) {
            Sleep(100);
            continue;
        }
        const TW_UINT16 answer = ShowFileError(error, false, true, path);
        if (answer == kResultSkipped) {
            WriteDailyLog(7106, newPath.c_str());
            return 0;
        }
        return answer;
    }
}

// Moves source below target under a time-stamped name. Messages start at 120 for the normal move
// and 140 for the exception folder: a missing target folder is 122 or 142. The exception move
// never offers Move again.
TW_UINT16 CSupply::MoveImportedFile(bool toException, const std::string& target, const std::string& source) {
    const UINT base = toException ? 140 : 120;
    const bool move = !toException;
    const char* src = source.c_str();
    if (target.empty()) {
        WriteDailyLog(7000 + base + 1, src);
        return ShowMessage(base + 1, false, true, false, "%s", src);
    }
    TW_UINT16 answer;
    do {
        const std::string& import = m_core.m_importPath;
        // The added separators make this compare whole folder names: with C:\in as import folder,
        // C:\in\done is refused but C:\in2 is accepted.
        const std::string t = target + "\\", i = import + "\\";
        if (t.size() >= i.size() && t.compare(0, i.size(), i) == 0) {
            WriteDailyLog(7000 + base + 4, src, target.c_str());
            answer = ShowMessage(base + 4, false, true, move, "%s\r\n%s", src, target.c_str());
            // In a do-while, continue jumps to the condition, so this leaves the loop unless the
            // answer is Retry. The failures below rely on the same rule.
            continue;
        }
        if (!IsFolder(target)) {
            WriteDailyLog(7000 + base + 2, src, target.c_str());
            answer = ShowMessage(base + 2, true, true, move, "%s\r\n%s", src, target.c_str());
            continue;
        }
        // The path below the import folder; a list-file entry keeps only its file name.
        std::string below;
        if (!m_core.m_watchMode) {
            const size_t cut = source.find_last_of("\\/");
            below = "\\" + (cut == std::string::npos ? source : source.substr(cut + 1));
        } else {
            // In watch mode the subfolders are kept: C:\in\sub\a.tif with import folder C:\in
            // gives \sub\a.tif. If the import path ends in a separator the rest lacks one, and the
            // next line adds it.
            below = source.size() > import.size() ? source.substr(import.size()) : std::string();
            if (below.empty() || (below[0] != '\\' && below[0] != '/')) below = "\\" + below;
        }
        const size_t cut = below.find_last_of("\\/");
        SYSTEMTIME now;
        GetLocalTime(&now);
        char stamp[64];
        // Seventeen digits down to the millisecond, put before the file name to keep equal names
        // apart. It is taken anew on each pass, so a retry after a name clash tries another name.
        snprintf(stamp, sizeof(stamp), "%04u%02u%02u%02u%02u%02u%03u_", now.wYear, now.wMonth, now.wDay, now.wHour,
                 now.wMinute, now.wSecond, now.wMilliseconds);
        const std::string newPath = target + below.substr(0, cut + 1) + stamp + below.substr(cut + 1);
        if (newPath.size() >= MAX_PATH + 1) {
            CMyLog::Print(kLogError, "%s new-path-length=%u", "CSupply::MoveImportedFile", unsigned(newPath.size()));
            WriteDailyLog(7000 + base + 7, src, newPath.c_str());
            answer = ShowMessage(base + 7, false, true, move, "%s\r\n%s", src, newPath.c_str());
            continue;
        }
        const std::string newFolder = FolderOf(newPath);
        // Creates missing parent folders too, which the kept subfolders need. A folder that
        // already exists is no failure.
        const int made = SHCreateDirectoryExA(nullptr, newFolder.c_str(), nullptr);
        if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
            WriteDailyLog(7000 + base + 6, src, newFolder.c_str());
            answer = ShowMessage(base + 6, true, true, move, "%s\r\n%s", src, newFolder.c_str());
            continue;
        }
        // An existing file is never replaced. MOVEFILE_COPY_ALLOWED lets the move cross volumes,
        // where a plain rename is impossible.
        if (Exists(newPath) || !MoveFileExA(src, newPath.c_str(), MOVEFILE_COPY_ALLOWED)) {
            WriteDailyLog(7000 + base + 3, src, newPath.c_str());
            answer = ShowMessage(base + 3, true, true, move, "%s\r\n%s", src, newPath.c_str());
            continue;
        }
        m_newPath = newPath;
        answer = 0;
    } while (answer == kResultRetry);
    return answer;
}

TW_UINT16 CSupply::MoveToExceptionFolder() {
    if (m_movedToException) return 0;
    // Set before the attempt, so the move is tried once even if it fails; a later request returns
    // 0 without touching the file.
    m_movedToException = true;
    const TW_UINT16 result = MoveImportedFile(true, m_core.m_exceptionFolder, m_core.m_currentImagePath);
    if (result) return result;
    WriteDailyLog(7004, m_newPath.c_str());
    return 0;
}

}  // namespace CDiskImport
