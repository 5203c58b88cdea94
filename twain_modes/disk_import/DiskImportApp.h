// The application object of the disk-import module: at load it chooses the language
// module that supplies strings and dialogs, at unload it destroys the core.
#pragma once

#include <string>

#include "win32/types.h"

class CDiskImportApp {
public:
    // Module attach: remembers the instance and loads the language module when there is
    // one for the user's language. Always TRUE.
    BOOL InitInstance(HINSTANCE instance);
    // Module detach: destroys the core, unbinds the JPEG entry points, frees the language
    // module. Returns 1.
    int ExitInstance();

    HINSTANCE Instance() const { return m_instance; }
    // Where strings and dialogs come from: the language module, else this module.
    HINSTANCE ResourceHandle() const { return m_resources ? m_resources : m_instance; }
    // This module's path as the loader names it; empty when it cannot be read.
    std::string ModulePath() const;

private:
    HINSTANCE m_instance = nullptr;
    HINSTANCE m_resources = nullptr;
};

CDiskImportApp& TheApp();

// The language of the language module: the user's default language, Chinese folded to
// traditional (0x0404) or simplified (0x0804), the supported languages to their primary
// sub-language, any other to US English.
WORD GetLangId();

// "QZManagerCtl" of "...\libQZManagerCtl.so" or "...\QZManagerCtl.dll": the module's name
// as its Windows callers know it, without folder and extension.
std::string ModuleBaseName(const std::string& modulePath);
