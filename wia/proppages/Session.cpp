/*
 * Keeps one process-wide Session and leads it from initialisation through page start-up to
 * teardown. InitializeSession opens the device and records in `state` how far the pages may be
 * used; PageStartUp runs it when `mustInitialize` is set, and PressCancelWhenForbidden acts on the
 * state that was left. TearDownSession sets the flag again, so the next start begins afresh.
 * SetOwnModule has to come before ChooseResourceModule, and that before InitializeSession, which
 * hands the chosen module to CRegAccess.
 */
#include "Session.h"

#include <cstdio>

#include "PageCommands.h"
#include "shell/shell.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/resources.h"
#include "win32/strings.h"
#include "win32/version.h"

namespace proppages {
namespace {

HINSTANCE g_own = nullptr;
HINSTANCE g_resources = nullptr;
// The library reference that ChooseResourceModule must free; g_resources can hold the same handle,
// or g_own, which is not freed here.
HMODULE g_loaded = nullptr;

constexpr UINT kUserSetKey = 2089;

// Windows outside the NT platform counts every user as administrator; on NT a check that fails
// counts as no.
bool IsAdministrator() {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (GetVersionExA(&v) && v.dwPlatformId != VER_PLATFORM_WIN32_NT) return true;
    PSID group = nullptr;
    if (!AllocateAndInitializeAdministratorsSid(&group)) return false;
    BOOL member = FALSE;
    const BOOL ok = CheckTokenMembership(nullptr, group, &member);
    FreeSid(group);
    return ok && member;
}

}  // namespace

Session& TheSession() {
    static Session s;
    return s;
}

HINSTANCE OwnModule() { return g_own; }
void SetOwnModule(HINSTANCE module) { g_own = module; }
HINSTANCE ResourceModule() { return g_resources ? g_resources : g_own; }
void SetResourceModule(HINSTANCE module) { g_resources = module; }

void ChooseResourceModule() {
    if (g_loaded) {
        FreeLibrary(g_loaded);
        g_loaded = nullptr;
    }
    g_resources = nullptr;
    // Uses the own module because the resource module is still being chosen, and the key path is
    // itself a string resource.
    CRegAccess reg(g_own);
    std::string chosen;
    if (reg.ReadString(kUserSetKey, "CplLanguage", &chosen) && !chosen.empty())
        g_loaded = LoadLibraryA(chosen.c_str());
    char path[MAX_PATH] = {};
    if (!g_loaded && GetModuleFileNameA(g_own, path, MAX_PATH)) {
        std::string base(path);
        const size_t slash = base.find_last_of("\\/");
        const std::string folder = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
        char language[8];
        std::snprintf(language, sizeof language, "%04X", unsigned(GetUserDefaultLangID()));
        g_loaded = LoadLibraryA((folder + "vq2650ex" + language + "-x64.DLL").c_str());
        if (!g_loaded) {
            std::string id = language;
            // Reached after the exact name failed to load. 1004 becomes 0804, another id ending in
            // 04 becomes 0404, and the rest keep their last two digits behind a wildcard: 0C07
            // gives *07, which matches a file named for 0407.
            std::string reduced = id == "1004" ? "0804" : id.substr(2) == "04" ? "0404" : "*" + id.substr(2);
            WIN32_FIND_DATAA found{};
            HANDLE find = FindFirstFileA((folder + "vq2650ex" + reduced + "-x64.DLL").c_str(), &found);
            if (find != INVALID_HANDLE_VALUE) {
                FindClose(find);
                char system[MAX_PATH] = {};
                GetSystemDirectoryA(system, MAX_PATH);
                g_loaded = LoadLibraryA((std::string(system) + "\\" + found.cFileName).c_str());
            }
        }
    }
    g_resources = g_loaded ? reinterpret_cast<HINSTANCE>(g_loaded) : g_own;
}

std::string LoadText(UINT id) {
    char text[1024] = {};
    if (!LoadStringA(ResourceModule(), id, text, sizeof text) && ResourceModule() != g_own)
        LoadStringA(g_own, id, text, sizeof text);
    return text;
}

std::string LocalName() {
    const Session& s = TheSession();
    const STI_DEVICE_INFORMATIONW* info = s.sti ? s.sti->Info() : nullptr;
    if (!info || !info->pszLocalName) return std::string();
    return plat::utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(info->pszLocalName)));
}

