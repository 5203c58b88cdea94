/*
 * Runs a single-instance dialog tool that switches the driver into profile mode, shows the
 * driver's setup window and starts the export and import programs. The application loads a
 * language module before it reads its texts, then keeps its mutex for the dialog's whole life. The
 * driver window runs on the dialog's own thread inside a nested message loop, while an export or
 * import is awaited on a worker thread. Both disable the buttons and the Close command while they
 * run.
 */
#include "ProfileTool.h"

#include <cstdio>

#include "ToolResources.h"
#include "shell/shell_execute.h"
#include "ui/messages.h"
#include "ui/screen.h"
#include "ui/ui.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/module_search.h"
#include "win32/sync.h"
#include "win32/threads.h"
#include "win32/version.h"

using namespace profiletool;

const char* const ModelList[] = {"vq-5100QZ"};
const int ModelListCount = int(sizeof ModelList / sizeof ModelList[0]);

namespace {

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Upper-case digits matter, as callers compare with text such as 0C04. The mask drops the sort
// part of a locale id, so 0x00010407 gives 0407.
std::string hex4(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
    return text;
}

// The order counts: LoadModeConfig picks entries 0 and 10 by position, so a name inserted before
// either would bind the wrong function.
const char* const kModeConfigEntries[] = {
    "ReprocessMode_SetEnable", "ReprocessMode_GetEnable", "ReprocessMode_SetScannerInfo", "ReprocessMode_GetScannerInfo",
    "DiskImportMode_SetEnable", "DiskImportMode_GetEnable", "QZManagerMode_SetEnable", "QZManagerMode_GetEnable",
    "QZManagerJson_SetEnable", "QZManagerJson_GetEnable", "QmTVIPProfile_SetEnable", "QmTVIPProfile_GetEnable"};

}  // namespace

// ---------------------------------------------------------------------------------------
// The application.

CQmTVIPProfileApp::CQmTVIPProfileApp(std::string programPath) : m_programPath(std::move(programPath)) {
    if (m_programPath.empty()) {
        char path[MAX_PATH * 4] = {};
        const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
        if (n > 0 && n < sizeof path) m_programPath.assign(path, n);
    }
}

CQmTVIPProfileApp::~CQmTVIPProfileApp() {
    if (m_languageModule) {
        // The module is taken out of use before it is freed, and only if no other module has
        // replaced it since, so that text lookups do not reach an unloaded library.
        if (LanguageModule() == m_languageModule) SetLanguageModule(nullptr);
        FreeLibrary(m_languageModule);
    }
}

void CQmTVIPProfileApp::LoadLanguageResources() {
    std::string code = hex4(GetUserDefaultLangID());
    if (code == "0404" || code == "0C04" || code == "1404")
        code = "0404";
    else if (code == "0804" || code == "1004")
        code = "0804";
    const std::string trans = folder_of(m_programPath) + "\\trans\\";
    std::string path = trans + "QmTVIPProfile_" + code + ".DLL";
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        // Without an exact file, one of the same primary language will do: 0409 becomes the
        // pattern QmTVIPProfile_*09.DLL, which also finds a 0809 file.
        const std::string found = plat::module_find_first(trans + "QmTVIPProfile_*" + code.substr(2) + ".DLL");
        if (!found.empty()) {
            path = trans + found;
            module = LoadLibraryA(path.c_str());
        }
    }
    if (!module) return;
    m_languageModule = module;
    m_languagePath = path;
    SetLanguageModule(module);
    const std::string last = code.substr(2);
    m_languageGroup = last == "19" ? 1 : last == "11" ? 0 : 2;
}

BOOL CQmTVIPProfileApp::InitInstance() {
    LoadLanguageResources();
    const std::string title = LoadText(IDS_TITLE);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Global\\QmTVIPProfile");
    // Has to follow CreateMutexA directly, since a later call could change the last error. The
    // mutex is used for its existence alone and is never waited on.
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        MessageBoxA(nullptr, LoadText(IDS_ALREADY_RUNNING).c_str(), title.c_str(), MB_OK);
        CloseHandle(mutex);
        return FALSE;
    }
    {
        // The inner scope destroys the dialog, and with it waits for the worker, before the mutex
        // is closed, so a second instance cannot start in between.
        CQmTVIPProfileDlg dialog(*this);
        dialog.DoModal();
    }
    if (mutex) CloseHandle(mutex);
    return FALSE;
}

// ---------------------------------------------------------------------------------------
// The dialog.

CQmTVIPProfileDlg::CQmTVIPProfileDlg(const CQmTVIPProfileApp& app) : m_app(app), m_languageGroup(app.LanguageGroup()) {}

