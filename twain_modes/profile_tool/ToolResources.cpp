/*
 * Looks strings and dialogs up in the language module first and falls back to the program's own
 * tables. The module handle is one atomic, so each lookup reads it once and works on that copy.
 */
#include "ToolResources.h"

#include <atomic>
#include <cstring>

#include "ui/ui.h"
#include "win32/module.h"
#include "win32/resources.h"

namespace profiletool {
namespace {
std::atomic<HMODULE> g_language{nullptr};

// The table ends at the entry with a null caption; a module that exports no table has no dialogs.
bool has_dialog(HMODULE module, UINT id) {
    const auto* table = reinterpret_cast<const DLGTEMPLATE_ENTRY*>(GetProcAddress(module, PLATFORM_DIALOG_TABLE_NAME));
    for (; table && table->caption; ++table)
        if (table->id == id) return true;
    return false;
}
}  // namespace

void SetLanguageModule(HMODULE module) { g_language = module; }
HMODULE LanguageModule() { return g_language; }

std::string LoadText(UINT id) {
    char text[2048] = {};
    if (HMODULE language = g_language; language && LoadStringA(language, id, text, sizeof text) > 0) return text;
    if (LoadStringA(nullptr, id, text, sizeof text) > 0) return text;
    return std::string();
}

HINSTANCE DialogModule(UINT id) {
    HMODULE language = g_language;
    return language && has_dialog(language, id) ? language : nullptr;
}

}  // namespace profiletool