int ShowAttention(HWND owner, UINT textId, UINT type) {
    return MessageBoxA(owner, LoadText(textId).c_str(), LoadText(1402).c_str(), type);
}

void InitializeSession(bool lookUpModel) {
    Session& s = TheSession();
    if (!s.reg) s.reg.reset(new CRegAccess(ResourceModule()));
    if (!s.sti) s.sti.reset(new CStiAccess);
    s.state = kUsable;
    if (!s.sti->GetDeviceInfo(s.deviceId)) {
        if (lookUpModel) {
            s.group = kUnknownModelGroup;
            s.row = -1;
        }
        s.state = kDeviceUnusable;
        return;
    }
    const STI_DEVICE_INFORMATIONW* info = s.sti->Info();
    if (lookUpModel) {
        const auto text = [](LPWSTR p) { return p ? std::u16string(reinterpret_cast<const char16_t*>(p)) : std::u16string(); };
        LookUpModel(text(info->pszVendorDescription), text(info->pszDeviceDescription), &s.group, &s.row);
    }
    s.administrator = IsAdministrator();
    // There is no return here: the device is still opened, and a failure below replaces this state
    // with kDeviceUnusable.
    if (s.group == 0 || s.group == 4 || s.group == 5 || s.group == kUnknownModelGroup) s.state = kModelNotSupported;
    if (!s.sti->CreateDevice()) {
        s.state = kDeviceUnusable;
        return;
    }
    s.deviceOpened = true;
    bool online = false;
    const bool status = s.sti->GetStatus(&online);
    // Called whatever GetStatus answered; TearDownSession makes the matching call with 0.
    s.sti->SetPageSession(1);
    if (!status || !online) s.state = kDeviceUnusable;
}

int PageStartUp(HWND page, int kind) {
    Session& s = TheSession();
    if (s.mustInitialize) {
        InitializeSession(s.row < 0 && s.group == 0);
        s.mustInitialize = false;
    }
    // Checked at each page start, after any initialisation, so it also overrides
    // kModelNotSupported; Device Info and Device Set then show text 1405 rather than 2516.
    if (TwainHoldsScanner()) s.state = kDeviceUnusable;
    if (s.state == kModelNotSupported && kind >= kDiagnosisPage && kind <= kDeviceSetPage)
        ShowAttention(page, 2516);
    else if (s.state == kDeviceUnusable && (kind == kDeviceInfoPage || kind == kDeviceSetPage))
        ShowAttention(page, 1405);
    return s.state;
}

void PressCancelWhenForbidden(HWND page, int kind) {
    const int state = TheSession().state;
    // The Diagnosis page stays open with an unusable device, Device Info and Device Set need
    // kUsable, and the About page is not forbidden in any state.
    const bool forbidden = kind == kDiagnosisPage ? state == kModelNotSupported
                                                  : (kind == kDeviceInfoPage || kind == kDeviceSetPage) && state != kUsable;
    if (forbidden) SendMessageA(GetParent(page), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
}

void TearDownSession() {
    Session& s = TheSession();
    if (s.sti) {
        // Comes before Teardown, while the device is still held. The CStiAccess object itself
        // stays for InitializeSession to reuse, whereas `reg` is dropped so that the next one
        // takes the resource module current at that time.
        if (s.sti->HasDevice()) s.sti->SetPageSession(0);
        s.sti->Teardown();
    }
    s.deviceOpened = false;
    s.deviceId.clear();
    s.reg.reset();
    s.group = 0;
    s.row = -1;
    s.state = kUsable;
    s.mustInitialize = true;
}

}  // namespace proppages