CQmTVIPProfileDlg::~CQmTVIPProfileDlg() {
    // The worker touches the dialog's controls until its program ends.
    if (m_thread) {
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    if (m_dialog && IsWindow(m_dialog)) DestroyWindow(m_dialog);
    if (m_modeConfig) FreeLibrary(m_modeConfig);
}

INT_PTR CQmTVIPProfileDlg::DoModal(HWND parent) {
    const INT_PTR result = DialogBoxParamA(DialogModule(IDD_QMTVIPPROFILE_DIALOG), IDD_QMTVIPPROFILE_DIALOG, parent,
                                           DlgProc, reinterpret_cast<LPARAM>(this));
    m_dialog = nullptr;
    return result;
}

HWND CQmTVIPProfileDlg::Create(HWND parent) {
    return CreateDialogParamA(DialogModule(IDD_QMTVIPPROFILE_DIALOG), IDD_QMTVIPPROFILE_DIALOG, parent, DlgProc,
                              reinterpret_cast<LPARAM>(this));
}

INT_PTR CQmTVIPProfileDlg::DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
        auto* self = reinterpret_cast<CQmTVIPProfileDlg*>(lParam);
        self->m_dialog = dialog;
        self->OnInitDialog();
        return TRUE;
    }
    // Messages that arrive before WM_INITDIALOG find no stored pointer and get the default
    // handling.
    auto* self = reinterpret_cast<CQmTVIPProfileDlg*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
    return self ? self->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR CQmTVIPProfileDlg::Handle(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_OPEN_WINDOW: OpenDriverWindow(); return TRUE;
        case IDC_CLOSE: OnClose(); return TRUE;
        case IDC_EXPORT: StartProfileProgram(true); return TRUE;
        case IDC_IMPORT: StartProfileProgram(false); return TRUE;
        default: return FALSE;  // the model's selection change has no action
        }
    case WM_PAINT:
        if (!m_iconPlaced) {
            m_iconPlaced = true;
            PlaceStepIcon();
        }
        return TRUE;
    case WM_SYSCOMMAND:
        // The system uses the low four bits itself, so 0xF063 must be masked to 0xF060 to be
        // recognised as SC_CLOSE.
        if ((wParam & 0xFFF0) != SC_CLOSE) return FALSE;
        // A greyed Close command is not delivered.
        if (m_closeEnabled) EndDialog(m_dialog, IDCANCEL);
        return TRUE;
    default: return FALSE;
    }
}

void CQmTVIPProfileDlg::OnInitDialog() {
    m_scanProc.SetParent(m_dialog);
    HWND combo = GetDlgItem(m_dialog, IDC_MODEL);
    for (int i = 0; i < ModelListCount; ++i) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ModelList[i]));
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    // The model is fixed to the first entry.
    ShowWindow(combo, SW_HIDE);
    HWND placeholder = GetDlgItem(m_dialog, IDC_STEP_PLACEHOLDER);
    ShowWindow(placeholder, SW_HIDE);
    EnableWindow(placeholder, FALSE);
}

std::string CQmTVIPProfileDlg::SelectedModel() const {
    HWND combo = GetDlgItem(m_dialog, IDC_MODEL);
    const LRESULT selection = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (selection < 0) return std::string();
    const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, WPARAM(selection), 0);
    if (length <= 0) return std::string();
    std::string name(size_t(length) + 1, '\0');
    SendMessageA(combo, CB_GETLBTEXT, WPARAM(selection), reinterpret_cast<LPARAM>(&name[0]));
    name.resize(size_t(length));
    return name;
}

void CQmTVIPProfileDlg::EnableControls(bool enable) {
    for (int id : {IDC_OPEN_WINDOW, IDC_CLOSE, IDC_EXPORT, IDC_IMPORT}) EnableWindow(GetDlgItem(m_dialog, id), enable);
    m_closeEnabled = enable;
}

