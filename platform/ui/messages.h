// Posted messages of the headless window layer (modal dialogs: ui/ui.h). Each thread has its own
// queue; PostMessage puts a message on the queue of the thread that made the window (the
// posting thread's own for a null window). There is no user input here, so a queue that
// stays empty ends the loop: GetMessage waits up to the idle wait for a post (0 unless a
// test sets one) and then answers 0, as WM_QUIT would.
#pragma once

#include "ui/ui.h"
#include "win32/types.h"

#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SETICON 0x0080
#define WM_SYSCOMMAND 0x0112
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
#ifndef IDYES
#define IDYES 6
#endif
#ifndef IDNO
#define IDNO 7
#endif

#define BN_CLICKED 0
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))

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

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// > 0 for a message, 0 for WM_QUIT or an idle queue, -1 for a bad record pointer. Filters
// by window (null: any) and by a message range (0, 0: any).
BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last);
BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
// Nothing to translate without a keyboard: FALSE.
BOOL TranslateMessage(const MSG* msg);
// Sends the message to its window; a message without a window is not dispatched.
LRESULT DispatchMessageA(const MSG* msg);

namespace plat {
// How long GetMessage waits on an empty queue for another thread's post (milliseconds of
// real time) before it answers as for WM_QUIT.
void ui_set_message_idle_wait(DWORD milliseconds);
}  // namespace plat
