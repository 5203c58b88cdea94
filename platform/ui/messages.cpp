/*
 * Moves messages from posters to the thread that reads them, and keeps the tables of window
 * classes and device-change registrations. PostMessageA asks ui.cpp which thread made the window,
 * appends to that thread's Queue and signals a condition variable all threads share. GetMessageA
 * and PeekMessageA draw on the caller's Queue first and then ask ui.cpp for a due timer;
 * DispatchMessageA hands the result to the window's procedure. Device changes bypass the queues
 * and are sent straight to their windows. The shared state sits in State under one lock.
 */
#include "ui/messages.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/threads.h"

#ifndef ERROR_CLASS_ALREADY_EXISTS
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#endif
#ifndef ERROR_CLASS_DOES_NOT_EXIST
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#endif

// Lock order: the window layer's lock (ui.cpp) may be held when this layer's is taken, never
// the other way round. So nothing here calls into ui.cpp while holding S().lock.

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// WM_QUIT is a flag beside the messages, not an entry among them, so it comes out after messages
// posted even later than PostQuitMessage, and a second PostQuitMessage before it is taken just
// replaces the exit code.
struct Queue {
    std::deque<MSG> messages;
    bool quit = false;
    int quitCode = 0;
};

struct Notification {
    HWND window;
    bool allClasses;
    GUID cls;
};

struct State {
    std::mutex lock;
    std::condition_variable posted;
    std::map<DWORD, Queue> queues;  // by thread
    DWORD idleWait = 0;
    std::map<std::string, WNDCLASSA> classes;         // by lower-case name
    std::vector<std::pair<HWND, bool>> classWindows;  // window, top-level
    std::vector<Notification*> notifications;
};

State& S() {
    static State* s = new State;  // outlives windows destroyed at exit
    return *s;
}

bool matches(const MSG& m, HWND window, UINT first, UINT last) {
    if (window && m.hwnd != window) return false;
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

// Takes the first matching message of the queue; false when there is none.
bool take(Queue& q, LPMSG msg, HWND window, UINT first, UINT last, bool remove) {
    for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
        if (!matches(*it, window, first, last)) continue;
        *msg = *it;
        if (remove) q.messages.erase(it);
        return true;
    }
    return false;
}

MSG quit_record(int code) { return MSG{nullptr, WM_QUIT, WPARAM(code), 0, DWORD(plat::clock_now_ms()), POINT{0, 0}}; }

// What the caller's queue holds for the filters: 1 a posted message, 0 WM_QUIT, -1 nothing.
int take_posted_or_quit(DWORD self, LPMSG msg, HWND window, UINT first, UINT last, bool remove) {
    Queue& q = S().queues[self];
    if (take(q, msg, window, first, last, remove)) return msg->message == WM_QUIT ? 0 : 1;
    // The filters are not applied to the quit flag: a caller waiting for one window still gets it.
    if (q.quit) {
        *msg = quit_record(q.quitCode);
        if (remove) q.quit = false;
        return 0;
    }
    return -1;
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
    // The structure is copied but not the strings it points to; lookups go by the lower-case key,
    // not by the stored lpszClassName.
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

// The window's thread is looked up before S().lock is taken, since the lookup takes the window
// layer's lock. The zero it gives for an unknown handle turns into ERROR_INVALID_WINDOW_HANDLE.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD thread = GetCurrentThreadId();
    if (window) {
        thread = plat::ui_window_thread(window);
        if (!thread) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    MSG m{window, message, wParam, lParam, DWORD(plat::clock_now_ms()), POINT{0, 0}};
    {
        std::lock_guard<std::mutex> g(S().lock);
        S().queues[thread].messages.push_back(m);
    }
    S().posted.notify_all();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    {
        std::lock_guard<std::mutex> g(S().lock);
        Queue& q = S().queues[GetCurrentThreadId()];
        q.quit = true;
        q.quitCode = exitCode;
    }
    S().posted.notify_all();
}

// Each round tries the queue, then a due timer, and waits only when both gave nothing. The lock is
// released around the timer calls, so the queue has to be checked again after it is retaken. The
// -1 for a null record is nonzero, so loops have to test for > 0.
BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const DWORD self = GetCurrentThreadId();
    // Timers the filters leave out do not keep the caller waiting.
    const bool timersWanted = (first == 0 && last == 0) || (WM_TIMER >= first && WM_TIMER <= last);
    auto timer_running = [&](ULONGLONG* due) { return timersWanted && plat::ui_next_timer_due(due, self, window); };
    std::unique_lock<std::mutex> g(S().lock);
    // Fixed once, before the loop: signals meant for other threads wake this one too and would
    // otherwise lengthen its idle wait each time.
    const auto idleDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(S().idleWait);
    for (;;) {
        const int posted = take_posted_or_quit(self, msg, window, first, last, true);
        if (posted >= 0) return posted;
        g.unlock();
        if (plat::ui_take_due_timer(self, window, first, last, true, msg)) return TRUE;
        ULONGLONG due = 0;
        const bool timer = timer_running(&due);
        const ULONGLONG now = plat::clock_now_ms();
        // The sleep is cut to a DWORD just below INFINITE (0xFFFFFFFF); a longer gap is covered by
        // further rounds of the loop.
        if (timer && plat::clock_is_virtual()) {
            // Nothing else can happen on this thread before the timer: move the clock to it.
            if (due > now) Sleep(DWORD(std::min<ULONGLONG>(due - now, 0xFFFFFFF0u)));
            g.lock();
            continue;
        }
        g.lock();
        // A post may have come while the lock was free: look again before waiting.
        Queue& q = S().queues[self];
        if (!q.messages.empty() || q.quit) continue;
        // A post or a wake ends this wait early, and the next round sorts out what happened; a
        // timer already due gives a wait of 0 and is taken in that round.
        if (timer) {
            S().posted.wait_for(g, std::chrono::milliseconds(due > now ? due - now : 0));
            continue;
        }
        // With an idle wait of 0 the deadline has already passed and this times out at once. The
        // queue and the timers are looked at once more, because either may have changed while the
        // wait had the lock released.
        if (S().posted.wait_until(g, idleDeadline) == std::cv_status::timeout) {
            const int last_look = take_posted_or_quit(self, msg, window, first, last, true);
            if (last_look >= 0) return last_look;
            g.unlock();
            if (plat::ui_take_due_timer(self, window, first, last, true, msg)) return TRUE;
            if (timer_running(nullptr)) {
                g.lock();
                continue;  // a timer was set meanwhile: wait for it
            }
            *msg = quit_record(0);
            return FALSE;
        }
    }
}