bool CQmTVIPProfileDlg::LoadModeConfig() {
    // One attempt is made in the dialog's life; a failure is remembered, and later calls answer
    // false without trying the library again.
    if (m_modeConfigTried) return m_modeConfig != nullptr;
    m_modeConfigTried = true;
    char windows[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    if (n == 0 || n >= sizeof windows) return false;
    const std::string path = std::string(windows, n) + "\\twain_32\\Wqomnix\\ExtraMode\\TVIPModeConfig.dll";
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return false;
    FARPROC found[sizeof kModeConfigEntries / sizeof kModeConfigEntries[0]] = {};
    for (size_t i = 0; i < sizeof kModeConfigEntries / sizeof kModeConfigEntries[0]; ++i)
        found[i] = GetProcAddress(module, kModeConfigEntries[i]);
    m_reprocessSetEnable = plat::proc_cast<SetEnableProc>(found[0]);
    m_profileSetEnable = plat::proc_cast<SetEnableProc>(found[10]);
    // ReprocessMode_SetEnable decides whether the library is accepted, though this class calls
    // only the profile switch. That switch may be missing in an accepted library, so callers test
    // m_profileSetEnable as well.
    if (!m_reprocessSetEnable) {
        FreeLibrary(module);
        m_profileSetEnable = nullptr;
        return false;
    }
    m_modeConfig = module;
    return true;
}

void CQmTVIPProfileDlg::OpenDriverWindow() {
    // EnableDSUIOnly pumps messages for this dialog too; with the buttons enabled a second press
    // could enter this method again.
    EnableControls(false);
    const std::string model = SelectedModel();
    if (!model.empty()) {
        // Profile mode goes on before the source is opened and off only after CloseDS, so the
        // whole session runs in it.
        if (LoadModeConfig() && m_profileSetEnable) m_profileSetEnable(1, model.c_str());
        if (m_scanProc.TwState() < 4) {
            m_scanProc.OpenDSM();
            // Gives Tavolin IP vq-5100QZ #0, which OpenDS looks for among the manager's product
            // names. After an earlier visit the manager is still open in state 3, so only the
            // source is opened again.
            const std::string source = "Tavolin IP " + model + " #0";
            m_scanProc.OpenDS(source.c_str());
        }
        m_scanProc.EnableDSUIOnly();
        m_scanProc.CloseDS();
    }
    EnableControls(true);
    if (LoadModeConfig() && m_profileSetEnable) m_profileSetEnable(0, nullptr);
}

void CQmTVIPProfileDlg::OnClose() {
    m_scanProc.CloseDSM();
    EndDialog(m_dialog, IDCANCEL);
}

std::string CQmTVIPProfileDlg::GetProfileProgramPath(bool exportProgram) const {
    // Two steps up from the tool: C:\Apps\Tool\x.exe gives C:\Apps, so the export program is
    // C:\Apps\TWAIN\Profile\profout.exe. A path such as C:\x.exe leaves nothing after the second
    // step, and the empty result makes the worker start no program.
    const std::string parent = folder_of(folder_of(m_app.ProgramPath()));
    if (parent.empty()) return std::string();
    return parent + (exportProgram ? "\\TWAIN\\Profile\\profout.exe" : "\\TWAIN\\Profile\\profin.exe");
}

void CQmTVIPProfileDlg::StartProfileProgram(bool exportProgram) {
    if (m_thread) {
        // Its program has ended (the buttons that start another were disabled until then);
        // the thread may still be on its way out, and it reads the path below.
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    m_programToStart = GetProfileProgramPath(exportProgram);
    m_thread = CreateThread(nullptr, 0, RunProfileProgram, this, 0, nullptr);
}

DWORD WINAPI CQmTVIPProfileDlg::RunProfileProgram(LPVOID p) {
    auto* self = static_cast<CQmTVIPProfileDlg*>(p);
    self->EnableControls(false);
    const std::string program = self->m_programToStart;
    if (!program.empty()) {
        SHELLEXECUTEINFOA info{};
        info.cbSize = sizeof info;
        // The first flag hands back a process handle to wait on, the second suppresses the
        // system's error box. A successful start can still give no handle, in which case the wait
        // is skipped.
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        info.hwnd = self->m_dialog;
        info.lpVerb = "open";
        info.lpFile = program.c_str();
        info.lpParameters = nullptr;
        info.lpDirectory = nullptr;
        info.nShow = SW_SHOWNORMAL;
        if (ShellExecuteExA(&info) && info.hProcess) {
            WaitForSingleObject(info.hProcess, INFINITE);
            CloseHandle(info.hProcess);
        }
    }
    self->EnableControls(true);
    return 0;
}

// Puts the icon over the hidden placeholder, which lies in the gap of step 4's text, then shifts
// it sideways by language group and resolution. Group 0 takes no shift.
void CQmTVIPProfileDlg::PlaceStepIcon() {
    HWND placeholder = GetDlgItem(m_dialog, IDC_STEP_PLACEHOLDER);
    HWND icon = GetDlgItem(m_dialog, IDC_STEP_ICON);
    if (!placeholder || !icon) return;
    HDC dc = GetDC(placeholder);
    const int size = 9 * GetDeviceCaps(dc, LOGPIXELSY) / 72;  // 9 points
    ReleaseDC(placeholder, dc);
    RECT r{};
    GetWindowRect(placeholder, &r);
    POINT corner{r.left, r.top};
    ScreenToClient(m_dialog, &corner);

    HDC screen = GetDC(nullptr);
    const int d = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    // A percentage of 96 dpi: 144 gives 150. Lower resolutions count as 100.
    const double s = d <= 96 ? 100.0 : d * 1.0416666666666667;
    int left = corner.x;
    if (m_languageGroup == 2) {
        if (d != 96) left += int(8 * s / 100);
    } else if (m_languageGroup == 1) {
        const std::string locale = hex4(unsigned(GetSystemDefaultLCID()));
        if (locale.substr(2) != "19") {
            double e = 1;
            if (d != 96) {
                // At 144 dpi e becomes 1 + 50 * 6 / 100 = 4, then loses 25 * 10 / 100 = 2.5, so
                // the icon moves int(8 * 1.5) = 12 pixels left; at 96 dpi it moves 8.
                e = 1 + (s - 100) * 6 / 100;
                if (s > 125) e -= (s - 125) * 10 / 100;
            }
            left -= int(8 * e);
        } else if (d != 96) {
            left -= int(8 * s / 100);
        }
    }
    MoveWindow(icon, left, corner.y, size, size, TRUE);
}
