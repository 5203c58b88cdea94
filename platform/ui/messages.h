// Window classes, posted messages and device-change notifications of the headless window
// layer (modal dialogs: ui/ui.h).
//
// Each thread has its own queue. PostMessage puts a message on the queue of the thread that
// made the window (the posting thread's own for a null window). GetMessage takes, in this
// order, the caller's posted messages, its WM_QUIT, then a WM_TIMER for the first timer
// that is due among the caller's timers (those of its windows and its window-less ones);
// while a timer of the caller runs it waits for it on the platform clock (under the virtual
// clock that moves the clock to it at once). There is no user input here, so a queue that
// stays empty with no timer running ends the loop: GetMessage waits up to the idle wait for
// a post (0 unless a test sets one) and then answers 0, as WM_QUIT would.
//
// Device changes do not come from the system here: a test injects them, and they reach the
// windows that would get them.
#pragma once

#include <cstddef>
#include <string>

#include "com/guid.h"
#include "ui/ui.h"
#include "win32/types.h"

#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ENDSESSION 0x0016
#define WM_SETICON 0x0080
#define WM_SYSCOMMAND 0x0112
#define WM_DEVICECHANGE 0x0219
#define SC_CLOSE 0xF060

#define ICON_SMALL 0
#define ICON_BIG 1

#ifndef MB_YESNO
#define MB_YESNO 0x4
#endif
#ifndef MB_ICONERROR
#define MB_ICONERROR 0x10
#endif
#ifndef MB_ICONQUESTION
#define MB_ICONQUESTION 0x20
#endif
#ifndef MB_ICONINFORMATION
#define MB_ICONINFORMATION 0x40
#endif
#ifndef IDYES
#define IDYES 6
#endif
#ifndef IDNO
#define IDNO 7
#endif

#define BN_CLICKED 0
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define WS_OVERLAPPEDWINDOW 0x00CF0000
#define WS_OVERLAPPED 0x00000000
#define COLOR_WINDOW 5
#ifndef MAKEINTRESOURCEA
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#endif
#define IDC_ARROW MAKEINTRESOURCEA(32512)

typedef struct HCURSOR__* HCURSOR;
typedef struct HBRUSH__* HBRUSH;
typedef WORD ATOM;

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA, *LPWNDCLASSA;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// 0 when the class name is taken or missing (ERROR_CLASS_ALREADY_EXISTS, ERROR_INVALID_PARAMETER).
// Windows made with a registered class's name get its procedure.
ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// > 0 for a message, 0 for WM_QUIT or an idle queue, -1 for a bad record pointer. Filters
// by window (null: any) and by a message range (0, 0: any); the filters apply to timers too.
BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last);
// Posted messages, then WM_QUIT, then due timers, without waiting.
BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
// Nothing to translate without a keyboard: FALSE.
BOOL TranslateMessage(const MSG* msg);
// Sends the message to its window; a WM_TIMER of a timer with a procedure (in lParam) calls
// that procedure. Other messages without a window are not dispatched.
LRESULT DispatchMessageA(const MSG* msg);

// Device-change notifications.
#define DBT_DEVNODES_CHANGED 0x0007
#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEQUERYREMOVE 0x8001
#define DBT_DEVICEREMOVECOMPLETE 0x8004
#define DBT_DEVTYP_OEM 0x00000000
#define DBT_DEVTYP_VOLUME 0x00000002
#define DBT_DEVTYP_PORT 0x00000003
#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
#define DEVICE_NOTIFY_ALL_INTERFACE_CLASSES 0x00000004

typedef struct _DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
} DEV_BROADCAST_HDR, *PDEV_BROADCAST_HDR;

typedef struct _DEV_BROADCAST_DEVICEINTERFACE_A {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    char dbcc_name[1];
} DEV_BROADCAST_DEVICEINTERFACE_A, *PDEV_BROADCAST_DEVICEINTERFACE_A;

typedef void* HDEVNOTIFY;

// The filter is a DEV_BROADCAST_DEVICEINTERFACE_A naming the interface class.
HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY notification);

namespace plat {
// How long GetMessage waits on an empty queue with no timer running for another thread's
// post (milliseconds of real time) before it answers as for WM_QUIT.
void ui_set_message_idle_wait(DWORD milliseconds);
// The procedure of a registered class, null when the name is not registered.
WNDPROC ui_class_procedure(const std::string& className);
bool ui_class_registered(const std::string& className);
// Sends WM_DEVICECHANGE (event, record) as the system would: a device-interface record to
// the windows registered for its class (or for all classes), a record of another kind or
// none to every top-level window of a registered class. Returns the windows reached.
int ui_inject_device_change(WPARAM event, const DEV_BROADCAST_HDR* record);
// A device-interface record for class `cls`, as an arrival or removal carries it.
DEV_BROADCAST_DEVICEINTERFACE_A ui_device_interface_record(const GUID& cls);
// Messages waiting in the calling thread's queue.
size_t ui_posted_count();
// Empties every thread's queue (posted messages and pending WM_QUIT).
void ui_clear_posted();
size_t ui_device_notification_count();
}  // namespace plat

namespace plat {
// Kept by the window layer itself (ui.cpp) as windows of registered classes come and go.
void ui_class_window_created(HWND window, const std::string& className, HWND parent);
void ui_class_window_destroyed(HWND window);
// The due time of the earliest timer of `thread` (0: of any thread), of `window` when one is
// given, on the platform clock; false when none runs.
bool ui_next_timer_due(ULONGLONG* due, DWORD thread = 0, HWND window = nullptr);
// Takes the earliest timer of `thread` that is due and matches the filters as a WM_TIMER
// record (lParam: its procedure) and sets it to fire one period from now; false when none.
bool ui_take_due_timer(DWORD thread, HWND window, UINT first, UINT last, bool remove, MSG* msg);
// Wakes the threads waiting in GetMessage (a timer was set).
void ui_messages_wake();
}  // namespace plat
