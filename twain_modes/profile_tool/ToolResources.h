// Resources of the profile tool: its own string and dialog tables, and the language module
// that takes their place once loaded. What the language module lacks comes from the
// program's own tables.
#pragma once

#include <string>

#include "win32/types.h"

namespace profiletool {

enum : UINT {
    IDD_QMTVIPPROFILE_DIALOG = 102,
    IDS_TITLE = 2000,
    IDS_OPEN_WINDOW = 2001,
    IDS_CLOSE = 2002,
    IDS_EXPORT = 2003,
    IDS_IMPORT = 2004,
    IDS_ALREADY_RUNNING = 2005,
    IDC_MODEL = 130,
    IDC_OPEN_WINDOW = 1,
    IDC_CLOSE = 2,
    IDC_EXPORT = 1000,
    IDC_IMPORT = 1001,
    IDC_STEP_ICON = 1002,
    IDC_STEP_PLACEHOLDER = 1003,
    IDI_APPLICATION_ICON = 128,
    IDI_STEP_ICON = 131,
};

void SetLanguageModule(HMODULE module);
HMODULE LanguageModule();
// String `id` from the language module, else from the program; empty when neither has it.
std::string LoadText(UINT id);
// Where dialog `id` is found: the language module when it has it, else the program (null).
HINSTANCE DialogModule(UINT id);

}  // namespace profiletool
