#include "ui/messages.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/strings.h"

#ifndef ERROR_CLASS_ALREADY_EXISTS
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#endif
#ifndef ERROR_CLASS_DOES_NOT_EXIST
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#endif

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Notification {
    HWND window;
    bool allClasses;
    GUID cls;
};

struct State {
    std::mutex lock;
    std::condition_variable posted;
    std::map<std::string, WNDCLASSA> classes;  // by lower-case name
    std::vector<std::pair<HWND, bool>> classWindows;  // window, top-level
    std::deque<MSG> queue;
    std::vector<Notification*> notifications;
};

State& S() {
    static State* s = new State;  // outlives windows destroyed at exit
    return *s;
}

}  // namespace

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(S().lock);
    const std::string key = lower(wc->lpszClassName);
    if (S().classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    S().classes[key] = *wc;
    return ATOM(0xC000 + (S().classes.size() & 0x3FFF));
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    if (!className) return FALSE;
    std::lock_guard<std::mutex> g(S().lock);
    if (!S().classes.erase(lower(className))) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) { return reinterpret_cast<HCURSOR>(const_cast<LPSTR>(name)); }

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(S().lock);
        S().queue.push_back(MSG{window, message, wParam, lParam, DWORD(plat::clock_now_ms()), POINT{}});
    }
    S().posted.notify_all();
    return TRUE;
}

void PostQuitMessage(int exitCode) { PostMessageA(nullptr, WM_QUIT, WPARAM(exitCode), 0); }

BOOL GetMessageA(LPMSG msg, HWND, UINT, UINT) {
    if (!msg) return -1;
    for (;;) {
        {
            std::unique_lock<std::mutex> g(S().lock);
            if (!S().queue.empty()) {
                *msg = S().queue.front();
                S().queue.pop_front();
                return msg->message == WM_QUIT ? FALSE : TRUE;
            }
        }
        // Due timers are delivered to their windows here, as the queue would hand them out.
        if (plat::ui_run_due_timers() > 0) continue;
        ULONGLONG due = 0;
        const bool timer = plat::ui_next_timer_due(&due);
        const ULONGLONG now = plat::clock_now_ms();
        if (timer && plat::clock_is_virtual()) {
            if (due > now) Sleep(DWORD(std::min<ULONGLONG>(due - now, 0xFFFFFFF0u)));
            continue;
        }
        std::unique_lock<std::mutex> g(S().lock);
        if (!S().queue.empty()) continue;
        if (timer)
            S().posted.wait_for(g, std::chrono::milliseconds(due > now ? due - now : 0));
        else
            S().posted.wait(g);
    }
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) {
    auto* window = reinterpret_cast<HWND>(recipient);
    const auto* f = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(filter);
    if (!window || !IsWindow(window) || !f || f->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* n = new Notification{window, (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0, f->dbcc_classguid};
    std::lock_guard<std::mutex> g(S().lock);
    S().notifications.push_back(n);
    return n;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) {
    std::lock_guard<std::mutex> g(S().lock);
    auto& v = S().notifications;
    auto it = std::find(v.begin(), v.end(), static_cast<Notification*>(notification));
    if (it == v.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete *it;
    v.erase(it);
    return TRUE;
}

namespace plat {

WNDPROC ui_class_procedure(const std::string& className) {
    std::lock_guard<std::mutex> g(S().lock);
    auto it = S().classes.find(lower(className));
    return it == S().classes.end() ? nullptr : it->second.lpfnWndProc;
}

bool ui_class_registered(const std::string& className) { return ui_class_procedure(className) != nullptr; }

void ui_class_window_created(HWND window, const std::string&, HWND parent) {
    std::lock_guard<std::mutex> g(S().lock);
    S().classWindows.emplace_back(window, parent == nullptr);
}

void ui_class_window_destroyed(HWND window) {
    std::lock_guard<std::mutex> g(S().lock);
    auto& w = S().classWindows;
    w.erase(std::remove_if(w.begin(), w.end(), [window](const auto& e) { return e.first == window; }), w.end());
    auto& n = S().notifications;
    // A destroyed window gets no more notifications; its registrations stay until unregistered.
    for (Notification* x : n)
        if (x->window == window) x->window = nullptr;
}

int ui_inject_device_change(WPARAM event, const DEV_BROADCAST_HDR* record) {
    std::vector<HWND> targets;
    {
        std::lock_guard<std::mutex> g(S().lock);
        if (record && record->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
            record->dbch_size >= sizeof(DEV_BROADCAST_DEVICEINTERFACE_A)) {
            const auto* r = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(record);
            for (const Notification* n : S().notifications)
                if (n->window && (n->allClasses || n->cls == r->dbcc_classguid) &&
                    std::find(targets.begin(), targets.end(), n->window) == targets.end())
                    targets.push_back(n->window);
        } else {
            for (const auto& [w, top] : S().classWindows)
                if (top) targets.push_back(w);
        }
    }
    int reached = 0;
    for (HWND w : targets)
        if (IsWindow(w)) {
            SendMessageA(w, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record));
            ++reached;
        }
    return reached;
}

DEV_BROADCAST_DEVICEINTERFACE_A ui_device_interface_record(const GUID& cls) {
    DEV_BROADCAST_DEVICEINTERFACE_A r{};
    r.dbcc_size = sizeof(r);
    r.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    r.dbcc_classguid = cls;
    return r;
}

size_t ui_posted_count() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().queue.size();
}

void ui_clear_posted() {
    std::lock_guard<std::mutex> g(S().lock);
    S().queue.clear();
}

size_t ui_device_notification_count() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().notifications.size();
}

}  // namespace plat
