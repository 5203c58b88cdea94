#include "ui/messages.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/threads.h"

namespace {

struct Queue {
    std::deque<MSG> messages;
    bool quit = false;
    int quitCode = 0;
};

struct State {
    std::mutex lock;
    std::condition_variable posted;
    std::map<DWORD, Queue> queues;
    DWORD idleWait = 0;
};

State& S() {
    static State s;
    return s;
}

bool matches(const MSG& m, HWND window, UINT first, UINT last) {
    if (window && m.hwnd != window) return false;
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

// Takes the first matching message of the caller's queue; false when there is none.
bool take(Queue& q, LPMSG msg, HWND window, UINT first, UINT last, bool remove) {
    for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
        if (!matches(*it, window, first, last)) continue;
        *msg = *it;
        if (remove) q.messages.erase(it);
        return true;
    }
    return false;
}

}  // namespace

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

BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const DWORD self = GetCurrentThreadId();
    std::unique_lock<std::mutex> g(S().lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(S().idleWait);
    for (;;) {
        Queue& q = S().queues[self];
        if (take(q, msg, window, first, last, true)) return TRUE;
        if (q.quit) {
            q.quit = false;
            *msg = MSG{nullptr, WM_QUIT, WPARAM(q.quitCode), 0, DWORD(plat::clock_now_ms()), POINT{0, 0}};
            return FALSE;
        }
        if (S().posted.wait_until(g, deadline) == std::cv_status::timeout) {
            Queue& again = S().queues[self];
            if (take(again, msg, window, first, last, true)) return TRUE;
            *msg = MSG{nullptr, WM_QUIT, 0, 0, DWORD(plat::clock_now_ms()), POINT{0, 0}};
            return FALSE;
        }
    }
}

BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
    if (!msg) return FALSE;
    std::lock_guard<std::mutex> g(S().lock);
    return take(S().queues[GetCurrentThreadId()], msg, window, first, last, (remove & PM_REMOVE) != 0);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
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

}  // namespace plat
