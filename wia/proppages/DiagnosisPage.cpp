// The Diagnosis page (the scanner's self test, or the diagnostic library HwCheck for model
// group 15) and the Log dialog (the driver's log level and file).
#include "DiagnosisPage.h"

#include <cstring>
#include <string>

#include "Dialogs.h"
#include "Session.h"
#include "win32/clock.h"
#include "win32/files.h"
#include "win32/module.h"

namespace proppages {
namespace {

constexpr UINT kDiagnosisKey = 2092;
constexpr UINT kLogKey = 2502;

// Shared by the whole process. A non-null module is the sign the page relies on that all six entry
// points can be called.
HwCheckLibrary g_hwcheck;

std::string WindowsFolder() {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    return windows;
}

// The value name of the last-test date: the local name, at most 32 bytes with its end.
std::string DateValueName() {
    // Reading and writing the date both go through this helper, so a shortened name still finds
    // its own value.
    std::string name = LocalName();
    if (name.size() > 31) name.resize(31);
    return name;
}

}  // namespace

HwCheckLibrary& TheHwCheck() { return g_hwcheck; }

std::string HwCheckPath() { return WindowsFolder() + "\\twain_32\\wqscan32\\QPT\\HwCheck.dll"; }

bool LoadHwCheck() {
    HwCheckLibrary& h = g_hwcheck;
    if (h.module) return true;
    // The library may look for its files in the current folder; it is still loaded by its
    // full path, so that no other library of that name on the search path is taken.
    SetCurrentDirectoryA((WindowsFolder() + "\\twain_32\\wqscan32\\QPT").c_str());
    HMODULE m = LoadLibraryA(HwCheckPath().c_str());
    if (!m) return false;
    h.setOutputFileName = reinterpret_cast<HwCheckLibrary::SetOutputFileName>(reinterpret_cast<void*>(GetProcAddress(m, "hwcheck_SetOutputFileName")));
    h.startDiagnosis = reinterpret_cast<HwCheckLibrary::StartDiagnosis>(reinterpret_cast<void*>(GetProcAddress(m, "hwcheck_StartDiagnosis")));
    h.outputLogFile = reinterpret_cast<HwCheckLibrary::OutputLogFile>(reinterpret_cast<void*>(GetProcAddress(m, "hwcheck_OutputLogFile")));
    h.getEnvironmentalInfo = reinterpret_cast<HwCheckLibrary::GetInfo>(reinterpret_cast<void*>(GetProcAddress(m, "hwcheck_GetEnvironmentalInfo")));
    h.getCareerInfo = reinterpret_cast<HwCheckLibrary::GetInfo>(reinterpret_cast<void*>(GetProcAddress(m, "hwcheck_GetCareerInfo")));
    h.getDiagnosticInfo = reinterpret_cast<HwCheckLibrary::GetInfo>(reinterpret_cast<void*>(GetProcAddress(m, "hwcheck_GetDiagnosticInfo")));
    if (!h.setOutputFileName || !h.startDiagnosis || !h.outputLogFile || !h.getEnvironmentalInfo || !h.getCareerInfo ||
        !h.getDiagnosticInfo) {
        // One missing entry point rejects the library. The reset matters because the pointers
        // already found would otherwise point into a module that has been freed.
        FreeLibrary(m);
        h = HwCheckLibrary{};
        return false;
    }
    // Set last, so that module is non-null only when the six pointers are filled in.
    h.module = m;
    return true;
}

// The reset clears module along with the pointers, so a second call frees nothing and a later
// LoadHwCheck starts afresh.
void UnloadHwCheck() {
    if (g_hwcheck.module) FreeLibrary(g_hwcheck.module);
    g_hwcheck = HwCheckLibrary{};
}

std::string DiagnosisResultText(LONG result) {
    if (result == -1) return LoadText(1303);
    if (result == 0) return LoadText(1306);
    // Keeps the sense key, ASC and ASCQ and drops the flag bits of sense byte 2. For example
    // 0x431100 becomes 0x31100: key 3, ASC 0x11, ASCQ 0x00.
    const DWORD key = DWORD(result) & 0xFFFFF;
    std::string text = LoadText(1305) + "\r\n\r\n" + SenseText(ResourceModule(), key) + "\r\n\r\n";
    // Sense key 3 is a medium error in SCSI and gets a closing text of its own; the other keys
    // share 1309.
    text += LoadText(((DWORD(result) >> 16) & 0x0F) == 3 ? 1310 : 1309);
    return text;
}

LONG RunSelfTest(CStiAccess& sti) {
    SelfTest(sti);  // its own outcome is in the sense data
    BYTE sense[18] = {};
    if (!RequestSense(sti, sense)) return -1;
    // Only the low four bits are the sense key. Key 0 counts as passed, whatever the additional
    // codes say.
    if ((sense[2] & 0x0F) == 0) return 0;
    // Byte 2 goes in whole, flag bits included, and DiagnosisResultText masks them. Three bytes
    // give at most 0xFFFFFF and the key is not 0 here, so the value cannot be mistaken for -1 or
    // 0.
    return LONG((DWORD(sense[2]) << 16) | (DWORD(sense[12]) << 8) | sense[13]);
}

void CDiagnosisPage::ShowReport(const std::string& text) { SetDlgItemTextA(page_, kReport, text.c_str()); }

// Calls through the library's pointer without a check, so callers test g_hwcheck.module first.
void CDiagnosisPage::ShowLibraryReport() {
    char report[1024] = {};
    g_hwcheck.getDiagnosticInfo(report, sizeof report);
    // Ends the text even if the library filled the buffer to its last byte.
    report[sizeof report - 1] = 0;
    ShowReport(std::string(report) + "\r\n\r\n");
}

void CDiagnosisPage::Open() {
    Session& s = TheSession();
    // The start-up check first: it knows the model group once the session is set up.
    PageStartUp(page_, kDiagnosisPage);
    // A failed load is not reported: module stays null and Diagnose then uses the scanner's own
    // self test.
    if (s.group == 15) LoadHwCheck();
    std::string report = LoadText(1307);
    std::string date;
    if (s.reg && s.reg->ReadString(kDiagnosisKey, DateValueName(), &date)) report += "\r\n" + LoadText(1308) + date;
    ShowReport(report);
    EnableWindow(GetDlgItem(page_, kDiagnose), s.administrator);
    // Replaces the text shown above, date included, because ShowReport sets the whole control.
    if (g_hwcheck.module) ShowLibraryReport();
}

// With the library loaded, the test and its report are left to it, and neither the online check
// nor the stored date applies. Otherwise the scanner must be free and online before its self test
// runs.
void CDiagnosisPage::Diagnose() {
    Session& s = TheSession();
    if (g_hwcheck.module) {
        g_hwcheck.startDiagnosis(page_, 0);
        ShowLibraryReport();
        return;
    }
    if (TwainHoldsScanner()) {
        ShowAttention(page_, 1405);
        return;
    }
    // Stays -1 when the scanner cannot be reached, so the report shows the general failure text
    // and no date is stored.
    LONG result = -1;
    bool online = false;
    if (!s.sti || !s.sti->GetStatus(&online) || !online)
        ShowAttention(page_, 1405);
    else
        result = RunSelfTest(*s.sti);
    ShowReport(DiagnosisResultText(result));
    // A test that ended with a sense key is dated too; only -1 leaves the earlier date in place.
    if (result != -1 && s.reg) {
        char date[64] = {};
        GetDateFormatA(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, sizeof date);
        s.reg->WriteString(kDiagnosisKey, DateValueName(), date, true);
    }
}

INT_PTR CDiagnosisPage::DialogProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<CDiagnosisPage*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    switch (m) {
    case WM_INITDIALOG: {
        // The sheet hands over the page's PROPSHEETPAGE, whose lParam carries the object. Later
        // messages find it in the window's user data.
        const auto* page = reinterpret_cast<const PROPSHEETPAGEA*>(lp);
        self = page ? reinterpret_cast<CDiagnosisPage*>(page->lParam) : nullptr;
        SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self) {
            self->page_ = h;
            self->Open();
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (self && LOWORD(wp) == kDiagnose) self->Diagnose();
        return FALSE;
    case WM_PAINT:
        // WM_PAINT comes again and again; the flag limits the check to the first one.
        if (self && !self->painted_) {
            self->painted_ = true;
            PressCancelWhenForbidden(h, kDiagnosisPage);
        }
        return FALSE;
    // The window owns its page object. The user data is cleared before the delete, so a later
    // message finds null instead of a dead pointer.
    case WM_DESTROY:
        TearDownSession();
        SetWindowLongPtrA(h, GWLP_USERDATA, 0);
        delete self;
        return FALSE;
    default: return FALSE;
    }
}

// --- Log dialog ----------------------------------------------------------------------------

namespace {

// Strips spaces only, not tabs; a text of nothing but spaces becomes empty.
std::string TrimLeft(const std::string& s) {
    const size_t i = s.find_first_not_of(' ');
    return i == std::string::npos ? std::string() : s.substr(i);
}

std::string Trim(const std::string& s) {
    std::string t = TrimLeft(s);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

constexpr int kLevel = 3046, kFile = 3047, kBrowse = 1054, kShown = 1017, kLogOk = 3016, kLogCancel = 1053;

void EnableFileControls(HWND d) {
    // CB_GETCURSEL gives -1 without a selection and 0 for the first entry; both turn the file
    // controls off.
    const bool on = SendDlgItemMessageA(d, kLevel, CB_GETCURSEL, 0, 0) > 0;
    for (int id : {kFile, kBrowse, kShown}) EnableWindow(GetDlgItem(d, id), on);
}

void ShowFileName(HWND d) {
    char name[MAX_PATH] = {};
    GetDlgItemTextA(d, kFile, name, sizeof name);
    SetDlgItemTextA(d, kShown, LogFileShown(name).c_str());
}

void OpenLog(HWND d) {
    Session& s = TheSession();
    // An entry's position in the list is the level LogOk stores, so the order of these ids
    // matters.
    for (UINT id : {2503u, 2504u, 2505u, 2506u})
        SendDlgItemMessageA(d, kLevel, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(id).c_str()));
    DWORD level = 0;
    // A missing, unreadable or too large level is taken as 0, which also leaves the file controls
    // disabled.
    if (!s.reg || !s.reg->ReadDword(kLogKey, "Level", &level) || level > 3) level = 0;
    SendDlgItemMessageA(d, kLevel, CB_SETCURSEL, level, 0);
    std::string file;
    if (s.reg && s.reg->ReadString(kLogKey, "FILE", &file)) SetDlgItemTextA(d, kFile, file.c_str());
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the controls' state has to be set here.
    EnableFileControls(d);
    ShowFileName(d);
}

void Browse(HWND d) {
    char path[MAX_PATH] = {};
    OPENFILENAMEA r{};
    r.lStructSize = sizeof r;
    r.hwndOwner = d;
    // The filter list must end with two null characters; the literal's own terminator is the
    // second.
    r.lpstrFilter = "Log Files (*.log)\0*.log\0";
    r.lpstrFile = path;
    r.nMaxFile = MAX_PATH;
    r.lpstrDefExt = "log";
    r.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN |
              OFN_NONETWORKBUTTON | OFN_EXPLORER;
    // Cancelling or an error returns zero and leaves the edit field as it was.
    if (GetSaveFileNameA(&r)) {
        SetDlgItemTextA(d, kFile, path);
        ShowFileName(d);
    }
}

// Level 0 needs no file, so the path is neither checked nor written and the stored one remains for
// later. For levels 1 to 3 the path is checked before anything is written, and a rejected one
// keeps the dialog open.
void LogOk(HWND d) {
    Session& s = TheSession();
    const LRESULT level = SendDlgItemMessageA(d, kLevel, CB_GETCURSEL, 0, 0);
    // CB_ERR, the answer when nothing is selected, is stored as level 0 as well.
    const DWORD stored = level > 0 && level <= 3 ? DWORD(level) : 0;
    if (stored) {
        char path[MAX_PATH + 1] = {};
        GetDlgItemTextA(d, kFile, path, sizeof path);
        std::string checked;
        if (!CheckLogPath(path, &checked)) {
            ShowAttention(d, 2514);
            return;
        }
        if (s.reg) s.reg->WriteStringBuffer(kLogKey, "FILE", checked, MAX_PATH, true);
    }
    if (s.reg) s.reg->WriteDword(kLogKey, "Level", stored, true);
    EndDialog(d, IDOK);
}

}  // namespace

// "scan.log" becomes "scans.log"; a name without a full stop comes back unchanged.
std::string LogFileShown(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return name;
    return name.substr(0, dot) + "s" + name.substr(dot);
}

bool CheckLogPath(const std::string& path, std::string* stored) {
    const size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos) return false;
    const std::string folder = Trim(path.substr(0, slash));
    std::string file = TrimLeft(path.substr(slash + 1));
    // Rejects a path whose folder part is empty or a single character, such as "\scan.log".
    if (folder.size() <= 1) return false;
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (file.empty() || file[0] == '.' || file.find_first_of("*?/:;<>|\",") != std::string::npos) return false;
    const size_t dot = file.find_last_of('.');
    // Only the last extension goes, since ".log" is added next: "a.b.txt" ends as "a.b.log".
    if (dot != std::string::npos) file.resize(dot);
    const std::string whole = folder + "\\" + file + ".log";
    // The driver reads the path from a buffer of 260 bytes.
    if (whole.size() >= MAX_PATH) return false;
    const DWORD existing = GetFileAttributesA(whole.c_str());
    // The file need not exist yet; one that exists must not be read-only.
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) return false;
    if (stored) *stored = whole;
    return true;
}

INT_PTR LogDialogProc(HWND d, UINT m, WPARAM wp, LPARAM) {
    switch (m) {
    case WM_INITDIALOG: OpenLog(d); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case kLevel:
            if (HIWORD(wp) == CBN_SELCHANGE) EnableFileControls(d);
            break;
        case kFile:
            if (HIWORD(wp) == EN_CHANGE) ShowFileName(d);
            break;
        case kBrowse: Browse(d); break;
        case kLogOk: LogOk(d); break;
        case kLogCancel:
        case IDCANCEL: EndDialog(d, IDCANCEL); break;
        default: break;
        }
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace proppages
