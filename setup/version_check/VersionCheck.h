// NetToolProbeS, the install-version check: installed products and versions from the
// registry keys its ini lists, and whether a tool version may be installed here.
#pragma once

#include <string>

#include "win32/types.h"

extern "C" {
int WINAPI getInstallVersion(char* installList, char* displayList);
int WINAPI getInstallVersion2(char* installList, char* displayList, char* keyName);
int WINAPI Versioncheck(char* entry, char* installedList, DWORD reserved);
}

// Internals, reachable only where this file is compiled in.
namespace netprobe {

constexpr size_t kListBytes = 512;

struct Version {
    unsigned a = 0, b = 0, c = 0;
};
// a.b.c: the third number ends at ".", ":" or the end; every token all digits.
bool ParseVersion(const std::string& text, Version* out);
int CompareVersions(const Version& x, const Version& y);  // <0, 0, >0

// The ini path (built at load from the module's own file); tests may point it elsewhere.
void SetIniPath(const std::string& windowsPath);
std::string IniPath();
DWORD LastErrorCode();
void ResetModuleState();

}  // namespace netprobe
