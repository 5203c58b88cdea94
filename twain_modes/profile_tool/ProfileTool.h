// The profile tool QmTVIPProfile: the application (language resources, single instance,
// the modal dialog) and dialog 102, which switches the driver into its profile mode, opens
// the driver's setup window and starts the profile export and import programs.
#pragma once

#include <atomic>
#include <string>

#include "ScanProc.h"
#include "win32/types.h"

// The models the combo box offers; the tool takes the first.
extern const char* const ModelList[];
extern const int ModelListCount;

class CQmTVIPProfileApp {
public:
    // The tool's own file (Windows spelling); empty: the running program's.
    explicit CQmTVIPProfileApp(std::string programPath = std::string());
    ~CQmTVIPProfileApp();
    CQmTVIPProfileApp(const CQmTVIPProfileApp&) = delete;
    CQmTVIPProfileApp& operator=(const CQmTVIPProfileApp&) = delete;

    // The whole start-up; FALSE: the program ends (after the dialog, or at once when another
    // instance runs).
    BOOL InitInstance();
    void LoadLanguageResources();

    int LanguageGroup() const { return m_languageGroup; }
    const std::string& ProgramPath() const { return m_programPath; }
    // The language module loaded (Windows path), empty when none.
    const std::string& LanguageModulePath() const { return m_languagePath; }

private:
    std::string m_programPath;
    std::string m_languagePath;
    HMODULE m_languageModule = nullptr;
    int m_languageGroup = 0;  // 0 Japanese, 1 Russian, 2 other
};

class CQmTVIPProfileDlg {
public:
    explicit CQmTVIPProfileDlg(const CQmTVIPProfileApp& app);
    ~CQmTVIPProfileDlg();
    CQmTVIPProfileDlg(const CQmTVIPProfileDlg&) = delete;
    CQmTVIPProfileDlg& operator=(const CQmTVIPProfileDlg&) = delete;

    INT_PTR DoModal(HWND parent = nullptr);
    // The dialog without its modal loop: the caller sends it what a user would do.
    HWND Create(HWND parent = nullptr);
    HWND Window() const { return m_dialog; }

    void OpenDriverWindow();
    void OnClose();
    void StartProfileProgram(bool exportProgram);
    void PlaceStepIcon();
    bool LoadModeConfig();
    std::string GetProfileProgramPath(bool exportProgram) const;

    CScanProc& ScanProc() { return m_scanProc; }
    bool CloseCommandEnabled() const { return m_closeEnabled; }
    HANDLE ProgramThread() const { return m_thread; }

private:
    static INT_PTR DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static DWORD WINAPI RunProfileProgram(LPVOID self);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void EnableControls(bool enable);
    std::string SelectedModel() const;

    typedef int(WINAPI* SetEnableProc)(int on, const char* scannerName);

    const CQmTVIPProfileApp& m_app;
    CScanProc m_scanProc;
    HWND m_dialog = nullptr;
    int m_languageGroup = 0;
    bool m_iconPlaced = false;
    std::atomic<bool> m_closeEnabled{true};
    std::string m_programToStart;
    HANDLE m_thread = nullptr;
    bool m_modeConfigTried = false;
    HMODULE m_modeConfig = nullptr;
    SetEnableProc m_reprocessSetEnable = nullptr;
    SetEnableProc m_profileSetEnable = nullptr;
};
