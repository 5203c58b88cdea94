// The Diagnosis page: the scanner's self test and its report, or the outside diagnostic
// library HwCheck for model group 15.
#pragma once

#include <string>

#include "PageCommands.h"
#include "ui/ui.h"

namespace proppages {

constexpr int kReport = 1026;
constexpr int kDiagnose = 4003;

// The six entry points of HwCheck, all required.
struct HwCheckLibrary {
    typedef int (*SetOutputFileName)(const char* path);
    typedef int (*StartDiagnosis)(HWND window, int options);
    typedef int (*OutputLogFile)();
    typedef int (*GetInfo)(char* buffer, int size);
    HMODULE module = nullptr;
    SetOutputFileName setOutputFileName = nullptr;
    StartDiagnosis startDiagnosis = nullptr;
    OutputLogFile outputLogFile = nullptr;
    GetInfo getEnvironmentalInfo = nullptr;
    GetInfo getCareerInfo = nullptr;
    GetInfo getDiagnosticInfo = nullptr;
};

// "<Windows>\twain_32\wqscan32\QPT\HwCheck.dll".
std::string HwCheckPath();
// Loads the library once (it stays loaded); false when it or an entry point is missing.
bool LoadHwCheck();
void UnloadHwCheck();
HwCheckLibrary& TheHwCheck();

// The self test: 0 passed, -1 general failure, else sense byte 2 × 65536 + ASC × 256 + ASCQ.
LONG RunSelfTest(CStiAccess& sti);
// The report text of a result.
std::string DiagnosisResultText(LONG result);

class CDiagnosisPage {
public:
    CDiagnosisPage() = default;
    virtual ~CDiagnosisPage() = default;
    static INT_PTR DialogProc(HWND, UINT, WPARAM, LPARAM);

private:
    void Open();
    void Diagnose();
    void ShowReport(const std::string& text);
    void ShowLibraryReport();
    HWND page_ = nullptr;
    bool painted_ = false;
};

}  // namespace proppages
