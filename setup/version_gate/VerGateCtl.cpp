// VerGateCtl: a library whose only content of its own is its version information, which
// the maker's maintenance tool reads. It exports nothing; loading it constructs its
// application object, whose initialisation reports success.
#include "win32/version_info.h"

namespace {

class CVerGateCtlApp {
public:
    CVerGateCtlApp() { initialised = InitInstance(); }
    virtual ~CVerGateCtlApp() = default;
    virtual BOOL InitInstance() { return TRUE; }

    BOOL initialised = FALSE;
};

CVerGateCtlApp theApp;

constexpr VS_FIXEDFILEINFO kFixed = {
    VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION,
    0x00010000, 0x00000001,  // file version 1.0.0.1
    0x00010000, 0x00000001,  // product version 1.0.0.1
    0x3F, 0,                 // flags mask, flags
    VOS_NT_WINDOWS32, VFT_DLL, 0,
    0, 0};

}  // namespace

// Japanese, Unicode code page.
PLATFORM_VERSION_RESOURCE(kFixed, 0x0411, 0x04B0,
                          "CompanyName\0" "MELKORA\0"
                          "FileDescription\0" "Version Control\0"
                          "FileVersion\0" "1.0.0.1\0"
                          "InternalName\0" "VerGateCtl.dll\0"
                          "LegalCopyright\0" "Copyright (C) MELKORA\0"
                          "OriginalFilename\0" "VerGateCtl.dll\0"
                          "ProductName\0" "scanner support tool\0"
                          "ProductVersion\0" "1.0.0.1\0");
