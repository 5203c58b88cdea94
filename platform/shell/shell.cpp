/*
 * Answers shell, menu, clipboard-format, administrator-check and file-version calls from process
 * memory. One mutex-guarded record holds the registered names, launch log, version table and two
 * switches; the Win32-style functions read or extend it, and the plat functions set, read or clear
 * parts of it. Menu items live outside that record, in the heap object their handle points to, and
 * the mutex does not cover them.
 */
#include "shell/shell.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "win32/memory.h"
#include "win32/strings.h"

namespace {

struct Menu {
    std::vector<plat::MenuItem> items;
};

struct State {
    std::mutex lock;
    std::vector<std::string> formats;
    std::vector<plat::ShellExecuteRecord> executed;
    bool menuFailure = false;
    bool administrator = true;
    std::map<std::string, std::vector<WORD>> versions;
};

// Built on first call, so it is ready even for a static initializer in another source file.
State& S() {
    static State s;
    return s;
}

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// above 127 become where char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Only its address is used, as the identity of the Administrators group.
int g_administratorsSid;

}  // namespace

UINT RegisterClipboardFormatA(LPCSTR name) {
    if (!name || !*name) return 0;
    std::lock_guard<std::mutex> g(S().lock);
    auto& f = S().formats;
    // The id is 0xC000 plus the index, so entries must never be removed or reordered. The third
    // distinct name gets 0xC002, and repeating it in another case returns 0xC002 again.
    for (size_t i = 0; i < f.size(); ++i)
        if (lower(f[i]) == lower(name)) return UINT(0xC000 + i);
    f.push_back(name);
    return UINT(0xC000 + f.size() - 1);
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (!name) return 0;
    return RegisterClipboardFormatA(plat::utf16_to_utf8(std::u16string(name)).c_str());
}

void ReleaseStgMedium(LPSTGMEDIUM medium) {
    if (!medium) return;
    // A release object, when present, owns the memory, so the handle is not freed here as well.
    if (medium->pUnkForRelease)
        medium->pUnkForRelease->Release();
    else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal)
        GlobalFree(medium->hGlobal);
    // Clearing both fields makes a second call on the same medium harmless.
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

HMENU CreatePopupMenu() { return reinterpret_cast<HMENU>(new Menu); }

BOOL DestroyMenu(HMENU menu) {
    delete reinterpret_cast<Menu*>(menu);
    return menu != nullptr;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
    auto* m = reinterpret_cast<Menu*>(menu);
    {
        std::lock_guard<std::mutex> g(S().lock);
        if (!m || S().menuFailure) return FALSE;
    }
    // Without MF_BYPOSITION the item is appended. A position past the end is clamped: 0xFFFFFFFF
    // on a two-item menu gives 2.
    const size_t at = (flags & MF_BYPOSITION) ? std::min<size_t>(position, m->items.size()) : m->items.size();
    m->items.insert(m->items.begin() + at, plat::MenuItem{id, text ? text : ""});
    return TRUE;
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
    std::lock_guard<std::mutex> g(S().lock);
    S().executed.push_back({owner, verb ? verb : "", file ? file : "", parameters ? parameters : "",
                            directory ? directory : "", show});
    // Above 32 is success.
    return reinterpret_cast<HINSTANCE>(INT_PTR(42));
}

BOOL AllocateAndInitializeAdministratorsSid(PSID* sid) {
    if (!sid) return FALSE;
    *sid = &g_administratorsSid;
    return TRUE;
}

void* FreeSid(PSID) { return nullptr; }

// The token is ignored. An unknown SID still returns TRUE, with *isMember set to FALSE.
BOOL CheckTokenMembership(HANDLE, PSID sid, PBOOL isMember) {
    if (!isMember || !sid) return FALSE;
    std::lock_guard<std::mutex> g(S().lock);
    *isMember = sid == &g_administratorsSid && S().administrator;
    return TRUE;
}

BOOL GetFileVersionA(LPCSTR path, WORD parts[4]) {
    if (!path || !parts) return FALSE;
    std::lock_guard<std::mutex> g(S().lock);
    auto it = S().versions.find(lower(path));
    if (it == S().versions.end()) return FALSE;
    // Copies the whole stored vector, so entries must keep exactly the four parts file_version_set
    // stores.
    std::copy(it->second.begin(), it->second.end(), parts);
    return TRUE;
}

namespace plat {

std::vector<MenuItem> shell_menu_items(HMENU menu) {
    auto* m = reinterpret_cast<Menu*>(menu);
    return m ? m->items : std::vector<MenuItem>();
}

void shell_set_menu_insert_failure(bool fail) {
    std::lock_guard<std::mutex> g(S().lock);
    S().menuFailure = fail;
}

std::vector<ShellExecuteRecord> shell_executed() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().executed;
}

void shell_clear_executed() {
    std::lock_guard<std::mutex> g(S().lock);
    S().executed.clear();
}

void security_set_administrator(bool member) {
    std::lock_guard<std::mutex> g(S().lock);
    S().administrator = member;
}

void file_version_set(const std::string& path, WORD a, WORD b, WORD c, WORD d) {
    std::lock_guard<std::mutex> g(S().lock);
    S().versions[lower(path)] = {a, b, c, d};
}

void file_version_clear() {
    std::lock_guard<std::mutex> g(S().lock);
    S().versions.clear();
}

}  // namespace plat