// WM_QUIT counts as a message here, so the answer is TRUE with msg->message set to WM_QUIT.
// Without PM_REMOVE the message, the quit flag and the timer's due time all stay as they were. The
// lock's scope ends before the timer call, as the lock order demands.
BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
    if (!msg) return FALSE;
    const DWORD self = GetCurrentThreadId();
    const bool removing = (remove & PM_REMOVE) != 0;
    {
        std::lock_guard<std::mutex> g(S().lock);
        if (take_posted_or_quit(self, msg, window, first, last, removing) >= 0) return TRUE;
    }
    return plat::ui_take_due_timer(self, window, first, last, removing, msg) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

// A timer's procedure travels in lParam and is called directly, even with a null window; a
// WM_TIMER without one goes to the window like any other message.
LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// IsWindow takes the window layer's lock, so it runs before S().lock is held. The handle returned
// is the record's address, and the list owns the record until it is unregistered.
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

void ui_set_message_idle_wait(DWORD milliseconds) {
    std::lock_guard<std::mutex> g(S().lock);
    S().idleWait = milliseconds;
}

void ui_messages_forget(HWND window) {
    std::lock_guard<std::mutex> g(S().lock);
    for (auto& [thread, q] : S().queues) {
        (void)thread;
        for (auto it = q.messages.begin(); it != q.messages.end();)
            it = it->hwnd == window ? q.messages.erase(it) : it + 1;
    }
}

// Passing through the lock makes the signal wait until a thread that holds it for its last look
// has entered its wait; otherwise the signal could fall between the two and be lost.
void ui_messages_wake() {
    { std::lock_guard<std::mutex> g(S().lock); }
    S().posted.notify_all();
}

WNDPROC ui_class_procedure(const std::string& className) {
    std::lock_guard<std::mutex> g(S().lock);
    auto it = S().classes.find(lower(className));
    return it == S().classes.end() ? nullptr : it->second.lpfnWndProc;
}

// Works because RegisterClassA refuses a class without a procedure, so null can only mean an
// unknown name.
bool ui_class_registered(const std::string& className) { return ui_class_procedure(className) != nullptr; }

void ui_class_window_created(HWND window, const std::string&, HWND parent) {
    std::lock_guard<std::mutex> g(S().lock);
    S().classWindows.emplace_back(window, parent == nullptr);
}

void ui_class_window_destroyed(HWND window) {
    std::lock_guard<std::mutex> g(S().lock);
    auto& w = S().classWindows;
    w.erase(std::remove_if(w.begin(), w.end(), [window](const auto& e) { return e.first == window; }), w.end());
    // A destroyed window gets no more notifications; its registrations stay until unregistered.
    for (Notification* x : S().notifications)
        if (x->window == window) x->window = nullptr;
}

// Targets are gathered under the lock and messaged after it is released, since SendMessageA enters
// the window layer. A window registered twice for the class gets one message. IsWindow is asked
// just before each send because an earlier target's procedure may have destroyed a later one; such
// a window is not counted.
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
    auto it = S().queues.find(GetCurrentThreadId());
    return it == S().queues.end() ? 0 : it->second.messages.size();
}

void ui_clear_posted() {
    std::lock_guard<std::mutex> g(S().lock);
    for (auto& [thread, q] : S().queues) {
        (void)thread;
        q.messages.clear();
        q.quit = false;
    }
}

size_t ui_device_notification_count() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().notifications.size();
}

}  // namespace plat
