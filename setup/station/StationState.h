// The data-source station program WQTWMKOX: its run options, settings and process-wide
// state, the one-shot pass, the resident station, the reconstruction of the data-source
// files and the bridge to the privileged station service.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace wqtw {

// Message ids of the string table (+100: the Japanese text).
enum : UINT {
    kMsgConstructed = 1000,
    kMsgNoDevice = 1001,
    kMsgAskUninstall = 1003,
    kMsgRestart = 1004,
    kMsgNoWriteAuthority = 2003,
    kMsgAlreadyRunning = 2004,
    kMsgNoModelIdFile = 2005,
    kMsgScannerInUse = 2006,
};

constexpr UINT WM_FORCECHANGE = 0x8001;

struct RunOptions {
    bool reconstruct = false;
    bool station = false;
    bool messages = false;
    bool uninstKVX = false;
    bool uninstWQ = false;
    WORD delay = 0;
    bool classic = false;
    bool ignoreDevnodes = false;
};

// Command-line tokens, separated by blanks, "/" or "-", compared without case.
RunOptions ParseCommandLine(const std::string& commandLine);

struct Settings {
    WORD delay = 0;         // seconds, from the command line or "Env" "Delay"
    UINT pollingMs = 1000;  // timer period
    WORD dsMask = 20;
    UINT nameMode = 0;
    UINT stiMode = 0;
};
Settings ReadSettings(const std::string& iniPath, const RunOptions& options);

// The program's own file in Windows spelling. By default the running program's; tests
// name a file under the root instead.
void SetProgramPath(const std::string& windowsPath);
std::string ProgramPath();
std::string ProgramFolder();      // without the trailing separator
std::string ProgramFolderName();  // its last path element
std::string SettingsPath();       // the program's path with its extension made "ini"
std::string DataSourceFolder();   // "<Windows>\TWAIN_32\Wqomnix\" (with the separator)

// The driver's scan-setting folder through o9dcmn beside the program ("" when unavailable),
// and "Wrapper" "Mode" from wqoxtwinGui.ini there.
std::string DriverSettingFolder();
int ReadWrapperMode(const std::string& settingFolder);

// Process-wide state of one run.
struct State {
    RunOptions options;
    Settings settings;
    int wrapperMode = 0;
    std::string driverFolder;
    bool japanese = false;
    HWND window = nullptr;
    void* notification = nullptr;
    UINT changeCount = 0;
    bool busy = false;
    HANDLE mutex = nullptr;
    BYTE* wrapperTable = nullptr;
    int passes = 0;  // one-shot passes run (station and one-shot)
};
State& St();
void ResetState();

// Message box of the string table when messages are on; returns the answer (IDOK when off).
int ShowMessage(UINT id, UINT type);

// The program's start: returns the exit code.
int WqtwMain(const std::string& commandLine);
// Steps of the start that tests run one by one.
bool PrepareRun(const std::string& commandLine);  // options, settings, driver settings
bool TakeInstanceMutex();                         // false: end (2004 shown when it existed)
bool SetUpWrapperMode();                          // wrapper table and fixed names
void FinishRun();                                 // bridge, mutex, wrapper table

// One pass with its pre-checks: 1 when the reconstruction ran, 0 otherwise.
int WqtwReconstruct();
bool ScannerInUse();
// The resident station: window, notifications, message loop. 0 when the window cannot
// be made, 1 after the loop ends.
int WqtwStation();
bool StationCreateWindow();
int StationRunLoop();
LRESULT StationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// An uninstall verb ("gemb_UninstKVX" or "gemb_UninstWQ"): what the entry returned, 0 when
// not run.
int RunUninstallVerb(const char* entryName);

// The reconstruction pass: the number of devices handled.
int Reconstruct();

// The service bridge.
bool BridgeSetUp();
void BridgeRelease();
bool BridgeActive();
BOOL BridgeCopy(const std::string& source, const std::string& destination, BOOL failIfExists);
BOOL BridgeDelete(const std::string& path);
BOOL BridgeRegister(const std::string& productName, const std::string& instance, const std::string& localName,
                    UINT stiMode);

// The wrapper table "<program folder>_Sctbl": 208 bytes, "HEAD", 100 slots, "TAIL".
constexpr size_t kWrapperTableBytes = 208;
constexpr int kWrapperSlots = 100;
BYTE* CreateWrapperTable(const std::string& folderName);
void ReleaseWrapperTable();
WORD WrapperSlot(const BYTE* table, int model);
void SetWrapperSlot(BYTE* table, int model, WORD value);

// Pieces of the reconstruction.
struct ModelEntry {
    bool found = false;
    WORD modelId = 0;
    std::string suffixes;  // tokens separated by ";"
};
// The model-id file: "oxScannerEx.id", else "oxScanner.id", in `folder`.
ModelEntry LookUpModel(const std::string& folder, const std::string& modelName);
// The last suffix whose support file in the data-source folder marks the model; empty: none.
std::string SelectSuffix(const std::string& suffixes, const std::string& modelName);
// The number after the first "#" less 1, never below 0; 0 without "#".
int DeviceIndexOf(const std::string& localName);
// The registered product name by "Name" "mode"; empty for mode 3.
std::string ProductName(UINT nameMode, const std::string& localName);

}  // namespace wqtw
