// Window classes, the message queue and device-change notifications of the headless window
// layer (ui/ui.h). A registered class gives its windows their procedure; posted messages
// wait in one queue per process until GetMessage takes them, and GetMessage also hands out
// the timers that fall due on the platform clock. Device changes do not come from the
// system here: a test injects them, and they reach the windows that would get them.
#pragma once

#include <string>

#include "com/guid.h"
#include "ui/ui.h"

#define WM_QUIT 0x0012
#define WM_QUERYENDSESSION 0x0011
#define WM_ENDSESSION 0x0016
#define WM_DEVICECHANGE 0x0219

#ifndef MB_YESNO
#define MB_YESNO 0x4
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

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define WS_OVERLAPPEDWINDOW 0x00CF0000
#define WS_OVERLAPPED 0x00000000
#define COLOR_WINDOW 5
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#ifndef MAKEINTRESOURCEA
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#endif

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
} MSG, *LPMSG;

// 0 when the class name is taken or missing (ERROR_CLASS_ALREADY_EXISTS, ERROR_INVALID_PARAMETER).
ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Takes the next posted message, else the next timer that is due (WM_TIMER), waiting for
// one on the platform clock; FALSE for WM_QUIT. Under the virtual clock, waiting for a timer
// moves the clock to it at once.
BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last);
BOOL TranslateMessage(const MSG* msg);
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
// The procedure of a registered class, null when the name is not registered.
WNDPROC ui_class_procedure(const std::string& className);
bool ui_class_registered(const std::string& className);
// Sends WM_DEVICECHANGE (event, record) as the system would: a device-interface record to
// the windows registered for its class (or for all classes), a record of another kind or
// none to every top-level window of a registered class. Returns the windows reached.
int ui_inject_device_change(WPARAM event, const DEV_BROADCAST_HDR* record);
// A device-interface record for class `cls`, as an arrival or removal carries it.
DEV_BROADCAST_DEVICEINTERFACE_A ui_device_interface_record(const GUID& cls);
// Messages waiting in the queue.
size_t ui_posted_count();
void ui_clear_posted();
size_t ui_device_notification_count();
}  // namespace plat

namespace plat {
// Kept by the window layer itself (ui.cpp) as windows of registered classes come and go.
void ui_class_window_created(HWND window, const std::string& className, HWND parent);
void ui_class_window_destroyed(HWND window);
// The due time of the earliest timer on the platform clock; false when none runs.
bool ui_next_timer_due(ULONGLONG* due);
}  // namespace plat
